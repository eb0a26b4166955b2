/*
 * Pins down an ordering of doubles in which -0.0 lies strictly below +0.0, for equality, minimum,
 * maximum and the two comparisons. Built-in operators treat the two zeros as equal, so the minimum
 * and maximum results are compared by their bits. NaN is covered in either argument position: it
 * spreads through minimum and maximum and makes each comparison false.
 */
#include "localsearch/kernel/scalar/SignedZero.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorlan {
namespace signed_zero_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Same bits, so -0 and +0 (and NaNs) are told apart.
::testing::AssertionResult sameBits(double a, double b) {
  if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << (std::signbit(a) ? "(-)" : "") << " vs " << b
                                       << (std::signbit(b) ? "(-)" : "");
}

TEST(SignedZeroTest, SameValueTellsTheSignOfZero) {
  EXPECT_TRUE(sameValue(0.0, 0.0));
  EXPECT_TRUE(sameValue(-0.0, -0.0));
  EXPECT_FALSE(sameValue(-0.0, 0.0));
  // Equality here is not a comparison of bits: NaN differs even from itself, as with the built-in
  // operator.
  EXPECT_FALSE(sameValue(kNaN, kNaN));
  EXPECT_TRUE(sameValue(2.5, 2.5));
  EXPECT_FALSE(sameValue(2.5, 3));
}

TEST(SignedZeroTest, MinAndMaxOrderNegativeZeroBelowPositiveZero) {
  struct Case {
    double a, b, min, max;
  };
  // Both argument orders of the two zeros appear, since std::min(0.0, -0.0) returns its first
  // argument, +0.0, where -0.0 is expected here.
  const Case cases[] = {
      {-0.0, 0.0, -0.0, 0.0}, {0.0, -0.0, -0.0, 0.0}, {-0.0, -0.0, -0.0, -0.0}, {0.0, 0.0, 0.0, 0.0},
      {1, 2, 1, 2},           {2, -1, -1, 2},         {-0.0, 1, -0.0, 1},       {-1, 0.0, -1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << (std::signbit(c.a) ? "(-)" : "") << ", " << c.b
                                      << (std::signbit(c.b) ? "(-)" : ""));
    EXPECT_TRUE(sameBits(minSignedZero(c.a, c.b), c.min));
    EXPECT_TRUE(sameBits(maxSignedZero(c.a, c.b), c.max));
  }
  // Both positions matter: std::min(1.0, NaN) would return 1.
  EXPECT_TRUE(std::isnan(minSignedZero(kNaN, 1)) && std::isnan(minSignedZero(1, kNaN)));
  EXPECT_TRUE(std::isnan(maxSignedZero(kNaN, 1)) && std::isnan(maxSignedZero(1, kNaN)));
}

TEST(SignedZeroTest, LeqAndGeqOrderNegativeZeroBelowPositiveZero) {
  struct Case {
    double a, b;
    bool leq, geq;
  };
  // The first row is where the built-in operator differs: 0.0 <= -0.0 is true, but leq must be
  // false. In the NaN rows both results are false, so a false leq does not imply a true geq.
  const Case cases[] = {
      {0.0, -0.0, false, true}, {-0.0, 0.0, true, false}, {0.0, 0.0, true, true}, {-0.0, -0.0, true, true},
      {1, 2, true, false},      {2, 1, false, true},      {kNaN, 1, false, false}, {1, kNaN, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << (std::signbit(c.a) ? "(-)" : "") << ", " << c.b
                                      << (std::signbit(c.b) ? "(-)" : ""));
    EXPECT_EQ(leqSignedZero(c.a, c.b), c.leq);
    EXPECT_EQ(geqSignedZero(c.a, c.b), c.geq);
  }
}

}  // namespace
}  // namespace vorlan
