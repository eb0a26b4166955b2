/*
 * Tests the presolve's interval operations in several independent ways. A table pins down exact
 * results for chosen inputs, including infinities, signed zeros and empty intervals. Randomized
 * tests then draw operand intervals from a seeded Sampler, compute the interval result, pick
 * points inside the operands and require the point result to lie in the interval. The
 * floating-point intervals are computed under downward rounding, while the points are computed in
 * the caller's mode, so the scope of the rounding guard matters. Further tests take the point
 * values of exp, log, sqrt and pow from MPFR at 256 bits, and a last one inspects the compile
 * options of the library.
 */
#include "presolve/IntervalArithmetic.h"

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
#include <variant>
#include <vector>

#include "core/RoundingModeGuard.h"

#ifdef __FAST_MATH__
#error "the interval tests must not be built with -ffast-math"
#endif

namespace vorlan {
namespace interval_arithmetic_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The table uses kMax and -kMax as the integer infinities, apart from kIntUndefined: 5 minus -kMax
// saturates to kMax, whereas kMax minus kMax has no value and gives kIntUndefined.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Without a precision argument, to_chars writes the shortest text that reads back as the same
// double, so two different numbers never share a text. ExactResultsTable relies on this to compare
// results. to_chars writes no terminating zero, hence the string is built from the returned end
// pointer.
std::string numberText(double x) {
  char buffer[40];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
}

std::string intervalText(DoubleInterval x) { return "[" + numberText(x.lo) + ", " + numberText(x.hi) + "]"; }
std::string intervalText(Int64Interval x) {
  return "[" + std::to_string(x.lo) + ", " + std::to_string(x.hi) + "]";
}

// ---------------------------------------------------------------------------
// Table of exact results. Every case runs under rounding toward minus
// infinity, the mode in which the presolve calls these operations.

using Value = std::variant<std::int64_t, double, Int64Interval, DoubleInterval>;

// The alternative held is not visible in the text: the integer 2 and the double 2.0 both print as
// "2". A caller that compares values through this text must compare the variant index as well.
std::string valueText(const Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return numberText(*d);
  if (const auto* i = std::get_if<Int64Interval>(&v)) return intervalText(*i);
  return intervalText(std::get<DoubleInterval>(v));
}

// One row of the table. compute is a deferred call, so the operation runs when the loop invokes
// it, under the rounding mode set by then. expected is evaluated earlier, while the table is being
// built.
struct ExactCase {
  const char* label;
  std::function<Value()> compute;
  Value expected;
};

TEST(IntervalArithmeticTest, ExactResultsTable) {
  // The rows for nextUp(0) and nextDown(-0) expect the smallest normal double with the matching
  // sign, so stepping away from zero skips the subnormal numbers.
  const double minNormal = std::numeric_limits<double>::min();
  // An empty result is written [1, -1], as for [3,8] mod [0,0] or the log of [-2,-1]. Remainders
  // take the sign of the dividend, as % does: -13, -12 and -11 modulo -5 give -3, -2 and -1, hence
  // [-3, -1]. For [5,12] mod [10,10] the values are 5 to 9 and 0 to 2, whose hull is [0, 9].
  // Expected ends are exact doubles, so an enclosure that is correct but wider fails its row.
  const std::vector<ExactCase> cases = {
      {"ceilWithTolerance(2.0000005)", [] { return ceilWithTolerance(2.0000005); }, std::int64_t{2}},
      {"ceilWithTolerance(2.00001)", [] { return ceilWithTolerance(2.00001); }, std::int64_t{3}},
      {"ceilWithTolerance(NaN)", [] { return ceilWithTolerance(kNaN); }, kIntUndefined},
      {"ceilWithTolerance(1e19)", [] { return ceilWithTolerance(1e19); }, kIntUndefined},
      {"ceilWithTolerance(-1e19)", [] { return ceilWithTolerance(-1e19); }, kIntUndefined},
      {"floorToInt64Checked(2.9999995)", [] { return floorToInt64Checked(2.9999995); }, std::int64_t{3}},
      {"floorToInt64Checked(+inf)", [] { return floorToInt64Checked(kInf); }, kIntUndefined},
      {"nextUp(0)", [] { return nextUp(0.0); }, minNormal},
      {"nextDown(-0)", [] { return nextDown(-0.0); }, -minNormal},
      {"nextUp(-1)", [] { return nextUp(-1.0); }, -1.0 + 0x1p-53},
      {"nextDown(1)", [] { return nextDown(1.0); }, 1.0 - 0x1p-53},
      {"nextUp(max)", [] { return nextUp(std::numeric_limits<double>::max()); }, kInf},
      {"nextDown(-inf)", [] { return nextDown(-kInf); }, -kInf},
      {"absSaturated(-inf)", [] { return absSaturated(-kMax); }, kMax},
      {"absSaturated(undefined)", [] { return absSaturated(kIntUndefined); }, kIntUndefined},
      {"saturatingSub(+inf, +inf)", [] { return saturatingSub(kMax, kMax); }, kIntUndefined},
      {"saturatingSub(-inf, -inf)", [] { return saturatingSub(-kMax, -kMax); }, kIntUndefined},
      {"saturatingSub(5, -inf)", [] { return saturatingSub(5, -kMax); }, kMax},
      {"[7,7] mod [3,3]", [] { return moduloInt64Intervals({7, 7}, {3, 3}); }, Int64Interval{1, 1}},
      {"[-7,-7] mod [3,3]", [] { return moduloInt64Intervals({-7, -7}, {3, 3}); }, Int64Interval{-1, -1}},
      {"[5,12] mod [10,10]", [] { return moduloInt64Intervals({5, 12}, {10, 10}); }, Int64Interval{0, 9}},
      {"[-4,6] mod [-3,5]", [] { return moduloInt64Intervals({-4, 6}, {-3, 5}); }, Int64Interval{-4, 4}},
      {"[-13,-11] mod [-5,-5]", [] { return moduloInt64Intervals({-13, -11}, {-5, -5}); }, Int64Interval{-3, -1}},
      {"[3,8] mod [0,0]", [] { return moduloInt64Intervals({3, 8}, {0, 0}); }, Int64Interval{1, -1}},
      {"[+inf] + [3,4]", [] { return addDoubleIntervals({kInf, kInf}, {3, 4}); }, DoubleInterval{kInf, kInf}},
      {"[+inf] + [-inf]", [] { return addDoubleIntervals({kInf, kInf}, {-kInf, -kInf}); }, DoubleInterval{1, -1}},
      {"[1,2] + [1,-1]", [] { return addDoubleIntervals({1, 2}, {1, -1}); }, DoubleInterval{1, -1}},
      {"[0,0] * [-inf,5]", [] { return multiplyDoubleIntervals({0, 0}, {-kInf, 5}); }, DoubleInterval{0, 0}},
      {"[0,0] * [+inf]", [] { return multiplyDoubleIntervals({0, 0}, {kInf, kInf}); }, DoubleInterval{1, -1}},
      {"[0,2] * [3,+inf]", [] { return multiplyDoubleIntervals({0, 2}, {3, kInf}); }, DoubleInterval{0, kInf}},
      {"[0.1] * [0.2]", [] { return multiplyDoubleIntervals({0.1, 0.1}, {0.2, 0.2}); },
       DoubleInterval{0.02, 0.020000000000000004}},
      {"[0.1] + [0.2]", [] { return addDoubleIntervals({0.1, 0.1}, {0.2, 0.2}); },
       DoubleInterval{0.3, 0.30000000000000004}},
      {"[1] / [3]", [] { return divideDoubleIntervals({1, 1}, {3, 3}); },
       DoubleInterval{0.33333333333333331, 0.33333333333333337}},
      {"[1,2] / [-1,1]", [] { return divideDoubleIntervals({1, 2}, {-1, 1}); }, DoubleInterval{-kInf, kInf}},
      {"[0,0] / [0,3]", [] { return divideDoubleIntervals({0, 0}, {0, 3}); }, DoubleInterval{-kInf, kInf}},
      {"[1,2] / [-0.0,3]", [] { return divideDoubleIntervals({1, 2}, {-0.0, 3}); }, DoubleInterval{-kInf, kInf}},
      // A double divisor's zero may be -0: 1 / -0 is -inf.
      {"[0,1] / [0,2]", [] { return divideDoubleIntervals({0, 1}, {0, 2}); }, DoubleInterval{-kInf, kInf}},
      {"[0,1] / [0,2] with a +0 divisor",
       [] { return divideDoubleIntervals({0, 1}, {0, 2}, ZeroSign::Positive); }, DoubleInterval{0, kInf}},
      {"[1,2] / [-3,0] with a +0 divisor",
       [] { return divideDoubleIntervals({1, 2}, {-3, 0}, ZeroSign::Positive); }, DoubleInterval{-kInf, kInf}},
      {"5 - [1,2]", [] { return pointMinusInterval(5, {1, 2}); }, DoubleInterval{3, 4}},
      {"NaN - [1,2]", [] { return pointMinusInterval(kNaN, {1, 2}); }, DoubleInterval{1, -1}},
      {"|[-3,2]|", [] { return absInterval({-3, 2}); }, DoubleInterval{0, 3}},
      {"|[-3,-0.0]|", [] { return absInterval({-3, -0.0}); }, DoubleInterval{0, 3}},
      {"hull([1,-1], [2,3])", [] { return hullDoubleIntervals({1, -1}, {2, 3}); }, DoubleInterval{2, 3}},
      {"log([0,0])", [] { return logInterval({0, 0}); }, DoubleInterval{-kInf, -708.3964185322641}},
      {"log([1,1])", [] { return logInterval({1, 1}); }, DoubleInterval{0, 0}},
      {"log([+inf])", [] { return logInterval({kInf, kInf}); }, DoubleInterval{709.782712893384, kInf}},
      {"log([-2,-1])", [] { return logInterval({-2, -1}); }, DoubleInterval{1, -1}},
      {"exp([-inf,0])", [] { return expInterval({-kInf, 0}); }, DoubleInterval{0, 1}},
      {"sqrt([2,4])", [] { return sqrtInterval({2, 4}); }, DoubleInterval{1.4142135623730949, 2}},
      {"sqrt([-4,-1])", [] { return sqrtInterval({-4, -1}); }, DoubleInterval{1, -1}},
      // pow(-0, -1) is -inf, pow(+0, -1) and pow(+-0, -2) are +inf.
      {"pow([0,0], [-2,-1])", [] { return powInterval({0, 0}, {-2, -1}); }, DoubleInterval{-kInf, kInf}},
      {"pow([0,0], [-2])", [] { return powInterval({0, 0}, {-2, -2}); }, DoubleInterval{kInf, kInf}},
      // An integral base is +0 only, and its negative values start at -1.
      {"pow(int [0,0], [-2,-1])", [] { return powInterval({0, 0}, {-2, -1}, ZeroSign::Positive); },
       DoubleInterval{kInf, kInf}},
      {"pow(int [0,0], [-1,0])", [] { return powInterval({0, 0}, {-1, 0}, ZeroSign::Positive); },
       DoubleInterval{1, kInf}},
      {"pow(int [-1,0], [-1])", [] { return powInterval({-1, 0}, {-1, -1}, ZeroSign::Positive); },
       DoubleInterval{-1, kInf}},
      // Monotone in each operand: the corners bound it, 3^-1 rounded down.
      {"pow([2,3], [-1,1])", [] { return powInterval({2, 3}, {-1, 1}); },
       DoubleInterval{nextDown(1.0 / 3), 3}},
      // pow(-inf, 0.5) is +inf, pow(-0, 0.5) is 0; a finite negative base
      // has no fractional power.
      {"pow([-inf,0], [0.5])", [] { return powInterval({-kInf, 0}, {0.5, 0.5}); }, DoubleInterval{0, kInf}},
      {"pow([-inf,-1], [-0.5])", [] { return powInterval({-kInf, -1}, {-0.5, -0.5}); }, DoubleInterval{0, 0}},
      {"pow([-inf,-inf], [3])", [] { return powInterval({-kInf, -kInf}, {3, 3}); }, DoubleInterval{-kInf, -kInf}},
      {"pow([0.5,2], [+inf])", [] { return powInterval({0.5, 2}, {kInf, kInf}); }, DoubleInterval{0, kInf}},
      {"pow([-2,-2], [-inf])", [] { return powInterval({-2, -2}, {-kInf, -kInf}); }, DoubleInterval{0, 0}},
      {"pow([-2,-2], [3,3])", [] { return powInterval({-2, -2}, {3, 3}); },
       DoubleInterval{nextDown(-8.0), nextUp(-8.0)}},
      {"pow([-3,2], [2,2])", [] { return powInterval({-3, 2}, {2, 2}); }, DoubleInterval{0, nextUp(9.0)}},
      {"pow([0,4], [1,2])", [] { return powInterval({0, 4}, {1, 2}); }, DoubleInterval{0, nextUp(16.0)}},
      {"pow([-3,-1], [0.5])", [] { return powInterval({-3, -1}, {0.5, 0.5}); }, DoubleInterval{1, -1}},
      {"powBoundHelper(1, 7, 2, 1)", [] { return powBoundHelper(1, 7, 2, 1); }, DoubleInterval{1, 2}},
  };
  // Set after the table is built and before the first compute call. Moving it above the table
  // would also evaluate the expected values that call nextUp, nextDown or a division under
  // downward rounding.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  for (const ExactCase& c : cases) {
    const Value actual = c.compute();
    // Comparing texts is stricter than == on doubles: 0 and -0 are equal as numbers but print as
    // "0" and "-0", so a row expecting a lower end of 0 rejects -0. It also lets a NaN match a
    // NaN. The index check separates an integer result from a double with the same text.
    const bool same = actual.index() == c.expected.index() && valueText(actual) == valueText(c.expected);
    EXPECT_TRUE(same) << c.label << ": got " << valueText(actual) << ", expected " << valueText(c.expected);
  }
}

// ---------------------------------------------------------------------------
// Soundness oracle: on random intervals (fixed seed), the value of the
// operation at points of the operands lies in the interval result. The
// intervals are computed under rounding toward minus infinity, the points
// under round-to-nearest; a point value rounded to nearest lies between
// the double ends of any enclosure of its exact value.

class Sampler {
public:
  // The same seed repeats the same engine sequence, so a failure can be reproduced. All draws
  // share this one engine: an added, removed or reordered draw changes the samples that follow it.
  explicit Sampler(std::uint64_t seed) : engine_(seed) {}

  // Draws an interval end, never NaN. One draw in six comes from the special values, one from the
  // integers -10 to 10, one from widely spread magnitudes, and the remaining half is uniform
  // between -10 and 10.
  double number() {
    // Both zeros and both infinities are listed because division, pow and multiplication treat
    // them separately. The values near 1e300 and 1e-300 make products overflow and underflow:
    // 1e300 * 1e300 is infinite in doubles.
    static constexpr double kSpecial[] = {0.0, -0.0, 1, -1, 2, -2, 0.5, 3, 1e-300, -1e-300, 1e300, -1e300, kInf, -kInf};
    switch (pick(6)) {
      case 0:
        return kSpecial[pick(std::size(kSpecial))];
      case 1:
        // The cast to int comes before the subtraction because pick returns an unsigned type, in
        // which 3 - 10 would wrap to a huge number instead of giving -7.
        return static_cast<double>(static_cast<int>(pick(21)) - 10);
      case 2:  // magnitudes spread over many binades
        return (pick(2) ? 1 : -1) * std::exp2(uniform(-40, 40));
      default:
        return uniform(-10, 10);
    }
  }

  // At least a quarter of the intervals are single points, which random ends alone would seldom
  // give. The swap keeps lo <= hi, so the result is not empty. Since 0.0 > -0.0 is false, the ends
  // [0, -0] can occur and stay in that order. An interval may also be a single infinity.
  DoubleInterval interval() {
    double a = number();
    double b = pick(4) == 0 ? a : number();
    if (a > b) std::swap(a, b);
    return {a, b};
  }

  // An end or a finite point inside x (x non-empty).
  double pointIn(DoubleInterval x) {
    // About half of the draws return an end, where enclosures are tightest and a wrongly rounded
    // bound shows first. The others return a point between the ends.
    switch (pick(4)) {
      case 0:
        return x.lo;
      case 1:
        return x.hi;
      default: {
        // An infinite end is replaced by a finite one, 1e6 beyond the other end or beyond zero, so
        // that interpolation works: [3, +inf] is sampled from 3 to 1000003, and [-inf, +inf] from
        // -1e6 to 1e6.
        const double lo = std::isinf(x.lo) ? std::min(x.hi, 0.0) - 1e6 : x.lo;
        const double hi = std::isinf(x.hi) ? std::max(x.lo, 0.0) + 1e6 : x.hi;
        // An end is still infinite here when the interval is a single infinity: for [+inf, +inf],
        // hi stays +inf. That infinity is returned directly, since interpolating with it would not
        // give a usable point.
        if (std::isinf(lo) || std::isinf(hi)) return x.lo == x.hi ? x.lo : 0.0;
        const double p = lo + uniform(0, 1) * (hi - lo);
        // Rounding in the interpolation may carry p slightly past an end. Without the clamp the
        // point could lie outside the operand, and the test would blame a correct enclosure.
        return std::clamp(p, x.lo, x.hi);
      }
    }
  }

  // Draws an integer whose magnitude stays below kMax, so neither kIntUndefined nor the integer
  // infinities are produced. Three draws in five fall in -30 to 30, where remainders are easy to
  // check by hand.
  std::int64_t integer() {
    switch (pick(5)) {
      case 0:
        // The shift clears the top bit, so the cast is non-negative and the change of sign cannot
        // overflow. Halving then leaves magnitudes below 2^62.
        return static_cast<std::int64_t>(engine_() >> 1) * (pick(2) ? 1 : -1) / 2;
      case 1:
        return pick(2) ? kMax - 1 : -kMax + 1;
      default:
        return static_cast<std::int64_t>(pick(61)) - 30;
    }
  }

  // Repeats the first end in at least a quarter of the draws to get single-value operands, and
  // orders the ends so that intPointIn can rely on lo <= hi.
  Int64Interval intInterval() {
    std::int64_t a = integer();
    std::int64_t b = pick(4) == 0 ? a : integer();
    if (a > b) std::swap(a, b);
    return {a, b};
  }

  // Requires a non-empty interval. A third of the draws return an end, the others an offset from
  // lo that is reduced to the width of the interval.
  std::int64_t intPointIn(Int64Interval x) {
    if (pick(3) == 0) return pick(2) ? x.lo : x.hi;
    // The width is computed in unsigned arithmetic because it may exceed the signed range: from
    // -kMax + 1 to kMax - 1 it is nearly 2^64. For [-3, 4] the span is 7 and the offset runs from
    // 0 to 7.
    const auto span = static_cast<std::uint64_t>(x.hi) - static_cast<std::uint64_t>(x.lo);
    // A span with all bits set would make span + 1 wrap to 0 and the remainder divide by zero; any
    // 64-bit offset is valid in that case.
    const std::uint64_t offset = span == ~std::uint64_t{0} ? engine_() : engine_() % (span + 1);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(x.lo) + offset);
  }

  // Returns an index from 0 to n - 1. n must not be 0, since the remainder would divide by zero.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine_); }

private:
  std::mt19937_64 engine_;
};

// p^q where it is a real number: a negative base with a fractional exponent
// has none (where the C library answers anyway, for an infinite base). A
// zero base is the real 0, whatever the sign of the double (the library
// gives -0.0 to the power -3 as -inf).
double realPower(double p, double q) {
  // An infinite q equals its own truncation, so a negative base with an infinite exponent passes
  // this test and reaches std::pow, which gives 0 for -2 to the power -inf.
  if (p < 0 && std::trunc(q) != q) return kNaN;
  return std::pow(p == 0 ? 0.0 : p, q);
}

// Pairs an interval operation with the same operation on one double. point returns NaN outside its
// domain, which tells the test to skip the sample. The members are plain function pointers, so the
// lambdas in the tables must not capture anything.
struct UnaryOperation {
  const char* name;
  DoubleInterval (*interval)(DoubleInterval);
  double (*point)(double);
};

// The two-operand counterpart of UnaryOperation, with the same meaning of a NaN from point. The
// point function must describe the same operation as the interval function for the operands the
// test actually passes.
struct BinaryOperation {
  const char* name;
  DoubleInterval (*interval)(DoubleInterval, DoubleInterval);
  double (*point)(double, double);
  std::size_t pointLeftOneIn;  // the left operand is a single value one time in n (0: never)
};

// Limits downward rounding to the one interval computation. The guard ends with this call, so the
// sampling and the point evaluation that surround it keep the caller's mode.
DoubleInterval underDownwardRounding(const std::function<DoubleInterval()>& f) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  return f();
}

// Rounds per operation, not per test: the five unary operations make 100000 samples together.
constexpr int kOracleRounds = 20000;

TEST(IntervalArithmeticTest, UnaryResultsEnclosePointValues) {
  const UnaryOperation operations[] = {
      {"abs", absInterval, [](double p) { return std::fabs(p); }},
      {"exp", expInterval, [](double p) { return std::exp(p); }},
      {"log", logInterval, [](double p) { return std::log(p); }},
      {"sqrt", sqrtInterval, [](double p) { return std::sqrt(p); }},
      {"negate", [](DoubleInterval x) { return pointMinusInterval(0, x); }, [](double p) { return 0 - p; }},
  };
  // One sampler serves the whole table, so adding or reordering an operation changes the samples
  // of those after it.
  Sampler sampler(20240614);
  for (const UnaryOperation& op : operations) {
    for (int round = 0; round < kOracleRounds; ++round) {
      const DoubleInterval x = sampler.interval();
      const DoubleInterval result = underDownwardRounding([&] { return op.interval(x); });
      const double p = sampler.pointIn(x);
      const double value = op.point(p);
      // An operand may reach outside the domain, and the result need only cover the points that
      // have a value. For sqrt on [-4, 9], the point -1 is skipped, while the point 9 requires 3
      // to be in the result.
      if (std::isnan(value)) continue;
      ASSERT_TRUE(result.contains(value)) << op.name << intervalText(x) << " = " << intervalText(result)
                                          << " misses " << op.name << "(" << numberText(p)
                                          << ") = " << numberText(value);
    }
  }
}

TEST(IntervalArithmeticTest, BinaryResultsEnclosePointValues) {
  // The hull appears twice because it must contain both operands while a point function returns
  // one value: the first row checks p, the second q. Division maps a zero divisor to NaN, so those
  // samples are skipped. Subtraction uses 1 in the last column, which makes x a single value in
  // each round; pointMinusInterval receives only x.lo, so p must be that same number.
  const BinaryOperation operations[] = {
      {"+", addDoubleIntervals, [](double p, double q) { return p + q; }, 0},
      {"*", multiplyDoubleIntervals, [](double p, double q) { return p * q; }, 0},
      {"/", divideDoubleIntervals, [](double p, double q) { return q == 0 ? kNaN : p / q; }, 0},
      {"pow", [](DoubleInterval x, DoubleInterval y) { return powInterval(x, y); },
       [](double p, double q) { return realPower(p, q); }, 3},
      {"hull", hullDoubleIntervals, [](double p, double) { return p; }, 0},
      {"hull", hullDoubleIntervals, [](double, double q) { return q; }, 0},
      {"-", [](DoubleInterval x, DoubleInterval y) { return pointMinusInterval(x.lo, y); },
       [](double p, double q) { return p - q; }, 1},
  };
  Sampler sampler(7);
  for (const BinaryOperation& op : operations) {
    for (int round = 0; round < kOracleRounds; ++round) {
      DoubleInterval x = sampler.interval();
      const DoubleInterval y = sampler.interval();
      // The test for 0 must come first, because pick(0) would divide by zero. Collapsing x before
      // both the interval call and pointIn keeps the two sides on the same operand.
      if (op.pointLeftOneIn != 0 && sampler.pick(op.pointLeftOneIn) == 0) x = {x.lo, x.lo};
      const DoubleInterval result = underDownwardRounding([&] { return op.interval(x, y); });
      const double p = sampler.pointIn(x);
      const double q = sampler.pointIn(y);
      const double value = op.point(p, q);
      // Also skips forms without a value that come from infinite operands, such as 0 * inf or +inf
      // + -inf.
      if (std::isnan(value)) continue;
      ASSERT_TRUE(result.contains(value)) << intervalText(x) << " " << op.name << " " << intervalText(y) << " = "
                                          << intervalText(result) << " misses the value "
                                          << numberText(value) << " at (" << numberText(p) << ", "
                                          << numberText(q) << ")";
    }
  }
}

// Compares the remainder interval with the built-in % on integers. No floating-point operation is
// checked here, so the rounding guard is not needed.
TEST(IntervalArithmeticTest, RemainderResultsEnclosePointValues) {
  Sampler sampler(99);
  for (int round = 0; round < kOracleRounds; ++round) {
    const Int64Interval x = sampler.intInterval();
    const Int64Interval y = sampler.intInterval();
    const Int64Interval result = moduloInt64Intervals(x, y);
    const std::int64_t p = sampler.intPointIn(x);
    const std::int64_t q = sampler.intPointIn(y);
    // y may contain 0 alongside valid divisors, and p % 0 is undefined behaviour, so this must
    // stay ahead of the remainder. The other overflowing case, the smallest int64 modulo -1,
    // cannot arise because the sampler never goes that low.
    if (q == 0) continue;
    const std::int64_t value = p % q;
    ASSERT_TRUE(result.lo <= value && value <= result.hi)
        << intervalText(x) << " mod " << intervalText(y) << " = " << intervalText(result) << " misses " << p
        << " mod " << q << " = " << value;
  }
}

// ---------------------------------------------------------------------------
// Transcendentals against MPFR: the exact value at a point, rounded down and
// up to doubles, must lie within the interval result.

class MpfrValue {
public:
  // 256 bits are far more than the 53 of a double, so any double is stored exactly. The destructor
  // releases the memory obtained here.
  MpfrValue() { mpfr_init2(v_, 256); }
  ~MpfrValue() { mpfr_clear(v_); }
  // An mpfr_t holds a pointer to its digits. A member-wise copy would share that memory and both
  // destructors would free it, so copying is disabled.
  MpfrValue(const MpfrValue&) = delete;
  MpfrValue& operator=(const MpfrValue&) = delete;
  // The pointer stays owned by this object and must not be used after it is destroyed.
  mpfr_ptr get() { return v_; }

private:
  mpfr_t v_;
};

// The exact f(p) (or f(p, q)) as [rounded down, rounded up] doubles; NaN
// ends when it is undefined. A value beyond the largest double is the
// infinity it evaluates to in doubles.
template <typename Compute>
DoubleInterval exactBracket(Compute compute) {
  DoubleInterval bracket;
  for (const mpfr_rnd_t mode : {MPFR_RNDD, MPFR_RNDU, MPFR_RNDN}) {
    MpfrValue result;
    compute(result.get(), mode);
    // The value is rounded twice, to 256 bits by compute and to a double here. With both steps
    // rounding down, the lower end cannot exceed the exact value.
    const double d = mpfr_get_d(result.get(), mode);
    // For exp(1000), rounding down to a double gives the largest finite one, but rounding to
    // nearest gives +inf. Both ends then become +inf, which is what the double evaluation returns
    // and what the interval result must contain.
    if (mode == MPFR_RNDN && std::isinf(d)) return {d, d};
    (mode == MPFR_RNDD ? bracket.lo : bracket.hi) = d;
  }
  return bracket;
}

// Uses the same sampling scheme as the oracle tests, but takes the reference value from MPFR, so
// an error in the C library's own functions cannot hide an error in the intervals.
TEST(IntervalArithmeticTest, TranscendentalsEncloseMpfrValues) {
  Sampler sampler(31337);
  constexpr int kPoints = 300;
  using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  // The three MPFR functions share one signature, so they fit a table; pow takes two operands and
  // has its own loop below.
  const struct {
    const char* name;
    DoubleInterval (*interval)(DoubleInterval);
    Unary exact;
  } unary[] = {{"exp", expInterval, mpfr_exp}, {"log", logInterval, mpfr_log}, {"sqrt", sqrtInterval, mpfr_sqrt}};
  for (const auto& op : unary) {
    for (int i = 0; i < kPoints; ++i) {
      const DoubleInterval x = sampler.interval();
      const DoubleInterval result = underDownwardRounding([&] { return op.interval(x); });
      const double p = sampler.pointIn(x);
      const DoubleInterval exact = exactBracket([&](mpfr_ptr r, mpfr_rnd_t mode) {
        MpfrValue arg;
        // The conversion to 256 bits is exact, so the rounding mode given here has no effect on
        // the argument. The mode that matters is the one passed to op.exact.
        mpfr_set_d(arg.get(), p, MPFR_RNDN);
        op.exact(r, arg.get(), mode);
      });
      // An undefined value, such as log(-1), is NaN in each rounding mode, so testing one end is
      // enough.
      if (std::isnan(exact.lo)) continue;
      ASSERT_TRUE(result.contains(exact.lo) && result.contains(exact.hi))
          << op.name << intervalText(x) << " = " << intervalText(result) << " misses the exact " << op.name << "("
          << numberText(p) << ") in " << intervalText(exact);
    }
  }
  for (int i = 0; i < kPoints; ++i) {
    DoubleInterval x = sampler.interval();
    if (sampler.pick(3) == 0) x = {x.lo, x.lo};
    const DoubleInterval e = sampler.interval();
    const DoubleInterval result = underDownwardRounding([&] { return powInterval(x, e); });
    const double p = sampler.pointIn(x);
    const double q = sampler.pointIn(e);
    // Screens out points without a real power before MPFR is asked. This matters for an infinite
    // negative base with a fractional exponent, where pow returns a number although realPower
    // counts it as undefined.
    if (std::isnan(realPower(p, q))) continue;
    const DoubleInterval exact = exactBracket([&](mpfr_ptr r, mpfr_rnd_t mode) {
      MpfrValue base, exponent;
      // Replaces -0 by +0, matching realPower. mpfr_pow respects the sign of a zero base, so -0 to
      // the power -3 would give -inf here while the reference convention expects +inf.
      mpfr_set_d(base.get(), p == 0 ? 0.0 : p, MPFR_RNDN);
      mpfr_set_d(exponent.get(), q, MPFR_RNDN);
      mpfr_pow(r, base.get(), exponent.get(), mode);
    });
    if (std::isnan(exact.lo)) continue;
    ASSERT_TRUE(result.contains(exact.lo) && result.contains(exact.hi))
        << "pow(" << intervalText(x) << ", " << intervalText(e) << ") = " << intervalText(result)
        << " misses the exact pow(" << numberText(p) << ", " << numberText(q) << ") in " << intervalText(exact);
  }
}

// ---------------------------------------------------------------------------
// Build flags. Without -frounding-math the compiler folds -((-a) * b) into
// a * b and the upper end of [0.1] * [0.2] comes out rounded down; the
// exact-results table shows that. The compile options are checked here as
// well, since -ffp-contract=off only shows on processors with fused
// multiply-add.

TEST(IntervalArithmeticTest, LibraryIsBuiltWithStrictFloatingPointFlags) {
  // The macro has to be defined by the build as a string with the options of the presolve library;
  // otherwise this test does not compile.
  const std::string options = VORLAN_PRESOLVE_FP_OPTIONS;
  EXPECT_NE(options.find("-frounding-math"), std::string::npos) << options;
  EXPECT_NE(options.find("-ffp-contract=off"), std::string::npos) << options;
  // The search is for the exact text, so an explicit -fno-fast-math does not match and is
  // accepted.
  EXPECT_EQ(options.find("-ffast-math"), std::string::npos) << options;
}

}  // namespace
}  // namespace vorlan
