// y = cos(x), sin(x), tan(x): evaluation, derivatives, inverse values,
// presolve reasoning and envelope rows.
//
// The bound shifts by pi/2 run under the caller's rounding toward
// +infinity: an upper end is a plain sum, a lower end the negation of the
// sum of the negated operands. This file is compiled with -frounding-math
// so that the compiler keeps those negations and the guarded library calls
// as written.
#include "nonlinear/factored/relations/TrigoRelation.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"
#include "presolve/Interval.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
// The double above pi.
constexpr double kPiUp = 3.141592653589794;
constexpr double kTwoPi = 6.283185307179586;
// Halves of pi's neighbours: below and above pi/2.
constexpr double kHalfPiDown = kPi / 2;
constexpr double kHalfPiUp = kPiUp / 2;
// Intervals narrower than this (relative) and anchors beyond its inverse
// get no envelope.
constexpr double kEnvelopeTolerance = 1.5e-8;

double signOf(double v) noexcept { return v > 0 ? 1.0 : (v == 0 ? 0.0 : -1.0); }

// The smaller of a and b; NaN when either is NaN.
double nanMin(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return b < a ? b : a;
}

// The integer of [lo, hi] nearest to 0, as a double; NaN when there is
// none (or an end is NaN).
double integerNearestZero(double lo, double hi) noexcept {
  if (!(std::floor(hi) >= lo)) return kNaN;
  if (hi < 0) return std::floor(hi);
  if (lo > 0) return std::ceil(lo);
  return 0.0;
}

// [lo, hi] with a NaN end replaced by the infinity of its side.
DoubleInterval knownPart(double lo, double hi) noexcept {
  return {std::isnan(lo) ? -kInf : lo, std::isnan(hi) ? kInf : hi};
}

// [x.lo + pi/2, x.hi + pi/2] rounded outward under upward rounding.
DoubleInterval shiftUp(DoubleInterval x) noexcept { return {-((-x.lo) - kHalfPiDown), x.hi + kHalfPiUp}; }
// [x.lo - pi/2, x.hi - pi/2] rounded outward under upward rounding.
DoubleInterval shiftDown(DoubleInterval x) noexcept { return {-((-x.lo) + kHalfPiUp), x.hi - kHalfPiDown}; }

// y's bounds clipped to the range of the sine; NaN ends count as unknown.
// Bounds entirely beyond the range keep the nearest end of it, so that the
// domain, with its tolerance, decides whether y's bounds are empty.
DoubleInterval sineRange(double lo, double hi) noexcept {
  const DoubleInterval y = knownPart(lo, hi);
  const double a = y.lo < -1 ? -1.0 : y.lo, b = y.hi > 1 ? 1.0 : y.hi;
  return {a > 1 ? 1.0 : a, b < -1 ? -1.0 : b};
}

}  // namespace

double guardedCos(double x) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::cos(x);
}

double guardedSin(double x) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::sin(x);
}

double roundedTan(double x) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::tan(x);
}

double TrigoRelation::forwardValue(std::int16_t kind, double x) noexcept {
  switch (kind) {
    case kCos:
      return guardedCos(x);
    case kSin:
      return guardedSin(x);
    case kTan:
      return roundedTan(x);
    default:
      return kNaN;
  }
}

double TrigoRelation::inverseValue(double y, std::int16_t kind, double lower, double upper) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  if (kind == kTan) {
    const double d = std::atan(y);
    const double kl = (lower - d) / kPi, ku = (upper - d) / kPi;
    const double inside = integerNearestZero(kl, ku);
    if (!std::isnan(inside)) return d + inside * kPi;
    const double below = kl - std::floor(kl), above = std::ceil(ku) - ku;
    if (std::isnan(below) && std::isnan(above)) return 0.0;
    const bool takeAbove = std::isnan(below) || above < below;
    return d + (takeAbove ? std::ceil(ku) : std::floor(kl)) * kPi;
  }
  if (kind != kSin && kind != kCos) return kNaN;
  const bool sine = kind == kSin;
  const double d = sine ? std::asin(y) : std::acos(y);
  // Family A: 2 k pi + d; family B: 2 k pi + phaseB with phaseB = pi - d
  // for sin and -d for cos.
  const double phaseB = sine ? kPi - d : -d;
  const double aLo = (lower - d) / kTwoPi, aHi = (upper - d) / kTwoPi;
  const double bLo = sine ? (lower + d - kPi) / kTwoPi : (lower + d) / kTwoPi;
  const double bHi = sine ? (upper + d - kPi) / kTwoPi : (upper + d) / kTwoPi;
  const double kA = integerNearestZero(aLo, aHi);
  if (!std::isnan(kA)) return kTwoPi * kA + d;
  const double kB = integerNearestZero(bLo, bHi);
  if (!std::isnan(kB)) return kTwoPi * kB + phaseB;
  // The nearest solution outside: A below, A above, B below, B above; the
  // first of equal distances wins.
  const double distances[4] = {aLo - std::floor(aLo), std::ceil(aHi) - aHi, bLo - std::floor(bLo),
                               std::ceil(bHi) - bHi};
  const double ks[4] = {std::floor(aLo), std::ceil(aHi), std::floor(bLo), std::ceil(bHi)};
  int best = -1;
  for (int c = 0; c < 4; ++c) {
    if (std::isnan(distances[c])) continue;
    if (best < 0 || distances[c] < distances[best]) best = c;
  }
  if (best < 0) return 0.0;
  return kTwoPi * ks[best] + (best < 2 ? d : phaseB);
}

double TrigoRelation::nextInflection(double t) const noexcept {
  double q = 0.0, offset = 0.0;
  if (kind == kSin) {
    q = t / kPi - 1e-6;
  } else if (kind == kCos) {
    q = (t - kHalfPiDown) / kPi - 1e-6;
    offset = kHalfPiDown;
  } else {
    return 0.0;
  }
  const double c = std::ceil(q);
  // 2^63 and beyond (and NaN) do not fit a 64-bit integer.
  const bool fits = c >= -9223372036854775808.0 && c < 9223372036854775808.0;
  const std::int64_t k = fits ? static_cast<std::int64_t>(c) : std::numeric_limits<std::int64_t>::min();
  return static_cast<double>(k) * kPi + offset;
}

double TrigoRelation::derivative(double t) const noexcept {
  switch (kind) {
    case kCos:
      return -guardedSin(t);
    case kSin:
      return guardedCos(t);
    case kTan: {
      const double v = roundedTan(t);
      return v * v + 1;
    }
    default:
      return kNaN;
  }
}

double TrigoRelation::findTangentPoint(double a, double lo, double hi) const noexcept {
  if (lo >= hi) return hi;
  // Bisection on NaN ends would never meet a stopping test.
  if (std::isnan(a) || std::isnan(lo) || std::isnan(hi)) return hi;
  const double e = forwardValue(kind, a);
  // The tangent at t evaluated at a.
  const auto g = [&](double t) { return (a - t) * derivative(t) + forwardValue(kind, t); };
  double glo = g(lo), ghi = g(hi);
  if (signOf(glo - e) == signOf(ghi - e)) return hi;
  const auto close = [&](double v) {
    if (std::isinf(e) || std::isinf(v)) return false;
    return std::fabs(e - v) / std::fmax(1.0, std::fmax(std::fabs(e), std::fabs(v))) < 1e-12;
  };
  for (;;) {
    if (close(glo)) return lo;
    if (close(ghi)) return hi;
    const double m = (lo + hi) / 2;
    const double gm = g(m);
    if (gm == glo || m == lo || m == hi) return m;
    if (signOf(gm - e) != signOf(glo - e)) {
      if (signOf(gm - e) != signOf(ghi - e)) return (lo + hi) / 2;
      hi = m;
      ghi = gm;
    } else {
      lo = m;
      glo = gm;
    }
  }
}

void TrigoRelation::envelopeRows(Relax2* rows, std::uint64_t& count, double a, double b) const noexcept {
  Relax2& under = rows[count++];
  Relax2& over = rows[count++];
  under.firstCoef = under.secondCoef = under.constant = 0.0;
  over.firstCoef = over.secondCoef = over.constant = 0.0;
  // Written so that a NaN end also leaves both rows empty.
  if (!(std::fabs(a) <= 1 / kEnvelopeTolerance) || !(relativeDifference(b, a) >= kEnvelopeTolerance)) return;
  const auto f = [&](double t) { return forwardValue(kind, t); };
  const double d = f(a), s = derivative(a), e = f(b);
  const double tangentAtB = (b - a) * s + d;
  if (d >= 0 && s >= 0) {
    // Rising above the axis: concave, then the next convex part.
    const double G = findTangentPoint(a, a + kPi / 2, nanMin(b, a + kPi * 3 / 2));
    under.setSecantUnder(a, d, G, f(G));
    over.setTangentOver(a, d, s);
  } else if (d <= 0 && s <= 0) {
    // Falling below the axis: convex, then the next concave part.
    under.setTangentUnder(a, d, s);
    const double u = findTangentPoint(a, a + kPi / 2, nanMin(b, a + kPi * 3 / 2));
    over.setSecantOver(a, d, u, f(u));
  } else if (d >= 0 && s <= 0) {
    // Falling above the axis: concave up to the next inflection.
    const double F = nextInflection(a);
    if (F - a <= kEnvelopeTolerance) {
      under.setTangentUnder(a, d, s);
    } else {
      const double H = findTangentPoint(a, F, nanMin(b, a + kPi));
      under.setSecantUnder(a, d, H, f(H));
    }
    const double u = findTangentPoint(a, a + kPi, nanMin(b, a + kTwoPi));
    if (tangentAtB >= e && u >= b) {
      over.setTangentOver(a, d, s);
    } else {
      over.setSecantOver(a, d, u, f(u));
    }
  } else {
    // Rising below the axis: convex up to the next inflection.
    const double H = findTangentPoint(a, a + kPi, nanMin(b, a + kTwoPi));
    if (e >= tangentAtB && H >= b) {
      under.setTangentUnder(a, d, s);
    } else {
      under.setSecantUnder(a, d, H, f(H));
    }
    const double t = nextInflection(a);
    if (t - a <= kEnvelopeTolerance) {
      over.setTangentOver(a, d, s);
    } else {
      const double u = findTangentPoint(a, t, nanMin(b, a + kPi));
      over.setSecantOver(a, d, u, f(u));
    }
  }
}

void TrigoRelation::computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) {
  if (variable == result) {
    point[result] = forwardValue(kind, point[argument]);
  } else {
    point[variable] =
        inverseValue(point[result], kind, domain.lowerBounds[variable], domain.upperBounds[variable]);
  }
}

void TrigoRelation::propagateSigns(FactoredDomain& domain) {
  if (kind != kCos && kind != kSin) return;
  double& lower = domain.lowerBounds[result];
  double& upper = domain.upperBounds[result];
  if (lower < -1) lower = -1.0;
  if (upper > 1) upper = 1.0;
}

void TrigoRelation::tightenBounds(FactoredDomain& domain) {
  const DoubleInterval X = knownPart(domain.lowerBounds[argument], domain.upperBounds[argument]);
  if (kind == kTan) {
    const DoubleInterval B = DoubleInterval::tan(X);
    domain.tighten(result, B.lo, B.hi);
    return;
  }
  if (kind != kCos && kind != kSin) return;
  const DoubleInterval Y = sineRange(domain.lowerBounds[result], domain.upperBounds[result]);
  // cos x = sin(x + pi/2).
  const DoubleInterval S = kind == kCos ? shiftUp(X) : X;
  const DoubleInterval A = DoubleInterval::tightenSinPreimage(S, Y);
  const DoubleInterval B = DoubleInterval::sin(S);
  if (A.isEmpty()) {
    domain.consistent = false;
    return;
  }
  const DoubleInterval xBounds = kind == kCos ? shiftDown(A) : A;
  domain.tighten(argument, xBounds.lo, xBounds.hi);
  if (!domain.consistent) return;
  domain.tighten(result, B.lo, B.hi);
}

void TrigoRelation::propagateLocks(DirectionTracker& tracker, std::uint8_t) {
  const FactoredDomain& domain = tracker.model().domain;
  const DoubleInterval X = knownPart(domain.lowerBounds[argument], domain.upperBounds[argument]);
  DoubleInterval D{-kInf, kInf};
  if (kind == kCos) {
    const DoubleInterval S = DoubleInterval::sin(X);
    D = {-S.hi, -S.lo};
  } else if (kind == kSin) {
    D = DoubleInterval::sin(shiftUp(X));
  } else if (kind == kTan) {
    const DoubleInterval T = DoubleInterval::square(DoubleInterval::tan(X));
    D = {-((-T.lo) - 1), T.hi + 1};
  }
  if (D.lo >= 0) {
    tracker.linkSame(argument, result);
  } else if (D.hi <= 0) {
    tracker.linkOpposite(argument, result);
  } else {
    tracker.markBoth(result);
    tracker.markBoth(argument);
  }
}

void TrigoRelation::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain&) {
  rows.reserveBoundRelax2(4);
}

void TrigoRelation::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  const double L = domain.lowerBounds[argument], U = domain.upperBounds[argument];
  const std::uint64_t first = rows.boundRelax2Count;
  for (std::uint64_t k = first; k < first + 4; ++k) {
    rows.boundRelax2[k].firstVar = argument;
    rows.boundRelax2[k].secondVar = result;
  }
  if ((kind != kCos && kind != kSin) || !(relativeDifference(U, L) > kEnvelopeTolerance)) {
    for (std::uint64_t k = first; k < first + 4; ++k) {
      Relax2& row = rows.boundRelax2[k];
      row.firstCoef = row.secondCoef = row.constant = 0.0;
    }
    rows.boundRelax2Count += 4;
    return;
  }
  envelopeRows(rows.boundRelax2.data(), rows.boundRelax2Count, L, U);
  // The mirrored function t -> f(-t) on [-U, -L]: cos(-x) = cos x, sin(-x)
  // = -sin x.
  envelopeRows(rows.boundRelax2.data(), rows.boundRelax2Count, -U, -L);
  for (std::uint64_t k = first + 2; k < first + 4; ++k) {
    Relax2& row = rows.boundRelax2[k];
    row.firstCoef = -row.firstCoef;
    if (kind == kSin) row.secondCoef = -row.secondCoef;
  }
}

double TrigoRelation::evaluate(const std::vector<double>& point) {
  const double x = point[argument];
  if (kind == kCos) {
    cachedValue = std::cos(x);
  } else if (kind == kSin) {
    cachedValue = std::sin(x);
  } else if (kind == kTan) {
    cachedValue = std::tan(x);
  }
  return cachedValue - point[result];
}

void TrigoRelation::computeDerivatives(const std::vector<double>& point) {
  const double x = point[argument];
  const double c = cachedValue;
  gradY = -1.0;
  hessXY = hessYY = 0.0;
  if (kind == kCos) {
    gradX = -std::sin(x);
    hessXX = -c;
  } else if (kind == kSin) {
    gradX = std::cos(x);
    hessXX = -c;
  } else if (kind == kTan) {
    gradX = c * c + 1;
    hessXX = 2 * c * (c * c + 1);
  } else {
    gradX = hessXX = kNaN;
  }
}

void TrigoRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {
  const double x = point[argument];
  double value = cachedValue;
  if (kind == kCos) {
    value = std::cos(x);
  } else if (kind == kSin) {
    value = std::sin(x);
  } else if (kind == kTan) {
    value = std::tan(x);
  }
  statistics.addViolation(argument, std::fabs(value - point[result]));
}

std::string TrigoRelation::toString() const {
  std::ostringstream out;
  out << 'x' << result << " = ";
  if (kind == kCos) {
    out << "cos";
  } else if (kind == kSin) {
    out << "sin";
  } else if (kind == kTan) {
    out << "tan";
  }
  out << "(x" << argument << ')';
  return out.str();
}

}  // namespace vorlan
