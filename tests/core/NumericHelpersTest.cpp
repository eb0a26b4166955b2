/*
 * Checks tolerant comparison of doubles, conversion between doubles and 64-bit integers, and
 * integer arithmetic in which reserved values stand for undefined and the two infinities. Each
 * test runs a table of cases through one or a few helpers. The tables matter most where helpers
 * differ, such as in what opposite infinities add up to, and at the edges of the range, where a
 * finite result turns into an infinity.
 */
#include "core/NumericHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vorlan {
namespace numeric_helpers_test {

constexpr std::int64_t kUndef = kIntUndefined;
// The infinities are ordinary integers of equal magnitude and opposite sign, which is why some
// helpers can add them to 0.
constexpr std::int64_t kMinus = kIntMinusInfinity;
constexpr std::int64_t kPlus = kIntPlusInfinity;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Together with kTwo32 this hits the edge of the range: 2^31 * 2^32 = 2^63, one more than the
// largest int64.
constexpr std::int64_t kTwo31 = std::int64_t{1} << 31;
constexpr std::int64_t kTwo32 = std::int64_t{1} << 32;

// Operands and result, shared by the tables of the multiply, distance, add and subtract tests.
struct BinaryIntCase {
  std::int64_t a;
  std::int64_t b;
  std::int64_t expected;
};

TEST(NumericHelpersTest, ApproxEqual) {
  // The rows fit a limit of 2 * tol * max(1, |a|, |b|). At 1000 with tol 1e-6 that is 0.002, so a
  // difference of 0.0015 passes and 0.0025 fails. Equal infinities must match although their
  // difference is NaN, and NaN matches nothing, itself included.
  const struct {
    double a, b, tol;
    bool expected;
  } cases[] = {
      {1.0, 1.0, 0.0, true},
      {0.0, -0.0, 0.0, true},
      {0.0, 2e-7, 1e-7, true},        // absolute below magnitude 1
      {0.0, 3e-7, 1e-7, false},
      {1000.0, 1000.0015, 1e-6, true},  // relative to the larger magnitude
      {1000.0, 1000.0025, 1e-6, false},
      {-5.0, 5.0, 1e-6, false},
      {kInf, kInf, 1e-6, true},
      {-kInf, -kInf, 0.0, true},
      {kInf, -kInf, 1e-6, false},
      {kInf, 1e308, 1e-6, false},
      {kNaN, kNaN, 1e-6, false},
      {kNaN, 1.0, 1e-6, false},
      {1.0, kNaN, 1.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(approxEqual(c.a, c.b, c.tol), c.expected) << c.a << " ~ " << c.b << " tol " << c.tol;
  }
}

TEST(NumericHelpersTest, NearlyEqualRaisesTheFloorToTheScale) {
  // The limit here is 2e-6 times the largest of 1, scale and both magnitudes. At 3000 it is 0.006,
  // so 0.005 passes and 0.007 fails. Infinity against 1e308 needs its own handling, since an
  // infinite magnitude would make the limit infinite too.
  const struct {
    double a, b, scale;
    bool expected;
  } cases[] = {
      {1.0, 1.0000015, 1.0, true},  // 2e-6 relative to 1
      {1.0, 1.000003, 1.0, false},
      {1.0, 1.000003, 0.5, false},  // a scale below 1 leaves the floor at 1
      {0.0, 1.5, 1e6, true},        // 1.5 / 1e6 is within 2e-6
      {0.0, 2.5, 1e6, false},
      {0.0, 1e-3, 500.0, true},
      {3000.0, 3000.005, 1.0, true},  // the operands' magnitude wins over a smaller scale
      {3000.0, 3000.007, 1.0, false},
      {kInf, kInf, 1.0, true},
      {kInf, 1e308, 1e308, false},
      {kNaN, kNaN, 1e6, false},
      {kNaN, 0.0, 1e6, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearlyEqual(c.a, c.b, c.scale), c.expected) << c.a << " ~ " << c.b << " scale " << c.scale;
  }
}

TEST(NumericHelpersTest, RoundingToInt64) {
  // Floor and ceil snap to an integer within 1e-6, while truncation doesn't: -1.9999999 gives -2
  // for both of them but -1 when truncated. The last row is 2^63 - 1024, the largest double below
  // 2^63, and must come through as a finite value.
  const struct {
    double x;
    std::int64_t floor, ceil, trunc;
  } cases[] = {
      {kNaN, kUndef, kUndef, kUndef},
      {kInf, kPlus, kPlus, kPlus},
      {-kInf, kMinus, kMinus, kMinus},
      {2.5, 2, 3, 2},
      {-2.5, -3, -2, -2},
      {2.9999999, 3, 3, 2},   // within 1e-6 of an integer: floor snaps up
      {2.0000001, 2, 2, 2},   // ceil snaps down
      {-1.9999999, -2, -2, -1},
      {1e300, kPlus, kPlus, kPlus},
      {-1e300, kMinus, kMinus, kMinus},
      {9223372036854775808.0, kPlus, kPlus, kPlus},      // 2^63
      {-9223372036854775808.0, kMinus, kMinus, kMinus},  // -2^63 maps to -inf, never to undefined
      {9223372036854774784.0, 9223372036854774784, 9223372036854774784, 9223372036854774784},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(floorToInt64(c.x), c.floor) << c.x;
    EXPECT_EQ(ceilToInt64(c.x), c.ceil) << c.x;
    EXPECT_EQ(toInt64Saturated(c.x), c.trunc) << c.x;
  }
}

TEST(NumericHelpersTest, Int64ToDouble) {
  EXPECT_EQ(int64ToDouble(kPlus), kInf);
  EXPECT_EQ(int64ToDouble(kMinus), -kInf);
  // NaN compares unequal to itself, so EXPECT_EQ can't be used here.
  EXPECT_TRUE(std::isnan(int64ToDouble(kUndef)));
  EXPECT_EQ(int64ToDouble(0), 0.0);
  EXPECT_EQ(int64ToDouble(-42), -42.0);
  // Doubles just below 2^63 lie 1024 apart, so 2^63 - 2 rounds up to 2^63. Converting that back
  // would give plus infinity.
  EXPECT_EQ(int64ToDouble(kPlus - 1), 9223372036854775808.0);  // nearest double
  EXPECT_EQ(int64ToDouble(kMinus + 1), -9223372036854775808.0);
}

TEST(NumericHelpersTest, MultiplyInt64Saturated) {
  // Undefined wins over everything, then zero wins over infinity, so zero times an infinity is 0.
  // An overflow takes the sign of the true product: -2^32 * 2^31 = -2^63 becomes minus infinity.
  const BinaryIntCase cases[] = {
      {kUndef, 0, kUndef},  // undefined before zero
      {0, kUndef, kUndef},
      {kUndef, kPlus, kUndef},
      {0, kPlus, 0},
      {kMinus, 0, 0},
      {3, -4, -12},
      {INT32_MIN, INT32_MIN, std::int64_t{1} << 62},
      {kPlus, 1, kPlus},
      {kPlus, -1, kMinus},
      {-1, kMinus, kPlus},
      {kPlus, 2, kPlus},
      {kPlus, -2, kMinus},
      {kMinus, kMinus, kPlus},
      {kPlus, kMinus, kMinus},
      {kTwo32, kTwo31 - 1, kTwo32 * (kTwo31 - 1)},  // just fits
      {kTwo32, kTwo31, kPlus},                      // 2^63
      {-kTwo32, kTwo31, kMinus},
      {kTwo31, -kTwo32, kMinus},
      {-kTwo32, -kTwo32, kPlus},
  };
  for (const auto& c : cases) EXPECT_EQ(multiplyInt64Saturated(c.a, c.b), c.expected) << c.a << " * " << c.b;
}

TEST(NumericHelpersTest, DistanceInt64Saturated) {
  // The result is |a - b|, so 3 and -4 give 7 in either order. Infinities are subtracted like
  // other integers: from -1 to minus infinity is kPlus - 1, which still fits, while from 1 it
  // would be kPlus + 1 and saturates.
  const BinaryIntCase cases[] = {
      {kUndef, 0, kUndef},
      {kPlus, kUndef, kUndef},
      {3, -4, 7},
      {-4, 3, 7},
      {1, kPlus, kPlus - 1},  // the infinities are the extreme integers
      {kPlus, 8, kPlus - 8},
      {1, kMinus, kPlus},
      {-1, kMinus, kPlus - 1},
      {kMinus, kPlus, kPlus},
      {kPlus, kPlus, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(distanceInt64Saturated(c.a, c.b), c.expected) << c.a << " dist " << c.b;
}

TEST(NumericHelpersTest, AddInt64Saturated) {
  // An infinity absorbs a finite operand, but two opposite ones cancel to 0. A finite sum that
  // lands on an infinity's value is that infinity, as in (kPlus - 1) + 1.
  const BinaryIntCase cases[] = {
      {kUndef, 5, kUndef},
      {5, kUndef, kUndef},
      {kUndef, kPlus, kUndef},
      {kPlus, 5, kPlus},
      {-5, kPlus, kPlus},
      {5, kMinus, kMinus},
      {kMinus, -5, kMinus},
      {kPlus, kPlus, kPlus},
      {kMinus, kMinus, kMinus},
      {kPlus, kMinus, 0},  // opposite infinities add as plain numbers
      {kMinus, kPlus, 0},
      {-5, 3, -2},
      {kPlus - 2, 1, kPlus - 1},
      {kPlus - 1, 1, kPlus},  // reaching the largest value is +inf
      {kPlus - 1, kPlus - 1, kPlus},
      {kMinus + 2, -1, kMinus + 1},
      {kMinus + 1, -1, kMinus},  // reaching -inf
      {kMinus + 1, kMinus + 1, kMinus},
      {kPlus - 1, kMinus + 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(addInt64Saturated(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(NumericHelpersTest, AddIntValues) {
  // Unlike addInt64Saturated, adding opposite infinities is undefined here, not 0. Finite sums
  // agree between the two helpers.
  const BinaryIntCase cases[] = {
      {kUndef, 5, kUndef},
      {kPlus, kUndef, kUndef},
      {kPlus, kMinus, kUndef},
      {kMinus, kPlus, kUndef},
      {kPlus, kPlus, kPlus},
      {kPlus, -5, kPlus},
      {kMinus, kMinus, kMinus},
      {kMinus, 5, kMinus},
      {5, kPlus, kPlus},
      {5, kMinus, kMinus},
      {2, 3, 5},
      {-2, -3, -5},
      // Finite sums that leave the finite range saturate instead of wrapping.
      {kPlus - 1, kPlus - 1, kPlus},
      {kPlus - 1, 1, kPlus},
      {kMinus + 1, kMinus + 1, kMinus},
      {kMinus + 1, -1, kMinus},
      {kPlus - 1, kMinus + 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(addIntValues(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(NumericHelpersTest, SubIntValues) {
  // Subtraction mirrors addition: infinities of the same sign leave an undefined result, and
  // opposite ones keep the sign of the first operand. An infinite second operand flips its sign,
  // so 3 minus minus infinity is plus infinity.
  const BinaryIntCase cases[] = {
      {kUndef, 5, kUndef},
      {5, kUndef, kUndef},
      {kPlus, kPlus, kUndef},
      {kMinus, kMinus, kUndef},
      {kPlus, 3, kPlus},
      {kPlus, kMinus, kPlus},
      {kMinus, 3, kMinus},
      {kMinus, kPlus, kMinus},
      {3, kMinus, kPlus},
      {3, kPlus, kMinus},
      {3, 5, -2},
      {-3, -5, 2},
      // Finite differences that leave the finite range saturate.
      {kPlus - 1, kMinus + 1, kPlus},
      {kMinus + 1, kPlus - 1, kMinus},
      {kMinus + 1, 1, kMinus},
      {kPlus - 1, -1, kPlus},
      {kPlus - 1, kPlus - 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(subIntValues(c.a, c.b), c.expected) << c.a << " - " << c.b;
}

}  // namespace
}  // namespace vorlan
