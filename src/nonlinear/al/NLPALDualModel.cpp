/*
 * Presents a convex relaxation as scaled rows for the augmented Lagrangian and turns multipliers
 * into a dual bound. collectRows lines up pointers to the relaxation's own rows, followed by empty
 * slots for the cuts, with one factor per row. Derivative requests go through prepareAt, which
 * evaluates the objective and the non-cut rows at a point and leaves the results inside those
 * objects. Value requests and the bound touch the same objects, so they clear prepared_ to force a
 * new preparation. After the relaxation's rows change, resetConstraintRecords must run before
 * further evaluations.
 */
#include "nonlinear/al/NLPALDualModel.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredModelLinearity.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/models/IpmDualModel.h"

namespace vorlan {

namespace al_dual_model {

// A factor the method can divide by: finite and positive, else 1.
double usableFactor(double factor) noexcept { return std::isfinite(factor) && factor > 0.0 ? factor : 1.0; }

}  // namespace al_dual_model

// Keeps a plain pointer to the relaxation, which must outlive this object. n_ has to be set before
// collectRows, which sizes its work vectors from it.
NLPALDualModel::NLPALDualModel(const NlpParameters& parameters, ConvexRelaxation& relaxation)
    : AlSmoothModel(&parameters),
      relaxation_(&relaxation),
      bounding_(std::make_unique<IpmDualModel>(parameters, relaxation)) {
  n_ = static_cast<std::int32_t>(model().nbVariables);
  point_.assign(static_cast<std::size_t>(n_), 0.0);
  dense_.dimension = static_cast<std::uint64_t>(n_);
  setBoundsAsRows(false);
  collectRows();
  initRecords();
}

// Defined where IpmDualModel is a complete type, as deleting it requires.
NLPALDualModel::~NLPALDualModel() = default;

FactoredModel& NLPALDualModel::model() const noexcept { return *relaxation_->model; }

std::int64_t NLPALDualModel::size() const { return static_cast<std::int64_t>(model().size); }
std::int32_t NLPALDualModel::nbVariables() const { return n_; }
std::int32_t NLPALDualModel::nbEqualities() const { return static_cast<std::int32_t>(model().linearEqs.size()); }
std::int32_t NLPALDualModel::nbInequalities() const {
  std::uint64_t count = 0;
  relaxation_->countInequalities(count);
  return static_cast<std::int32_t>(count);
}
std::int64_t NLPALDualModel::constraintSize() const { return static_cast<std::int64_t>(countConstraintTerms(model())); }
const std::vector<double>& NLPALDualModel::lowerBounds() const { return model().domain.lowerBounds; }
const std::vector<double>& NLPALDualModel::upperBounds() const { return model().domain.upperBounds; }
double NLPALDualModel::objectiveLowerBound() const { return model().domain.objectiveLowerBound; }
double NLPALDualModel::objectiveUpperBound() const { return model().domain.objectiveUpperBound; }
double NLPALDualModel::objectiveConstant() const { return model().objective.constant; }

// The index k set here is shared by rows_, factors_, the weights w and the multipliers of
// safeDualBound, equalities first. Changing the order would pair multipliers with other rows. The
// pointers refer to elements of the relaxation's containers and go stale if those elements move.
void NLPALDualModel::collectRows() {
  ConvexRelaxation& r = *relaxation_;
  FactoredModel& m = model();
  rows_.clear();
  for (SparseLinearEq& row : m.linearEqs) rows_.push_back(&row);
  for (SparseLinearIneq& row : m.linearIneqs) rows_.push_back(&row);
  for (UnaryRelation& row : m.unaryRelations) rows_.push_back(&row);
  for (Relax2& row : r.linear.staticRelax2) rows_.push_back(&row);
  for (Relax2& row : r.linear.boundRelax2) rows_.push_back(&row);
  for (Relax3& row : r.linear.staticRelax3) rows_.push_back(&row);
  for (Relax3& row : r.linear.boundRelax3) rows_.push_back(&row);
  for (OddPowerOver& row : r.oddPowerOver) rows_.push_back(&row);
  for (OddPowerUnder& row : r.oddPowerUnder) rows_.push_back(&row);
  for (ProductRelaxation& row : r.productRelaxations) rows_.push_back(&row);
  for (SparseQuadraticRelaxation& row : r.quadraticRelaxations) rows_.push_back(&row);
  // Cuts have no row object, so their slots stay null and must be reached through cut(k). With 40
  // other rows and 3 cuts, firstCut_ is 40, rows_ has 43 slots and k = 41 means cutRows[1].
  firstCut_ = rows_.size();
  rows_.resize(rows_.size() + r.cutRows.size(), nullptr);

  factors_.assign(rows_.size(), 1.0);
  work_.assign(static_cast<std::size_t>(n_), 0.0);
  scratch_.assign(static_cast<std::size_t>(n_), 0.0);
  const NlpParameters& parameters = *params_;
  for (std::size_t k = 0; k < firstCut_; ++k) {
    FactoredConstraint& row = *rows_[k];
    // Invalid rows keep factor 1 and their place, so the numbering does not shift; cuts also keep
    // factor 1.
    if (!row.isValid()) continue;
    factors_[k] = al_dual_model::usableFactor(row.scalingFactor(parameters, lowerBounds(), upperBounds(), work_));
  }
  // The rows may be new objects that hold no derivatives for preparedX_, even if the point is
  // unchanged.
  prepared_ = false;
}

// Rows and factors are collected again before the base class resets its records, so that the
// records are reset against the current set of rows.
void NLPALDualModel::resetConstraintRecords() {
  collectRows();
  bounding_->refreshBounds();
  AlSmoothModel::resetConstraintRecords();
}

const SparseLinearFunction& NLPALDualModel::cut(std::size_t k) const { return relaxation_->cutRows[k - firstCut_]; }

// Returns the member point_, whose contents change at the next load.
const std::vector<double>& NLPALDualModel::load(const double* x) {
  std::copy(x, x + n_, point_.begin());
  return point_;
}

void NLPALDualModel::prepareAt(const double* x) {
  // Asking for many row gradients at one point therefore costs a single pass over the rows.
  if (prepared_ && std::equal(x, x + n_, preparedX_.begin())) return;
  const std::vector<double>& point = load(x);
  ObjectiveRelaxation& objective = relaxation_->objective;
  objective.value(point);
  objective.prepareDerivatives(point);
  // Values come before derivatives for each row, both at the same point. Cuts are left out because
  // their gradient is their constant coefficients.
  for (std::size_t k = 0; k < firstCut_; ++k) {
    rows_[k]->evaluate(point);
    rows_[k]->computeDerivatives(point);
  }
  preparedX_ = point;
  prepared_ = true;
}

double NLPALDualModel::objectiveValue(const double* x) {
  // Evaluating may replace what the objective holds for the prepared point, so the next derivative
  // call has to prepare again.
  prepared_ = false;
  const CompensatedPair f = relaxation_->objective.value(load(x));
  // The sum is kept with its accumulated rounding error, which is added back once at the end.
  return f.sum + f.error;
}

void NLPALDualModel::objectiveGradientAt(const double* x, double* g) {
  prepareAt(x);
  std::fill(g, g + n_, 0.0);
  std::vector<double>& gradient = scratch_;
  std::fill(gradient.begin(), gradient.end(), 0.0);
  // The relaxation adds into a vector of full length, so the shared scratch_ has to be zero
  // beforehand.
  relaxation_->objective.addGradientPlain(gradient);
  std::copy(gradient.begin(), gradient.end(), g);
  std::fill(gradient.begin(), gradient.end(), 0.0);
}

void NLPALDualModel::constraintValues(const double* x, double* c) {
  // The rows are about to be evaluated at a point that may differ from preparedX_.
  prepared_ = false;
  const std::vector<double>& point = load(x);
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    const double v = k < firstCut_ ? rows_[k]->evaluate(point) : cut(k).evaluate(point);
    c[k] = factors_[k] * v;
  }
}

void NLPALDualModel::constraintGradientAt(std::int32_t k, const double* x, SparseRow& row) {
  row.clear();
  const auto r = static_cast<std::size_t>(k);
  const double f = factors_[r];
  // A cut needs neither x nor a preparation: its gradient is its coefficients times the factor.
  if (r >= firstCut_) {
    const SparseLinearFunction& function = cut(r);
    for (std::size_t t = 0; t < function.indices.size(); ++t) {
      row.emplace_back(static_cast<std::int32_t>(function.indices[t]), f * function.coefficients[t]);
    }
    return;
  }
  prepareAt(x);
  rows_[r]->getGradient(&indices_, &values_);
  for (std::size_t t = 0; t < indices_.size(); ++t) {
    row.emplace_back(static_cast<std::int32_t>(indices_[t]), f * values_[t]);
  }
}

void NLPALDualModel::lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                              double* out) {
  prepareAt(x);
  std::vector<double>& product = scratch_;
  std::fill(product.begin(), product.end(), 0.0);
  std::vector<double>& direction = direction_;
  // The relaxation works on vectors, hence the copy of the raw array v.
  direction.assign(v, v + n_);
  relaxation_->objective.addHessianTimesVector(direction, product, w0);
  for (std::size_t k = 0; k < firstCut_; ++k) {
    // The caller's weight refers to the scaled row, so weight 3 with factor 0.25 applies 0.75 to
    // the unscaled one. Rows of zero weight and linear rows add no curvature, and for that reason
    // the loop also stops before the cuts.
    const double weight = w[k] * factors_[k];
    if (weight == 0.0 || rows_[k]->isLinear()) continue;
    rows_[k]->addScaledHessianProduct(direction, product, weight);
  }
  // The product is added to what out already holds.
  for (std::int32_t i = 0; i < n_; ++i) out[i] += product[static_cast<std::size_t>(i)];
  std::fill(product.begin(), product.end(), 0.0);
}

void NLPALDualModel::lagrangianHessianDense(const double* x, double w0, const double* w, double* out) {
  prepareAt(x);
  const std::size_t n = static_cast<std::size_t>(n_);
  dense_.values.assign(n * n, 0.0);
  relaxation_->objective.addDenseHessian(dense_);
  // addDenseHessian takes no weight, so w0 is applied afterwards. This must happen before the rows
  // are added, or their weights would be multiplied by w0 too.
  if (w0 != 1.0) {
    for (double& value : dense_.values) value *= w0;
  }
  for (std::size_t k = 0; k < firstCut_; ++k) {
    const double weight = w[k] * factors_[k];
    if (weight == 0.0 || rows_[k]->isLinear()) continue;
    rows_[k]->addScaledHessianDense(dense_, weight);
  }
  for (std::size_t e = 0; e < n * n; ++e) out[e] += dense_.values[e];
}

// Returns a lower bound on the relaxation's objective from the given point and multipliers. Input
// that cannot be used gives -INFINITY, a bound that holds trivially and cuts off nothing.
double NLPALDualModel::safeDualBound(const std::vector<double>& x, const std::vector<double>& equalityMultipliers,
                                     const std::vector<double>& inequalityMultipliers) {
  prepared_ = false;
  const auto n = static_cast<std::uint64_t>(n_);
  const auto mE = static_cast<std::uint64_t>(nbEqualities());
  const auto mI = static_cast<std::uint64_t>(nbInequalities());
  // The last test catches a relaxation whose row counts have changed since collectRows; factors_
  // would then no longer line up with the multipliers.
  if (x.size() < n || equalityMultipliers.size() < mE || inequalityMultipliers.size() < mI ||
      rows_.size() != mE + mI) {
    return -INFINITY;
  }
  IpmDecisionsVector point(n);
  for (std::uint64_t j = 0; j < n; ++j) point[j] = x[j];
  IpmMultipliersVector multipliers(mE, mI, n, n);
  // The multipliers belong to scaled rows while the bound uses unscaled ones. Since y * (f * c) =
  // (y * f) * c, a multiplier 4 on a row with factor 0.5 becomes 2.
  for (std::uint64_t k = 0; k < mE; ++k) multipliers[k] = equalityMultipliers[k] * factors_[k];
  for (std::uint64_t k = 0; k < mI; ++k) multipliers[mE + k] = inequalityMultipliers[k] * factors_[mE + k];
  for (std::uint64_t k = 0; k < mE + mI; ++k) {
    // A single NaN would spread through the whole bound.
    if (std::isnan(multipliers[k])) return -INFINITY;
  }
  // The variable bounds may have changed since the last call, so they are refreshed before the
  // bound is computed.
  bounding_->refreshBounds();
  return bounding_->dualBound(point, multipliers);
}

}  // namespace vorlan
