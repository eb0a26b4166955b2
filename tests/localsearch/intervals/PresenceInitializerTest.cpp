/*
 * Builds small kernel models in which a constrained sum counts the presence terms of interval
 * decisions, runs `InitPresence` over that sum, and checks which intervals are tentatively present
 * afterwards. `sumModel` lays out the rows, `Model` supplies the kernel and the `Dag`, and
 * `SumCategory` wraps the sum for the initializer. Starting presences are set and committed before
 * `apply`, so the modified decisions counted later are those of `apply` itself. Results are read
 * from the tentative state, with no commit after `apply`.
 */
#include "localsearch/intervals/PresenceInitializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace presence_initializer_test {

using testing_interval::Domain;
using testing_interval::kBool;
using testing_interval::kInf;
using testing_interval::Model;
using testing_interval::Row;
using testing_interval::Spec;

constexpr std::int32_t kOptional = NodeIntervalStructure::kOptional;
constexpr std::int32_t kAbsent = NodeIntervalStructure::kAlwaysAbsent;

// Interval decisions 0 .. n - 1 (modes as given), then one presence node
// per entry of `terms` (the interval it reads), then their sum with lower
// bound lo and constant term k, a constraint; an integer decision's sum is
// the objective.
struct SumModel {
  // Node order follows row order: with 5 intervals and 5 terms, the presences are nodes 5 to 9,
  // the sum is 10, the integer decision 11 and the objective 12.
  Spec spec;
  NodeIndex sum = 0;
};

SumModel sumModel(const std::vector<std::int32_t>& modes, const std::vector<NodeIndex>& terms, double lo, double k) {
  SumModel m;
  const auto n = static_cast<NodeIndex>(modes.size());
  for (NodeIndex i = 0; i < n; ++i) {
    m.spec.rows.push_back({kind::kInterval});
    m.spec.domains[i] = Domain{{0, 50}, {0, 60}, {2, 5}, modes[i]};
  }
  std::vector<NodeIndex> presences;
  for (NodeIndex t : terms) {
    // The index is taken before the push, so it is the one the new row gets. A repeated term gets
    // a presence node of its own.
    presences.push_back(static_cast<NodeIndex>(m.spec.rows.size()));
    m.spec.rows.push_back(Row{kind::kPresence, {t}, kBool, 0, 1});
  }
  m.sum = static_cast<NodeIndex>(m.spec.rows.size());
  m.spec.rows.push_back(Row{kind::kSum, presences, testing_interval::kInt, lo, kInf, k});
  m.spec.constraints = {m.sum};
  const auto x = static_cast<NodeIndex>(m.spec.rows.size());
  m.spec.rows.push_back(Row{kind::kInteger, {}, testing_interval::kInt, 0, 3});
  m.spec.rows.push_back(Row{kind::kSum, {x}});
  // The objective reads the integer decision alone, so presence changes reach the constraint but
  // not the objective.
  m.spec.objective = x + 1;
  return m;
}

// The listed sums as a closed category over the model's levels.
struct SumCategory {
  // The category is created from the address of this object's own `nodes`, and before `close`
  // computes over the kernel's levels.
  SumCategory(const KernelDag& kernel, std::vector<NodeIndex> sums) : nodes(std::move(sums)) {
    category = classification.createCategoryFromList(&nodes);
    classification.close(NodeLevels{kernel.priority, kernel.nbPriorities, kernel.lastPriority});
  }
  // A copy would have its own `nodes` while its classification had been built from the original's,
  // hence no copying.
  SumCategory(const SumCategory&) = delete;
  SumCategory& operator=(const SumCategory&) = delete;

  std::vector<NodeIndex> nodes;
  NodeClassification classification;
  NodeCategory category;
};

std::vector<bool> presences(const Dag& dag, NodeIndex n) {
  std::vector<bool> out;
  for (NodeIndex i = 0; i < n; ++i) out.push_back(intervalValueOf(dag, i).tentativePresent());
  return out;
}

// Failure output, one character per interval: {true, false, true} gives "P.P".
std::string text(const std::vector<bool>& ps) {
  std::string s;
  for (bool p : ps) s += p ? 'P' : '.';
  return s;
}

TEST(PresenceInitializerTest, ASumShortOfItsLowerBoundGetsJustEnoughRandomPresentIntervals) {
  std::set<NodeIndex> chosen;
  // Shared by all rounds so that each continues the sequence. Reseeding inside the loop would
  // repeat one draw, and `chosen` would end with a single interval.
  RandomGenerator rng(20261230);
  for (int round = 0; round < 40; ++round) {
    const SumModel sm = sumModel(std::vector<std::int32_t>(5, kOptional), {0, 1, 2, 3, 4}, 2, 0);
    Model m(sm.spec);
    Dag& dag = *m.dag;
    // The sum starts at 1 against a lower bound of 2, so exactly one more interval is needed.
    dag.setIntervalValue(0, 3, 6, true);
    dag.commit();
    const SumCategory sums(*m.kernel, {sm.sum});
    InitPresence init("InitPresence", &dag, sums.category, rng);
    std::vector<IntervalCell> cells;
    for (NodeIndex i = 0; i < 5; ++i) cells.push_back(testing_interval::tentativeOf(intervalValueOf(dag, i)));
    ASSERT_TRUE(init.apply(nullptr));
    const std::vector<bool> after = presences(dag, 5);
    int present = 0;
    for (NodeIndex i = 0; i < 5; ++i) {
      present += after[i] ? 1 : 0;
      // Interval 0 was present from the start, so it says nothing about the draw.
      if (after[i] && i != 0) chosen.insert(i);
      // Only the presence changes.
      const NodeInterval& h = intervalValueOf(dag, i);
      EXPECT_EQ(h.tentativeStart(), cells[i].start) << i;
      EXPECT_EQ(h.tentativeEnd(), cells[i].end) << i;
    }
    EXPECT_TRUE(after[0]) << text(after);
    EXPECT_EQ(present, 2) << "round " << round << ": " << text(after);
    // Just the newly present interval counts as modified; interval 0 must not be written again.
    EXPECT_EQ(dag.commitEngine().modifiedDecisions().size(), 1u) << text(after);
  }
  // The draw is spread over the four absent intervals.
  EXPECT_EQ(chosen, (std::set<NodeIndex>{1, 2, 3, 4}));
}

TEST(PresenceInitializerTest, SumsThatNeedNothingOrTooMuchAreLeftAlone) {
  struct Case {
    const char* name;
    double lo;
    double constant;
    std::int32_t presentBefore;  // intervals 0 .. presentBefore - 1 present
  };
  // What is missing is lo - constant - presentBefore: 6, 0, -1, -1 and 0 in turn. The first
  // exceeds the 5 operands, the others need nothing.
  const std::vector<Case> cases = {
      {"lower bound above the operand count", 6, 0, 0},
      {"constant at the lower bound", 2, 2, 0},
      {"constant above the lower bound", 2, 3, 0},
      {"already enough present", 2, 0, 3},
      {"exactly enough present", 3, 0, 3},
  };
  for (const Case& c : cases) {
    const SumModel sm = sumModel(std::vector<std::int32_t>(5, kOptional), {0, 1, 2, 3, 4}, c.lo, c.constant);
    Model m(sm.spec);
    Dag& dag = *m.dag;
    for (NodeIndex i = 0; i < static_cast<NodeIndex>(c.presentBefore); ++i) dag.setIntervalValue(i, 3, 6, true);
    dag.commit();
    const std::vector<bool> before = presences(dag, 5);
    const SumCategory sums(*m.kernel, {sm.sum});
    RandomGenerator rng(3);
    InitPresence init("InitPresence", &dag, sums.category, rng);
    EXPECT_FALSE(init.apply(nullptr)) << c.name;
    EXPECT_EQ(presences(dag, 5), before) << c.name;
    // The state still equals the seed, so deciding to do nothing must not consume a random number.
    EXPECT_EQ(rng.state(), 3u) << c.name;
  }
}

TEST(PresenceInitializerTest, IntervalsThatMustStayAbsentAreNeverMadePresent) {
  // The bound of 4 equals the operand count, so the sum is attempted although interval 1 cannot
  // help. `apply` still returns true with the sum reaching just 3.
  const SumModel sm = sumModel({kOptional, kAbsent, kOptional, kOptional}, {0, 1, 2, 3}, 4, 0);
  Model m(sm.spec);
  Dag& dag = *m.dag;
  const SumCategory sums(*m.kernel, {sm.sum});
  RandomGenerator rng(11);
  InitPresence init("InitPresence", &dag, sums.category, rng);
  ASSERT_TRUE(init.apply(nullptr));
  EXPECT_EQ(presences(dag, 4), (std::vector<bool>{true, false, true, true}));
}

TEST(PresenceInitializerTest, ARepeatedTermMakesItsIntervalPresentOnce) {
  // Interval 0 is read by two presence terms; all three terms are drawn.
  const SumModel sm = sumModel({kOptional, kOptional}, {0, 0, 1}, 3, 0);
  Model m(sm.spec);
  Dag& dag = *m.dag;
  const SumCategory sums(*m.kernel, {sm.sum});
  ASSERT_EQ(sums.category.count(), 1u);
  RandomGenerator rng(5);
  InitPresence init("InitPresence", &dag, sums.category, rng);
  ASSERT_TRUE(init.apply(nullptr));
  EXPECT_EQ(presences(dag, 2), (std::vector<bool>{true, true}));
  // Three terms are drawn but two decisions change: interval 0 adds 2 to the sum through its two
  // terms and is listed once.
  EXPECT_EQ(dag.commitEngine().modifiedDecisions().size(), 2u);
  EXPECT_EQ(init.name(), "InitPresence");
  EXPECT_TRUE(init.acceptsInitialSolution());
}

}  // namespace presence_initializer_test
}  // namespace vorlan
