/*
 * Compares the searches over compact arrays, which are step functions stored by runs of equal
 * values, with a plain scan of the same values. Random arrays are drawn, packed with compactOf and
 * queried both through CompactArraySteps and through Brute, which recomputes the answer position
 * by position. AggregateModel repeats this one level up, through rules and free functions that
 * read the array from a kernel node. The last tests pin down edge cases with results worked out by
 * hand. Spans are half-open throughout, and generators use fixed seeds.
 */
#include "localsearch/rules/collections/RuleCompactArraySearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/ProfileModel.h"
#include "localsearch/rules/collections/RuleCompactArray.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_compact_array_search_test {

// As a position, kInf means that no end to the right is far enough and -kInf that no start to the
// left is; kNaN stands for an undefined value.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Values = std::vector<std::int64_t>;
using testing_profile::compactOf;

// NaN differs from itself, so a plain comparison would reject two results that are both undefined.
// Infinities of the same sign already compare equal.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string text(const Values& v) {
  std::ostringstream os;
  os << "values (" << v.size() << "):";
  for (const std::int64_t x : v) os << ' ' << x;
  return os.str();
}

// Window results are compared as text so that a failure prints the two positions, with "none"
// distinct from every number.
std::string text(std::optional<std::int64_t> p) { return p ? std::to_string(*p) : "none"; }

// --- Brute force, position by position ---

struct Brute {
  // Held by reference: the values must outlive the Brute, so tests keep them in a local variable.
  const Values& v;
  std::int64_t n() const { return static_cast<std::int64_t>(v.size()); }
  double sum(std::int64_t a, std::int64_t b) const {
    // Tested before the range check, so an empty or reversed span gives 0 even outside the array:
    // sum(-1, -1) is 0, while sum(-1, 2) is NaN.
    if (b <= a) return 0;
    if (a < 0 || b > n()) return kNaN;
    double s = 0;
    for (std::int64_t p = a; p < b; ++p) s += static_cast<double>(v[static_cast<std::size_t>(p)]);
    return s;
  }
  double forward(std::int64_t a, double w) const {
    // Nothing is left to collect, so the start is returned as it is, even when it lies outside the
    // array.
    if (w <= 0) return static_cast<double>(a);
    if (a < 0 || a >= n()) return kInf;
    // Returns the smallest end t with sum(a, t) >= w. As t is exclusive it may equal n: over 2 2 2
    // 0 0 3, forward(0, 9) needs all six values and returns 6. Scanning upwards matters with
    // negative values, where the sum can reach w and drop below it again.
    for (std::int64_t t = a; t <= n(); ++t) {
      if (sum(a, t) >= w) return static_cast<double>(t);
    }
    return kInf;
  }
  double backward(std::int64_t b, double w) const {
    if (w <= 0) return static_cast<double>(b);
    // Mirrors forward, but the limits shift by one: b is an exclusive end, so b = n is valid and b
    // = 0 has nothing before it.
    if (b <= 0 || b > n()) return -kInf;
    // Scans leftwards from b, so the largest start that reaches w wins.
    for (std::int64_t t = b; t >= 0; --t) {
      if (sum(t, b) >= w) return static_cast<double>(t);
    }
    return -kInf;
  }
  double extreme(std::int64_t a, std::int64_t b, bool isMin) const {
    // Unlike sum, an empty span and one outside the array give the same answer here: the neutral
    // element, +inf for a minimum and -inf for a maximum.
    if (a < 0 || a >= b || b > n()) return isMin ? kInf : -kInf;
    double m = isMin ? kInf : -kInf;
    for (std::int64_t p = a; p < b; ++p) {
      const auto x = static_cast<double>(v[static_cast<std::size_t>(p)]);
      m = isMin ? std::min(m, x) : std::max(m, x);
    }
    return m;
  }
  // The start of the segment (maximal run of equal values) holding p, and
  // the end of it.
  std::int64_t segmentStart(std::int64_t p) const {
    while (p > 0 && v[static_cast<std::size_t>(p - 1)] == v[static_cast<std::size_t>(p)]) --p;
    return p;
  }
  std::int64_t segmentEnd(std::int64_t p) const {
    while (p + 1 < n() && v[static_cast<std::size_t>(p + 1)] == v[static_cast<std::size_t>(p)]) ++p;
    // The end is exclusive, one past the last equal value, which makes it the start of the next
    // segment.
    return p + 1;
  }
  bool allIn(std::int64_t p, std::int64_t span, double lo, double hi) const {
    // A window that sticks out of the array fails as a whole; it is not clipped.
    if (p < 0 || p + span > n()) return false;
    for (std::int64_t q = p; q < p + span; ++q) {
      const auto x = static_cast<double>(v[static_cast<std::size_t>(q)]);
      if (!(x >= lo && x <= hi)) return false;
    }
    return true;
  }
  // The first start at or after the end of a's segment.
  std::optional<std::int64_t> forwardWindow(std::int64_t a, std::int64_t span, double lo, double hi) const {
    if (a < 0 || a >= n()) return std::nullopt;
    // Starting at the segment's end skips windows that begin in a's own segment. If a lies in the
    // last segment, p starts at n and the loop does not run for a span of one or more.
    for (std::int64_t p = segmentEnd(a); p + span <= n(); ++p) {
      if (allIn(p, span, lo, hi)) return p;
    }
    return std::nullopt;
  }
  // The last end at or before the start of a's segment (a = n: n).
  std::optional<std::int64_t> backwardWindow(std::int64_t a, std::int64_t span, double lo, double hi) const {
    if (a < 0 || a > n()) return std::nullopt;
    // Position n belongs to no segment, and segmentStart(n) would read past the last value, so n
    // is used directly. This makes the last segment itself eligible when searching from the end.
    const std::int64_t x = a == n() ? n() : segmentStart(a);
    if (x == 0) return std::nullopt;
    for (std::int64_t e = x; e - span >= 0; --e) {
      // The result is the exclusive end e of the window [e - span, e), not its start.
      if (allIn(e - span, span, lo, hi)) return e;
    }
    return std::nullopt;
  }
};

// A step function of up to `maxLength` positions whose values repeat the
// previous one with probability 0.7, drawn from [lo, hi].
Values drawValues(std::mt19937& gen, int maxLength, int lo, int hi) {
  const int n = std::uniform_int_distribution<int>(1, maxLength)(gen);
  std::uniform_int_distribution<int> value(lo, hi);
  std::bernoulli_distribution repeat(0.7);
  Values v;
  // The check i > 0 comes first so that back() is not called on an empty vector. A fresh draw may
  // also hit the previous value, so runs are somewhat longer than 0.7 alone suggests.
  for (int i = 0; i < n; ++i) v.push_back(i > 0 && repeat(gen) ? v.back() : value(gen));
  return v;
}

// Both ends are inclusive, and lo must not exceed hi, as the distribution requires.
int pick(std::mt19937& gen, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }

TEST(RuleCompactArraySearchTest, SumsAndThresholdsMatchABruteForceScan) {
  // The fixed seed repeats the same rounds on each run. The standard fixes the engine's output but
  // not that of the distributions, so another standard library may draw other arrays.
  std::mt19937 gen(150);
  for (int round = 0; round < 300; ++round) {
    // Every third function has no negative value, which takes the binary
    // searches over the prefix sums.
    const Values v = drawValues(gen, 200, round % 3 == 0 ? 0 : -3, 5);
    const auto array = compactOf(v);
    const CompactArraySteps steps(*array);
    const Brute brute{v};
    const auto n = static_cast<std::int64_t>(v.size());
    SCOPED_TRACE(text(v));
    // The length counts positions, not segments. It is asserted first because the queries below
    // are drawn relative to n.
    ASSERT_EQ(steps.length(), n);
    for (int q = 0; q < 60; ++q) {
      // Drawn from two below the start to two past the end, independently of b, so spans outside
      // the array, empty ones and reversed ones all come up.
      const std::int64_t a = pick(gen, -2, static_cast<int>(n) + 2);
      const std::int64_t b = pick(gen, -2, static_cast<int>(n) + 2);
      // Includes thresholds of zero and below, where the searches return their start, and ones
      // that short arrays cannot reach: a single value is at most 5.
      const double w = pick(gen, -2, 40);
      EXPECT_TRUE(same(steps.sum(a, b), brute.sum(a, b))) << "sum " << a << " " << b;
      EXPECT_TRUE(same(steps.forward(a, w), brute.forward(a, w))) << "forward " << a << " " << w << ": "
                                                                  << steps.forward(a, w);
      EXPECT_TRUE(same(steps.backward(b, w), brute.backward(b, w))) << "backward " << b << " " << w << ": "
                                                                    << steps.backward(b, w);
      EXPECT_TRUE(same(steps.minimum(a, b), brute.extreme(a, b, true))) << "min " << a << " " << b;
      EXPECT_TRUE(same(steps.maximum(a, b), brute.extreme(a, b, false))) << "max " << a << " " << b;
    }
  }
}

TEST(RuleCompactArraySearchTest, WindowSearchesMatchABruteForceScan) {
  std::mt19937 gen(151);
  for (int round = 0; round < 300; ++round) {
    const Values v = drawValues(gen, 200, -3, 5);
    const auto array = compactOf(v);
    const CompactArraySteps steps(*array);
    const Brute brute{v};
    const auto n = static_cast<int>(v.size());
    SCOPED_TRACE(text(v));
    for (int q = 0; q < 40; ++q) {
      const std::int64_t a = pick(gen, -2, n + 2);
      const std::int64_t span = pick(gen, 1, 12);
      const int kind = pick(gen, 0, 2);  // at least, at most, between
      const double lo = kind == 1 ? -kInf : pick(gen, -3, 5);
      // Raised to lo where needed so that a two-sided range is not empty: lo 4 with a draw of 1
      // gives [4, 4]. For "at most", lo is -inf and the draw stands.
      const double hi = kind == 0 ? kInf : std::max(lo, static_cast<double>(pick(gen, -3, 5)));
      const std::string query =
          "a " + std::to_string(a) + " span " + std::to_string(span) + " [" + std::to_string(lo) + ", " +
          std::to_string(hi) + "]";
      EXPECT_EQ(text(steps.forwardWindow(a, span, lo, hi)), text(brute.forwardWindow(a, span, lo, hi)))
          << "forward " << query;
      EXPECT_EQ(text(steps.backwardWindow(a, span, lo, hi)), text(brute.backwardWindow(a, span, lo, hi)))
          << "backward " << query;
    }
  }
}

// Over 0/1 functions, whose segments alternate, the run searches find the
// nearest span of one value throughout.
TEST(RuleCompactArraySearchTest, RunSearchesMatchABruteForceScan) {
  std::mt19937 gen(152);
  for (int round = 0; round < 300; ++round) {
    const Values v = drawValues(gen, 200, 0, 1);
    const auto array = compactOf(v);
    const CompactArraySteps steps(*array);
    const Brute brute{v};
    const auto n = static_cast<int>(v.size());
    SCOPED_TRACE(text(v));
    for (int q = 0; q < 40; ++q) {
      const std::int64_t a = pick(gen, -2, n + 2);
      const std::int64_t span = pick(gen, 1, 10);
      // The value sought may be that of a's own segment; the search must then pass over that
      // segment and find a later or earlier one.
      const double t = pick(gen, 0, 1);
      const std::string query = "a " + std::to_string(a) + " span " + std::to_string(span) + " t " +
                                std::to_string(static_cast<int>(t));
      // A run of t is a window whose range is the single point [t, t], so the same scan serves as
      // reference.
      EXPECT_EQ(text(steps.forwardRun(a, span, t)), text(brute.forwardWindow(a, span, t, t))) << "forward " << query;
      EXPECT_EQ(text(steps.backwardRun(a, span, t)), text(brute.backwardWindow(a, span, t, t)))
          << "backward " << query;
    }
  }
}

// Node 0 an interval, 1 the index constant 0, 2 an integer and 3 a 0/1
// compact array, then sum, min, max over 2 and "and", "or" over 3.
struct AggregateModel {
  explicit AggregateModel(const Values& ints, const Values& bits) {
    // A row's position is its node index, and the braces after the kind list operands by that
    // index: {0, 1, 2} is the interval, the index constant and the integer array. Inserting a row
    // would shift every reference after it.
    const testing_interval::Spec spec{{{kind::kInterval},
                                       testing_interval::constant(0),
                                       {kind::kCompactArray, {}, testing_interval::kInt},
                                       {kind::kCompactArray, {}, testing_interval::kBool},
                                       {kind::kCompactArraySum, {0, 1, 2}},
                                       {kind::kCompactArrayMin, {0, 1, 2}},
                                       {kind::kCompactArrayMax, {0, 1, 2}},
                                       {kind::kCompactArrayAnd, {0, 1, 3}, testing_interval::kBool},
                                       {kind::kCompactArrayOr, {0, 1, 3}, testing_interval::kBool}},
                                      {},
                                      4};
    // One slot per node; just the two array nodes get content. The slots are moved into the
    // kernel, so they must be filled before that call.
    testing_interval::Structures s(spec.rows.size());
    s[2] = compactOf(ints);
    s[3] = compactOf(bits);
    kernel = testing_interval::kernelOf(spec, std::move(s));
    for (std::uint8_t k = RuleCompactArrayBase::kSum; k <= RuleCompactArrayBase::kOr; ++k) {
      // Node 4 plus the kind's offset from kSum finds the matching aggregate, which holds only
      // while the rows above stand in the order of the kind constants. The bounds {0} are fillers:
      // no expected value below depends on them.
      rules.push_back(std::make_unique<RuleIntervalCompactArray>(NodeIndex{4} + (k - RuleCompactArrayBase::kSum), k,
                                                                 Values{0}, Values{0}, -1, 0, false));
    }
  }
  // The rules know their node by index and are handed this kernel on each call, so a query always
  // needs both members of the same model.
  std::unique_ptr<KernelDag> kernel;
  std::vector<std::unique_ptr<RuleIntervalCompactArray>> rules;
};

TEST(RuleCompactArraySearchTest, AggregatesMatchABruteForceScan) {
  std::mt19937 gen(153);
  for (int round = 0; round < 200; ++round) {
    const Values ints = drawValues(gen, 200, -3, 5);
    const Values bits = drawValues(gen, 200, 0, 1);
    const AggregateModel m(ints, bits);
    const Brute onInts{ints};
    const Brute onBits{bits};
    SCOPED_TRACE(text(ints) + "\n" + text(bits));
    for (int q = 0; q < 40; ++q) {
      // Reaches past 200, the greatest length drawn. The two arrays have lengths of their own, so
      // one span can fit the integers and overrun the bits.
      const double a = pick(gen, -2, 205);
      const double b = pick(gen, -2, 205);
      const auto ia = static_cast<std::int64_t>(a);
      const auto ib = static_cast<std::int64_t>(b);
      // Brute reports a missing extreme as an infinity, whereas the aggregates report NaN. The
      // values drawn are finite, so an infinity cannot be a real extreme.
      const auto nanForInf = [](double x) { return std::isinf(x) ? kNaN : x; };
      // Ordered like the rules: sum, min, max, and, or. Over 0/1 values "and" is the minimum and
      // "or" the maximum. An empty or reversed span gives their neutral values 1 and 0, and this
      // is decided before the range check, so "and" over [204, 3) is 1 and not NaN. Min and max
      // have no value there and give NaN.
      const double expected[] = {
          onInts.sum(ia, ib),
          nanForInf(onInts.extreme(ia, ib, true)),
          nanForInf(onInts.extreme(ia, ib, false)),
          a >= b ? 1 : nanForInf(onBits.extreme(ia, ib, true)),
          a >= b ? 0 : nanForInf(onBits.extreme(ia, ib, false)),
      };
      for (std::size_t k = 0; k < m.rules.size(); ++k) {
        EXPECT_TRUE(same(m.rules[k]->aggregateValue(*m.kernel, a, b, 0), expected[k]))
            << "kind " << 103 + k << " over [" << a << ", " << b << ")";
      }
      EXPECT_TRUE(same(compactArraySum(*m.kernel, 4, a, b, true, 0), onInts.sum(ia, ib)));
      // The second drawn number serves as the threshold here, from start a; in the backward call
      // below the roles swap, with b as the end and a as the threshold.
      EXPECT_TRUE(same(compactArrayForward(*m.kernel, 4, a, b, 0), onInts.forward(ia, b)));
      EXPECT_TRUE(same(compactArrayBackward(*m.kernel, 4, b, a, 0), onInts.backward(ib, a)));
    }
  }
}

TEST(RuleCompactArraySearchTest, EdgeCasesOfTheSums) {
  // The total is 9, with zeros at positions 3 and 4. These plateaus are where a search could stop
  // too early or too late.
  const Values v = {2, 2, 2, 0, 0, 3};
  const AggregateModel m(v, {1});
  const KernelDag& k = *m.kernel;
  struct Case {
    const char* name;
    double got, expected;
  };
  // Some traces: forward from 0 by 5 sees sums 2, 4, 6 and stops at 3. Forward from 3 by 1 crosses
  // both zeros and needs the value at 5, so it ends at 6. Backward from 6 by 4 gets 3, still 3
  // over the zeros, then 5 at position 2. Positions 0.9 and 2.5 truncate to 0 and 2, giving 2 + 2
  // = 4. The last argument selects the array; with a single array, 1, -1 and NaN all select
  // nothing.
  const std::vector<Case> cases = {
      {"empty span", compactArraySum(k, 4, 5, 5, true, 0), 0},
      {"absent", compactArraySum(k, 4, 0, 6, false, 0), 0},
      {"reversed span", compactArraySum(k, 4, 4, 2, true, 0), 0},
      {"past the end", compactArraySum(k, 4, 2, 7, true, 0), kNaN},
      {"before the start", compactArraySum(k, 4, -1, 2, true, 0), kNaN},
      {"element 1 missing", compactArraySum(k, 4, 0, 2, true, 1), kNaN},
      {"negative element", compactArraySum(k, 4, 0, 2, true, -1), kNaN},
      {"NaN element", compactArraySum(k, 4, 0, 2, true, kNaN), kNaN},
      {"fractional positions truncate", compactArraySum(k, 4, 0.9, 2.5, true, 0), 4},
      {"forward by nothing", compactArrayForward(k, 4, 4, 0, 0), 4},
      {"forward inside the first run", compactArrayForward(k, 4, 0, 5, 0), 3},
      {"forward over zeros", compactArrayForward(k, 4, 3, 1, 0), 6},
      {"forward to the end", compactArrayForward(k, 4, 0, 9, 0), 6},
      {"forward beyond the sum", compactArrayForward(k, 4, 0, 10, 0), kInf},
      {"forward from the end", compactArrayForward(k, 4, 6, 1, 0), kInf},
      {"forward with an undefined start", compactArrayForward(k, 4, kNaN, 1, 0), kInf},
      {"backward inside the last run", compactArrayBackward(k, 4, 6, 2, 0), 5},
      {"backward over zeros", compactArrayBackward(k, 4, 6, 4, 0), 2},
      // Everything before b reaches exactly w: the first position.
      {"backward to the first run", compactArrayBackward(k, 4, 3, 6, 0), 0},
      // More than lies before b: nothing before the first run is read.
      {"backward past the first run", compactArrayBackward(k, 4, 3, 7, 0), -kInf},
      {"backward from the start", compactArrayBackward(k, 4, 0, 1, 0), -kInf},
      {"backward by nothing from the start", compactArrayBackward(k, 4, 0, 0, 0), 0},
      {"backward from past the end", compactArrayBackward(k, 4, 7, 1, 0), -kInf},
  };
  for (const Case& c : cases) EXPECT_TRUE(same(c.got, c.expected)) << c.name << ": " << c.got;
}

TEST(RuleCompactArraySearchTest, BackwardOverNegativeValuesNeverLeavesTheArray) {
  // F: 0, -1, -2, 1, 4: from b = 4 the sum over [t, 4) is 4, 5, 6, 3 for
  // t = 0, 1, 2, 3.
  const Values v = {-1, -1, 3, 3};
  const auto array = compactOf(v);
  const CompactArraySteps steps(*array);
  // Going left the sums are 3 at t = 3 and 6 at t = 2, so thresholds 5 and 6 both stop at 2, even
  // though t = 1 gives exactly 5. The greatest sum is 6, so 7 has no answer.
  EXPECT_EQ(steps.backward(4, 5), 2);
  EXPECT_EQ(steps.backward(4, 6), 2);
  EXPECT_EQ(steps.backward(4, 7), -kInf);
  // Both values before position 2 are negative, so the sum does not get above zero.
  EXPECT_EQ(steps.backward(2, 1), -kInf);
  // The running sums are -1, -2, 1, 4: a threshold of 1 is first met at end 3, and 5 is out of
  // reach.
  EXPECT_EQ(steps.forward(0, 1), 3);
  EXPECT_EQ(steps.forward(0, 5), kInf);
  // Only zeros after the start: the sum never grows.
  const auto zeros = compactOf(Values{2, 0, 0, 0});
  // The 2 lies before the start and must not count towards the sum.
  EXPECT_EQ(CompactArraySteps(*zeros).forward(1, 1), kInf);
  EXPECT_EQ(CompactArraySteps(*zeros).forward(1, 0), 1);
}

TEST(RuleCompactArraySearchTest, WindowSearchesSkipTheSegmentOfTheirStart) {
  // Segments [0, 3) of 1, [3, 5) of 0, [5, 9) of 1.
  const Values v = {1, 1, 1, 0, 0, 1, 1, 1, 1};
  const auto array = compactOf(v);
  const CompactArraySteps steps(*array);
  // From position 1 forward the first window of ones starts at 5, not at
  // 1 or 2, which lie in the segment of the start.
  EXPECT_EQ(text(steps.forwardWindow(1, 2, 1, 1)), "5");
  // Going left from inside the first segment finds nothing.
  EXPECT_EQ(text(steps.backwardWindow(2, 1, 1, 1)), "none");
  // Position 6 lies in the segment starting at 5, so ends are tried from 5 down: [3, 5) holds
  // zeros, [2, 4) is mixed, [1, 3) is all ones, hence 3.
  EXPECT_EQ(text(steps.backwardWindow(6, 2, 1, 1)), "3");
  // A window ending at the array's end is followed by the closing pair.
  EXPECT_EQ(text(steps.backwardWindow(9, 2, 0, 0)), "5");
  // From the array's end the last segment counts, so the run [6, 9) ends at 9. From position 6 in
  // the next line that segment is skipped and the run is [0, 3).
  EXPECT_EQ(text(steps.backwardRun(9, 3, 1)), "9");
  EXPECT_EQ(text(steps.backwardRun(6, 3, 1)), "3");
  // The last segment holds exactly four ones: a span of 4 just fits at 5, while a span of 5 fits
  // nowhere.
  EXPECT_EQ(text(steps.forwardRun(0, 4, 1)), "5");
  EXPECT_EQ(text(steps.forwardRun(0, 5, 1)), "none");
}

}  // namespace rule_compact_array_search_test
}  // namespace vorlan
