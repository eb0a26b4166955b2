// The tolerance helpers on tables of cases: zeros, magnitudes below and
// above 1, infinities, NaN, signs and crossed bounds.
#include "nonlinear/RelativeAbsDifference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vorlan {
namespace relative_abs_difference_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RelativeAbsDifferenceTest, TableOfCases) {
  // Finite pairs follow |a - b| / max(1, |a|, |b|): 100 and 101 give 1/101 in either order, and
  // -100 with 100 gives 200 / 100 = 2. An infinity makes the result 1, even between two equal
  // infinities.
  struct Case {
    double a, b, expected;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},
      {-0.0, 0.0, 0.0},
      {0.5, -0.5, 1.0},          // denominator 1: absolute below magnitude 1
      {0.25, 0.75, 0.5},
      {1e-12, -1e-12, 2e-12},
      {100.0, 101.0, 1.0 / 101.0},
      {101.0, 100.0, 1.0 / 101.0},
      {-100.0, 100.0, 2.0},
      {-100.0, -101.0, 1.0 / 101.0},
      {3.0, 3.0, 0.0},
      {1e300, -1e300, 2.0},
      {2.0, 0.0, 1.0},
      {0.0, -4.0, 1.0},
      {kInf, kInf, 1.0},
      {-kInf, -kInf, 1.0},
      {kInf, -kInf, 1.0},
      {5.0, -kInf, 1.0},
      {-kInf, 5.0, 1.0},
      {0.0, kInf, 1.0},
      // An infinity wins over a NaN: the first step tests the infinities.
      {kNaN, kInf, 1.0},
  };
  for (const Case& c : cases) {
    // Tolerates a few units in the last place, since quotients such as 1/101 are rounded.
    EXPECT_DOUBLE_EQ(relativeAbsDifference(c.a, c.b), c.expected) << "a " << c.a << " b " << c.b;
  }
}

TEST(RelativeAbsDifferenceTest, NanArgumentsGiveNanThatFailsEveryTolerance) {
  // Covers NaN in either position and in both. Comparisons with NaN are false, so such a result
  // cannot pass as being within even a huge tolerance.
  for (const double other : {1.0, 0.0, -3.0, kNaN}) {
    for (const double r : {relativeAbsDifference(kNaN, other), relativeAbsDifference(other, kNaN)}) {
      EXPECT_TRUE(std::isnan(r)) << other;
      EXPECT_FALSE(r <= 1e300) << other;
    }
  }
}

TEST(RelativeAbsDifferenceTest, SymmetricBoundedAndAgreesWithTheFormulaOnRandomPairs) {
  // The fixed seed makes a failing pair reproducible.
  std::mt19937_64 rng(20261220);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-8, 8);
  for (int k = 0; k < 2000; ++k) {
    // Exponents from -8 to 8 put pairs on both sides of magnitude 1, where the denominator
    // changes.
    const double a = mantissa(rng) * std::pow(10.0, exponent(rng));
    const double b = mantissa(rng) * std::pow(10.0, exponent(rng));
    const double r = relativeAbsDifference(a, b);
    const double scale = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    const double expected = std::fabs(a - b) / (scale > 1.0 ? scale : 1.0);
    // Exact equality is meant here, because the expected value is computed with the plain formula
    // in doubles.
    EXPECT_EQ(r, expected) << "a " << a << " b " << b;
    EXPECT_EQ(r, relativeAbsDifference(b, a)) << "a " << a << " b " << b;
    EXPECT_GE(r, 0.0);
    // The bound holds since |a - b| <= |a| + |b| <= 2 max(|a|, |b|).
    EXPECT_LE(r, 2.0);
  }
}

TEST(ClampToBoundsTest, TableOfCases) {
  struct Case {
    double value, lower, upper, expected;
  };
  // With crossed bounds [4, 3] both 2 and 10 give 4, so the lower bound is the one that prevails.
  const Case cases[] = {
      {5.0, 0.0, 3.0, 3.0},
      {-1.0, 0.0, 3.0, 0.0},
      {2.0, 0.0, 3.0, 2.0},
      {0.0, 0.0, 3.0, 0.0},
      {3.0, 0.0, 3.0, 3.0},
      {2.0, 4.0, 3.0, 4.0},  // crossed bounds: lower wins
      {10.0, 4.0, 3.0, 4.0},
      {7.0, -kInf, kInf, 7.0},
      {kInf, -kInf, kInf, kInf},
      {-kInf, 0.0, 1.0, 0.0},
      {kInf, 0.0, 1.0, 1.0},
      {-2.5, -3.0, -2.0, -2.5},
      {-7.0, -3.0, -2.0, -3.0},
  };
  for (const Case& c : cases) {
    // The result is one of the three arguments, so no rounding is involved and exact comparison
    // fits.
    EXPECT_EQ(clampToBounds(c.value, c.lower, c.upper), c.expected)
        << "value " << c.value << " lower " << c.lower << " upper " << c.upper;
  }
}

TEST(ClampToBoundsTest, AnyNanArgumentGivesNan) {
  struct Case {
    double value, lower, upper;
  };
  // In {5, 0, NaN} the lower bound is already satisfied, and in {2, 4, NaN} it would raise the
  // value to 4; the unknown upper bound still makes the answer NaN.
  const Case cases[] = {
      {kNaN, 0.0, 1.0}, {0.5, kNaN, 1.0}, {0.5, 0.0, kNaN}, {kNaN, kNaN, kNaN},
      // NaN even where a bound alone would decide the answer.
      {5.0, 0.0, kNaN}, {-5.0, kNaN, 1.0}, {kNaN, -kInf, kInf}, {2.0, 4.0, kNaN},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(std::isnan(clampToBounds(c.value, c.lower, c.upper)))
        << "value " << c.value << " lower " << c.lower << " upper " << c.upper;
  }
}

}  // namespace relative_abs_difference_test
}  // namespace vorlan
