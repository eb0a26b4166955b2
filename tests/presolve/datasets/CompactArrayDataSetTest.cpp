/*
 * Checks a data set built on a run-length array, from its hash and equality up to the searches
 * over its runs. A traits type feeds random instances to the shared oracle check, and two further
 * tests pin down the default state and deep copying. The searches are then tried twice: on one
 * small array whose answers can be worked out by hand, and on random arrays where a brute-force
 * scan of the plain elements gives the reference. Position and sum searches must match that scan
 * exactly, while supports need to enclose it and may be wider.
 */
#include "presolve/datasets/CompactArrayDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/datasets/DataSetOracle.h"
#include "presolve/datasets/HashOracle.h"

namespace vorlan {
namespace compact_array_data_set_test {

// Adapter through which checkDataSetsAgainstOracle makes, changes, compares, hashes and prints
// these data sets. equals and hash are recomputed here from the public runs, so they give a second
// opinion on the data set's own versions.
template <class T>
struct CompactArrayTraits {
  using DataSet = CompactArrayDataSet<T>;
  static T randomValue(RandomFields& pick) {
    if constexpr (std::is_same_v<T, double>) {
      return pick.real();
    } else {
      return pick.integer();
    }
  }
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    // Up to a few steps, possibly none, so the empty array turns up too. A step drawn with count 0
    // leaves the array as it was.
    for (std::size_t s = pick.below(4); s > 0; --s) {
      d.array.appendStep(static_cast<std::int64_t>(pick.below(3)), randomValue(pick));
    }
    return d;
  }
  static void mutate(DataSet& d, RandomFields& pick) {
    // Extending with the last value grows a run; anything else adds one.
    d.array.appendStep(static_cast<std::int64_t>(pick.below(2)), randomValue(pick));
  }
  // Two arrays are equal when their runs are, the closing sentinel included. Its start is the
  // array length, so 2 x 5 and 3 x 5 differ there alone. Prefix sums stay out of the comparison
  // because rounding can make them differ for equal runs.
  static bool equals(const DataSet& a, const DataSet& b) {
    const auto& ra = a.array.runs();
    const auto& rb = b.array.runs();
    if (ra.size() != rb.size()) return false;
    for (std::size_t k = 0; k < ra.size(); ++k) {
      if (ra[k].start != rb[k].start || !(ra[k].value == rb[k].value)) return false;
    }
    return true;
  }
  static std::uint64_t hash(const DataSet& d) {
    const auto& runs = d.array.runs();
    OracleHash h;
    // The sentinel is not counted. It exists even in the empty array, so the subtraction cannot
    // wrap and an empty array contributes the word 0.
    h.word(runs.size() - 1);
    // Stops before the sentinel, so the length does not enter the hash: 2 x 5 and 3 x 5 hash alike
    // although they are unequal. Equal arrays still hash equally, which is what a hash must
    // guarantee.
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
      h.add(runs[k].start);
      h.add(runs[k].value);
    }
    return h.value();
  }
  // Prints the sentinel as well, so the array length can be read off the last pair.
  static std::string describe(const DataSet& d) {
    std::string text = "runs";
    for (const auto& r : d.array.runs()) text += " (" + describeValue(r.start) + ", " + describeValue(r.value) + ")";
    return text;
  }
  template <class F>
  static void mapDoubles(DataSet& d, F f) {
    // For integer arrays the body is discarded at compile time and the call does nothing.
    if constexpr (std::is_same_v<T, double>) {
      // Rebuilt from its runs: the array has no setter for stored values.
      CompactArray<double> mapped;
      const auto& runs = d.array.runs();
      for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        // A run's length is the distance to the next start, and the sentinel supplies that for the
        // last run. If f sends two neighbouring values to the same result, appendStep merges them,
        // so the result is again in its shortest form.
        mapped.appendStep(runs[k + 1].start - runs[k].start, f(runs[k].value));
      }
      // Assigned only after the loop, since runs refers into d.array.
      d.array = mapped;
    }
  }
};

// Both element types are run because they take different branches in randomValue and mapDoubles.
TEST(CompactArrayDataSetTest, HashAndEqualityFollowTheRuns) {
  checkDataSetsAgainstOracle<CompactArrayTraits<std::int64_t>>(31337, 3000);
  checkDataSetsAgainstOracle<CompactArrayTraits<double>>(31338, 3000);
}

TEST(CompactArrayDataSetTest, DefaultIsTheEmptyArrayAndPrintsNothing) {
  CompactArrayDataSetManager<double> manager;
  const std::unique_ptr<PDataSet> fresh = manager.create();
  const auto& typed = static_cast<const CompactArrayDataSet<double>&>(*fresh);
  // The one entry is the sentinel, which carries the length 0; there is no run of elements.
  EXPECT_EQ(typed.array.runs().size(), 1u);
  EXPECT_EQ(typed.array.length(), 0);
  EXPECT_EQ(typed.array.prefixSums(), (std::vector<double>{0}));
  EXPECT_TRUE(typed.array.bounds().isEmpty());
  EXPECT_EQ(fresh->toString(), "");
}

TEST(CompactArrayDataSetTest, CopiesAreDeepAndEqualRunsCompareEqual) {
  CompactArrayDataSetManager<double> manager;
  CompactArrayDataSet<double> stepwise;
  // Ten additions of 0.1 accumulate rounding, whereas one step of ten multiplies once. The runs
  // come out the same, (0, 0.1) and the sentinel at 10, but the last prefix sums differ slightly.
  for (int i = 0; i < 10; ++i) stepwise.array.appendStep(1, 0.1);
  CompactArrayDataSet<double> atOnce;
  atOnce.array.appendStep(10, 0.1);
  // Guards the point of the test: if the sums happened to agree, the two checks below would not
  // show that equality and hash ignore them.
  ASSERT_NE(stepwise.array.prefixSums(), atOnce.array.prefixSums());
  EXPECT_TRUE(stepwise.equals(atOnce));
  EXPECT_EQ(stepwise.hash(), atOnce.hash());

  const std::unique_ptr<PDataSet> copy = manager.clone(stepwise);
  // Taken before the next append, because the copy is to be compared with the state at the time of
  // cloning.
  const std::vector<double> sums = stepwise.array.prefixSums();
  stepwise.array.appendStep(1, 2.0);  // the copy keeps its own vectors
  const auto& typed = static_cast<const CompactArrayDataSet<double>&>(*copy);
  EXPECT_EQ(typed.array.length(), 10);
  EXPECT_EQ(typed.array.prefixSums(), sums);
  EXPECT_FALSE(copy->equals(stepwise));
  // The first argument is the source and the second the target. The target object is written in
  // place, so the reference typed remains valid and sees the new contents, including the bounds
  // that now reach 2.0.
  manager.assign(stepwise, *copy);
  EXPECT_TRUE(copy->equals(stepwise));
  EXPECT_EQ(typed.array.bounds(), (DoubleInterval{0.1, 2.0}));
}


// --- Searches over the runs ---

constexpr std::int64_t kEndUnreachable = std::numeric_limits<std::int64_t>::max();
// The negated maximum is one above the smallest 64-bit integer, so this answer stays distinct from
// that smallest value, which the cases below also pass in as a position.
constexpr std::int64_t kStartUnreachable = -std::numeric_limits<std::int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

using IntData = CompactArrayDataSet<std::int64_t>;

// Appends one element at a time and leaves the merging of equal neighbours to appendStep.
IntData fromElements(const std::vector<std::int64_t>& elements) {
  IntData d;
  for (const std::int64_t v : elements) d.array.appendStep(1, v);
  return d;
}

// Runs (0, 2), (3, 0), (5, 4), length 8: 2 2 2 0 0 4 4 4, prefix 0 6 6 18.
IntData sampleArray() { return fromElements({2, 2, 2, 0, 0, 4, 4, 4}); }

TEST(CompactArrayDataSetTest, SampleArrayHasTheExpectedRunsAndPrefixSums) {
  const IntData d = sampleArray();
  ASSERT_EQ(d.array.runs().size(), 4u);
  EXPECT_EQ(d.array.prefixSums(), (std::vector<std::int64_t>{0, 6, 6, 18}));
  // Expected run index for positions 0 to 8. Position 8 is the array length, and it maps to index
  // 3, the sentinel, so a range end can be looked up like a position.
  const std::size_t runs[] = {0, 0, 0, 1, 1, 2, 2, 2, 3};
  for (std::int64_t i = 0; i <= 8; ++i) EXPECT_EQ(d.findRun(i), runs[i]) << i;
  // The first argument is the run that holds the position. Run 2 starts at 5 with 6 summed before
  // it, and two elements of 4 up to position 7 give 6 + 2 * 4 = 14.
  EXPECT_EQ(d.prefixAt(2, 7), 14);
  EXPECT_EQ(d.prefixAt(3, 8), 18);
}

TEST(CompactArrayDataSetTest, SearchesOnTheSampleArray) {
  enum class Op { EarliestEnd, LatestStart, LastAtLeast, LastAtMost };
  struct Case {
    Op op;
    // The range start for EarliestEnd, the exclusive range end for LatestStart, and the last
    // position allowed for the two value searches.
    std::int64_t a;
    std::int64_t b;  // the amount, or the value compared with
    std::int64_t expected;
  };
  // EarliestEnd from 0 with amount 7 is 6: the sums stay at 6 for ends 3 to 5 and reach 10 at 6.
  // LatestStart from 8 with amount 13 is 2, as [3, 8) sums to 12 and [2, 8) to 14. An amount of
  // zero or less returns the position unchanged, except for the smallest 64-bit integer, which
  // gives the unreachable answer. Value searches clamp a position past the end and return -1 when
  // nothing matches.
  const Case cases[] = {
      {Op::EarliestEnd, 0, 7, 6},
      {Op::EarliestEnd, 1, 4, 3},
      {Op::EarliestEnd, 0, 19, kEndUnreachable},
      {Op::EarliestEnd, 0, 18, 8},
      {Op::EarliestEnd, 3, 0, 3},
      {Op::EarliestEnd, 5, -4, 5},
      {Op::EarliestEnd, 3, 1, 6},
      {Op::EarliestEnd, 8, 1, kEndUnreachable},
      {Op::EarliestEnd, -1, 1, kEndUnreachable},
      {Op::EarliestEnd, std::numeric_limits<std::int64_t>::min(), 0, kEndUnreachable},
      {Op::LatestStart, 8, 8, 6},
      {Op::LatestStart, 3, 6, 0},
      {Op::LatestStart, 8, 13, 2},
      {Op::LatestStart, 0, 5, kStartUnreachable},
      {Op::LatestStart, 9, 1, kStartUnreachable},
      {Op::LatestStart, 5, 7, kStartUnreachable},
      {Op::LatestStart, 5, 1, 2},
      {Op::LatestStart, 4, 0, 4},
      {Op::LatestStart, std::numeric_limits<std::int64_t>::min(), 0, kStartUnreachable},
      {Op::LastAtLeast, 4, 3, -1},
      {Op::LastAtLeast, 4, 1, 2},
      {Op::LastAtLeast, 7, 3, 7},
      {Op::LastAtLeast, 100, 4, 7},
      {Op::LastAtLeast, -1, 0, -1},
      {Op::LastAtMost, 7, 0, 4},
      {Op::LastAtMost, 2, 1, -1},
      {Op::LastAtMost, 6, 2, 4},
  };
  const IntData d = sampleArray();
  for (const Case& c : cases) {
    std::int64_t got = 0;
    switch (c.op) {
      case Op::EarliestEnd:
        got = d.earliestEnd(c.a, c.b);
        break;
      case Op::LatestStart:
        got = d.latestStart(c.a, c.b);
        break;
      case Op::LastAtLeast:
        // The value searches take the threshold first and the position second, the reverse of the
        // sum searches above.
        got = d.lastPosAtLeast(static_cast<double>(c.b), c.a);
        break;
      case Op::LastAtMost:
        got = d.lastPosAtMost(static_cast<double>(c.b), c.a);
        break;
    }
    EXPECT_EQ(got, c.expected) << "operation " << static_cast<int>(c.op) << " a = " << c.a << ", b = " << c.b;
  }
}

TEST(CompactArrayDataSetTest, SupportsOnTheSampleArray) {
  struct Case {
    bool forMin;
    // Both ends are inclusive positions, while the expected range ends below are exclusive, which
    // is why an end can be 8 here.
    Int64Interval positions;
    DoubleInterval bounds;
    DoubleInterval start, end;
  };
  const DoubleInterval none = DoubleInterval::empty();
  // Expected answers may be wider than the true supports. For a maximum in [1, 2] a range must
  // hold a 2 and no 4, so its start is at most 2, yet starts up to 5 are expected. In the first
  // case the minimum needs the 4s at 5 to 7, giving starts 5 to 7 and ends 6 to 8 without slack.
  const Case cases[] = {
      {true, {0, 7}, {3, 4}, {5, 7}, {6, 8}},
      {true, {0, 7}, {2, 4}, {0, 7}, {1, 8}},
      {true, {0, 7}, {5, 9}, none, none},     // no element reaches 5
      {true, {0, 3}, {3, 4}, none, none},     // the 4s lie beyond the positions
      {true, {8, 9}, {0, 9}, none, none},     // positions past the array
      // The stretches searched reach one position past the last one given.
      {true, {0, 4}, {3, 4}, {5, 6}, {6, 6}},
      {false, {0, 7}, {1, 2}, {0, 5}, {1, 5}},
      {false, {0, 7}, {4, kInf}, {0, 7}, {6, 8}},
      {false, {3, 3}, {1, 9}, {3, 5}, none},  // each range empty on its own
  };
  const IntData d = sampleArray();
  for (const Case& c : cases) {
    const IntData::Support s =
        c.forMin ? d.minSupport(c.positions, c.bounds) : d.maxSupport(c.positions, c.bounds);
    EXPECT_EQ(doubleIntervalText(s.start), doubleIntervalText(c.start))
        << (c.forMin ? "min" : "max") << " over " << c.positions.lo << ".." << c.positions.hi;
    EXPECT_EQ(doubleIntervalText(s.end), doubleIntervalText(c.end))
        << (c.forMin ? "min" : "max") << " over " << c.positions.lo << ".." << c.positions.hi;
  }
}

// The searches against plain scans of the elements, on random arrays of
// short and long run lists (the long ones take the binary searches).
class RunSearchOracle {
public:
  explicit RunSearchOracle(std::vector<std::int64_t> elements)
      : elements_(std::move(elements)), data_(fromElements(elements_)) {}

  std::string describe() const {
    std::ostringstream text;
    text << "elements";
    for (const std::int64_t v : elements_) text << " " << v;
    return text.str();
  }
  std::int64_t n() const { return static_cast<std::int64_t>(elements_.size()); }
  // Sum over the half-open range [from, to), without saturation, so the elements must stay small.
  // The callers keep both ends within 0 and n.
  std::int64_t sum(std::int64_t from, std::int64_t to) const {
    std::int64_t s = 0;
    for (std::int64_t i = from; i < to; ++i) s += elements_[static_cast<std::size_t>(i)];
    return s;
  }
  // Tries the ends in increasing order and returns the first that fits. It may not stop early or
  // bisect, because negative elements let sums fall: for 3 -2 4 and amount 4 the sums are 3, 1, 5,
  // so the answer from 0 is 3.
  std::int64_t earliestEnd(std::int64_t a, std::int64_t b) const {
    if (b <= 0) return a;
    if (a < 0 || a >= n()) return kEndUnreachable;
    for (std::int64_t e = a + 1; e <= n(); ++e) {
      if (sum(a, e) >= b) return e;
    }
    return kEndUnreachable;
  }
  // Mirror image of earliestEnd. Here a is an exclusive end, so n is accepted and 0 is not, as no
  // element lies before it.
  std::int64_t latestStart(std::int64_t a, std::int64_t b) const {
    if (b <= 0) return a;
    if (a <= 0 || a > n()) return kStartUnreachable;
    for (std::int64_t s = a - 1; s >= 0; --s) {
      if (sum(s, a) >= b) return s;
    }
    return kStartUnreachable;
  }
  std::int64_t lastPos(double x, std::int64_t a, bool atLeast) const {
    // Clamping to n - 1 lets a lie past the end. With a negative a or an empty array the loop does
    // not run and the result is -1.
    for (std::int64_t p = std::min(a, n() - 1); p >= 0; --p) {
      const double v = static_cast<double>(elements_[static_cast<std::size_t>(p)]);
      if (atLeast ? v >= x : v <= x) return p;
    }
    return -1;
  }
  // The hull of the starts and of the ends of the ranges [s, e) within
  // `positions` whose minimum (or maximum) lies in `bounds`.
  IntData::Support support(Int64Interval positions, DoubleInterval bounds, bool forMin) const {
    IntData::Support hull{DoubleInterval::empty(), DoubleInterval::empty()};
    for (std::int64_t s = std::max<std::int64_t>(positions.lo, 0); s <= positions.hi && s < n(); ++s) {
      std::int64_t extremum = elements_[static_cast<std::size_t>(s)];
      // positions.hi is inclusive and e exclusive, hence the + 1, which requires hi to be below
      // the largest 64-bit integer. The extremum grows with e, so no range is rescanned from its
      // start.
      for (std::int64_t e = s + 1; e <= positions.hi + 1 && e <= n(); ++e) {
        const std::int64_t v = elements_[static_cast<std::size_t>(e - 1)];
        extremum = forMin ? std::min(extremum, v) : std::max(extremum, v);
        // Goes on instead of stopping, because a longer range can still bring the extremum into
        // the bounds: from a 4, a later 0 lowers the minimum to 0.
        if (!bounds.contains(static_cast<double>(extremum))) continue;
        const double sd = static_cast<double>(s), ed = static_cast<double>(e);
        // The first match makes a one-point interval; later ones only widen it.
        hull.start = hull.start.isEmpty() ? DoubleInterval{sd, sd}
                                          : DoubleInterval{std::min(hull.start.lo, sd), std::max(hull.start.hi, sd)};
        hull.end = hull.end.isEmpty() ? DoubleInterval{ed, ed}
                                      : DoubleInterval{std::min(hull.end.lo, ed), std::max(hull.end.hi, ed)};
      }
    }
    return hull;
  }
  const IntData& data() const { return data_; }

private:
  // Must be declared before data_: members are initialised in this order, and data_ is built from
  // elements_ after the constructor argument has been moved away.
  std::vector<std::int64_t> elements_;
  IntData data_;
};

// An empty inner interval fits in anything, while an empty outer one holds nothing else. A search
// may therefore report too much, but not miss a position.
bool encloses(DoubleInterval outer, DoubleInterval inner) {
  return inner.isEmpty() || (!outer.isEmpty() && outer.lo <= inner.lo && inner.hi <= outer.hi);
}

TEST(CompactArrayDataSetTest, SearchesAgreeWithPlainScans) {
  std::mt19937_64 random(20261217);
  // Yields 0 to k - 1 and needs k > 0, since the remainder by zero is undefined.
  const auto below = [&](std::int64_t k) { return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(k)); };
  for (int round = 0; round < 400; ++round) {
    // Most arrays have few runs; one in four has a few hundred.
    const bool longArray = round % 4 == 3;
    // Negative values make the prefix sums go up and down, so they cannot be treated as sorted.
    // The cycles of 3 and 4 rounds are coprime, so long arrays get negatives as well.
    const bool withNegatives = round % 3 == 2;
    std::vector<std::int64_t> elements;
    const std::int64_t nbSteps = longArray ? 150 + below(150) : below(7);
    for (std::int64_t step = 0; step < nbSteps; ++step) {
      const std::int64_t value = withNegatives ? below(7) - 3 : below(4);
      for (std::int64_t k = 1 + below(3); k > 0; --k) elements.push_back(value);
    }
    const RunSearchOracle oracle(elements);
    const IntData& d = oracle.data();
    const std::int64_t n = oracle.n();
    SCOPED_TRACE(oracle.describe());
    for (int query = 0; query < 40; ++query) {
      // Ranges from -1 to n + 1, which covers positions just outside the array on both sides. The
      // amount below runs from -2 to 2n + 1, so trivial and unreachable requests both occur.
      const std::int64_t a = below(n + 3) - 1;
      const std::int64_t b = below(2 * n + 4) - 2;
      const double x = static_cast<double>(below(9) - 4);
      ASSERT_EQ(d.earliestEnd(a, b), oracle.earliestEnd(a, b)) << "earliestEnd(" << a << ", " << b << ")";
      ASSERT_EQ(d.latestStart(a, b), oracle.latestStart(a, b)) << "latestStart(" << a << ", " << b << ")";
      ASSERT_EQ(d.lastPosAtLeast(x, a), oracle.lastPos(x, a, true)) << "lastPosAtLeast(" << x << ", " << a << ")";
      ASSERT_EQ(d.lastPosAtMost(x, a), oracle.lastPos(x, a, false)) << "lastPosAtMost(" << x << ", " << a << ")";
      if (n == 0 || longArray) continue;  // supports: brute force on short arrays only
      const std::int64_t lo = below(n);
      // n - lo is at least 1, so the range is not empty and ends at n - 1 at the latest.
      const Int64Interval positions{lo, lo + below(n - lo)};
      const double blo = static_cast<double>(below(9) - 4);
      const DoubleInterval bounds{blo, blo + static_cast<double>(below(4))};
      for (const bool forMin : {true, false}) {
        const IntData::Support got = forMin ? d.minSupport(positions, bounds) : d.maxSupport(positions, bounds);
        const IntData::Support exact = oracle.support(positions, bounds, forMin);
        ASSERT_TRUE(encloses(got.start, exact.start) && encloses(got.end, exact.end))
            << (forMin ? "minSupport" : "maxSupport") << " over " << positions.lo << ".." << positions.hi
            << " for " << doubleIntervalText(bounds) << ": got " << doubleIntervalText(got.start) << " / "
            << doubleIntervalText(got.end) << ", needed " << doubleIntervalText(exact.start) << " / "
            << doubleIntervalText(exact.end);
      }
    }
  }
}

// Ranges that reach the last element, or positions past it: the searches
// look one position further than the positions given, and must stop at the
// array's end (the sanitizer builds check every read). Every answer holds
// the exact supports and stays inside [0, n - 1] for starts, [1, n] for ends.
TEST(CompactArrayDataSetTest, SupportsAtTheLastElementStayInsideTheArray) {
  // Small arrays that differ in how they end: a single element, a last run of several elements, or
  // one last element that is the extremum and forms its own run.
  const std::vector<std::vector<std::int64_t>> arrays = {
      {5}, {1, 2}, {2, 1}, {2, 2, 2, 0, 0, 4, 4, 4}, {3, 1, 1, 1, 7}, {0, 0, 0, 0, 9},
  };
  for (const std::vector<std::int64_t>& elements : arrays) {
    const RunSearchOracle oracle(elements);
    const IntData& d = oracle.data();
    const std::int64_t n = oracle.n();
    SCOPED_TRACE(oracle.describe());
    for (std::int64_t lo = 0; lo < n; ++lo) {
      // The last element, just past it, further past it, and the infinite position, where adding
      // one has to be handled with care.
      for (const std::int64_t hi : {n - 1, n, n + 3, kIntPlusInfinity}) {
        for (const std::int64_t v : elements) {
          const double x = static_cast<double>(v);
          // A single value, a short interval and two half-infinite ones, all with an end at a
          // value that occurs in the array, so the comparisons are tested at equality.
          for (const DoubleInterval bounds : {DoubleInterval{x, x}, DoubleInterval{x, x + 1}, DoubleInterval{-kInf, x},
                                              DoubleInterval{x, kInf}}) {
            for (const bool forMin : {true, false}) {
              const Int64Interval positions{lo, hi};
              const IntData::Support got = forMin ? d.minSupport(positions, bounds) : d.maxSupport(positions, bounds);
              // Past the end every hi means the same; the oracle adds one to it.
              const IntData::Support exact = oracle.support({lo, std::min(hi, n + 3)}, bounds, forMin);
              const std::string what = std::string(forMin ? "minSupport" : "maxSupport") + " over " +
                                       std::to_string(lo) + ".." + std::to_string(hi) + " for " +
                                       doubleIntervalText(bounds) + ": got " + doubleIntervalText(got.start) +
                                       " / " + doubleIntervalText(got.end);
              ASSERT_TRUE(encloses(got.start, exact.start) && encloses(got.end, exact.end)) << what;
              // Enclosing the exact supports is not enough here, since an answer that is too wide
              // could name positions outside the array.
              ASSERT_TRUE(encloses(DoubleInterval{0, static_cast<double>(n - 1)}, got.start)) << what;
              ASSERT_TRUE(encloses(DoubleInterval{1, static_cast<double>(n)}, got.end)) << what;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
