/*
 * Presents a factored model to the interior-point method with its own rows, not a relaxation of
 * them. Values, Jacobian and Hessian are computed by the factored model and gathered here into the
 * solver's vectors and triplets, equalities first, then linear and quadratic inequalities. The
 * bounds used in the constraint values are copies that change only with refreshBounds, while the
 * other data is read from the factored model at each call. No dual bound is derived from this
 * model.
 */
#include "nonlinear/models/IpmPrimalModel.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

namespace ipm_primal_model {

// Lets a slightly negative eigenvalue pass as rounding: -1e-8 still counts as convex, -1e-7 does
// not.
constexpr double kConvexObjectiveTolerance = -1.5e-8;

// False means not shown to be convex: a quadratic part whose eigenvalues are unknown is refused
// too. Without quadratic terms the eigenvalues are not looked at.
bool hasConvexObjective(const SparseQuadraticFunction& f) {
  return f.nbQuadratic == 0 || (f.eigenvaluesKnown && f.minEigenvalue >= kConvexObjectiveTolerance);
}

}  // namespace ipm_primal_model

// Keeps only the addresses, so the parameters and the factored model must outlive this object. The
// factored model is changed here, as its quadratic functions are prepared before any evaluation.
IpmPrimalModel::IpmPrimalModel(const NlpParameters& parameters, FactoredModel& model)
    : parameters_(&parameters), model_(&model) {
  model_->prepareQuadraticFunctions();
  refreshBounds();
}

std::int64_t IpmPrimalModel::size() const { return static_cast<std::int64_t>(model_->size); }
std::int32_t IpmPrimalModel::nbVariables() const { return static_cast<std::int32_t>(model_->nbVariables); }

std::int32_t IpmPrimalModel::nbEqualities() const {
  std::uint64_t rows = 0;
  model_->countEqualityRows(rows);
  return static_cast<std::int32_t>(rows);
}

// Must count exactly the lists that constraintValues walks after the equalities; a list added to
// one and not the other would shift the rows against the blocks of the output vector.
std::int32_t IpmPrimalModel::nbInequalities() const {
  return static_cast<std::int32_t>(model_->linearIneqs.size() + model_->quadraticIneqs.size());
}

std::int64_t IpmPrimalModel::constraintSize() const {
  std::uint64_t terms = 0;
  model_->countConstraintTerms(terms);
  return static_cast<std::int64_t>(terms);
}

bool IpmPrimalModel::isConvex() const {
  return ipm_primal_model::hasConvexObjective(model_->objective) && model_->allConvex();
}

bool IpmPrimalModel::hasIntegers() const { return model_->nbGeneralIntegers + model_->nbBinaries != 0; }

double IpmPrimalModel::objectiveLowerBound() const { return model_->domain.objectiveLowerBound; }
double IpmPrimalModel::objectiveUpperBound() const { return model_->domain.objectiveUpperBound; }

// Until this is called, a bound changed in the domain does not reach the bound rows of
// constraintValues.
void IpmPrimalModel::refreshBounds() {
  lower_ = model_->domain.lowerBounds;
  upper_ = model_->domain.upperBounds;
}

// Reads the domain directly where the base method reads the copies. If the domain has been
// tightened to [2, 2] while the copies still hold [0, 5], the answer is 2.
std::optional<double> IpmPrimalModel::fixedValue(std::int32_t j, double tolerance) const {
  const auto k = static_cast<std::size_t>(j);
  return fixedBoundValue(model_->domain.lowerBounds[k], model_->domain.upperBounds[k], tolerance);
}

void IpmPrimalModel::checkPoint(const IpmDecisionsVector& x) const {
  if (x.size() != model_->nbVariables) {
    throw std::invalid_argument("The point of an interior-point factored model has " + std::to_string(x.size()) +
                                " entries, not " + std::to_string(model_->nbVariables) + ".");
  }
}

// A null out returns before x is checked, which lets evaluate be asked for the objective alone.
void IpmPrimalModel::constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const std::size_t n = model_->nbVariables;
  const auto mE = static_cast<std::size_t>(nbEqualities());
  const auto mI = static_cast<std::size_t>(nbInequalities());
  // With 3 variables, 2 equalities and 1 inequality the vector needs 2 + 1 + 6 = 9 entries.
  if (out->size() != mE + mI + 2 * n) {
    throw std::invalid_argument("The constraint values of an interior-point factored model have " +
                                std::to_string(mE + mI + 2 * n) + " entries, not " + std::to_string(out->size()) +
                                ".");
  }
  const std::vector<double>& point = x.values();
  std::vector<double> values;
  values.reserve(mE + mI);
  model_->appendEqualityValues(point, values);
  for (SparseLinearIneq& row : model_->linearIneqs) values.push_back(row.evaluate(point));
  for (SparseQuadraticIneq& row : model_->quadraticIneqs) values.push_back(row.evaluate(point));
  for (std::size_t k = 0; k < values.size(); ++k) (*out)[k] = values[k];
  writeBoundRows(x, *out);
}

void IpmPrimalModel::objectiveValue(const IpmDecisionsVector& x, double* out) {
  if (out == nullptr) return;
  checkPoint(x);
  // The constant joins the pair before sum and error are merged, so that low-order digits survive
  // cancellation. A pair (1e16, 1) with constant -1e16 gives 1; merging first would round the 1
  // away and give 0.
  CompensatedPair sum = model_->objective.evaluate(x.values());
  addCompensated(sum, model_->objective.constant);
  *out = sum.sum + sum.error;
}

void IpmPrimalModel::jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) {
  if (out == nullptr) return;
  checkPoint(x);
  out->clear();
  out->nbRows = nbEqualities() + nbInequalities();
  out->nbCols = nbVariables();
  // The running row number is handed from the equalities to the inequalities, which have to
  // continue the numbering for the triplets to match the order of constraintValues.
  std::int64_t row = 0;
  std::int64_t inequalities = 0;
  model_->appendEqualityJacobian(x.values(), *out, row);
  model_->appendInequalityJacobian(x.values(), *out, row, inequalities);
}

void IpmPrimalModel::objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) {
  if (out == nullptr) return;
  checkPoint(x);
  if (out->size() != model_->nbVariables) {
    throw std::invalid_argument("The gradient of an interior-point factored model has " +
                                std::to_string(model_->nbVariables) + " entries, not " + std::to_string(out->size()) +
                                ".");
  }
  SparseQuadraticFunction& f = model_->objective;
  // Fills the gradient cache inside the objective, which the loop below reads, so this call must
  // come first.
  f.computeGradient(x.values());
  std::vector<double> gradient(model_->nbVariables, 0.0);
  // The cache is indexed by position in the function's own variable list. With variables {2, 5}
  // and cached values {1.5, -3}, entries 2 and 5 receive them and the others stay 0.
  for (std::uint64_t p = 0; p < f.nbVariables; ++p) gradient[f.variables[p]] += f.gradient[p];
  for (std::size_t j = 0; j < gradient.size(); ++j) (*out)[j] = gradient[j];
}

void IpmPrimalModel::lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                       SparseTripletMatrix* out) {
  if (out == nullptr) return;
  checkPoint(x);
  const auto rows = static_cast<std::uint64_t>(nbEqualities()) + static_cast<std::uint64_t>(nbInequalities());
  // Entries beyond the rows are accepted: multipliers of bound rows may be present but are not
  // required, since those rows are linear and have no second derivatives.
  if (multipliers.size() < rows) {
    throw std::invalid_argument("The multipliers of an interior-point factored model need " + std::to_string(rows) +
                                " row entries, not " + std::to_string(multipliers.size()) + ".");
  }
  out->clear();
  out->nbRows = nbVariables();
  out->nbCols = nbVariables();
  // The objective's form stores c x_i^2 as (i, i, c): its Hessian entry is 2c.
  const SparseQuadraticFunction& f = model_->objective;
  // The objective has weight 1 and does not need x, as the second derivatives of a quadratic are
  // constant. For 3 x_0^2 + 4 x_0 x_1, held as (0, 0, 3) and (0, 1, 4), the entries added are 6
  // and 4.
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    const std::uint64_t i = f.quadFirst[t];
    const std::uint64_t j = f.quadSecond[t];
    const double c = f.quadCoefficients[t];
    out->add(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), i == j ? 2.0 * c : c);
  }
  model_->appendEqualityHessian(x.values(), multipliers.values(), *out);
  model_->appendInequalityHessian(x.values(), multipliers.values(), *out);
}

// Minus infinity is valid at any point and means that no bound is known, even when isConvex()
// holds.
double IpmPrimalModel::dualBound(const IpmDecisionsVector&, const IpmMultipliersVector&) {
  return -std::numeric_limits<double>::infinity();
}

// Minus infinity proves nothing about feasibility.
double IpmPrimalModel::infeasibilityBound(const IpmDecisionsVector&, const IpmMultipliersVector&) {
  return -std::numeric_limits<double>::infinity();
}

bool IpmPrimalModel::isConvexQcqp() const { return !hasIntegers() && model_->isConvexQuadratic(); }

// Without quadratic rows and relations only linear rows remain, so convexity rests on the
// objective alone.
bool IpmPrimalModel::isConvexQp() const {
  return ipm_primal_model::hasConvexObjective(model_->objective) && model_->quadraticEqs.empty() &&
         model_->quadraticIneqs.empty() && model_->countRelations() == 0;
}

}  // namespace vorlan
