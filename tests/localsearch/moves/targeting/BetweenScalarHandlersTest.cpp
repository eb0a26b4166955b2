/*
 * Checks, one node kind at a time, how a target range on a scalar node becomes a range for one of
 * its children. Each test lists a small model as rows whose children are given by row index,
 * commits decision values, asks for one step from a node and reads the WalkState: the next node
 * with its range, or kNoTargetNode. Where several answers are valid, the step is repeated, mostly
 * over seeds, and the test accepts each valid answer or requires all of them to turn up. Many
 * tests then commit the returned ends and evaluate the node again, so the expected result comes
 * from evaluation rather than from a second inverse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/moves/targeting/TargetingArithmetic.h"
#include "localsearch/moves/targeting/TargetingModel.h"

namespace vorlan::between_scalar_handlers_test {

using testing_targeting::kInf;
using testing_targeting::TargetingModel;
using testing_targeting::TargetRow;
using testing_targeting::WalkState;

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;
constexpr std::uint8_t kF = KernelDag::kFloatType;

// --- Integer quotients.

struct QuotientCase {
  std::int64_t a;
  std::int64_t b;
  std::int64_t truncated;
  std::int64_t ceiling;
  std::int64_t floored;
};

TEST(TargetingArithmeticTest, QuotientsRoundAsTheirNamesSay) {
  // 9 / -2 is -4.5, so truncation and ceiling agree on -4 while the floor is -5; for -9 / -2 = 4.5
  // it is the ceiling, 5, that stands apart. The last rows fix the sentinels: a negative divisor
  // flips infinity, an undefined dividend stays undefined, and a zero or infinite divisor gives
  // undefined.
  const QuotientCase cases[] = {
      {9, -2, -4, -4, -5},   {6, -2, -3, -3, -3},   {-10, 3, -3, -3, -4},
      {10, 3, 3, 4, 3},      {9, 3, 3, 3, 3},       {-9, -2, 4, 5, 4},
      {kIntPlusInfinity, -2, kIntMinusInfinity, kIntMinusInfinity, kIntMinusInfinity},
      {kIntUndefined, 3, kIntUndefined, kIntUndefined, kIntUndefined},
      {5, 0, kIntUndefined, kIntUndefined, kIntUndefined},
      {5, kIntPlusInfinity, kIntUndefined, kIntUndefined, kIntUndefined},
  };
  for (const QuotientCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(truncatedQuotient(c.a, c.b), c.truncated);
    EXPECT_EQ(ceilingQuotient(c.a, c.b), c.ceiling);
    EXPECT_EQ(floorQuotient(c.a, c.b), c.floored);
  }
}

// --- Integer weighted sum: x (coefficient c) moves, y is fixed at 4.

struct SumCase {
  double coefficient;
  double lo;
  double hi;
  // False when the sum already lies in the target: x = 0 and y = 4 with coefficient 1 give 4, so
  // target [4, 4] leaves nothing to move.
  bool moves;
  double childLow;
  double childHigh;
};

// The range for x is the target less y, divided by the coefficient, with the low end rounded up
// and the high end rounded down. For coefficient 3 and target [10, 13] that is 6 / 3 = 2 and 9 / 3
// = 3. A negative coefficient swaps the ends.
TEST(BetweenScalarHandlersTest, IntegerSumInvertsTheMovedTerm) {
  const SumCase cases[] = {
      {3, 10, 13, true, 2, 3},
      // 4 - 2 * x lies in [10, 13] for x = -4 and x = -3.
      {-2, 10, 13, true, -4, -3},
      // Truncating (-6 - 4) / 3 would give -3, whose sum -5 lies past the
      // target.
      {3, -8, -6, true, -4, -4},
      {1, 4, 4, false, 0, 0},
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "coefficient " << c.coefficient << " target [" << c.lo << ", " << c.hi << "]");
    // The domain [4, 4] pins y, so x is the one term that can move and the expected node does not
    // depend on a random pick.
    TargetingModel m({{kind::kInteger, kI, -100, 100},
                      {kind::kInteger, kI, 4, 4},
                      {kind::kScalarSum, kI, -1000, 1000, {0, 1}, {c.coefficient, 1}}});
    m.commitValues({{0, 0}, {1, 4}});
    const WalkState s = m.step(2, c.lo, c.hi);
    if (!c.moves) {
      EXPECT_EQ(s.next, kNoTargetNode);
      continue;
    }
    EXPECT_EQ(s.next, 0u);
    EXPECT_EQ(s.low, c.childLow);
    EXPECT_EQ(s.high, c.childHigh);
  }
}

TEST(BetweenScalarHandlersTest, AbsAsksForBothSignsOrChoosesOne) {
  TargetingModel m({{kind::kFloat, kF, -10, 10}, {kind::kAbs, kF, 0, 10, {0}}});
  m.commitValues({{0, 1}});
  // The current value 1 already lies in [0, 3], yet the step still goes on to the child. A target
  // that starts at 0 has the single preimage [-3, 3], so no sign has to be chosen.
  WalkState s = m.step(1, 0, 3);
  EXPECT_EQ(s.next, 0u);
  EXPECT_EQ(s.low, -3);
  EXPECT_EQ(s.high, 3);
  int positive = 0;
  int negative = 0;
  // Target [2, 3] has two separate preimages, [2, 3] and [-3, -2]. The same model is stepped each
  // time, so the sign must vary from call to call, not just from seed to seed.
  for (int i = 0; i < 16; ++i) {
    s = m.step(1, 2, 3);
    ASSERT_EQ(s.next, 0u);
    positive += s.low == 2 && s.high == 3;
    negative += s.low == -3 && s.high == -2;
  }
  // Each step must return exactly one of the two ranges; a joined range such as [-3, 3] would
  // count for neither and make the total fall short of 16.
  EXPECT_EQ(positive + negative, 16);
  EXPECT_GT(positive, 0);
  EXPECT_GT(negative, 0);
}

// A float product of a zero child and children of value 2: the zero child
// can only be aimed at by recomputing the factor of the others.
TEST(BetweenScalarHandlersTest, FloatProductRecomputesAZeroFactorForFourChildrenOnly) {
  // With four children the other three multiply to 2 * 2 * 2 = 8, so target [1, 2] asks the zero
  // child for [1/8, 2/8]. With five children no seed may name a node.
  for (const std::uint32_t n : {4u, 5u}) {
    std::vector<TargetRow> rows;
    std::vector<NodeIndex> children;
    std::vector<std::pair<NodeIndex, double>> values;
    for (NodeIndex i = 0; i < n; ++i) {
      rows.push_back({kind::kFloat, kF, -10, 10});
      children.push_back(i);
      values.emplace_back(i, i == 0 ? 0.0 : 2.0);
    }
    rows.push_back({kind::kProduct, kF, -1e9, 1e9, children, {}, 1.0});
    int aimed = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      TargetingModel m(rows, seed);
      m.commitValues(values);
      const WalkState s = m.step(n, 1, 2);
      // Even with four children a step may end without a node, so such seeds are skipped and only
      // the total over all seeds is judged. Moving a child of value 2 could not help, since the
      // zero child keeps the product at 0.
      if (s.next == kNoTargetNode) continue;
      ++aimed;
      EXPECT_EQ(s.next, 0u);
      EXPECT_DOUBLE_EQ(s.low, 1.0 / 8);
      EXPECT_DOUBLE_EQ(s.high, 2.0 / 8);
    }
    if (n == 4) {
      EXPECT_GT(aimed, 0);
    } else {
      EXPECT_EQ(aimed, 0);
    }
  }
}

// --- Comparisons over two integer decisions x = 3 and y = 2.

struct ComparisonCase {
  NodeKind kind;
  std::uint8_t childType;
};

// With x = 3 and y = 2, x <= y is 0: asking for 0 must name no node, while asking for 1 must name
// x or y with a range that makes it true, for instance by x = 2 or y = 3.
TEST(BetweenScalarHandlersTest, ComparisonInItsTargetFailsAndOtherwiseMovesAChildAcross) {
  const ComparisonCase cases[] = {
      {kind::kLeq, kI},       {kind::kLt, kI},       {kind::kGeq, kI},       {kind::kGt, kI},
      {kind::kEq, kI},        {kind::kNeq, kI},      {kind::kDoubleLeq, kF}, {kind::kDoubleLt, kF},
      {kind::kDoubleGeq, kF}, {kind::kDoubleGt, kF}, {kind::kDoubleEq, kF},  {kind::kDoubleNeq, kF},
  };
  for (const ComparisonCase& c : cases) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << " seed " << seed);
      const NodeKind decision = c.childType == kF ? kind::kFloat : kind::kInteger;
      TargetingModel m({{decision, c.childType, -10, 10},
                        {decision, c.childType, -10, 10},
                        {c.kind, kB, 0, 1, {0, 1}}},
                       seed);
      // Both children integral, so float comparisons agree with integer ones.
      m.commitValues({{0, 3}, {1, 2}});
      // The starting truth value is read from the model, so one body serves all twelve kinds and
      // the wanted value is simply the opposite one.
      const double value = m.dag().value(2);
      EXPECT_EQ(m.step(2, value, value).next, kNoTargetNode);
      const double wanted = 1 - value;
      const WalkState s = m.step(2, wanted, wanted);
      ASSERT_TRUE(s.next == 0 || s.next == 1);
      // Either end of the child's range flips the comparison.
      for (const double x : {s.low, s.high}) {
        const double kept = m.dag().value(s.next);
        m.commitValues({{s.next, x}});
        EXPECT_EQ(m.dag().value(2), wanted) << "child " << s.next << " at " << x;
        // Puts the child back so that the other end is also tried from x = 3 and y = 2.
        m.commitValues({{s.next, kept}});
      }
    }
  }
}

TEST(BetweenScalarHandlersTest, ModuloWithAZeroDivisorMovesTheDivisorFirst) {
  // The answer must not depend on the target. Even 5, which no divisor within [-3, 3] can leave as
  // a remainder, first sends the walk to the divisor.
  for (const double lo : {0.0, 2.0, 5.0}) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      TargetingModel m({{kind::kInteger, kI, -10, 10},
                        {kind::kInteger, kI, -3, 3},
                        {kind::kModulo, kI, -10, 10, {0, 1}}},
                       seed);
      m.commitValues({{0, 7}, {1, 0}});
      const WalkState s = m.step(2, lo, lo);
      ASSERT_EQ(s.next, 1u);
      // Taking 0 out of the divisor's domain [-3, 3] leaves two pieces, and the range must be one
      // of them whole, never one that spans 0.
      EXPECT_TRUE((s.low == -3 && s.high == -1) || (s.low == 1 && s.high == 3)) << s.low << ", " << s.high;
    }
  }
}

// x < y with y undefined (a square root of a negative number): either
// truth value will do, and the child picked may take any value.
TEST(BetweenScalarHandlersTest, UndefinedStrictComparisonOpensTheWholeDomain) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    TargetingModel m({{kind::kFloat, kF, -4, 4},
                      {kind::kFloat, kF, -9, -1},
                      {kind::kDoubleSqrt, kF, -kInf, kInf, {1}},
                      {kind::kDoubleLt, kB, 0, 1, {0, 2}}},
                     seed);
    m.commitValues({{0, 1}, {1, -4}});
    ASSERT_TRUE(std::isnan(m.dag().value(3)));
    const WalkState s = m.step(3, 0, 1);
    ASSERT_TRUE(s.next == 0 || s.next == 2) << s.next;
    // Node 0 is x, whose range must be its full bounds. Node 2 is the square root; the test
    // accepts it as the pick without checking its range.
    if (s.next == 0) {
      EXPECT_EQ(s.low, -4);
      EXPECT_EQ(s.high, 4);
    }
  }
}

// --- Functions of one float child x (value 7): both ends of the range the
// child is asked for map into the target.

struct FunctionCase {
  NodeKind kind;
  double lo;
  double hi;
};

TEST(BetweenScalarHandlersTest, FunctionInversesMapTheChildRangeIntoTheTarget) {
  // Some targets already hold the current value, such as [1, 3] for sqrt(7) = 2.65, and the step
  // must still name the child. For exp and [1, 5] the exact range is 0 to ln 5 = 1.61.
  const FunctionCase cases[] = {
      {kind::kDoubleExp, 1, 5},   {kind::kDoubleLog, 0, 2},   {kind::kDoubleSqrt, 1, 3},
      {kind::kDoubleSin, 0.5, 1}, {kind::kDoubleCos, -0.5, 0.5}, {kind::kDoubleTan, 0, 1},
      {kind::kAbs, 2, 3},         {kind::kDoublePow, 4, 9},
  };
  for (const FunctionCase& c : cases) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << " seed " << seed);
      // Row 1, the constant 2, is the exponent for the power case. It is present for the other
      // kinds too, so that the function under test is node 2 throughout.
      std::vector<TargetRow> rows = {{kind::kFloat, kF, -100, 100}, {kind::kConstant, kF, 2, 2, {}, {}, 2}};
      const std::vector<NodeIndex> children =
          c.kind == kind::kDoublePow ? std::vector<NodeIndex>{0, 1} : std::vector<NodeIndex>{0};
      rows.push_back({c.kind, kF, -1e9, 1e9, children});
      TargetingModel m(rows, seed);
      m.commitValues({{0, 7}});
      const WalkState s = m.step(2, c.lo, c.hi);
      // For the power this also requires that the constant exponent is never picked.
      ASSERT_EQ(s.next, 0u);
      ASSERT_LE(s.low, s.high);
      for (const double x : {s.low, s.high}) {
        m.commitValues({{0, x}});
        // The slack covers rounding in the inverse and in the evaluation that follows it.
        EXPECT_GE(m.dag().value(2), c.lo - 1e-9) << "x = " << x;
        EXPECT_LE(m.dag().value(2), c.hi + 1e-9) << "x = " << x;
      }
    }
  }
}

// sin(x) with x = 7 (in its second turn) aimed at [0.5, 1]: the range is
// one of the two arcs, shifted by a whole number of turns from one below
// to three above the first.
TEST(BetweenScalarHandlersTest, SineShiftsItsArcByWholeTurnsAroundTheChild) {
  const double turn = 6.283185307179586;
  // Low ends of the two arcs within one turn: sine climbs from 0.5 to 1 between pi/6 and pi/2,
  // then falls back to 0.5 at 5 pi/6. Both arcs are pi/3 wide.
  const double arcs[] = {std::asin(0.5), 3.141592653589793 - std::asin(1.0)};
  // Indexed by the number of turns plus one, so shifts -1 to 3 fill slots 0 to 4.
  std::vector<int> seen(5, 0);
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    TargetingModel m({{kind::kFloat, kF, -100, 100}, {kind::kDoubleSin, kF, -1, 1, {0}}}, seed);
    m.commitValues({{0, 7}});
    const WalkState s = m.step(1, 0.5, 1);
    ASSERT_EQ(s.next, 0u);
    bool matched = false;
    for (const double arc : arcs) {
      // The low ends of the arcs differ by pi/3, a sixth of a turn, so k is whole for at most one
      // of them and no draw is counted twice.
      const double k = (s.low - arc) / turn;
      if (std::fabs(k - std::round(k)) < 1e-9 && k > -1.5 && k < 3.5) {
        matched = true;
        ++seen[static_cast<int>(std::round(k)) + 1];
      }
    }
    EXPECT_TRUE(matched) << s.low;
    EXPECT_NEAR(s.high - s.low, 3.141592653589793 / 3, 1e-9);
  }
  for (const int count : seen) EXPECT_GT(count, 0);
}

// if(c, a, b) with c = 1, a = 2 and b = 7 (a in [0, 10]): the active branch
// a moves, or the condition switches when b already lies in the target.
TEST(BetweenScalarHandlersTest, ConditionalSwitchesOnlyWhenTheOtherBranchHelps) {
  struct Case {
    double target;
    bool movesBranch;
    bool switches;
  };
  // For 7 branch a can move there, and b already holds it; for 4 only a can get there; 20 lies
  // outside a's domain and differs from b, so neither way is open.
  const Case cases[] = {{7, true, true}, {4, true, false}, {20, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target);
    // One step shows a single choice, so these flags gather what turned up over all seeds and are
    // compared with the case only afterwards.
    bool movedBranch = false;
    bool switched = false;
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
      TargetingModel m({{kind::kBoolean, kB, 0, 1},
                        {kind::kInteger, kI, 0, 10},
                        {kind::kInteger, kI, 0, 10},
                        {kind::kIf, kI, -100, 100, {0, 1, 2}}},
                       seed);
      m.commitValues({{0, 1}, {1, 2}, {2, 7}});
      const WalkState s = m.step(3, c.target, c.target);
      if (s.next == 1) {
        movedBranch = true;
        EXPECT_EQ(s.low, c.target);
        EXPECT_EQ(s.high, c.target);
      } else if (s.next == 0) {
        switched = true;
        // Switching means asking the condition for exactly 0, the value that selects b.
        EXPECT_EQ(s.low, 0);
        EXPECT_EQ(s.high, 0);
      } else {
        EXPECT_EQ(s.next, kNoTargetNode);
      }
    }
    EXPECT_EQ(movedBranch, c.movesBranch);
    EXPECT_EQ(switched, c.switches);
  }
}

// --- Rounding functions: every value of the child's range rounds into the
// target, the ends included.

TEST(BetweenScalarHandlersTest, RoundingRangesStayOffTheJumps) {
  const NodeKind kinds[] = {kind::kDoubleRound, kind::kDoubleCeil, kind::kDoubleFloor};
  // For floor, target [2, 4] admits x from 2 up to but not including 5; for ceil, x from just
  // above 1 up to 4. An end placed on the wrong side of a jump evaluates to 5 or 1.
  const double targets[][2] = {{2, 4}, {-3, -1}, {0, 0}};
  for (const NodeKind k : kinds) {
    for (const auto& t : targets) {
      SCOPED_TRACE(testing::Message() << "kind " << int{k} << " target [" << t[0] << ", " << t[1] << "]");
      TargetingModel m({{kind::kFloat, kF, -100, 100}, {k, kI, -100, 100, {0}}});
      // 50 rounds to a value outside all three targets, so each step has to move x.
      m.commitValues({{0, 50}});
      const WalkState s = m.step(1, t[0], t[1]);
      ASSERT_EQ(s.next, 0u);
      for (const double x : {s.low, s.high}) {
        m.commitValues({{0, x}});
        // No slack here, unlike for the smooth functions: overstepping a jump by the smallest
        // amount changes the result by a whole unit.
        EXPECT_GE(m.dag().value(1), t[0]) << "x = " << x;
        EXPECT_LE(m.dag().value(1), t[1]) << "x = " << x;
      }
    }
  }
}

// --- Boolean decisions.

struct BooleanCase {
  double value;
  double lo;
  double hi;
  bool accepted;
};

TEST(BetweenScalarHandlersTest, BooleanDecisionIsReachedOnlyWhenItCanChange) {
  // Refusal needs a target that holds nothing but the current value. With value 1, target [0, 1]
  // is accepted, as 0 is still open, while [1, 1] is refused.
  const BooleanCase cases[] = {
      {1, 1, 1, false}, {0, 1, 1, true}, {0, 0, 1, true}, {1, 0, 1, true}, {1, 0, 0, true}, {0, 0, 0, false},
  };
  for (const BooleanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << " target [" << c.lo << ", " << c.hi << "]");
    TargetingModel m({{kind::kBoolean, kB, 0, 1}, {kind::kNot, kB, 0, 1, {0}}});
    m.commitValues({{0, c.value}});
    // The step starts on the decision itself, so the answer comes back in found and its range, not
    // in next.
    const WalkState s = m.step(0, c.lo, c.hi);
    EXPECT_EQ(s.success, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(s.found, 0u);
      EXPECT_EQ(s.foundLow, c.lo);
      EXPECT_EQ(s.foundHigh, c.hi);
    }
  }
}

TEST(BetweenScalarHandlersTest, DecisionChangedInTheMoveIsRefused) {
  TargetingModel m({{kind::kInteger, kI, 0, 10}, {kind::kNot, kB, 0, 1, {0}}});
  m.commitValues({{0, 3}});
  EXPECT_TRUE(m.step(0, 5, 7).success);
  // Sets the value without committing, which leaves the decision changed within the open move. The
  // same request for [5, 7] succeeded just before, and 4 is still outside it, so the pending
  // change alone accounts for the refusal.
  ASSERT_TRUE(m.dag().setScalarValue(0, 4));
  EXPECT_FALSE(m.step(0, 5, 7).success);
  m.dag().rollback();
}

}  // namespace vorlan::between_scalar_handlers_test
