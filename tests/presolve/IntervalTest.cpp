/*
 * Pins down how double and integer intervals behave at their edges: empty and NaN ends,
 * infinities, rounding, saturation and text. Tables of inputs and hand-computed results are run
 * through the predicates, builders and conversions, and ends are compared exactly, so the pair [1,
 * -1] for an empty result is part of what is tested. The tests share three constants and no other
 * state, so they can run in any order.
 */
#include "presolve/Interval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "core/RoundingModeGuard.h"

namespace vorlan {
namespace interval_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The integer infinities are kMax and -kMax, which toFloatInterval turns into infinite doubles.
// That leaves -2^63, one below -kMax, free for kIntUndefined.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(IntervalTest, PredicatesAreFalseForEmptyIntervalsAndNaN) {
  struct Case {
    DoubleInterval i;
    double x;
    bool greater, less, greaterOrEqual, lessOrEqual, contains;
  };
  // The row [1, -1] against 0 needs an explicit emptiness check: on bare ends, 1 > 0 and -1 < 0
  // would both report true. An infinite end counts as a member, so [-inf, inf] contains inf.
  const Case cases[] = {
      {{1, 3}, 0, true, false, true, false, false},  {{1, 3}, 1, false, false, true, false, true},
      {{1, 3}, 3, false, false, false, true, true},  {{1, 3}, 4, false, true, false, true, false},
      {{1, 3}, kNaN, false, false, false, false, false}, {{1, -1}, 0, false, false, false, false, false},
      {{kNaN, 3}, 2, false, false, false, false, false}, {{-kInf, kInf}, kInf, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.i.lo << ", " << c.i.hi << "] against " << c.x);
    EXPECT_EQ(c.i.isGreaterThan(c.x), c.greater);
    EXPECT_EQ(c.i.isLessThan(c.x), c.less);
    EXPECT_EQ(c.i.isGreaterOrEqual(c.x), c.greaterOrEqual);
    EXPECT_EQ(c.i.isLessOrEqual(c.x), c.lessOrEqual);
    EXPECT_EQ(c.i.contains(c.x), c.contains);
    EXPECT_EQ(c.i.intersectsPoint(c.x), c.contains);
  }
  // Touching ends intersect, here in the point 3. The crossed pair [2, 1] is empty and meets
  // nothing, although both of its ends lie inside [1, 3].
  EXPECT_TRUE((DoubleInterval{1, 3}.intersects({3, 5})));
  EXPECT_FALSE((DoubleInterval{1, 3}.intersects({4, 5})));
  EXPECT_FALSE((DoubleInterval{1, 3}.intersects({2, 1})));
}

TEST(IntervalTest, BuildersNormaliseEmptyPairs) {
  // Braces keep the ends as written, while the builders rewrite a crossed or NaN pair to [1, -1],
  // so that empty results compare equal.
  EXPECT_EQ(makeDoubleInterval(2, 1), (DoubleInterval{1, -1}));
  EXPECT_EQ(makeDoubleInterval(kNaN, 1), (DoubleInterval{1, -1}));
  EXPECT_EQ(makeDoubleInterval(-kInf, 1), (DoubleInterval{-kInf, 1}));
  EXPECT_EQ(pointDoubleInterval(kNaN), (DoubleInterval{1, -1}));
  EXPECT_EQ(pointDoubleInterval(2.5), (DoubleInterval{2.5, 2.5}));
  EXPECT_TRUE(DoubleInterval{}.isEmpty());
  EXPECT_TRUE(Int64Interval{}.isEmpty());

  // Conversion to integers rounds inward: 1.5 goes up to 2 and 3.2 down to 3. For [1.2, 1.8] this
  // gives 2 and 1, which cross, hence the empty pair.
  EXPECT_EQ(toIntInterval({1.5, 3.2}), (Int64Interval{2, 3}));
  EXPECT_EQ(toIntInterval({1.9999999, 3.0000001}), (Int64Interval{2, 3}));
  EXPECT_EQ(toIntInterval({-kInf, kInf}), (Int64Interval{-kMax, kMax}));
  EXPECT_EQ(toIntInterval({1.2, 1.8}), (Int64Interval{1, -1}));
  EXPECT_EQ(toIntInterval({1, -1}), (Int64Interval{1, -1}));
}

TEST(IntervalTest, ConversionsToDoublesAndIntersectionsKeepTheEncodings) {
  EXPECT_EQ(toFloatInterval({-kMax, kMax}), (DoubleInterval{-kInf, kInf}));
  EXPECT_EQ(toFloatInterval({kMax, kMax}), (DoubleInterval{kInf, kInf}));
  EXPECT_EQ(toFloatInterval({-3, 7}), (DoubleInterval{-3, 7}));
  // kIntUndefined is not read as an infinity; it converts to the number -2^63, which a double
  // holds exactly.
  EXPECT_EQ(toFloatInterval({kIntUndefined, 0}), (DoubleInterval{-9223372036854775808.0, 0}));
  EXPECT_EQ(toFloatInterval({5, 4}), (DoubleInterval{1, -1}));
  // Ends no double holds are rounded outward; powers of two stay exact.
  EXPECT_EQ(toFloatInterval({900719925474099300, 900719925474099300}),
            (DoubleInterval{900719925474099200.0, 900719925474099328.0}));
  // Just above -2^63 doubles lie 1024 apart, so -2^63 + 2 falls between -2^63 and -2^63 + 1024.
  EXPECT_EQ(toFloatInterval({-9223372036854775806, -9223372036854775806}),
            (DoubleInterval{-9223372036854775808.0, -9223372036854774784.0}));
  EXPECT_EQ(toFloatInterval({std::int64_t{1} << 62, std::int64_t{1} << 62}), (DoubleInterval{0x1p62, 0x1p62}));
  EXPECT_EQ(toFloatInterval({(std::int64_t{1} << 53) + 1, (std::int64_t{1} << 53) + 1}),
            (DoubleInterval{0x1p53, 0x1p53 + 2}));

  // The two empty operands are encoded differently, so the result shows which operand was handed
  // back.
  const DoubleInterval nanLow{kNaN, 2};
  const DoubleInterval crossed{3, 2};
  const DoubleInterval a = intersectDoubleIntervals(nanLow, {0, 1});  // an empty first operand as it is
  // NaN is unequal to itself, so this result has to be checked end by end.
  EXPECT_TRUE(std::isnan(a.lo) && a.hi == 2);
  EXPECT_EQ(intersectDoubleIntervals({0, 1}, crossed), crossed);  // else an empty second as it is
  EXPECT_EQ(intersectDoubleIntervals({0, 5}, {3, 9}), (DoubleInterval{3, 5}));
  // With neither operand empty, the larger low end 2 and the smaller high end 1 cross, and the
  // result is normalised.
  EXPECT_EQ(intersectDoubleIntervals({0, 1}, {2, 3}), (DoubleInterval{1, -1}));

  EXPECT_TRUE(isIntegerValue(3.0));
  EXPECT_TRUE(isIntegerValue(-0.0));
  EXPECT_FALSE(isIntegerValue(2.5));
  EXPECT_FALSE(isIntegerValue(kNaN));
}

// Differences that leave the finite range saturate to the infinity of their
// sign, as sums do, instead of wrapping around; widths are built from them.
TEST(IntervalTest, SaturatingSubSaturatesLikeSaturatingAdd) {
  struct Case {
    std::int64_t a, b, difference;
  };
  // kMax / 2 + 1 is 2^62. The fourth row gives -2^63, which int64 can hold but which is
  // kIntUndefined, so it must saturate to -kMax as well.
  const Case cases[] = {
      {-kMax + 1, 5, -kMax},
      {kMax - 2, -10, kMax},
      {kMax / 2 + 1, -(kMax / 2 + 1), kMax},
      {-(kMax / 2 + 1), kMax / 2 + 1, -kMax},
      {10, 3, 7},
      {kMax, 5, kMax},
      {5, kMax, -kMax},
      {kIntUndefined, 5, kIntUndefined},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturatingSub(c.a, c.b), c.difference) << c.a << " - " << c.b;
    // Negating kIntUndefined would overflow, which is undefined for signed integers. An infinite b
    // is checked by the table alone.
    if (c.b != kMax && c.b != kIntUndefined) {
      EXPECT_EQ(saturatingSub(c.a, c.b), saturatingAdd(c.a, -c.b)) << c.a << " - " << c.b;
    }
  }
  EXPECT_EQ((Int64Interval{-kMax + 1, kMax - 1}.width()), kMax);
  EXPECT_EQ((Int64Interval{-kMax, 3}.width()), kMax);
  // Infinity minus itself has no value, so this width is undefined rather than 0.
  EXPECT_EQ((Int64Interval{kMax, kMax}.width()), kIntUndefined);
  EXPECT_EQ((Int64Interval{-4, 6}.width()), 10);
}

// glibc's printf prints 0.7 as "0.699999" under downward rounding; the text
// of an interval must not depend on the mode it is written in.
TEST(IntervalTest, TextIsTheSameUnderEveryRoundingMode) {
  struct Case {
    DoubleInterval x;
    const char* text;
  };
  const Case cases[] = {
      {{0.7, 0.7}, "0.7"},
      {{-kInf, kInf}, "-inf..inf"},
      {{1.0 / 3, 2}, "0.333333..2"},
      {{0.1, 1234567.0}, "0.1..1.23457e+06"},
      {{1, -1}, "1..-1"},
  };
  for (const std::uint32_t mode : {RoundingModeGuard::kToNearest, RoundingModeGuard::kDownward,
                                   RoundingModeGuard::kUpward, RoundingModeGuard::kTowardZero}) {
    for (const Case& c : cases) {
      // The mode is set before either text is made and stays in force for the whole pass. Six
      // significant digits are expected, as 1234567 becomes 1.23457e+06.
      RoundingModeGuard guard(mode);
      const std::string text = doubleIntervalText(c.x);
      std::ostringstream out;
      streamDoubleInterval(out, c.x);
      const std::string streamed = out.str();
      EXPECT_EQ(text, c.text) << "rounding mode " << mode;
      EXPECT_EQ(streamed, c.text) << "rounding mode " << mode;
    }
  }
}

// An integral range read as a double, and back: the integer infinities are
// the numbers -2^63 and 2^63, and every integral value whose reading lies in
// a range is kept by the inverse.
TEST(IntervalTest, IntegralRangesReadAsDoublesAndBack) {
  constexpr double k63 = 0x1p63;
  const struct {
    DoubleInterval integral;
    DoubleInterval read;
  } readings[] = {
      {{-kInf, kInf}, {-k63, k63}},  {{kInf, kInf}, {k63, k63}},  {{-kInf, -kInf}, {-k63, -k63}},
      {{-3, 7}, {-3, 7}},            {{2, kInf}, {2, k63}},       {{1, -1}, {1, -1}},
  };
  for (const auto& c : readings) {
    SCOPED_TRACE(doubleIntervalText(c.integral));
    EXPECT_EQ(integralReadAsDouble(c.integral), c.read);
  }
  // The inverse may return more than the exact set. Only 2^53 and 2^53 + 1 read as 2^53, yet the
  // range is [2^53 - 1, 2^53 + 2], because 2^53 + 1 is no double. Ranges beyond 2^63, about
  // 9.22e18, hold no reading and give the empty pair.
  const struct {
    DoubleInterval read;
    DoubleInterval integral;
  } inverses[] = {
      {{-k63, k63}, {-kInf, kInf}},
      {{k63, k63}, {k63 - 1024, kInf}},  // INT64_MAX - 1 reads as 2^63 too
      {{-3, 7}, {-3, 7}},
      {{0x1p53, 0x1p53}, {0x1p53 - 1, 0x1p53 + 2}},  // 2^53 + 1 reads as 2^53
      {{1e19, kInf}, {1, -1}},
      {{-kInf, -1e19}, {1, -1}},
      {{1, -1}, {1, -1}},
  };
  for (const auto& c : inverses) {
    SCOPED_TRACE(doubleIntervalText(c.read));
    EXPECT_EQ(integralValuesReadIn(c.read), c.integral);
  }
}

}  // namespace
}  // namespace vorlan
