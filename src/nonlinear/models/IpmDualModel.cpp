// The interior-point model of the convex relaxation.
//
// Every operation walks the rows once in the relaxation's order through
// visitRows: the factored-model groups, the linear relaxation lists, the
// nonlinear lists, then the cuts, each row with its number and its kind.
#include "nonlinear/models/IpmDualModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/RoundingModeGuard.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredModelLinearity.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"

namespace vorlan {

namespace ipm_dual_model {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Margin, relative to the Lagrangian's value at the point, by which the
// minimum of the constraint part must stay positive to prove infeasibility.
constexpr double kInfeasibilityMargin = 1.5e-8;

// What a row is, for the operations that treat kinds apart.
enum class DualRowKind : std::uint8_t {
  Equality,   // a linear equality of the model
  Linear,     // a linear inequality or a two- or three-variable row
  Unary,      // a unary relation of the model, f(x) - y <= 0
  Relation,   // a power or product row (Hessian entries)
  Quadratic,  // a quadratic relaxation (form coefficients)
};

// visit(row, kind) for every row of groups 1 to 11 and cut(function) for
// every cut, in the relaxation's order.
template <class Visit, class Cut>
void visitRows(ConvexRelaxation& r, Visit&& visit, Cut&& cut) {
  FactoredModel& m = *r.model;
  for (SparseLinearEq& row : m.linearEqs) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Equality);
  for (SparseLinearIneq& row : m.linearIneqs) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Linear);
  for (UnaryRelation& row : m.unaryRelations) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Unary);
  for (Relax2& row : r.linear.staticRelax2) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Linear);
  for (Relax2& row : r.linear.boundRelax2) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Linear);
  for (Relax3& row : r.linear.staticRelax3) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Linear);
  for (Relax3& row : r.linear.boundRelax3) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Linear);
  for (OddPowerOver& row : r.oddPowerOver) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Relation);
  for (OddPowerUnder& row : r.oddPowerUnder) visit(static_cast<FactoredConstraint&>(row), DualRowKind::Relation);
  for (ProductRelaxation& row : r.productRelaxations) {
    visit(static_cast<FactoredConstraint&>(row), DualRowKind::Relation);
  }
  for (SparseQuadraticRelaxation& row : r.quadraticRelaxations) {
    visit(static_cast<FactoredConstraint&>(row), DualRowKind::Quadratic);
  }
  for (const SparseLinearFunction& f : r.cutRows) cut(f);
}

// The row's value and derivative caches at x.
void prepareRow(FactoredConstraint& row, const std::vector<double>& x) {
  row.evaluate(x);
  row.computeDerivatives(x);
}

// f(x) - y is convex over the argument's range [lower, upper] (the
// exponential's residual omega(x + y) - y is convex everywhere).
bool unaryResidualIsConvex(const UnaryRelation& row, double lower, double upper) noexcept {
  switch (static_cast<UnaryKind>(row.kind)) {
    case UnaryKind::Exp:
    case UnaryKind::Square:
      return true;
    case UnaryKind::Log:
    case UnaryKind::Sqrt:
      return false;
    case UnaryKind::Power:
      break;
    default:
      return false;
  }
  const double p = row.exponent;
  if (std::isnan(p)) return false;
  if (UnaryRelation::isIntegerExponent(p)) {
    const bool odd = std::fmod(std::fabs(p), 2.0) == 1.0;
    if (odd) return p == 1.0 || (p > 0.0 ? lower >= 0.0 : lower > 0.0);
    return p >= 0.0 || lower > 0.0 || upper < 0.0;
  }
  // 0 at and below 0, x^p above.
  return p >= 1.0 || (p < 0.0 && lower > 0.0);
}

// The row takes part in a bound: switched on, and for a unary relation
// convex over its argument's current range.
bool rowEntersBound(FactoredConstraint& row, DualRowKind kind, const FactoredModel& m) {
  if (!row.isValid()) return false;
  if (kind != DualRowKind::Unary) return true;
  const auto& unary = dynamic_cast<const UnaryRelation&>(row);
  const auto v = static_cast<std::size_t>(unary.argument);
  return unaryResidualIsConvex(unary, m.domain.lowerBounds[v], m.domain.upperBounds[v]);
}

// hi + lo of a pair; -infinity when not finite.
double finiteOrMinusInfinity(double x) noexcept { return std::isfinite(x) ? x : -kInf; }

// (a.sum, a.error) + (b.sum, b.error) as a pair, high and low parts summed
// apart with two renormalisations.
CompensatedPair addPairs(CompensatedPair a, CompensatedPair b) noexcept {
  CompensatedPair s{a.sum, 0.0};
  addCompensated(s, b.sum);
  addCompensated(s, a.error);
  addCompensated(s, b.error);
  return s;
}

}  // namespace ipm_dual_model

using ipm_dual_model::kInfeasibilityMargin;
using ipm_dual_model::DualRowKind;
using ipm_dual_model::visitRows;
using ipm_dual_model::prepareRow;
using ipm_dual_model::unaryResidualIsConvex;
using ipm_dual_model::rowEntersBound;
using ipm_dual_model::finiteOrMinusInfinity;
using ipm_dual_model::addPairs;

IpmDualModel::IpmDualModel(const NlpParameters& parameters, ConvexRelaxation& relaxation)
    : parameters_(&parameters), relaxation_(&relaxation) {
  refreshBounds();
}

FactoredModel& IpmDualModel::model() const noexcept { return *relaxation_->model; }

std::int64_t IpmDualModel::size() const { return static_cast<std::int64_t>(model().size); }
std::int32_t IpmDualModel::nbVariables() const { return static_cast<std::int32_t>(model().nbVariables); }
std::int32_t IpmDualModel::nbEqualities() const { return static_cast<std::int32_t>(model().linearEqs.size()); }
std::int32_t IpmDualModel::nbInequalities() const {
  std::uint64_t count = 0;
  relaxation_->countInequalities(count);
  return static_cast<std::int32_t>(count);
}
std::int64_t IpmDualModel::constraintSize() const { return static_cast<std::int64_t>(countConstraintTerms(model())); }
double IpmDualModel::objectiveLowerBound() const { return model().domain.objectiveLowerBound; }
double IpmDualModel::objectiveUpperBound() const { return model().domain.objectiveUpperBound; }

void IpmDualModel::refreshBounds() {
  lower_ = model().domain.lowerBounds;
  upper_ = model().domain.upperBounds;
}

std::optional<double> IpmDualModel::fixedValue(std::int32_t j, double tolerance) const {
  const auto v = static_cast<std::size_t>(j);
  const double l = model().domain.lowerBounds[v];
  const double u = model().domain.upperBounds[v];
  if (l == u) return l;
  if (relativeAbsDifference(l, u) > tolerance) return std::nullopt;
  if (l <= 0.0 && 0.0 <= u) return 0.0;
  return (l + u) / 2;
}

void IpmDualModel::checkPoint(const IpmDecisionsVector& x) const {
  const auto n = static_cast<std::uint64_t>(nbVariables());
  if (x.size() != n) {
    throw std::invalid_argument("A point of an interior-point relaxation model has " + std::to_string(n) +
                                " entries, not " + std::to_string(x.size()) + ".");
  }
}

std::size_t IpmDualModel::inequalityOffset(const IpmMultipliersVector& multipliers) const {
  const std::uint64_t offset = multipliers.inequalityStart();
  const auto mE = static_cast<std::uint64_t>(nbEqualities());
  const auto mI = static_cast<std::uint64_t>(nbInequalities());
  if (offset < mE || offset + mI > multipliers.size()) {
    throw std::invalid_argument("The multipliers of an interior-point relaxation model need " + std::to_string(mE) +
                                " equality and " + std::to_string(mI) + " inequality entries.");
  }
  return static_cast<std::size_t>(offset);
}

void IpmDualModel::constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const auto n = static_cast<std::size_t>(nbVariables());
  const auto m = static_cast<std::size_t>(nbEqualities() + nbInequalities());
  if (out->size() != m + 2 * n) {
    throw std::invalid_argument("The constraint values of an interior-point relaxation model have " +
                                std::to_string(m + 2 * n) + " entries, not " + std::to_string(out->size()) + ".");
  }
  const std::vector<double>& point = x.values();
  std::size_t k = 0;
  visitRows(
      *relaxation_, [&](FactoredConstraint& row, DualRowKind) { (*out)[k++] = row.evaluate(point); },
      [&](const SparseLinearFunction& f) { (*out)[k++] = f.evaluate(point); });
  for (std::size_t j = 0; j < n; ++j) (*out)[k++] = lower_[j] - x[j];
  for (std::size_t j = 0; j < n; ++j) (*out)[k++] = x[j] - upper_[j];
}

void IpmDualModel::objectiveValue(const IpmDecisionsVector& x, double* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const CompensatedPair f = relaxation_->objective.value(x.values());
  CompensatedPair s{f.sum, 0.0};
  addCompensated(s, model().objective.constant);
  *out = f.error + s.error + s.sum;
}

void IpmDualModel::jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) {
  if (out == nullptr) return;
  checkPoint(x);
  out->clear();
  out->nbRows = nbEqualities() + nbInequalities();
  out->nbCols = nbVariables();
  const std::vector<double>& point = x.values();
  std::vector<std::uint64_t> indices;
  std::vector<double> values;
  std::int32_t k = 0;
  const auto append = [&](const std::vector<std::uint64_t>& columns, const std::vector<double>& coefficients) {
    for (std::size_t t = 0; t < columns.size(); ++t) {
      out->add(k, static_cast<std::int32_t>(columns[t]), coefficients[t]);
    }
    ++k;
  };
  visitRows(
      *relaxation_,
      [&](FactoredConstraint& row, DualRowKind) {
        prepareRow(row, point);
        indices.clear();
        values.clear();
        row.getGradient(&indices, &values);
        append(indices, values);
      },
      [&](const SparseLinearFunction& f) { append(f.indices, f.coefficients); });
}

void IpmDualModel::objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) {
  if (out == nullptr) return;
  checkPoint(x);
  if (out->size() != x.size()) {
    throw std::invalid_argument("The gradient of an interior-point relaxation model has " +
                                std::to_string(x.size()) + " entries, not " + std::to_string(out->size()) + ".");
  }
  ObjectiveRelaxation& objective = relaxation_->objective;
  // The penalty part reads the residuals of the last value call: refresh
  // them at x.
  objective.value(x.values());
  objective.prepareDerivatives(x.values());
  std::vector<double> g(x.size(), 0.0);
  objective.addGradientPlain(g);
  std::copy(g.begin(), g.end(), out->data());
}

void IpmDualModel::lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                     SparseTripletMatrix* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const std::size_t offset = inequalityOffset(multipliers);
  out->clear();
  out->nbRows = nbVariables();
  out->nbCols = nbVariables();
  // Triplets of the last getHessian times weight; a form coefficient on the
  // diagonal is half its Hessian entry.
  const auto append = [&](double weight, bool formCoefficients) {
    for (std::size_t t = 0; t < hessianValues_.size(); ++t) {
      const bool diagonal = hessianRows_[t] == hessianColumns_[t];
      const double scale = formCoefficients && diagonal ? 2.0 * weight : weight;
      out->add(static_cast<std::int32_t>(hessianRows_[t]), static_cast<std::int32_t>(hessianColumns_[t]),
               scale * hessianValues_[t]);
    }
  };
  const auto clearWork = [this] {
    hessianRows_.clear();
    hessianColumns_.clear();
    hessianValues_.clear();
  };
  clearWork();
  relaxation_->objective.hessianTriplets(&hessianRows_, &hessianColumns_, &hessianValues_);
  append(1.0, true);
  const std::vector<double>& point = x.values();
  const auto mE = static_cast<std::size_t>(nbEqualities());
  std::size_t i = 0;
  visitRows(
      *relaxation_,
      [&](FactoredConstraint& row, DualRowKind kind) {
        const double y = i < mE ? multipliers[i] : multipliers[offset + (i - mE)];
        ++i;
        if (kind == DualRowKind::Equality || kind == DualRowKind::Linear) return;
        prepareRow(row, point);
        clearWork();
        row.getHessian(&hessianRows_, &hessianColumns_, &hessianValues_);
        append(y, kind == DualRowKind::Quadratic);
      },
      [&](const SparseLinearFunction&) { ++i; });
}

double IpmDualModel::lagrangianBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                     bool withObjective, LagrangianParts* parts) {
  checkPoint(x);
  const std::size_t offset = inequalityOffset(multipliers);
  FactoredModel& m = model();
  const auto n = static_cast<std::size_t>(nbVariables());
  const auto mE = static_cast<std::size_t>(nbEqualities());
  const std::vector<double>& currentLower = m.domain.lowerBounds;
  const std::vector<double>& currentUpper = m.domain.upperBounds;
  // The box over which the linearisation is minimised: it holds the current
  // box, for which the rows are built, and the copies the solver ran in.
  std::vector<double> boxLower(n);
  std::vector<double> boxUpper(n);
  std::vector<double> point(n);
  for (std::size_t j = 0; j < n; ++j) {
    boxLower[j] = std::min(lower_[j], currentLower[j]);
    boxUpper[j] = std::max(upper_[j], currentUpper[j]);
    point[j] = std::fmin(std::fmax(x[j], currentLower[j]), currentUpper[j]);
  }

  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::vector<CompensatedPair> g(n);
  CompensatedPair s;
  std::size_t i = 0;
  if (parts != nullptr) {
    parts->rowMultipliers.assign(mE + static_cast<std::size_t>(nbInequalities()), 0.0);
    parts->gradient.assign(n, 0.0);
    parts->boxLower = boxLower;
    parts->boxUpper = boxUpper;
  }
  visitRows(
      *relaxation_,
      [&](FactoredConstraint& row, DualRowKind kind) {
        const bool equality = i < mE;
        const double y = equality ? multipliers[i] : std::fabs(multipliers[offset + (i - mE)]);
        ++i;
        if (y == 0.0 || !rowEntersBound(row, kind, m)) return;
        if (parts != nullptr) parts->rowMultipliers[i - 1] = y;
        const double v = row.evaluate(point);
        row.computeDerivatives(point);
        row.addScaledGradient(g, y);
        addCompensated(s, y * v);
      },
      [&](const SparseLinearFunction& f) {
        const double y = std::fabs(multipliers[offset + (i - mE)]);
        ++i;
        if (y == 0.0) return;
        if (parts != nullptr) parts->rowMultipliers[i - 1] = y;
        for (std::size_t t = 0; t < f.indices.size(); ++t) addCompensated(g[f.indices[t]], y * f.coefficients[t]);
        addCompensated(s, y * f.evaluate(point));
      });

  // Infeasibility: the constraint part stays positive over the box. A
  // component that pulls towards an infinite bound leaves the constraint
  // part unbounded below: no proof, but the objective may still make the
  // Lagrangian bounded, so the bound goes on.
  CompensatedPair certificate = s;
  bool provable = true;
  for (std::size_t j = 0; j < n && provable; ++j) {
    const double h = g[j].sum;
    if (!std::isfinite(h)) return -ipm_dual_model::kInf;
    if (h > 0.0) {
      provable = boxLower[j] != -ipm_dual_model::kInf;
      if (provable) addCompensated(certificate, h * (boxLower[j] - point[j]));
    } else if (h < 0.0) {
      provable = boxUpper[j] != ipm_dual_model::kInf;
      if (provable) addCompensated(certificate, h * (boxUpper[j] - point[j]));
    }
  }
  if (provable) {
    const double c = certificate.sum + certificate.error;
    if (!std::isfinite(c)) return -ipm_dual_model::kInf;
    if (c > (std::fabs(s.sum) + 1.0) * kInfeasibilityMargin) return ipm_dual_model::kInf;
  }

  if (withObjective) {
    ObjectiveRelaxation& objective = relaxation_->objective;
    // The value first: the gradient's penalty part reads the residuals it
    // caches, which must be those at the clipped point.
    CompensatedPair f = objective.value(point);
    objective.prepareDerivatives(point);
    objective.addGradient(g);
    addCompensated(f, m.objective.constant);
    s = addPairs(s, f);
  }
  if (parts != nullptr) {
    for (std::size_t j = 0; j < n; ++j) parts->gradient[j] = g[j].sum;
  }
  for (std::size_t j = 0; j < n; ++j) {
    const double h = g[j].sum;
    if (!std::isfinite(h)) return -ipm_dual_model::kInf;
    if (h > 0.0) {
      if (boxLower[j] == -ipm_dual_model::kInf) return -ipm_dual_model::kInf;
      addCompensated(s, h * (boxLower[j] - point[j]));
    } else {
      if (boxUpper[j] == ipm_dual_model::kInf) return -ipm_dual_model::kInf;
      addCompensated(s, h * (boxUpper[j] - point[j]));
    }
  }
  return finiteOrMinusInfinity(s.sum);
}

double IpmDualModel::dualBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) {
  return lagrangianBound(x, multipliers, true);
}

double IpmDualModel::dualBoundWithParts(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                        LagrangianParts* parts) {
  return lagrangianBound(x, multipliers, true, parts);
}

double IpmDualModel::infeasibilityBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) {
  return lagrangianBound(x, multipliers, false);
}

bool IpmDualModel::isConvexQcqp() const {
  const ConvexRelaxation& r = *relaxation_;
  return model().unaryRelations.empty() && r.oddPowerOver.empty() && r.oddPowerUnder.empty() &&
         r.productRelaxations.empty();
}

bool IpmDualModel::isConvexQp() const { return isConvexQcqp() && relaxation_->quadraticRelaxations.empty(); }

}  // namespace vorlan
