// Images and preimages of double intervals for the nonlinear bound
// propagation: products, inverse, integer and real powers and roots, and
// the trigonometric functions with the preimages of the sine and cosine, and
// the preimage of the absolute value.
//
// Each operation sets the rounding mode it needs. Products, quotients and
// squares run under rounding toward minus infinity: a plain operation
// rounds a lower end down and the negation of the operation on a negated
// operand (-((-a) * b)) rounds an upper end up, so exact results stay exact.
// The library functions (pow, sin, tan, asin) run under round-to-nearest,
// where they are within one unit in the last place, and each end is then
// widened by one double. The preimage of the sine moves an end only when
// its sine is clearly outside the allowed range, and then backs the moved
// end off by a bound of the error of the period reduction.
//
// This library is compiled with -frounding-math and -ffp-contract=off, so
// that the negated forms and the mode switches are kept as written.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "core/RoundingModeGuard.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace interval_functions {

using numeric_constants::kInf;
constexpr DoubleInterval kWholeRange{-kInf, kInf};
constexpr double kPi = 3.141592653589793;      // the double nearest pi (below it)
constexpr double kTwoPi = 6.283185307179586;   // the double nearest 2 pi (below it)
constexpr double kHalfPi = 1.5707963267948966;  // the double nearest pi / 2 (below it)
constexpr double kHalfPiAbove = 1.570796326794897;  // the double two steps above kHalfPi (above pi / 2)
// Beyond this magnitude the preimage of the sine is not tightened.
constexpr double kSinReductionLimit = 1e6;
// An end's sine must lie this far outside the allowed range to move it.
constexpr double kSinTolerance = 1.5e-8;
// An even root's branch is dropped when the argument's range misses it by
// more than this, relative to the root's magnitude (at least 1).
constexpr double kRootBranchNoise = 1.5e-8;

// Passes v through memory so that no computation on it moves across the
// rounding-mode switches around it.
double pinned(double v) noexcept {
  __asm__ volatile("" : "+m"(v));
  return v;
}

bool isInfinitePoint(const DoubleInterval& x) noexcept { return x.lo == x.hi && std::isinf(x.lo); }
bool isZeroPoint(const DoubleInterval& x) noexcept { return x.lo == 0 && x.hi == 0; }

// The products near a corner zero * infinity of x * y tend to an infinity:
// the one of the sign of (the other end of the zero factor) * (the infinite
// end); both when the zero factor is the point 0.
void widenUndefinedCorner(double zeroOther, double infinite, double& lo, double& hi) noexcept {
  if (zeroOther == 0) {
    lo = -kInf;
    hi = kInf;
    return;
  }
  const bool positive = (zeroOther > 0) == (infinite > 0);
  if (positive) {
    hi = kInf;
    lo = std::min(lo, 0.0);
  } else {
    lo = -kInf;
    hi = std::max(hi, 0.0);
  }
}

DoubleInterval cornerProducts(DoubleInterval x, DoubleInterval y, bool widenUndefined) noexcept {
  if (x.isEmpty() || y.isEmpty()) return DoubleInterval::empty();
  if (isZeroPoint(x) && !isInfinitePoint(y)) return {0, 0};
  if (isZeroPoint(y) && !isInfinitePoint(x)) return {0, 0};
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  const double xs[2] = {pinned(x.lo), pinned(x.hi)};
  const double ys[2] = {pinned(y.lo), pinned(y.hi)};
  double lo = kInf;
  double hi = -kInf;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const double a = xs[i], b = ys[j];
      const double product = pinned(a * b);
      if (std::isnan(product)) {
        if (widenUndefined) {
          if (a == 0) widenUndefinedCorner(xs[1 - i], b, lo, hi);
          else widenUndefinedCorner(ys[1 - j], a, lo, hi);
        }
        continue;
      }
      lo = std::min(lo, product);
      hi = std::max(hi, pinned(-((-a) * b)));
    }
  }
  return makeDoubleInterval(lo, hi);
}

// base^n for base >= 0, rounded down or up (exact shortcuts as powBoundHelper).
double powerDown(double base, double n) noexcept { return powBoundHelper(base, n, base, n).lo; }
double powerUp(double base, double n) noexcept { return powBoundHelper(base, n, base, n).hi; }

// The root lo^(1/p), hi^(1/p) of 0 <= lo <= hi for p > 0: the exponent 1 / p
// is rounded in the direction that moves each end outward (t^e grows with e
// for t > 1 and shrinks for t < 1), and the powers are widened by one double
// except at the exact bases 0 and 1.
DoubleInterval nonnegativeRoot(double lo, double hi, double p) noexcept {
  double eDown, eUp;  // 1 / p rounded down and up
  {
    RoundingModeGuard down(RoundingModeGuard::kDownward);
    const double q = pinned(p);
    eDown = pinned(1 / q);
    eUp = pinned(-((-1) / q));
  }
  const double loExponent = lo >= 1 ? eDown : eUp;
  const double hiExponent = hi >= 1 ? eUp : eDown;
  const DoubleInterval r = powBoundHelper(lo, loExponent, hi, hiExponent);
  return makeDoubleInterval(std::max(r.lo, 0.0), r.hi);
}

// x + [down, up] with the lower end rounded down and the upper one up.
DoubleInterval shiftOutward(DoubleInterval x, double down, double up) noexcept {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  const double lo = pinned(x.lo), hi = pinned(x.hi);
  return {pinned(lo + down), pinned(-((-hi) - up))};
}

// Signed v^n for an odd n, rounded down or up.
double oddPowerDown(double v, double n) noexcept { return v >= 0 ? powerDown(v, n) : -powerUp(-v, n); }
double oddPowerUp(double v, double n) noexcept { return v >= 0 ? powerUp(v, n) : -powerDown(-v, n); }

// Does [lo, hi] reach a point phase + k * period? Answers true when in
// doubt (the quotients carry rounding errors).
bool mayContainPhase(double lo, double hi, double phase, double period) noexcept {
  const double t0 = (lo - phase) / period;
  const double t1 = (hi - phase) / period;
  const double slack = 1e-9 + 1e-15 * std::max(std::fabs(t0), std::fabs(t1));
  return std::floor(t1 + slack) >= std::ceil(t0 - slack);
}

// The smallest (largest) point phase + k * 2 pi at or above (below) v over
// the phases, or +inf (-inf) when there is none near v.
double nextPhasePoint(double v, const double (&phases)[4], bool upward) noexcept {
  const double k0 = std::floor(v / kTwoPi);
  double best = upward ? kInf : -kInf;
  for (double k = k0 - 1; k <= k0 + 2; ++k) {
    for (const double phase : phases) {
      const double c = pinned(phase + k * kTwoPi);
      if (upward ? (c >= v && c < best) : (c <= v && c > best)) best = c;
    }
  }
  return best;
}

// A bound of the error of phase + k * 2 pi near c.
double phaseSlack(double c) noexcept { return 1e-14 + 4e-16 * std::fabs(c); }

}  // namespace interval_functions

using namespace interval_functions;

DoubleInterval DoubleInterval::multiply(DoubleInterval x, DoubleInterval y) noexcept {
  return cornerProducts(x, y, false);
}

DoubleInterval DoubleInterval::multiplySafe(DoubleInterval x, DoubleInterval y) noexcept {
  return cornerProducts(x, y, true);
}

DoubleInterval DoubleInterval::inverse(DoubleInterval x) noexcept {
  if (x.isEmpty()) return DoubleInterval::empty();
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  const double lo = pinned(x.lo), hi = pinned(x.hi);
  if (lo <= 0 && hi >= 0) {
    // A zero end is half-infinite only on its own side: 1 / +0 is +inf and
    // 1 / -0 is -inf, so [-2, +0] reaches both infinities.
    if (lo == 0 && !std::signbit(lo) && !std::signbit(hi)) return {pinned(1 / hi), kInf};
    if (hi == 0 && std::signbit(hi) && lo < 0) return {-kInf, pinned(-((-1) / lo))};
    return kWholeRange;
  }
  return {pinned(1 / hi), pinned(-((-1) / lo))};
}

DoubleInterval DoubleInterval::powEven(DoubleInterval x, double n) noexcept {
  if (x.isEmpty()) return DoubleInterval::empty();
  if (n == 2) return square(x);
  const DoubleInterval m = absInterval(x);
  const DoubleInterval r = powBoundHelper(m.lo, n, m.hi, n);
  return makeDoubleInterval(std::max(r.lo, 0.0), r.hi);
}

DoubleInterval DoubleInterval::powOdd(DoubleInterval x, double n) noexcept {
  if (x.isEmpty()) return DoubleInterval::empty();
  return makeDoubleInterval(oddPowerDown(x.lo, n), oddPowerUp(x.hi, n));
}

DoubleInterval DoubleInterval::square(DoubleInterval x) noexcept {
  if (x.isEmpty()) return DoubleInterval::empty();
  const DoubleInterval m = absInterval(x);
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  const double lo = pinned(m.lo), hi = pinned(m.hi);
  return makeDoubleInterval(pinned(lo * lo), pinned(-((-hi) * hi)));
}

DoubleInterval DoubleInterval::powReal(DoubleInterval x, double p) noexcept {
  if (x.isEmpty() || x.hi < 0) return DoubleInterval::empty();
  const DoubleInterval clamped{std::max(x.lo, 0.0), x.hi};
  if (p == 2) return square(clamped);
  const DoubleInterval r = powBoundHelper(clamped.lo, p, clamped.hi, p);
  return makeDoubleInterval(std::max(r.lo, 0.0), r.hi);
}

DoubleInterval DoubleInterval::rootReal(DoubleInterval y, double p) noexcept {
  if (y.isEmpty() || y.hi < 0) return DoubleInterval::empty();
  // A power that overflows to +inf comes from a base whose power exceeds the
  // largest double, one that underflows to 0 (or a subnormal) from a base
  // whose power is below the smallest normal double.
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  DoubleInterval clamped{std::max(y.lo, 0.0), y.hi};
  if (p == 0) return clamped.contains(1) ? DoubleInterval{0, kInf} : DoubleInterval::empty();
  if (!(p > 0)) return {0, kInf};  // no root taken
  if (p == 1) return clamped;
  if (clamped.lo == kInf) clamped.lo = kMax;
  if (clamped.lo < kMinNormal) clamped.lo = 0;
  if (clamped.hi < kMinNormal) clamped.hi = kMinNormal;
  if (p == 2) return sqrtInterval(clamped);
  return nonnegativeRoot(clamped.lo, clamped.hi, p);
}

DoubleInterval DoubleInterval::rootEvenNonnegative(DoubleInterval y, double n) noexcept {
  if (y.isEmpty() || y.hi < 0) return DoubleInterval::empty();
  const double lo = std::max(y.lo, 0.0);
  if (n == 0) return y.contains(1) ? DoubleInterval{0, kInf} : DoubleInterval::empty();
  return nonnegativeRoot(lo, y.hi, n);
}

DoubleInterval DoubleInterval::absPreimage(DoubleInterval y, DoubleInterval x) noexcept {
  if (x.isEmpty() || y.isEmpty()) return DoubleInterval::empty();
  if (x.lo >= 0) return y;
  if (x.hi <= 0) return {-y.hi, -y.lo};
  return makeDoubleInterval(-y.hi, y.hi);
}

DoubleInterval DoubleInterval::rootOdd(DoubleInterval y, double n) noexcept {
  if (y.isEmpty()) return DoubleInterval::empty();
  if (n == 1) return y;
  auto root = [n](double v) { return rootReal({v, v}, n); };
  const double lo = y.lo >= 0 ? root(y.lo).lo : -root(-y.lo).hi;
  const double hi = y.hi >= 0 ? root(y.hi).hi : -root(-y.hi).lo;
  return makeDoubleInterval(lo, hi);
}

DoubleInterval DoubleInterval::rootEven(DoubleInterval y, DoubleInterval x, double n) noexcept {
  using interval_functions::kRootBranchNoise;
  if (x.isEmpty() || y.isEmpty()) return DoubleInterval::empty();
  if (n == 0) return y.contains(1) ? x : DoubleInterval::empty();
  const DoubleInterval r = rootReal(y, n);
  if (r.isEmpty()) return r;
  // x misses a branch only when it ends beyond it by more than rounding
  // noise: x's bound and the root's end may be one value reached through
  // two roundings (x = a - 1 with y = b - c the square of that value), and
  // dropping the branch it touches would empty x.
  const double noise = kRootBranchNoise * std::max(1.0, r.hi);
  if (x.lo >= 0 || x.lo > -r.lo + noise) return r;
  if (x.hi <= 0 || x.hi < r.lo - noise) return {-r.hi, -r.lo};
  return {-r.hi, r.hi};
}

DoubleInterval DoubleInterval::exp(DoubleInterval x) noexcept { return expInterval(x); }

DoubleInterval DoubleInterval::log(DoubleInterval x) noexcept { return logInterval(x); }

DoubleInterval DoubleInterval::sin(DoubleInterval x) noexcept {
  if (x.isEmpty()) return DoubleInterval::empty();
  constexpr DoubleInterval kFull{-1, 1};
  if (!(std::max(std::fabs(x.lo), std::fabs(x.hi)) <= 1e15)) return kFull;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double lo = pinned(x.lo), hi = pinned(x.hi);
  if (!(hi - lo < kTwoPi)) return kFull;
  const double a = pinned(std::sin(lo)), b = pinned(std::sin(hi));
  double rlo = std::max(nextDown(std::min(a, b)), -1.0);
  double rhi = std::min(nextUp(std::max(a, b)), 1.0);
  if (mayContainPhase(lo, hi, kHalfPi, kTwoPi)) rhi = 1;
  if (mayContainPhase(lo, hi, -kHalfPi, kTwoPi)) rlo = -1;
  return {rlo, rhi};
}

DoubleInterval DoubleInterval::tan(DoubleInterval x) noexcept {
  if (x.isEmpty()) return DoubleInterval::empty();
  if (!(std::max(std::fabs(x.lo), std::fabs(x.hi)) <= 1e15)) return kWholeRange;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double lo = pinned(x.lo), hi = pinned(x.hi);
  if (!(hi - lo < kPi) || mayContainPhase(lo, hi, kHalfPi, kPi)) return kWholeRange;
  const double a = pinned(std::tan(lo)), b = pinned(std::tan(hi));
  if (!(a <= b)) return kWholeRange;
  return {nextDown(a), nextUp(b)};
}

DoubleInterval DoubleInterval::tightenSinPreimage(DoubleInterval x, DoubleInterval y) noexcept {
  if (x.isEmpty() || y.isEmpty()) return DoubleInterval::empty();
  const double ya = std::max(y.lo, -1.0), yb = std::min(y.hi, 1.0);
  if (ya > yb) return DoubleInterval::empty();
  if (ya <= -1 && yb >= 1) return x;
  if (!(std::max(std::fabs(x.lo), std::fabs(x.hi)) <= kSinReductionLimit)) return x;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double as = pinned(std::asin(ya)), bs = pinned(std::asin(yb));
  // Every t with sin(t) = ya or yb is one of these plus a multiple of 2 pi.
  const double phases[4] = {as, kPi - as, bs, kPi - bs};
  auto outside = [&](double t) {
    const double s = pinned(std::sin(pinned(t)));
    return s < ya - kSinTolerance || s > yb + kSinTolerance;
  };
  double lo = x.lo, hi = x.hi;
  if (outside(lo)) {
    const double c = nextPhasePoint(lo, phases, true);
    lo = std::max(lo, c - phaseSlack(c));
  }
  if (outside(hi)) {
    const double c = nextPhasePoint(hi, phases, false);
    hi = std::min(hi, c + phaseSlack(c));
  }
  return makeDoubleInterval(lo, hi);
}

DoubleInterval DoubleInterval::tightenCosPreimage(DoubleInterval x, DoubleInterval y) noexcept {
  if (x.isEmpty() || y.isEmpty()) return DoubleInterval::empty();
  const DoubleInterval moved = tightenSinPreimage(shiftOutward(x, kHalfPi, kHalfPiAbove), y);
  if (moved.isEmpty()) return DoubleInterval::empty();
  return shiftOutward(moved, -kHalfPiAbove, -kHalfPi);
}

}  // namespace vorlan
