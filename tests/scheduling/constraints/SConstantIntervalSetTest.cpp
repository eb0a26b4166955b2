/*
 * Checks an interval set's nearest-member queries, sort orders, printing and range tree against
 * answers that can be worked out independently. The random tests expand intervals into a std::set
 * of single values and read the expected answer from it, so intervals must stay short and finite
 * there. Fixed tables cover what the random rounds cannot pin down, such as index orders, infinite
 * ends and printed text. A set builds its tree only if it is marked before it is prepared and its
 * intervals are disjoint. Generators use fixed seeds, so a failure repeats on the next run.
 */
#include "scheduling/constraints/SConstantIntervalSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/model/SModel.h"

namespace vorlan {

using IntervalSetTestIntervals = std::vector<std::pair<std::int64_t, std::int64_t>>;

inline std::string intervalSetTestText(const IntervalSetTestIntervals& intervals) {
  std::ostringstream out;
  for (const auto& [lo, hi] : intervals) out << "[" << lo << "," << hi << "] ";
  return out.str();
}

// Random intervals over [0, span): overlapping, nested, touching or apart.
inline IntervalSetTestIntervals intervalSetTestRandom(std::mt19937& rng, int count, int span, bool disjoint) {
  IntervalSetTestIntervals out;
  // Each start is at or after the previous end, so neighbours share at most one point and the
  // result counts as disjoint. Zero lengths and zero gaps are possible, hence even repeated points
  // such as [3,3] [3,3]. The span plays no part in this branch.
  if (disjoint) {
    std::int64_t x = std::uniform_int_distribution<int>(-3, 3)(rng);
    for (int k = 0; k < count; ++k) {
      const std::int64_t lo = x + std::uniform_int_distribution<int>(0, 3)(rng);
      const std::int64_t hi = lo + std::uniform_int_distribution<int>(0, 3)(rng);
      out.emplace_back(lo, hi);
      x = hi;  // the next one may touch this one
    }
    // Built in ascending order, the intervals are shuffled so that the set under test cannot rely
    // on sorted input.
    std::shuffle(out.begin(), out.end(), rng);
    return out;
  }
  for (int k = 0; k < count; ++k) {
    const std::int64_t lo = std::uniform_int_distribution<int>(0, span - 1)(rng);
    // Ends may run past the span: the greatest start is span - 1 and the greatest length 6, so
    // values reach span + 5.
    out.emplace_back(lo, lo + std::uniform_int_distribution<int>(0, 6)(rng));
  }
  return out;
}

TEST(SConstantIntervalSetTest, LookupsAgreeWithMembershipScan) {
  std::mt19937 rng(112358);
  for (int round = 0; round < 120; ++round) {
    SModel model;
    const bool disjoint = round % 2 == 0;
    // Every third round has more than 100 intervals. Since disjointness alternates by parity, both
    // kinds meet both sizes: round 0 is disjoint and large, round 3 overlapping and large.
    const int count = round % 3 == 0 ? std::uniform_int_distribution<int>(101, 160)(rng)
                                     : std::uniform_int_distribution<int>(0, 12)(rng);
    const IntervalSetTestIntervals input = intervalSetTestRandom(rng, count, count * 3 + 5, disjoint);
    auto* set = model.create<SConstantIntervalSet>(input);
    SCOPED_TRACE(intervalSetTestText(input));
    std::set<std::int64_t> members;
    for (const auto& [lo, hi] : input) {
      for (std::int64_t v = lo; v <= hi; ++v) members.insert(v);
    }
    // The expected flag comes from comparing all pairs. [0,5] and [5,9] give 5 > 5, no overlap;
    // two copies of [0,2] give 2 > 0, an overlap, while two copies of the point [4,4] only touch.
    bool overlap = false;
    for (std::size_t i = 0; i < input.size(); ++i) {
      for (std::size_t j = i + 1; j < input.size(); ++j) {
        // Of the two, the one first by start (then end) must end at or
        // before the other's start: touching is allowed.
        const auto& [first, second] = std::minmax(input[i], input[j]);
        if (first.second > second.first) overlap = true;
      }
    }
    EXPECT_EQ(set->isDisjoint(), !overlap);
    // Queries run three values past both ends, so the infinite answers are covered too. An empty
    // set is queried over -3..3.
    const std::int64_t from = members.empty() ? -3 : *members.begin() - 3;
    const std::int64_t to = members.empty() ? 3 : *members.rbegin() + 3;
    for (std::int64_t a = from; a <= to; ++a) {
      const auto up = members.lower_bound(a);
      const std::int64_t next = up == members.end() ? kSPlusInf : *up;
      // upper_bound finds the first member above a, so the one before it is the greatest member at
      // or below a. If nothing precedes it, the answer is minus infinity and std::prev must not be
      // called.
      const auto down = members.upper_bound(a);
      const std::int64_t previous = down == members.begin() ? kSMinusInf : *std::prev(down);
      // The scan and search variants are called directly at every size, so both have to agree with
      // the general call whatever the number of intervals.
      ASSERT_EQ(set->scanNextValue(a), next) << "a=" << a;
      ASSERT_EQ(set->searchNextValue(a), next) << "a=" << a;
      ASSERT_EQ(set->nextValue(a), next) << "a=" << a;
      ASSERT_EQ(set->scanPreviousValue(a), previous) << "a=" << a;
      ASSERT_EQ(set->searchPreviousValue(a), previous) << "a=" << a;
      ASSERT_EQ(set->previousValue(a), previous) << "a=" << a;
    }
    // The allowed-range tree holds exactly the members, once built.
    set->markRestrictsFixedLength();
    set->prepare();
    EXPECT_TRUE(set->isPrepared());
    ASSERT_EQ(set->allowedRanges != nullptr, set->isDisjoint());
    if (set->allowedRanges) {
      for (std::int64_t v = from; v <= to; ++v) {
        ASSERT_EQ(set->allowedRanges->contains(v), members.count(v) == 1) << "v=" << v;
      }
    }
  }
}

TEST(SConstantIntervalSetTest, NamedCasesWithFewAndManyIntervals) {
  SModel model;
  auto* two = model.create<SConstantIntervalSet>(IntervalSetTestIntervals{{10, 20}, {0, 5}});
  // The same answers with more than 100 intervals: far ones added above.
  IntervalSetTestIntervals wide{{10, 20}, {0, 5}};
  // The 120 added intervals run from 1000..1003 to 2190..2193 and bring the total to 122. They lie
  // far above the named queries, so only the query at 21 changes its answer, from +oo to 1000.
  for (std::int64_t k = 0; k < 120; ++k) wide.emplace_back(1000 + 10 * k, 1003 + 10 * k);
  auto* many = model.create<SConstantIntervalSet>(wide);
  struct Row {
    std::int64_t a;
    std::int64_t next;
    std::int64_t previous;
  };
  const std::vector<Row> rows{{7, 10, 5}, {3, 3, 3}, {-1, 0, kSMinusInf}, {21, kSPlusInf, 20}, {5, 5, 5}, {10, 10, 10}};
  for (const Row& row : rows) {
    EXPECT_EQ(two->nextValue(row.a), row.next) << row.a;
    EXPECT_EQ(two->previousValue(row.a), row.previous) << row.a;
    EXPECT_EQ(many->nextValue(row.a), row.a == 21 ? 1000 : row.next) << row.a;
    EXPECT_EQ(many->previousValue(row.a), row.previous) << row.a;
  }
  EXPECT_EQ(many->nextValue(3000), kSPlusInf);
  // The last interval starts at 1000 + 10 * 119 = 2190 and ends at 2193, the greatest member.
  EXPECT_EQ(many->previousValue(3000), 2193);
  EXPECT_EQ(many->previousValue(1005), 1003);
  EXPECT_EQ(many->nextValue(1005), 1010);
}

TEST(SConstantIntervalSetTest, OrdersDisjointnessTreeAndPrint) {
  SModel model;
  auto* touching = model.create<SConstantIntervalSet>(IntervalSetTestIntervals{{5, 9}, {0, 5}});
  auto* overlapping = model.create<SConstantIntervalSet>(IntervalSetTestIntervals{{0, 5}, {4, 9}});
  auto* mixed = model.create<SConstantIntervalSet>(IntervalSetTestIntervals{{3, 3}, {0, 4}, {0, 2}, {7, 9}, {-2, 4}});
  EXPECT_TRUE(touching->isDisjoint());
  EXPECT_FALSE(overlapping->isDisjoint());
  // The orders hold input indices. Equal starts go by end ascending: {0,2} at index 2 comes before
  // {0,4} at index 1.
  EXPECT_EQ(mixed->byStart, (std::vector<std::uint32_t>{4, 2, 1, 0, 3}));
  // Two intervals end at 4; the one starting at 0, index 1, precedes the one starting at -2, index
  // 4.
  EXPECT_EQ(mixed->byEndDesc, (std::vector<std::uint32_t>{3, 1, 4, 0, 2}));
  // Lengths 0, 4, 2, 2, 6; the two of length 2 by end descending.
  EXPECT_EQ(mixed->byLengthDesc, (std::vector<std::uint32_t>{4, 1, 3, 2, 0}));
  for (auto* set : {touching, overlapping}) set->markRestrictsFixedLength();
  overlapping->prepare();
  EXPECT_EQ(overlapping->allowedRanges, nullptr);
  EXPECT_TRUE(overlapping->isPrepared());
  // Without the mark no tree either.
  auto* unmarked = model.create<SConstantIntervalSet>(IntervalSetTestIntervals{{0, 1}, {4, 6}});
  unmarked->prepare();
  EXPECT_EQ(unmarked->allowedRanges, nullptr);
  const std::string head = touching->print(false) + sObjectPrintPadding(*touching);
  // Before prepare the intervals print in input order; the same check after prepare expects them
  // by start.
  EXPECT_EQ(touching->print(true), head + "constant_interval_set(5..9, 0..5)");
  touching->prepare();
  ASSERT_NE(touching->allowedRanges, nullptr);
  // The touching intervals 0..5 and 5..9 share the value 5, so the tree holds them as one range.
  EXPECT_EQ(touching->allowedRanges->toVector(), (std::vector<SIntRange>{{0, 9}}));
  EXPECT_EQ(touching->print(true), head + "constant_interval_set(0..5, 5..9)");
  EXPECT_EQ(touching->print(false).front(), 'W');
  auto* single = model.create<SConstantIntervalSet>(IntervalSetTestIntervals{{4, 4}, {6, kSPlusInf}});
  EXPECT_NE(single->print(true).find("constant_interval_set(4, 6..+oo)"), std::string::npos) << single->print(true);
  IntervalSetTestIntervals forty;
  for (std::int64_t k = 0; k < 40; ++k) forty.emplace_back(3 * k, 3 * k + 1);
  auto* longer = model.create<SConstantIntervalSet>(forty);
  const std::string text = longer->print(true);
  // Interval 30 is 90..91, the 31st and last one printed. Interval 31, 93..94, must give way to
  // the dots.
  EXPECT_NE(text.find("90..91, ...)"), std::string::npos) << text;
  EXPECT_EQ(text.find("93..94"), std::string::npos) << text;
  auto* none = model.create<SConstantIntervalSet>(IntervalSetTestIntervals{});
  EXPECT_EQ(none->nextValue(0), kSPlusInf);
  EXPECT_EQ(none->previousValue(0), kSMinusInf);
  // An empty set counts as disjoint, so it still gets a tree, one without ranges.
  none->markRestrictsFixedLength();
  none->prepare();
  ASSERT_NE(none->allowedRanges, nullptr);
  EXPECT_EQ(none->allowedRanges->rangeCount(), 0U);
}

TEST(RangeTreeTest, RemovalsAgainstValueSet) {
  std::mt19937 rng(2718);
  for (int round = 0; round < 300; ++round) {
    const std::int64_t lo = std::uniform_int_distribution<int>(-5, 5)(rng);
    // The upper bound may be lo - 1, which starts the tree empty.
    const std::int64_t hi = lo + std::uniform_int_distribution<int>(-1, 30)(rng);
    RangeTree tree(lo, hi);
    std::set<std::int64_t> kept;
    for (std::int64_t v = lo; v <= hi; ++v) kept.insert(v);
    std::ostringstream trace;
    trace << "[" << lo << "," << hi << "]";
    for (int step = 0; step < 6; ++step) {
      const std::int64_t after = std::uniform_int_distribution<int>(-8, 38)(rng);
      // Both bounds of a removal are exclusive: (2,5) removes 3 and 4. With before at after - 1,
      // after or after + 1 there is nothing between them, and the tree must stay unchanged.
      const std::int64_t before = after + std::uniform_int_distribution<int>(-1, 8)(rng);
      trace << " -(" << after << "," << before << ")";
      tree.remove(after, before);
      for (std::int64_t v = after + 1; v < before; ++v) kept.erase(v);
      // Kept values lie within -5..35, so this window also asks below and above everything in the
      // tree.
      for (std::int64_t v = -10; v <= 40; ++v) {
        ASSERT_EQ(tree.contains(v), kept.count(v) == 1) << trace.str() << " v=" << v;
        const auto up = kept.lower_bound(v);
        ASSERT_EQ(tree.nextAllowed(v), up == kept.end() ? kSPlusInf : *up) << trace.str() << " v=" << v;
        const auto down = kept.upper_bound(v);
        ASSERT_EQ(tree.previousAllowed(v), down == kept.begin() ? kSMinusInf : *std::prev(down))
            << trace.str() << " v=" << v;
      }
      // Ranges are separated by removed values.
      const std::vector<SIntRange> ranges = tree.toVector();
      for (std::size_t k = 0; k + 1 < ranges.size(); ++k) ASSERT_LT(ranges[k].max + 1, ranges[k + 1].min);
    }
  }
}

}  // namespace vorlan
