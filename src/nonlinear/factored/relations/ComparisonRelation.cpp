// b = (x op c): evaluation, presolve reasoning and the two rows of the
// step's relaxation.
//
// Bound candidates are computed under the caller's rounding toward
// +infinity; a lower candidate is the negation of an expression in negated
// operands. This file is compiled with -frounding-math so that the
// compiler keeps those negations as written.
#include "nonlinear/factored/relations/ComparisonRelation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"
#include "presolve/Interval.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTolerance = 1e-6;
constexpr double kPointTolerance = 1.5e-8;

bool isIntegral(double v) noexcept { return v == std::floor(v + 0.5); }

// a - e rounded down and a + e rounded up, under upward rounding.
double minusDown(double a, double e) noexcept { return -(e - a); }
double plusDown(double a, double e) noexcept { return -((-a) - e); }

void tightenKnown(FactoredDomain& domain, std::uint64_t v, double lo, double hi) {
  domain.tighten(v, std::isnan(lo) ? -kInf : lo, std::isnan(hi) ? kInf : hi);
}

void clearRow(Relax2& row) noexcept { row.firstCoef = row.secondCoef = row.constant = 0.0; }

}  // namespace

double evaluateComparison(std::uint16_t kind, double a, double c) noexcept {
  switch (kind) {
    case ComparisonRelation::kGreaterEqual:
      return a >= c || approxEqual(a, c, kTolerance) ? 1.0 : 0.0;
    case ComparisonRelation::kLessEqual:
      return a <= c || approxEqual(a, c, kTolerance) ? 1.0 : 0.0;
    case ComparisonRelation::kEqual:
      return approxEqual(a, c, kTolerance) ? 1.0 : 0.0;
    default:
      return kNaN;
  }
}

double toleranceSlack(double c, double tol) noexcept {
  return nextDown(nextDown(2 * nextDown(std::max(1.0, std::fabs(c)) * tol) + c) - c);
}

double toleranceGap(double c, double tol) noexcept {
  if (std::isnan(c)) return kNaN;
  const double scale = std::max(1.0, nextUp(std::fabs(c) / nextDown(1 - 2 * tol)));
  return nextUp(nextUp(2 * nextUp(scale * tol) + c) - c);
}

namespace {
bool awayFromZero(double c, double side) noexcept { return c != 0.0 && (c > 0.0) == (side > 0.0); }
}  // namespace

double toleranceSlackOn(double c, double side, double tol) noexcept {
  if (!awayFromZero(c, side)) return toleranceSlack(c, tol);
  const double a = std::fabs(c);
  const double scale = std::max(1.0, nextDown(a / nextUp(1 - 2 * tol)));
  return nextDown(nextDown(2 * nextDown(scale * tol) + a) - a);
}

double toleranceGapOn(double c, double side, double tol) noexcept {
  if (std::isnan(c)) return kNaN;
  if (awayFromZero(c, side)) return toleranceGap(c, tol);
  return nextUp(nextUp(2 * nextUp(std::max(1.0, std::fabs(c)) * tol) + c) - c);
}

double lastPointWithin(double c, double side, double tol) noexcept {
  if (std::isnan(c)) return kNaN;
  if (std::isinf(c)) return c;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const double away = side > 0 ? kInf : -kInf;
  const double toward = -away;
  // The side's offsets bracket the last point within a few roundings.
  double p = c + side * toleranceSlackOn(c, side, tol);
  for (int k = 0; k < 64 && !approxEqual(p, c, tol); ++k) p = std::nextafter(p, toward);
  for (int k = 0; k < 64; ++k) {
    const double q = std::nextafter(p, away);
    if (!approxEqual(q, c, tol)) break;
    p = q;
  }
  return p;
}

double firstPointBeyond(double c, double side, double tol) noexcept {
  const double p = lastPointWithin(c, side, tol);
  if (!std::isfinite(p)) return p;
  return std::nextafter(p, side > 0 ? kInf : -kInf);
}

namespace {
double stepped(double p, double toward, int steps) noexcept {
  for (int k = 0; k < steps && std::isfinite(p); ++k) p = std::nextafter(p, toward);
  return p;
}
}  // namespace

double pointWithinBy(double c, double side, double tol, int inset) noexcept {
  return stepped(lastPointWithin(c, side, tol), side > 0 ? -kInf : kInf, inset);
}

double pointBeyondBy(double c, double side, double tol, int inset) noexcept {
  return stepped(firstPointBeyond(c, side, tol), side > 0 ? kInf : -kInf, inset);
}

ComparisonRelation::ComparisonRelation(std::uint64_t b, std::uint64_t x, std::uint16_t kind, double c) noexcept
    : PresolvableBinaryConstraint(x, b), kind(kind), threshold(c), integralThreshold(isIntegral(c)) {}

void ComparisonRelation::normalize(const FactoredDomain& domain) {
  if (!domain.integer[argument]) return;
  double& c = threshold;
  // The relation reads x within its band of c (evaluateComparison), an
  // integer x as well: the integers it accepts end where the band does.
  const double band = integralThreshold ? kTolerance : std::max(kTolerance, toleranceSlack(c, kTolerance));
  switch (kind) {
    case kGreaterEqual:
      c = std::ceil(c - band);
      break;
    case kLessEqual:
      c = std::floor(c + band);
      break;
    case kEqual: {
      const double r = std::floor(c + 0.5 + kTolerance);
      if (!approxEqual(c, r, kTolerance)) return;
      c = r;
      break;
    }
    default:
      return;
  }
  integralThreshold = isIntegral(c);
}

double ComparisonRelation::witness(double t, double lo, double hi) const noexcept {
  if (t == 1) return threshold;
  if (t != 0) return kNaN;
  switch (kind) {
    case kGreaterEqual:
      return lo;
    case kLessEqual:
      return hi;
    case kEqual:
      return approxEqual(lo, threshold, kTolerance) ? hi : lo;
    default:
      return kNaN;
  }
}

void ComparisonRelation::computeValue(std::vector<double>& point, std::uint64_t variable,
                                      const FactoredDomain& domain) {
  if (variable == result) {
    point[result] = evaluateComparison(kind, point[argument], threshold);
    return;
  }
  const double t = point[result];
  if (!isIntegral(t)) return;
  point[argument] = witness(t, domain.lowerBounds[argument], domain.upperBounds[argument]);
}

void ComparisonRelation::inferIntegrality(FactoredDomain& domain) { domain.integer[result] = true; }

void ComparisonRelation::propagateSigns(FactoredDomain& domain) {
  // std::max and std::min return their first argument when a comparison
  // with NaN fails, so a NaN bound stays NaN.
  domain.lowerBounds[result] = std::max(domain.lowerBounds[result], 0.0);
  domain.upperBounds[result] = std::min(domain.upperBounds[result], 1.0);
}

void ComparisonRelation::tightenBounds(FactoredDomain& domain) {
  // The integer sides below read an integral threshold: an argument that
  // became integer after the relations were normalized (or a relation
  // propagated before) takes the rounding within the comparison tolerance
  // now, so that x == 1e-7 still holds at x = 0.
  if (domain.integer[argument]) normalize(domain);
  switch (kind) {
    case kGreaterEqual:
      tightenGreaterEqual(domain);
      break;
    case kLessEqual:
      tightenLessEqual(domain);
      break;
    case kEqual:
      tightenEqual(domain);
      break;
    default:
      break;
  }
}

// For an integer x the false side ends at the integers next to c: for an
// integral c (as normalize leaves it) they are c - 1 and c + 1.
void ComparisonRelation::tightenGreaterEqual(FactoredDomain& domain) {
  const std::uint64_t x = argument, b = result;
  const double c = threshold;
  const bool integer = domain.integer[x];
  const double lx = domain.lowerBounds[x], ux = domain.upperBounds[x];
  if (integer ? c > ux : c > ux && !approxEqual(ux, c, kTolerance)) {
    domain.tighten(b, 0.0, 0.0);
  } else if (integer ? c <= lx : c <= lx || approxEqual(c, lx, kTolerance)) {
    domain.tighten(b, 1.0, 1.0);
  }
  if (!domain.consistent) return;
  if (domain.lowerBounds[b] == 1) {
    domain.tightenLower(x, integer ? c : minusDown(c, toleranceGap(c, kTolerance)));
  } else if (domain.upperBounds[b] == 0) {
    domain.tightenUpper(x, integer ? std::ceil(c) - 1 : c - toleranceSlack(c, kTolerance));
  }
}

void ComparisonRelation::tightenLessEqual(FactoredDomain& domain) {
  const std::uint64_t x = argument, b = result;
  const double c = threshold;
  const bool integer = domain.integer[x];
  const double lx = domain.lowerBounds[x], ux = domain.upperBounds[x];
  if (integer ? c < lx : c < lx && !approxEqual(c, lx, kTolerance)) {
    domain.tighten(b, 0.0, 0.0);
  } else if (integer ? c >= ux : c >= ux || approxEqual(ux, c, kTolerance)) {
    domain.tighten(b, 1.0, 1.0);
  }
  if (!domain.consistent) return;
  if (domain.lowerBounds[b] == 1) {
    domain.tightenUpper(x, integer ? c : c + toleranceGap(c, kTolerance));
  } else if (domain.upperBounds[b] == 0) {
    domain.tightenLower(x, integer ? std::floor(c) + 1 : plusDown(c, toleranceSlack(c, kTolerance)));
  }
}

void ComparisonRelation::tightenEqual(FactoredDomain& domain) {
  const std::uint64_t x = argument, b = result;
  const double c = threshold;
  const bool integer = domain.integer[x];
  const double lx = domain.lowerBounds[x], ux = domain.upperBounds[x];
  if (integer) {
    if (!integralThreshold || c < lx || c > ux) {
      domain.tighten(b, 0.0, 0.0);
    } else if (lx == ux) {
      domain.tighten(b, 1.0, 1.0);
    }
  } else {
    if ((c < lx && !approxEqual(c, lx, kTolerance)) || (c > ux && !approxEqual(ux, c, kTolerance))) {
      domain.tighten(b, 0.0, 0.0);
    } else if (approxEqual(lx, c, kTolerance) && approxEqual(ux, c, kTolerance)) {
      domain.tighten(b, 1.0, 1.0);
    }
  }
  if (!domain.consistent) return;
  const bool bTrue = domain.lowerBounds[b] == 1, bFalse = domain.upperBounds[b] == 0;
  if (integer) {
    if (bTrue) {
      domain.tighten(x, c, c);
    } else if (bFalse) {
      if (c == domain.lowerBounds[x]) {
        domain.tightenLower(x, domain.lowerBounds[x] + 1);
      } else if (c == domain.upperBounds[x]) {
        domain.tightenUpper(x, domain.upperBounds[x] - 1);
      }
    }
    return;
  }
  if (bTrue) {
    const double g = toleranceGap(c, kTolerance);
    tightenKnown(domain, x, minusDown(c, g), c + g);
  } else if (bFalse) {
    const double s = toleranceSlack(c, kTolerance);
    // The inner band [c - s, c + s], its ends rounded inward: every point
    // of it is approximately equal to c.
    const double bandLo = c - s, bandHi = plusDown(c, s);
    const double lo = domain.lowerBounds[x], hi = domain.upperBounds[x];
    if (bandLo <= lo && lo <= bandHi) {
      domain.tightenLower(x, bandHi);
    } else if (bandLo <= hi && hi <= bandHi) {
      domain.tightenUpper(x, bandLo);
    }
  }
}

void ComparisonRelation::propagateLocks(DirectionTracker& tracker, std::uint8_t) {
  switch (kind) {
    case kGreaterEqual:
      tracker.linkSame(argument, result);
      break;
    case kLessEqual:
      tracker.linkOpposite(argument, result);
      break;
    case kEqual:
      tracker.markBoth(argument);
      tracker.markBoth(result);
      break;
    default:
      break;
  }
}

void ComparisonRelation::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain&) {
  rows.reserveBoundRelax2(2);
}

// The lines of b over x: the true side is reached at c for an integer x
// and at the outer end c -+ toleranceGap of the tolerance band for a
// continuous one, so that an x approximately equal to c with b = 1
// satisfies the rows too; the false side starts at the integer next to c,
// resp. beyond the inner end c -+ toleranceSlack.
void ComparisonRelation::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  if (kind != kGreaterEqual && kind != kLessEqual && kind != kEqual) return;
  Relax2& row1 = rows.nextBoundRelax2();
  Relax2& row2 = rows.nextBoundRelax2();
  for (Relax2* row : {&row1, &row2}) {
    row->firstVar = argument;
    row->secondVar = result;
    clearRow(*row);
  }
  if (domain.lowerBounds[result] == domain.upperBounds[result]) return;
  const double c = threshold;
  const double lo = domain.lowerBounds[argument], hi = domain.upperBounds[argument];
  const bool integer = domain.integer[argument];
  const double g = toleranceGap(c, kTolerance), s = toleranceSlack(c, kTolerance);
  const double falseBelow = integer ? std::ceil(c) - 1 : c - s;   // false x lie below it
  const double falseAbove = integer ? std::floor(c) + 1 : c + s;  // false x lie above it
  const double trueLow = integer ? c : c - g;
  const double trueHigh = integer ? c : c + g;
  switch (kind) {
    case kGreaterEqual:
      if (!(relativeDifference(trueLow, lo) < kPointTolerance)) row1.setSecantOver(lo, 0.0, trueLow, 1.0);
      if (!(relativeDifference(hi, falseBelow) < kPointTolerance)) row2.setSecantUnder(falseBelow, 0.0, hi, 1.0);
      break;
    case kLessEqual:
      if (!(relativeDifference(falseAbove, lo) < kPointTolerance)) row1.setSecantUnder(lo, 1.0, falseAbove, 0.0);
      if (!(relativeDifference(hi, trueHigh) < kPointTolerance)) row2.setSecantOver(trueHigh, 1.0, hi, 0.0);
      break;
    default:
      if (relativeAbsDifference(lo, c) < kPointTolerance) {
        row1.setSecantUnder(lo, 1.0, falseAbove, 0.0);
      } else if (!(relativeDifference(trueLow, lo) < kPointTolerance)) {
        row1.setSecantOver(lo, 0.0, trueLow, 1.0);
      }
      if (relativeAbsDifference(hi, c) < kPointTolerance) {
        row2.setSecantUnder(falseBelow, 0.0, hi, 1.0);
      } else if (!(relativeDifference(hi, trueHigh) < kPointTolerance)) {
        row2.setSecantOver(trueHigh, 1.0, hi, 0.0);
      }
      break;
  }
  for (Relax2* row : {&row1, &row2}) {
    if (!std::isfinite(row->firstCoef) || !std::isfinite(row->constant)) clearRow(*row);
  }
}

double ComparisonRelation::evaluate(const std::vector<double>& point) {
  cachedValue = evaluateComparison(kind, point[argument], threshold);
  return cachedValue - point[result];
}

void ComparisonRelation::computeDerivatives(const std::vector<double>&) {
  gradX = gradY = hessXX = hessXY = hessYY = 0.0;
}

void ComparisonRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {
  const double truth = evaluateComparison(kind, point[argument], threshold);
  const double violation = truth == point[result] ? 0.0 : std::fabs(truth - point[result]);
  statistics.addViolation(result, violation);
  if (kind == kEqual) statistics.addViolation(argument, violation);
}

std::string ComparisonRelation::toString() const {
  std::ostringstream out;
  out << 'x' << result << " = (";
  const char* op = kind == kGreaterEqual ? " >= " : kind == kLessEqual ? " <= " : kind == kEqual ? " == " : nullptr;
  if (op != nullptr) out << 'x' << argument << op << threshold;
  out << ')';
  return out.str();
}

}  // namespace vorlan
