/*
 * Checks the trackers of double-valued sums, with and without coefficients, on small models whose
 * expected values can be worked out by hand. Each test lists one row per node, names the
 * comparison row as the constraint, and lets TrackedModel commit the chosen decisions and build
 * the trackers on that state. A change then reaches a sum either through m.flip, which goes
 * through the decision's tracker, or through a hand-made childChanged or childChangedDouble call,
 * which leaves the child itself as it was. Node numbers are row positions, so moving a row means
 * renumbering the children and constraints that refer to it.
 */
#include "localsearch/tracking/DoubleSumTrackers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Errors.h"
#include "localsearch/tracking/SumTrackerModel.h"

namespace vorlan::double_sum_trackers_test {

using namespace testing_sum_trackers;

TEST(DoubleSumTrackerTest, ConstantsAndBooleansAddUpAndTheParentHearsEveryChange) {
  // 2 = 0.5 + x + 1.25, 4 = (2 <= 10).
  KernelSpec spec{{boolean(), constant(1.25, kFloat), sum({0, 1}, kFloat, 0.5), constant(10, kFloat),
                   leq(2, 3, true)}};
  spec.constraints = {4};
  TrackedModel m(spec, {0});
  SumLikeTracker& s = m.sumTracker(2);
  // 0.5 + 1 + 1.25 with x committed to 1. These fractions are exact in binary, so plain equality
  // is enough.
  EXPECT_EQ(s.doubleValue(), 2.75);
  EXPECT_EQ(s.intValue(), 0);
  EXPECT_FALSE(s.raisesThrough(0));
  // x stands at 1 and can only fall, and the constant at position 1 can move neither way. After
  // the flip x is 0 and the two answers swap.
  EXPECT_TRUE(s.lowersThrough(0));
  EXPECT_FALSE(s.raisesThrough(1));
  EXPECT_FALSE(s.lowersThrough(1));
  ASSERT_TRUE(m.flip(0));
  EXPECT_EQ(s.doubleValue(), 1.75);
  EXPECT_TRUE(s.raisesThrough(0));
  EXPECT_FALSE(s.lowersThrough(0));
  EXPECT_NO_THROW(s.check());
  EXPECT_NO_THROW(m.tracker(4).check());
}

TEST(DoubleSumTrackerTest, AChangeWithinMinusOneAndOneStillReachesTheComparison) {
  // 1 = x - 0.5, 3 = (1 <= 0.25): true at x = 0, false at x = 1.
  KernelSpec spec{{boolean(), sum({0}, kFloat, -0.5), constant(0.25, kFloat), leq(1, 2, true)}};
  spec.constraints = {3};
  TrackedModel m(spec);
  DynamicConstraintNode& s = m.tracker(1);
  DynamicConstraintNode& c = m.tracker(3);
  ASSERT_EQ(s.doubleValue(), -0.5);
  ASSERT_EQ(c.intValue(), 1);
  ASSERT_TRUE(m.flip(0));
  // Both -0.5 and 0.5 truncate to the integer 0, so a change passed on as integers would look like
  // none. The comparison must see its slack go from 0.25 + 0.5 = 0.75 to 0.25 - 0.5 = -0.25.
  EXPECT_EQ(s.doubleValue(), 0.5);
  EXPECT_EQ(c.intValue(), 0);
  EXPECT_TRUE(m.owner().violatedConstraints().contains(m.indexOf(3)));
  EXPECT_NO_THROW(c.check());
  m.owner().unflipAll();
  EXPECT_EQ(s.doubleValue(), -0.5);
  EXPECT_EQ(c.intValue(), 1);
  EXPECT_FALSE(m.owner().violatedConstraints().contains(m.indexOf(3)));
}

TEST(DoubleSumTrackerTest, NotificationsUpdateByPlainArithmetic) {
  // 1 = x + 1.5 under (1 <= 10); the children's changes are sent by hand.
  KernelSpec spec{{boolean(), sum({0}, kFloat, 1.5), constant(10, kFloat), leq(1, 2, true)}};
  spec.constraints = {3};
  TrackedModel m(spec);
  DynamicConstraintNode& s = m.tracker(1);
  ASSERT_EQ(s.doubleValue(), 1.5);
  // The arguments after the first are the child's old and new value, then whether it can rise and
  // whether it can fall. The sum moves by the difference: 1.5 + (2.25 - 1.5) = 2.25.
  s.childChangedDouble(0, 1.5, 2.25, true, true);
  EXPECT_EQ(s.doubleValue(), 2.25);
  EXPECT_EQ(s.nbIncreasing(), 1u);
  EXPECT_EQ(s.nbDecreasing(), 1u);
  // Equal values still rewrite both memberships.
  s.childChangedDouble(0, 3, 3, false, true);
  EXPECT_EQ(s.doubleValue(), 2.25);
  EXPECT_EQ(s.nbIncreasing(), 0u);
  EXPECT_EQ(s.nbDecreasing(), 1u);
  // The value-space codes of an integer child are infinities.
  s.childChanged(0, 0, std::numeric_limits<std::int64_t>::max(), false, false);
  EXPECT_EQ(s.doubleValue(), std::numeric_limits<double>::infinity());
  // Taking the infinite old value away from an infinite sum gives NaN, which no later finite
  // change can undo.
  s.childChanged(0, std::numeric_limits<std::int64_t>::max(), 0, false, false);
  EXPECT_TRUE(std::isnan(s.doubleValue()));
  EXPECT_THROW(s.check(), KernelError);
}

TEST(DoubleSumTrackerTest, TheSelfTestToleratesDriftWithinItsTolerance) {
  KernelSpec spec{{boolean(), sum({0}, kFloat, 10), constant(100, kFloat), leq(1, 2, true)}};
  spec.constraints = {3};
  TrackedModel m(spec);
  DynamicConstraintNode& s = m.tracker(1);
  s.childChangedDouble(0, 0, 1e-7, true, false);
  EXPECT_NO_THROW(s.check());
  // The drifts add up to 1.001e-4, now beyond the tolerance. The flags still fit x at 0, which can
  // rise but not fall, so the value alone is at odds.
  s.childChangedDouble(0, 0, 1e-4, true, false);
  try {
    s.check();
    FAIL() << "no throw";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "DynamicConstraintNodeSum::check() : 2");
  }
}

TEST(DoubleScalarSumTrackerTest, ATinyCoefficientCountsInTheValueButNeverJoins) {
  // 2 = 1e-7 x + y, 4 = (2 >= 1).
  KernelSpec spec{{boolean(), boolean(), scalarSum({0, 1}, {1e-7, 1}, kFloat), constant(1, kFloat),
                   geq(2, 3, true)}};
  spec.constraints = {4};
  TrackedModel m(spec);
  SumLikeTracker& s = m.sumTracker(2);
  EXPECT_FALSE(s.raisesThrough(0));
  EXPECT_FALSE(s.lowersThrough(0));
  ASSERT_TRUE(m.flip(0));
  EXPECT_EQ(s.doubleValue(), 1e-7);
  EXPECT_FALSE(s.raisesThrough(0));
  EXPECT_FALSE(s.lowersThrough(0));
  EXPECT_TRUE(s.raisesThrough(1));
  for (std::uint32_t seed = 1; seed < 20; ++seed) {
    // The draw may advance the state it is given, so each seed goes in as a fresh copy.
    std::uint32_t state = seed;
    std::uint32_t index = 0;
    bool childIncrease = false;
    ASSERT_TRUE(s.pickRepairChild(state, true, index, childIncrease));
    // The picked index is a tracker index, not a node number, hence indexOf.
    EXPECT_EQ(index, m.indexOf(1));
    EXPECT_TRUE(childIncrease);
  }
  EXPECT_NO_THROW(s.check());
}

TEST(DoubleScalarSumTrackerTest, AnIntegerNotificationIsScaledByTheCoefficient) {
  // 1 = 0.5 x + 0.25 under (1 <= 10); the change 2 -> 5 is sent by hand.
  KernelSpec spec{{boolean(), scalarSum({0}, {0.5}, kFloat, 0.25), constant(10, kFloat), leq(1, 2, true)}};
  spec.constraints = {3};
  TrackedModel m(spec);
  DynamicConstraintNode& s = m.tracker(1);
  const double before = s.doubleValue();
  ASSERT_EQ(before, 0.25);
  s.childChanged(0, 2, 5, true, true);
  // 0.5 * (5 - 2) = 1.5. The child's real value plays no part, as x is still 0.
  EXPECT_EQ(s.doubleValue() - before, 1.5);
  EXPECT_EQ(s.doubleValue(), 1.75);
}

TEST(DoubleScalarSumTrackerTest, ANegativeCoefficientTurnsTheChildsDirection) {
  // 2 = -3 x + 2 y with x true, 4 = (2 >= -10).
  KernelSpec spec{{boolean(), boolean(), scalarSum({0, 1}, {-3, 2}, kFloat), constant(-10, kFloat),
                   geq(2, 3, true)}};
  spec.constraints = {4};
  TrackedModel m(spec, {0});
  SumLikeTracker& s = m.sumTracker(2);
  EXPECT_EQ(s.doubleValue(), -3);
  // x can only fall, which raises the sum.
  EXPECT_TRUE(s.raisesThrough(0));
  EXPECT_FALSE(s.lowersThrough(0));
  EXPECT_TRUE(s.raisesThrough(1));
  EXPECT_FALSE(s.lowersThrough(1));
  std::uint32_t index = 0;
  bool childIncrease = true;
  for (std::uint32_t seed = 1; seed < 40; ++seed) {
    std::uint32_t state = seed;
    ASSERT_TRUE(s.pickRepairChild(state, true, index, childIncrease));
    // Raising the sum means y rising or x falling, so the direction is up exactly when y is
    // picked.
    EXPECT_EQ(childIncrease, index == m.indexOf(1));
  }
  // Lowering has nothing to draw from.
  std::uint32_t state = 5;
  EXPECT_FALSE(s.decrease(state, true));
  EXPECT_FALSE(s.pickRepairChild(state, false, index, childIncrease));
  // A failed draw must leave the random state as it was.
  EXPECT_EQ(state, 5u);
  state = 5;
  ASSERT_TRUE(s.increase(state, true));
  // Either x falls, giving -3 + 3 = 0, or y rises, giving -3 + 2 = -1. The seed decides which, so
  // both are accepted.
  EXPECT_TRUE(s.doubleValue() == 0 || s.doubleValue() == -1);
  EXPECT_NO_THROW(s.check());
}

}  // namespace vorlan::double_sum_trackers_test
