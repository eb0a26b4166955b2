/*
 * Pins the exact text produced for integers, floats and ranges, above all near the int64 limits,
 * where values are written relative to infinity.
 */
#include "scheduling/engine/variables/SValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vorlan {

TEST(SValues, FormatValueWritesTheInfinitiesAndTheirNeighbours) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Offsets up to 9 from an infinity are written symbolically, while 10 switches to plain digits.
  // Both kMin and -kMax, which is kMin + 1, print as "-oo", so negative offsets count from -kMax.
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {kMax, "+oo"},          {kMax - 1, "+oo-1"},      {kMax - 2, "+oo-2"},     {kMax - 9, "+oo-9"},
      {kMax - 10, "9223372036854775797"}, {-kMax, "-oo"}, {kMin, "-oo"},         {-kMax + 1, "-oo+1"},
      {-kMax + 9, "-oo+9"},   {-kMax + 10, "-9223372036854775797"}, {42, "42"}, {0, "0"}, {-7, "-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatValue(c.value), c.text) << c.value;
}

TEST(SValues, FormatFloatValueAndRanges) {
  EXPECT_EQ(formatFloatValue(-INFINITY), "-oo");
  EXPECT_EQ(formatFloatValue(INFINITY), "+oo");
  EXPECT_EQ(formatFloatValue(2.5), "2.5");
  // Equal bounds collapse to a single value.
  EXPECT_EQ(formatRange(3, 3), "3");
  EXPECT_EQ(formatRange(0, kSPlusInf), "0..+oo");
  EXPECT_EQ(formatFloatRange(-INFINITY, 1.5), "-oo..1.5");
  EXPECT_EQ(formatFloatRange(1.5, 1.5), "1.5");
}

}  // namespace vorlan
