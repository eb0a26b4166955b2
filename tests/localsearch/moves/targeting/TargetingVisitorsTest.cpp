/*
 * Checks the steps of a targeting walk one at a time: setting and clamping a target range, moving
 * away from the current value, choosing a side, accepting a decision, and finally writing a value
 * through a product or an at node. One kernel holds the plain decisions and the node combinations
 * that do or do not count as shortcuts. Most tests commit decision values, call one visitor method
 * and read the target or found range left in the visitor. The visitor keeps its state between
 * calls, so loops set the fields that a step reads before calling it.
 */
#include "localsearch/moves/targeting/TargetingVisitors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace targeting_visitors_test {

using testing_engine::ModelRow;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum Node : NodeIndex {
  kInt10,       // integer decision [0, 10]
  kFloat10,     // float decision [0, 10]
  kInt5,        // integer decision [0, 5]
  kSorted,      // const_array [1, 3, 5, 7]
  kIndex,       // integer decision [0, 3]
  kAtSorted,    // at(kSorted, kIndex)
  kFlag,        // boolean decision
  kFactor,      // integer decision [0, 20]
  kProduct,     // kFlag * kFactor
  kCell,        // float decision [0, 10]
  kCells,       // array(kCell, kFloat10)
  kCellIndex,   // integer decision [0, 1]
  kAtCells,     // at(kCells, kCellIndex)
  kWideIndex,   // integer decision [0, 10]
  kAtWide,      // at(kSorted, kWideIndex)
  kFloatIndex,  // float decision [0, 3]
  kSum,         // kInt10 + kInt5: not a decision
  kAtBySum,     // at(kSorted, kSum): not a shortcut
  kMixed,       // array(kCell, kSum)
  kAtMixed,     // at(kMixed, kCellIndex): not a shortcut
  kIntPair,     // kInt10 * kInt5: no boolean factor
  kNodeCount,
};

KernelDag visitorKernel() {
  // One row per enum entry, in the same order, because the children refer to nodes by row
  // position. A new node must be added at the same place in both.
  const std::vector<ModelRow> rows = {
      {kind::kInteger, kInt, 0, 10},
      {kind::kFloat, kFloat, 0, 10},
      {kind::kInteger, kInt, 0, 5},
      {kind::kConstArray, kInt, 1, 7, {}, {1, 3, 5, 7}},
      {kind::kInteger, kInt, 0, 3},
      {kind::kAt, kInt, 1, 7, {kSorted, kIndex}},
      {kind::kBoolean, kBool, 0, 1},
      {kind::kInteger, kInt, 0, 20},
      {kind::kProduct, kInt, 0, 20, {kFlag, kFactor}, {}, 1},
      {kind::kFloat, kFloat, 0, 10},
      {kind::kArray, kFloat, 0, 10, {kCell, kFloat10}},
      {kind::kInteger, kInt, 0, 1},
      {kind::kAt, kFloat, 0, 10, {kCells, kCellIndex}},
      {kind::kInteger, kInt, 0, 10},
      {kind::kAt, kInt, 1, 7, {kSorted, kWideIndex}},
      {kind::kFloat, kFloat, 0, 3},
      {kind::kSum, kInt, 0, 15, {kInt10, kInt5}},
      {kind::kAt, kInt, 1, 7, {kSorted, kSum}},
      {kind::kArray, kFloat, 0, 15, {kCell, kSum}},
      {kind::kAt, kFloat, 0, 15, {kMixed, kCellIndex}},
      {kind::kProduct, kInt, 0, 50, {kInt10, kInt5}, {}, 1},
  };
  return testing_engine::buildKernel(rows, {{kSum, 0}}, 1);
}

// A move that does nothing itself; it is there to be passed to applyTargetValue.
class TestMove final : public Move {
public:
  TestMove(Dag* dag, RandomGenerator* random) : Move(4, dag, random, false) { name_ = "TargetingTest"; }
  bool apply(HeuristicPulsar*) override { return false; }
};

class TargetingVisitorsTest : public ::testing::Test {
protected:
  // Declaration order is construction order: the shapes, the index and the dag need the kernel,
  // and the context needs the dag, the generator and the index.
  KernelDag kernel_ = visitorKernel();
  ConstArrayShapes shapes_{kernel_};
  TargetingIndex index_{kernel_};
  Dag dag_{kernel_, nullptr, DagSettings{}};
  RandomGenerator random_{7};
  TargetingContext context_{dag_, random_, &index_};
  // Refers to the visitor inside the context, so a walk run through the context leaves its result
  // here.
  FindBetweenVisitor& visitor_ = context_.betweenVisitor();
  TestMove move_{&dag_, &random_};

  // Commits the decisions' values.
  void commit(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, x] : values) dag_.setScalarValue(node, x);
    dag_.commit();
  }
  void expectTarget(NodeIndex node, double low, double high, const std::string& label) const {
    EXPECT_EQ(visitor_.next, node) << label;
    EXPECT_EQ(visitor_.targetLow, low) << label;
    EXPECT_EQ(visitor_.targetHigh, high) << label;
  }
  void expectFailed(const std::string& label) const {
    EXPECT_FALSE(visitor_.success) << label;
    EXPECT_EQ(visitor_.next, kNoTargetNode) << label;
  }
};

// A product is a shortcut when it pairs a boolean with a decision; an at node is one when its
// index is a decision and its array holds constants or decisions only. The sum thus disqualifies
// kAtBySum as an index and kAtMixed as a cell, and kIntPair has no boolean factor. kMixed is no
// decision array for the same reason.
TEST(TargetingIndexMarksTest, ShortcutsAndDecisionArraysFollowTheirKinds) {
  const KernelDag kernel = visitorKernel();
  const TargetingIndex index(kernel);
  const std::set<NodeIndex> shortcuts = {kAtSorted, kProduct, kAtCells, kAtWide};
  const std::set<NodeIndex> arrays = {kSorted, kCells};
  for (NodeIndex node = 0; node < kNodeCount; ++node) {
    EXPECT_EQ(index.isMarked(node), shortcuts.count(node) == 1) << node;
    EXPECT_EQ(index.isDecisionArray(node), arrays.count(node) == 1) << node;
  }
}

// Integer ends are widened by a small tolerance, then rounded inwards, then clamped. [2.0000004,
// 4.9999996] becomes [2, 5], where rounding alone would give [3, 4]. [2.3, 2.7] contains no
// integer and stays as the reversed range [3, 2] instead of being rejected. Float ends are clamped
// but not rounded. A NaN end or an array node makes the call fail.
TEST_F(TargetingVisitorsTest, SetTargetRoundsIntegersClampsAndRejects) {
  struct Case {
    const char* label;
    NodeIndex node;
    double a, b;
    bool ok;
    double low, high;
  };
  const Case cases[] = {
      {"widenedBeforeRounding", kInt10, 2.0000004, 4.9999996, true, 2, 5},
      {"emptyAfterRounding", kInt10, 2.3, 2.7, true, 3, 2},
      {"clampedInteger", kInt5, -3, 9.5, true, 0, 5},
      {"floatKept", kFloat10, 2.25, 2.75, true, 2.25, 2.75},
      {"floatClamped", kFloat10, -1.5, 20, true, 0, 10},
      {"nanLow", kInt10, kNaN, 3, false, 0, 0},
      {"nanHigh", kFloat10, 1, kNaN, false, 0, 0},
      {"arrayClass", kSorted, 1, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Set to true so that a rejected target has to clear it.
    visitor_.success = true;
    visitor_.next = kNoTargetNode;
    visitor_.setTarget(c.node, c.a, c.b);
    if (c.ok) {
      expectTarget(c.node, c.low, c.high, c.label);
    } else {
      expectFailed(c.label);
    }
  }
}

// An integer is aimed at the values beside its current one: from 0 in [0, 10] that leaves [1, 10],
// and from 5 in [0, 5] it leaves [0, 4]. A float gets its whole range.
TEST_F(TargetingVisitorsTest, TargetAnyChangeStepsAwayFromTheValue) {
  commit({{kInt10, 0}, {kInt5, 5}});
  visitor_.targetAnyChange(kInt10);
  expectTarget(kInt10, 1, 10, "atLowerBound");
  visitor_.targetAnyChange(kInt5);
  expectTarget(kInt5, 0, 4, "atUpperBound");
  visitor_.targetAnyChange(kFloat10);
  expectTarget(kFloat10, 0, 10, "float");
  // Inside its bounds, a random side: [0, 3] or [5, 10].
  commit({{kInt10, 4}});
  std::set<double> lows;
  for (int run = 0; run < 16; ++run) {
    visitor_.targetAnyChange(kInt10);
    ASSERT_EQ(visitor_.next, kInt10);
    const bool below = visitor_.targetLow == 0 && visitor_.targetHigh == 3;
    const bool above = visitor_.targetLow == 5 && visitor_.targetHigh == 10;
    EXPECT_TRUE(below || above) << visitor_.targetLow << " " << visitor_.targetHigh;
    lows.insert(visitor_.targetLow);
  }
  // Both sides, with lows 0 and 5, must turn up within the 16 runs.
  EXPECT_EQ(lows.size(), 2u);
  // A non-scalar node keeps the target and forgets the pending value.
  visitor_.targetLow = 2;
  visitor_.targetHigh = 6;
  // A real value here, so the NaN check below shows that it was cleared.
  visitor_.pendingValue = 3;
  visitor_.targetAnyChange(kSorted);
  expectTarget(kSorted, 2, 6, "array");
  EXPECT_TRUE(std::isnan(visitor_.pendingValue));
}

// An integer moves its near end by 1 and a float by 1e-6, while the far end is the node's own
// bound. From 4 the integer aims at [5, 10] or [0, 3]. An array has no scalar value to move from,
// so the step fails.
TEST_F(TargetingVisitorsTest, IncreaseAndDecreaseStayWithinTheBounds) {
  commit({{kInt10, 4}, {kFloat10, 2}});
  visitor_.targetIncrease(kInt10);
  expectTarget(kInt10, 5, 10, "intUp");
  visitor_.targetDecrease(kInt10);
  expectTarget(kInt10, 0, 3, "intDown");
  visitor_.targetIncrease(kFloat10);
  expectTarget(kFloat10, 2 + 1e-6, 10, "floatUp");
  visitor_.targetDecrease(kFloat10);
  expectTarget(kFloat10, 0, 2 - 1e-6, "floatDown");
  visitor_.targetIncrease(kSorted);
  expectFailed("arrayUp");
}

// An interval is valid when it is not reversed and lies within the node's bounds. [8, 12] passes
// the upper bound 10, so [1, 3] is taken. When neither is valid, the first is used after clamping:
// [-4, 3] becomes [0, 3].
TEST_F(TargetingVisitorsTest, ChooseSideTakesTheValidInterval) {
  struct Case {
    const char* label;
    double a1, b1, a2, b2;
    double low, high;
  };
  // kInt10 has bounds [0, 10].
  const Case cases[] = {
      {"onlyFirstValid", 1, 3, 8, 12, 1, 3},
      {"onlySecondValid", -4, 3, 6, 9, 6, 9},
      {"neitherSecondReversed", -4, 3, 9, 7, 0, 3},
  };
  for (const Case& c : cases) {
    visitor_.chooseSide(kInt10, c.a1, c.b1, c.a2, c.b2);
    expectTarget(kInt10, c.low, c.high, c.label);
  }
}

// Integer ends are truncated and then clamped, so [2.5, 7.9] on [0, 5] becomes [2, 5]; unlike in
// setTarget, the low end is not rounded up. Float ends that pass a bound by no more than the
// tolerance are kept unchanged, and those further out are moved to the bound.
TEST_F(TargetingVisitorsTest, AcceptDecisionClampsByTheDecisionType) {
  struct Case {
    const char* label;
    NodeIndex decision;
    double targetLow, targetHigh;
    double foundLow, foundHigh;
  };
  const Case cases[] = {
      {"integerTruncatedAndClamped", kInt5, 2.5, 7.9, 2, 5},
      {"integerBelow", kInt5, -3.5, -1, 0, 0},
      {"floatWithinTolerance", kFloat10, -1e-7, 10.0000001, -1e-7, 10.0000001},
      {"floatBeyond", kFloat10, -1, 12, 0, 10},
  };
  for (const Case& c : cases) {
    visitor_.targetLow = c.targetLow;
    visitor_.targetHigh = c.targetHigh;
    visitor_.next = c.decision;
    visitor_.acceptDecision(c.decision);
    EXPECT_TRUE(visitor_.success) << c.label;
    EXPECT_EQ(visitor_.found, c.decision) << c.label;
    EXPECT_EQ(visitor_.next, kNoTargetNode) << c.label;
    EXPECT_EQ(visitor_.foundLow, c.foundLow) << c.label;
    EXPECT_EQ(visitor_.foundHigh, c.foundHigh) << c.label;
  }
}

// A valid target is ordered and stays within the node's bounds up to a tolerance, so an end of
// -1e-7 passes and -1 does not. The value test has the same leeway: the committed 4 counts as
// within [4.0000001, 6] but not within [4.1, 6].
TEST_F(TargetingVisitorsTest, ValidityAndValueTests) {
  commit({{kInt10, 4}});
  EXPECT_TRUE(visitor_.isValidTarget(kInt10, 0, 10));
  EXPECT_TRUE(visitor_.isValidTarget(kInt10, -1e-7, 10.0000001));
  EXPECT_FALSE(visitor_.isValidTarget(kInt10, -1, 3));
  EXPECT_FALSE(visitor_.isValidTarget(kInt10, 5, 4));
  EXPECT_TRUE(visitor_.valueWithin(kInt10, 4.0000001, 6));
  EXPECT_FALSE(visitor_.valueWithin(kInt10, 4.1, 6));
  EXPECT_TRUE(visitor_.integerValueWithin(kInt10, 4, 4));
  EXPECT_FALSE(visitor_.integerValueWithin(kInt10, 5, 9));
}

TEST_F(TargetingVisitorsTest, ShortcutWalkStopsAtTheShortcutNode) {
  commit({{kFlag, 1}, {kFactor, 4}});
  // With shortcuts on, the walk ends at the product instead of going down to its flag or factor.
  context_.shortcutsEnabled = true;
  NodeIndex decision = kNoTargetNode;
  double value = kNaN;
  ASSERT_TRUE(context_.findDecisionForValue(kProduct, 7.5, decision, &value));
  EXPECT_EQ(decision, kProduct);
  // The integer node's target [8, 7] is reported as it is.
  EXPECT_EQ(visitor_.foundLow, 8);
  EXPECT_EQ(visitor_.foundHigh, 7);
  context_.shortcutsEnabled = false;
}

// The search turns a value range on the sorted constants 1 3 5 7 into an index range. For [4, 6]
// only index 2 fits, but a neighbour on either side is also accepted as an end. A range above or
// below the constants collapses to the last or first index. The wide index may go up to 10 and
// starts at 9, yet the target stays at or below 3, the array's last position.
TEST_F(TargetingVisitorsTest, MonotoneIndexSearchStaysInTheIndexRange) {
  struct Case {
    const char* label;
    NodeIndex index;
    double committed;
    double lo, hi;
    std::set<double> lows, highs;
  };
  const Case cases[] = {
      {"between", kIndex, 1, 4, 6, {1, 2}, {2, 3}},
      {"exact", kIndex, 0, 3, 5, {1}, {2}},
      {"above", kIndex, 0, 10, 12, {3}, {3}},
      {"below", kIndex, 2, -5, 0, {0}, {0}},
      {"indexWiderThanArray", kWideIndex, 9, 6, 40, {2, 3}, {3}},
  };
  for (const Case& c : cases) {
    commit({{c.index, c.committed}});
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      random_.setState(seed * 0x9E3779B9u);
      visitor_.targetLow = c.lo;
      visitor_.targetHigh = c.hi;
      visitor_.targetMonotoneIndex(kSorted, c.index);
      ASSERT_EQ(visitor_.next, c.index) << c.label;
      EXPECT_EQ(c.lows.count(visitor_.targetLow), 1u) << c.label << " " << visitor_.targetLow;
      EXPECT_EQ(c.highs.count(visitor_.targetHigh), 1u) << c.label << " " << visitor_.targetHigh;
      // The ends are checked against separate sets, so their order needs a check of its own.
      EXPECT_LE(visitor_.targetLow, visitor_.targetHigh) << c.label;
    }
  }
}

// The result says whether the value moved by more than the tolerance, not whether it was written:
// 2.5000001 is stored over 2.5 and still reported as no change. A value beyond the bounds is
// clamped, so 12 becomes 10.
TEST_F(TargetingVisitorsTest, ApplyTargetValueOnAPlainDecision) {
  struct Case {
    const char* label;
    double x;
    bool changed;
    double tValue;
  };
  const Case cases[] = {
      {"withinTolerance", 2.5000001, false, 2.5000001},
      {"same", 2.5, false, 2.5},
      {"moved", 3, true, 3},
      {"clamped", 12, true, 10},
  };
  for (const Case& c : cases) {
    commit({{kFloat10, 2.5}});
    EXPECT_EQ(visitor_.applyTargetValue(move_, kFloat10, c.x, false), c.changed) << c.label;
    EXPECT_EQ(dag_.tValue(kFloat10), c.tValue) << c.label;
    // Drops the trial value, so the next case starts from a clean commit.
    dag_.rollback();
  }
}

// A target of zero clears the flag and leaves the factor at 4. A nonzero target sets the flag to 1
// and the factor to the target, so 6 from a cleared flag gives 1 and 6. A target of 1e-7 counts as
// zero, so nothing changes when the flag is already 0.
TEST_F(TargetingVisitorsTest, ApplyTargetValueThroughAProduct) {
  struct Case {
    const char* label;
    double flag, factor;  // committed
    double x;
    bool changed;
    double tFlag, tFactor;
  };
  const Case cases[] = {
      {"zeroSetsOnlyTheFlag", 1, 4, 0, true, 0, 4},
      {"zeroAlreadyZero", 0, 4, 1e-7, false, 0, 4},
      {"raisedFlagAndFactor", 0, 4, 6, true, 1, 6},
      {"sameProduct", 1, 4, 4, false, 1, 4},
  };
  for (const Case& c : cases) {
    commit({{kFlag, c.flag}, {kFactor, c.factor}});
    EXPECT_EQ(visitor_.applyTargetValue(move_, kProduct, c.x, false), c.changed) << c.label;
    EXPECT_EQ(dag_.tValue(kFlag), c.tFlag) << c.label;
    EXPECT_EQ(dag_.tValue(kFactor), c.tFactor) << c.label;
    dag_.rollback();
  }
}

// Over constants the index goes to the nearest one: 5.2 picks the 5 at position 2, and 4, equally
// far from 3 and 5, picks the earlier position 1. Retry excludes the current position, so aiming
// at 1 from position 0 lands on position 1. Over decision cells the index can stay where it is
// while the selected cell takes the value.
TEST_F(TargetingVisitorsTest, ApplyTargetValueThroughAnAtNode) {
  struct Case {
    const char* label;
    NodeIndex at, index;
    double committedIndex;
    double x;
    bool retry;
    bool changed;
    double tIndex;
  };
  // kSorted is [1, 3, 5, 7]; kCells holds kCell (committed 2) and kFloat10
  // (committed 8).
  const Case cases[] = {
      {"nearestConstant", kAtSorted, kIndex, 0, 5.2, false, true, 2},
      {"firstOnTies", kAtSorted, kIndex, 3, 4, false, true, 1},
      {"alreadyThere", kAtSorted, kIndex, 0, 1, false, false, 0},
      {"retryLeavesThePosition", kAtSorted, kIndex, 0, 1, true, true, 1},
      {"indexBeyondTheArray", kAtWide, kWideIndex, 0, 100, false, true, 3},
      {"decisionCellSetInPlace", kAtCells, kCellIndex, 0, 4, false, true, 0},
  };
  for (const Case& c : cases) {
    commit({{c.index, c.committedIndex}, {kCell, 2}, {kFloat10, 8}});
    EXPECT_EQ(visitor_.applyTargetValue(move_, c.at, c.x, c.retry), c.changed) << c.label;
    EXPECT_EQ(dag_.tValue(c.index), c.tIndex) << c.label;
    dag_.rollback();
  }
  // The table checks the index alone, so this repeats its last case to show that the selected cell
  // takes the 4 and the other cell keeps its 8.
  commit({{kCellIndex, 0}, {kCell, 2}, {kFloat10, 8}});
  EXPECT_TRUE(visitor_.applyTargetValue(move_, kAtCells, 4, false));
  EXPECT_EQ(dag_.tValue(kCell), 4);
  EXPECT_EQ(dag_.tValue(kFloat10), 8);
  dag_.rollback();
}

// A current value outside the range goes to the nearer end: 0 gives 1 and 7 gives 5 for the range
// [1, 5]. From inside, either end may be drawn. A node that is no decision gets the low end
// whatever its value.
TEST_F(TargetingVisitorsTest, ChooseValuePrefersTheNearEndOrAnyEnd) {
  struct Case {
    const char* label;
    NodeIndex decision;
    double t;
    double lo, hi;
    std::set<double> results;
  };
  const Case cases[] = {
      {"insideGivesAnEnd", kInt10, 3, 1, 5, {1, 5}},
      {"below", kInt10, 0, 1, 5, {1}},
      {"above", kInt10, 7, 1, 5, {5}},
      {"notADecision", kSum, 3, 1, 5, {1}},
  };
  for (const Case& c : cases) {
    commit({{kInt10, c.t}});
    std::set<double> seen;
    // Repeated because the end is random for a value inside the range; both ends must appear in
    // the set.
    for (int run = 0; run < 16; ++run) seen.insert(context_.chooseValue(c.decision, c.lo, c.hi));
    EXPECT_EQ(seen, c.results) << c.label;
  }
}

}  // namespace targeting_visitors_test
}  // namespace vorlan
