/*
 * Pins what the shared numeric helpers return at the edges: NaN, signed zeros, infinities, and the
 * int64 values reserved for infinite and undefined. Most tests loop over a table of inputs and
 * expected results and share nothing but the constants, so a row can be added without touching the
 * others. Doubles whose sign of zero or NaN matters go through sameDouble, because EXPECT_EQ takes
 * 0.0 for -0.0 and never matches NaN.
 */
#include "presolve/graph/ExtendedValues.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/SaturatedHelpers.h"

namespace vorlan {
namespace extended_values_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The infinities are 2^63 - 1 and its negation, so negating one gives the other; undefined is
// -2^63, one below minus infinity.
constexpr std::int64_t kPlus = kIntPlusInfinity;
constexpr std::int64_t kMinus = kIntMinusInfinity;
constexpr std::int64_t kUndef = kIntUndefined;
constexpr std::int64_t kTwo30 = std::int64_t{1} << 30;
constexpr std::int64_t kTwo40 = std::int64_t{1} << 40;

// Equal bit patterns: tells 0.0 from -0.0 and matches NaN with NaN.
bool sameDouble(double x, double y) {
  // NaN needs its own test because two NaNs may differ in sign or payload bits.
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y) || (std::isnan(x) && std::isnan(y));
}

// A NaN in either position must win. A plain a < b ? a : b would not do: it gives 1 for (NaN, 1),
// since comparisons with NaN are false.
TEST(ExtendedValuesTest, NanMinAndMax) {
  const struct {
    double a, b, min, max;
  } cases[] = {
      {kNaN, 1, kNaN, kNaN},
      {1, kNaN, kNaN, kNaN},
      {kNaN, kNaN, kNaN, kNaN},
      {1, 2, 1, 2},
      {2, 1, 1, 2},
      {-kInf, kInf, -kInf, kInf},
      {-0.0, 0.0, 0.0, 0.0},  // neither is smaller or larger: the second argument
      {0.0, -0.0, -0.0, -0.0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameDouble(nanMin(c.a, c.b), c.min)) << "nanMin(" << c.a << ", " << c.b << ") = " << nanMin(c.a, c.b);
    EXPECT_TRUE(sameDouble(nanMax(c.a, c.b), c.max)) << "nanMax(" << c.a << ", " << c.b << ") = " << nanMax(c.a, c.b);
  }
}

TEST(ExtendedValuesTest, Int64BitsAsDouble) {
  // The bits are reinterpreted, not converted: converting the integer holding the bits of 1.5
  // would give about 4.6e18.
  EXPECT_EQ(int64BitsAsDouble(std::bit_cast<std::int64_t>(1.5)), 1.5);
  EXPECT_EQ(int64BitsAsDouble(std::bit_cast<std::int64_t>(-kInf)), -kInf);
  EXPECT_TRUE(sameDouble(int64BitsAsDouble(kUndef), -0.0));  // the sign bit alone
  EXPECT_TRUE(std::isnan(int64BitsAsDouble(std::bit_cast<std::int64_t>(kNaN))));
}

// Equal ends print once, so an undefined pair gives one number, while NaN differs from itself and
// prints twice. Reversed ranges are printed as they stand, and integer infinities as plain
// numbers.
TEST(ExtendedValuesTest, RangeTexts) {
  const struct {
    Int64Interval range;
    const char* text;
  } ints[] = {
      {{3, 3}, "3"},
      {{-2, 5}, "-2..5"},
      {{1, -1}, "1..-1"},
      {{kMinus, kPlus}, "-9223372036854775807..9223372036854775807"},
      {{kUndef, kUndef}, "-9223372036854775808"},
  };
  for (const auto& c : ints) EXPECT_EQ(intRangeToString(c.range), c.text);
  const struct {
    DoubleInterval range;
    const char* text;
  } doubles[] = {{{2.5, 2.5}, "2.5"}, {{0, 1}, "0..1"}, {{kNaN, kNaN}, "nan..nan"}, {{-kInf, 1e20}, "-inf..1e+20"}};
  for (const auto& c : doubles) EXPECT_EQ(doubleIntervalText(c.range), c.text);
}

// The members of the family that keep their names in core and in the
// interval layer, on the edge cases their callers rely on.
struct IntCase {
  // Each row wraps its call in a lambda, so one table can hold helpers with different parameters.
  const char* label;
  std::function<std::int64_t()> compute;
  std::int64_t expected;
};

// The floor forgives tiny gaps: 2.9999995 gives 3, but 2.5 gives 2. 1e19 exceeds 2^63, about
// 9.2e18, so it becomes undefined rather than saturating. Zero beats infinity in a product, yet
// undefined beats zero, and 2^40 * 2^30 = 2^70 saturates.
TEST(ExtendedValuesTest, IntegerEdgeCasesOfTheSharedHelpers) {
  const std::vector<IntCase> cases = {
      {"floorToInt64Checked(2.9999995)", [] { return floorToInt64Checked(2.9999995); }, 3},
      {"floorToInt64Checked(2.5)", [] { return floorToInt64Checked(2.5); }, 2},
      {"floorToInt64Checked(-0.5)", [] { return floorToInt64Checked(-0.5); }, -1},
      {"floorToInt64Checked(NaN)", [] { return floorToInt64Checked(kNaN); }, kUndef},
      {"floorToInt64Checked(1e19)", [] { return floorToInt64Checked(1e19); }, kUndef},
      {"floorToInt64Checked(-1e19)", [] { return floorToInt64Checked(-1e19); }, kUndef},
      {"saturatedMultiply(0, +inf)", [] { return multiplyInt64Saturated(0, kPlus); }, 0},
      {"saturatedMultiply(-3, 4)", [] { return multiplyInt64Saturated(-3, 4); }, -12},
      {"saturatedMultiply(2^40, 2^30)", [] { return multiplyInt64Saturated(kTwo40, kTwo30); }, kPlus},
      {"saturatedMultiply(-2^40, 2^30)", [] { return multiplyInt64Saturated(-kTwo40, kTwo30); }, kMinus},
      {"saturatedMultiply(undefined, 0)", [] { return multiplyInt64Saturated(kUndef, 0); }, kUndef},
      {"saturatedMultiply(+inf, -1)", [] { return multiplyInt64Saturated(kPlus, -1); }, kMinus},
      {"saturatedMax(5, undefined)", [] { return saturatedMax(5, kUndef); }, kUndef},
      {"saturatedMin(5, undefined)", [] { return saturatedMin(5, kUndef); }, kUndef},
      {"addWithInfinities(+inf, -inf)", [] { return addIntValues(kPlus, kMinus); }, kUndef},
      {"addWithInfinities(-inf, 7)", [] { return addIntValues(kMinus, 7); }, kMinus},
      {"addWithInfinities(7, +inf)", [] { return addIntValues(7, kPlus); }, kPlus},
      {"addWithInfinities(2, 3)", [] { return addIntValues(2, 3); }, 5},
  };
  for (const IntCase& c : cases) EXPECT_EQ(c.compute(), c.expected) << c.label;
}

TEST(ExtendedValuesTest, DoubleEdgeCasesOfTheSharedHelpers) {
  EXPECT_EQ(int64ToDouble(kMinus), -kInf);
  EXPECT_TRUE(std::isnan(int64ToDouble(kUndef)));
  EXPECT_EQ(int64ToDouble(5), 5.0);
  // A point at NaN has no members, so it becomes the reversed pair [1, -1] instead of [NaN, NaN].
  EXPECT_EQ(pointDoubleInterval(3.5), (DoubleInterval{3.5, 3.5}));
  EXPECT_EQ(pointDoubleInterval(kNaN), (DoubleInterval{1, -1}));
}

}  // namespace
}  // namespace vorlan
