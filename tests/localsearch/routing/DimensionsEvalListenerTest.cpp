#include "localsearch/routing/DimensionsEvalListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan::dimensions_eval_listener_test {

using namespace testing_collections;

// A dimensions registry whose answers the test sets: which lists own
// decisions that only time their route, and what re-timing a list returns.
// It records every query and every re-timing.
class ScriptedDimensions final : public RoutingDimensions {
public:
  bool hasListEntries() const noexcept override { return true; }
  bool listHasExtraVariables(NodeIndex list) const noexcept override {
    queried.push_back(list);
    return std::find(withExtra.begin(), withExtra.end(), list) != withExtra.end();
  }
  bool adjustList(Dag& /*dag*/, RandomGenerator& random, NodeIndex list) override {
    retimed.push_back(list);
    EXPECT_EQ(&random, expectedRandom);
    const auto it = answers.find(list);
    return it != answers.end() && it->second;
  }

  std::vector<NodeIndex> withExtra;
  std::map<NodeIndex, bool> answers;  // absent: false
  const RandomGenerator* expectedRandom = nullptr;
  mutable std::vector<NodeIndex> queried;
  std::vector<NodeIndex> retimed;
};

constexpr std::uint32_t kValues = 8;
// Collections: lists 0 and 1 own timing decisions, list 2 does not, 3 is a set.
constexpr std::uint32_t kWatchedA = 0;
constexpr std::uint32_t kWatchedB = 1;
constexpr std::uint32_t kPlainList = 2;
constexpr std::uint32_t kSet = 3;

CollectionModel benchModel() {
  CollectionModel m;
  m.nbValues = kValues;
  for (const bool list : {true, true, true, false}) m.collections.push_back(CollectionSpec{list, std::nullopt, {}, {}});
  return m;
}

// The listener registered on a Dag over three lists and a set, each
// holding one value; a move gives some of them the next value.
struct Bench {
  explicit Bench(std::uint32_t seed = 1) : ctx(benchModel()), random(seed), listener(ctx.dag(), dimensions, random) {
    ctx.assign({{0}, {0}, {0}, {0}});
    dimensions.withExtra = {node(kWatchedA), node(kWatchedB)};
    dimensions.expectedRandom = &random;
    CommitEngine& engine = ctx.dag().commitEngine();
    engine.evalListeners().push_back(&listener);
    engine.commitListeners().push_back(&listener);
    engine.rollbackListeners().push_back(&listener);
  }
  ~Bench() {
    CommitEngine& engine = ctx.dag().commitEngine();
    engine.evalListeners().clear();
    engine.commitListeners().clear();
    engine.rollbackListeners().clear();
  }

  NodeIndex node(std::uint32_t collection) const { return ctx.collection(collection); }
  // Gives the collection a value other than its committed one.
  void change(std::uint32_t collection) {
    Dag& dag = ctx.dag();
    const double next = static_cast<double>((committed[collection] + 1) % kValues);
    if (collection == kSet) {
      dag.clearSet(node(collection));
      dag.addSetElement(node(collection), next);
    } else {
      dag.clearList(node(collection));
      dag.appendListElement(node(collection), next);
    }
    pending[collection] = next;
  }
  void evaluate() { ctx.dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }
  void finish(bool commit) {
    if (commit) {
      ctx.dag().commit();
      for (const auto& [collection, value] : pending) committed[collection] = static_cast<std::uint32_t>(value);
    } else {
      ctx.dag().rollback();
    }
    pending.clear();
  }
  // One move: changes the collections, evaluates, commits or rolls back.
  void move(const std::vector<std::uint32_t>& changed, bool commit) {
    for (const std::uint32_t c : changed) change(c);
    evaluate();
    finish(commit);
  }
  std::uint64_t counted() const {
    return listener.adjustedCommits() + listener.adjustedRollbacks() + listener.plainCommits() +
           listener.plainRollbacks();
  }
  void clearRecords() {
    dimensions.queried.clear();
    dimensions.retimed.clear();
  }

  CollectionContext ctx;
  ScriptedDimensions dimensions;
  RandomGenerator random;
  DimensionsEvalListener listener;
  std::uint32_t committed[4] = {0, 0, 0, 0};
  std::map<std::uint32_t, double> pending;
};

// The generator's state after one draw from `state`.
std::uint32_t afterOneDraw(std::uint32_t state) {
  RandomGenerator twin(state);
  twin.next();
  return twin.state();
}

// Whether a draw below n from `state` is 0.
bool drawIsZero(std::uint32_t state, std::uint32_t n) {
  RandomGenerator twin(state);
  return twin.below(n) == 0;
}

TEST(DimensionsEvalListenerTest, BeforeAnyCountedMoveReTimingRunsWithProbabilityOneHalf) {
  // The first watched move of a fresh listener, over many seeds (spread
  // over the generator's states: consecutive small seeds share their first
  // draw's high bit).
  std::mt19937 seeds(99);
  std::uint32_t adjusted = 0;
  constexpr std::uint32_t kSeeds = 600;
  for (std::uint32_t i = 0; i < kSeeds; ++i) {
    const std::uint32_t seed = static_cast<std::uint32_t>(seeds());
    Bench b(seed);
    b.dimensions.answers[b.node(kWatchedA)] = true;
    const std::uint32_t before = b.random.state();
    b.change(kWatchedA);
    b.evaluate();
    EXPECT_TRUE(b.listener.watched());
    EXPECT_EQ(b.random.state(), afterOneDraw(before)) << "seed " << seed;
    EXPECT_EQ(b.listener.adjusted(), drawIsZero(before, 2)) << "seed " << seed;
    adjusted += b.listener.adjusted() ? 1 : 0;
    b.finish(true);
  }
  EXPECT_GE(adjusted, kSeeds / 2 - 75);
  EXPECT_LE(adjusted, kSeeds / 2 + 75);

  // Every watched move committed keeps both rates at 1: still one half.
  Bench b(17);
  b.dimensions.answers[b.node(kWatchedA)] = true;
  constexpr std::uint32_t kMoves = 2000;
  for (std::uint32_t i = 0; i < kMoves; ++i) b.move({kWatchedA}, true);
  EXPECT_EQ(b.listener.adjustedCommits() + b.listener.plainCommits(), kMoves);
  EXPECT_GE(b.listener.adjustedCommits(), kMoves / 2 - 150);
  EXPECT_LE(b.listener.adjustedCommits(), kMoves / 2 + 150);
}

TEST(DimensionsEvalListenerTest, ReTimingKeptLessOftenThanPlainMovesRunsOnceInAHundred) {
  Bench b(23);
  b.dimensions.answers[b.node(kWatchedA)] = true;
  // Re-timed moves are rolled back, plain ones committed: once the first
  // re-timed move is rolled back, its keep rate 0 stays below 1.
  const auto play = [&] {
    b.change(kWatchedA);
    b.evaluate();
    b.finish(!b.listener.adjusted());
  };
  while (b.listener.adjustedRollbacks() == 0) play();
  constexpr std::uint32_t kMoves = 10000;
  const std::uint64_t adjustedBefore = b.listener.adjustedRollbacks();
  for (std::uint32_t i = 0; i < kMoves; ++i) {
    const std::uint32_t before = b.random.state();
    play();
    ASSERT_EQ(b.random.state(), afterOneDraw(before));
  }
  const std::uint64_t adjusted = b.listener.adjustedRollbacks() - adjustedBefore;
  EXPECT_GE(adjusted, 60u);
  EXPECT_LE(adjusted, 140u);
  EXPECT_EQ(b.listener.adjustedCommits(), 0u);
  EXPECT_EQ(b.listener.plainRollbacks(), 0u);
}

TEST(DimensionsEvalListenerTest, AMoveWithoutWatchedListsTouchesNoCounterAndDrawsNothing) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> changed;
    std::vector<std::uint32_t> queried;  // collections asked about, in order
  };
  const Case cases[] = {
      {"a list without timing decisions", {kPlainList}, {kPlainList}},
      {"a set", {kSet}, {}},
      {"a set and a list without timing decisions", {kSet, kPlainList}, {kPlainList}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool commit : {true, false}) {
      Bench b(5);
      const std::uint32_t before = b.random.state();
      for (const std::uint32_t x : c.changed) b.change(x);
      b.evaluate();
      EXPECT_FALSE(b.listener.watched());
      EXPECT_FALSE(b.listener.adjusted());
      b.finish(commit);
      EXPECT_EQ(b.counted(), 0u);
      EXPECT_EQ(b.random.state(), before);
      EXPECT_TRUE(b.dimensions.retimed.empty());
      std::vector<NodeIndex> queried;
      for (const std::uint32_t x : c.queried) queried.push_back(b.node(x));
      EXPECT_EQ(b.dimensions.queried, queried);
      EXPECT_FALSE(b.listener.evaluatedThisMove());
    }
  }
}

TEST(DimensionsEvalListenerTest, SeveralEvaluationsInOneMoveReTimeAtMostOnce) {
  // Enough moves that some are re-timed and some are not.
  Bench b(9);
  b.dimensions.answers[b.node(kWatchedA)] = true;
  b.dimensions.answers[b.node(kWatchedB)] = true;
  std::uint32_t retimedMoves = 0;
  for (std::uint32_t i = 0; i < 200; ++i) {
    b.clearRecords();
    const std::uint32_t before = b.random.state();
    b.change(kWatchedA);
    b.evaluate();
    EXPECT_TRUE(b.listener.evaluatedThisMove());
    const bool adjusted = b.listener.adjusted();
    b.change(kWatchedB);
    b.evaluate();
    b.change(kPlainList);
    b.evaluate();
    // One draw, one query (list A answers yes) and only the lists changed
    // before the first evaluation re-timed.
    EXPECT_EQ(b.random.state(), afterOneDraw(before));
    EXPECT_EQ(b.dimensions.queried, std::vector<NodeIndex>{b.node(kWatchedA)});
    EXPECT_EQ(b.listener.adjusted(), adjusted);
    EXPECT_EQ(b.dimensions.retimed, adjusted ? std::vector<NodeIndex>{b.node(kWatchedA)} : std::vector<NodeIndex>{});
    retimedMoves += adjusted ? 1 : 0;
    b.finish(i % 2 == 0);
    EXPECT_EQ(b.counted(), i + 1);
  }
  EXPECT_GT(retimedMoves, 0u);
  EXPECT_LT(retimedMoves, 200u);
}

TEST(DimensionsEvalListenerTest, EveryChangedListIsReTimedOnceTheDrawSucceeds) {
  Bench b(13);
  // The first list answers yes; the later ones are still re-timed, also the
  // one without timing decisions.
  b.dimensions.answers[b.node(kWatchedB)] = true;
  for (std::uint32_t i = 0; i < 100 && !b.listener.adjusted(); ++i) {
    b.clearRecords();
    b.change(kWatchedB);
    b.change(kSet);
    b.change(kPlainList);
    b.change(kWatchedA);
    b.evaluate();
    if (!b.listener.adjusted()) b.finish(true);
  }
  ASSERT_TRUE(b.listener.adjusted());
  EXPECT_EQ(b.dimensions.queried, std::vector<NodeIndex>{b.node(kWatchedB)});
  EXPECT_EQ(b.dimensions.retimed,
            (std::vector<NodeIndex>{b.node(kWatchedB), b.node(kPlainList), b.node(kWatchedA)}));
  b.finish(false);
  EXPECT_EQ(b.listener.adjustedRollbacks(), 1u);
  EXPECT_FALSE(b.listener.adjusted());
  EXPECT_FALSE(b.listener.watched());

  // Re-timing that sets nothing leaves the move plain.
  b.dimensions.answers.clear();
  for (std::uint32_t i = 0; i < 3000 && b.dimensions.retimed.empty(); ++i) {
    b.clearRecords();
    b.change(kWatchedA);
    b.evaluate();
    EXPECT_FALSE(b.listener.adjusted());
    b.finish(true);
  }
  EXPECT_FALSE(b.dimensions.retimed.empty());
  EXPECT_EQ(b.listener.adjustedCommits() + b.listener.adjustedRollbacks(), 1u);
}

// The listener's rule, kept by the test: counters by outcome and the draw
// bound they give.
struct Reference {
  std::uint64_t adjustedCommits = 0;
  std::uint64_t adjustedRollbacks = 0;
  std::uint64_t plainCommits = 0;
  std::uint64_t plainRollbacks = 0;

  static double rate(std::uint64_t kept, std::uint64_t dropped) {
    return kept + dropped == 0 ? 1.0 : static_cast<double>(kept) / static_cast<double>(kept + dropped);
  }
  std::uint32_t drawBound() const {
    return rate(adjustedCommits, adjustedRollbacks) < rate(plainCommits, plainRollbacks) ? 100 : 2;
  }
  void count(bool adjusted, bool commit) {
    ++(adjusted ? (commit ? adjustedCommits : adjustedRollbacks) : (commit ? plainCommits : plainRollbacks));
  }
};

TEST(DimensionsEvalListenerTest, RandomMovesFollowTheReferenceRule) {
  std::mt19937 script(2024);
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(script() % n); };
  Bench b(31);
  Reference ref;
  std::uint32_t retimed = 0;
  for (std::uint32_t move = 0; move < 5000; ++move) {
    b.clearRecords();
    b.dimensions.answers.clear();
    for (const std::uint32_t list : {kWatchedA, kWatchedB, kPlainList}) b.dimensions.answers[b.node(list)] = below(2);
    std::vector<std::uint32_t> changed;
    for (const std::uint32_t c : {kSet, kPlainList, kWatchedB, kWatchedA}) {
      if (below(2) == 0) changed.push_back(c);
    }
    std::shuffle(changed.begin(), changed.end(), script);
    const bool commit = below(3) != 0;
    std::ostringstream trace;
    trace << "move " << move << " changed";
    for (const std::uint32_t c : changed) trace << " " << c;
    trace << (commit ? " commit" : " rollback");
    SCOPED_TRACE(trace.str());

    // Expected: the lists among the changed collections, in change order.
    std::vector<NodeIndex> lists;
    for (const std::uint32_t c : changed) {
      if (c != kSet) lists.push_back(b.node(c));
    }
    std::vector<NodeIndex> queried;
    bool watched = false;
    for (const NodeIndex l : lists) {
      queried.push_back(l);
      if (l == b.node(kWatchedA) || l == b.node(kWatchedB)) {
        watched = true;
        break;
      }
    }
    const std::uint32_t before = b.random.state();
    const bool proceed = watched && drawIsZero(before, ref.drawBound());
    bool adjusted = false;
    for (const NodeIndex l : lists) adjusted = (proceed && b.dimensions.answers[l]) || adjusted;

    b.move(changed, commit);
    ASSERT_EQ(b.random.state(), watched ? afterOneDraw(before) : before);
    ASSERT_EQ(b.dimensions.queried, queried);
    ASSERT_EQ(b.dimensions.retimed, proceed ? lists : std::vector<NodeIndex>{});
    if (watched) ref.count(adjusted, commit);
    retimed += proceed ? 1 : 0;
    ASSERT_EQ(b.listener.adjustedCommits(), ref.adjustedCommits);
    ASSERT_EQ(b.listener.adjustedRollbacks(), ref.adjustedRollbacks);
    ASSERT_EQ(b.listener.plainCommits(), ref.plainCommits);
    ASSERT_EQ(b.listener.plainRollbacks(), ref.plainRollbacks);
  }
  EXPECT_GT(retimed, 0u);
  EXPECT_GT(ref.adjustedCommits + ref.adjustedRollbacks, 0u);
}

}  // namespace vorlan::dimensions_eval_listener_test
