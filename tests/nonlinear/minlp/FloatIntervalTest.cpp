/*
 * Checks outward-rounded interval arithmetic and its floating-point helpers: fixed cases pin exact
 * ends, and seeded random cases test enclosure and tightness. Small wrappers take intervals by
 * value, switch to upward rounding for one operation and return the result, so the assertions run
 * back in the caller's mode. Enclosure is judged from the sign of a fused multiply-add, never from
 * a rounded product, and tightness by moving an end one double inward and showing that a true
 * value is then lost. Compensated sums are measured against an error-free expansion, which needs
 * round to nearest, and arc functions against the library under four rounding modes.
 */
#include "nonlinear/minlp/FloatInterval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"

namespace vorlan {
namespace float_interval_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Hexadecimal output shows every bit, so ends that differ by one ulp look different in a failure
// message.
std::string text(DoubleInterval x) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "[%a, %a]", x.lo, x.hi);
  return buffer;
}

// Both ends equal, NaN ends compared as NaN.
void expectInterval(DoubleInterval got, DoubleInterval want) {
  // NaN equals nothing, itself included, so a plain comparison would reject an expected NaN end.
  // Zeros of either sign count as equal.
  const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
  EXPECT_TRUE(same(got.lo, want.lo) && same(got.hi, want.hi)) << "got " << text(got) << ", want " << text(want);
}

// The operations as the presolve calls them: under upward rounding.
DoubleInterval multiplied(DoubleInterval a, DoubleInterval b) {
  // The guard lasts until the function returns. The operation overwrites its first argument, which
  // is this function's own copy, so the caller's interval is untouched.
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FloatInterval::multiply(a, b);
  return a;
}

// Differs from the plain product where 0 meets an infinity: for [0, 1] * [-inf, 5] the plain form
// is expected to give NaN ends, this one the whole line.
DoubleInterval multipliedSafe(DoubleInterval a, DoubleInterval b) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FloatInterval::multiplySafe(a, b);
  return a;
}

DoubleInterval squared(DoubleInterval a) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FloatInterval::square(a);
  return a;
}

DoubleInterval rooted(DoubleInterval a) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FloatInterval::sqrt(a);
  return a;
}

// The second interval selects which roots count: the negative ones, the positive ones, or both
// when it straddles 0.
DoubleInterval signedRoots(DoubleInterval a, DoubleInterval sign) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FloatInterval::sqrtWithSign(a, sign);
  return a;
}

// A finite double of random sign and magnitude 2^[-40, 40], sometimes 0 or
// an integer.
double randomValue(std::mt19937_64& rng) {
  // Of ten equally likely kinds, 0 gives zero, 1 a small integer, and the rest a scaled mantissa,
  // positive for even kinds and negative for odd ones. The exponent range keeps products of two
  // values far from overflow and underflow, so the fused checks stay exact in sign.
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::uniform_int_distribution<int> small(-6, 6);
  const int k = kind(rng);
  if (k == 0) return 0.0;
  if (k == 1) return small(rng);
  const double v = std::ldexp(mantissa(rng), exponent(rng));
  return k % 2 == 0 ? v : -v;
}

DoubleInterval randomInterval(std::mt19937_64& rng) {
  const double a = randomValue(rng), b = randomValue(rng);
  return {std::min(a, b), std::max(a, b)};
}

// The ends, 0 when inside, and interior points of x.
std::vector<double> samplePoints(DoubleInterval x, std::mt19937_64& rng) {
  std::vector<double> points{x.lo, x.hi};
  // Zero is where a square has its minimum, which the ends alone would miss: [-3, 2] squares to
  // [0, 9], not [4, 9].
  if (x.lo <= 0 && 0 <= x.hi) points.push_back(0.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // The interpolation rounds and could land just outside x, where a correct result need not cover
  // the point, hence the clamp.
  for (int k = 0; k < 4; ++k) points.push_back(std::clamp(x.lo + u(rng) * (x.hi - x.lo), x.lo, x.hi));
  return points;
}

// lo <= x y <= hi exactly (the sign of a fused product-sum is that of the
// exact value in every rounding mode).
bool enclosesProduct(DoubleInterval r, double x, double y) {
  // Rounding x * y before comparing could hide a miss smaller than one ulp. A NaN end makes both
  // comparisons false, so it counts as not enclosing.
  return std::fma(x, y, -r.hi) <= 0 && std::fma(x, y, -r.lo) >= 0;
}

// sign * sqrt(s) lies in r exactly, s >= 0, sign +1 or -1.
bool enclosesRoot(DoubleInterval r, double s, int sign) {
  // A negative root is mirrored to a positive one. For r = [-3, -2], s = 4 and sign -1 this gives
  // lo = 2 and hi = 3, and 4 <= 4 <= 9 holds.
  const double lo = sign > 0 ? r.lo : -r.hi;  // the root must lie in [lo, hi]
  const double hi = sign > 0 ? r.hi : -r.lo;
  // Squares are compared instead of computing a root, which would round. Squaring loses the sign,
  // so a lower limit at or below 0 passes at once and a negative upper limit fails at once.
  const bool aboveLo = lo <= 0 || std::fma(lo, lo, -s) <= 0;
  const bool belowHi = hi >= 0 && std::fma(hi, hi, -s) >= 0;
  return aboveLo && belowHi;
}

TEST(FloatIntervalTest, DocumentedCases) {
  struct Case {
    const char* name;
    DoubleInterval got, want;
  };
  // Lower roots may sit one ulp under an exact root: sqrt 4 as a lower end is expected as
  // nextDown(2), while sqrt 1 is expected as 1. The literal 1.4142135623730951 lies just above the
  // root of 2, so the lower end is its predecessor. When both signs are allowed the result is one
  // interval that also spans the gap between the roots, as [-2, 2] for [1, 4].
  const Case cases[] = {
      {"[-1, 2] * [3, 4]", multiplied({-1, 2}, {3, 4}), {-4, 8}},
      {"[0, 1] * [-inf, 5]", multiplied({0, 1}, {-kInf, 5}), {kNan, kNan}},
      {"[0, 1] * [-inf, 5], safe", multipliedSafe({0, 1}, {-kInf, 5}), {-kInf, kInf}},
      {"[-1, 2] * [3, 4], safe", multipliedSafe({-1, 2}, {3, 4}), {-4, 8}},
      {"[NaN, 1] * [1, 2]", multiplied({kNan, 1}, {1, 2}), {kNan, kNan}},
      {"square [-3, 2]", squared({-3, 2}), {0, 9}},
      {"square [-3, -2]", squared({-3, -2}), {4, 9}},
      {"square [2, 3]", squared({2, 3}), {4, 9}},
      {"square [-2, 3]", squared({-2, 3}), {0, 9}},
      {"sqrt [0, 4]", rooted({0, 4}), {0, 2}},
      {"sqrt [1, 9]", rooted({1, 9}), {1, 3}},
      {"sqrt [2, 4]", rooted({2, 4}), {nextDown(1.4142135623730951), 2}},
      {"sqrt [4, inf]", rooted({4, kInf}), {nextDown(2.0), kInf}},
      {"roots of [1, 4] on [-5, -1]", signedRoots({1, 4}, {-5, -1}), {-2, -1}},
      {"roots of [1, 4] on [-1, 1]", signedRoots({1, 4}, {-1, 1}), {-2, 2}},
      {"roots of [1, 4] on [0, 3]", signedRoots({1, 4}, {0, 3}), {1, 2}},
      {"roots of [4, 9] on [-inf, 0]", signedRoots({4, 9}, {-kInf, 0}), {-3, -nextDown(2.0)}},
      {"roots of [-16, 4] on [-1, 1]", signedRoots({-16, 4}, {-1, 1}), {-4, 4}},
      {"roots of [0, NaN] on [-1, 1]", signedRoots({0, kNan}, {-1, 1}), {kNan, kNan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectInterval(c.got, c.want);
  }
}

TEST(FloatIntervalTest, RootSquareIsTheSignedRoot) {
  const DoubleInterval squares[] = {{0, 4}, {2, 3}, {1, 1e300}, {-5, 7}};
  const DoubleInterval signs[] = {{0, 1}, {-2, -1}, {-1, 1}, {3, kInf}};
  for (const DoubleInterval s : squares) {
    for (const DoubleInterval y : signs) {
      SCOPED_TRACE(text(s) + " on " + text(y));
      // The call overwrites its argument, and s is still needed for the reference result.
      DoubleInterval a = s;
      {
        RoundingModeGuard upward(RoundingModeGuard::kUpward);
        FloatInterval::rootSquare(a, y);
      }
      expectInterval(a, signedRoots(s, y));
    }
  }
}

TEST(FloatIntervalTest, ProductsEncloseEveryProductOfPointsAndAreTheHull) {
  std::mt19937_64 rng(128001);
  for (int instance = 0; instance < 3000; ++instance) {
    const DoubleInterval a = randomInterval(rng), b = randomInterval(rng);
    SCOPED_TRACE("instance " + std::to_string(instance) + ": " + text(a) + " * " + text(b));
    const DoubleInterval r = multiplied(a, b);
    // With finite ends no 0 * inf can arise, so both product forms must agree exactly.
    ASSERT_EQ(multipliedSafe(a, b), r);
    for (const double x : samplePoints(a, rng)) {
      for (const double y : samplePoints(b, rng)) {
        ASSERT_TRUE(enclosesProduct(r, x, y)) << "result " << text(r) << " misses " << x << " * " << y;
      }
    }
    // The hull: one ulp inside either end cuts off a corner product.
    bool hiAttained = false, loAttained = false;
    // A product over a box takes its extremes at the corners, so four corner products decide
    // whether each end is attained. If r.hi could be one double lower, no corner would exceed
    // nextDown(r.hi).
    for (const double x : {a.lo, a.hi}) {
      for (const double y : {b.lo, b.hi}) {
        hiAttained = hiAttained || std::fma(x, y, -nextDown(r.hi)) > 0;
        loAttained = loAttained || std::fma(x, y, -nextUp(r.lo)) < 0;
      }
    }
    EXPECT_TRUE(hiAttained && loAttained) << "result " << text(r) << " wider than the hull";
  }
}

TEST(FloatIntervalTest, InexactPointProductsOpenToTwoRoundedEnds) {
  std::mt19937_64 rng(128002);
  int inexact = 0;
  for (int instance = 0; instance < 500; ++instance) {
    const double x = randomValue(rng), y = randomValue(rng);
    // A zero residue means x * y is exactly representable. Such a product needs no widening and
    // would fail the neighbouring-ends check below.
    if (std::fma(x, y, -(x * y)) == 0) continue;
    ++inexact;
    SCOPED_TRACE(text({x, y}));
    const DoubleInterval r = multiplied({x, x}, {y, y});
    EXPECT_TRUE(enclosesProduct(r, x, y)) << text(r);
    // An inexact product lies strictly between two adjacent doubles, and these must be the two
    // ends.
    EXPECT_EQ(nextUp(r.lo), r.hi) << text(r);
    const DoubleInterval s = squared({x, x});
    EXPECT_TRUE(enclosesProduct(s, x, x)) << text(s);
    // The filter looked at x * y, not x * x, so the square may still be exact, as for x = 3. The
    // check therefore sets an upper limit on the width and does not demand adjacent ends.
    EXPECT_LE(s.hi, nextUp(nextUp(s.lo))) << text(s);
  }
  // Exact products are skipped, so this keeps the test from passing on almost no instances.
  EXPECT_GT(inexact, 100);
}

TEST(FloatIntervalTest, SquaresEncloseEverySquareOfPointsAndAreTight) {
  std::mt19937_64 rng(128003);
  for (int instance = 0; instance < 3000; ++instance) {
    const DoubleInterval a = randomInterval(rng);
    SCOPED_TRACE("instance " + std::to_string(instance) + ": square " + text(a));
    const DoubleInterval r = squared(a);
    for (const double x : samplePoints(a, rng)) {
      ASSERT_TRUE(enclosesProduct(r, x, x)) << "result " << text(r) << " misses " << x << "^2";
    }
    // The largest square comes from the end farther from 0 and, when 0 is outside, the smallest
    // from the nearer end: [2, 3] gives 9 and 4.
    const double far = std::max(std::fabs(a.lo), std::fabs(a.hi));
    EXPECT_GT(std::fma(far, far, -nextDown(r.hi)), 0) << text(r);
    if (a.lo <= 0 && 0 <= a.hi) {
      EXPECT_EQ(r.lo, 0.0) << text(r);
    } else {
      const double near = std::min(std::fabs(a.lo), std::fabs(a.hi));
      EXPECT_LT(std::fma(near, near, -nextUp(r.lo)), 0) << text(r);
    }
  }
}

TEST(FloatIntervalTest, RootsEncloseEveryRootOfPointsWithinAnUlp) {
  std::mt19937_64 rng(128004);
  for (int instance = 0; instance < 3000; ++instance) {
    DoubleInterval a = randomInterval(rng);
    // Taking magnitudes can reverse the ends: [-3, 2] becomes [3, 2], and the swap restores [2,
    // 3].
    a = {std::fabs(a.lo), std::fabs(a.hi)};
    if (a.lo > a.hi) std::swap(a.lo, a.hi);
    SCOPED_TRACE("instance " + std::to_string(instance) + ": sqrt " + text(a));
    const DoubleInterval r = rooted(a);
    for (const double s : samplePoints(a, rng)) {
      ASSERT_TRUE(enclosesRoot(r, s, 1)) << "result " << text(r) << " misses sqrt " << s;
    }
    // Zero needs its own check: the square of the double next to 0 underflows to 0, so the strict
    // comparison below could not hold.
    if (a.hi == 0) {
      EXPECT_EQ(r.hi, 0.0) << text(r);
    } else {
      const double below = nextDown(r.hi);
      EXPECT_LT(std::fma(below, below, -a.hi), 0) << text(r);
    }
    const double above = nextUp(r.lo);
    // Equality is allowed here because the lower end may lie one ulp below an exact root: for a.lo
    // = 4 and r.lo = nextDown(2), above is 2 and the residue is 0.
    EXPECT_GE(std::fma(above, above, -a.lo), 0) << text(r);
  }
}

TEST(FloatIntervalTest, SignedRootsEncloseTheRootsOnTheSignSide) {
  std::mt19937_64 rng(128005);
  const DoubleInterval signs[] = {{0, 5}, {2, kInf}, {-3, 0}, {-kInf, -1}, {-1, 1}, {-kInf, kInf}};
  for (int instance = 0; instance < 2000; ++instance) {
    DoubleInterval a = randomInterval(rng);
    a = {std::fabs(a.lo), std::fabs(a.hi)};
    if (a.lo > a.hi) std::swap(a.lo, a.hi);
    for (const DoubleInterval y : signs) {
      SCOPED_TRACE("instance " + std::to_string(instance) + ": roots of " + text(a) + " on " + text(y));
      const DoubleInterval r = signedRoots(a, y);
      for (const double s : samplePoints(a, rng)) {
        // The sign interval chooses a side and does not clip the roots: on [2, inf] the root 1 of
        // s = 1 must still be enclosed.
        if (y.hi > 0) {
          ASSERT_TRUE(enclosesRoot(r, s, 1)) << "result " << text(r) << " misses sqrt " << s;
        }
        if (y.lo < 0) {
          ASSERT_TRUE(enclosesRoot(r, s, -1)) << "result " << text(r) << " misses -sqrt " << s;
        }
      }
      // A sign interval that does not cross 0 must keep the result from crossing it too.
      if (y.lo >= 0) {
        EXPECT_GE(r.lo, 0.0) << text(r);
      }
      if (y.hi <= 0) {
        EXPECT_LE(r.hi, 0.0) << text(r);
      }
    }
  }
}

// --- compensated sums -----------------------------------------------------

// A nonoverlapping expansion whose components sum exactly to the values
// added (error-free sums at round to nearest).
struct Expansion {
  // Ordered from the smallest component to the largest.
  std::vector<double> components;

  // Carries b through the components. Each step splits q + e into the rounded sum s and its exact
  // error, whichever operand is larger. Adding 1 to {1e16} gives s = 1e16 and err = 1, so the
  // components become {1, 1e16}.
  void add(double b) {
    std::vector<double> next;
    double q = b;
    for (const double e : components) {
      const double s = q + e;
      const double bv = s - q;
      const double err = (q - (s - bv)) + (e - bv);
      if (err != 0) next.push_back(err);
      q = s;
    }
    next.push_back(q);
    components = next;
  }
  // The value, from the smallest component up.
  double approximate() const {
    double s = 0;
    for (const double e : components) s += e;
    return s;
  }
};

// |compensatedSum3(a, b, c) - (a + b + c)| and |a + b + c| from exact
// expansions.
std::pair<double, double> errorAndSum(double a, double b, double c, double result) {
  // The result is subtracted inside the expansion, so the error is not blurred by rounding the
  // exact sum first. Arguments must be finite, since an infinity turns the error terms into NaN.
  Expansion sum, difference;
  for (const double v : {a, b, c}) {
    sum.add(v);
    difference.add(v);
  }
  difference.add(-result);
  return {std::fabs(difference.approximate()), std::fabs(sum.approximate())};
}

TEST(FloatIntervalTest, CompensatedSumCases) {
  struct Case {
    double a, b, c, want;
  };
  // Plain left-to-right addition would give 0 for the first case, 0x1p-54 for 0.1 + 0.2 - 0.3, and
  // 0x1p53 for 0x1p53 + 1 + 1, where each 1 is lost to a tie. Overflow, NaN and infinite inputs
  // are all expected to give +inf, even when the sum runs to -inf.
  const Case cases[] = {
      {1e16, 1, -1e16, 1},        {1e308, 1e308, 0, kInf},   {-1e308, -1e308, 0, kInf}, {kNan, 1, 2, kInf},
      {1, -kInf, 2, kInf},        {0.1, 0.2, -0.3, 0x1p-55}, {1, 0x1p-60, -1, 0x1p-60},
      {0x1p53, 1, 1, 0x1p53 + 2}, {2, 3, 4, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text({c.a, c.b}) + " + " + std::to_string(c.c));
    EXPECT_EQ(compensatedSum3(c.a, c.b, c.c), c.want);
  }
  // 0.1 + 0.2 - 0.3 of the doubles themselves, checked against the
  // expansion too.
  const auto [error, sum] = errorAndSum(0.1, 0.2, -0.3, compensatedSum3(0.1, 0.2, -0.3));
  EXPECT_LE(error, 0x1p-52 * sum);
}

TEST(FloatIntervalTest, CompensatedSumsMatchTheExactExpansion) {
  std::mt19937_64 rng(128006);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  std::uniform_int_distribution<int> kind(0, 3);
  for (const bool upward : {false, true}) {
    for (int instance = 0; instance < 20000; ++instance) {
      const auto draw = [&] {
        const double v = std::ldexp(mantissa(rng), exponent(rng));
        return kind(rng) % 2 == 0 ? v : -v;
      };
      double a = draw(), b = draw(), c = draw();
      const int k = kind(rng);
      // Here b misses -a by a relative 2^-40 to 2^-39, so about 40 leading bits cancel.
      if (k == 1) b = -a * (1 + std::ldexp(mantissa(rng), -40));  // a + b cancels
      // Since a + b is rounded, the exact sum left over is just that rounding error, possibly 0.
      if (k == 2) c = -(a + b);                                   // the whole sum cancels
      double result = 0;
      {
        // The mode must end with this block, because the expansion in errorAndSum is error-free
        // only at round to nearest.
        RoundingModeGuard mode(upward ? RoundingModeGuard::kUpward : RoundingModeGuard::kToNearest);
        result = compensatedSum3(a, b, c);
      }
      const auto [error, sum] = errorAndSum(a, b, c, result);
      // When the terms cancel, the sum can be 0 and a purely relative bound would allow no error
      // at all, so the size of the inputs enters the bound as well.
      const double magnitude = std::fabs(a) + std::fabs(b) + std::fabs(c);
      // Twice-working-precision accuracy: one rounding of the sum plus a
      // second-order term; directed rounding loosens both by a few ulps.
      const double bound = upward ? 0x1p-50 * sum + 0x1p-96 * magnitude : 0x1p-52 * sum + 0x1p-100 * magnitude;
      ASSERT_LE(error, bound) << (upward ? "upward " : "nearest ") << "instance " << instance << ": "
                              << text({a, b}) << " + " << text({c, result});
    }
  }
}

// --- arc functions ----------------------------------------------------------

TEST(FloatIntervalTest, ArcFunctionsEvaluateAtNearestAndRestoreTheMode) {
  using Function = double (*)(double);
  struct Case {
    const char* name;
    Function controlled;
    Function library;
  };
  // The lambdas pick the double overloads and, having no captures, convert to plain function
  // pointers.
  const Case cases[] = {
      {"acos", fpControlledAcos, [](double x) { return std::acos(x); }},
      {"asin", fpControlledAsin, [](double x) { return std::asin(x); }},
      {"atan", fpControlledAtan, [](double x) { return std::atan(x); }},
  };
  std::mt19937_64 rng(128007);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> points{-1.0, -0.5, 0.0, 0.3, 1.0};
  for (int k = 0; k < 200; ++k) points.push_back(u(rng));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double x : points) {
      // Computed before any guard is set, so this reference uses the mode the test itself runs in.
      const double nearest = c.library(x);
      for (const std::uint32_t mode : {RoundingModeGuard::kUpward, RoundingModeGuard::kDownward,
                                       RoundingModeGuard::kTowardZero, RoundingModeGuard::kToNearest}) {
        double got = 0;
        int after = 0;
        {
          RoundingModeGuard caller(mode);
          got = c.controlled(x);
          // Read while the caller's guard is still alive. After the block the guard's own
          // restoration would hide a mode the function failed to put back.
          after = std::fegetround();
        }
        ASSERT_EQ(got, nearest) << "x = " << x << ", mode " << mode;
        // Translates the guard's mode constant into the value fegetround reports.
        const int expected = mode == RoundingModeGuard::kUpward     ? FE_UPWARD
                             : mode == RoundingModeGuard::kDownward ? FE_DOWNWARD
                             : mode == RoundingModeGuard::kTowardZero ? FE_TOWARDZERO
                                                                      : FE_TONEAREST;
        ASSERT_EQ(after, expected) << "mode " << mode << " not restored";
      }
    }
  }
  EXPECT_EQ(fpControlledAcos(-1.0), std::acos(-1.0));
  // An argument outside [-1, 1] must come back as NaN, as from the library function.
  EXPECT_TRUE(std::isnan(fpControlledAsin(2.0)));
}

}  // namespace float_interval_test
}  // namespace vorlan
