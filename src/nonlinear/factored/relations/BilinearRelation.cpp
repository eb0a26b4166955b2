// z = x * y: evaluation, derivatives, presolve reasoning and the McCormick
// envelope.
//
// Interval ends are computed under the caller's rounding toward +infinity:
// an upper end is a plain expression, a lower end the negation of the same
// expression in negated operands. This file is compiled with
// -frounding-math so that the compiler keeps those negations as written.
#include "nonlinear/factored/relations/BilinearRelation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "model/ObjectiveComparator.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Relative tolerance under which an interval end counts as 0 for division.
constexpr double kZeroTolerance = 1e-12;

// The largest of four values; NaN when any is NaN.
double nanMax4(double a, double b, double c, double d) noexcept {
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return kNaN;
  return std::max(std::max(a, b), std::max(c, d));
}

// The four corner products of X * Y, each end NaN when a corner product is
// NaN (0 times an infinite end).
DoubleInterval multiply(DoubleInterval x, DoubleInterval y) noexcept {
  const double hi = nanMax4(x.lo * y.lo, x.lo * y.hi, x.hi * y.lo, x.hi * y.hi);
  const double negLo = nanMax4((-x.lo) * y.lo, (-x.lo) * y.hi, (-x.hi) * y.lo, (-x.hi) * y.hi);
  return {-negLo, hi};
}

// As multiply, but an undefined end widens to the infinity of its side.
DoubleInterval multiplySafe(DoubleInterval x, DoubleInterval y) noexcept {
  DoubleInterval p = multiply(x, y);
  if (std::isnan(p.lo)) p.lo = -kInf;
  if (std::isnan(p.hi)) p.hi = kInf;
  return p;
}

// 1 / d rounded toward -infinity and toward +infinity.
double reciprocalDown(double d) noexcept { return -((-1.0) / d); }
double reciprocalUp(double d) noexcept { return 1.0 / d; }

bool containsZeroWithinTolerance(DoubleInterval x) noexcept {
  return relativeDifference(x.lo, 0.0) <= kZeroTolerance && relativeDifference(0.0, x.hi) <= kZeroTolerance;
}

// a intersected with b; a NaN end of b keeps a's end.
DoubleInterval intersect(DoubleInterval a, DoubleInterval b) noexcept {
  return {std::isnan(b.lo) ? a.lo : std::max(a.lo, b.lo), std::isnan(b.hi) ? a.hi : std::min(a.hi, b.hi)};
}

}  // namespace

void intersectWithQuotient(DoubleInterval& X, DoubleInterval N, DoubleInterval& D) noexcept {
  if ((N.lo > 0 && D.lo > 0) || (N.hi < 0 && D.hi < 0)) X.lo = std::max(0.0, X.lo);
  if ((N.lo > 0 && D.hi < 0) || (N.hi < 0 && D.lo > 0)) X.hi = std::min(0.0, X.hi);
  if (containsZeroWithinTolerance(D)) {
    if (containsZeroWithinTolerance(N)) return;
    // N stays away from 0, so d = 0 is infeasible: the quotient is the
    // union of N over the positive and over the negative part of D. A part
    // that reaches 0 has an unbounded reciprocal.
    DoubleInterval positive = DoubleInterval::empty();
    DoubleInterval negative = DoubleInterval::empty();
    if (D.hi > 0) {
      const DoubleInterval r{reciprocalDown(D.hi), D.lo > 0 ? reciprocalUp(D.lo) : kInf};
      positive = intersect(X, multiplySafe(N, r));
    }
    if (D.lo < 0) {
      const DoubleInterval r{D.hi < 0 ? reciprocalDown(D.hi) : -kInf, reciprocalUp(D.lo)};
      negative = intersect(X, multiplySafe(N, r));
    }
    if (positive.isEmpty() && negative.isEmpty()) {
      X = DoubleInterval::empty();
    } else if (positive.isEmpty()) {
      X = negative;
    } else if (negative.isEmpty()) {
      X = positive;
    } else {
      X = {std::min(positive.lo, negative.lo), std::max(positive.hi, negative.hi)};
    }
    return;
  }
  D = {reciprocalDown(D.hi), reciprocalUp(D.lo)};
  X = intersect(X, multiplySafe(N, D));
}

BilinearRelation::BilinearRelation(std::uint64_t result, std::uint64_t x, std::uint64_t y) noexcept
    : factor1(x), factor2(y), result(result) {
  orderFactors();
}

void BilinearRelation::orderFactors() noexcept {
  if (factor2 < factor1) std::swap(factor1, factor2);
}

void BilinearRelation::renumberVariables(const std::vector<std::uint64_t>& map) {
  factor1 = map[factor1];
  factor2 = map[factor2];
  result = map[result];
  orderFactors();
}

void BilinearRelation::permuteVariables(const std::vector<std::uint64_t>& map) { renumberVariables(map); }

void BilinearRelation::mergeVariables(const std::vector<std::uint64_t>& map, double) { renumberVariables(map); }

void BilinearRelation::substituteVariables(const std::vector<VariableSubstitution>&, double) {}

bool BilinearRelation::isMilpRepresentable(const FactoredDomain& domain) const {
  return domain.isBinary(factor1) || domain.isBinary(factor2);
}

void BilinearRelation::normalize(const FactoredDomain&) { orderFactors(); }

void BilinearRelation::computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain&) {
  if (variable == result) {
    point[result] = point[factor1] * point[factor2];
  } else {
    const std::uint64_t other = variable == factor1 ? factor2 : factor1;
    point[variable] = point[result] / point[other];
  }
}

void BilinearRelation::inferIntegrality(FactoredDomain& domain) {
  if (domain.integer[factor1] && domain.integer[factor2]) domain.integer[result] = true;
}

void BilinearRelation::propagateSigns(FactoredDomain& domain) {
  std::vector<double>& lower = domain.lowerBounds;
  std::vector<double>& upper = domain.upperBounds;
  const std::uint64_t x = factor1, y = factor2, z = result;
  // std::max and std::min return their first argument when the other
  // comparison fails, so a NaN bound stays NaN.
  const auto raiseLower = [&](std::uint64_t v) { lower[v] = std::max(lower[v], 0.0); };
  const auto lowerUpper = [&](std::uint64_t v) { upper[v] = std::min(upper[v], 0.0); };

  if (lower[x] >= 0 && lower[y] >= 0) {
    raiseLower(z);
  } else if (upper[x] <= 0 && upper[y] <= 0) {
    raiseLower(z);
  } else if ((lower[x] >= 0 && upper[y] <= 0) || (upper[x] <= 0 && lower[y] >= 0)) {
    lowerUpper(z);
  }

  if (lower[x] >= 0 && lower[z] > 0) {
    raiseLower(y);
  } else if (upper[x] <= 0 && upper[z] < 0) {
    raiseLower(y);
  } else if ((lower[x] >= 0 && upper[z] < 0) || (upper[x] <= 0 && lower[z] > 0)) {
    lowerUpper(y);
  }

  if (lower[z] > 0 && lower[y] >= 0) {
    raiseLower(x);
  } else if (upper[z] < 0 && upper[y] <= 0) {
    raiseLower(x);
  } else if ((lower[z] > 0 && upper[y] <= 0) || (upper[z] < 0 && lower[y] >= 0)) {
    lowerUpper(x);
  }
}

void BilinearRelation::tightenBounds(FactoredDomain& domain) {
  const std::uint64_t x = factor1, y = factor2, z = result;
  const DoubleInterval xBounds{domain.lowerBounds[x], domain.upperBounds[x]};
  const DoubleInterval yBounds{domain.lowerBounds[y], domain.upperBounds[y]};
  DoubleInterval xCopy = xBounds;
  DoubleInterval yCopy = yBounds;

  // z = 0 with a factor that cannot be 0 forces the other factor to 0.
  if (domain.lowerBounds[z] == 0.0 && domain.upperBounds[z] == 0.0) {
    if (domain.nonzero[x]) {
      if (yBounds.lo < 0) yCopy.lo = 0.0;
      if (yBounds.hi > 0) yCopy.hi = 0.0;
    }
    if (domain.nonzero[y]) {
      if (xBounds.lo < 0) xCopy.lo = 0.0;
      if (xBounds.hi > 0) xCopy.hi = 0.0;
    }
  }

  const DoubleInterval product = multiply(xBounds, yBounds);
  const DoubleInterval zTightened =
      intersect({domain.lowerBounds[z], domain.upperBounds[z]}, product);
  domain.tighten(z, zTightened.lo, zTightened.hi);
  if (!domain.consistent) return;

  const DoubleInterval zBounds{domain.lowerBounds[z], domain.upperBounds[z]};
  DoubleInterval X = xCopy;
  DoubleInterval divisor = yCopy;
  intersectWithQuotient(X, zBounds, divisor);
  domain.tighten(x, X.lo, X.hi);
  if (!domain.consistent) return;

  DoubleInterval Y = yCopy;
  divisor = xCopy;
  intersectWithQuotient(Y, zBounds, divisor);
  domain.tighten(y, Y.lo, Y.hi);
}

void BilinearRelation::propagateLocks(DirectionTracker& tracker, std::uint8_t) {
  const FactoredDomain& domain = tracker.model().domain;
  const std::vector<double>& lower = domain.lowerBounds;
  const std::vector<double>& upper = domain.upperBounds;
  const std::uint64_t x = factor1, y = factor2, z = result;
  const auto markAll = [&] {
    tracker.markBoth(x);
    tracker.markBoth(y);
    tracker.markBoth(z);
  };

  // A result domain tighter than the range of the product locks everything.
  const DoubleInterval product = multiply({lower[x], upper[x]}, {lower[y], upper[y]});
  const double dl = relativeAbsDifference(lower[z], product.lo);
  const double du = relativeAbsDifference(upper[z], product.hi);
  const double gap = (std::isnan(dl) || std::isnan(du)) ? kNaN : std::max(dl, du);
  if (gap > 1e-9) {
    markAll();
    return;
  }
  if (lower[z] == 0.0 && upper[z] == 0.0 &&
      ((lower[x] == 0.0 && upper[x] == 0.0) || (lower[y] == 0.0 && upper[y] == 0.0))) {
    return;
  }
  if (tracker.codes[x] == DirectionTracker::kLockedBoth) {
    tracker.markBoth(y);
    tracker.markBoth(z);
    return;
  }
  if (tracker.codes[y] == DirectionTracker::kLockedBoth || tracker.codes[z] == DirectionTracker::kLockedBoth) {
    tracker.codes[x] = DirectionTracker::kLockedBoth;
    tracker.enqueue(x);
    tracker.markBoth(y);
    tracker.markBoth(z);
    return;
  }
  const auto crossesZero = [&](std::uint64_t v) { return lower[v] < 0 && 0 < upper[v]; };
  if (crossesZero(x) || crossesZero(y) || crossesZero(z)) {
    markAll();
    return;
  }
  for (const std::uint64_t v : {x, y, z}) {
    if (std::isnan(lower[v]) || std::isnan(upper[v])) return;
  }
  const bool sx = lower[x] >= 0, sy = lower[y] >= 0, sz = lower[z] >= 0;
  if (sx && sy) {
    if (!sz) return;
    tracker.linkSame(x, z);
    tracker.linkSame(y, z);
  } else if (sx) {
    if (sz) return;
    tracker.linkOpposite(x, z);
    tracker.linkSame(y, z);
  } else if (sy) {
    if (sz) return;
    tracker.linkSame(x, z);
    tracker.linkOpposite(y, z);
  } else {
    if (!sz) return;
    tracker.linkOpposite(x, z);
    tracker.linkOpposite(y, z);
  }
}

void BilinearRelation::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) {
  binaryFactors = domain.integer[factor1] && domain.integer[factor2] && domain.lowerBounds[factor1] == 0.0 &&
                  domain.upperBounds[factor1] == 1.0 && domain.lowerBounds[factor2] == 0.0 &&
                  domain.upperBounds[factor2] == 1.0;
  if (binaryFactors) {
    rows.reserveStaticRelax3(4);
  } else {
    rows.reserveBoundRelax3(4);
  }
}

void BilinearRelation::addRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  if (binaryFactors) writeRows(rows, domain, true);
}

void BilinearRelation::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  if (!binaryFactors) writeRows(rows, domain, false);
}

void BilinearRelation::writeRows(RelaxationRowLists& rows, const FactoredDomain& domain,
                                 bool boundIndependent) const {
  const double Lx = domain.lowerBounds[factor1], Ux = domain.upperBounds[factor1];
  const double Ly = domain.lowerBounds[factor2], Uy = domain.upperBounds[factor2];
  const double coefficients[4][4] = {
      {Uy, Ux, -1.0, (-Uy) * Ux},  // z >= Uy x + Ux y - Ux Uy
      {Ly, Lx, -1.0, (-Ly) * Lx},  // z >= Ly x + Lx y - Lx Ly
      {-Ly, -Ux, 1.0, Ly * Ux},    // z <= Ly x + Ux y - Ux Ly
      {-Uy, -Lx, 1.0, Uy * Lx},    // z <= Uy x + Lx y - Lx Uy
  };
  for (const auto& c : coefficients) {
    Relax3& row = boundIndependent ? rows.nextStaticRelax3() : rows.nextBoundRelax3();
    row.firstVar = factor1;
    row.secondVar = factor2;
    row.thirdVar = result;
    row.firstCoef = c[0];
    row.secondCoef = c[1];
    row.thirdCoef = c[2];
    row.constant = c[3];
  }
}

double BilinearRelation::evaluate(const std::vector<double>& point) {
  factor1Value = point[factor1];
  factor2Value = point[factor2];
  resultValue = point[result];
  return resultValue - factor2Value * factor1Value;
}

void BilinearRelation::addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const {
  addCompensated(accumulator[factor1], -(weight * factor2Value));
  addCompensated(accumulator[factor2], -(weight * factor1Value));
  addCompensated(accumulator[result], weight);
}

void BilinearRelation::addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const {
  gradient[factor1] -= weight * factor2Value;
  gradient[factor2] -= weight * factor1Value;
  gradient[result] += weight;
}

void BilinearRelation::getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const {
  if (indices != nullptr) *indices = {factor1, factor2, result};
  if (values != nullptr) *values = {-factor2Value, -factor1Value, 1.0};
}

void BilinearRelation::getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                                  std::vector<double>* values) const {
  if (rows != nullptr) *rows = {factor1};
  if (columns != nullptr) *columns = {factor2};
  if (values != nullptr) *values = {-1.0};
}

void BilinearRelation::addScaledHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                               double weight) const {
  output[factor1] -= weight * v[factor2];
  output[factor2] -= weight * v[factor1];
}

void BilinearRelation::addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                                      double weight) const {
  const double t = weight * (v[factor2] * factor1Value + factor2Value * v[factor1] - v[result]);
  output[factor1] += factor2Value * t;
  output[factor2] += factor1Value * t;
  output[result] -= t;
}

void BilinearRelation::addHessianPattern(SparsityPattern& pattern) const { pattern.addEntry(factor1, factor2); }

void BilinearRelation::addPenaltyHessianPattern(SparsityPattern& pattern) const {
  pattern.addEntry(factor1, factor1);
  pattern.addEntry(factor2, factor2);
  pattern.addEntry(result, result);
  pattern.addEntry(factor1, factor2);
  pattern.addEntry(factor1, result);
  pattern.addEntry(factor2, result);
}

void BilinearRelation::addScaledHessianDense(DenseMatrix& matrix, double weight) const {
  matrix.at(factor1, factor2) -= weight;
  matrix.at(factor2, factor1) -= weight;
}

void BilinearRelation::addScaledHessianValues(HessianValueCursor& cursor, double weight) const { cursor.add(-weight); }

void BilinearRelation::addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const {
  const double xv = factor1Value, yv = factor2Value;
  const std::uint64_t x = factor1, y = factor2, z = result;
  matrix.at(x, x) += yv * yv * weight;
  matrix.at(y, y) += xv * xv * weight;
  matrix.at(z, z) += weight;
  matrix.at(x, y) += xv * yv * weight;
  matrix.at(y, x) += xv * yv * weight;
  matrix.at(x, z) += -yv * weight;
  matrix.at(z, x) += -yv * weight;
  matrix.at(y, z) += -xv * weight;
  matrix.at(z, y) += -xv * weight;
}

void BilinearRelation::addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const {
  const double xv = factor1Value, yv = factor2Value;
  cursor.add(yv * yv * weight / 2);
  cursor.add(xv * xv * weight / 2);
  cursor.add(weight / 2);
  cursor.add(xv * yv * weight);
  cursor.add(-yv * weight);
  cursor.add(-xv * weight);
}

double BilinearRelation::violationScale(const std::vector<double>& point) const {
  return std::max(1.0, std::fabs(point[result]));
}

void BilinearRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {
  factor1Value = point[factor1];
  factor2Value = point[factor2];
  resultValue = point[result];
  const double product = factor1Value * factor2Value;
  const double violation = resultValue == product ? 0.0 : std::fabs(resultValue - product);
  statistics.addViolation(factor1, violation);
  statistics.addViolation(factor2, violation);
}

std::string BilinearRelation::toString() const {
  std::ostringstream out;
  out << 'x' << result << " = x" << factor1 << " * x" << factor2;
  return out.str();
}

}  // namespace vorlan
