/*
 * Checks the two move wrappers that adjust a batch window after another move has changed task
 * sets: one follows the latest release of the batch's tasks, the other their longest length. A
 * test builds a small kernel with the bound tables, commits a starting set and window, then
 * applies a scripted set move through the wrapper. The result is read from the tentative window,
 * since nothing commits after the move. A last test checks the random split of an amount by
 * itself.
 */
#include "localsearch/tasks/BatchFamilyMoves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RuleFactory.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/BatchFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace batch_family_moves_test {

using testing_interval::Domain;
using testing_interval::Row;
using testing_interval::Spec;

// These indices are the positions of the rows listed in kernelOf, so the two must change together;
// kCount comes last and also gives the size of the structure table.
constexpr NodeIndex kW0 = 0, kW1 = 1, kS0 = 2, kS1 = 3, kOutside = 4, kWindows = 5, kFamily = 6, kCount = 7;
constexpr std::uint32_t kNbTasks = 4;

// A set move written out: the values each set gains or loses.
struct SetChange {
  NodeIndex set;
  std::uint32_t value;
  bool add;
};

// Plays a fixed list of changes, so a test knows exactly what the wrapped move did. It gives up at
// the first change the dag refuses, and the changes made before it stay pending.
class ScriptedSetMove final : public Move {
public:
  ScriptedSetMove(Dag& dag, RandomGenerator& random, std::vector<SetChange> changes)
      : Move(3, &dag, &random, false), changes_(std::move(changes)) {
    name_ = "Scripted";
  }
  bool apply(HeuristicPulsar*) override {
    for (const SetChange& c : changes_) {
      if (!(c.add ? dag().addSetElement(c.set, c.value) : dag().removeSetElement(c.set, c.value))) return false;
    }
    return true;
  }

private:
  std::vector<SetChange> changes_;
};

// Two batch windows, their task sets, a set outside every batch, the
// interval array, the collection family of the batch sets and a count as
// objective; the at-factories of the given tables.
struct Harness {
  Harness(const Domain& w0, const BatchTable* lengths, const BatchTable* releases)
      : kernel(kernelOf(w0)),
        dag(*kernel, nullptr, DagSettings{}),
        parameters(testing_rules::defaultParameters()),
        rules(*kernel, parameters, DetectedRules{}),
        random(11) {
    if (lengths != nullptr) keep(std::make_unique<RuleAtFactory<RuleLengthAt>>(), kind::kLength, *lengths);
    if (releases != nullptr) keep(std::make_unique<RuleAtFactory<RuleEndPointAt>>(), kind::kStart, *releases);
    // Detection reads the factories from the rules network, so the fields can only be built once
    // the factories are kept.
    fields = std::make_unique<SchedulingFixedFields>(*kernel, rules);
  }

  static std::unique_ptr<KernelDag> kernelOf(const Domain& w0) {
    // Row order fixes the node numbers. The array and the family list windows and sets in the same
    // order, which pairs kW0 with kS0 and kW1 with kS1.
    Spec spec{{Row{kind::kInterval}, Row{kind::kInterval}, Row{kind::kSet, {}, testing_interval::kInt, 0, 0},
               Row{kind::kSet, {}, testing_interval::kInt, 0, 0}, Row{kind::kSet, {}, testing_interval::kInt, 0, 0},
               Row{kind::kIntervalArray, {kW0, kW1}}, Row{kind::kCollectionFamily, {kS0, kS1}},
               Row{kind::kCount, {kS0}, testing_interval::kInt, 0, kNbTasks}}};
    spec.domains[kW0] = w0;
    spec.domains[kW1] = Domain{};
    spec.objective = kCount;
    spec = testing_interval::allFailable(spec);
    testing_interval::Structures extra(kCount);
    for (const NodeIndex s : {kS0, kS1, kOutside}) {
      auto structure = std::make_unique<NodeSetStructure>();
      structure->node = s;
      structure->domainSize = kNbTasks;
      structure->minSize = 0;
      structure->maxSize = kNbTasks;
      extra[s] = std::move(structure);
    }
    return testing_interval::kernelOf(spec, std::move(extra));
  }

  void keep(std::unique_ptr<RuleAtFactoryBase> f, NodeKind endPoint, const BatchTable& values) {
    f->endPointKind = endPoint;
    f->intervalArray = kWindows;
    f->family = kFamily;
    f->values = values;
    rules.keepFactory(std::move(f));
  }

  // Commits the batch-0 set and window.
  void start(const std::vector<std::uint32_t>& tasks, double s, double e, bool present) {
    for (const std::uint32_t v : tasks) (void)dag.addSetElement(kS0, v);
    (void)dag.setIntervalValue(kW0, s, e, present);
    // Committing makes this the state before the move, so that the changes of the wrapped move are
    // the only pending ones when the wrapper adjusts the window.
    dag.commit();
  }
  IntervalCell window() const { return testing_interval::tentativeOf(static_cast<const NodeInterval&>(dag.handler(kW0))); }

  template <class Wrapper>
  std::unique_ptr<Move> wrap(std::vector<SetChange> changes) {
    // The wrapper owns the scripted move, while the dag, the fields and the generator stay with
    // the harness, which must therefore outlive the returned move.
    return std::make_unique<Wrapper>(dag, std::make_unique<ScriptedSetMove>(dag, random, std::move(changes)), *fields,
                                     random);
  }

  std::unique_ptr<KernelDag> kernel;
  Dag dag;
  RulesNetworkParameters parameters;
  RulesNetworkFixedFields rules;
  RandomGenerator random;
  std::unique_ptr<SchedulingFixedFields> fields;
};

// Pairs of task and bound: task 1 may not start before 4 and task 2 not before 7. Tasks 0 and 3
// have no entry and so set no bound.
const BatchTable kReleases = {{1, 4}, {2, 7}};
const BatchTable kLengths = {{0, 3}, {2, 5}};

// The start minimum is a parameter because it limits how far a window can move or grow to the
// left.
Domain windowDomain(double startMin, std::int32_t presence = NodeIntervalStructure::kOptional) {
  Domain d;
  d.start = {startMin, 50};
  d.end = {0, 60};
  d.length = {1, 20};
  d.presenceMode = presence;
  return d;
}

struct ReleaseCase {
  const char* name;
  double startMin;
  std::vector<std::uint32_t> before;  // tasks of batch 0
  IntervalCell window;
  std::vector<SetChange> change;
  IntervalCell after;
};

// With tasks 1 and 2 in the batch the latest release is 7. When task 2 leaves it falls to 4, and
// the window [7, 10] moves to [4, 7] with its length kept. When both leave, no release remains and
// the start minimum 2 gives [2, 5]. A window starting at 9 was not held by release 7 and stays.
const ReleaseCase kReleaseCases[] = {
    {"the latest release leaves: the batch moves to the next one", 2, {1, 2}, {7, 10, true}, {{kS0, 2, false}},
     {4, 7, true}},
    {"never below the start minimum", 2, {1, 2}, {7, 10, true}, {{kS0, 2, false}, {kS0, 1, false}}, {2, 5, true}},
    {"a batch later than its former release stays", 2, {1, 2}, {9, 12, true}, {{kS0, 2, false}}, {9, 12, true}},
    {"a task of an earlier release leaving changes nothing", 2, {1, 2}, {7, 10, true}, {{kS0, 1, false}},
     {7, 10, true}},
    {"an absent batch is never changed", 2, {1, 2}, {7, 10, false}, {{kS0, 2, false}}, {7, 10, false}},
    {"a task joining keeps the batch", 2, {1}, {4, 7, true}, {{kS0, 2, true}}, {4, 7, true}},
};

TEST(BatchFamilyMovesTest, ReleaseMovesABatchToTheNewLatestRelease) {
  for (const ReleaseCase& c : kReleaseCases) {
    Harness h(windowDomain(c.startMin), nullptr, &kReleases);
    h.start(c.before, c.window.start, c.window.end, c.window.present);
    auto move = h.wrap<MoveBatchRelease>(c.change);
    EXPECT_EQ(move->name(), "ScriptedBatchR");
    ASSERT_TRUE(move->apply(nullptr)) << c.name;
    EXPECT_TRUE(testing_interval::sameCell(h.window(), c.after))
        << c.name << ": " << testing_interval::text(h.window()) << ", expected " << testing_interval::text(c.after);
  }
}

// The wrapped move succeeds, but the wrapper fails: on a set outside every
// batch, and on a batch family without the table the wrapper adjusts.
TEST(BatchFamilyMovesTest, ASetOutsideEveryBatchFailsTheWrapper) {
  for (const bool release : {false, true}) {
    Harness h(windowDomain(0), &kLengths, &kReleases);
    h.start({1}, 4, 7, true);
    auto move = release ? h.wrap<MoveBatchRelease>({{kOutside, 2, true}}) : h.wrap<MoveBatchLength>({{kOutside, 2, true}});
    EXPECT_FALSE(move->apply(nullptr)) << (release ? "release" : "length");
  }
  // Here the set does belong to a batch; what differs from the loop above is the missing table.
  Harness lengthsOnly(windowDomain(0), &kLengths, nullptr);
  EXPECT_FALSE(lengthsOnly.wrap<MoveBatchRelease>({{kS0, 2, true}})->apply(nullptr));
  Harness releasesOnly(windowDomain(0), nullptr, &kReleases);
  EXPECT_FALSE(releasesOnly.wrap<MoveBatchLength>({{kS0, 2, true}})->apply(nullptr));
}

struct LengthCase {
  const char* name;
  Domain domain;
  std::vector<std::uint32_t> before;
  IntervalCell window;
  std::vector<SetChange> change;
  double length;             // expected length after the move
  double startLo, startHi;   // expected start range
  bool present;
};

// Task 0 needs 3 and task 2 needs 5. When task 2 joins [10, 13] the window gains 2, shared between
// its ends, so the start lands from 8 to 10. At [0, 3] nothing can go to the left and the start
// stays 0. When task 2 leaves [10, 15] the 2 come off either end, giving a start from 10 to 12.
const LengthCase kLengthCases[] = {
    {"a longer task grows the batch", windowDomain(0), {0}, {10, 13, true}, {{kS0, 2, true}}, 5, 8, 10, true},
    {"against its start minimum the batch grows to the right", windowDomain(0), {0}, {0, 3, true},
     {{kS0, 2, true}}, 5, 0, 0, true},
    {"the longest task leaving shrinks the batch", windowDomain(0), {0, 2}, {10, 15, true}, {{kS0, 2, false}}, 3, 10,
     12, true},
    {"an absent batch is never changed", windowDomain(0), {0}, {10, 13, false}, {{kS0, 2, true}}, 3, 10, 10, false},
};

TEST(BatchFamilyMovesTest, LengthFollowsTheLongestTaskOfTheBatch) {
  for (const LengthCase& c : kLengthCases) {
    for (std::uint32_t seed = 0; seed < 8; ++seed) {
      Harness h(c.domain, &kLengths, nullptr);
      h.random.setState(seed * 977 + 1);
      h.start(c.before, c.window.start, c.window.end, c.window.present);
      auto move = h.wrap<MoveBatchLength>(c.change);
      EXPECT_EQ(move->name(), "ScriptedBatch");
      ASSERT_TRUE(move->apply(nullptr)) << c.name;
      const IntervalCell w = h.window();
      EXPECT_EQ(w.end - w.start, c.length) << c.name << ": " << testing_interval::text(w);
      EXPECT_GE(w.start, c.startLo) << c.name << ": " << testing_interval::text(w);
      EXPECT_LE(w.start, c.startHi) << c.name << ": " << testing_interval::text(w);
      EXPECT_EQ(w.present, c.present) << c.name;
    }
  }
}

// The first part of a split lies in [0, amount] and takes each of its
// four forms for some state.
TEST(BatchFamilyMovesTest, SplitAmountGivesAFirstPartWithinTheAmount) {
  // Each flag records that a form was seen at least once: the whole amount, nothing, the exact
  // half, or another part from 1 to 9. The last one leaves out 5, which would look like the half.
  bool all = false, none = false, half = false, inner = false;
  for (std::uint32_t seed = 1; seed < 400; ++seed) {
    // The product wraps modulo 2^32, and since the factor is odd, different loop values still give
    // different generator seeds.
    RandomGenerator random(seed * 2654435761u);
    const double p = splitAmount(10, random);
    ASSERT_GE(p, 0);
    ASSERT_LE(p, 10);
    all |= p == 10;
    none |= p == 0;
    half |= p == 5;
    inner |= p >= 1 && p <= 9 && p != 5;
  }
  EXPECT_TRUE(all && none && half && inner) << all << none << half << inner;
  for (std::uint32_t seed = 1; seed < 100; ++seed) {
    RandomGenerator random(seed * 2654435761u);
    // An amount of 1 has no half in whole units, so the part must be 0 or 1, not 0.5.
    const double p = splitAmount(1, random);
    EXPECT_TRUE(p == 0 || p == 1) << p;
  }
}

}  // namespace batch_family_moves_test
}  // namespace vorlan
