#include "nonlinear/ipm/IpmPresolvedModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "model/ExactSum.h"
#include "nonlinear/ipm/IpmParams.h"

namespace vorlan {

namespace {

constexpr double kPresolvedInf = std::numeric_limits<double>::infinity();

bool allFiniteEntries(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool allFiniteEntries(const IpmVector& v) { return !v.hasNonFinite(); }

[[noreturn]] void refuseModel(const std::string& what) {
  throw std::invalid_argument("IpmPresolvedQPModel: " + what + ".");
}

void checkModelTriplets(const SparseTripletMatrix& m, const char* name, std::int64_t nbRows, std::int64_t nbCols) {
  if (m.rows.size() != m.values.size() || m.cols.size() != m.values.size())
    refuseModel(std::string("the row, column and value vectors of ") + name + " have different lengths");
  for (std::size_t k = 0; k < m.values.size(); ++k) {
    if (m.rows[k] < 0 || m.rows[k] >= nbRows || m.cols[k] < 0 || m.cols[k] >= nbCols)
      refuseModel(std::string("entry ") + std::to_string(k) + " of " + name + " at (" + std::to_string(m.rows[k]) + ", " +
             std::to_string(m.cols[k]) + ") lies outside its " + std::to_string(nbRows) + " x " +
             std::to_string(nbCols) + " shape");
    if (!std::isfinite(m.values[k]))
      refuseModel(std::string("entry ") + std::to_string(k) + " of " + name + " is not finite");
  }
}

}  // namespace

std::string evaluationErrorText(std::int32_t code) {
  switch (code) {
    case kIpmObjectiveEvaluationFailed: return "objective evaluation failed";
    case kIpmConstraintsEvaluationFailed: return "constraints evaluation failed";
    case kIpmGradientEvaluationFailed: return "gradient evaluation failed";
    case kIpmJacobianEvaluationFailed: return "jacobian evaluation failed";
    case kIpmHessianEvaluationFailed: return "hessian evaluation failed";
    default: return "";
  }
}

IpmPresolvedModel::IpmPresolvedModel(std::int64_t nbEqualities, std::int64_t nbInequalities, std::vector<double> lower,
                                     std::vector<double> upper)
    : n_(static_cast<std::int64_t>(lower.size())),
      mE_(nbEqualities),
      mI_(nbInequalities),
      lower_(std::move(lower)),
      upper_(std::move(upper)) {
  if (mE_ < 0 || mI_ < 0) refuseModel("the numbers of equality and inequality rows must not be negative");
  if (upper_.size() != lower_.size())
    refuseModel("there are " + std::to_string(lower_.size()) + " lower bounds but " + std::to_string(upper_.size()) +
           " upper bounds");
  for (std::int64_t j = 0; j < n_; ++j) {
    const double l = lower_[j], u = upper_[j];
    const std::string var = "variable " + std::to_string(j);
    if (std::isnan(l) || std::isnan(u)) refuseModel("a bound of " + var + " is NaN");
    if (l == kPresolvedInf) refuseModel("the lower bound of " + var + " is +inf");
    if (u == -kPresolvedInf) refuseModel("the upper bound of " + var + " is -inf");
    if (l > u) refuseModel("the lower bound of " + var + " exceeds its upper bound");
    if (std::isfinite(l)) lowerIndices_.push_back(j);
    if (std::isfinite(u)) upperIndices_.push_back(j);
  }
  sourceVariableIndex_.resize(static_cast<std::size_t>(n_));
  for (std::int64_t j = 0; j < n_; ++j) sourceVariableIndex_[j] = j;
}

void IpmPresolvedModel::setSource(IpmModel* source, std::vector<std::int64_t> variableIndex) {
  sourceModel_ = source;
  sourceVariableIndex_ = std::move(variableIndex);
}

IpmDecisionsVector IpmPresolvedModel::makeDecisions() const { return IpmDecisionsVector(n_); }

IpmSlacksVector IpmPresolvedModel::makeSlacks() const {
  return IpmSlacksVector(mI_, nbLowerBounded(), nbUpperBounded());
}

IpmMultipliersVector IpmPresolvedModel::makeMultipliers() const {
  return IpmMultipliersVector(mE_, mI_, nbLowerBounded(), nbUpperBounded());
}

std::int32_t IpmPresolvedModel::evaluate(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                         const IpmMultipliersVector& y, double* objective, IpmMultipliersVector& c,
                                         IpmDecisionsVector& g, SparseTripletMatrix* jacobian,
                                         SparseTripletMatrix* hessian, IpmStatistics& statistics) const {
  if (objective != nullptr) {
    objectiveValue(x, objective);
    if (!std::isfinite(*objective)) return kIpmObjectiveEvaluationFailed;
  }
  constraintValues(x, s, &c);
  if (!allFiniteEntries(c)) return kIpmConstraintsEvaluationFailed;
  objectiveGradient(x, g, statistics);
  if (!allFiniteEntries(g)) return kIpmGradientEvaluationFailed;
  if (jacobian != nullptr) {
    jacobian->clear();
    constraintJacobian(x, *jacobian, statistics);
    if (jacobian->hasNonFinite()) return kIpmJacobianEvaluationFailed;
  }
  if (hessian != nullptr) {
    hessian->clear();
    lagrangianHessian(x, y, *hessian, statistics);
    if (hessian->hasNonFinite()) return kIpmHessianEvaluationFailed;
  }
  return kIpmEvaluationOk;
}

IpmPresolvedQPModel::IpmPresolvedQPModel(const SparseTripletMatrix& q, std::vector<double> c, double constant,
                                         const SparseTripletMatrix& a, std::vector<double> b,
                                         std::int64_t nbEqualities, std::int64_t nbInequalities,
                                         std::vector<double> lower, std::vector<double> upper, bool convex)
    : IpmPresolvedModel(nbEqualities, nbInequalities, std::move(lower), std::move(upper)),
      c_(std::move(c)),
      constant_(constant),
      b_(std::move(b)),
      convex_(convex) {
  const std::int64_t n = nbVariables();
  const std::int64_t m = nbEqualities + nbInequalities;
  if (static_cast<std::int64_t>(c_.size()) != n)
    refuseModel("the cost vector has " + std::to_string(c_.size()) + " entries for " + std::to_string(n) + " variables");
  if (static_cast<std::int64_t>(b_.size()) != m)
    refuseModel("the right-hand side has " + std::to_string(b_.size()) + " entries for " + std::to_string(m) + " rows");
  if (!allFiniteEntries(c_)) refuseModel("the cost vector has a non-finite entry");
  if (!std::isfinite(constant_)) refuseModel("the constant term is not finite");
  if (!allFiniteEntries(b_)) refuseModel("the right-hand side has a non-finite entry");
  checkModelTriplets(q, "Q", n, n);
  checkModelTriplets(a, "A", m, n);
  q_.assign(q);
  q_.nbRows = n;
  q_.nbCols = n;
  a_.assign(a);
  a_.nbRows = m;
  a_.nbCols = n;
}

std::vector<double> IpmPresolvedQPModel::rowValues(const IpmDecisionsVector& x) const {
  std::vector<double> rows(b_.size(), 0.0);
  a_.product(x.values(), rows);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] -= b_[i];
  return rows;
}

void IpmPresolvedQPModel::constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                           IpmMultipliersVector* c) const {
  if (c == nullptr) return;
  const std::vector<double> rows = rowValues(x);
  const std::int64_t mE = nbEqualities(), mI = nbInequalities();
  for (std::int64_t i = 0; i < mE; ++i) (*c)[i] = rows[i];
  for (std::int64_t i = 0; i < mI; ++i) (*c)[mE + i] = rows[mE + i] + s[i];
  const std::uint64_t lc = c->lowerStart(), uc = c->upperStart();
  const std::uint64_t ls = s.lowerStart(), us = s.upperStart();
  const auto& L = lowerIndices();
  const auto& U = upperIndices();
  for (std::size_t k = 0; k < L.size(); ++k) (*c)[lc + k] = lowerBounds()[L[k]] - x[L[k]] + s[ls + k];
  for (std::size_t k = 0; k < U.size(); ++k) (*c)[uc + k] = x[U[k]] - upperBounds()[U[k]] + s[us + k];
}

void IpmPresolvedQPModel::objectiveValue(const IpmDecisionsVector& x, double* out) const {
  if (out == nullptr) return;
  ExactSum sum;
  sum.reset(constant_);
  for (std::size_t j = 0; j < c_.size(); ++j) sum.add(c_[j] * x[j]);
  sum.add(0.5 * q_.symmetricQuadraticForm(x.values()));
  *out = sum.value();
}

void IpmPresolvedQPModel::objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g,
                                            IpmStatistics&) const {
  std::vector<double> qx(c_.size(), 0.0);
  q_.symmetricProduct(x.values(), qx);
  for (std::size_t j = 0; j < c_.size(); ++j) g[j] = c_[j] + qx[j];
}

void IpmPresolvedQPModel::constraintJacobian(const IpmDecisionsVector&, SparseTripletMatrix& jacobian,
                                             IpmStatistics&) const {
  jacobian.append(a_, 0);
}

void IpmPresolvedQPModel::lagrangianHessian(const IpmDecisionsVector&, const IpmMultipliersVector&,
                                            SparseTripletMatrix& hessian, IpmStatistics&) const {
  // The rows are linear: the Lagrangian's Hessian is Q.
  hessian.append(q_, 0);
}

double IpmPresolvedQPModel::lagrangianValue(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const {
  double f = 0.0;
  objectiveValue(x, &f);
  const std::vector<double> rows = rowValues(x);
  ExactSum sum;
  sum.reset(f);
  for (std::size_t i = 0; i < rows.size(); ++i) sum.add(y[i] * rows[i]);
  const auto& L = lowerIndices();
  const auto& U = upperIndices();
  for (std::size_t k = 0; k < L.size(); ++k) sum.add(y[y.lowerStart() + k] * (lowerBounds()[L[k]] - x[L[k]]));
  for (std::size_t k = 0; k < U.size(); ++k) sum.add(y[y.upperStart() + k] * (x[U[k]] - upperBounds()[U[k]]));
  return sum.value();
}

// Weak duality. For y_I, z_L, z_U >= 0 the dual function
//   d(y) = min over x' of L(x', y)
// bounds the objective of every feasible point from below. L is a convex
// quadratic in x' (Q positive semidefinite) whose gradient at x is
//   r = Q x + c + A_E^T y_E + A_I^T y_I - sum_k z_L,k e_L[k] + sum_k z_U,k e_U[k];
// when r = 0, x minimises L(., y) and d(y) = L(x, y). The final multipliers
// leave a small r, so they are first repaired into a dual-feasible point w:
// negative sign-constrained multipliers are raised to 0, then for each
// variable j the remaining r_j is absorbed by its bound multipliers while
// they stay non-negative (r_j > 0: z_L,j += r_j, or z_U,j -= r_j when
// z_U,j >= r_j; r_j < 0 symmetrically). A variable whose r_j cannot be
// absorbed (a free variable with r_j != 0, or a one-sided one whose
// multiplier is too small) leaves d(w) unproven: the bound is -inf. The
// bound L(x, w) is exact up to the rounding of the sums.
double IpmPresolvedQPModel::optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const {
  if (!convex_) return -kPresolvedInf;
  if (x.hasNonFinite() || y.hasNonFinite()) return -kPresolvedInf;
  IpmMultipliersVector w = y;
  for (std::uint64_t k = w.inequalityStart(); k < w.size(); ++k) w[k] = std::max(0.0, w[k]);

  const std::int64_t n = nbVariables();
  IpmDecisionsVector r(static_cast<std::uint64_t>(n));
  IpmStatistics unused;
  objectiveGradient(x, r, unused);
  std::vector<double> rowMultipliers(b_.size());
  for (std::size_t i = 0; i < b_.size(); ++i) rowMultipliers[i] = w[i];
  std::vector<double> atw(static_cast<std::size_t>(n), 0.0);
  a_.transposedProduct(rowMultipliers, atw);
  for (std::int64_t j = 0; j < n; ++j) r[j] += atw[j];
  std::vector<std::int64_t> lowerSlot(static_cast<std::size_t>(n), -1), upperSlot(static_cast<std::size_t>(n), -1);
  const auto& L = lowerIndices();
  const auto& U = upperIndices();
  for (std::size_t k = 0; k < L.size(); ++k) {
    lowerSlot[L[k]] = static_cast<std::int64_t>(w.lowerStart() + k);
    r[L[k]] -= w[w.lowerStart() + k];
  }
  for (std::size_t k = 0; k < U.size(); ++k) {
    upperSlot[U[k]] = static_cast<std::int64_t>(w.upperStart() + k);
    r[U[k]] += w[w.upperStart() + k];
  }
  for (std::int64_t j = 0; j < n; ++j) {
    double rj = r[j];
    if (rj > 0.0) {
      if (lowerSlot[j] >= 0) {
        w[lowerSlot[j]] += rj;
        rj = 0.0;
      } else if (upperSlot[j] >= 0 && w[upperSlot[j]] >= rj) {
        w[upperSlot[j]] -= rj;
        rj = 0.0;
      }
    } else if (rj < 0.0) {
      if (upperSlot[j] >= 0) {
        w[upperSlot[j]] -= rj;
        rj = 0.0;
      } else if (lowerSlot[j] >= 0 && w[lowerSlot[j]] >= -rj) {
        w[lowerSlot[j]] += rj;
        rj = 0.0;
      }
    }
    if (rj != 0.0) return -kPresolvedInf;
  }
  const double bound = lagrangianValue(x, w);
  return std::isfinite(bound) ? bound : -kPresolvedInf;
}

// The gap between the objective and the Wolfe dual objective at (x, y):
//   |f(x) - L(x, y)| / max(1, |f(x)|)
//   = |y_E·g(x) + y_I·h(x) + z_L·(l_L - x_L) + z_U·(x_U - u_U)| / max(1, |f(x)|).
// At a primal-feasible, stationary point with non-negative multipliers it
// is the relative complementarity gap, zero exactly at a KKT point. +inf for
// a non-convex model, where it proves nothing.
double IpmPresolvedQPModel::dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const {
  if (!convex_) return kPresolvedInf;
  double f = 0.0;
  objectiveValue(x, &f);
  const double gap = std::fabs(f - lagrangianValue(x, y)) / std::max(1.0, std::fabs(f));
  return std::isnan(gap) ? kPresolvedInf : gap;
}

void IpmPresolvedQPModel::unscaleDecisions(IpmDecisionsVector&) const {
  // Every column scale is 1.
}

IpmDecisionsVector IpmPresolvedQPModel::postsolveDecisions(const IpmDecisionsVector& x) const { return x; }

IpmMultipliersVector IpmPresolvedQPModel::postsolveMultipliers(const IpmMultipliersVector& y) const { return y; }

}  // namespace vorlan
