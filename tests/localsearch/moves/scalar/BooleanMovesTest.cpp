/*
 * Exercises the boolean local search moves (simple flip, flip, swap, move to slack, balance) on
 * small models, checking which decisions an attempt changes and how many random draws it consumes.
 * Most tests build a fresh Context, commit a starting assignment, apply a move, read the pending
 * values and then hand the move an outcome before the next attempt. The kernel, the dag and the
 * generator are shared by the moves of a test, so what one attempt commits or draws carries over
 * to the next. The last tests replay a fixed sequence with a pinned generator state and run the
 * moves inside the full search loop.
 */
#include "localsearch/moves/scalar/BooleanMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/AdaptiveSelector.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/BooleanMoveModel.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/moves/TestPoolElement.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/search/DefaultStrategies.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"

namespace vorlan {
namespace boolean_moves_test {

using namespace testing_moves;
using Nodes = std::vector<NodeIndex>;
using Assignment = std::vector<std::pair<NodeIndex, double>>;

// The generator reports its seed as its state until the first draw, so a test comparing the state
// with kSeed proves that nothing was drawn.
constexpr std::uint32_t kSeed = 4242;
constexpr std::uint32_t kTopLevel = 1;

// A model with its context, shared structure and targeting manager; the
// moves under test draw from `random`.
struct Context {
  // The model is moved into the context first, and the members below are then built in declaration
  // order, each from those above it: fields and dag need kernel, structure needs dag, fields and
  // random, targeting needs dag and random. Reordering the declarations would hand a constructor
  // an object that does not exist yet.
  explicit Context(KernelDag model, std::uint32_t seed = kSeed) : kernel(std::move(model)), random(seed) {}

  KernelDag kernel;
  BasicMoveFixedFields fields{kernel};
  // No solution is attached here; the search loop test at the end passes a RootSolution instead.
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random;
  BasicMoveStructure structure{dag, fields, random};
  TargetingManager targeting{dag, random};

  // Sets all the values before one single commit, so the assignment becomes the committed solution
  // as a whole and the sums are up to date when a test reads them through value().
  void commit(const Assignment& values) {
    for (const auto& [node, x] : values) dag.setScalarValue(node, x);
    dag.commit();
  }
  // The decisions the pending move changed, ascending.
  Nodes modified() const {
    // Must be read between apply and onOutcome, while the pending values still differ from the
    // committed ones.
    Nodes nodes;
    for (NodeIndex d : dag.commitEngine().modifiedDecisions()) {
      // The engine's list can name a decision whose pending value equals the committed one, as
      // when a boolean fixed to 1 is flipped; only real changes are kept.
      if (dag.tValue(d) != dag.value(d)) nodes.push_back(d);
    }
    std::sort(nodes.begin(), nodes.end());
    // unique removes only adjacent duplicates, hence the sort before it; the sorted result also
    // compares directly with an expected list.
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
  }
  Nodes committedOnes() const {
    Nodes ones;
    // Relies on kB0 to kB5 being consecutive node indices.
    for (NodeIndex d = kB0; d <= kB5; ++d) {
      if (dag.value(d) == 1) ones.push_back(d);
    }
    return ones;
  }
  // Evaluates the pending move and hands it the outcome.
  void judge(Move& move, bool applied, MoveOutcome outcome) {
    // A failed attempt leaves nothing to evaluate, so it is reported as infeasible and the
    // requested outcome is ignored.
    if (!applied) {
      move.onOutcome(MoveOutcome::Infeasible, true);
      return;
    }
    // The sums must follow the changed decisions before an accepted outcome can keep them.
    dag.evaluateUpToLevel(EvaluationRequest{kTopLevel, false});
    move.onOutcome(outcome, true);
  }
};

std::string errorOf(const std::function<void()>& build) {
  try {
    build();
  } catch (const KernelError& e) {
    return e.what();
  }
  return "";
}

// A decision 0 of the given bounds under a minimized sum: the only boolean.
KernelDag singleBoolean(double lo, double hi) {
  KernelSpec spec{{{kind::kBoolean, KernelDag::kBooleanType, lo, hi}, {kind::kSum, KernelDag::kIntegerType, 0, 1, {0}}}};
  spec.objectives = {1};
  spec.directions = {0};
  spec.nbPriorities = 1;
  return buildKernel(spec);
}

// Booleans 0..7 under 8 = sum(0..7) checked to [0, 5] and the same sum 9,
// minimized.
KernelDag unitCoefficientSum() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Row b{kind::kBoolean, KernelDag::kBooleanType, 0, 1};
  const Nodes all = {0, 1, 2, 3, 4, 5, 6, 7};
  // The trailing true marks sum 8 as checked against its bounds, while sum 9 is unbounded and
  // serves as the objective.
  KernelSpec spec{{b, b, b, b, b, b, b, b, {kind::kSum, KernelDag::kIntegerType, 0, 5, all, {}, 0, true},
                   {kind::kSum, KernelDag::kIntegerType, -kInf, kInf, all}}};
  spec.objectives = {9};
  spec.directions = {0};
  spec.nbPriorities = 1;
  return buildKernel(spec);
}

TEST(BooleanMovesTest, TheModelOffersTheCandidateListsTheMovesRead) {
  Context c(booleanModel());
  // kB0 to kB2 belong to the unit sum and so are not free, whereas kB5 is in no sum and so is
  // missing from the movable list below.
  EXPECT_EQ(c.fields.freeBools(), (Nodes{kB3, kB4, kB5}));
  EXPECT_EQ(c.fields.movableBools(), (Nodes{kB0, kB1, kB2, kB3, kB4}));
  EXPECT_TRUE(c.fields.unitSumSlacks() == (std::vector<SumSlack>{{kUnitSum, 2}}));
  // With nothing committed the unit sum is empty, so the model starts infeasible; tests that need
  // a feasible start must commit one.
  EXPECT_GT(c.dag.commitEngine().nbViolatedConstraints(), 0u);
}

TEST(BooleanMovesTest, NamesAndBonusesFollowTheSize) {
  Context c(booleanModel());
  struct Case {
    std::unique_ptr<Move> move;
    std::string name;
    double bonus;
  };
  // A plain array, because the unique_ptr members make Case move-only and a vector could not copy
  // them out of an initializer list.
  Case cases[] = {
      {std::make_unique<MoveSimpleKFlip>(1, 4, 0, c.structure, c.targeting), "1-SimpleFlip", 4.0},
      {std::make_unique<MoveKFlip>(2, 4, 0, c.structure, c.targeting), "2-Flip", 2.0},
      {std::make_unique<MoveKSwap>(3, 4, 0, c.structure, c.targeting), "3-Swap", 1.0},
      {std::make_unique<MoveToSlack>(1, 4, c.structure), "1-MoveToSlack", 4.0},
      {std::make_unique<MoveKBalance>(2, 4, c.structure), "2-Balance", 2.0},
      {std::make_unique<MoveKFlip>(8, 4, 0, c.structure, c.targeting), "8-Flip", 1.0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.move->name(), k.name);
    // The bonus falls with the size, 4 for size 1, 2 for size 2, 1 for size 3, and is still 1 for
    // size 8, while the rate stays at the 4 given to the constructor.
    EXPECT_EQ(k.move->bonus(), k.bonus) << k.name;
    EXPECT_EQ(k.move->statistics().rate, 4u) << k.name;
    EXPECT_FALSE(k.move->isSuspendable()) << k.name;
  }
}

TEST(BooleanMovesTest, TargetingRatesUpToOneHundredAreAccepted) {
  Context c(booleanModel());
  const std::string message = "Targeting rate must be smaller than 100.";
  // 100 is the last rate accepted and 101 the first refused, so the two middle values pin the
  // boundary.
  for (std::uint32_t rate : {0u, 100u, 101u, 1000u}) {
    const std::string expected = rate > 100 ? message : "";
    EXPECT_EQ(errorOf([&] { MoveKFlip(1, 1, rate, c.structure, c.targeting); }), expected) << rate;
    EXPECT_EQ(errorOf([&] { MoveKSwap(1, 1, rate, c.structure, c.targeting); }), expected) << rate;
  }
}

TEST(BooleanMovesTest, SimpleFlipWithoutTargetingFlipsExactlyOneAdmissibleBoolean) {
  Context c(booleanModel());
  MoveSimpleKFlip move(1, 1, 0, c.structure, c.targeting);
  const NodeCategory& booleans = c.kernel.category(KernelCategory::BooleanDecisions);
  for (std::uint32_t level : {0u, kTopLevel}) {
    SCOPED_TRACE(level);
    c.dag.setOptimizedPriority(level);
    std::set<NodeIndex> admissible;
    // The category lists its booleans so that the first countAt(level) entries are the ones
    // admissible at that level; the optimized priority therefore decides what the move may flip.
    for (std::uint32_t i = 0; i < booleans.countAt(level); ++i) admissible.insert(booleans.at(i));
    std::set<NodeIndex> flipped;
    for (int attempt = 0; attempt < 60; ++attempt) {
      ASSERT_TRUE(move.apply(nullptr));
      const Nodes changed = c.modified();
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_TRUE(admissible.count(changed[0]));
      EXPECT_EQ(c.dag.tValue(changed[0]), 1 - c.dag.value(changed[0]));
      flipped.insert(changed[0]);
      // Alternating the outcomes lets flips start both from the initial values and from values
      // changed by earlier accepted attempts.
      c.judge(move, true, attempt % 2 == 0 ? MoveOutcome::Accepted : MoveOutcome::Rejected);
    }
    // Equality checks both directions: nothing outside the level's booleans is flipped, and 60
    // attempts reach each of them.
    EXPECT_EQ(flipped, admissible);
  }
}

TEST(BooleanMovesTest, OneCandidateIsTakenWithoutADrawAndAFixedOneCountsUnchanged) {
  struct Case {
    double lo;
    Nodes changed;
  };
  // In the second case the domain is [1, 1]: the attempt still counts as applied, yet no decision
  // ends up changed.
  for (const Case& k : {Case{0, Nodes{0}}, Case{1, Nodes{}}}) {
    Context c(singleBoolean(k.lo, 1));
    MoveSimpleKFlip simple(1, 1, 0, c.structure, c.targeting);
    MoveKFlip flip(1, 1, 0, c.structure, c.targeting);
    // The casts give both pointers the one type the braced list needs for deduction.
    for (Move* move : {static_cast<Move*>(&simple), static_cast<Move*>(&flip)}) {
      EXPECT_TRUE(move->apply(nullptr)) << move->name();
      EXPECT_EQ(c.modified(), k.changed) << move->name();
      EXPECT_EQ(c.random.state(), kSeed) << move->name();
      // Rejecting restores the committed solution, so the second move starts from the same point
      // as the first.
      move->onOutcome(MoveOutcome::Rejected, false);
    }
  }
}

// The module proposes one decision in every attempt (rate 100): a boolean
// one is used, anything else is ignored and the move draws its own. The
// committed b0 = b3 = 1 violates the free sum and gives every sum
// candidates both ways.
TEST(BooleanMovesTest, TargetedDecisionsAreUsedOnlyWhenBoolean) {
  struct Case {
    std::string move;
    NodeIndex proposed;
    bool used;
  };
  const Case cases[] = {
      {"SimpleFlip", kB5, true},    {"SimpleFlip", kB0, true},  {"SimpleFlip", kInteger, false},
      {"SimpleFlip", kFreeSum, false}, {"Flip", kB5, true},     {"Flip", kB0, false},  // in a fixed sum
      {"Flip", kInteger, false},    {"Swap", kB3, true},        {"Swap", kB5, false},  // in no sum
      {"Swap", kInteger, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.move + " proposed " + std::to_string(k.proposed));
    // When the proposal is ignored the move draws its own decision, so several seeds are tried
    // rather than one lucky draw.
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      Context c(booleanModel(), seed);
      c.commit({{kB0, 1}, {kB3, 1}});
      // The scripted module proposes only while the solution is infeasible; a feasible start would
      // leave the targeting untested.
      ASSERT_GT(c.dag.commitEngine().nbViolatedConstraints(), 0u);
      auto module = std::make_unique<ScriptedFeasibility>(k.proposed, 1);
      // Taken before ownership goes to the targeting manager; the module object itself does not
      // move, so its call count stays readable.
      const ScriptedFeasibility& proposals = *module;
      c.targeting.addFeasibilityModule(std::move(module));
      std::unique_ptr<Move> move;
      if (k.move == "SimpleFlip") move = std::make_unique<MoveSimpleKFlip>(1, 1, 100, c.structure, c.targeting);
      if (k.move == "Flip") move = std::make_unique<MoveKFlip>(1, 1, 100, c.structure, c.targeting);
      if (k.move == "Swap") move = std::make_unique<MoveKSwap>(1, 1, 100, c.structure, c.targeting);
      ASSERT_TRUE(move->apply(nullptr));
      // The module is asked once per attempt, even when its proposal is then refused.
      EXPECT_EQ(proposals.calls, 1);
      const Nodes changed = c.modified();
      const bool proposedChanged = std::count(changed.begin(), changed.end(), k.proposed) > 0;
      // A swap of size 1 raises one boolean and lowers another, so it changes two decisions where
      // a flip changes one.
      const std::size_t expectedCount = k.move == "Swap" ? 2 : 1;
      ASSERT_EQ(changed.size(), expectedCount);
      for (NodeIndex d : changed) EXPECT_EQ(c.kernel.kind[d], kind::kBoolean);
      if (k.used) {
        EXPECT_TRUE(proposedChanged);
      } else if (k.move == "Flip") {
        // A flip that refuses the proposal must fall back on a free boolean, which also rules out
        // the proposed kB0.
        EXPECT_TRUE(std::count(c.fields.freeBools().begin(), c.fields.freeBools().end(), changed[0]) > 0);
      }
      EXPECT_EQ(c.dag.tValue(kInteger), c.dag.value(kInteger));
    }
  }
}

TEST(BooleanMovesTest, SwapKeepsTheValueOfAUnitCoefficientSum) {
  constexpr NodeIndex kSum = 8;
  for (std::uint32_t k : {1u, 2u, 3u}) {
    SCOPED_TRACE(k);
    Context c(unitCoefficientSum());
    // Four ones and four zeros: even k = 3 finds enough decisions on either side, and the sum of 4
    // lies inside [0, 5].
    c.commit({{1, 1}, {2, 1}, {4, 1}, {7, 1}});
    ASSERT_EQ(c.dag.value(kSum), 4);
    MoveKSwap move(k, 1, 0, c.structure, c.targeting);
    std::set<NodeIndex> moved;
    for (int attempt = 0; attempt < 200; ++attempt) {
      ASSERT_TRUE(move.apply(nullptr));
      const Nodes changed = c.modified();
      // For larger k only the ceiling is checked, for instance 6 changes for k = 3; k = 1 must
      // change exactly two.
      ASSERT_LE(changed.size(), 2 * k);
      if (k == 1) {
        ASSERT_EQ(changed.size(), 2u);
      }
      // The decisions are readable right after apply, but the pending values of the sums are
      // compared only after this evaluation.
      c.dag.evaluateUpToLevel(EvaluationRequest{kTopLevel, false});
      EXPECT_EQ(c.dag.tValue(kSum), 4);
      EXPECT_EQ(c.dag.tValue(kSum + 1), 4);
      moved.insert(changed.begin(), changed.end());
      move.onOutcome(attempt % 3 == 0 ? MoveOutcome::Rejected : MoveOutcome::Accepted, true);
    }
    EXPECT_EQ(c.dag.value(kSum), 4);
    // Each of the eight booleans took part at least once, so the constant sum does not come from
    // moving the same few.
    EXPECT_EQ(moved.size(), 8u);
  }
}

TEST(BooleanMovesTest, SwapWithFewerThanTwiceKCandidatesDrawsNothing) {
  Context c(booleanModel());
  // Size 3 needs six candidates and size 4 needs eight, so both give up before a draw, even with a
  // targeting rate of 100. Size 2 needs four and is applied below.
  for (std::uint32_t k : {3u, 4u}) {  // five swap candidates
    MoveKSwap move(k, 1, 100, c.structure, c.targeting);
    EXPECT_FALSE(move.apply(nullptr));
    EXPECT_TRUE(c.dag.commitEngine().modifiedDecisions().empty());
    EXPECT_EQ(c.random.state(), kSeed);
  }
  MoveKSwap two(2, 1, 0, c.structure, c.targeting);
  EXPECT_TRUE(two.apply(nullptr));
}

TEST(BooleanMovesTest, ToSlackOnAFeasibleSolutionStaysOutOfThePoolForThePeriod) {
  Context c(booleanModel());
  // Setting the slack alone satisfies the unit sum and makes the whole model feasible, which
  // leaves the move nothing to repair.
  c.commit({{kB2, 1}});
  ASSERT_EQ(c.dag.commitEngine().nbViolatedConstraints(), 0u);
  Pool pool;
  pool.add(std::make_unique<MoveToSlack>(1, 4, c.structure));
  pool.add(std::make_unique<TestPoolElement>(TestElementSettings{"improver", 1}));
  // The draw list has to be rebuilt after the additions, before the selector works with the pool.
  pool.rebuildDrawList();
  auto& slack = static_cast<Move&>(pool.at(0));
  auto& improver = static_cast<TestPoolElement&>(pool.at(1));

  EXPECT_FALSE(slack.apply(nullptr));
  slack.onOutcome(MoveOutcome::Infeasible, true);
  EXPECT_EQ(c.random.state(), kSeed);
  EXPECT_TRUE(slack.statistics().disabled);
  // Gives the other element an improvement, so the selector has a successful element to weigh
  // against the disabled one.
  improver.play(MoveOutcome::Improved, 10);
  AdaptiveSelector selector(pool, c.random, false);
  selector.reset();
  EXPECT_EQ(slack.statistics().rate, 0u);
  EXPECT_EQ(std::count(pool.drawList().begin(), pool.drawList().end(), &slack), 0);
  // Disabling lasts for the period only: the reset clears the flag and brings back the initial
  // rate of 4.
  pool.resetPeriods();
  EXPECT_FALSE(slack.statistics().disabled);
  EXPECT_EQ(slack.statistics().rate, 4u);
}

TEST(BooleanMovesTest, ToSlackMovesTheAssignmentOfTheUnitSumOntoTheSlack) {
  struct Case {
    Assignment committed;  // each violates a constraint
    Nodes changed;
  };
  const Case cases[] = {
      {{}, {kB2}},                               // empty unit sum: the slack is set
      {{{kB0, 1}, {kB3, 1}}, {kB0, kB2}},        // b0 gives way to the slack
      {{{kB2, 1}, {kB3, 1}, {kB4, 1}}, {}},      // the slack is the drawn candidate
  };
  for (const Case& k : cases) {
    Context c(booleanModel());
    c.commit(k.committed);
    ASSERT_GT(c.dag.commitEngine().nbViolatedConstraints(), 0u);
    MoveToSlack move(1, 1, c.structure);
    // In the third case the slack is already 1, so the attempt succeeds without changing anything.
    EXPECT_TRUE(move.apply(nullptr));
    EXPECT_EQ(c.modified(), k.changed);
    c.dag.evaluateUpToLevel(EvaluationRequest{kTopLevel, false});
    // The same result is reached three ways: 0 + 1 when the sum was empty, 1 - 1 + 1 when kB0
    // hands over, and 1 untouched when the slack already held it.
    EXPECT_EQ(c.dag.tValue(kUnitSum), 1);
    EXPECT_FALSE(move.statistics().disabled);
  }
}

TEST(BooleanMovesTest, BalanceFlipsOnlyBooleanPairs) {
  Context c(booleanModel());
  // Every sum can move both ways; the objective may offer the integer.
  c.commit({{kB0, 1}, {kB3, 1}, {kInteger, 2}});
  const std::uint32_t valued = c.kernel.aggregate(KernelAggregate::FormerDecisionsAndExpressions).countAt(kTopLevel);
  // One more than the number of valued nodes at this level can never be gathered, so the attempt
  // must fail.
  MoveKBalance tooLarge(valued + 1, 1, c.structure);
  EXPECT_FALSE(tooLarge.apply(nullptr));
  MoveKBalance move(1, 1, c.structure);
  int changes = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const bool applied = move.apply(nullptr);
    const Nodes changed = c.modified();
    // The return value must agree with the effect: a failed attempt leaves no pending change
    // behind, and an applied one changes an even number of booleans.
    EXPECT_EQ(applied, !changed.empty());
    EXPECT_EQ(changed.size() % 2, 0u);
    for (NodeIndex d : changed) EXPECT_EQ(c.kernel.kind[d], kind::kBoolean);
    changes += applied ? 1 : 0;
    c.judge(move, applied, attempt % 2 == 0 ? MoveOutcome::Accepted : MoveOutcome::Rejected);
  }
  // Without this the loop would also pass if every attempt failed.
  EXPECT_GT(changes, 0);
}

// Ten rounds of the five moves (flips with targeting: the module proposes
// b5 while the solution is infeasible), judged alternately; returns the
// generator's state and the committed ones.
std::pair<std::uint32_t, Nodes> replaySequence() {
  // A new context for each call, so that two replays share no state and can be compared.
  Context c(booleanModel());
  c.targeting.addFeasibilityModule(std::make_unique<ScriptedFeasibility>(kB5, 1));
  std::vector<std::unique_ptr<Move>> moves;
  // The order of the moves and their targeting rates are part of the pinned result, since they all
  // draw from the one generator.
  moves.push_back(std::make_unique<MoveSimpleKFlip>(2, 1, 30, c.structure, c.targeting));
  moves.push_back(std::make_unique<MoveKFlip>(2, 1, 50, c.structure, c.targeting));
  moves.push_back(std::make_unique<MoveKSwap>(1, 1, 0, c.structure, c.targeting));
  moves.push_back(std::make_unique<MoveToSlack>(1, 1, c.structure));
  moves.push_back(std::make_unique<MoveKBalance>(1, 1, c.structure));
  for (int round = 0; round < 10; ++round) {
    for (std::size_t i = 0; i < moves.size(); ++i) {
      const bool applied = moves[i]->apply(nullptr);
      // Adding the round to the index makes each move's outcome alternate from one round to the
      // next instead of always being the same.
      c.judge(*moves[i], applied, (round + i) % 2 == 0 ? MoveOutcome::Accepted : MoveOutcome::Rejected);
    }
  }
  return {c.random.state(), c.committedOnes()};
}

TEST(BooleanMovesTest, AFixedSequenceOfAttemptsLeavesAPinnedGeneratorState) {
  const auto [state, ones] = replaySequence();
  // Replaying first shows the sequence is repeatable; the literals below then catch a change in
  // the number or order of draws that two equal replays would hide.
  EXPECT_EQ(replaySequence(), std::make_pair(state, ones));
  EXPECT_EQ(state, 2733603394u);
  EXPECT_EQ(ones, (Nodes{kB2, kB3, kB4}));
}

TEST(BooleanMovesTest, TheSearchLoopReachesAFeasibleSolutionWithTheBooleanMoves) {
  const KernelDag kernel = booleanModel();
  const BasicMoveFixedFields fields(kernel);
  // Declared before the dag and the heuristic, which both refer to it and so must not outlive it.
  RootSolution best(kernel);
  Dag dag(kernel, &best, DagSettings{});
  RandomGenerator random(kSeed);
  Heuristic heuristic(dag, random, best);
  testing_search::DefaultStrategies strategies(heuristic);
  // Bounds the run, which would otherwise have no stopping rule of this test's own.
  testing_search::StopAfter stop(heuristic, 500);
  heuristic.addCallback(&stop);
  BasicMoveStructure structure(dag, fields, heuristic.random());
  TargetingManager targeting(dag, heuristic.random());
  heuristic.pool().add(std::make_unique<MoveSimpleKFlip>(1, 1, 0, structure, targeting));
  heuristic.pool().add(std::make_unique<MoveKFlip>(1, 2, 0, structure, targeting));
  heuristic.pool().add(std::make_unique<MoveKSwap>(1, 2, 0, structure, targeting));
  heuristic.pool().add(std::make_unique<MoveToSlack>(1, 1, structure));
  heuristic.pool().add(std::make_unique<MoveKBalance>(1, 1, structure));
  heuristic.pool().rebuildDrawList();
  heuristic.run();
  // Checked on the committed state left by the run: no violated constraint, one assignment in the
  // unit sum and at most 1 in the free sum.
  EXPECT_EQ(dag.commitEngine().nbViolatedConstraints(), 0u);
  EXPECT_EQ(dag.value(kUnitSum), 1);
  EXPECT_LE(dag.value(kFreeSum), 1);
}

}  // namespace
}  // namespace vorlan
