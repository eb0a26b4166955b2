/*
 * Checks the interval functions of DoubleInterval against reference values computed with MPFR at
 * 256 bits. A reference is a pair of doubles around the real value, made by running one
 * computation rounded down and once more rounded up. Fixed tables pin exact results and
 * conventions for zeros, infinities and empty intervals, while seeded random loops draw intervals
 * and points from Sampler. Image tests ask that f(point) lies in f(interval); preimage tests go
 * the other way and ask that a point survives when its image lies in the range. Separate tests
 * bound how wide a result may be, since a function that returned the whole line would pass the
 * enclosure checks alone.
 */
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

#include "core/RoundingModeGuard.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"

namespace vorlan {
namespace interval_functions_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The double nearest to pi, not pi itself, so ends built from it are compared with a tolerance of
// 1e-12 and not for equality.
constexpr double kPi = 3.141592653589793;

// Writes the shortest decimal that reads back as the same double, so the ends in a failure message
// can be pasted into a new case without loss. to_chars adds no terminating null, hence the string
// is built from the two pointers; a double in this form needs at most 24 characters.
std::string numberText(double x) {
  char buffer[40];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
}
std::string intervalText(DoubleInterval x) { return "[" + numberText(x.lo) + ", " + numberText(x.hi) + "]"; }

// Owns one MPFR number from construction to destruction. An mpfr_t holds a pointer to its digits,
// so a member-wise copy would make two objects clear the same memory; copying is therefore
// deleted.
class MpfrValue {
public:
  // 256 bits hold any double exactly, so setting a value from a double loses nothing. The value is
  // NaN until it is first set.
  MpfrValue() { mpfr_init2(v_, 256); }
  ~MpfrValue() { mpfr_clear(v_); }
  MpfrValue(const MpfrValue&) = delete;
  MpfrValue& operator=(const MpfrValue&) = delete;
  mpfr_ptr get() { return v_; }

private:
  mpfr_t v_;
};

// The exact f(args) rounded down and up to doubles; NaN ends when f is
// undefined there.
DoubleInterval exactBracket(const std::function<void(mpfr_ptr, mpfr_rnd_t)>& compute) {
  // The callback runs twice, and its last operation must round in the direction it is given.
  // Converting to double in that same direction keeps the real value between the ends: for 1/3
  // they are the two neighbouring doubles, and for a value that is itself a double they coincide.
  DoubleInterval bracket;
  MpfrValue down, up;
  compute(down.get(), MPFR_RNDD);
  compute(up.get(), MPFR_RNDU);
  bracket.lo = mpfr_get_d(down.get(), MPFR_RNDD);
  bracket.hi = mpfr_get_d(up.get(), MPFR_RNDU);
  // Beyond the largest double the value is the infinity it evaluates to.
  constexpr double kMax = std::numeric_limits<double>::max();
  // A value such as 1e300 * 1e300 rounds down to the largest double and up to infinity. Both ends
  // become infinity, so the enclosure check asks for the infinity that double arithmetic yields.
  if (bracket.lo == kMax && bracket.hi == kInf) return {kInf, kInf};
  if (bracket.lo == -kInf && bracket.hi == -kMax) return {-kInf, -kInf};
  return bracket;
}

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// The argument converts without error, so its rounding mode has no effect; only the call of f
// rounds in the requested direction.
DoubleInterval exactUnary(MpfrUnary f, double p) {
  return exactBracket([&](mpfr_ptr r, mpfr_rnd_t mode) {
    MpfrValue arg;
    mpfr_set_d(arg.get(), p, MPFR_RNDN);
    f(r, arg.get(), mode);
  });
}

// Two 53-bit factors give a product of at most 106 bits, which fits in 256, so the rounding
// happens in the final conversion to double. Zero times infinity gives NaN ends.
DoubleInterval exactProduct(double a, double b) {
  return exactBracket([&](mpfr_ptr r, mpfr_rnd_t mode) {
    MpfrValue x, y;
    mpfr_set_d(x.get(), a, MPFR_RNDN);
    mpfr_set_d(y.get(), b, MPFR_RNDN);
    mpfr_mul(r, x.get(), y.get(), mode);
  });
}

// a^e exactly for a real e, or a^(1/q) when `root` is set.
DoubleInterval exactPower(double a, double e, bool root) {
  // A negative base with a non-integer exponent gives NaN, so callers must either filter NaN ends
  // or pass a base that is not negative.
  return exactBracket([&](mpfr_ptr r, mpfr_rnd_t mode) {
    MpfrValue x, y;
    mpfr_set_d(x.get(), a, MPFR_RNDN);
    mpfr_set_d(y.get(), e, MPFR_RNDN);
    if (root) mpfr_ui_div(y.get(), 1, y.get(), MPFR_RNDN);  // 256 bits: far below a double's error
    mpfr_pow(r, x.get(), y.get(), mode);
  });
}

// Source of all random cases. Every draw advances the one engine, so for a given seed adding,
// removing or reordering a draw changes all the cases after it.
class Sampler {
public:
  explicit Sampler(std::uint64_t seed) : engine_(seed) {}

  // Returns an index from 0 to n - 1. n must be at least 1, because 0 - 1 wraps round to the
  // largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(engine_); }

  double number() {
    // Values that reach the edge cases: both signed zeros, both infinities, and magnitudes whose
    // products overflow (1e300 squared) or fall below the smallest double (1e-300 squared).
    static constexpr double kSpecial[] = {0.0, -0.0, 1, -1, 2, -2, 0.5, 3, 0.1, -0.1, 1e-300, 1e300, -1e300, kInf, -kInf};
    // One draw in five each goes to the special values, the integers from -10 to 10, and signed
    // magnitudes from 2^-30 to 2^30; the remaining two in five are plain values between -10 and
    // 10.
    switch (pick(5)) {
      case 0:
        return kSpecial[pick(std::size(kSpecial))];
      case 1:
        // The cast to int comes before the subtraction because pick returns an unsigned type,
        // where 3 - 10 would wrap instead of giving -7.
        return static_cast<double>(static_cast<int>(pick(21)) - 10);
      case 2:
        return (pick(2) ? 1 : -1) * std::exp2(uniform(-30, 30));
      default:
        return uniform(-10, 10);
    }
  }

  DoubleInterval interval() {
    double a = number();
    // At least a quarter of the intervals are single points, among them [inf, inf] and [-inf,
    // -inf]. Zeros compare equal, so a 0.0 and a -0.0 keep the order in which they were drawn, and
    // both signs can occur at either end.
    double b = pick(4) == 0 ? a : number();
    if (a > b) std::swap(a, b);
    return {a, b};
  }

  // An end (half of the time) or a finite point inside x (x non-empty).
  double pointIn(DoubleInterval x) {
    if (pick(2) == 0) return pick(2) ? x.lo : x.hi;
    // An infinite end is replaced by a finite one 1e6 beyond the other end or beyond 0. [-inf, 5]
    // is sampled from -1e6 to 5, and [-inf, inf] from -1e6 to 1e6.
    const double lo = std::isinf(x.lo) ? std::min(x.hi, 0.0) - 1e6 : x.lo;
    const double hi = std::isinf(x.hi) ? std::max(x.lo, 0.0) + 1e6 : x.hi;
    // For [-inf, -inf] the substitute end is still -inf, and interpolating from it would compute
    // -inf + inf, which is NaN. The shared end is returned instead.
    if (std::isinf(lo) || std::isinf(hi)) return x.lo == x.hi ? x.lo : 0.0;
    // Rounding in the interpolation can step just past an end, and a point outside x would make a
    // correct function look wrong, hence the clamp.
    return std::clamp(lo + uniform(0, 1) * (hi - lo), x.lo, x.hi);
  }

private:
  std::mt19937_64 engine_;
};

// Asks for both neighbouring doubles of the real value, which is slightly stricter than holding
// the value itself. Both ends must be numbers, not NaN.
bool encloses(DoubleInterval result, DoubleInterval exact) { return result.contains(exact.lo) && result.contains(exact.hi); }

constexpr int kRounds = 20000;

// ---------------------------------------------------------------------------
// Exact cases: results that are doubles come out exactly, whatever the
// caller's rounding mode.

TEST(IntervalFunctionsTest, ExactCases) {
  const struct {
    const char* name;
    // Kept as a function and not as a finished result, so that each call runs under the rounding
    // mode the loop has set.
    std::function<DoubleInterval()> compute;
    // The rows also fix conventions. The sign of a zero end matters to inverse: [-2, -0] gives
    // [-inf, -0.5], but [-2, +0] gives the whole line. The two nonnegative roots differ at zero:
    // rootReal of [0, 0] has a small positive upper end, while rootEvenNonnegative returns [0, 0].
    DoubleInterval expected;
  } cases[] = {
      {"[1, 2] * [3, 4]", [] { return DoubleInterval::multiply({1, 2}, {3, 4}); }, {3, 8}},
      {"[-1, 2] * [-3, 4]", [] { return DoubleInterval::multiply({-1, 2}, {-3, 4}); }, {-6, 8}},
      {"[0, 1] * [1, inf]", [] { return DoubleInterval::multiply({0, 1}, {1, kInf}); }, {0, kInf}},
      {"[0, 1] *safe [1, inf]", [] { return DoubleInterval::multiplySafe({0, 1}, {1, kInf}); }, {0, kInf}},
      {"[-1, 0] *safe [2, inf]", [] { return DoubleInterval::multiplySafe({-1, 0}, {2, kInf}); }, {-kInf, 0}},
      {"[0, 0] *safe [2, inf]", [] { return DoubleInterval::multiplySafe({0, 0}, {2, kInf}); }, {0, 0}},
      {"[0, 0] *safe [inf, inf]", [] { return DoubleInterval::multiplySafe({0, 0}, {kInf, kInf}); }, {-kInf, kInf}},
      {"1 / [2, 4]", [] { return DoubleInterval::inverse({2, 4}); }, {0.25, 0.5}},
      {"1 / [-4, -2]", [] { return DoubleInterval::inverse({-4, -2}); }, {-0.5, -0.25}},
      {"1 / [-2, -0]", [] { return DoubleInterval::inverse({-2, -0.0}); }, {-kInf, -0.5}},
      {"1 / [-2, +0]", [] { return DoubleInterval::inverse({-2, 0}); }, {-kInf, kInf}},
      {"1 / [-0, 4]", [] { return DoubleInterval::inverse({-0.0, 4}); }, {-kInf, kInf}},
      {"1 / [0, 4]", [] { return DoubleInterval::inverse({0, 4}); }, {0.25, kInf}},
      {"1 / [-1, 1]", [] { return DoubleInterval::inverse({-1, 1}); }, {-kInf, kInf}},
      {"1 / [0, 0]", [] { return DoubleInterval::inverse({0, 0}); }, {kInf, kInf}},
      {"[-2, 3]^2", [] { return DoubleInterval::square({-2, 3}); }, {0, 9}},
      {"[-3, -2]^2", [] { return DoubleInterval::square({-3, -2}); }, {4, 9}},
      {"[-2, 3]^2 even", [] { return DoubleInterval::powEven({-2, 3}, 2); }, {0, 9}},
      {"[-2, 3]^0 even", [] { return DoubleInterval::powEven({-2, 3}, 0); }, {1, 1}},
      {"[-2, 3]^1 odd", [] { return DoubleInterval::powOdd({-2, 3}, 1); }, {-2, 3}},
      {"[-1, 4]^2 real", [] { return DoubleInterval::powReal({-1, 4}, 2); }, {0, 16}},
      {"[-5, -1]^0.5 real", [] { return DoubleInterval::powReal({-5, -1}, 0.5); }, DoubleInterval::empty()},
      {"[4, 9]^(1/2)", [] { return DoubleInterval::rootReal({4, 9}, 2); }, {2, 3}},
      {"[inf, inf]^(1/2)", [] { return DoubleInterval::rootReal({kInf, kInf}, 2); }, {1.3407807929942596e154, kInf}},
      {"[0, 0]^(1/2)", [] { return DoubleInterval::rootReal({0, 0}, 2); }, {0, 1.4916681462400413e-154}},
      {"[-4, 9]^(1/1)", [] { return DoubleInterval::rootReal({-4, 9}, 1); }, {0, 9}},
      {"root even [4, 9] in [1, 5]", [] { return DoubleInterval::rootEven({4, 9}, {1, 5}, 2); }, {2, 3}},
      {"root even [4, 9] in [-5, -1]", [] { return DoubleInterval::rootEven({4, 9}, {-5, -1}, 2); }, {-3, -2}},
      {"root even [4, 9] in [-5, 5]", [] { return DoubleInterval::rootEven({4, 9}, {-5, 5}, 2); }, {-3, 3}},
      {"root even [4, 9] in [-1, 5]", [] { return DoubleInterval::rootEven({4, 9}, {-1, 5}, 2); }, {2, 3}},
      {"root even [-9, -4]", [] { return DoubleInterval::rootEven({-9, -4}, {-5, 5}, 2); }, DoubleInterval::empty()},
      {"nonnegative root [0, 1]^(1/4)", [] { return DoubleInterval::rootEvenNonnegative({0, 1}, 4); }, {0, 1}},
      {"nonnegative root [0, 0]^(1/2)", [] { return DoubleInterval::rootEvenNonnegative({0, 0}, 2); }, {0, 0}},
      {"nonnegative root [1, 1]^(1/6)", [] { return DoubleInterval::rootEvenNonnegative({1, 1}, 6); }, {1, 1}},
      {"nonnegative root [-2, 1]^(1/4)", [] { return DoubleInterval::rootEvenNonnegative({-2, 1}, 4); }, {0, 1}},
      {"nonnegative root [0, inf]^(1/2)", [] { return DoubleInterval::rootEvenNonnegative({0, kInf}, 2); }, {0, kInf}},
      {"nonnegative root [1, inf]^(1/8)", [] { return DoubleInterval::rootEvenNonnegative({1, kInf}, 8); }, {1, kInf}},
      {"nonnegative root [inf, inf]^(1/2)", [] { return DoubleInterval::rootEvenNonnegative({kInf, kInf}, 2); }, {kInf, kInf}},
      {"nonnegative root [-3, -1]^(1/2)", [] { return DoubleInterval::rootEvenNonnegative({-3, -1}, 2); },
       DoubleInterval::empty()},
      {"nonnegative root [0.5, 2]^(1/0)", [] { return DoubleInterval::rootEvenNonnegative({0.5, 2}, 0); }, {0, kInf}},
      {"nonnegative root [2, 3]^(1/0)", [] { return DoubleInterval::rootEvenNonnegative({2, 3}, 0); },
       DoubleInterval::empty()},
      {"nonnegative root of empty", [] { return DoubleInterval::rootEvenNonnegative(DoubleInterval::empty(), 2); },
       DoubleInterval::empty()},
      {"abs preimage [1, 3] in [0, 5]", [] { return DoubleInterval::absPreimage({1, 3}, {0, 5}); }, {1, 3}},
      {"abs preimage [1, 3] in [-0, 5]", [] { return DoubleInterval::absPreimage({1, 3}, {-0.0, 5}); }, {1, 3}},
      {"abs preimage [1, 3] in [-5, -0]", [] { return DoubleInterval::absPreimage({1, 3}, {-5, -0.0}); }, {-3, -1}},
      {"abs preimage [1, 3] in [-5, 5]", [] { return DoubleInterval::absPreimage({1, 3}, {-5, 5}); }, {-3, 3}},
      {"abs preimage [1, 3] in [-inf, -2]", [] { return DoubleInterval::absPreimage({1, 3}, {-kInf, -2}); }, {-3, -1}},
      {"abs preimage [0, inf] in [-inf, 2]", [] { return DoubleInterval::absPreimage({0, kInf}, {-kInf, 2}); },
       {-kInf, kInf}},
      {"abs preimage [0, 0] in [-1, 1]", [] { return DoubleInterval::absPreimage({0, 0}, {-1, 1}); }, {0, 0}},
      {"abs preimage [-3, -1] in [-1, 1]", [] { return DoubleInterval::absPreimage({-3, -1}, {-1, 1}); },
       DoubleInterval::empty()},
      {"abs preimage of empty", [] { return DoubleInterval::absPreimage(DoubleInterval::empty(), {-1, 1}); },
       DoubleInterval::empty()},
      {"abs preimage in empty", [] { return DoubleInterval::absPreimage({1, 2}, DoubleInterval::empty()); },
       DoubleInterval::empty()},
      {"exp [0, 0]", [] { return DoubleInterval::exp({0, 0}); }, {1, 1}},
      {"exp [-inf, 0]", [] { return DoubleInterval::exp({-kInf, 0}); }, {0, 1}},
      {"log [1, 1]", [] { return DoubleInterval::log({1, 1}); }, {0, 0}},
      {"sin [-10, 10]", [] { return DoubleInterval::sin({-10, 10}); }, {-1, 1}},
      {"sin [1, 2]", [] { return DoubleInterval::sin({1, 2}); }, {0.8414709848078964, 1}},
      {"tan [1, 2]", [] { return DoubleInterval::tan({1, 2}); }, {-kInf, kInf}},
      {"tan [0, 4]", [] { return DoubleInterval::tan({0, 4}); }, {-kInf, kInf}},
      {"sin preimage [0, 3] by [-1, 1]", [] { return DoubleInterval::tightenSinPreimage({0, 3}, {-1, 1}); }, {0, 3}},
      {"sin preimage [0.1, 0.2] by [0.9, 1]", [] { return DoubleInterval::tightenSinPreimage({0.1, 0.2}, {0.9, 1}); },
       DoubleInterval::empty()},
      {"sin preimage [1e7, 1e7 + 1] by [2, 3]", [] { return DoubleInterval::tightenSinPreimage({1e7, 1e7 + 1}, {2, 3}); },
       DoubleInterval::empty()},
      {"sin preimage [1e7, 1e7 + 1] by [0.5, 1]", [] { return DoubleInterval::tightenSinPreimage({1e7, 1e7 + 1}, {0.5, 1}); },
       {1e7, 1e7 + 1}},
      {"cos preimage [0.1, 0.2] by [-1, 0]", [] { return DoubleInterval::tightenCosPreimage({0.1, 0.2}, {-1, 0}); },
       DoubleInterval::empty()},
      {"cos preimage [0, 3] by [2, 3]", [] { return DoubleInterval::tightenCosPreimage({0, 3}, {2, 3}); },
       DoubleInterval::empty()},
      {"cos preimage of empty", [] { return DoubleInterval::tightenCosPreimage(DoubleInterval::empty(), {0, 1}); },
       DoubleInterval::empty()},
      {"cos preimage by empty", [] { return DoubleInterval::tightenCosPreimage({0, 1}, DoubleInterval::empty()); },
       DoubleInterval::empty()},
      {"cos preimage [-inf, inf] by [0.5, 1]", [] { return DoubleInterval::tightenCosPreimage({-kInf, kInf}, {0.5, 1}); },
       {-kInf, kInf}},
  };
  for (const std::uint32_t mode : {RoundingModeGuard::kToNearest, RoundingModeGuard::kDownward, RoundingModeGuard::kUpward}) {
    RoundingModeGuard guard(mode);
    for (const auto& c : cases) {
      const DoubleInterval r = c.compute();
      // Emptiness is judged by isEmpty alone, so a row does not depend on which ends an empty
      // interval carries.
      if (c.expected.isEmpty()) {
        EXPECT_TRUE(r.isEmpty()) << c.name << " = " << intervalText(r) << " under mode " << mode;
        continue;
      }
      // An end given as a rounded library value may be one double wider.
      const bool libraryEnds = c.expected.lo == 0.8414709848078964;
      // Picks out the sin [1, 2] row by its lower end, so changing that literal in the table means
      // changing it here too. The lower end may be one double smaller but not larger, and the
      // upper end must still be exactly 1.
      if (libraryEnds) {
        EXPECT_TRUE(r.contains(c.expected.lo) && r.lo >= nextDown(c.expected.lo) && r.hi == c.expected.hi)
            << c.name << " = " << intervalText(r);
        continue;
      }
      EXPECT_EQ(r, c.expected) << c.name << " = " << intervalText(r) << " under mode " << mode << ", expected "
                               << intervalText(c.expected);
    }
  }
}

TEST(IntervalFunctionsTest, RoundedEndsStayWithinTwoDoublesOfTheExactValue) {
  // [1/3] and the products of tenths are not doubles: the result holds the
  // exact value and is at most a double wider on each side.
  const struct {
    DoubleInterval result;
    DoubleInterval exact;
  } cases[] = {
      {DoubleInterval::inverse({3, 3}), exactBracket([](mpfr_ptr r, mpfr_rnd_t m) { mpfr_set_ui(r, 1, m); mpfr_div_ui(r, r, 3, m); })},
      {DoubleInterval::multiply({0.1, 0.1}, {0.2, 0.2}), exactProduct(0.1, 0.2)},
      {DoubleInterval::square({0.1, 0.1}), exactProduct(0.1, 0.1)},
      {DoubleInterval::powOdd({0.1, 0.1}, 3), exactPower(0.1, 3, false)},
      {DoubleInterval::rootReal({2, 2}, 3), exactPower(2, 3, true)},
      {DoubleInterval::powReal({2, 2}, 0.3), exactPower(2, 0.3, false)},
  };
  for (const auto& c : cases) {
    // The first check is soundness; the next two bound the width. The slack of two doubles is
    // counted outward from the ends of the reference pair, which are already rounded outward
    // themselves.
    EXPECT_TRUE(encloses(c.result, c.exact)) << intervalText(c.result) << " misses " << intervalText(c.exact);
    EXPECT_GE(c.result.lo, nextDown(nextDown(c.exact.lo))) << intervalText(c.result);
    EXPECT_LE(c.result.hi, nextUp(nextUp(c.exact.hi))) << intervalText(c.result);
  }
}

// ---------------------------------------------------------------------------
// Images: for random intervals and points at their ends or inside, the exact
// image of the point (rounded down and up) lies in the interval result.

TEST(IntervalFunctionsTest, ImagesEncloseExactValues) {
  Sampler sampler(4242);
  for (int round = 0; round < kRounds; ++round) {
    const DoubleInterval x = sampler.interval();
    const DoubleInterval y = sampler.interval();
    const double p = sampler.pointIn(x);
    const double q = sampler.pointIn(y);
    // A failed ASSERT returns from this lambda only, so the other checks and the later rounds
    // still run.
    const auto check = [&](const char* name, DoubleInterval result, DoubleInterval exact) {
      // NaN marks a point where the function has no value, such as 0 times infinity, and so there
      // is nothing to enclose.
      if (std::isnan(exact.lo) || std::isnan(exact.hi)) return;
      ASSERT_TRUE(encloses(result, exact)) << name << " of " << intervalText(x) << ", " << intervalText(y) << " = "
                                           << intervalText(result) << " misses the value at " << numberText(p)
                                           << ", " << numberText(q) << " in " << intervalText(exact);
    };
    check("multiply", DoubleInterval::multiply(x, y), exactProduct(p, q));
    check("multiplySafe", DoubleInterval::multiplySafe(x, y), exactProduct(p, q));
    // The sign of a zero point carries over into MPFR: at -0.0 the reference is -inf and at 0.0 it
    // is +inf, and inverse must hold whichever applies.
    check("inverse", DoubleInterval::inverse(x),
          exactBracket([&](mpfr_ptr r, mpfr_rnd_t m) {
            MpfrValue a;
            mpfr_set_d(a.get(), p, MPFR_RNDN);
            mpfr_ui_div(r, 1, a.get(), m);
          }));
    check("square", DoubleInterval::square(x), exactProduct(p, p));
    // fabs does not round, so the value serves as both ends of the reference.
    check("abs", absInterval(x), {std::fabs(p), std::fabs(p)});
    const double n = static_cast<double>(sampler.pick(7));
    // Even exponents run from 0 to 12 and odd ones from 1 to 13, so the zeroth and first powers
    // are covered too.
    const double even = 2 * n, odd = 2 * n + 1;
    check("powEven", DoubleInterval::powEven(x, even), exactPower(p, even, false));
    check("powOdd", DoubleInterval::powOdd(x, odd), exactPower(p, odd, false));
    const double real = sampler.uniform(0, 5);
    // Only the point has to be non-negative; x may still reach below zero, which also covers
    // powReal on intervals that straddle zero.
    if (p >= 0) check("powReal", DoubleInterval::powReal(x, real), exactPower(p, real, false));
    check("exp", DoubleInterval::exp(x), exactUnary(mpfr_exp, p));
    if (p > 0) check("log", DoubleInterval::log(x), exactUnary(mpfr_log, p));
    if (std::isfinite(p)) check("sin", DoubleInterval::sin(x), exactUnary(mpfr_sin, p));
    // An interval as wide as pi contains a pole, where the image is the whole line and the check
    // tells little. The limit of 3 stays just below that width and also leaves out unbounded
    // intervals.
    if (std::isfinite(p) && x.hi - x.lo < 3) check("tan", DoubleInterval::tan(x), exactUnary(mpfr_tan, p));
    // Uses y and q instead of x and p. Adding 2 keeps the degree at 2 or more, since a root of
    // degree 0 has no reciprocal exponent.
    if (q >= 0) check("rootEvenNonnegative", DoubleInterval::rootEvenNonnegative(y, even + 2), exactPower(q, even + 2, true));
  }
}

// Trigonometric images over narrow intervals around the extrema and poles,
// where the monotone pieces change.
TEST(IntervalFunctionsTest, TrigonometricImagesNearExtremaAndPoles) {
  Sampler sampler(77);
  for (int round = 0; round < kRounds; ++round) {
    const double k = static_cast<double>(static_cast<int>(sampler.pick(41)) - 20);
    // A point within 1e-6 of pi/2 + k * pi, with k from -20 to 20. Sine has a maximum there for
    // even k and a minimum for odd k, and tangent has a pole.
    const double centre = kPi / 2 + k * kPi + sampler.uniform(-1e-6, 1e-6);
    // Widths run from 2^-50 to 2 on a logarithmic scale. Those far below 1e-6 mostly stay on one
    // side of the extremum or pole, while the large ones span it.
    const double width = std::exp2(sampler.uniform(-50, 1));
    // The two sides are drawn separately, so the centre is not the midpoint. Near 64 doubles are
    // about 1.4e-14 apart, so the narrowest intervals can collapse to a single point.
    const DoubleInterval x{centre - width * sampler.uniform(0, 1), centre + width * sampler.uniform(0, 1)};
    const double p = sampler.pointIn(x);
    const DoubleInterval sinExact = exactUnary(mpfr_sin, p);
    const DoubleInterval tanExact = exactUnary(mpfr_tan, p);
    const DoubleInterval s = DoubleInterval::sin(x), t = DoubleInterval::tan(x);
    ASSERT_TRUE(encloses(s, sinExact)) << "sin" << intervalText(x) << " = " << intervalText(s) << " at " << numberText(p);
    ASSERT_TRUE(encloses(t, tanExact)) << "tan" << intervalText(x) << " = " << intervalText(t) << " at " << numberText(p);
  }
}

// ---------------------------------------------------------------------------
// Preimages: for a point t of x and a range y holding f(t) (often with f(t)
// at one of its ends), t stays in the preimage computed from x and y.

TEST(IntervalFunctionsTest, PreimagesKeepEveryPointWhoseImageIsInRange) {
  Sampler sampler(9001);
  // Builds a range that holds the image of t. Two of the three cases leave one end exactly on the
  // reference value, where a preimage rounded the wrong way would lose t.
  auto rangeAround = [&](DoubleInterval exact) {
    switch (sampler.pick(3)) {
      case 0:
        return DoubleInterval{exact.lo, exact.hi + sampler.uniform(0, 2)};
      case 1:
        return DoubleInterval{exact.lo - sampler.uniform(0, 2), exact.hi};
      default:
        return DoubleInterval{exact.lo - sampler.uniform(0, 2), exact.hi + sampler.uniform(0, 2)};
    }
  };
  for (int round = 0; round < kRounds; ++round) {
    const DoubleInterval x = sampler.interval();
    const double t = sampler.pointIn(x);
    // Infinite points are left out, because a range around an infinite image does not determine
    // them.
    if (!std::isfinite(t)) continue;
    const auto check = [&](const char* name, DoubleInterval y, DoubleInterval result) {
      ASSERT_TRUE(result.contains(t)) << name << " of " << intervalText(x) << " by " << intervalText(y) << " = "
                                      << intervalText(result) << " loses " << numberText(t);
    };
    const double n = static_cast<double>(sampler.pick(6));
    const double odd = 2 * n + 1, even = 2 * n + 2;
    {
      const DoubleInterval y = rangeAround(exactPower(t, odd, false));
      // rootOdd knows nothing of x, so the caller intersects. Since t lies in x, the intersection
      // cannot remove it, and a failure points to the root.
      check("rootOdd", y, intersectDoubleIntervals(x, DoubleInterval::rootOdd(y, odd)));
    }
    {
      const DoubleInterval y = rangeAround(exactPower(t, even, false));
      // Here x is passed as well, because it decides whether the negative branch, the positive one
      // or both are kept. The result may still reach beyond x, so it is intersected too. The range
      // comes first in this call, but second in the sine and cosine preimages.
      check("rootEven", y, intersectDoubleIntervals(x, DoubleInterval::rootEven(y, x, even)));
    }
    {
      const DoubleInterval y = rangeAround({std::fabs(t), std::fabs(t)});
      check("absPreimage", y, intersectDoubleIntervals(x, DoubleInterval::absPreimage(y, x)));
    }
    if (t >= 0) {
      // The exact power as it is: one beyond the doubles has no exact range.
      const DoubleInterval exact = exactPower(t, even, false);
      // For t = 1e300 and degree 2 the reference is [inf, inf]. The nonnegative root of that is
      // again [inf, inf], as the table of exact cases states, and would not hold t.
      if (!std::isinf(exact.hi)) {
        const DoubleInterval y = rangeAround(exact);
        check("rootEvenNonnegative", y, DoubleInterval::rootEvenNonnegative(y, even));
      }
    }
    if (t >= 0) {
      const double p = sampler.uniform(0.1, 5);
      const DoubleInterval y = rangeAround(exactPower(t, p, false));
      // Needs no such guard against overflow: rootReal of [inf, inf] starts at a finite lower end,
      // about 1.34e154 for degree 2, and so still holds a t like 1e300.
      check("rootReal", y, DoubleInterval::rootReal(y, p));
    }
    if (std::fabs(t) < 1e6) {
      const DoubleInterval exact = exactUnary(mpfr_sin, t);
      DoubleInterval y = rangeAround(exact);
      // Half of the time the range shrinks to the reference pair itself, so both ends press on the
      // image of t at once.
      if (sampler.pick(2)) y = {exact.lo, exact.hi};
      check("tightenSinPreimage", y, DoubleInterval::tightenSinPreimage(x, y));
    }
    if (std::fabs(t) < 1e6) {
      const DoubleInterval exact = exactUnary(mpfr_cos, t);
      DoubleInterval y = rangeAround(exact);
      if (sampler.pick(2)) y = {exact.lo, exact.hi};
      check("tightenCosPreimage", y, DoubleInterval::tightenCosPreimage(x, y));
    }
  }
}

// x = 0.8 - 1 and y = 0.64 - 0.6 are one real value and its square reached
// through two roundings: the negative root misses x by a few units in the
// last place, noise that must not drop the branch x lies on (which would
// empty x). Random roots a (fixed seed), y the rounded ends of a^2 and x
// from a few units in the last place inside one root towards 0 only: the
// preimage keeps a point within 1e-12 of x. A branch that x misses by far
// more (1e-6 relative) is still dropped.
TEST(IntervalFunctionsTest, RootEvenKeepsTheBranchItsArgumentTouchesWithinRoundingNoise) {
  // The root of y is about 1.3e-16 further from 0 than x, so a strict comparison would place the
  // negative root outside [x, x].
  const double x = 0.8 - 1;
  const double y = 0.64 - 0.6;
  const DoubleInterval kept = DoubleInterval::rootEven({y, y}, {x, x}, 2);
  EXPECT_LE(kept.lo, x + 1e-12) << intervalText(kept);
  EXPECT_GE(kept.hi, x - 1e-12) << intervalText(kept);
  // Neither root lies in this interval: -0.2 misses the lower end by about 1e-6 and 0.2 lies above
  // 0.1. A lower end above 0.1 shows that the negative branch is gone.
  const DoubleInterval dropped = DoubleInterval::rootEven({y, y}, {x + 1e-6, 0.1}, 2);
  EXPECT_GT(dropped.lo, 0.1) << intervalText(dropped);
  Sampler sampler(4242);
  for (int round = 0; round < kRounds; ++round) {
    const double a = std::exp2(sampler.uniform(-10, 10));
    const double square = a * a;
    // a * a is rounded by at most half a unit in the last place, so its two neighbours are sure to
    // hold the exact square.
    const DoubleInterval ys{std::nextafter(square, 0.0), std::nextafter(square, kInf)};
    const bool negative = sampler.pick(2) == 0;
    double end = negative ? -a : a;
    const int ulps = 1 + static_cast<int>(sampler.pick(8));
    // Moves the end 1 to 8 doubles towards 0, leaving the root just outside x. For a = 1 that is
    // at most about 9e-16, far inside the tolerance used below.
    for (int k = 0; k < ulps; ++k) end = std::nextafter(end, 0.0);
    // The other end goes only halfway to the opposite root, which therefore misses by a / 2 and
    // cannot stand in for the branch being tested.
    const DoubleInterval xs = negative ? DoubleInterval{end, a / 2} : DoubleInterval{-a / 2, end};
    const DoubleInterval r = DoubleInterval::rootEven(ys, xs, 2);
    // The tolerance is absolute up to a = 1 and grows with a beyond that, as the spacing of
    // doubles does. The result has to overlap x widened by this amount on both sides.
    const double reach = 1e-12 * std::max(1.0, a);
    ASSERT_TRUE(r.lo <= xs.hi + reach && r.hi >= xs.lo - reach)
        << "root of " << intervalText(ys) << " in " << intervalText(xs) << " = " << intervalText(r);
  }
}

// In the first row sin(0) = 0 and sin(3) = 0.14 both lie below 0.5, so the ends move inwards to
// pi/6 and 5 * pi/6. In the second, sin(-1) = -0.84 is already in range and only the upper end
// moves. The last row repeats the first one period later.
TEST(IntervalFunctionsTest, SinPreimageMovesEndsToTheRangeBoundary) {
  const struct {
    DoubleInterval x, y, expected;
  } cases[] = {
      {{0, 3}, {0.5, 1}, {kPi / 6, 5 * kPi / 6}},
      {{-1, 1}, {-1, 0}, {-1, 0}},
      {{0.5, 7}, {-1, -0.5}, {7 * kPi / 6, 11 * kPi / 6}},
      {{2 * kPi, 2 * kPi + 3}, {0.5, 1}, {2 * kPi + kPi / 6, 2 * kPi + 5 * kPi / 6}},
  };
  for (const auto& c : cases) {
    const DoubleInterval r = DoubleInterval::tightenSinPreimage(c.x, c.y);
    EXPECT_NEAR(r.lo, c.expected.lo, 1e-12) << intervalText(r);
    EXPECT_NEAR(r.hi, c.expected.hi, 1e-12) << intervalText(r);
  }
}

// Only the ends move; gaps inside stay. For [0, 10] by [0.5, 1] the lower end already has cosine
// 1, and the upper end falls back to 2 * pi + pi/3 = 7.33, although the cosine leaves the range
// between pi/3 and 5 * pi/3. In [20, 30] only the hump around 8 * pi fits, which gives 24.09 to
// 26.18.
TEST(IntervalFunctionsTest, CosPreimageMovesEndsToTheRangeBoundary) {
  const struct {
    DoubleInterval x, y, expected;
  } cases[] = {
      {{0, 10}, {0.5, 1}, {0, 2 * kPi + kPi / 3}},
      {{1, 7}, {-1, -0.5}, {2 * kPi / 3, 4 * kPi / 3}},
      {{-3, 3}, {0, 1}, {-kPi / 2, kPi / 2}},
      {{20, 30}, {0.5, 1}, {8 * kPi - kPi / 3, 8 * kPi + kPi / 3}},
      {{-30, -20}, {0.5, 1}, {-8 * kPi - kPi / 3, -8 * kPi + kPi / 3}},
      {{1, 2}, {-1, 1}, {1, 2}},
      {{0, 0}, {1, 1}, {0, 0}},
      {{kPi, kPi}, {-1, -1}, {kPi, kPi}},
  };
  for (const std::uint32_t mode : {RoundingModeGuard::kToNearest, RoundingModeGuard::kUpward}) {
    RoundingModeGuard guard(mode);
    for (const auto& c : cases) {
      const DoubleInterval r = DoubleInterval::tightenCosPreimage(c.x, c.y);
      EXPECT_NEAR(r.lo, c.expected.lo, 1e-12) << intervalText(c.x) << " by " << intervalText(c.y) << " = " << intervalText(r);
      EXPECT_NEAR(r.hi, c.expected.hi, 1e-12) << intervalText(c.x) << " by " << intervalText(c.y) << " = " << intervalText(r);
    }
  }
}

// Over several periods: every sampled point whose exact cosine lies in the
// range stays in the preimage, and both ends of a non-empty preimage have
// their cosine in the range (a preimage that only encloses, x itself, would
// pass the first half alone).
TEST(IntervalFunctionsTest, CosPreimageOverPeriodsIsSoundAndTight) {
  Sampler sampler(2718);
  for (int round = 0; round < 400; ++round) {
    const double a = sampler.uniform(-40, 40);
    // Up to 25 wide, close to four periods, so the ends often have to move to different humps of
    // the cosine.
    const DoubleInterval x{a, a + sampler.uniform(0, 25)};
    const double c = sampler.uniform(-1, 1);
    // The range is built around c and cut to [-1, 1], so it is never empty and always holds a
    // value the cosine can take. An empty preimage then means that x misses that part of the
    // curve.
    const DoubleInterval y{std::max(-1.0, c - sampler.uniform(0, 0.5)), std::min(1.0, c + sampler.uniform(0, 0.5))};
    RoundingModeGuard guard(RoundingModeGuard::kUpward);
    const DoubleInterval r = DoubleInterval::tightenCosPreimage(x, y);
    const std::string instance = intervalText(x) + " by " + intervalText(y) + " = " + intervalText(r);
    for (int i = 0; i < 25; ++i) {
      const double t = sampler.pointIn(x);
      const DoubleInterval exact = exactUnary(mpfr_cos, t);
      // Skips a point only when its whole reference pair lies beyond one end of the range. A point
      // whose cosine is within a double of the range must therefore be kept as well.
      if (exact.hi < y.lo || exact.lo > y.hi) continue;
      ASSERT_TRUE(r.contains(t)) << instance << " loses " << numberText(t);
    }
    // An empty preimage has no ends to test. The loop above has already shown that no sampled
    // point belonged in it.
    if (r.isEmpty()) continue;
    const auto onRange = [&](double t) {
      // The lower end of the reference is enough, since the real cosine is less than one double
      // away, far below the 1e-7 allowed.
      const double v = exactUnary(mpfr_cos, t).lo;
      return v >= y.lo - 1e-7 && v <= y.hi + 1e-7;
    };
    EXPECT_TRUE(onRange(r.lo)) << instance;
    EXPECT_TRUE(onRange(r.hi)) << instance;
    // The result is not intersected with x here, so these two checks make sure that tightening
    // does not push an end outside x by more than 1e-12.
    EXPECT_GE(r.lo, x.lo - 1e-12) << instance;
    EXPECT_LE(r.hi, x.hi + 1e-12) << instance;
  }
}

}  // namespace interval_functions_test
}  // namespace vorlan
