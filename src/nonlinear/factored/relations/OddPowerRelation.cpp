// y = x^(2m + 1): evaluation by repeated products, presolve reasoning, the
// tangent and secant rows of the relaxation and the convex and concave
// envelopes over the argument's range.
//
// Over [L, U] with L < 0 < U the curve is concave left of 0 and convex
// right of it. The line through (L, L^k) that touches the convex part does
// so at r L, r the tangent ratio of the exponent (a root of
// (k - 1) r^k - k r^(k - 1) + 1 = 0 in (-1, 0)); symmetrically the line
// through (U, U^k) touches the concave part at r U. The envelopes and
// rows follow the curve beyond those points and the lines before them.
//
// Compiled with -frounding-math: the guarded power switches rounding modes.
#include "nonlinear/factored/relations/OddPowerRelation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"
#include "nonlinear/models/RelaxationRows.h"
#include "presolve/Interval.h"
#include "presolve/TolerantComparisons.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rows and envelopes are both skipped for a relative width up to this value, because a chord slope
// divides by U - L, which is zero for a fixed argument.
constexpr double kThinRange = 1.5e-8;
// Envelope lines steeper than this are numerically useless.
constexpr double kSteepestSlope = 4.5e15;

// std::max alone would drop a NaN depending on the argument order: std::max(1, NaN) is 1. Here a
// NaN on either side survives, so the rows built from it turn out not finite and are emptied.
double nanMax(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }
double nanMin(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }

// This count sizes both the reservation and the writing of the rows, so the two agree as long as
// the parameters don't change in between. A negative setting counts as 0, and default parameters
// stand in for a null pointer.
std::uint64_t convexityCutsOf(const RelaxationRowLists& rows) {
  static const NlpParameters defaults;
  const NlpParameters& parameters = rows.parameters != nullptr ? *rows.parameters : defaults;
  return static_cast<std::uint64_t>(std::max<std::int32_t>(0, parameters.convexityCuts));
}

// Must hold before the table is read for a ratio: entries 0 and 63 are NaN, and a larger m would
// index past the end.
bool hasTangentRatio(std::uint64_t m) noexcept { return m >= 1 && m <= 62; }

// A row with a number that is not finite constrains nothing sound: empty.
void clearIfNotFinite(Relax2& row) noexcept {
  if (!std::isfinite(row.firstCoef) || !std::isfinite(row.secondCoef) || !std::isfinite(row.constant)) {
    row.firstCoef = row.secondCoef = row.constant = 0.0;
  }
}

}  // namespace

const double oddPowerTangentRatio[64] = {
    kNaN,
    -0.5, -0.605829586188268, -0.6703320476030968,
    -0.7145377271673349, -0.747054074865156, -0.7721416355234656,
    -0.7921778546056709, -0.8086048978723027, -0.8223534102385287,
    -0.8340533675507735, -0.8441478047418446, -0.8529581643906964,
    -0.8607238145679608, -0.8676269762720762, -0.8738090154215447,
    -0.8793814183583145, -0.8844333818207291, -0.8890371830149935,
    -0.8932520563312302, -0.8971270424799359, -0.900703116173227,
    -0.9040147980608215, -0.9070913919345661, -0.9099579456198456,
    -0.9126360053732845, -0.9151442140599648, -0.9174987898056477,
    -0.9197139122462642, -0.9218020366540489, -0.923774151266169,
    -0.9256399895136096, -0.9274082061616754, -0.9290865243640712,
    -0.9306818591152056, -0.9322004214294222, -0.9336478066878778,
    -0.9350290699062872, -0.9363487901405397, -0.9376111258260691,
    -0.9388198625139272, -0.9399784542016809, -0.9410900592453304,
    -0.9421575716679306, -0.9431836485426468, -0.9441707340158219,
    -0.9451210804439981, -0.9460367670436305, -0.9469197163902283,
    -0.9477717090523378, -0.9485943966031155, -0.9493893132166491,
    -0.9501578860263707, -0.950901444397853, -0.9516212282471508,
    -0.9523183955179753, -0.9529940289158128, -0.9536491419841852,
    -0.9542846845972194, -0.9549015479332519, -0.9555005689860837,
    -0.9560825346635257, -0.9566481855168495,
    kNaN,
};

// The base class takes the argument first and the result second, the reverse of the order here.
OddPowerRelation::OddPowerRelation(std::uint64_t result, std::uint64_t argument, std::uint64_t halfExponent) noexcept
    : PresolvableBinaryConstraint(argument, result), halfExponent(halfExponent) {}

double OddPowerRelation::derivative(std::uint64_t m, double x) noexcept {
  const double twoM = 2.0 * static_cast<double>(m);
  return (twoM + 1) * guardedPow(x, twoM);
}

// Starting from x and multiplying m times by x^2 keeps the sign of x: for x = -2 and m = 1, s = 4
// and v = -8. With m = 0 the loop doesn't run and x comes back.
double OddPowerRelation::power(double x) const noexcept {
  double v = x;
  const double s = v * v;
  for (std::uint64_t i = 0; i < halfExponent; ++i) v *= s;
  return v;
}

void OddPowerRelation::computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain&) {
  const double k = oddExponent();
  if (variable == result) {
    point[result] = guardedPow(point[argument], k);
    return;
  }
  // The root is taken of |y| and the sign put back afterwards, since a power with the fractional
  // exponent 1/k is undefined for a negative base. For y = -8 and k = 3, |y| gives 2 and the
  // result is -2.
  const double y = point[result];
  const double s = y > 0 ? 1.0 : (y == 0 ? 0.0 : -1.0);
  point[variable] = s * guardedPow(std::fabs(y), 1 / k);
}

void OddPowerRelation::inferIntegrality(FactoredDomain& domain) {
  const std::uint64_t x = argument, y = result;
  if (domain.integer[x]) domain.integer[y] = true;
  // An integer y generally has no integer root (y = 2 doesn't), but within [-1, 1] it can only be
  // -1, 0 or 1, and each of these is its own odd root.
  if (domain.integer[y] && domain.lowerBounds[y] >= -1 && domain.upperBounds[y] <= 1) domain.integer[x] = true;
}

void OddPowerRelation::propagateSigns(FactoredDomain& domain) {
  std::vector<double>& lo = domain.lowerBounds;
  std::vector<double>& hi = domain.upperBounds;
  const std::uint64_t x = argument, y = result;
  // An odd power has the sign of its argument, so each sign bound carries over in both directions.
  // These writes bypass domain.tighten, and a NaN bound fails the comparisons and stays as it is.
  if (lo[x] >= 0 && lo[y] < 0) lo[y] = 0;
  if (hi[x] <= 0 && hi[y] > 0) hi[y] = 0;
  if (lo[y] >= 0 && lo[x] < 0) lo[x] = 0;
  if (hi[y] <= 0 && hi[x] > 0) hi[x] = 0;
}

void OddPowerRelation::tightenBounds(FactoredDomain& domain) {
  const std::uint64_t x = argument, y = result;
  const double k = oddExponent();
  // Both intervals are copied before anything is tightened, so the bounds of x are derived from
  // the bounds y had on entry, not from those just improved by x.
  const DoubleInterval X{domain.lowerBounds[x], domain.upperBounds[x]};
  const DoubleInterval Y{domain.lowerBounds[y], domain.upperBounds[y]};
  const DoubleInterval A = DoubleInterval::powOdd(X, k);
  const DoubleInterval B = DoubleInterval::rootOdd(Y, k);
  // A NaN end never tightens.
  domain.tighten(y, std::isnan(A.lo) ? Y.lo : A.lo, std::isnan(A.hi) ? Y.hi : A.hi);
  // Once the bounds of y contradict each other there is nothing left to deduce for x.
  if (!domain.consistent) return;
  domain.tighten(x, std::isnan(B.lo) ? X.lo : B.lo, std::isnan(B.hi) ? X.hi : B.hi);
}

// The curve is increasing, so the two variables are linked in the same direction whatever the
// permissions.
void OddPowerRelation::propagateLocks(DirectionTracker& tracker, std::uint8_t) { tracker.linkSame(argument, result); }

void OddPowerRelation::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain&) {
  if (rows.tangentRows) rows.reserveBoundRelax2(2 * convexityCutsOf(rows) + 2);
}

void OddPowerRelation::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  if (!rows.tangentRows) return;
  const std::uint64_t n = convexityCutsOf(rows);
  const std::uint64_t count = 2 * n + 2;
  const double L = domain.lowerBounds[argument], U = domain.upperBounds[argument];
  Relax2* first = nullptr;
  // All rows are claimed and emptied before any early return, so the number used is 2n + 2 even
  // when nothing can be written. The later steps walk from the first row by pointer, which needs
  // the claimed rows to be adjacent and to stay in place while the rest are claimed.
  for (std::uint64_t i = 0; i < count; ++i) {
    Relax2& row = rows.nextBoundRelax2();
    if (i == 0) first = &row;
    row.firstVar = argument;
    row.secondVar = result;
    row.firstCoef = row.secondCoef = row.constant = 0.0;
  }
  if (relativeDifference(U, L) <= kThinRange || !hasTangentRatio(halfExponent)) return;

  const std::uint64_t m = halfExponent;
  const double k = oddExponent();
  const double r = oddPowerTangentRatio[m];
  const double rU = r * U, rL = r * L;
  const auto f = [k](double t) { return guardedPow(t, k); };
  Relax2* row = first;
  const auto tangentUnder = [&](double t) {
    row->setTangentUnder(t, f(t), derivative(m, t));
    ++row;
  };
  const auto tangentOver = [&](double t) {
    row->setTangentOver(t, f(t), derivative(m, t));
    ++row;
  };
  const double dn = static_cast<double>(n), d2n = 2 * dn;
  // Both touching points lie inside the range, which implies L < 0 < U. For m = 1 and [-2, 2], rL
  // = 1 and rU = -1. Each side gets n tangents and one secant, 2n + 2 rows in total.
  if (L < rU && rL < U) {
    // Starts at 1 because the secant from L to rL is already the tangent at rL. With rL = 1, U = 2
    // and n = 2 the points are 1.5 and 2. With n = 0 the loop is skipped, so nothing is divided by
    // zero.
    for (std::uint64_t i = 1; i <= n; ++i) {
      const double di = static_cast<double>(i);
      tangentUnder(((dn - di) * rL + di * U) / dn);
    }
    (row++)->setSecantUnder(L, f(L), rL, f(rL));
    // Runs from L and stops short of rU, where the secant from rU to U already touches the curve.
    for (std::uint64_t i = 0; i < n; ++i) {
      const double di = static_cast<double>(i);
      tangentOver(((dn - di) * L + di * rU) / dn);
    }
    (row++)->setSecantOver(rU, f(rU), U, f(U));
  } else if (L < rU) {
    // Here rL is at or beyond U, so no line from L touches the convex part within the range and
    // the chord from L to U is the only lower row. All 2n tangents go above the concave part,
    // which ends at rU or, if that lies outside the range, at U. For m = 1 and [-4, 1], rL = 2, rU
    // = -0.5 and q = -0.5.
    const double q = nanMin(U, rU);
    for (std::uint64_t i = 0; i < 2 * n; ++i) {
      const double di = static_cast<double>(i);
      tangentOver(((d2n - di) * L + di * q) / d2n);
    }
    (row++)->setSecantOver(rU, f(rU), U, f(U));
    (row++)->setSecantUnder(L, f(L), U, f(U));
  } else {
    (row++)->setSecantUnder(L, f(L), rL, f(rL));
    // The mirrored case: the chord is the only upper row and the 2n tangents lie below the convex
    // part, from max(L, rL) to U. For m = 1 and [-1, 4], rU = -2 lies left of L and q = 0.5. NaN
    // bounds fail both comparisons above and end up here too.
    const double q = nanMax(L, rL);
    for (std::uint64_t i = 1; i <= 2 * n; ++i) {
      const double di = static_cast<double>(i);
      tangentUnder(((d2n - di) * q + di * U) / d2n);
    }
    (row++)->setSecantOver(L, f(L), U, f(U));
  }
  // Infinite bounds aren't filtered out earlier: the rows they spoil are emptied here, and the
  // finite ones are kept.
  for (std::uint64_t i = 0; i < count; ++i) clearIfNotFinite(first[i]);
}

void OddPowerRelation::computeEnvelopes(OddPowerEnvelope& under, OddPowerEnvelope& over,
                                        const std::vector<double>& lowerBounds,
                                        const std::vector<double>& upperBounds) const {
  const double L = lowerBounds[argument], U = upperBounds[argument];
  // Only the breakpoints are set to NaN; slope and intercept keep what the caller passed in, so
  // the breakpoint has to be tested first.
  if (relativeDifference(U, L) <= kThinRange || !hasTangentRatio(halfExponent)) {
    under.breakpoint = over.breakpoint = kNaN;
    return;
  }
  const std::uint64_t m = halfExponent;
  const double k = oddExponent();
  const auto f = [k](double t) { return guardedPow(t, k); };
  const auto tangent = [&](OddPowerEnvelope& e, double breakpoint, double t) {
    const double s = derivative(m, t);
    // The intercept is f(t) - t s, with a single rounding for the product and the difference. For
    // k = 3 and t = 1 the slope is 3 and the intercept -2.
    e = {breakpoint, s, std::fma(-t, s, f(t))};
  };
  const auto secant = [&](OddPowerEnvelope& e, double breakpoint) {
    Relax2 line;
    line.secantLine(L, f(L), U, f(U));
    e = {breakpoint, (f(U) - f(L)) / (U - L), line.constant};
  };
  // The range lies in the convex part, so the curve is its own underestimator: the breakpoint at L
  // leaves the line nothing but the end point. The overestimator is the chord over the whole
  // range.
  if (L >= 0) {
    tangent(under, L, L);
    secant(over, -kInf);
  } else if (U <= 0) {
    secant(under, kInf);
    tangent(over, U, U);
  } else {
    const double r = oddPowerTangentRatio[m];
    const double rL = r * L, rU = r * U;
    // The same choice as for the rows: a touching point inside the range becomes the breakpoint
    // between line and curve, and if it falls outside, the chord covers the whole range on that
    // side.
    if (rU >= L && rL <= U) {
      tangent(under, rL, rL);
      tangent(over, rU, rU);
    } else if (rU < L) {
      tangent(under, rL, rL);
      secant(over, -kInf);
    } else {
      secant(under, kInf);
      tangent(over, rU, rU);
    }
  }
  // A line from an infinite bound has no finite slope or intercept: it
  // must not be used either.
  for (OddPowerEnvelope* e : {&under, &over}) {
    if (e->slope != 0 && std::fabs(e->slope) > kSteepestSlope) e->breakpoint = kNaN;
    if (!std::isfinite(e->slope) || !std::isfinite(e->intercept)) e->breakpoint = kNaN;
  }
}

double OddPowerRelation::evaluate(const std::vector<double>& point) {
  // Stored for computeDerivatives, which takes the power from here and never recomputes it.
  cachedValue = power(point[argument]);
  return cachedValue - point[result];
}

void OddPowerRelation::computeDerivatives(const std::vector<double>& point) {
  const double x = point[argument];
  // Dividing the cached x^k by x gives k x^(k - 1) without another power. For x = -2 and k = 3: 3
  // * -8 / -2 = 12. At x = 0 this would be 0 / 0, so the derivative is set directly.
  gradX = x == 0 ? 0.0 : oddExponent() * cachedValue / x;
  gradY = -1;
  hessXY = hessYY = 0;
  // One more division by x gives k (k - 1) x^(k - 2): 2 * 12 / -2 = -12 for the same point. A zero
  // gradX, which x = 0 always yields, skips the division.
  hessXX = gradX == 0 ? 0.0 : 2.0 * static_cast<double>(halfExponent) * gradX / x;
}

void OddPowerRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {
  const double x = point[argument];
  const double s = derivative(halfExponent, x);
  // The vertical gap is divided by the length of the normal (s, -1), so a steep curve doesn't
  // exaggerate the violation. For k = 3, x = 1, y = 0: s = 3 and v = 1 / sqrt(10), about 0.316.
  // The power is computed afresh and cachedValue is left alone, so derivatives still need their
  // own evaluate.
  const double v = std::fabs(power(x) - point[result]) / std::sqrt(1 + s * s);
  statistics.addViolation(argument, v);
  statistics.addViolation(result, v);
}

std::string OddPowerRelation::toString() const {
  std::ostringstream out;
  const std::uint64_t k = 2 * halfExponent + 1;
  if (!inverted) {
    out << 'x' << result << " = pow(x" << argument << ", " << k << ')';
  } else {
    // The root form swaps the two variables and prints the exponent as a decimal in the stream's
    // default six digits: 0.333333 for k = 3.
    out << 'x' << argument << " = pow(x" << result << ", " << 1 / static_cast<double>(k) << ')';
  }
  return out.str();
}

}  // namespace vorlan
