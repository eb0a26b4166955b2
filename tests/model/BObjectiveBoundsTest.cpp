/*
 * Checks how primal and dual bounds on a list of objectives are stored, rounded, compared, merged
 * and printed. The fixture builds one closed model with five objectives, and the tests construct
 * fresh bounds from it, write cells through setInt or setDouble, then read them back or compare
 * them. One sign per objective, derived from bound kind and direction, ties the cases together: it
 * picks both the better of two values and the rounding side. Comparisons return 1 when the left
 * side is better, -1 when it is worse and 0 for a tie. Two table tests exercise the free
 * conversion and comparison functions without a model.
 */
#include "model/BObjectiveBounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/BModel.h"

#include "model/DecisionTestModel.h"

namespace vorlan {
namespace b_objective_bounds_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// From 2^53 up to 2^54 neighbouring doubles are 2 apart, so 2^53 + 1 has no double of its own.
// That makes it the smallest positive integer that shows which way a conversion rounds.
constexpr double kTwoPow53 = 9007199254740992.0;

// Objective positions of the model below.
enum Objective : std::uint32_t { kIntMin, kIntMax, kDoubleMin, kDoubleMax, kBoolMin };

// Holds the model that the bounds are built from. The order of the objective() calls fixes the
// positions named by the Objective enum, so both must change together, as must the literal count 5
// passed to compareObjectives and improveWith.
class BObjectiveBoundsTest : public ::testing::Test {
protected:
  BObjectiveBoundsTest() {
    t_.objective(ExprType::Int, ObjectiveDirection::Minimize);
    t_.objective(ExprType::Int, ObjectiveDirection::Maximize);
    t_.objective(ExprType::Double, ObjectiveDirection::Minimize);
    t_.objective(ExprType::Double, ObjectiveDirection::Maximize);
    t_.objective(ExprType::Bool, ObjectiveDirection::Minimize);
    t_.model.close();
  }

  const BModel& model() const { return t_.model; }

  DecisionTestModel t_;
};

TEST_F(BObjectiveBoundsTest, NewBoundsHoldTheWorstValueOfEachObjective) {
  BPrimalBounds primal(model());
  BDualBounds dual(model());
  // The two kinds start from opposite ends: a new primal bound has no solution yet, while a new
  // dual bound has no inconsistency counted against it.
  EXPECT_EQ(primal.infeasibility(), BObjectiveBounds::kNoSolution);
  EXPECT_EQ(dual.infeasibility(), 0u);
  // An assertion that stops the test, because the cell reads below rely on all five positions
  // existing.
  ASSERT_EQ(primal.objectiveCount(), 5u);

  // Worst depends on direction and kind. A primal bound being minimised starts at plus infinity
  // and one being maximised at minus infinity; dual bounds start at the reverse.
  EXPECT_EQ(primal.intCell(kIntMin), kIntPlusInfinity);
  EXPECT_EQ(primal.intCell(kIntMax), kIntMinusInfinity);
  EXPECT_EQ(primal.doubleCell(kDoubleMin), kInf);
  EXPECT_EQ(primal.doubleCell(kDoubleMax), -kInf);
  EXPECT_EQ(primal.intCell(kBoolMin), kIntPlusInfinity);
  EXPECT_EQ(dual.intCell(kIntMin), kIntMinusInfinity);
  EXPECT_EQ(dual.intCell(kIntMax), kIntPlusInfinity);
  EXPECT_EQ(dual.doubleCell(kDoubleMin), -kInf);
  EXPECT_EQ(dual.doubleCell(kDoubleMax), kInf);

  // One integer and one double cell are moved off their start values, so that the reset has to
  // restore both storage kinds, each with the infinity of its own direction.
  primal.setInt(kIntMin, 4);
  primal.setDouble(kDoubleMax, 2.5);
  primal.resetToInfinity();
  EXPECT_EQ(primal.intCell(kIntMin), kIntPlusInfinity);
  EXPECT_EQ(primal.doubleCell(kDoubleMax), -kInf);
}

TEST_F(BObjectiveBoundsTest, EffectiveSignFollowsKindAndDirection) {
  BPrimalBounds primal(model());
  BDualBounds dual(model());
  // Sign 1 means that smaller values are better, -1 that larger ones are. A primal bound under
  // minimisation and a dual bound under maximisation therefore share sign 1.
  EXPECT_EQ(primal.effectiveSign(kIntMin), 1);
  EXPECT_EQ(primal.effectiveSign(kIntMax), -1);
  EXPECT_EQ(dual.effectiveSign(kIntMin), -1);
  EXPECT_EQ(dual.effectiveSign(kIntMax), 1);
  // Boolean objectives live in integer cells, which is why other tests read and write kBoolMin
  // with intCell and setInt.
  EXPECT_TRUE(primal.isIntObjective(kBoolMin));
  EXPECT_FALSE(primal.isIntObjective(kDoubleMin));
}

TEST_F(BObjectiveBoundsTest, SetDoubleRoundsIntegerObjectivesTowardsTheValidSide) {
  struct Case {
    bool primal;
    std::uint32_t objective;
    double x;
    std::int64_t expected;
  };
  // An integer objective that is at most 3.7 is at most 3, so the minimising primal bound rounds
  // down; one that is at least 3.7 is at least 4, so the dual bound rounds up. Maximising swaps
  // the two. Values very close to an integer snap to it first: 2.9999995 gives 3, not 2. Rounding
  // down is a true floor (-2.5 gives -3), NaN becomes the undefined code, and magnitudes beyond 64
  // bits become the infinity codes.
  const Case cases[] = {
      {true, kIntMin, 3.7, 3},
      {false, kIntMin, 3.7, 4},
      {false, kIntMin, 3.0000005, 3},  // within 1e-6 of 3
      {true, kIntMin, 2.9999995, 3},
      {true, kIntMax, 3.7, 4},
      {false, kIntMax, 3.7, 3},
      {true, kIntMin, -2.5, -3},
      {true, kIntMin, kNaN, kIntUndefined},
      {true, kIntMin, 1e19, kIntPlusInfinity},
      {false, kIntMin, -1e19, kIntMinusInfinity},
      {true, kIntMin, kInf, kIntPlusInfinity},
      {true, kBoolMin, 0.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.primal ? "primal " : "dual ") << c.objective << " " << c.x);
    BPrimalBounds primal(model());
    BDualBounds dual(model());
    // The cast on one branch is required: the two derived types have no common type of their own,
    // so the conditional would not compile without naming the base.
    BObjectiveBounds& bounds = c.primal ? static_cast<BObjectiveBounds&>(primal) : dual;
    bounds.setDouble(c.objective, c.x);
    EXPECT_EQ(bounds.intCell(c.objective), c.expected);
  }
}

TEST_F(BObjectiveBoundsTest, DoubleObjectivesStoreValuesAsTheyAre) {
  BPrimalBounds primal(model());
  // The same value would become 3 in a minimised integer cell of a primal bound.
  primal.setDouble(kDoubleMin, 3.7);
  EXPECT_EQ(primal.doubleCell(kDoubleMin), 3.7);
  EXPECT_EQ(primal.getDouble(kDoubleMin), 3.7);
}

TEST_F(BObjectiveBoundsTest, IntegerBoundsBecomeDoublesOnTheValidSide) {
  BPrimalBounds primal(model());
  BDualBounds dual(model());
  // Converting to double loosens the bound instead of tightening it. With 2^53 + 1 the primal
  // bound goes up to 2^53 + 2 and the dual bound down to 2^53, so neither claims more than the
  // integer did.
  primal.setInt(kDoubleMin, (std::int64_t{1} << 53) + 1);
  dual.setInt(kDoubleMin, (std::int64_t{1} << 53) + 1);
  EXPECT_EQ(primal.doubleCell(kDoubleMin), kTwoPow53 + 2);
  EXPECT_EQ(dual.doubleCell(kDoubleMin), kTwoPow53);
  primal.setInt(kDoubleMax, kIntUndefined);
  EXPECT_TRUE(std::isnan(primal.doubleCell(kDoubleMax)));

  // An integer cell keeps the exact value; rounding happens only when it is read through
  // getDouble.
  primal.setInt(kIntMin, (std::int64_t{1} << 53) + 1);
  EXPECT_EQ(primal.intCell(kIntMin), (std::int64_t{1} << 53) + 1);
  EXPECT_EQ(primal.getDouble(kIntMin), kTwoPow53 + 2);
  primal.setInt(kIntMax, (std::int64_t{1} << 53) + 1);  // maximised: rounded down
  EXPECT_EQ(primal.getDouble(kIntMax), kTwoPow53);
}

TEST(IntBoundToDoubleTest, RoundsOutwardWhateverTheRoundingMode) {
  struct Case {
    std::int64_t v;
    std::int32_t sign;
    double expected;
  };
  const std::int64_t p53 = std::int64_t{1} << 53;
  // Sign 1 rounds up, -1 rounds down and 0 goes to the nearest double, where the tie at 2^53 + 1
  // falls to the even neighbour 2^53. Just below 2^63 doubles are 1024 apart, hence the expected
  // ...4784 and ...5808. The infinity codes map to real infinities whatever the sign.
  const Case cases[] = {
      {p53 + 1, 1, kTwoPow53 + 2},
      {p53 + 1, -1, kTwoPow53},
      {p53 + 1, 0, kTwoPow53},
      {-(p53 + 1), 1, -kTwoPow53},
      {-(p53 + 1), -1, -kTwoPow53 - 2},
      {p53, 1, kTwoPow53},
      {-7, 1, -7.0},
      {kIntPlusInfinity - 1, 1, 9223372036854775808.0},
      {kIntPlusInfinity - 1, -1, 9223372036854774784.0},
      {kIntMinusInfinity + 1, 1, -9223372036854774784.0},
      {kIntMinusInfinity + 1, -1, -9223372036854775808.0},
      {kIntPlusInfinity, -1, kInf},
      {kIntMinusInfinity, 1, -kInf},
  };
  const std::uint32_t modes[] = {RoundingModeGuard::kToNearest, RoundingModeGuard::kUpward,
                                 RoundingModeGuard::kDownward, RoundingModeGuard::kTowardZero};
  for (std::uint32_t mode : modes) {
    // The guard is scoped to one pass of the loop, so the whole table and the undefined check run
    // under each mode. The expected values are exact doubles built beforehand and do not depend on
    // the mode.
    RoundingModeGuard guard(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ": " << c.v << " sign " << c.sign);
      EXPECT_EQ(intBoundToDouble(c.v, c.sign), c.expected);
    }
    // Kept out of the table because NaN equals nothing, itself included, so EXPECT_EQ could not
    // accept it.
    EXPECT_TRUE(std::isnan(intBoundToDouble(kIntUndefined, 1)));
  }
}

TEST(CompareDoubleBoundsTest, ToleranceNaNAndSign) {
  struct Case {
    double a;
    double b;
    std::int32_t sign;
    int tolerant;
    int exact;
  };
  // The tolerant comparison ranks NaN below any number and ties two NaNs, while the exact one
  // reports 0 as soon as either side is NaN. A gap of 1e-7 at 100 is a tie only for the tolerant
  // form. Equal infinities must tie even though their difference is NaN.
  const Case cases[] = {
      {kNaN, kNaN, 1, 0, 0},
      {1.0, kNaN, 1, 1, 0},
      {kNaN, 1.0, 1, -1, 0},
      {100.0, 100.0000001, 1, 0, 1},
      {100.0000001, 100.0, 1, 0, -1},
      {100.0, 100.0000001, -1, 0, -1},
      {1.0, 2.0, 1, 1, 1},
      {1.0, 2.0, -1, -1, -1},
      {kInf, kInf, 1, 0, 0},
      {-kInf, kInf, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " sign " << c.sign);
    EXPECT_EQ(compareDoubleBounds(c.a, c.b, c.sign, kBoundTolerance), c.tolerant);
    EXPECT_EQ(compareDoubleBoundsExact(c.a, c.b, c.sign), c.exact);
  }
}

TEST_F(BObjectiveBoundsTest, CompareIntOrdersByDirectionAndPutsUndefinedLast) {
  struct Case {
    bool primal;
    std::uint32_t objective;
    std::int64_t cell;
    std::int64_t v;
    int expected;
  };
  // The expected value is seen from the stored cell: under primal minimisation 5 beats 6 and gives
  // 1. Undefined loses to every defined value here and ties with itself. Subtracting the two
  // infinity codes would overflow 64 bits, so the order cannot rest on a difference.
  const Case cases[] = {
      {true, kIntMin, 5, 6, 1},
      {true, kIntMin, 5, 4, -1},
      {true, kIntMin, 5, 5, 0},
      {true, kIntMax, 5, 6, -1},
      {true, kIntMin, 5, kIntUndefined, 1},
      {true, kIntMin, kIntUndefined, 3, -1},
      {true, kIntMin, kIntUndefined, kIntUndefined, 0},
      // the extreme codes compare without overflow
      {false, kIntMin, kIntMinusInfinity, kIntPlusInfinity, -1},
      {false, kIntMax, kIntMinusInfinity, kIntPlusInfinity, 1},
      {true, kIntMax, kIntPlusInfinity, kIntMinusInfinity, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.objective << ": " << c.cell << " vs " << c.v);
    BPrimalBounds primal(model());
    BDualBounds dual(model());
    BObjectiveBounds& bounds = c.primal ? static_cast<BObjectiveBounds&>(primal) : dual;
    bounds.setInt(c.objective, c.cell);
    EXPECT_EQ(bounds.compareInt(c.objective, c.v), c.expected);
    EXPECT_EQ(bounds.compareIntExact(c.objective, c.v), c.expected);
  }
}

TEST_F(BObjectiveBoundsTest, CompareOnDoubleObjectives) {
  BPrimalBounds primal(model());
  primal.setDouble(kDoubleMin, 3.7);
  EXPECT_EQ(primal.compareInt(kDoubleMin, 3), 0);  // the cell rounded down to 3
  EXPECT_EQ(primal.compareInt(kDoubleMin, 4), 1);

  // The cell at 100 is better than 100.0000001 by 1e-7, which only the exact comparison sees; 99
  // is better by far more than the tolerance, so both would notice it.
  primal.setDouble(kDoubleMin, 100.0);
  EXPECT_EQ(primal.compareDouble(kDoubleMin, 100.0000001), 0);
  EXPECT_EQ(primal.compareDoubleExact(kDoubleMin, 100.0000001), 1);
  EXPECT_EQ(primal.compareDouble(kDoubleMin, 99.0), -1);
  EXPECT_EQ(primal.compareDouble(kDoubleMin, kNaN), 1);
  primal.setDouble(kDoubleMin, kNaN);
  EXPECT_EQ(primal.compareDouble(kDoubleMin, 5.0), -1);
  EXPECT_EQ(primal.compareDouble(kDoubleMin, kNaN), 0);
}

TEST_F(BObjectiveBoundsTest, FeasibleBoundsBeatBoundsWithoutSolution) {
  BPrimalBounds none(model());
  none.setInt(kIntMin, -999);  // better values do not help without a solution
  BPrimalBounds feasible(model());
  feasible.setInfeasibility(0);
  feasible.setInt(kIntMin, 500);
  EXPECT_EQ(none.compareObjectives(feasible, 5), -1);
  EXPECT_EQ(feasible.compareObjectives(none, 5), 1);
  EXPECT_EQ(none.compare(feasible), -1);
  EXPECT_EQ(feasible.compare(none), 1);

  // With equal nonzero counts the objective values are ignored: threeA holds 1 against plus
  // infinity, yet both comparisons tie.
  BPrimalBounds threeA(model());
  BPrimalBounds threeB(model());
  threeA.setInfeasibility(3);
  threeB.setInfeasibility(3);
  threeA.setInt(kIntMin, 1);
  EXPECT_EQ(threeA.compareObjectives(threeB, 5), 0);
  EXPECT_EQ(threeA.compare(threeB), 0);
}

TEST_F(BObjectiveBoundsTest, TiesWithinTheToleranceAreOrderedByExactValues) {
  BPrimalBounds a(model());
  BPrimalBounds b(model());
  a.setInfeasibility(0);
  b.setInfeasibility(0);
  a.setDouble(kDoubleMin, 100.0);
  b.setDouble(kDoubleMin, 100.0000001);
  // compareObjectives stops at the tolerance, whereas compare goes on to break the tie by exact
  // values. A 0 from the first therefore does not imply a 0 from the second.
  EXPECT_EQ(a.compareObjectives(b, 5), 0);
  EXPECT_EQ(a.compare(b), 1);
  EXPECT_EQ(b.compare(a), -1);
  EXPECT_EQ(a.compare(a), 0);
}

TEST_F(BObjectiveBoundsTest, TheFirstDifferingObjectiveDecides) {
  BPrimalBounds a(model());
  BPrimalBounds b(model());
  a.setInfeasibility(0);
  b.setInfeasibility(0);
  // Objectives rank by position: 5 against 6 settles the result at the first one, although the
  // later double cell, 9 against 1, favours b.
  a.setInt(kIntMin, 5);
  a.setDouble(kDoubleMin, 9.0);
  b.setInt(kIntMin, 6);
  b.setDouble(kDoubleMin, 1.0);
  EXPECT_EQ(a.compareObjectives(b, 5), 1);
  EXPECT_EQ(a.compare(b), 1);

  // With the first cells equal and the second ones untouched, the double at position 2 decides. A
  // count of 2 covers only positions 0 and 1, which leaves a tie.
  b.setInt(kIntMin, 5);
  EXPECT_EQ(a.compareObjectives(b, 5), -1);
  EXPECT_EQ(a.compareObjectives(b, 2), 0);  // the differing objective is not counted
}

TEST_F(BObjectiveBoundsTest, ImproveWithTakesTheBetterCellsAndTheLargerCount) {
  BDualBounds mine(model());
  BDualBounds other(model());
  other.setInfeasibility(2);
  // The return value tells whether anything changed, and a changed count is enough even when no
  // cell improves. Repeating the call with the same argument therefore gives false.
  EXPECT_TRUE(mine.improveWith(other, 5));  // the count leaves 0
  EXPECT_EQ(mine.infeasibility(), 2u);
  EXPECT_EQ(mine.intCell(kIntMin), kIntMinusInfinity);
  EXPECT_FALSE(mine.improveWith(other, 5));

  // Dual bounds improve upwards when minimising, downwards when maximising.
  other.setInt(kIntMin, 7);
  other.setDouble(kDoubleMax, 12.5);
  EXPECT_TRUE(mine.improveWith(other, 5));
  EXPECT_EQ(mine.intCell(kIntMin), 7);
  EXPECT_EQ(mine.doubleCell(kDoubleMax), 12.5);

  // Both values are worse for a dual bound: 5 is below 7 when minimising, and 15 is above 12.5
  // when maximising.
  other.setInt(kIntMin, 5);
  other.setDouble(kDoubleMax, 15.0);
  EXPECT_FALSE(mine.improveWith(other, 5));
  EXPECT_EQ(mine.intCell(kIntMin), 7);

  other.setInt(kIntMin, kIntUndefined);  // never replaces a defined cell
  other.setDouble(kDoubleMax, kNaN);
  EXPECT_FALSE(mine.improveWith(other, 5));
  EXPECT_EQ(mine.intCell(kIntMin), 7);
  EXPECT_EQ(mine.doubleCell(kDoubleMax), 12.5);

  // The opposite case to the one above: a defined value does replace an undefined cell, provided
  // the count reaches its position.
  mine.setInt(kIntMax, kIntUndefined);
  other.setInt(kIntMax, 40);
  EXPECT_FALSE(mine.improveWith(other, 1));  // objective 1 is beyond the count
  EXPECT_TRUE(mine.improveWith(other, 2));
  EXPECT_EQ(mine.intCell(kIntMax), 40);
}

TEST_F(BObjectiveBoundsTest, Text) {
  BPrimalBounds primal(model());
  // With a nonzero count only that count is printed, followed by a word that depends on the bound
  // kind. The first number is kNoSolution, the largest 32-bit unsigned value.
  EXPECT_EQ(primal.toString(), "4294967295 infeas");
  primal.setInfeasibility(3);
  EXPECT_EQ(primal.toString(), "3 infeas");
  BDualBounds dual(model());
  dual.setInfeasibility(1);
  EXPECT_EQ(dual.toString(), "1 inconsistencies");

  // A count of zero switches the text to the cells in objective order. Doubles appear with six
  // significant digits, so 1/3 prints as 0.333333.
  primal.setInfeasibility(0);
  primal.setInt(kIntMin, 12);
  primal.setDouble(kIntMax, 7.0);
  primal.setDouble(kDoubleMin, 3.5);
  primal.setDouble(kDoubleMax, 1.0 / 3.0);
  primal.setInt(kBoolMin, 1);
  EXPECT_EQ(primal.toString(), "12, 7, 3.5, 0.333333, 1");

  dual.setInfeasibility(0);
  // Infinite integer cells print as their raw codes, plus or minus 2^63 - 1, while double cells
  // print as inf.
  EXPECT_EQ(dual.toString(), "-9223372036854775807, 9223372036854775807, -inf, inf, -9223372036854775807");
}

}  // namespace
}  // namespace vorlan
