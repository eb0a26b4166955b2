/*
 * Checks the tolerant double comparisons, the exact 64-bit integer comparisons with their
 * sentinels, and the guarded power function. Tables list operand pairs with the answer expected
 * from each comparison, and a randomized run then checks that the strict forms negate the tolerant
 * ones. Tests that depend on the rounding mode set it through a scoped guard, so the guard's block
 * decides which calls run under which mode.
 */
#include "presolve/TolerantComparisons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "core/RoundingModeGuard.h"

namespace vorlan {
namespace tolerant_comparisons_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kPlus = kIntPlusInfinity;
constexpr std::int64_t kMinus = kIntMinusInfinity;
// Behaves like a NaN among the integers: the integer table expects it to be unequal even to itself
// and unordered against everything.
constexpr std::int64_t kUndef = kIntUndefined;

// The answers do not depend on the rounding mode: the presolve asks under
// rounding toward minus infinity, the model under round-to-nearest.
TEST(TolerantComparisonsTest, ApproxEqualUnderEveryRoundingMode) {
  // The rows bracket the cutoff from both sides: with tolerance 1e-6, a gap of 1.9e-6 from 0 is
  // accepted and 2.1e-6 is rejected. Equal infinities must match even at tolerance 0, although
  // their difference is NaN, and a NaN operand must not match even at tolerance 1e6.
  const struct {
    double a, b, tol;
    bool expected;
  } cases[] = {
      {1, 1 + 1.5e-6, 1e-6, true},
      {1, 1 + 3e-6, 1e-6, false},
      {1e6, 1e6 + 1.5, 1e-6, true},  // relative: 1.5 / 1e6 <= 2e-6
      {1e6, 1e6 + 3, 1e-6, false},
      {-1e6, -1e6 - 1.5, 1e-6, true},
      {0, 1.9e-6, 1e-6, true},  // absolute below magnitude 1
      {0, 2.1e-6, 1e-6, false},
      {kInf, kInf, 1e-6, true},
      {kInf, kInf, 0, true},
      {kInf, 1e300, 1e-6, false},
      {-kInf, kInf, 1e-6, false},
      {kNaN, 1, 1e-6, false},
      {1, kNaN, 1e6, false},
      {kNaN, kNaN, 1e-6, false},
  };
  for (const std::uint32_t mode : {RoundingModeGuard::kToNearest, RoundingModeGuard::kDownward,
                                   RoundingModeGuard::kUpward}) {
    // Declared inside the loop so that one guard covers one full pass over the table.
    RoundingModeGuard guard(mode);
    for (const auto& c : cases) {
      EXPECT_EQ(approxEqual(c.a, c.b, c.tol), c.expected)
          << c.a << " ~ " << c.b << " tol " << c.tol << " mode " << mode;
    }
  }
}

TEST(TolerantComparisonsTest, DoubleComparisonsTable) {
  // A NaN row has only neq true. Both lt and geq are false there, so lt is the negation of geq
  // only for operands that are numbers.
  const struct {
    double a, b;
    bool eq, neq, leq, geq, lt, gt;
  } cases[] = {
      {1, 1 + 1e-7, true, false, true, true, false, false},  // tolerantly equal: neither less nor greater
      {1 + 1e-7, 1, true, false, true, true, false, false},
      {1, 2, false, true, true, false, true, false},
      {2, 1, false, true, false, true, false, true},
      {1e6, 1e6 + 3, false, true, true, false, true, false},
      {-kInf, -kInf, true, false, true, true, false, false},
      {-kInf, 1e308, false, true, true, false, true, false},
      {kNaN, 1, false, true, false, false, false, false},
      {1, kNaN, false, true, false, false, false, false},
  };
  for (const auto& c : cases) {
    // The expectations below print no operands themselves, so the trace tells which row failed.
    SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
    EXPECT_EQ(approxEqualDefault(c.a, c.b), c.eq);
    EXPECT_EQ(approxNotEqual(c.a, c.b), c.neq);
    EXPECT_EQ(approxLessEqual(c.a, c.b), c.leq);
    EXPECT_EQ(approxGreaterEqual(c.a, c.b), c.geq);
    EXPECT_EQ(approxLess(c.a, c.b), c.lt);
    EXPECT_EQ(approxGreater(c.a, c.b), c.gt);
  }
}

// Near-equal pairs at every scale: lt and gt are the negations of geq and
// leq, so no pair is both tolerantly equal and tolerantly ordered.
TEST(TolerantComparisonsTest, StrictComparisonsNegateTheTolerantOnes) {
  // The fixed seed repeats the same pairs from run to run, so a failing pair can be reproduced.
  std::mt19937_64 engine(15);
  std::uniform_real_distribution<double> exponent(-12, 12);
  std::uniform_real_distribution<double> offset(-4e-6, 4e-6);
  for (int round = 0; round < 20000; ++round) {
    // Drawing the exponent rather than the value spreads the magnitudes evenly over 1e-12 to 1e12.
    // No NaN can arise, which the negations below rely on.
    const double a = std::pow(10.0, exponent(engine)) * (engine() % 2 == 0 ? 1 : -1);
    // The offset is relative above magnitude 1 and absolute below it: 3e-6 moves 1000 to 1000.003,
    // but moves 0.001 by 3e-6 itself. Offsets up to 4e-6 put pairs on both sides of the cutoff.
    const double b = a + offset(engine) * std::max(1.0, std::fabs(a));
    ASSERT_EQ(approxLess(a, b), !approxGreaterEqual(a, b)) << a << " " << b;
    ASSERT_EQ(approxGreater(a, b), !approxLessEqual(a, b)) << a << " " << b;
    ASSERT_EQ(approxNotEqual(a, b), !approxEqualDefault(a, b)) << a << " " << b;
    ASSERT_FALSE(approxEqualDefault(a, b) && (approxLess(a, b) || approxGreater(a, b))) << a << " " << b;
  }
}

TEST(TolerantComparisonsTest, IntComparisonsTable) {
  // No tolerance applies here: the lowest sentinel and its successor are strictly ordered.
  const struct {
    std::int64_t a, b;
    bool eq, neq, leq, geq, lt, gt;
  } cases[] = {
      {kUndef, 5, false, true, false, false, false, false},
      {5, kUndef, false, true, false, false, false, false},
      {kUndef, kUndef, false, true, false, false, false, false},
      {kUndef, kMinus, false, true, false, false, false, false},
      {kMinus, kPlus, false, true, true, false, true, false},
      {kPlus, kPlus, true, false, true, true, false, false},
      {kMinus, kMinus + 1, false, true, true, false, true, false},
      {3, 3, true, false, true, true, false, false},
      {4, 3, false, true, false, true, false, true},
      {-4, 3, false, true, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
    EXPECT_EQ(intEqual(c.a, c.b), c.eq);
    EXPECT_EQ(intNotEqual(c.a, c.b), c.neq);
    EXPECT_EQ(intLessEqual(c.a, c.b), c.leq);
    EXPECT_EQ(intGreaterEqual(c.a, c.b), c.geq);
    EXPECT_EQ(intLess(c.a, c.b), c.lt);
    EXPECT_EQ(intGreater(c.a, c.b), c.gt);
  }
}

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Under directed rounding the library's pow rounds the other way (2^0.5
// comes out one unit low under rounding toward minus infinity); guardedPow
// gives the round-to-nearest value and leaves the caller's mode in place.
TEST(TolerantComparisonsTest, GuardedPowRoundsToNearestAndRestoresTheMode) {
  // Besides inexact powers the rows hold an exact one, (-8)^3 = -512, a NaN from a negative base
  // with a fractional exponent, and the pole 0^-1.
  const struct {
    double a, b;
  } cases[] = {{2, 0.5}, {10, 0.1}, {1.1, 7.3}, {3, -2.5}, {-8, 3}, {-8, 1.0 / 3}, {kNaN, 0}, {1, kNaN},
               {0, -1}, {kInf, 0.5}, {0.5, kInf}};
  const struct {
    // The guard takes the code, while fegetround reports the fenv constant, so each mode needs
    // both.
    std::uint32_t code;
    int fenv;
  } modes[] = {{RoundingModeGuard::kDownward, FE_DOWNWARD},
               {RoundingModeGuard::kUpward, FE_UPWARD},
               {RoundingModeGuard::kTowardZero, FE_TOWARDZERO}};
  for (const auto& c : cases) {
    // The reference is computed in its own block, so its guard has ended before a directed mode is
    // set.
    double nearest = 0;
    {
      RoundingModeGuard guard(RoundingModeGuard::kToNearest);
      nearest = std::pow(c.a, c.b);
    }
    for (const auto& mode : modes) {
      RoundingModeGuard guard(mode.code);
      const double result = guardedPow(c.a, c.b);
      // Read after the call returns and while the guard is still alive, so a mode left at
      // round-to-nearest shows up here.
      EXPECT_EQ(std::fegetround(), mode.fenv) << "pow(" << c.a << ", " << c.b << ")";
      EXPECT_TRUE(sameBits(result, nearest)) << "pow(" << c.a << ", " << c.b << ") = " << result << " under mode "
                                             << mode.code << ", round-to-nearest gives " << nearest;
    }
  }
  // Stays in force to the end of the test and so covers both expectations below.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  EXPECT_EQ(guardedPow(2, 0.5), 1.4142135623730951);  // sqrt(2) rounded to nearest, which lies above it
  EXPECT_EQ(guardedPow(kNaN, 0), 1.0);
}

}  // namespace
}  // namespace vorlan
