// Interval evaluation and bound tightening of sparse quadratic functions.
//
// Every interval end is computed under the caller's rounding toward
// +infinity: an upper end is a plain expression, a lower end the negation of
// the same expression in negated operands. This file is compiled with
// -frounding-math and -ffp-contract=off so that the compiler keeps those
// negations as written and contracts nothing.
#include <algorithm>
#include <cmath>
#include <limits>

#include "model/ObjectiveComparator.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/minlp/FloatInterval.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Relative slack of the value tests on a {0, 1} variable.
constexpr double kBinarySlack = 1.5e-8;

constexpr DoubleInterval kEmpty{kInf, -kInf};
constexpr DoubleInterval kWhole{-kInf, kInf};

// Operations rounded downward by negation (upward is the plain form).
double addDown(double a, double b) noexcept { return -((-a) - b); }
double subDown(double a, double b) noexcept { return -(b - a); }
double mulDown(double a, double b) noexcept { return -((-a) * b); }
double divDown(double a, double b) noexcept { return -((-a) / b); }

bool hasNaN(DoubleInterval x) noexcept { return std::isnan(x.lo) || std::isnan(x.hi); }

// Minimum and maximum that return NaN when an operand is NaN.
double nanMin(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }
double nanMax(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }

// The product range of two boxes. A NaN end gives NaN; 0 times an infinite
// end, where only the limit is meant, widens to the infinity of its side.
DoubleInterval cornerRange(DoubleInterval x, DoubleInterval y) noexcept {
  if (hasNaN(x) || hasNaN(y)) return {kNaN, kNaN};
  FloatInterval::multiplySafe(x, y);
  return x;
}

// The contribution of q * [p.lo, p.hi].
DoubleInterval scaledRange(double q, DoubleInterval p) noexcept {
  return q < 0 ? DoubleInterval{mulDown(q, p.hi), q * p.lo} : DoubleInterval{mulDown(q, p.lo), q * p.hi};
}

DoubleInterval boundsOf(const FactoredDomain& domain, std::uint64_t v) noexcept {
  return {domain.lowerBounds[v], domain.upperBounds[v]};
}

// u x^2 + l x at one point x (u != 0), enclosed.
DoubleInterval quadraticAt(double x, double u, double l) noexcept {
  if (std::isinf(x)) {
    const double end = u > 0 ? kInf : -kInf;
    return {end, end};
  }
  const double sqLo = mulDown(x, x), sqHi = x * x;
  const DoubleInterval a =
      u > 0 ? DoubleInterval{mulDown(u, sqLo), u * sqHi} : DoubleInterval{mulDown(u, sqHi), u * sqLo};
  const double bLo = mulDown(l, x), bHi = l * x;
  // Opposite overflows leave the value unknown.
  const double lo = addDown(a.lo, bLo), hi = a.hi + bHi;
  return {std::isnan(lo) ? -kInf : lo, std::isnan(hi) ? kInf : hi};
}

// x minus a part that was added into it. Where both are infinite the
// difference is unknown and widens to the infinity of its side.
DoubleInterval withoutPart(DoubleInterval x, DoubleInterval part) noexcept {
  const double lo = subDown(x.lo, part.lo), hi = x.hi - part.hi;
  return {std::isnan(lo) && !std::isnan(x.lo) ? -kInf : lo, std::isnan(hi) && !std::isnan(x.hi) ? kInf : hi};
}

// The hull of two intervals, an empty one (lo > hi) ignored.
DoubleInterval hull(DoubleInterval a, DoubleInterval b) noexcept {
  if (a.lo > a.hi) return b;
  if (b.lo > b.hi) return a;
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// a's end replaced by b's where b is tighter; a NaN end of b tightens
// nothing.
DoubleInterval tighter(DoubleInterval a, DoubleInterval b) noexcept {
  return {std::isnan(b.lo) ? a.lo : std::max(a.lo, b.lo), std::isnan(b.hi) ? a.hi : std::min(a.hi, b.hi)};
}

}  // namespace

DoubleInterval univariateQuadraticRange(DoubleInterval x, bool isInteger, double u, double l) noexcept {
  if (isInteger && x.lo == 0.0 && x.hi == 1.0) return {nanMin(0.0, addDown(u, l)), nanMax(0.0, u + l)};
  if (u != 0.0) {
    if (std::isnan(u) || std::isnan(l) || hasNaN(x)) return {kNaN, kNaN};
    // The extremes lie at the ends and, when it may fall inside, at the
    // vertex -l / (2u), where the value is -l^2 / (4u).
    const DoubleInterval a = quadraticAt(x.lo, u, l);
    const DoubleInterval b = quadraticAt(x.hi, u, l);
    DoubleInterval range{std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
    const double vertexLo = mulDown(divDown(-l, u), 0.5), vertexHi = ((-l) / u) * 0.5;
    if (vertexLo <= x.hi && vertexHi >= x.lo) {
      const double depth = ((l * l) / std::fabs(u)) * 0.25;  // >= l^2 / (4|u|)
      if (u > 0) {
        range.lo = std::min(range.lo, -depth);
      } else {
        range.hi = std::max(range.hi, depth);
      }
    }
    return range;
  }
  if (l != 0.0) {
    if (std::isnan(l) || hasNaN(x)) return {kNaN, kNaN};
    return scaledRange(l, x);
  }
  return {0.0, 0.0};
}

DoubleInterval SparseQuadraticFunction::computeActivityBounds(const FactoredDomain& domain) const noexcept {
  DoubleInterval activity{constant, constant};
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    const std::uint64_t i = quadFirst[t], j = quadSecond[t];
    const double q = quadCoefficients[t];
    if (i == j || q == 0.0) continue;
    const DoubleInterval term = scaledRange(q, cornerRange(boundsOf(domain, i), boundsOf(domain, j)));
    activity = {addDown(activity.lo, term.lo), activity.hi + term.hi};
  }
  for (std::uint64_t p = 0; p < nbQuadraticVariables; ++p) {
    const double u = diagonalCoefficients[p], l = variableLinearCoefficients[p];
    if (u == 0.0 && l == 0.0) continue;
    const std::uint64_t v = variables[p];
    const DoubleInterval g = univariateQuadraticRange(boundsOf(domain, v), domain.integer[v], u, l);
    activity = {addDown(activity.lo, g.lo), activity.hi + g.hi};
  }
  for (std::uint64_t p = nbQuadraticVariables; p < nbVariables; ++p) {
    const double l = variableLinearCoefficients[p];
    if (l == 0.0) continue;
    const DoubleInterval term = scaledRange(l, boundsOf(domain, variables[p]));
    activity = {addDown(activity.lo, term.lo), activity.hi + term.hi};
  }
  return activity;
}

DoubleInterval SparseQuadraticFunction::removeVariableContribution(const FactoredDomain& domain, DoubleInterval& rest,
                                                                   std::uint64_t v, std::uint64_t p) const noexcept {
  const double l = variableLinearCoefficients[p];
  DoubleInterval B{l, l};
  const DoubleInterval x = boundsOf(domain, v);
  // Taken off exactly as computeActivityBounds added it (both ends computed
  // the same way), so the difference still encloses the rest.
  if (diagonalCoefficients[p] != 0.0 || l != 0.0) {
    const DoubleInterval g = univariateQuadraticRange(x, domain.integer[v], diagonalCoefficients[p], l);
    rest = withoutPart(rest, g);
  }
  const SparseLinearFunction& row = rows[p];
  for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
    const double t = row.coefficients[k];
    if (t == 0.0) continue;
    const DoubleInterval w = boundsOf(domain, row.indices[k]);
    const DoubleInterval term = scaledRange(t, cornerRange(x, w));
    rest = withoutPart(rest, term);
    const DoubleInterval tw = scaledRange(t, w);
    B = {addDown(B.lo, tw.lo), B.hi + tw.hi};
  }
  return B;
}

DoubleInterval SparseQuadraticFunction::computeGroupedActivityBounds(const FactoredDomain& domain) const noexcept {
  const DoubleInterval activity = computeActivityBounds(domain);
  DoubleInterval result = activity;
  for (std::uint64_t p = 0; p < nbQuadraticVariables; ++p) {
    const std::uint64_t v = variables[p];
    DoubleInterval rest = activity;
    const DoubleInterval B = removeVariableContribution(domain, rest, v, p);
    const double u = diagonalCoefficients[p];
    const DoubleInterval x = boundsOf(domain, v);
    const bool isInteger = domain.integer[v];
    DoubleInterval g;
    if (domain.isBinary(v)) {
      g = {nanMin(0.0, addDown(u, B.lo)), nanMax(0.0, u + B.hi)};
    } else if (B.lo == B.hi) {
      g = univariateQuadraticRange(x, isInteger, u, B.lo);
    } else if (u == 0.0) {
      g = cornerRange(x, B);
    } else if (x.lo >= 0) {
      // For x >= 0 the value is smallest at B.lo and largest at B.hi.
      g = {univariateQuadraticRange(x, isInteger, u, B.lo).lo, univariateQuadraticRange(x, isInteger, u, B.hi).hi};
    } else if (x.hi <= 0) {
      g = {univariateQuadraticRange(x, isInteger, u, B.hi).lo, univariateQuadraticRange(x, isInteger, u, B.lo).hi};
    } else {
      const DoubleInterval positive{0.0, x.hi}, negative{x.lo, 0.0};
      const DoubleInterval onPositive{univariateQuadraticRange(positive, isInteger, u, B.lo).lo,
                                      univariateQuadraticRange(positive, isInteger, u, B.hi).hi};
      const DoubleInterval onNegative{univariateQuadraticRange(negative, isInteger, u, B.hi).lo,
                                      univariateQuadraticRange(negative, isInteger, u, B.lo).hi};
      g = hull(onPositive, onNegative);
    }
    result = tighter(result, {addDown(rest.lo, g.lo), rest.hi + g.hi});
  }
  return result;
}

DoubleInterval SparseQuadraticFunction::computeActivityBoundsWithout(const FactoredDomain& domain,
                                                                     std::uint64_t v) const noexcept {
  DoubleInterval g = computeGroupedActivityBounds(domain);
  const auto first = variables.begin() + static_cast<std::ptrdiff_t>(nbQuadraticVariables);
  const auto last = variables.begin() + static_cast<std::ptrdiff_t>(nbVariables);
  const auto found = std::lower_bound(first, last, v);
  if (found == last || *found != v) return g;
  const double l = variableLinearCoefficients[static_cast<std::uint64_t>(found - variables.begin())];
  if (l == 0.0) return g;
  const DoubleInterval term = scaledRange(l, boundsOf(domain, v));
  return withoutPart(g, term);
}

DoubleInterval solveShiftedSquare(DoubleInterval X, double b, DoubleInterval R) noexcept {
  // x^2 + b x = (x + h)^2 - h^2 with h = b / 2.
  const double h = b * 0.5;
  if (!std::isfinite(h) || hasNaN(X)) return kWhole;
  const DoubleInterval Y{addDown(X.lo, h), X.hi + h};
  const double hh = h * h;
  DoubleInterval S{std::isnan(R.lo) ? 0.0 : std::max(0.0, addDown(R.lo, mulDown(h, h))), R.hi + hh};
  if (std::isnan(S.hi)) S.hi = kInf;
  if (S.hi < 0) return kEmpty;
  FloatInterval::rootSquare(S, Y);
  return {subDown(S.lo, h), S.hi - h};
}

DoubleInterval solveQuadraticNonnegative(DoubleInterval X, bool isInteger, DoubleInterval B,
                                         DoubleInterval R) noexcept {
  if (isInteger && X.lo == 0.0 && X.hi == 1.0) {
    // x = 0 gives 0, x = 1 gives 1 + b.
    if (relativeDifference(R.lo, 0.0) > kBinarySlack || relativeDifference(0.0, R.hi) > kBinarySlack) X.lo = 1.0;
    if (relativeDifference(R.lo, 1.0 + B.hi) <= kBinarySlack &&
        relativeDifference(addDown(1.0, B.lo), R.hi) <= kBinarySlack) {
      return X;
    }
    X.hi = 0.0;
    return X;
  }
  // For x >= 0 the smallest value over B is at B.lo, the largest at B.hi.
  const DoubleInterval X1 = solveShiftedSquare(X, B.lo, {-kInf, R.hi});
  const DoubleInterval X2 = solveShiftedSquare(X, B.hi, {R.lo, kInf});
  return {std::max(X1.lo, X2.lo), std::min(X1.hi, X2.hi)};
}

DoubleInterval solveQuadraticNonpositive(DoubleInterval X, DoubleInterval B, DoubleInterval R) noexcept {
  const DoubleInterval X1 = solveShiftedSquare(X, B.hi, {-kInf, R.hi});
  const DoubleInterval X2 = solveShiftedSquare(X, B.lo, {R.lo, kInf});
  return {std::max(X1.lo, X2.lo), std::min(X1.hi, X2.hi)};
}

DoubleInterval solveUnivariateQuadratic(const FactoredDomain& domain, std::uint64_t v, double u, DoubleInterval B,
                                        DoubleInterval R) noexcept {
  DoubleInterval X = boundsOf(domain, v);
  if (u == 0.0) {
    intersectWithQuotient(X, R, B);
    return X;
  }
  if (domain.isBinary(v)) {
    // x = 0 gives 0, x = 1 gives u + b.
    if (relativeDifference(R.lo, 0.0) > kBinarySlack || relativeDifference(0.0, R.hi) > kBinarySlack) X = {1.0, 1.0};
    if (relativeDifference(addDown(u, B.lo), R.hi) <= kBinarySlack &&
        relativeDifference(R.lo, u + B.hi) <= kBinarySlack) {
      return X;
    }
    return {std::max(domain.lowerBounds[v], X.lo), std::min(0.0, X.hi)};
  }
  if (std::isnan(u) || hasNaN(B)) return X;
  // Divided by u; for u < 0 the ends exchange.
  const DoubleInterval Bu =
      u > 0 ? DoubleInterval{divDown(B.lo, u), B.hi / u} : DoubleInterval{divDown(B.hi, u), B.lo / u};
  const DoubleInterval Ru =
      u > 0 ? DoubleInterval{divDown(R.lo, u), R.hi / u} : DoubleInterval{divDown(R.hi, u), R.lo / u};
  const double L = X.lo, U = X.hi;
  if (Bu.lo == Bu.hi) return solveShiftedSquare(X, Bu.lo, Ru);
  if (L >= 0) return solveQuadraticNonnegative(X, domain.integer[v], Bu, Ru);
  if (U <= 0) return solveQuadraticNonpositive(X, Bu, Ru);
  DoubleInterval P = solveQuadraticNonnegative({0.0, U}, domain.integer[v], Bu, Ru);
  P.lo = std::max(0.0, P.lo);
  const DoubleInterval N1 = solveShiftedSquare({L, 0.0}, Bu.hi, {-kInf, Ru.hi});
  const DoubleInterval N2 = solveShiftedSquare({L, 0.0}, Bu.lo, {Ru.lo, kInf});
  const DoubleInterval N{std::max(N1.lo, N2.lo), std::min({N1.hi, N2.hi, 0.0})};
  return hull(N, P);
}

void SparseQuadraticFunction::tightenVariableBounds(FactoredDomain& domain, DoubleInterval target,
                                                    DoubleInterval activity) const {
  for (std::uint64_t p = 0; p < nbQuadraticVariables && domain.consistent; ++p) {
    const std::uint64_t v = variables[p];
    DoubleInterval rest = activity;
    const DoubleInterval B = removeVariableContribution(domain, rest, v, p);
    const DoubleInterval R{subDown(target.lo, rest.hi), target.hi - rest.lo};
    const DoubleInterval X = solveUnivariateQuadratic(domain, v, diagonalCoefficients[p], B, R);
    // No finite value: the row cannot hold (tighten's crossing tolerance
    // is meant for finite ends).
    if (X.lo == kInf || X.hi == -kInf) {
      domain.consistent = false;
      return;
    }
    domain.tighten(v, std::isnan(X.lo) ? -kInf : X.lo, std::isnan(X.hi) ? kInf : X.hi);
  }
  const double a = subDown(target.lo, activity.hi);  // rounded down
  const double b = target.hi - activity.lo;          // rounded up
  for (std::uint64_t p = nbQuadraticVariables; p < nbVariables && domain.consistent; ++p) {
    const double l = variableLinearCoefficients[p];
    if (l == 0.0 || std::isnan(l)) continue;
    const std::uint64_t v = variables[p];
    // l x_v + rest in target with rest = activity - l x_v's own bound.
    const double lo = addDown(divDown(l < 0 ? b : a, l), domain.upperBounds[v]);
    const double hi = (l < 0 ? a : b) / l + domain.lowerBounds[v];
    domain.tighten(v, std::isnan(lo) ? -kInf : lo, std::isnan(hi) ? kInf : hi);
  }
}

}  // namespace vorlan
