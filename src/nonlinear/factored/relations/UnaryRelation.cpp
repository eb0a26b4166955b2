// y = f(x) for exp, log, sqrt, square and real powers: evaluation through
// the Wright omega form for exp, derivatives, presolve reasoning, locks and
// the secant and tangent rows of the relaxation.
//
// The interval images of presolve/Interval.h set their own rounding modes,
// so bound propagation is outward whatever the caller's mode. The images
// there are written for nonnegative exponents; a negative exponent goes
// through the general power enclosure instead, and an odd integer exponent
// through the odd images, so that every exponent propagates soundly.
//
// This file switches rounding modes around library calls and is compiled
// with -frounding-math so that no computation moves across the switches.
#include "nonlinear/factored/relations/UnaryRelation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/TolerantComparisons.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kMinNormal = std::numeric_limits<double>::min();
// Below this relative width of the argument's range the rows are empty.
constexpr double kThinRange = 1.5e-8;

constexpr std::int16_t kExp = static_cast<std::int16_t>(UnaryKind::Exp);
constexpr std::int16_t kLog = static_cast<std::int16_t>(UnaryKind::Log);
constexpr std::int16_t kSqrt = static_cast<std::int16_t>(UnaryKind::Sqrt);
constexpr std::int16_t kSquare = static_cast<std::int16_t>(UnaryKind::Square);
constexpr std::int16_t kPower = static_cast<std::int16_t>(UnaryKind::Power);

// s + e = a + b exactly.
inline void twoSum(double a, double b, double& s, double& e) noexcept {
  s = a + b;
  const double z = s - a;
  e = (a - (s - z)) + (b - z);
}

// max and min that answer NaN when either operand is NaN.
double nanMax(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }
double nanMin(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }

// An odd integer, finite.
bool isOddInteger(double p) noexcept { return std::isfinite(p) && std::trunc(p) == p && std::fmod(p, 2.0) != 0; }

// The interval [1 / p rounded down, 1 / p rounded up] for p != 0.
DoubleInterval reciprocalExponent(double p) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double q = 1.0 / p;
  return {nextDown(q), nextUp(q)};
}

// The t >= 0 with t^p in y for p < 0: the power is decreasing in t, and
// its corners over y^(1/p) enclose the preimage. A y end below the
// smallest normal double may be the underflow of a larger base.
DoubleInterval negativeRoot(DoubleInterval y, double p) noexcept {
  if (y.isEmpty() || y.hi < 0) return DoubleInterval::empty();
  DoubleInterval clamped{std::max(y.lo, 0.0), y.hi};
  if (clamped.lo < kMinNormal) clamped.lo = 0;
  if (clamped.hi < kMinNormal) clamped.hi = kMinNormal;
  return powInterval(clamped, reciprocalExponent(p), ZeroSign::Positive);
}

// The hull of a and b, empty ones left out.
DoubleInterval hull(DoubleInterval a, DoubleInterval b) noexcept { return hullDoubleIntervals(a, b); }

// Tightens v to [lo, hi] unless an end is NaN (which never tightens).
void tightenTo(FactoredDomain& domain, std::uint64_t v, DoubleInterval r) {
  if (!domain.consistent) return;
  const double lo = std::isnan(r.lo) ? domain.lowerBounds[v] : r.lo;
  const double hi = std::isnan(r.hi) ? domain.upperBounds[v] : r.hi;
  domain.tighten(v, lo, hi);
}

const NlpParameters& parametersOf(const RelaxationRowLists& rows) {
  static const NlpParameters defaults;
  return rows.parameters != nullptr ? *rows.parameters : defaults;
}

std::uint64_t convexityCutsOf(const RelaxationRowLists& rows) {
  return static_cast<std::uint64_t>(std::max<std::int32_t>(0, parametersOf(rows).convexityCuts));
}

// A row with a number that is not finite constrains nothing sound: empty.
void clearIfNotFinite(Relax2& row) noexcept {
  if (!std::isfinite(row.firstCoef) || !std::isfinite(row.secondCoef) || !std::isfinite(row.constant)) {
    row.firstCoef = row.secondCoef = row.constant = 0.0;
  }
}

void writeEmpty(Relax2& row) noexcept { row.firstCoef = row.secondCoef = row.constant = 0.0; }

}  // namespace

double guardedExp(double x) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return std::exp(x);
}

double wrightOmega(double t) noexcept {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  double w;
  if (!(t >= 0)) {
    w = std::exp(t);
  } else if (t < 5) {
    w = (t + 1) / 2;
  } else {
    w = t - std::log(t);
  }
  double older = 1.0;  // the iterate two steps back
  double next = w;
  for (int iteration = 0; iteration < 8; ++iteration) {
    if (w == 0) return 0;
    double a, ea, s, es;
    twoSum(t, 1.0, a, ea);
    twoSum(a, -std::log(w), s, es);
    s += ea + es;
    if (!std::isfinite(s)) s = kInf;
    next = nanMax(s / (1 / w + 1), w * 0.001);
    if (std::fabs(next - w) < (next + 1) * 2.23e-16) return next;
    if (next == older) return (w + next) / 2;
    older = w;
    w = next;
  }
  return next;
}

UnaryRelation::UnaryRelation(std::uint64_t result, std::uint64_t argument, UnaryKind kind) noexcept
    : PresolvableBinaryConstraint(argument, result), kind(static_cast<std::int16_t>(kind)) {}

UnaryRelation::UnaryRelation(std::uint64_t result, std::uint64_t argument, double p) noexcept
    : PresolvableBinaryConstraint(argument, result) {
  if (p == 2) {
    kind = kSquare;
  } else {
    kind = kPower;
    exponent = p;
  }
}

// p == floor(p + 0.5) as round-to-nearest evaluates it, whatever the
// caller's rounding mode (bound propagation runs rounding upward, where
// p + 0.5 would round past a large even p).
bool UnaryRelation::isIntegerExponent(double p) noexcept {
  const double a = std::fabs(p);
  if (a < 4503599627370496.0) return p == std::floor(p);  // below 2^52 p + 0.5 is exact
  // Below 2^53 p + 0.5 is a tie, rounded to the even neighbour.
  if (a < 9007199254740992.0) return std::fmod(a, 2.0) == 0;
  return !std::isnan(p);  // every larger double is an integer, as are the infinities
}

double UnaryRelation::forwardValue(std::int16_t kind, double x, double p) noexcept {
  switch (kind) {
    case kExp:
      return guardedExp(x);
    case kLog:
      return fpControlledLog(x);
    case kSqrt:
      return std::sqrt(x);
    case kSquare:
      return x * x;
    case kPower:
      if (!isIntegerExponent(p) && x <= 0) return 0;
      return guardedPow(x, p);
    default:
      return kNaN;
  }
}

double UnaryRelation::derivative(double x) const noexcept {
  switch (kind) {
    case kExp:
      return guardedExp(x);
    case kLog:
      return 1 / x;
    case kSqrt:
      return 1 / (2 * std::sqrt(x));
    case kSquare:
      return 2 * x;
    case kPower:
      if (!isIntegerExponent(exponent) && x <= 0) return 0;
      return exponent * guardedPow(x, exponent - 1);
    default:
      return kNaN;
  }
}

double UnaryRelation::inverseValue(double y, std::int16_t kind, double p, double lower, double upper) noexcept {
  switch (kind) {
    case kExp:
      return y == 0 ? lower : fpControlledLog(y);
    case kLog:
      return guardedExp(y);
    case kSqrt:
      return y * y;
    case kSquare: {
      const double e = std::sqrt(y);
      if (lower <= e && e <= upper) return e;
      if (lower <= -e && -e <= upper) return -e;
      const double tol = (std::fabs(e) + 1) * 1e-9;
      return lower <= e + tol && upper >= e - tol ? e : -e;
    }
    case kPower: {
      const double q = 1 / p;
      return q == 2 ? y * y : guardedPow(y, q);
    }
    default:
      return kNaN;
  }
}

bool UnaryRelation::isMonotoneOn(double lower, double upper) const noexcept {
  // One side of 0 (a product of the bounds would read [0, inf] as NaN).
  const bool oneSide = lower >= 0 || upper <= 0;
  switch (kind) {
    case kExp:
    case kLog:
    case kSqrt:
      return true;
    case kSquare:
      return oneSide;
    case kPower: {
      if (oneSide) return true;
      // Only an exponent inside the 64-bit range converts; NaN fails the test.
      if (!isIntegerExponent(exponent) || !(std::fabs(exponent) < kTwoTo63)) return false;
      return static_cast<std::int64_t>(exponent) % 2 == 1;
    }
    default:
      return false;
  }
}

bool UnaryRelation::isIntegerPower() const noexcept {
  return kind == kSquare || (kind == kPower && isIntegerExponent(exponent));
}

bool UnaryRelation::isMonotone(const FactoredDomain& domain) const {
  const double lo = domain.lowerBounds[argument], hi = domain.upperBounds[argument];
  switch (kind) {
    case kExp:
    case kLog:
    case kSqrt:
      return true;
    case kSquare:
      return lo >= 0 || hi <= 0;
    case kPower:
      return lo >= 0 || hi <= 0 || !isIntegerExponent(exponent);
    default:
      return false;
  }
}

void UnaryRelation::normalize(const FactoredDomain&) {
  if (kind != kLog && kind != kSqrt) return;
  kind = kind == kLog ? kExp : kSquare;
  inverted = true;
  std::swap(argument, result);
}

void UnaryRelation::computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) {
  if (variable == result) {
    point[result] = forwardValue(kind, point[argument], exponent);
  } else {
    point[variable] = inverseValue(point[result], kind, exponent, domain.lowerBounds[variable],
                                   domain.upperBounds[variable]);
  }
}

void UnaryRelation::inferIntegrality(FactoredDomain& domain) {
  const std::uint64_t x = argument, y = result;
  const auto within = [&](std::uint64_t v, double lo, double hi) {
    return domain.lowerBounds[v] >= lo && domain.upperBounds[v] <= hi;
  };
  if (kind == kSqrt) {
    if (domain.integer[y]) domain.integer[x] = true;
    if (domain.integer[x] && within(x, 0, 1)) domain.integer[y] = true;
  } else if (kind == kSquare || (kind == kPower && isIntegerExponent(exponent))) {
    if (domain.integer[x]) domain.integer[y] = true;
    if (domain.integer[y] && within(y, -1, 1)) domain.integer[x] = true;
  } else if (kind == kPower) {
    if (domain.integer[y] && within(y, 0, 1)) domain.integer[x] = true;
  }
}

void UnaryRelation::propagateSigns(FactoredDomain& domain) {
  std::vector<double>& lower = domain.lowerBounds;
  // std::max returns its first argument when the comparison fails, so a
  // NaN bound stays NaN.
  const auto raise = [&](std::uint64_t v) { lower[v] = std::max(lower[v], 0.0); };
  switch (kind) {
    case kExp:
      raise(result);
      break;
    case kLog:
      raise(argument);
      break;
    case kSqrt:
      raise(argument);
      raise(result);
      break;
    case kSquare:
      raise(result);
      if (inverted) raise(argument);
      break;
    case kPower:
      // An odd power keeps the sign of its base.
      if (!isOddInteger(exponent)) raise(result);
      if (!isIntegerExponent(exponent) || inverted) raise(argument);
      break;
    default:
      break;
  }
}

void UnaryRelation::tightenBounds(FactoredDomain& domain) {
  const std::uint64_t x = argument, y = result;
  const DoubleInterval X{domain.lowerBounds[x], domain.upperBounds[x]};
  const DoubleInterval Y{domain.lowerBounds[y], domain.upperBounds[y]};
  DoubleInterval A, B;  // for y, for x
  switch (kind) {
    case kExp:
      if (Y.hi < 0) {
        domain.consistent = false;
        return;
      }
      A = DoubleInterval::exp(X);
      // exp gives 0 (or a subnormal) below about -708: such y come from
      // any x down to -inf.
      B = DoubleInterval::log({Y.lo, Y.hi < kMinNormal ? kMinNormal : Y.hi});
      if (Y.lo < kMinNormal) B.lo = -kInf;
      if (Y.lo == 0 && domain.integer[y] && A.lo < 1) A.lo = 1;
      break;
    case kLog:
      if (X.hi < 0) {
        domain.consistent = false;
        return;
      }
      A = DoubleInterval::log(X);
      B = DoubleInterval::exp(Y);
      if (X.lo == 0 && domain.integer[x] && B.lo < 1) B.lo = 1;
      break;
    case kSqrt:
      A = DoubleInterval::rootEven(X, Y, 2);
      B = DoubleInterval::square(Y);
      break;
    case kSquare:
      B = DoubleInterval::rootEven(Y, X, 2);
      A = DoubleInterval::square(X);
      break;
    case kPower: {
      const double p = exponent;
      if (std::isnan(p)) return;  // pow by NaN: nothing to learn
      if (!isIntegerExponent(p)) {
        if (X.hi < 0) {
          domain.consistent = false;
          return;
        }
        if (p > 0) {
          A = DoubleInterval::powReal(X, p);
          B = DoubleInterval::rootReal(Y, p);
        } else {
          // Decreasing over x > 0; the relation reads 0 at x = 0.
          const DoubleInterval positive{std::max(X.lo, 0.0), X.hi};
          A = powInterval(positive, {p, p}, ZeroSign::Positive);
          if (positive.lo == 0) A = hull(A, {0, 0});
          B = negativeRoot(Y, p);
          if (Y.contains(0)) B = hull(B, {0, 0});
        }
      } else if (p >= 0) {
        if (isOddInteger(p)) {
          A = DoubleInterval::powOdd(X, p);
          B = DoubleInterval::rootOdd(Y, p);
        } else {
          A = DoubleInterval::powEven(X, p);
          B = DoubleInterval::rootEven(Y, X, p);
        }
      } else {
        A = powInterval(X, {p, p});
        const DoubleInterval r = negativeRoot(Y, p);
        if (isOddInteger(p)) {
          // x^p keeps the sign of x: each side from its own half of y.
          const DoubleInterval negative = negativeRoot({-Y.hi, -Y.lo}, p);
          B = hull(r, negative.isEmpty() ? negative : DoubleInterval{-negative.hi, -negative.lo});
        } else if (r.isEmpty() || X.lo >= 0) {
          B = r;
        } else if (X.hi <= 0) {
          B = {-r.hi, -r.lo};
        } else {
          B = {-r.hi, r.hi};
        }
      }
      break;
    }
    default:
      return;
  }
  tightenTo(domain, y, A);
  tightenTo(domain, x, B);
}

void UnaryRelation::propagateLocks(DirectionTracker& tracker, std::uint8_t) {
  const std::uint64_t x = argument, y = result;
  const FactoredDomain& domain = tracker.model().domain;
  const double lo = domain.lowerBounds[x], hi = domain.upperBounds[x];
  const double p = exponent;
  if (kind == kExp || kind == kLog || kind == kSqrt) {
    tracker.linkSame(x, y);
    return;
  }
  if (kind == kPower && p != std::floor(p + 0.5 + 1e-6)) {
    // Defined for x >= 0 only: increasing for p > 0, decreasing below.
    if (p < 0) {
      tracker.linkOpposite(x, y);
    } else {
      tracker.linkSame(x, y);
    }
    return;
  }
  if (kind == kSquare || kind == kPower) {
    const bool negativeExponent = kind == kPower && p < 0;
    const bool odd = kind == kPower && isOddInteger(p);
    // Increasing over x > 0 exactly when the exponent is positive; an odd
    // power has the same direction on both sides, an even one the other.
    const bool increasingAbove = !negativeExponent;
    const bool increasingBelow = odd ? increasingAbove : !increasingAbove;
    const auto link = [&](bool increasing) {
      if (increasing) {
        tracker.linkSame(x, y);
      } else {
        tracker.linkOpposite(x, y);
      }
    };
    if (lo >= 0) {
      link(increasingAbove);
    } else if (hi <= 0) {
      link(increasingBelow);
    } else if (odd && !negativeExponent) {
      tracker.linkSame(x, y);
    } else {
      tracker.markBoth(y);
      tracker.markBoth(x);
    }
    return;
  }
  tracker.markBoth(y);
  tracker.markBoth(x);
}

void UnaryRelation::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain&) {
  rows.reserveBoundRelax2(rows.tangentRows ? convexityCutsOf(rows) + 3 : 1);
}

namespace {

// Whether f is convex over [L, U] (and over the part of it where the
// relation is defined), so that the secant lies above the curve and the
// tangents below it.
bool isConvexOn(std::int16_t kind, double p, double L, double U) noexcept {
  if (kind == kExp || kind == kSquare) return true;
  if (kind != kPower || std::isnan(p)) return false;
  if (UnaryRelation::isIntegerExponent(p)) {
    if (isOddInteger(p)) return L >= 0 && (p > 0 || L > 0);
    return p >= 0 || L > 0 || U < 0;
  }
  // x^p over x >= 0 (0 below): convex for p >= 1, and for p < 0 away from
  // the pole at 0.
  return p >= 1 || (p < 0 && L > 0);
}

}  // namespace

void UnaryRelation::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  const std::uint64_t cuts = convexityCutsOf(rows);
  const std::uint64_t n = rows.tangentRows ? cuts + 3 : 1;
  const double L = domain.lowerBounds[argument], U = domain.upperBounds[argument];
  const bool write = !(relativeDifference(U, L) <= kThinRange) && isConvexOn(kind, exponent, L, U);
  Relax2* first = nullptr;
  for (std::uint64_t k = 0; k < n; ++k) {
    Relax2& row = rows.nextBoundRelax2();
    if (k == 0) first = &row;
    row.firstVar = argument;
    row.secondVar = result;
    writeEmpty(row);
  }
  if (!write) return;
  const auto f = [&](double t) { return forwardValue(kind, t, exponent); };
  first[0].setSecantOver(L, f(L), U, f(U));
  clearIfNotFinite(first[0]);
  if (!rows.tangentRows) return;
  const double N = static_cast<double>(cuts + 1);
  for (std::uint64_t i = 0; i <= cuts + 1; ++i) {
    const double di = static_cast<double>(i);
    const double t = ((N - di) * L + di * U) / N;
    Relax2& row = first[i + 1];
    row.setTangentUnder(t, f(t), derivative(t));
    clearIfNotFinite(row);
  }
}

double UnaryRelation::evaluate(const std::vector<double>& point) {
  const double x = point[argument], y = point[result];
  switch (kind) {
    case kExp:
      cachedValue = wrightOmega(x + y);
      break;
    case kLog:
      cachedValue = std::log(x);
      break;
    case kSqrt:
      cachedValue = std::sqrt(x);
      break;
    case kSquare:
      cachedValue = x * x;
      break;
    case kPower:
      if (!isIntegerExponent(exponent) && x <= 0) {
        cachedValue = 0;
      } else {
        cachedValue = exponent == 2 ? x * x : std::pow(x, exponent);
      }
      break;
    default:
      break;
  }
  return cachedValue - y;
}

void UnaryRelation::computeDerivatives(const std::vector<double>& point) {
  const double x = point[argument], c = cachedValue;
  if (kind == kExp) {
    gradX = c / (c + 1);
    gradY = gradX - 1;
    hessXX = hessXY = hessYY = gradX / ((c + 1) * (c + 1));
    return;
  }
  gradY = -1;
  hessXY = hessYY = 0;
  switch (kind) {
    case kLog:
      gradX = 1 / x;
      hessXX = -gradX / x;
      break;
    case kSqrt:
      gradX = 0.5 / c;
      hessXX = -0.5 * gradX / x;
      break;
    case kSquare:
      gradX = 2 * x;
      hessXX = 2;
      break;
    case kPower:
      if (x > 0 || (x < 0 && isIntegerExponent(exponent))) {
        gradX = exponent * c / x;
        hessXX = (exponent - 1) * gradX / x;
      } else {
        gradX = hessXX = 0;
      }
      break;
    default:
      break;
  }
}

double UnaryRelation::scalingFactor(const NlpParameters& parameters, const std::vector<double>& lowerBounds,
                                    const std::vector<double>& upperBounds, std::vector<double>&) const {
  const double lo = lowerBounds[argument], hi = upperBounds[argument];
  double cl = 0, cu = 0;
  switch (kind) {
    case kExp:
    case kLog:
      cl = guardedExp(lo);
      cu = guardedExp(hi);
      break;
    case kSqrt:
    case kSquare:
      cl = 2 * lo;
      cu = 2 * hi;
      break;
    case kPower: {
      const auto slope = [&](double b) {
        const double t = std::max(0.0, b);
        return exponent * (exponent - 1 == 2 ? t * t : guardedPow(t, exponent - 1));
      };
      cl = slope(lo);
      cu = slope(hi);
      break;
    }
    default:
      break;
  }
  const double d = nanMin(std::fabs(cl), std::fabs(cu));
  const double e = std::isnan(d) ? d : std::max(1.0, d);
  double g;
  switch (parameters.alNonlinearScaling) {
    case 1:
      g = std::isnan(e) ? e : std::max(1.0, e);
      break;
    case 2:
      g = std::sqrt(e * e + 1);
      break;
    case 3:
      g = std::sqrt(e);
      break;
    default:
      return 1.0;
  }
  return 1 / g;
}

void UnaryRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point,
                                    const std::vector<double>& lowerBounds,
                                    const std::vector<double>& upperBounds) const {
  bookViolation(statistics, point, isMonotoneOn(lowerBounds[argument], upperBounds[argument]));
}

void UnaryRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {
  bookViolation(statistics, point, isMonotoneOn(-kInf, kInf));
}

void UnaryRelation::bookViolation(BranchingStatistics& statistics, const std::vector<double>& point,
                                  bool onResult) const {
  const double x = point[argument];
  const double s = derivative(x);
  const double v = std::fabs(point[result] - forwardValue(kind, x, exponent)) / std::sqrt(1 + s * s);
  statistics.addViolation(argument, v);
  if (onResult) statistics.addViolation(result, v);
}

std::string UnaryRelation::toString() const {
  std::ostringstream out;
  if (!inverted) {
    out << 'x' << argument;
    const std::string a = out.str();
    out.str("");
    out << 'x' << result << " = ";
    switch (kind) {
      case kExp:
        out << "exp(" << a << ')';
        break;
      case kLog:
        out << "log(" << a << ')';
        break;
      case kSqrt:
        out << "sqrt(" << a << ')';
        break;
      case kSquare:
        out << a << "^2";
        break;
      case kPower:
        out << "pow(" << a << ", " << exponent << ')';
        break;
      default:
        out << "ERROR";
        break;
    }
    return out.str();
  }
  out << 'x' << argument << " = ";
  switch (kind) {
    case kExp:
      out << "log(x" << result << ')';
      break;
    case kSquare:
      out << "sqrt(x" << result << ')';
      break;
    case kPower:
      out << "pow(x" << result << ", " << 1 / exponent << ')';
      break;
    default:
      out << "ERROR";
      break;
  }
  return out.str();
}

}  // namespace vorlan
