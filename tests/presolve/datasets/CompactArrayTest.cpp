/*
 * Tests a run-length array that stores a sequence as runs of equal values together with prefix
 * sums, value bounds and a hash. Arrays are built step by step or from a plain vector, then joined
 * and sliced, and the outcome is compared either with runs written out by hand or with the
 * expanded sequence. The closing sentinel run, whose start is the length and whose value is 0, is
 * part of what the tests fix. Special values get cases of their own: infinities, undefined sums,
 * saturation and NaN.
 */
#include "presolve/datasets/CompactArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/datasets/HashOracle.h"

namespace vorlan {
namespace compact_array_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Step = std::pair<std::int64_t, std::int64_t>;  // (count, value)
using IntRun = CompactRun<std::int64_t>;

std::string stepsText(const std::vector<Step>& steps) {
  std::ostringstream text;
  for (const Step& s : steps) text << "(" << s.first << " x " << s.second << ") ";
  return text.str();
}

// Recomputes the hash from the public runs: the number of runs, then start and value of each,
// without the sentinel. The length is thus not hashed, and prefix sums and bounds play no part.
template <class T>
std::uint64_t oracleArrayHash(const CompactArray<T>& array) {
  OracleHash h;
  h.word(array.runs().size() - 1);
  for (std::size_t k = 0; k + 1 < array.runs().size(); ++k) {
    h.add(array.runs()[k].start);
    h.add(array.runs()[k].value);
  }
  return h.value();
}

// Even without elements there is one entry in runs and one in prefixSums, so code may read the
// last entry of either without a check for emptiness.
TEST(CompactArrayTest, TheEmptyArrayIsTheSentinelAlone) {
  const CompactArray<std::int64_t> ints;
  EXPECT_EQ(ints.runs(), (std::vector<IntRun>{{0, 0}}));
  EXPECT_EQ(ints.prefixSums(), (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(ints.bounds().isEmpty());
  EXPECT_EQ(ints.bounds(), Int64Interval::empty());
  EXPECT_EQ(ints.length(), 0);
  EXPECT_EQ(ints.nbRuns(), 0u);
  OracleHash single;
  // The hash of an empty array is that of its run count 0 alone, so both element types share it.
  single.word(0);
  EXPECT_EQ(ints.hash(), single.value());

  const CompactArray<double> doubles;
  EXPECT_EQ(doubles.runs().size(), 1u);
  EXPECT_EQ(doubles.prefixSums(), (std::vector<double>{0}));
  EXPECT_EQ(doubles.bounds(), DoubleInterval::empty());
  EXPECT_EQ(doubles.hash(), single.value());
}

TEST(CompactArrayTest, AppendingIntegerSteps) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<IntRun> runs;
    // Entry k is the sum of the elements before run k, so there is one entry per run plus the
    // sentinel's, which is the total.
    std::vector<std::int64_t> prefixSums;
    Int64Interval bounds;
  };
  // In the first case five 5s and a -1 give 0, 25, 24. Four times 2^62 is 2^64, which would wrap
  // to 0 in 64 bits, so the product has to saturate to plus infinity. Once a sum is infinite,
  // finite values leave it so, and the opposite infinity makes it undefined. An undefined value
  // does count in the integer bounds, unlike NaN for doubles.
  const Case cases[] = {
      {"equal values merge", {{3, 5}, {2, 5}, {1, -1}}, {{0, 5}, {5, -1}, {6, 0}}, {0, 25, 24}, {-1, 5}},
      {"empty steps change nothing", {{0, 9}, {2, 1}, {-3, 4}, {0, 1}}, {{0, 1}, {2, 0}}, {0, 2}, {1, 1}},
      {"infinity absorbs", {{2, kIntPlusInfinity}, {1, 4}}, {{0, kIntPlusInfinity}, {2, 4}, {3, 0}},
       {0, kIntPlusInfinity, kIntPlusInfinity}, {4, kIntPlusInfinity}},
      {"opposite infinities", {{1, kIntPlusInfinity}, {1, kIntMinusInfinity}},
       {{0, kIntPlusInfinity}, {1, kIntMinusInfinity}, {2, 0}}, {0, kIntPlusInfinity, kIntUndefined},
       {kIntMinusInfinity, kIntPlusInfinity}},
      {"sums saturate", {{4, std::int64_t{1} << 62}}, {{0, std::int64_t{1} << 62}, {4, 0}}, {0, kIntPlusInfinity},
       {std::int64_t{1} << 62, std::int64_t{1} << 62}},
      {"undefined wins", {{1, kIntUndefined}, {1, 3}}, {{0, kIntUndefined}, {1, 3}, {2, 0}},
       {0, kIntUndefined, kIntUndefined}, {kIntUndefined, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactArray<std::int64_t> array;
    // Steps with a count of zero or less must leave no trace, not even in the bounds: the 9 and
    // the 4 of the second case appear nowhere in its expected results.
    for (const Step& s : c.steps) array.appendStep(s.first, s.second);
    EXPECT_EQ(array.runs(), c.runs);
    EXPECT_EQ(array.prefixSums(), c.prefixSums);
    EXPECT_EQ(array.bounds(), c.bounds);
  }
}

TEST(CompactArrayTest, NaNStartsARunOfItsOwnAndStaysOutOfTheBounds) {
  CompactArray<double> array;
  array.appendStep(2, kNaN);
  // Each call starts a new run because the merge test compares with the last value, but the two
  // NaNs appended by one call stay in one run.
  array.appendStep(1, kNaN);
  EXPECT_EQ(array.nbRuns(), 2u);  // NaN equals nothing, itself included
  EXPECT_TRUE(array.bounds().isEmpty());
  array.appendStep(1, 0.0);
  array.appendStep(2, -0.0);  // equal values: one run
  array.appendStep(1, 2.5);
  EXPECT_EQ(array.nbRuns(), 4u);
  EXPECT_EQ(array.length(), 7);
  // The three NaNs are skipped, so the bounds come from 0 and 2.5 alone.
  EXPECT_EQ(array.bounds(), (DoubleInterval{0, 2.5}));
  // Run 3 follows 2 + 1 NaNs and 1 + 2 zeros, so it starts at 6.
  EXPECT_EQ(array.runs()[3].start, 6);
  EXPECT_TRUE(std::isnan(array.valueAt(1)));
  EXPECT_EQ(array.valueAt(5), 0.0);
  EXPECT_EQ(array.valueAt(6), 2.5);
}

// Element lookup, prefix sums, bounds and hash against the expanded array,
// on arrays with few runs (linear scan) and many (bisection first).
TEST(CompactArrayTest, AgreesWithTheExpandedArray) {
  std::mt19937_64 random(7340);
  for (int instance = 0; instance < 200; ++instance) {
    // Even instances have 0 to 7 steps and odd ones 60 to 459, to reach both ways of looking up a
    // run.
    const int nbSteps = instance % 2 == 0 ? static_cast<int>(random() % 8) : 60 + static_cast<int>(random() % 400);
    std::vector<Step> steps;
    for (int s = 0; s < nbSteps; ++s) {
      // Counts from 0 to 4 include empty steps, and only seven values are in use, so equal
      // neighbours that must merge are frequent.
      steps.emplace_back(static_cast<std::int64_t>(random() % 5), static_cast<std::int64_t>(random() % 7) - 3);
    }
    SCOPED_TRACE("steps " + stepsText(steps));
    CompactArray<std::int64_t> array;
    std::vector<std::int64_t> expanded;
    for (const Step& s : steps) {
      array.appendStep(s.first, s.second);
      // The lower limit 0 keeps a negative count from turning into a huge unsigned size, and
      // mirrors that such a step adds nothing.
      expanded.insert(expanded.end(), static_cast<std::size_t>(std::max<std::int64_t>(s.first, 0)), s.second);
    }
    // Checked first, and fatally, so that the lookups below stay within the array.
    ASSERT_EQ(array.length(), static_cast<std::int64_t>(expanded.size()));
    for (std::size_t i = 0; i < expanded.size(); ++i) {
      ASSERT_EQ(array.valueAt(static_cast<std::int64_t>(i)), expanded[i]) << "element " << i;
    }
    std::int64_t runs = 0;
    // Counts the places where the value changes, plus the first element. This gives the smallest
    // possible number of runs, so an unmerged pair would show up.
    for (std::size_t i = 0; i < expanded.size(); ++i) runs += (i == 0 || expanded[i] != expanded[i - 1]) ? 1 : 0;
    ASSERT_EQ(array.nbRuns(), static_cast<std::size_t>(runs));
    // Includes the sentinel, whose prefix sum is the total of the elements.
    for (std::size_t k = 0; k < array.runs().size(); ++k) {
      const auto start = static_cast<std::size_t>(array.runs()[k].start);
      std::int64_t before = 0;
      for (std::size_t i = 0; i < start; ++i) before += expanded[i];
      ASSERT_EQ(array.prefixSums()[k], before) << "run " << k;
    }
    if (expanded.empty()) {
      EXPECT_TRUE(array.bounds().isEmpty());
    } else {
      // Dereferencing these iterators is valid only for a non-empty sequence, hence the separate
      // branch above.
      const auto [lo, hi] = std::minmax_element(expanded.begin(), expanded.end());
      EXPECT_EQ(array.bounds(), (Int64Interval{*lo, *hi}));
    }
    EXPECT_EQ(array.hash(), oracleArrayHash(array));
  }
}

TEST(CompactArrayTest, AThousandEqualValuesMakeOneRun) {
  CompactArray<double> array;
  for (int i = 0; i < 1000; ++i) array.appendStep(1, 4.25);
  EXPECT_EQ(array.nbRuns(), 1u);
  EXPECT_EQ(array.length(), 1000);
  // 4.25 and its multiples up to 4250 are exact in binary, so plain equality holds whether the sum
  // is added up or multiplied. With 0.1 it would not.
  EXPECT_EQ(array.prefixSums().back(), 4250);
  OracleHash expected;
  // One run, then its start 0 and its value. The start is written as a 64-bit integer because a
  // bare 0 would be an int.
  expected.word(1);
  expected.add(std::int64_t{0});
  expected.add(4.25);
  EXPECT_EQ(array.hash(), expected.value());
}

// Equality and hash rest on the runs alone, so arrays built in different ways are the same even
// when rounding separates their prefix sums.
TEST(CompactArrayTest, SameRunsWhateverThePrefixSums) {
  CompactArray<double> stepwise, atOnce;
  for (int i = 0; i < 10; ++i) stepwise.appendStep(1, 0.1);
  atOnce.appendStep(10, 0.1);
  ASSERT_NE(stepwise.prefixSums().back(), atOnce.prefixSums().back());  // rounding differs
  EXPECT_TRUE(stepwise.sameRuns(atOnce));
  EXPECT_EQ(stepwise.hash(), atOnce.hash());

  CompactArray<double> longer = atOnce, other = atOnce, withNaN;
  // The extra 0.1 merges into the existing run, so longer differs from atOnce only in the start of
  // the sentinel, 11 against 10. Comparing the runs without the sentinel would miss it.
  longer.appendStep(1, 0.1);
  other.appendStep(1, 0.2);
  withNaN.appendStep(3, kNaN);
  EXPECT_FALSE(atOnce.sameRuns(longer));
  EXPECT_FALSE(longer.sameRuns(other));
  // An array with NaN is not even equal to itself, so sameRuns may not take a shortcut when both
  // sides are one object.
  EXPECT_FALSE(withNaN.sameRuns(withNaN));
}

std::string valuesText(const std::vector<std::int64_t>& values) {
  std::ostringstream text;
  for (const std::int64_t v : values) text << v << " ";
  return text.str();
}

// The elements of an integer array, one per position.
std::vector<std::int64_t> expandedValues(const CompactArray<std::int64_t>& array) {
  std::vector<std::int64_t> values;
  for (std::size_t k = 0; k < array.nbRuns(); ++k) {
    // The next start ends the run; for the last run that is the sentinel's start, the array
    // length.
    const auto n = static_cast<std::size_t>(array.runs()[k + 1].start - array.runs()[k].start);
    values.insert(values.end(), n, array.runs()[k].value);
  }
  return values;
}

// The array holds exactly `values`: one run per maximal stretch of equal
// values, the prefix sums and bounds those of the plain sequence.
void expectArrayOf(const CompactArray<std::int64_t>& array, const std::vector<std::int64_t>& values) {
  // Fatal, because the loops below index values by the run starts. It leaves this helper only, not
  // the calling test, so a caller that wants to stop has to ask HasFailure.
  ASSERT_EQ(expandedValues(array), values);
  // Compares pairs of real runs and leaves out the sentinel: a last run of zeros legitimately has
  // the same value as the sentinel.
  for (std::size_t k = 0; k + 1 < array.nbRuns(); ++k)
    EXPECT_NE(array.runs()[k].value, array.runs()[k + 1].value) << "runs " << k << " and " << k + 1 << " not merged";
  EXPECT_EQ(array.runs().back().value, 0);
  for (std::size_t k = 0; k < array.runs().size(); ++k) {
    std::int64_t before = 0;
    for (std::int64_t i = 0; i < array.runs()[k].start; ++i) before += values[static_cast<std::size_t>(i)];
    EXPECT_EQ(array.prefixSums()[k], before) << "run " << k;
  }
  if (values.empty()) {
    EXPECT_TRUE(array.bounds().isEmpty());
  } else {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    EXPECT_EQ(array.bounds(), (Int64Interval{*lo, *hi}));
  }
}

TEST(CompactArrayTest, ProfilesFromValuesAppendedAndSliced) {
  const std::vector<std::int64_t> values{5, 5, 0, 7, 7, 7};
  const auto profile = CompactArray<std::int64_t>::fromValues(values);
  EXPECT_EQ(profile.runs(), (std::vector<IntRun>{{0, 5}, {2, 0}, {3, 7}, {6, 0}}));
  // Two 5s give 10, the 0 adds nothing, and three 7s bring the total to 31.
  EXPECT_EQ(profile.prefixSums(), (std::vector<std::int64_t>{0, 10, 10, 31}));
  EXPECT_EQ(profile.bounds(), (Int64Interval{0, 7}));

  const auto empty = CompactArray<std::int64_t>::fromValues({});
  EXPECT_EQ(empty.runs(), (std::vector<IntRun>{{0, 0}}));
  EXPECT_EQ(empty.prefixSums(), (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(empty.bounds().isEmpty());

  CompactArray<std::int64_t> appended;
  // Leading zeros shift the appended profile by 3, so its runs at 0, 2 and 3 must reappear at 3, 5
  // and 6.
  appended.appendStep(3, 0);
  appended.appendAll(profile);
  EXPECT_EQ(appended.runs(), (std::vector<IntRun>{{0, 0}, {3, 5}, {5, 0}, {6, 7}, {9, 0}}));
  // The first value equals the last one present, so the run at 6 grows and only the sentinel
  // moves, from 9 to 11.
  appended.appendAll(CompactArray<std::int64_t>::fromValues(std::vector<std::int64_t>{7, 7}));
  EXPECT_EQ(appended.runs(), (std::vector<IntRun>{{0, 0}, {3, 5}, {5, 0}, {6, 7}, {11, 0}}));

  struct SliceCase {
    std::int64_t from, to;
    std::vector<IntRun> runs;
  };
  // Slices are half-open and renumbered from 0: [1, 4) covers 5 0 7, giving runs at 0, 1 and 2. An
  // end past the array is cut back to its length. A range that is empty, reversed or starts at the
  // length yields the sentinel alone.
  const SliceCase slices[] = {
      {1, 4, {{0, 5}, {1, 0}, {2, 7}, {3, 0}}},
      {0, 6, {{0, 5}, {2, 0}, {3, 7}, {6, 0}}},
      {3, 99, {{0, 7}, {3, 0}}},
      {2, 3, {{0, 0}, {1, 0}}},
      {4, 4, {{0, 0}}},
      {5, 2, {{0, 0}}},
      {6, 9, {{0, 0}}},
  };
  for (const SliceCase& c : slices)
    EXPECT_EQ(profile.slice(c.from, c.to).runs(), c.runs) << "slice [" << c.from << ", " << c.to << ")";
}

TEST(CompactArrayTest, InfiniteValuesInProfiles) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> values;
    std::vector<std::int64_t> prefixSums;
  };
  // Equal infinities still merge: the last case has two of them but just one run, hence three
  // prefix sums for three values.
  const Case cases[] = {
      {"+inf makes later sums +inf", {1, kIntPlusInfinity, 0, 4}, {0, 1, kIntPlusInfinity, kIntPlusInfinity, kIntPlusInfinity}},
      {"a later -inf makes them undefined", {kIntPlusInfinity, 3, kIntMinusInfinity, 2},
       {0, kIntPlusInfinity, kIntPlusInfinity, kIntUndefined, kIntUndefined}},
      {"-inf alone", {2, kIntMinusInfinity, kIntMinusInfinity}, {0, 2, kIntMinusInfinity}},
  };
  for (const Case& c : cases) {
    const auto profile = CompactArray<std::int64_t>::fromValues(c.values);
    EXPECT_EQ(profile.prefixSums(), c.prefixSums) << c.what;
  }
  // An end that would pass the largest value saturates, and so does the sum.
  CompactArray<std::int64_t> huge;
  // This length and sum are still finite, one below infinity. Five more elements worth 2 each push
  // both past the limit, and they must stop at infinity rather than overflow.
  huge.appendStep(kIntPlusInfinity - 1, 1);
  huge.appendStep(5, 2);
  EXPECT_EQ(huge.length(), kIntPlusInfinity);
  EXPECT_EQ(huge.prefixSums(), (std::vector<std::int64_t>{0, kIntPlusInfinity - 1, kIntPlusInfinity}));
}

// fromValues, appendAll and slice against plain vectors, on sequences with
// few runs (linear scan) and many (the run search bisects first).
TEST(CompactArrayTest, ProfileOperationsAgreeWithPlainVectors) {
  std::mt19937_64 random(48106);
  // Captures the generator by reference, so successive calls draw different sequences from one
  // stream that is the same on each run.
  const auto sequence = [&random](bool manyRuns) {
    const std::size_t n = manyRuns ? 150 + random() % 300 : random() % 12;
    std::vector<std::int64_t> values(n);
    // Long sequences use the values -1 to 7, short ones only -1 to 1, so short ones contain many
    // equal neighbours.
    for (std::int64_t& v : values) v = static_cast<std::int64_t>(random() % (manyRuns ? 9 : 3)) - 1;
    return values;
  };
  for (int instance = 0; instance < 300; ++instance) {
    const bool manyRuns = instance % 3 == 0;
    const std::vector<std::int64_t> a = sequence(manyRuns);
    const std::vector<std::int64_t> b = sequence(false);
    SCOPED_TRACE("a = " + valuesText(a) + "; b = " + valuesText(b));
    const auto pa = CompactArray<std::int64_t>::fromValues(a);
    expectArrayOf(pa, a);

    // Works on a copy, because pa is sliced further down and must still represent a.
    auto joined = pa;
    joined.appendAll(CompactArray<std::int64_t>::fromValues(b));
    std::vector<std::int64_t> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    expectArrayOf(joined, ab);

    const auto n = static_cast<std::int64_t>(a.size());
    // Both ends range from 0 to n + 2 independently, so slices that start past the end, run over
    // it or are reversed all occur.
    const std::int64_t from = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n + 3));
    const std::int64_t to = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n + 3));
    SCOPED_TRACE("slice [" + std::to_string(from) + ", " + std::to_string(to) + ")");
    std::vector<std::int64_t> part;
    // The reference applies the same rules by itself: the end is cut to n, and from >= to leaves
    // part empty.
    for (std::int64_t i = from; i < std::min(to, n); ++i) part.push_back(a[static_cast<std::size_t>(i)]);
    expectArrayOf(pa.slice(from, to), part);
    // Checks inside expectArrayOf do not end the test, so this stops after the first bad instance
    // instead of flooding the output with repeats.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vorlan
