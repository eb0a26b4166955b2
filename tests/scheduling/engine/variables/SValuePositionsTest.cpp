/*
 * Checks two pieces of integer-domain code: the map from a listed value to its index, and the
 * shifting and growing of enumerated domains. The map tests build one from an ascending list, pin
 * which of four lookup modes the list's shape selects, then query positions, with a linear search
 * as the reference. The domain tests compare results with a sorted set or with literal lists.
 * Random rounds use fixed seeds, so a given standard library replays the same cases, and the
 * scoped trace prints the failing input.
 */
#include "scheduling/engine/variables/SValuePositions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/SError.h"

namespace vorlan {

namespace valuepositionstest {

std::string listText(const std::vector<std::int64_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

// Values first, first + step, ... (count of them).
std::vector<std::int64_t> spread(std::int64_t first, std::int64_t step, int count) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(first + step * i);
  return out;
}

// One list and the lookup mode its length and span must select; the values have to be strictly
// ascending, since the constructor throws otherwise.
struct ModeCase {
  const char* name;
  std::vector<std::int64_t> values;
  std::int32_t mode;
};

TEST(SValuePositions, ModeFollowsTheShapeOfTheValues) {
  const std::vector<ModeCase> cases = {
      {"consecutive", {10, 11, 12}, 0},
      {"short span", {10, 13, 20}, 1},
      {"span at twice the count minus one", spread(0, 2, 10), 1},  // span 18 <= 19
      {"forty spread values", spread(0, 3, 40), 2},                 // span 117 > 79
      {"sixty-four spread values", spread(-500, 7, 64), 2},
      {"one hundred spread values", spread(0, 3, 100), 3},  // span 297 > 199
      {"single value", {42}, 0},
      {"empty", {}, 0},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + listText(c.values));
    const SValuePositions map(c.values);
    EXPECT_EQ(map.mode, c.mode);
    // Whatever the mode, a listed value maps to its index, so 20 in {10, 13, 20} gives 2. The
    // empty list skips this loop and checks only the mode.
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(map.positionOf(c.values[i]), i);
  }
  EXPECT_EQ(SValuePositions({10, 11, 12}).positionOf(12), 2U);
  EXPECT_EQ(SValuePositions({10, 13, 20}).positionOf(13), 1U);
}

// Every mode answers the index of a listed value and "not found" for any
// other value, below, between and above the listed ones.
TEST(SValuePositions, AgreesWithALinearSearchAndAnswersNotFoundOtherwise) {
  std::mt19937_64 rng(20270101);
  int modesSeen[4] = {0, 0, 0, 0};
  for (int round = 0; round < 400; ++round) {
    const int count = std::uniform_int_distribution<int>(1, 120)(rng);
    // The largest gap is drawn once per round, so lists range from fully consecutive (1) to sparse
    // (up to 5), which lets one generator reach different modes.
    const std::int64_t maxGap = std::uniform_int_distribution<std::int64_t>(1, 5)(rng);
    std::int64_t v = std::uniform_int_distribution<std::int64_t>(-1000, 1000)(rng);
    std::vector<std::int64_t> values;
    for (int i = 0; i < count; ++i) {
      values.push_back(v);
      // A gap of at least 1 keeps the list strictly ascending, as the constructor requires.
      v += std::uniform_int_distribution<std::int64_t>(1, maxGap)(rng);
    }
    SCOPED_TRACE(listText(values));
    const SValuePositions map(values);
    ASSERT_GE(map.mode, 0);
    ASSERT_LE(map.mode, 3);
    ++modesSeen[map.mode];
    // The range runs three past either end, so misses below and above are probed as well as those
    // in gaps.
    for (std::int64_t w = values.front() - 3; w <= values.back() + 3; ++w) {
      const auto it = std::find(values.begin(), values.end(), w);
      const std::uint32_t expected =
          it == values.end() ? SValuePositions::kNotFound : static_cast<std::uint32_t>(it - values.begin());
      ASSERT_EQ(map.positionOf(w), expected) << "value " << w << " mode " << map.mode;
    }
  }
  // Guards the test itself: if the generator stopped producing some mode, the comparison above
  // would pass without having exercised it.
  for (int m = 0; m < 4; ++m) EXPECT_GT(modesSeen[m], 0) << "mode " << m;
}

TEST(SValuePositions, ExtremeValuesAndUnsortedListsAreHandled) {
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min() + 1;
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max() - 1;
  // The span hi - lo is 2^64 - 3, too large for a signed 64-bit integer, so choosing the mode must
  // not rely on a signed difference.
  const SValuePositions wide({lo, 0, hi});
  EXPECT_EQ(wide.mode, 2);
  EXPECT_EQ(wide.positionOf(lo), 0U);
  EXPECT_EQ(wide.positionOf(0), 1U);
  EXPECT_EQ(wide.positionOf(hi), 2U);
  EXPECT_EQ(wide.positionOf(1), SValuePositions::kNotFound);
  EXPECT_EQ(wide.positionOf(std::numeric_limits<std::int64_t>::max()), SValuePositions::kNotFound);
  const SValuePositions top({hi - 1, hi});
  EXPECT_EQ(top.mode, 0);
  EXPECT_EQ(top.positionOf(hi), 1U);
  // hi + 1 is exactly the int64 maximum, so the probe itself does not overflow.
  EXPECT_EQ(top.positionOf(hi + 1), SValuePositions::kNotFound);
  EXPECT_EQ(SValuePositions().positionOf(0), SValuePositions::kNotFound);
  // Descending and duplicate lists are both rejected with SError, because positions are defined
  // only for strictly ascending values.
  EXPECT_THROW(SValuePositions({3, 1}), SError);
  EXPECT_THROW(SValuePositions({1, 1}), SError);
}

TEST(SEnumDomainShiftedCopy, MovesEveryValueByTheShift) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    // The set sorts and drops duplicates, so a round may hold fewer values than count.
    std::set<std::int64_t> values;
    const int count = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int i = 0; i < count; ++i) values.insert(std::uniform_int_distribution<std::int64_t>(-40, 40)(rng));
    const std::int64_t shift = std::uniform_int_distribution<std::int64_t>(-100, 100)(rng);
    const SEnumDomain d =
        values.empty() ? SEnumDomain() : SEnumDomain(std::vector<std::int64_t>(values.begin(), values.end()));
    const SEnumDomain s = SEnumDomain::shiftedCopy(d, shift);
    SCOPED_TRACE(d.print() + " + " + std::to_string(shift));
    std::vector<std::int64_t> expected;
    for (std::int64_t v : values) expected.push_back(v + shift);
    EXPECT_EQ(s.values(), expected);
    EXPECT_EQ(s.empty(), values.empty());
    if (!values.empty()) {
      EXPECT_EQ(s.min, *values.begin() + shift);
      EXPECT_EQ(s.max, *values.rbegin() + shift);
    }
    // Shifted values lie within -140..140, so this window covers them all with a margin of ten; w
    // - shift maps each probe back to the original set.
    for (std::int64_t w = -150; w <= 150; ++w) EXPECT_EQ(s.contains(w), values.count(w - shift) == 1) << w;
  }
  const SEnumDomain s = SEnumDomain::shiftedCopy(SEnumDomain({2, 4}), 10);
  EXPECT_EQ(s.values(), (std::vector<std::int64_t>{12, 14}));
  EXPECT_EQ(s.min, 12);
  EXPECT_EQ(s.max, 14);
  // Infinite bounds stay infinite.
  SEnumDomain inf;
  // Adding 5 to the maximum would overflow, and adding it to the minimum would turn an infinite
  // bound into a finite one.
  inf.min = std::numeric_limits<std::int64_t>::min();
  inf.max = std::numeric_limits<std::int64_t>::max();
  const SEnumDomain shiftedInf = SEnumDomain::shiftedCopy(inf, 5);
  EXPECT_EQ(shiftedInf.min, inf.min);
  EXPECT_EQ(shiftedInf.max, inf.max);
  const SEnumDomain none = SEnumDomain::shiftedCopy(SEnumDomain(), 3);
  EXPECT_TRUE(none.empty());
}

TEST(SEnumDomainAddValue, AddsReBasesAndRefusesDuplicates) {
  SEnumDomain d;
  EXPECT_TRUE(d.addValue(5));
  EXPECT_EQ(d.min, 5);
  EXPECT_EQ(d.max, 5);
  EXPECT_EQ(d.values(), (std::vector<std::int64_t>{5}));
  SEnumDomain e = SEnumDomain::range(5, 9);
  EXPECT_TRUE(e.removeValue(7));
  // 3 lies below the current minimum, so the domain has to extend downwards while 4 and the
  // removed 7 stay out.
  EXPECT_TRUE(e.addValue(3));
  EXPECT_EQ(e.values(), (std::vector<std::int64_t>{3, 5, 6, 8, 9}));
  EXPECT_EQ(e.min, 3);
  // Adding a value already present returns false and leaves the domain as it was.
  EXPECT_FALSE(e.addValue(6));
  EXPECT_EQ(e.values(), (std::vector<std::int64_t>{3, 5, 6, 8, 9}));
}

}  // namespace valuepositionstest

}  // namespace vorlan
