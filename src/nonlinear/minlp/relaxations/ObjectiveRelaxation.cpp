/*
 * Evaluates a quadratic objective plus rho times the square of each penalty row, and builds linear
 * functions that bound its quadratic part from below over the variables' box. The derivative
 * methods take the relaxation's contribution first and then add the penalty rows' share, reading
 * the state left by the last evaluation instead of recomputing it. The tangents work on a separate
 * cycle: points are noted or stored, refreshTangents rebuilds the tangents for the current box,
 * and tangentsHold tells whether a later box still lies within the one they were built for.
 */
#include "nonlinear/minlp/relaxations/ObjectiveRelaxation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"

namespace vorlan {

namespace objective_relaxation {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Tangents with a larger coefficient or constant are left out: the LP
// library refuses matrix entries from 1e15 on and reads bounds from 1e20 on
// as infinite, and rows that large carry no useful information anyway.
constexpr double kLargestTangentCoefficient = 1e12;
constexpr double kLargestTangentConstant = 1e15;

// The smallest value of c x_i x_j (i != j) over the box: at a corner;
// -inf when a corner product is NaN (0 times an infinite bound).
double productMinimum(double c, double li, double ui, double lj, double uj) noexcept {
  double low = kInf;
  const double corners[4] = {c * li * lj, c * li * uj, c * ui * lj, c * ui * uj};
  for (const double v : corners) {
    // The test must come before std::min, which would keep low and silently drop a NaN corner.
    // With c = 2 on [-1, 3] x [2, 4] the corners are -4, -8, 12 and 24, so the result is -8.
    if (std::isnan(v)) return -kInf;
    low = std::min(low, v);
  }
  return low;
}

// The smallest value of c x^2 over [l, u]: at the point nearest to 0 when
// c > 0, at the farthest bound when c < 0.
double squareMinimum(double c, double l, double u) noexcept {
  // For [-3, 1] nearest is 0 and farthest is 3: c = 2 gives 0 and c = -2 gives -18. A zero c takes
  // the farthest branch, so an open side yields NaN and hence -infinity.
  const double nearest = l > 0.0 ? l : (u < 0.0 ? u : 0.0);
  const double farthest = std::max(std::fabs(l), std::fabs(u));
  const double v = c > 0.0 ? c * nearest * nearest : c * farthest * farthest;
  return std::isnan(v) ? -kInf : v;
}

// The middle of [l, u], or 0 clamped into it when a side is open.
double boxMidpoint(double l, double u) noexcept {
  if (std::isfinite(l) && std::isfinite(u)) return l + 0.5 * (u - l);
  // [2, inf) gives 2, (-inf, -3] gives -3 and a free variable gives 0, so the result is finite
  // when one or both sides are open.
  return std::min(u, std::max(l, 0.0));
}

}  // namespace objective_relaxation

ObjectiveRelaxation::ObjectiveRelaxation(SparseQuadraticFunction& objective, const std::vector<double>& lower,
                                         const std::vector<double>& upper)
    : relaxation(objective, lower, upper, false) {
  // The penalty points at this object's own member, so a memberwise copy would leave the pointer
  // aimed at the source object.
  penalty.relaxation = &relaxation;
  if (objective.prepared) relaxation.resetWorkspace();
}

CompensatedPair ObjectiveRelaxation::value(const std::vector<double>& point) {
  return penalty.valueWithPenalty(point);
}

// Must run before the gradient methods, which take no point themselves.
void ObjectiveRelaxation::prepareDerivatives(const std::vector<double>& point) {
  relaxation.computeDerivatives(point);
}

// rho r(x)^2 has the gradient 2 rho r(x) times that of r, so rho = 10 and a row value of 0.5 scale
// the row by 10. The row values are read as they stand in penaltyValues and must belong to the
// point last given to prepareDerivatives.
void ObjectiveRelaxation::addGradientPlain(std::vector<double>& out) const {
  relaxation.addScaledGradientUncompensated(out, 1.0);
  for (std::size_t r = 0; r < penalty.penaltyRows.size(); ++r) {
    penalty.penaltyRows[r]->addScaledGradientUncompensated(out, 2.0 * penalty.rho * penalty.penaltyValues[r]);
  }
}

void ObjectiveRelaxation::addGradient(std::vector<CompensatedPair>& accumulator) const {
  relaxation.addScaledGradient(accumulator, 1.0);
  for (std::size_t r = 0; r < penalty.penaltyRows.size(); ++r) {
    penalty.penaltyRows[r]->addScaledGradient(accumulator, 2.0 * penalty.rho * penalty.penaltyValues[r]);
  }
}

// Appends the penalty entries as coefficients of the expanded square, not as second derivatives:
// rho = 3 and the row x + 2y give 3 for x^2, 12 for xy and 12 for y^2. Any output may be null;
// those given stay parallel. Entries of different rows on the same variable pair are appended
// separately, not merged.
void ObjectiveRelaxation::hessianTriplets(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                                          std::vector<double>* values) const {
  relaxation.getHessian(rows, columns, values);
  const double rho = penalty.rho;
  for (const SparseLinearEq* row : penalty.penaltyRows) {
    const std::size_t n = row->indices.size();
    const std::size_t added = n * (n + 1) / 2;
    if (rows != nullptr) rows->reserve(rows->size() + added);
    if (columns != nullptr) columns->reserve(columns->size() + added);
    if (values != nullptr) values->reserve(values->size() + added);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = i; k < n; ++k) {
        const std::uint64_t vi = row->indices[i];
        const std::uint64_t vk = row->indices[k];
        // Row indices need not be sorted: min and max put the entry in the upper triangle.
        if (rows != nullptr) rows->push_back(std::min(vi, vk));
        if (columns != nullptr) columns->push_back(std::max(vi, vk));
        if (values != nullptr) {
          const double c = rho * row->coefficients[i] * row->coefficients[k];
          values->push_back(i == k ? c : 2.0 * c);
        }
      }
    }
  }
}

void ObjectiveRelaxation::addHessianPattern(SparsityPattern& pattern) const {
  relaxation.addHessianPattern(pattern);
  for (const SparseLinearEq* row : penalty.penaltyRows) row->addPenaltyHessianPattern(pattern);
}

std::uint64_t ObjectiveRelaxation::countHessianEntries() const {
  std::uint64_t count = relaxation.nbHessianEntries();
  for (const SparseLinearEq* row : penalty.penaltyRows) count += row->nbPenaltyHessianEntries();
  return count;
}

void ObjectiveRelaxation::addDenseHessian(DenseMatrix& matrix) const {
  relaxation.addScaledHessianDense(matrix, 1.0);
  // rho (a.x)^2 has the Hessian 2 rho a a^T.
  for (const SparseLinearEq* row : penalty.penaltyRows) row->addScaledPenaltyHessianDense(matrix, 2.0 * penalty.rho);
}

void ObjectiveRelaxation::addHessianTimesVector(const std::vector<double>& v, std::vector<double>& out,
                                                double weight) const {
  relaxation.addScaledHessianProduct(v, out, weight);
  for (const SparseLinearEq* row : penalty.penaltyRows) {
    row->addScaledPenaltyHessianProduct(v, out, 2.0 * penalty.rho * weight);
  }
}

void ObjectiveRelaxation::addSparseHessian(HessianValueCursor& cursor) const {
  relaxation.addScaledHessianValues(cursor, 1.0);
  for (const SparseLinearEq* row : penalty.penaltyRows) row->addScaledPenaltyHessianValues(cursor, 2.0 * penalty.rho);
}

// Minimises each term on its own and adds the results, a lower bound that may lie below the true
// minimum: x^2 - xy on [0, 1]^2 gives 0 - 1 = -1, while the minimum is -0.25. The perturbation and
// the penalty are not included. A variable without bounds, or infinities that cancel, give
// -infinity.
double ObjectiveRelaxation::quadraticBoxMinimum() const noexcept {
  const SparseQuadraticFunction& q = *relaxation.function;
  const std::vector<double>& lower = *relaxation.lower;
  const std::vector<double>& upper = *relaxation.upper;
  double sum = 0.0;
  for (std::uint64_t t = 0; t < q.nbQuadratic && t < q.quadCoefficients.size(); ++t) {
    const std::uint64_t i = q.quadFirst[t];
    const std::uint64_t j = q.quadSecond[t];
    if (i >= lower.size() || j >= lower.size() || i >= upper.size() || j >= upper.size()) return -objective_relaxation::kInf;
    const double c = q.quadCoefficients[t];
    sum += i == j ? objective_relaxation::squareMinimum(c, lower[i], upper[i])
                  : objective_relaxation::productMinimum(c, lower[i], upper[i], lower[j], upper[j]);
  }
  return std::isnan(sum) ? -objective_relaxation::kInf : sum;
}

// Only keeps the point, overwriting an earlier one; it joins the stored points at the next
// refreshTangents.
void ObjectiveRelaxation::noteTangentPoint(const std::vector<double>& point) {
  if (point.size() != relaxation.lower->size()) return;
  notedPoint_ = point;
  pointNoted_ = true;
}

void ObjectiveRelaxation::addTangentPoint(const std::vector<double>& point) {
  if (point.size() != relaxation.lower->size()) return;
  for (const std::vector<double>& p : tangentPoints_) {
    if (p == point) return;
  }
  // One place is left for the box midpoint, which refreshTangents always tries first. Once full,
  // the list is a ring: with three points stored, the next one replaces index 0 and the order by
  // age becomes 1, 2, 0.
  if (tangentPoints_.size() + 1 < kMaxTangents) {
    tangentPoints_.push_back(point);
    return;
  }
  if (tangentPoints_.empty()) return;
  tangentPoints_[oldestPoint_] = point;
  oldestPoint_ = (oldestPoint_ + 1) % tangentPoints_.size();
}

bool ObjectiveRelaxation::tangentsHold() const noexcept {
  if (tangents.empty() || tangentsEverywhere_) return true;
  const SparseQuadraticFunction& q = *relaxation.function;
  const std::vector<double>& lower = *relaxation.lower;
  const std::vector<double>& upper = *relaxation.upper;
  if (tangentLower_.size() != q.nbQuadraticVariables || tangentUpper_.size() != q.nbQuadraticVariables) return false;
  for (std::uint64_t p = 0; p < q.nbQuadraticVariables; ++p) {
    const std::uint64_t v = q.variables[p];
    if (v >= lower.size() || v >= upper.size()) return false;
    // The box may shrink but not grow: the margin and the perturbation terms were computed from
    // the old bounds. The negated test also makes a NaN bound answer false.
    if (!(lower[v] >= tangentLower_[p] && upper[v] <= tangentUpper_[p])) return false;
  }
  return true;
}

void ObjectiveRelaxation::clearTangents() noexcept {
  tangents.clear();
  tangentPoints_.clear();
  oldestPoint_ = 0;
  pointNoted_ = false;
}

// Rebuilds every tangent from the stored points, since margins depend on the current box and on
// lambda, taken as a lower bound of the curvature of the function being linearised. An early
// return leaves the list empty, which tangentsHold accepts.
void ObjectiveRelaxation::refreshTangents(double lambda) {
  tangents.clear();
  if (pointNoted_) {
    addTangentPoint(notedPoint_);
    pointNoted_ = false;
  }
  const SparseQuadraticFunction& q = *relaxation.function;
  const std::vector<double>& lower = *relaxation.lower;
  const std::vector<double>& upper = *relaxation.upper;
  const std::size_t n = lower.size();
  if (std::isnan(lambda) || q.nbQuadratic == 0 || !q.prepared || upper.size() != n ||
      relaxation.perturbation.size() < q.nbQuadraticVariables) {
    return;
  }
  // appendTangent indexes by these variables without checks, so they are tested here, as are those
  // of the penalty rows.
  for (std::uint64_t p = 0; p < q.nbVariables; ++p) {
    if (q.variables[p] >= n) return;
  }
  for (const SparseLinearEq* row : penalty.penaltyRows) {
    for (const std::uint64_t v : row->indices) {
      if (v >= n) return;
    }
  }
  gradient_.assign(n, 0.0);
  const double marginFactor = lambda >= 0.0 ? 0.0 : -lambda;
  // With neither margin nor perturbation, no bound enters the tangents, except through the choice
  // of points, so they hold on any box.
  tangentsEverywhere_ = marginFactor == 0.0;
  tangentLower_.resize(q.nbQuadraticVariables);
  tangentUpper_.resize(q.nbQuadraticVariables);
  for (std::uint64_t p = 0; p < q.nbQuadraticVariables; ++p) {
    const std::uint64_t v = q.variables[p];
    tangentLower_[p] = lower[v];
    tangentUpper_[p] = upper[v];
    if (relaxation.perturbation[p] != 0.0) tangentsEverywhere_ = false;
  }
  std::vector<double> y(n);
  for (std::size_t j = 0; j < n; ++j) y[j] = objective_relaxation::boxMidpoint(lower[j], upper[j]);
  // The midpoint keeps the margin small: on [0, 4] its largest squared distance to a bound is 4,
  // against 16 from an end.
  appendTangent(y, marginFactor);
  // Oldest first, so that the rows keep their order while the list grows.
  const std::size_t count = tangentPoints_.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::vector<double>& point = tangentPoints_[(oldestPoint_ + k) % count];
    for (std::size_t j = 0; j < n; ++j) y[j] = std::min(upper[j], std::max(lower[j], point[j]));
    appendTangent(y, marginFactor);
  }
}

void ObjectiveRelaxation::appendTangent(const std::vector<double>& y, double marginFactor) {
  const SparseQuadraticFunction& q = *relaxation.function;
  const std::vector<double>& lower = *relaxation.lower;
  const std::vector<double>& upper = *relaxation.upper;
  // G(y) and its gradient, by model variable in gradient_.
  CompensatedPair value;
  for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
    const std::uint64_t i = q.quadFirst[t];
    const std::uint64_t j = q.quadSecond[t];
    const double c = q.quadCoefficients[t];
    addCompensated(value, c * y[i] * y[j]);
    // For a square term both updates hit the same entry: c = 3 and y = 2 add 6 twice, the
    // derivative 12.
    gradient_[i] += c * y[j];
    gradient_[j] += c * y[i];
  }
  double margin = 0.0;
  for (std::uint64_t p = 0; p < q.nbQuadraticVariables; ++p) {
    const std::uint64_t v = q.variables[p];
    const double a = relaxation.perturbation[p];
    if (marginFactor > 0.0) {
      // Moving from y to x in the box changes the function by the tangent step plus a curvature
      // term of at least lambda |x - y|^2. Taking the farther bound per variable covers every x:
      // lambda = -0.5, box [0, 4] and y = 1 give d = 3 and a margin of 4.5.
      const double d = std::max(y[v] - lower[v], upper[v] - y[v]);
      margin += d * d;
    }
    // A zero weight adds nothing, whatever the bounds (an open side
    // included).
    if (a == 0.0) continue;
    addCompensated(value, a * (y[v] - lower[v]) * (y[v] - upper[v]));
    gradient_[v] += a * (2.0 * y[v] - (lower[v] + upper[v]));
  }
  margin *= marginFactor;
  if (penalty.rho > 0.0) {
    for (const SparseLinearEq* row : penalty.penaltyRows) {
      const double r = row->SparseLinearFunction::evaluate(y);
      addCompensated(value, penalty.rho * r * r);
      for (std::uint64_t k = 0; k < row->nbTerms; ++k) {
        gradient_[row->indices[k]] += 2.0 * penalty.rho * r * row->coefficients[k];
      }
    }
  }
  SparseLinearFunction tangent;
  CompensatedPair slope;
  bool finite = true;
  for (std::uint64_t p = 0; p < q.nbVariables; ++p) {
    const std::uint64_t v = q.variables[p];
    const double g = gradient_[v];
    // Entries are reset as they are read because the next call accumulates into gradient_ and
    // expects zeros.
    gradient_[v] = 0.0;
    if (g == 0.0) continue;
    if (!(std::fabs(g) < objective_relaxation::kLargestTangentCoefficient)) finite = false;
    tangent.addTerm(v, g);
    addCompensated(slope, g * y[v]);
  }
  for (const SparseLinearEq* row : penalty.penaltyRows) {
    for (const std::uint64_t v : row->indices) gradient_[v] = 0.0;
  }
  // For x^2 at y = 3 the slope is 6 and the constant 9 - 18 = -9, hence 6x - 9. Sums and errors
  // are subtracted separately to keep the compensated digits when the sums nearly cancel.
  const double constant = (value.sum - slope.sum) + (value.error - slope.error) - margin;
  // Written as a negated comparison so that NaN is rejected too; an open side under a positive
  // margin factor makes the constant infinite and drops the tangent here.
  if (!finite || !(std::fabs(constant) < objective_relaxation::kLargestTangentConstant)) return;
  tangent.constant = constant;
  tangents.push_back(std::move(tangent));
}

}  // namespace vorlan
