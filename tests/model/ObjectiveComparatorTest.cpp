/*
 * Checks how a current state is judged against dual bounds: its gaps, its status, its thresholds
 * and its rank against a candidate state. The current state comes either from primal bounds or,
 * when that pointer is null, from a solution. Several tests change the bounds or the solution
 * after the comparator is built and expect the next call to see the change, so those objects must
 * outlive it. Infeasibility is weighed before objective values, and objectives are then taken in
 * index order.
 */
#include "model/ObjectiveComparator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"

#include "model/DecisionTestModel.h"

namespace vorlan {
namespace objective_comparator_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A gap of 0.005 counts as closed under this limit and one of 0.02 as open.
constexpr double kGapLimit = 0.01;

// The difference is divided by the largest of |x|, |y| and 1, and keeps its sign: -3 and 2 give -5
// / 3, while 0.5 and 0 give 0.5 / 1. With an infinite operand the result is 1 or -1, and two equal
// infinities give 1.
TEST(RelativeDifferenceTest, ScaleAndInfinities) {
  struct Case {
    double x;
    double y;
    double expected;
  };
  const Case cases[] = {
      {10.0, 0.0, 1.0},  {0.5, 0.0, 0.5},   {-3.0, 2.0, -5.0 / 3.0}, {200.0, 100.0, 0.5},
      {kInf, 5.0, 1.0},  {5.0, -kInf, 1.0}, {kInf, kInf, 1.0},       {-kInf, -kInf, 1.0},
      {-kInf, 5.0, -1.0}, {5.0, kInf, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y);
    EXPECT_DOUBLE_EQ(relativeDifference(c.x, c.y), c.expected);
  }
}

// With c = 1 the gap is open while a lies above b; c = -1 reverses this, so 100 against 101 gives
// 1 / 101. A NaN on either side counts as a full gap of 1. Equal infinities give 0 here, unlike in
// relativeDifference.
TEST(GapBetweenTest, RelativeGapOfValueToBound) {
  struct Case {
    double a;
    double b;
    std::int32_t c;
    double expected;
  };
  const Case cases[] = {
      {10.0, 0.0, 1, 1.0},
      {0.5, 0.0, 1, 0.5},  // the denominator never drops below 1
      {kNaN, 0.0, 1, 1.0},
      {0.0, kNaN, 1, 1.0},
      {100.0, 120.0, 1, 0.0},  // the bound passed the value: closed
      {100.0, 80.0, -1, 0.0},
      {100.0, 101.0, -1, 1.0 / 101.0},
      {kInf, 5.0, 1, 1.0},
      {kInf, kInf, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c);
    EXPECT_DOUBLE_EQ(ObjectiveComparator::gapBetween(c.a, c.b, c.c), c.expected);
  }
}

// Objective 0 an integer to minimise, objective 1 a double to maximise.
class ObjectiveComparatorTest : public ::testing::Test {
protected:
  // The order of these calls fixes the objective indices: the tests use the int setters with index
  // 0 and the double setters with index 1.
  ObjectiveComparatorTest() {
    t_.objective(ExprType::Int, ObjectiveDirection::Minimize);
    t_.objective(ExprType::Double, ObjectiveDirection::Maximize);
    t_.model.close();
    dual_ = std::make_unique<BDualBounds>(t_.model);
  }

  // Feasible primal bounds with the given values.
  BPrimalBounds primal(std::int64_t first, double second) const {
    BPrimalBounds p(t_.model);
    p.setInfeasibility(0);
    p.setInt(0, first);
    p.setDouble(1, second);
    return p;
  }

  // Declared before dual_, so the model is built first and destroyed last.
  DecisionTestModel t_;
  std::unique_ptr<BDualBounds> dual_;  // made once the objectives exist
};

TEST_F(ObjectiveComparatorTest, StatusComparesEveryGapWithTheLimit) {
  struct Case {
    std::int64_t value;
    std::int64_t bound;
    SolutionStatus expected;
  };
  const Case cases[] = {
      {1000, 995, SolutionStatus::Optimal},  // gap 0.005
      {1000, 980, SolutionStatus::Feasible},  // gap 0.02
      {1000, 1000, SolutionStatus::Optimal},
      {1000, 1020, SolutionStatus::Optimal},  // the bound passed the value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " bound " << c.bound);
    // Objective 1 has value and bound both at 40, a gap of 0, so objective 0 alone decides the
    // status in each row.
    BPrimalBounds p = primal(c.value, 40.0);
    BDualBounds d(t_.model);
    d.setInt(0, c.bound);
    d.setDouble(1, 40.0);
    const ObjectiveComparator comparator(&p, d);
    EXPECT_EQ(comparator.status(kGapLimit), c.expected);
  }
}

// Values and bounds agree here, so the gap starts at 0 and the later infinite gaps come from
// infeasibility alone. An infeasible dual side gives Inconsistent whether or not the primal side
// is feasible.
TEST_F(ObjectiveComparatorTest, InconsistencyAndInfeasibilityComeFirst) {
  BPrimalBounds p = primal(5, 40.0);
  dual_->setInt(0, 5);
  dual_->setDouble(1, 40.0);
  const ObjectiveComparator comparator(&p, *dual_);
  EXPECT_EQ(comparator.gap(0), 0.0);

  p.setInfeasibility(2);
  EXPECT_EQ(comparator.status(kGapLimit), SolutionStatus::Infeasible);
  EXPECT_EQ(comparator.gap(0), kInf);
  dual_->setInfeasibility(1);
  EXPECT_EQ(comparator.status(kGapLimit), SolutionStatus::Inconsistent);
  p.setInfeasibility(0);
  EXPECT_EQ(comparator.status(kGapLimit), SolutionStatus::Inconsistent);
  EXPECT_EQ(comparator.gap(1), kInf);
}

TEST_F(ObjectiveComparatorTest, BoundValueIsNeverBetterThanTheCurrentValue) {
  BPrimalBounds p = primal(100, 40.0);
  dual_->setInt(0, 120);  // past the value, by numerical noise
  dual_->setDouble(1, 30.0);
  const ObjectiveComparator comparator(&p, *dual_);
  EXPECT_EQ(comparator.primalValue(0), 100.0);
  EXPECT_EQ(comparator.boundValue(0), 100.0);
  EXPECT_EQ(comparator.gap(0), 0.0);
  EXPECT_EQ(comparator.boundValue(1), 40.0);

  // Both bounds now lie on the proper side of the values and are returned unchanged: the gaps are
  // 10 / 100 and 10 / 50.
  dual_->setInt(0, 90);
  dual_->setDouble(1, 50.0);
  EXPECT_EQ(comparator.boundValue(0), 90.0);
  EXPECT_DOUBLE_EQ(comparator.gap(0), 0.1);
  EXPECT_EQ(comparator.boundValue(1), 50.0);
  EXPECT_DOUBLE_EQ(comparator.gap(1), 0.2);
}

// The first argument is returned only when it is strictly better; otherwise the second is.
// Comparisons with NaN are false, so a NaN in either place also yields the second argument.
TEST_F(ObjectiveComparatorTest, BetterValueFollowsTheDirection) {
  BPrimalBounds p = primal(0, 0.0);
  const ObjectiveComparator comparator(&p, *dual_);
  EXPECT_EQ(comparator.betterInt(3, 5, 0), 3);
  EXPECT_EQ(comparator.betterInt(5, 3, 0), 3);
  EXPECT_EQ(comparator.betterInt(kIntUndefined, 3, 0), kIntUndefined);
  EXPECT_EQ(comparator.betterDouble(3.0, 5.0, 1), 5.0);
  EXPECT_EQ(comparator.betterDouble(kNaN, 5.0, 1), 5.0);
  EXPECT_TRUE(std::isnan(comparator.betterDouble(5.0, kNaN, 1)));  // b on ties and NaN
  p.setInfeasibility(1);
  // With an infeasible current state the second argument is returned even where the first is
  // better: 3 beats 5 when minimising, 9 beats 5 when maximising.
  EXPECT_EQ(comparator.betterInt(3, 5, 0), 5);
  EXPECT_EQ(comparator.betterDouble(9.0, 5.0, 1), 5.0);
}

TEST_F(ObjectiveComparatorTest, ThresholdsCountAsDone) {
  t_.model.setIntObjectiveThreshold(0, 10);
  t_.model.setDoubleObjectiveThreshold(1, 50.0);
  BPrimalBounds p = primal(8, 40.0);
  // These bounds leave both gaps open, at 8 / 8 and 60 / 100, so objective 0 can only count as
  // done through its threshold. The first argument of allObjectivesDone limits the check to that
  // many leading objectives.
  dual_->setInt(0, 0);
  dual_->setDouble(1, 100.0);
  const ObjectiveComparator comparator(&p, *dual_);
  EXPECT_TRUE(comparator.thresholdReached(0));
  EXPECT_FALSE(comparator.thresholdReached(1));
  EXPECT_TRUE(comparator.allObjectivesDone(1, kGapLimit));
  EXPECT_FALSE(comparator.allObjectivesDone(2, kGapLimit));
  dual_->setDouble(1, 40.0);  // objective 1 closed by its bound instead
  EXPECT_TRUE(comparator.allObjectivesDone(2, kGapLimit));

  p.setInt(0, 10);
  EXPECT_TRUE(comparator.thresholdReached(0));  // at the threshold
  p.setInt(0, 11);
  EXPECT_FALSE(comparator.thresholdReached(0));
  // A value of 8 would meet the threshold of 10, but an infeasible state reaches no threshold.
  p.setInfeasibility(1);
  p.setInt(0, 8);
  EXPECT_FALSE(comparator.thresholdReached(0));
  EXPECT_FALSE(comparator.allObjectivesDone(1, kGapLimit));
}

TEST_F(ObjectiveComparatorTest, UnsetThresholdsAreNeverReachedByFiniteValues) {
  // Both values lie far in the good direction of their objective, so an unset threshold that
  // behaved like 0 would be caught.
  BPrimalBounds p = primal(-1000, 1000.0);
  const ObjectiveComparator comparator(&p, *dual_);
  EXPECT_FALSE(comparator.thresholdReached(0));
  EXPECT_FALSE(comparator.thresholdReached(1));
  EXPECT_FALSE(comparator.allObjectivesDone(1, kGapLimit));  // the dual bounds are infinite
}

TEST_F(ObjectiveComparatorTest, CompareBoundsRanksInfeasibilityFirst) {
  BPrimalBounds current = primal(5, 40.0);
  current.setInfeasibility(2);
  const ObjectiveComparator comparator(&current, *dual_);
  // The result is -1 when the candidate is better and 1 when the current state is. This candidate
  // is worse on both objectives yet wins by being feasible. With equal infeasibility of 2 the
  // states tie, although 900 and 5 differ.
  BPrimalBounds candidate = primal(900, 0.0);
  EXPECT_EQ(comparator.compareBounds(candidate, 2, kGapLimit), -1);
  candidate.setInfeasibility(3);
  EXPECT_EQ(comparator.compareBounds(candidate, 2, kGapLimit), 1);
  candidate.setInfeasibility(2);
  EXPECT_EQ(comparator.compareBounds(candidate, 2, kGapLimit), 0);
}

TEST_F(ObjectiveComparatorTest, CompareBoundsTakesTheGapToleranceIntoAccount) {
  dual_->setInt(0, 1000);
  dual_->setDouble(1, 50.0);
  struct Case {
    const char* label;
    std::int64_t current0;
    double current1;
    std::int64_t candidate0;
    double candidate1;
    std::uint32_t count;
    int expected;
  };
  // Against the bound 1000, the value 1005 has a gap of about 0.005 and is closed, while 1100 has
  // about 0.09 and is open. Two closed values tie even if they differ, and comparison moves to the
  // next objective. Closing a gap that the other state leaves open decides at once, whatever the
  // later objectives say. Open values within 1e-6 tie at first, but their exact difference decides
  // if nothing else does.
  const Case cases[] = {
      {"both within the limit on every objective", 1005, 49.8, 1001, 49.9, 2, 0},
      {"the candidate closes the first gap", 1100, 49.9, 1005, 10.0, 2, -1},
      {"the current state closes the first gap", 1005, 10.0, 1100, 49.9, 2, 1},
      {"both open: the better integer value", 1100, 10.0, 1099, 10.0, 2, -1},
      {"both open: the worse integer value", 1100, 49.9, 1101, 49.9, 2, 1},
      {"first closed by both, second decides", 1005, 40.0, 1001, 45.0, 2, -1},
      {"second beyond the count", 1005, 40.0, 1001, 45.0, 1, 0},
      {"equal", 1100, 40.0, 1100, 40.0, 2, 0},
      {"open and equal within 1e-6, then exact", 1100, 40.0, 1100, 40.00000001, 2, -1},
      {"open and equal within 1e-6, exact worse", 1100, 40.0, 1100, 39.99999999, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The comparator is given the address of this object, so it needs a named variable; the
    // candidate is only used during the call and can be a temporary.
    const BPrimalBounds current = primal(c.current0, c.current1);
    const ObjectiveComparator comparator(&current, *dual_);
    EXPECT_EQ(comparator.compareBounds(primal(c.candidate0, c.candidate1), c.count, kGapLimit), c.expected);
  }
}

// The current state read from a solution: x (integer, minimised) and y
// (double, maximised) are objectives, the boolean b a constraint.
TEST(ObjectiveComparatorSolutionTest, ReadsTheCurrentStateFromTheSolution) {
  DecisionTestModel t;
  const std::uint32_t x = t.intDecision(0, 10);
  const std::uint32_t y = t.floatDecision(0.0, 10.0);
  const std::uint32_t b = t.boolDecision();
  t.model.addObjective(x, ObjectiveDirection::Minimize);
  t.model.addObjective(y, ObjectiveDirection::Maximize);
  t.model.addConstraint(b);
  t.model.close();
  BSolution solution(t.model);
  BDualBounds dual(t.model);
  // The null primal bounds make the solution the source of the current state, including its
  // infeasibility.
  const ObjectiveComparator comparator(nullptr, dual, &solution);

  solution.setIntChecked(x, 7);
  solution.setDoubleChecked(y, 2.5);
  EXPECT_EQ(comparator.status(kGapLimit), SolutionStatus::Infeasible);  // b is 0
  EXPECT_EQ(comparator.gap(0), kInf);
  BPrimalBounds candidate(t.model);
  candidate.setInfeasibility(0);
  // The candidate's objective values have not been set yet; being feasible against an infeasible
  // current state is enough to win.
  EXPECT_EQ(comparator.compareBounds(candidate, 2, kGapLimit), -1);

  // Satisfying the constraint makes the current state feasible, and the existing comparator sees
  // it without being rebuilt.
  solution.setIntChecked(b, 1);
  EXPECT_EQ(comparator.primalValue(0), 7.0);
  EXPECT_EQ(comparator.primalValue(1), 2.5);
  EXPECT_EQ(comparator.status(kGapLimit), SolutionStatus::Feasible);
  struct Case {
    std::int64_t x;
    double y;
    int expected;
  };
  // The current state is (7, 2.5). A worse x loses even with y at 9, and y decides only when x is
  // equal, as in (7, 3).
  const Case cases[] = {{7, 2.5, 0}, {6, 2.5, -1}, {8, 9.0, 1}, {7, 3.0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    candidate.setInt(0, c.x);
    candidate.setDouble(1, c.y);
    EXPECT_EQ(comparator.compareBounds(candidate, 2, kGapLimit), c.expected);
  }

  dual.setInt(0, 7);
  dual.setDouble(1, 2.5);
  EXPECT_EQ(comparator.status(kGapLimit), SolutionStatus::Optimal);
  EXPECT_EQ(comparator.gap(1), 0.0);
  EXPECT_EQ(comparator.betterInt(solution.intValue(x), dual.intCell(0), 0), 7);
}

}  // namespace
}  // namespace vorlan
