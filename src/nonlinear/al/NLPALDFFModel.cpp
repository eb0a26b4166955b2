#include "nonlinear/al/NLPALDFFModel.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/models/IpmModel.h"

namespace vorlan {

NLPALDFFModel::NLPALDFFModel(std::unique_ptr<IpmModel> source, const NlpParameters* params, bool secondDerivatives)
    : AlSmoothModel(params),
      source_(std::move(source)),
      secondDerivatives_(secondDerivatives),
      n_(source_->nbVariables()),
      mE_(source_->nbEqualities()),
      mI_(source_->nbInequalities()),
      x_(static_cast<std::uint64_t>(n_)),
      rows_(static_cast<std::uint64_t>(mE_), static_cast<std::uint64_t>(mI_), static_cast<std::uint64_t>(n_),
            static_cast<std::uint64_t>(n_)),
      gradient_(static_cast<std::uint64_t>(n_)),
      weights_(static_cast<std::uint64_t>(mE_), static_cast<std::uint64_t>(mI_), static_cast<std::uint64_t>(n_),
               static_cast<std::uint64_t>(n_)) {
  setBoundsAsRows(false);
  initRecords();
}

NLPALDFFModel::~NLPALDFFModel() = default;

std::int64_t NLPALDFFModel::size() const { return source_->size(); }
std::int32_t NLPALDFFModel::nbVariables() const { return n_; }
std::int32_t NLPALDFFModel::nbEqualities() const { return mE_; }
std::int32_t NLPALDFFModel::nbInequalities() const { return mI_; }
std::int64_t NLPALDFFModel::constraintSize() const { return source_->constraintSize(); }
bool NLPALDFFModel::isConvex() const { return source_->isConvex(); }
const std::vector<double>& NLPALDFFModel::lowerBounds() const { return source_->lowerBounds(); }
const std::vector<double>& NLPALDFFModel::upperBounds() const { return source_->upperBounds(); }

void NLPALDFFModel::load(const double* x) { std::copy(x, x + n_, x_.data()); }

double NLPALDFFModel::objectiveValue(const double* x) {
  load(x);
  double f = 0.0;
  source_->objectiveValue(x_, &f);
  return f;
}

void NLPALDFFModel::objectiveGradientAt(const double* x, double* g) {
  load(x);
  source_->objectiveGradient(x_, &gradient_);
  std::copy(gradient_.data(), gradient_.data() + n_, g);
}

void NLPALDFFModel::computeFactors(const double* x) {
  const std::size_t m = static_cast<std::size_t>(mE_ + mI_);
  factors_.assign(m, 1.0);
  load(x);
  source_->jacobian(x_, &triplets_);
  std::vector<double> largest(m, 0.0);
  for (std::size_t e = 0; e < triplets_.entryCount(); ++e) {
    const std::size_t row = static_cast<std::size_t>(triplets_.rows[e]);
    if (row < m && std::isfinite(triplets_.values[e])) largest[row] = std::max(largest[row], std::fabs(triplets_.values[e]));
  }
  for (std::size_t k = 0; k < m; ++k) {
    factors_[k] = largest[k] > 1.0 ? 1.0 / largest[k] : 1.0;
    // The violation tolerance stays the same in the row's own units.
    records_[k].tolerance = params_->epsilonFeas * factors_[k];
  }
  jacobianValid_ = false;
}

void NLPALDFFModel::constraintValues(const double* x, double* c) {
  if (factors_.empty()) computeFactors(x);
  load(x);
  source_->constraintValues(x_, &rows_);
  for (std::int32_t k = 0; k < mE_ + mI_; ++k) c[k] = rows_[static_cast<std::uint64_t>(k)] * factors_[static_cast<std::size_t>(k)];
}

void NLPALDFFModel::buildJacobian(const double* x) {
  if (jacobianValid_ && std::equal(x, x + n_, jacobianX_.begin())) return;
  load(x);
  source_->jacobian(x_, &triplets_);
  jacobianRows_.assign(static_cast<std::size_t>(mE_ + mI_), SparseRow{});
  for (std::size_t e = 0; e < triplets_.entryCount(); ++e) {
    const std::int32_t row = triplets_.rows[e];
    if (row < 0 || row >= mE_ + mI_) continue;
    jacobianRows_[static_cast<std::size_t>(row)].push_back(
        {triplets_.cols[e], triplets_.values[e] * rowFactor(row)});
  }
  jacobianX_.assign(x, x + n_);
  jacobianValid_ = true;
}

void NLPALDFFModel::constraintGradientAt(std::int32_t k, const double* x, SparseRow& row) {
  buildJacobian(x);
  row = jacobianRows_[static_cast<std::size_t>(k)];
}

void NLPALDFFModel::buildHessian(const double* x, double w0, const double* w) {
  const std::size_t m = static_cast<std::size_t>(mE_ + mI_);
  if (hessianValid_ && w0 == hessianW0_ && std::equal(x, x + n_, hessianX_.begin()) &&
      std::equal(w, w + m, hessianW_.begin())) {
    return;
  }
  load(x);
  for (std::size_t k = 0; k < weights_.size(); ++k) {
    weights_[k] = k < m ? w[k] * rowFactor(static_cast<std::int32_t>(k)) / w0 : 0.0;
  }
  source_->lagrangianHessian(x_, weights_, &hessian_);
  // The source's Lagrangian has objective weight 1.
  if (w0 != 1.0) {
    for (double& v : hessian_.values) v *= w0;
  }
  hessianX_.assign(x, x + n_);
  hessianW_.assign(w, w + m);
  hessianW0_ = w0;
  hessianValid_ = true;
}

void NLPALDFFModel::lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                             double* out) {
  buildHessian(x, w0, w);
  for (std::size_t e = 0; e < hessian_.entryCount(); ++e) {
    const std::int32_t i = hessian_.rows[e], j = hessian_.cols[e];
    const double a = hessian_.values[e];
    out[i] += a * v[j];
    if (i != j) out[j] += a * v[i];
  }
}

void NLPALDFFModel::lagrangianHessianDense(const double* x, double w0, const double* w, double* out) {
  buildHessian(x, w0, w);
  const std::size_t n = static_cast<std::size_t>(n_);
  for (std::size_t e = 0; e < hessian_.entryCount(); ++e) {
    const std::size_t i = static_cast<std::size_t>(hessian_.rows[e]), j = static_cast<std::size_t>(hessian_.cols[e]);
    out[i * n + j] += hessian_.values[e];
    if (i != j) out[j * n + i] += hessian_.values[e];
  }
}

}  // namespace vorlan
