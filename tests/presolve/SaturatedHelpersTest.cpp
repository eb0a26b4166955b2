/*
 * Checks the saturating 64-bit integer helpers and the integer and double interval operations
 * built on such arithmetic. Hand-written tables fix the edge cases, and randomized tests then
 * compare the same operations with an independent calculation: 128-bit integers, full enumeration
 * of small intervals, or 256-bit MPFR numbers for doubles. Integer results at or beyond the two
 * infinity codes must become those codes, and a third code means undefined. The random integers
 * come from IntSampler with fixed seeds, so a failure can be repeated. Double interval tables and
 * sampled squares are computed with rounding toward minus infinity, while the comparisons run
 * outside that mode.
 */
#include "presolve/SaturatedHelpers.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/IntervalArithmetic.h"

namespace vorlan {
namespace saturated_helpers_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kPlus = kIntPlusInfinity;
constexpr std::int64_t kMinus = kIntMinusInfinity;
constexpr std::int64_t kUndef = kIntUndefined;

// Gives the shortest text that reads back as the same double, so a failure message identifies the
// value exactly. to_chars writes no terminator, hence the string is built from the two pointers;
// 40 characters are more than the shortest form of a double needs.
std::string numberText(double x) {
  char buffer[40];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
}
std::string text(DoubleInterval x) { return "[" + numberText(x.lo) + ", " + numberText(x.hi) + "]"; }
std::string text(Int64Interval x) { return "[" + std::to_string(x.lo) + ", " + std::to_string(x.hi) + "]"; }

// The undefined code is not an infinity, so callers have to test for it separately.
bool isInfinite(std::int64_t v) { return v == kPlus || v == kMinus; }

// ---------------------------------------------------------------------------
// Edge cases of the scalar helpers, the sum and product included under the
// names they keep in core.

struct ScalarCase {
  // Printed on failure, because the lambda itself cannot show which call it makes.
  const char* label;
  // Wrapping the call lets helpers with one and with two arguments share a table.
  std::function<std::int64_t()> compute;
  std::int64_t expected;
};

// The division helpers differ on special operands. saturatedDivide keeps an infinite dividend
// infinite for any divisor, so -inf / -inf is +inf, while saturatedQuotient answers undefined
// there. Both truncate toward zero: -7 / 2 is -3. saturatedQuotientUp adds one to the truncated
// quotient when there is a remainder, whatever the sign, so 7 / 2 gives 4 and -7 / 2 gives -2.
TEST(SaturatedHelpersTest, ScalarEdgeCases) {
  const std::vector<ScalarCase> cases = {
      {"add(undefined, +inf)", [] { return addInt64Saturated(kUndef, kPlus); }, kUndef},
      {"add(-inf, undefined)", [] { return addInt64Saturated(kMinus, kUndef); }, kUndef},
      {"add(+inf, 5)", [] { return addInt64Saturated(kPlus, 5); }, kPlus},
      {"add(-inf, -inf)", [] { return addInt64Saturated(kMinus, kMinus); }, kMinus},
      {"add(INT64_MAX - 1, 1)", [] { return addInt64Saturated(kPlus - 1, 1); }, kPlus},
      {"add(-10, -INT64_MAX + 5)", [] { return addInt64Saturated(-10, kMinus + 5); }, kMinus},
      {"add(7, +inf)", [] { return addInt64Saturated(7, kPlus); }, kPlus},
      {"divide(+inf, -3)", [] { return saturatedDivide(kPlus, -3); }, kMinus},
      {"divide(-inf, 0)", [] { return saturatedDivide(kMinus, 0); }, kMinus},
      {"divide(-inf, -inf)", [] { return saturatedDivide(kMinus, kMinus); }, kPlus},
      {"divide(+inf, undefined)", [] { return saturatedDivide(kPlus, kUndef); }, kMinus},
      {"divide(-7, 2)", [] { return saturatedDivide(-7, 2); }, -3},
      {"divide(7, -2)", [] { return saturatedDivide(7, -2); }, -3},
      {"divide(5, +inf)", [] { return saturatedDivide(5, kPlus); }, 0},
      {"divide(-5, undefined)", [] { return saturatedDivide(-5, kUndef); }, 0},
      {"divide(INT64_MAX - 1, -1)", [] { return saturatedDivide(kPlus - 1, -1); }, kMinus + 1},
      // Outside the contract the total quotient answers.
      {"divide(undefined, -1)", [] { return saturatedDivide(kUndef, -1); }, kUndef},
      {"divide(4, 0)", [] { return saturatedDivide(4, 0); }, kPlus},
      {"divide(0, 0)", [] { return saturatedDivide(0, 0); }, kUndef},
      {"negate(undefined)", [] { return saturatedNegate(kUndef); }, kUndef},
      {"negate(-inf)", [] { return saturatedNegate(kMinus); }, kPlus},
      {"negate(+inf)", [] { return saturatedNegate(kPlus); }, kMinus},
      {"negate(-3)", [] { return saturatedNegate(-3); }, 3},
      {"quotient(7, 2)", [] { return saturatedQuotient(7, 2); }, 3},
      {"quotient(-7, 2)", [] { return saturatedQuotient(-7, 2); }, -3},
      {"quotient(5, +inf)", [] { return saturatedQuotient(5, kPlus); }, 0},
      {"quotient(+inf, 0)", [] { return saturatedQuotient(kPlus, 0); }, kPlus},
      {"quotient(-inf, -2)", [] { return saturatedQuotient(kMinus, -2); }, kPlus},
      {"quotient(0, 0)", [] { return saturatedQuotient(0, 0); }, kUndef},
      {"quotient(-3, 0)", [] { return saturatedQuotient(-3, 0); }, kMinus},
      {"quotient(+inf, -inf)", [] { return saturatedQuotient(kPlus, kMinus); }, kUndef},
      {"quotient(+inf, undefined)", [] { return saturatedQuotient(kPlus, kUndef); }, kUndef},
      {"quotient(undefined, 0)", [] { return saturatedQuotient(kUndef, 0); }, kUndef},
      {"quotientUp(7, 2)", [] { return saturatedQuotientUp(7, 2); }, 4},
      {"quotientUp(-7, 2)", [] { return saturatedQuotientUp(-7, 2); }, -2},
      {"quotientUp(6, 3)", [] { return saturatedQuotientUp(6, 3); }, 2},
      {"quotientUp(-6, 3)", [] { return saturatedQuotientUp(-6, 3); }, -2},
      {"quotientUp(0, 0)", [] { return saturatedQuotientUp(0, 0); }, kUndef},
      {"quotientUp(INT64_MAX - 1, 2)", [] { return saturatedQuotientUp(kPlus - 1, 2); }, (kPlus - 1) / 2},
      {"quotientUp(INT64_MAX - 2, 2)", [] { return saturatedQuotientUp(kPlus - 2, 2); }, (kPlus - 2) / 2 + 1},
      {"min(5, undefined)", [] { return saturatedMin(5, kUndef); }, kUndef},
      {"min(undefined, 5)", [] { return saturatedMin(kUndef, 5); }, kUndef},
      {"min(-inf, 5)", [] { return saturatedMin(kMinus, 5); }, kMinus},
      {"max(5, undefined)", [] { return saturatedMax(5, kUndef); }, kUndef},
      {"max(undefined, -inf)", [] { return saturatedMax(kUndef, kMinus); }, kUndef},
      {"max(+inf, 5)", [] { return saturatedMax(kPlus, 5); }, kPlus},
  };
  for (const ScalarCase& c : cases) EXPECT_EQ(c.compute(), c.expected) << c.label;
}

// ---------------------------------------------------------------------------
// Oracle: every helper against 128-bit arithmetic saturated by hand, on all
// pairs of boundary values and on random pairs of every magnitude. A signed
// overflow would also stop the sanitizer build here.

__extension__ typedef __int128 Wide;

// A wide exact result put back into the value space: at or beyond
// +-INT64_MAX it is the infinity of its sign.
std::int64_t saturate(Wide v) {
  // Both limits are tested before the cast, so the cast sees nothing but values that fit. The
  // comparisons include equality: INT64_MAX - 1 plus 1 is exactly kPlus and counts as infinite.
  if (v >= kPlus) return kPlus;
  if (v <= kMinus) return kMinus;
  return static_cast<std::int64_t>(v);
}

// Reference quotient for saturatedQuotient and saturatedQuotientUp, and for part of
// saturatedDivide. The order of the tests decides the mixed cases: undefined operands and infinity
// over infinity leave first, then an infinite dividend, then an infinite divisor, and a zero
// divisor last.
std::int64_t wideQuotient(std::int64_t a, std::int64_t b, bool up) {
  if (a == kUndef || b == kUndef || (isInfinite(a) && isInfinite(b))) return kUndef;
  // Comes before the zero test and treats a zero divisor as positive, so +inf / 0 is +inf and -inf
  // / 0 is -inf.
  if (isInfinite(a)) return b >= 0 ? a : saturate(-Wide{a});
  if (isInfinite(b)) return 0;
  // A finite dividend over zero takes the infinity of its own sign, and 0 / 0 has no sign to take.
  if (b == 0) return a > 0 ? kPlus : a < 0 ? kMinus : kUndef;
  const Wide q = Wide{a} / b;
  // With up set, 7 / 2 is 3 remainder 1 and gives 4, while 6 / 3 has no remainder and stays 2. The
  // step is made in 128 bits, before saturation.
  return saturate(up && Wide{a} % b != 0 ? q + 1 : q);
}

struct OracleCase {
  const char* name;
  // A plain function pointer: the helpers convert to it directly, and so does the lambda without
  // captures that adapts the one-argument saturatedNegate.
  std::int64_t (*helper)(std::int64_t, std::int64_t);
  std::function<std::int64_t(std::int64_t, std::int64_t)> oracle;
};

// Pairs each helper with a reference that handles the special codes first and leaves the rest to
// 128-bit arithmetic, where neither the sum nor the product of two 64-bit values can overflow. The
// two additions are listed separately because they disagree on opposite infinities.
std::vector<OracleCase> oracleCases() {
  return {
      {"addInt64Saturated", addInt64Saturated,
       [](std::int64_t a, std::int64_t b) {
         if (a == kUndef || b == kUndef) return kUndef;
         // The test a != -b sends opposite infinities on to the plain sum, where kPlus + kMinus is
         // 0.
         if (isInfinite(a) && a != -b) return a;
         if (isInfinite(b) && a != -b) return b;
         return saturate(Wide{a} + b);  // opposite infinities add as numbers
       }},
      {"addIntValues", addIntValues,
       [](std::int64_t a, std::int64_t b) {
         // Here opposite infinities are undefined, unlike in addInt64Saturated.
         if (a == kUndef || b == kUndef || (isInfinite(a) && a == -b)) return kUndef;
         if (isInfinite(a)) return a;
         if (isInfinite(b)) return b;
         return saturate(Wide{a} + b);
       }},
      {"saturatingSub", saturatingSub,
       [](std::int64_t a, std::int64_t b) {
         // For a difference it is equal infinities that cancel, so the test compares a with b and
         // not with -b.
         if (a == kUndef || b == kUndef || (isInfinite(a) && a == b)) return kUndef;
         if (isInfinite(a)) return a;
         // Subtracting an infinity from a finite value flips its sign: 5 - kPlus is kMinus.
         if (isInfinite(b)) return saturate(-Wide{b});
         return saturate(Wide{a} - b);
       }},
      {"multiplyInt64Saturated", multiplyInt64Saturated,
       [](std::int64_t a, std::int64_t b) {
         // Undefined is the one special code here. Zero times an infinity is therefore 0, and -2
         // times kPlus saturates to kMinus.
         if (a == kUndef || b == kUndef) return kUndef;
         return saturate(Wide{a} * b);  // the infinities as the numbers they are
       }},
      {"saturatedNegate", [](std::int64_t a, std::int64_t) { return saturatedNegate(a); },
       [](std::int64_t a, std::int64_t) { return a == kUndef ? kUndef : saturate(-Wide{a}); }},
      {"saturatedMin", saturatedMin,
       [](std::int64_t a, std::int64_t b) { return a == kUndef || b == kUndef ? kUndef : a < b ? a : b; }},
      {"saturatedMax", saturatedMax,
       [](std::int64_t a, std::int64_t b) { return a == kUndef || b == kUndef ? kUndef : a > b ? a : b; }},
      {"saturatedDivide", saturatedDivide,
       [](std::int64_t a, std::int64_t b) {
         // An infinite dividend is settled before undefined is looked at. The undefined code is
         // negative, so kPlus divided by it gives kMinus.
         if (isInfinite(a)) return b >= 0 ? a : saturate(-Wide{a});
         // The dividend is not infinite at this point, so wideQuotient contributes just two
         // answers: undefined for an undefined dividend, and the result of dividing by zero.
         if (a == kUndef || b == 0) return wideQuotient(a, b, false);
         return saturate(Wide{a} / b);  // a code divisor is the number it is
       }},
      {"saturatedQuotient", saturatedQuotient,
       [](std::int64_t a, std::int64_t b) { return wideQuotient(a, b, false); }},
      {"saturatedQuotientUp", saturatedQuotientUp,
       [](std::int64_t a, std::int64_t b) { return wideQuotient(a, b, true); }},
  };
}

// Values at which a helper could change behaviour: the three special codes and their finite
// neighbours, small numbers around zero, and magnitudes near 2^31, 2^32 and 2^62, whose sums and
// products come close to or cross the 64-bit limit. The vector is built once and shared by
// reference.
const std::vector<std::int64_t>& boundaryValues() {
  static const std::vector<std::int64_t> values = {
      kUndef, kMinus, kMinus + 1, kMinus + 2, -(std::int64_t{1} << 62), -(std::int64_t{1} << 32) - 1,
      INT32_MIN, -3, -2, -1, 0, 1, 2, 3, INT32_MAX, std::int64_t{1} << 32, std::int64_t{1} << 62,
      kPlus - 2, kPlus - 1, kPlus,
  };
  return values;
}

// Boundary values one time in four, else a value of a random bit length
// and sign, so that small and large magnitudes are both common.
class IntSampler {
public:
  // The engine's sequence is fixed by the C++ standard, and the methods reduce its output with %
  // and shifts instead of library distributions, so a seed gives the same values on every
  // platform.
  explicit IntSampler(std::uint64_t seed) : engine_(seed) {}

  // The result can be any of the special codes, so a caller that needs a finite or defined value
  // has to screen it.
  std::int64_t next() {
    const auto& boundary = boundaryValues();
    if (engine_() % 4 == 0) return boundary[engine_() % boundary.size()];
    const unsigned bits = static_cast<unsigned>(engine_() % 64);  // 0 .. 63
    // Keeps the top bits of a draw: with bits = 3 the magnitude lies in 0 to 7. Zero bits need
    // their own branch, since a shift by 64 is undefined.
    const std::uint64_t magnitude = bits == 0 ? 0 : engine_() >> (64 - bits);
    const auto v = static_cast<std::int64_t>(magnitude);
    // The magnitude has at most 63 bits, so negating it cannot overflow.
    return engine_() % 2 == 0 ? v : -v;
  }

  // Orders the two draws into an interval, with an empty one about once in 16. The ends come from
  // next(), so they can be infinite or undefined.
  Int64Interval interval() {
    const std::int64_t a = next();
    const std::int64_t b = next();
    if (engine_() % 16 == 0) return Int64Interval::empty();
    return a <= b ? Int64Interval{a, b} : Int64Interval{b, a};
  }

  // A finite value of x (whose ends are not undefined).
  std::int64_t finiteIn(Int64Interval x) {
    // An infinite end moves inward by one to the nearest finite value. The interval must contain a
    // finite value: for [kPlus, kPlus] the ends would cross and the result would be arbitrary.
    const std::int64_t lo = x.lo == kMinus ? kMinus + 1 : x.lo;
    const std::int64_t hi = x.hi == kPlus ? kPlus - 1 : x.hi;
    // Taken in unsigned arithmetic because the distance between two 64-bit values can exceed
    // INT64_MAX, as it does for the whole line.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    // When span has all bits set, span + 1 wraps to 0 and the remainder would divide by zero;
    // every 64-bit offset is valid then, so the raw draw is used.
    const std::uint64_t offset = span == ~std::uint64_t{0} ? engine_() : engine_() % (span + 1);
    // The unsigned sum wraps around and converts back to the right signed value, even where lo is
    // negative.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset);
  }

  // Gives -12 to 12, small enough to enumerate all pairs of members of two intervals.
  std::int64_t small() { return static_cast<std::int64_t>(engine_() % 25) - 12; }

private:
  std::mt19937_64 engine_;
};

// Each helper runs over all pairs of boundary values and then over 50000 random pairs. One sampler
// serves all helpers in turn, so inserting or reordering an oracle case changes the random pairs
// that later helpers see.
TEST(SaturatedHelpersTest, ScalarHelpersMatchWideArithmetic) {
  const auto& boundary = boundaryValues();
  IntSampler sampler(0x5eed);
  for (const OracleCase& c : oracleCases()) {
    for (const std::int64_t a : boundary) {
      for (const std::int64_t b : boundary) {
        // Stops at the first mismatch, so a broken helper does not flood the log with thousands of
        // failures.
        ASSERT_EQ(c.helper(a, b), c.oracle(a, b)) << c.name << "(" << a << ", " << b << ")";
      }
    }
    for (int round = 0; round < 50000; ++round) {
      const std::int64_t a = sampler.next();
      const std::int64_t b = sampler.next();
      ASSERT_EQ(c.helper(a, b), c.oracle(a, b)) << c.name << "(" << a << ", " << b << ")";
    }
  }
}

// ---------------------------------------------------------------------------
// Integer intervals.

struct IntIntervalCase {
  // Left operand; for the addition it is also the interval that receives the result.
  Int64Interval x;
  Int64Interval y;
  Int64Interval expected;
};

// An interval is empty when its low end exceeds its high end, and the expected values fix which
// stored pair comes back, not just that the result is empty. Finite ends saturate separately:
// [-INT64_MAX + 1, 0] + [-5, 5] has -inf as its low end and 5 as its high end.
TEST(SaturatedHelpersTest, AddIntIntervalsTable) {
  const IntIntervalCase cases[] = {
      {{1, 2}, {3, kPlus}, {4, kPlus}},
      {{1, 2}, {1, -1}, {1, -1}},
      {{1, 2}, {5, 0}, {5, 0}},  // the empty pair of s is copied as it is
      {{1, -1}, {3, 4}, {1, -1}},
      {{7, 2}, {1, -1}, {7, 2}},  // an empty d stays as it is
      {{kPlus - 1, kPlus - 1}, {1, 1}, {kPlus, kPlus}},
      {{kMinus + 1, 0}, {-5, 5}, {kMinus, 5}},
      {{kMinus, kPlus}, {kPlus - 1, kPlus - 1}, {kMinus, kPlus}},
      {{-3, kPlus}, {kMinus, 4}, {kMinus, kPlus}},
  };
  for (const IntIntervalCase& c : cases) {
    // The addition overwrites its first argument, so it works on a copy and c.x stays intact for
    // the message.
    Int64Interval d = c.x;
    const Int64Interval& returned = addIntIntervals(d, c.y);
    // Compares addresses: the function must return a reference to its own argument, not to another
    // object with an equal value.
    EXPECT_EQ(&returned, &d);
    EXPECT_EQ(d, c.expected) << text(c.x) << " + " << text(c.y) << " = " << text(d);
  }
}

// The result spans the products of the ends. For [-3, 4] * [-5, 6] these are 15, -18, -20 and 24,
// giving [-20, 24]. Zero times an infinity counts as 0, so [0, 0] times the whole line is [0, 0].
// In the last two rows 2^40 * 2^30 saturates on both sides, while 2^31 * 2^31 = 2^62 stays finite.
TEST(SaturatedHelpersTest, MultiplyIntIntervalsTable) {
  const IntIntervalCase cases[] = {
      {{-2, 3}, {4, 5}, {-10, 15}},
      {{0, 0}, {kMinus, kPlus}, {0, 0}},
      {{1, 2}, {kPlus, kPlus}, {kPlus, kPlus}},
      {{-2, -1}, {kPlus, kPlus}, {kMinus, kMinus}},
      {{3, 1}, {5, 2}, {3, 1}},  // an empty first operand wins over an empty second
      {{1, 2}, {5, 2}, {5, 2}},
      {{-3, 4}, {-5, 6}, {-20, 24}},
      {{kMinus, 1}, {-1, 2}, {kMinus, kPlus}},
      {{std::int64_t{1} << 40, std::int64_t{1} << 40}, {-(std::int64_t{1} << 30), 1 << 30}, {kMinus, kPlus}},
      {{std::int64_t{1} << 31, std::int64_t{1} << 31}, {(std::int64_t{1} << 31) - 1, std::int64_t{1} << 31},
       {(std::int64_t{1} << 62) - (std::int64_t{1} << 31), std::int64_t{1} << 62}},
  };
  for (const IntIntervalCase& c : cases) {
    const Int64Interval result = multiplyIntIntervals(c.x, c.y);
    EXPECT_EQ(result, c.expected) << text(c.x) << " * " << text(c.y) << " = " << text(result);
  }
}

// Small finite intervals: the result is exactly the hull of all sums and
// all products of their members.
TEST(SaturatedHelpersTest, IntIntervalsMatchEnumeration) {
  IntSampler sampler(42);
  for (int round = 0; round < 3000; ++round) {
    // Separate declarators are initialized from left to right, so the four draws have a fixed
    // order.
    const std::int64_t a = sampler.small(), b = sampler.small(), c = sampler.small(), d = sampler.small();
    const Int64Interval x{std::min(a, b), std::max(a, b)};
    const Int64Interval y{std::min(c, d), std::max(c, d)};
    Int64Interval sums = Int64Interval::empty();
    Int64Interval products = Int64Interval::empty();
    for (std::int64_t p = x.lo; p <= x.hi; ++p) {
      for (std::int64_t q = y.lo; q <= y.hi; ++q) {
        // The first pair replaces the hull outright. Taking the minimum and maximum against the
        // ends of the empty interval could leave those ends in the result.
        const bool first = p == x.lo && q == y.lo;
        sums = first ? Int64Interval{p + q, p + q} : Int64Interval{std::min(sums.lo, p + q), std::max(sums.hi, p + q)};
        products = first ? Int64Interval{p * q, p * q}
                         : Int64Interval{std::min(products.lo, p * q), std::max(products.hi, p * q)};
      }
    }
    Int64Interval sum = x;
    addIntIntervals(sum, y);
    // Demands equality, not mere enclosure: at this size nothing saturates, so any slack would be
    // a mistake in the interval operation.
    ASSERT_EQ(sum, sums) << text(x) << " + " << text(y) << " = " << text(sum);
    const Int64Interval product = multiplyIntIntervals(x, y);
    ASSERT_EQ(product, products) << text(x) << " * " << text(y) << " = " << text(product);
  }
}

// Intervals of every magnitude: the saturated sum and product of any two
// finite members lie in the result.
TEST(SaturatedHelpersTest, IntIntervalsEncloseMemberResults) {
  // Large intervals cannot be enumerated, so each round tests one random member of each operand.
  // That checks enclosure but not how tight the result is.
  IntSampler sampler(2024);
  for (int round = 0; round < 50000; ++round) {
    const Int64Interval x = sampler.interval();
    const Int64Interval y = sampler.interval();
    // Rejects the intervals from which finiteIn cannot draw: empty ones, those with an undefined
    // low end, and those made up of a single infinity.
    const auto hasFiniteMember = [](Int64Interval i) {
      return !i.isEmpty() && i.lo != kUndef && i.lo != kPlus && i.hi != kMinus;
    };
    if (!hasFiniteMember(x) || !hasFiniteMember(y)) continue;
    Int64Interval sum = x;
    addIntIntervals(sum, y);
    const Int64Interval product = multiplyIntIntervals(x, y);
    const std::int64_t p = sampler.finiteIn(x);
    const std::int64_t q = sampler.finiteIn(y);
    // The member result is saturated as well, so two members of 2^62 add up to kPlus, and the
    // interval must then reach +inf to pass.
    const std::int64_t s = saturate(Wide{p} + q);
    const std::int64_t m = saturate(Wide{p} * q);
    ASSERT_TRUE(sum.lo <= s && s <= sum.hi)
        << text(x) << " + " << text(y) << " = " << text(sum) << " misses " << p << " + " << q;
    ASSERT_TRUE(product.lo <= m && m <= product.hi)
        << text(x) << " * " << text(y) << " = " << text(product) << " misses " << p << " * " << q;
  }
}

// factorsOfSaturatedProduct against the saturated products themselves, on
// intervals and coefficients of every magnitude. Rounded inward, the
// values at each end of the result (and random ones between) give a
// product in p and the values just outside do not; rounded toward zero,
// the result holds the inward one and still leaves out every value whose
// product misses p beyond its ends. An open end must be the infinity.
TEST(SaturatedHelpersTest, FactorsOfSaturatedProductAreThoseWhoseProductFits) {
  IntSampler sampler(77);
  for (int round = 0; round < 50000; ++round) {
    const Int64Interval p = sampler.interval();
    const std::int64_t a = sampler.next();
    // The expectations assume a defined target and coefficient. A zero coefficient makes every
    // product 0, so no factor marks a boundary; the table below covers that case.
    if (p.isEmpty() || p.lo == kUndef || a == kUndef || a == 0) continue;
    // Asks the question directly, by multiplying. An infinite v takes part as its number, so for a
    // positive coefficient kPlus gives kPlus.
    const auto fits = [&](std::int64_t v) {
      const std::int64_t m = saturate(Wide{a} * v);
      return p.lo <= m && m <= p.hi;
    };
    // The same input is solved with both roundings, because the checks below relate the two
    // results to each other.
    const Int64Interval x = factorsOfSaturatedProduct(p, a, QuotientRounding::Inward);
    const Int64Interval t = factorsOfSaturatedProduct(p, a, QuotientRounding::TowardZero);
    const std::string where = text(p) + " / " + std::to_string(a) + " = " + text(x) + ", toward zero " + text(t);
    // Inward rounding can make the ends cross: for [13, 13] / 3 the low end rounds up to 5 and the
    // high end down to 4.
    if (x.lo > x.hi) {  // no factor: the values around 0 and at the extremes miss
      for (const std::int64_t v : {kMinus, kMinus + 1, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
                                   kPlus - 1, kPlus})
        ASSERT_FALSE(fits(v)) << where << " misses " << v;
    } else {
      ASSERT_TRUE(fits(x.lo) && fits(x.hi)) << where << ": an end's product falls outside";
      // A single-value interval has been tested completely by its ends; a wider one holds at least
      // one finite value, as finiteIn requires.
      if (x.lo < x.hi) {  // the product is monotone in x, so every value between the ends fits
        const std::int64_t v = sampler.finiteIn(x);
        ASSERT_TRUE(fits(v)) << where << " misses " << v;
      }
      // Truncation can move an end outward but must not cut off a factor that the inward result
      // found.
      ASSERT_TRUE(t.lo <= x.lo && x.hi <= t.hi) << where;
    }
    // Tests the neighbours just outside both results, crossed ends included: for {5, 4} these are
    // 4 and 5, whose products 12 and 15 both miss 13. The product is monotone, so values farther
    // out miss as well.
    for (const Int64Interval r : {x, t}) {
      // There is no value to try below -inf, so the check applies to the other ends; the high end
      // is treated likewise.
      if (r.lo != kMinus) {
        ASSERT_FALSE(fits(r.lo - 1)) << where << ": " << r.lo - 1 << " fits";
      }
      if (r.hi != kPlus) {
        ASSERT_FALSE(fits(r.hi + 1)) << where << ": " << r.hi + 1 << " fits";
      }
    }
  }
}

// One row of p, coefficient and rounding mode. The mode belongs to the row because the same p and
// a can give different factors, as the first two rows show.
struct FactorCase {
  Int64Interval p;
  std::int64_t a;
  QuotientRounding rounding;
  Int64Interval expected;
};

// For [5, 9] / 2 the exact ends 2.5 and 4.5 round inward to [3, 4]. A negative coefficient swaps
// the ends: [-9, 5] / -2 has the exact ends -2.5 and 4.5, and here both modes give [-2, 4]. A zero
// coefficient yields the whole line, even for [1, 2], which does not contain 0.
TEST(SaturatedHelpersTest, FactorsOfSaturatedProductTable) {
  using enum QuotientRounding;
  const FactorCase cases[] = {
      {{kPlus, kPlus}, 2, Inward, {kPlus / 2 + 1, kPlus}},  // 2x saturates from 2^62
      {{kPlus, kPlus}, 2, TowardZero, {kPlus / 2, kPlus}},
      {{kMinus, kMinus}, -3, Inward, {kPlus / 3 + 1, kPlus}},
      {{kMinus, 5}, 1, Inward, {kMinus, 5}},
      {{5, 9}, 2, Inward, {3, 4}},
      {{13, 13}, 3, TowardZero, {4, 4}},  // no exact factor, truncated quotients
      {{13, 13}, 3, Inward, {5, 4}},
      {{-9, 5}, -2, Inward, {-2, 4}},
      {{-9, 5}, -2, TowardZero, {-2, 4}},
      {{1, 2}, kPlus, Inward, Int64Interval::empty()},  // an infinite factor: only 0 or an infinity
      {{0, 100}, kPlus, TowardZero, {0, 0}},
      {{-5, kPlus}, kMinus, Inward, {kMinus, 0}},
      {{1, 2}, 0, TowardZero, {kMinus, kPlus}},
  };
  for (const FactorCase& c : cases) {
    EXPECT_EQ(factorsOfSaturatedProduct(c.p, c.a, c.rounding), c.expected)
        << text(c.p) << " / " << c.a << (c.rounding == Inward ? " inward" : " toward zero");
  }
}

// ---------------------------------------------------------------------------
// Double intervals under rounding toward minus infinity, the mode the
// presolve holds while it computes bounds.

template <typename F>
DoubleInterval downward(F f) {
  // The guard is in scope while f runs, so the calculation must be passed as a callable; an
  // argument evaluated by the caller would be computed in the caller's rounding mode.
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  return f();
}

// An interval that contains zero has 0 as its lowest square, so [-3, 2] gives [0, 9], and a
// negative one swaps its ends. The last row overflows: 1e400 rounds down to the largest finite
// double for the low end, and the high end is +inf. Exact squares such as 0.25 must not be
// widened.
TEST(SaturatedHelpersTest, SquareIntervalTable) {
  const struct {
    DoubleInterval x;
    DoubleInterval expected;
  } cases[] = {
      {{-3, 2}, {0, 9}},     {{2, 3}, {4, 9}},          {{-3, -2}, {4, 9}},  {{1, -1}, {1, -1}},
      {{5, 2}, {5, 2}},      {{-kInf, 1}, {0, kInf}},  {{2, kInf}, {4, kInf}}, {{-kInf, -kInf}, {kInf, kInf}},
      {{0, 0}, {0, 0}},      {{-0.5, -0.5}, {0.25, 0.25}},
      {{1e200, 1e200}, {std::numeric_limits<double>::max(), kInf}},
  };
  for (const auto& c : cases) {
    const DoubleInterval result = downward([&] { return squareInterval(c.x); });
    EXPECT_EQ(result, c.expected) << "square" << text(c.x) << " = " << text(result);
  }
  // A NaN is unequal to itself, so the result cannot be compared as a whole and each end is
  // checked separately.
  const DoubleInterval nanEnd = squareInterval({kNaN, 1});
  EXPECT_TRUE(std::isnan(nanEnd.lo) && nanEnd.hi == 1) << text(nanEnd);  // empty: returned unchanged
}

// Owns one MPFR number for the length of a scope, so a failing ASSERT that leaves the test early
// still releases it.
class Mpfr {
public:
  // MPFR starts the number as NaN, so it has to be set before it is compared.
  Mpfr() { mpfr_init2(value_, 256); }
  ~Mpfr() { mpfr_clear(value_); }
  // The MPFR struct points to allocated memory, and a copied struct would lead to that memory
  // being freed twice.
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_ptr get() { return value_; }

private:
  mpfr_t value_;
};

// lo < v < hi for the exact value v.
bool strictlyEncloses(DoubleInterval x, Mpfr& v) {
  // mpfr_cmp_d compares without rounding either side. It returns 0 when an operand is NaN, so a
  // NaN end makes the answer false.
  return mpfr_cmp_d(v.get(), x.lo) > 0 && mpfr_cmp_d(v.get(), x.hi) < 0;
}

// Neither 0.1 nor 0.2 is an exact double, so the real 0.3 and the exact sum of the two doubles are
// different numbers, and neither of them is a double. Both must lie strictly between the ends,
// which a result collapsed to one rounded sum could not achieve.
TEST(SaturatedHelpersTest, SumOfPointIntervalsStrictlyEnclosesTheRealSum) {
  const DoubleInterval sum = downward([] { return addDoubleIntervals({0.1, 0.1}, {0.2, 0.2}); });
  Mpfr decimal;  // the real 0.3, to 256 bits
  // Parsed from text, because the literal 0.3 would already be rounded to a double.
  mpfr_set_str(decimal.get(), "0.3", 10, MPFR_RNDN);
  Mpfr exact;  // the exact sum of the doubles 0.1 and 0.2
  mpfr_set_d(exact.get(), 0.1, MPFR_RNDN);
  // 256 bits hold the sum of these two doubles in full, so the rounding argument has no effect.
  mpfr_add_d(exact.get(), exact.get(), 0.2, MPFR_RNDN);
  EXPECT_TRUE(strictlyEncloses(sum, decimal)) << text(sum);
  EXPECT_TRUE(strictlyEncloses(sum, exact)) << text(sum);
}

// Compares squares of random intervals with exact squares of both ends and of one point between
// them.
TEST(SaturatedHelpersTest, SquareEnclosesExactSquares) {
  std::mt19937_64 engine(77);
  std::uniform_real_distribution<double> uniform(-1e3, 1e3);
  for (int round = 0; round < 20000; ++round) {
    const double a = uniform(engine);
    // About one interval in four is a single point, the case that the strict check at the end of
    // the loop needs.
    const double b = engine() % 4 == 0 ? a : uniform(engine);
    const DoubleInterval x{std::min(a, b), std::max(a, b)};
    const DoubleInterval result = downward([&] { return squareInterval(x); });
    // The third point is computed in doubles and rounded, so it can land just outside a very
    // narrow interval; the next line skips it then.
    for (const double p : {x.lo, x.hi, x.lo + (x.hi - x.lo) / 3}) {
      if (p < x.lo || p > x.hi) continue;
      Mpfr exact;  // 256 bits hold the 106-bit product exactly
      mpfr_set_d(exact.get(), p, MPFR_RNDN);
      mpfr_sqr(exact.get(), exact.get(), MPFR_RNDN);
      // Equality is allowed here, since a square that is exactly a double may be an end of the
      // result, as in [2, 3] giving [4, 9].
      ASSERT_TRUE(mpfr_cmp_d(exact.get(), result.lo) >= 0 && mpfr_cmp_d(exact.get(), result.hi) <= 0)
          << "square" << text(x) << " = " << text(result) << " misses " << numberText(p) << "^2";
      // A square that is no double lies strictly inside a point's result.
      if (x.isPoint() && mpfr_cmp_d(exact.get(), p * p) != 0) {
        // p * p equals the exact square just when that square is a double. Otherwise the exact
        // value falls between two neighbouring doubles, and an end that touched it would have been
        // rounded the wrong way.
        ASSERT_TRUE(strictlyEncloses(result, exact)) << "square" << text(x) << " = " << text(result);
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
