/*
 * Copies the caller's raw point into a member vector, asks the owned interior-point model for
 * values or derivatives there, and scales what concerns the rows by per-row factors. The first
 * constraintValues call sets those factors and drops derivatives cached before it. Jacobian and
 * Hessian are kept with the point and weights they belong to, so product, dense and sparse
 * requests for the same data share one source evaluation. The sparse form sorts that Hessian into
 * a position list collected on first use. The buffers are members, so one object serves one
 * evaluation at a time.
 */
#include "nonlinear/al/NLPALDFFModel.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/models/IpmModel.h"

namespace vorlan {

// The sizes are read through source_, since the parameter has been moved from, and the vectors are
// sized from them; source_, n_, mE_ and mI_ must therefore stay declared ahead of those vectors in
// the class. A source that is no IpmDffModel leaves graph_ null, which makes the objective bounds
// infinite and keeps the Hessian dense.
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
  if (const auto* dffModel = dynamic_cast<const IpmDffModel*>(source_.get())) graph_ = &dffModel->machinery().dff();
  if (secondDerivatives_ && graph_ != nullptr) {
    sparseHessian_ = true;
    for (std::uint64_t node = 0; node < graph_->nbNodes; ++node) {
      const auto type = static_cast<DffNodeType>(graph_->nodeType(node));
      if (type == DffNodeType::Min || type == DffNodeType::Max || type == DffNodeType::SMin ||
          type == DffNodeType::SMax) {
        sparseHessian_ = false;
        break;
      }
    }
  }
}

// A maximised objective is treated as the minimisation of its negative, so its bounds swap places
// and change sign: a maximised node in [2, 5] has lower bound -5 here and upper bound -2 in
// objectiveUpperBound.
double NLPALDFFModel::objectiveLowerBound() const {
  if (graph_ == nullptr || graph_->objectives.empty()) return -INFINITY;
  const std::uint64_t node = graph_->objectives[0];
  return graph_->minimizeObjective[0] ? graph_->lower[node] : -graph_->upper[node];
}

double NLPALDFFModel::objectiveUpperBound() const {
  if (graph_ == nullptr || graph_->objectives.empty()) return INFINITY;
  const std::uint64_t node = graph_->objectives[0];
  return graph_->minimizeObjective[0] ? graph_->upper[node] : -graph_->lower[node];
}

// Defined here because the header merely forward-declares IpmModel, and unique_ptr needs the
// complete type to delete it.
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

// Takes the largest finite Jacobian magnitude of each row at x and scales down rows above 1; small
// rows are not scaled up. A NaN or infinite entry is ignored, so it cannot turn a factor into 0 or
// NaN.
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
    // A row whose largest entry is 50 gets factor 0.02 and a tolerance of 0.02 * epsilonFeas; one
    // whose largest entry is 0.5 keeps factor 1.
    factors_[k] = largest[k] > 1.0 ? 1.0 / largest[k] : 1.0;
    // The violation tolerance stays the same in the row's own units.
    records_[k].tolerance = params_->epsilonFeas * factors_[k];
  }
  // Derivatives built earlier used factor 1 for the rows, so they must not be reused with the new
  // factors.
  jacobianValid_ = false;
  hessianValid_ = false;
}

void NLPALDFFModel::constraintValues(const double* x, double* c) {
  // An empty factors_ means that no scaling has been chosen yet; until then rowFactor returns 1.
  if (factors_.empty()) computeFactors(x);
  load(x);
  source_->constraintValues(x_, &rows_);
  for (std::int32_t k = 0; k < mE_ + mI_; ++k) c[k] = rows_[static_cast<std::uint64_t>(k)] * factors_[static_cast<std::size_t>(k)];
}

void NLPALDFFModel::buildJacobian(const double* x) {
  // The flag is tested first because jacobianX_ is empty until the first build. The point must
  // match exactly, component by component.
  if (jacobianValid_ && std::equal(x, x + n_, jacobianX_.begin())) return;
  load(x);
  source_->jacobian(x_, &triplets_);
  jacobianRows_.assign(static_cast<std::size_t>(mE_ + mI_), SparseRow{});
  for (std::size_t e = 0; e < triplets_.entryCount(); ++e) {
    const std::int32_t row = triplets_.rows[e];
    if (row < 0 || row >= mE_ + mI_) continue;
    // Repeated triplets for one position stay separate entries of the row, and their sum is the
    // derivative.
    jacobianRows_[static_cast<std::size_t>(row)].push_back(
        {triplets_.cols[e], triplets_.values[e] * rowFactor(row)});
  }
  jacobianX_.assign(x, x + n_);
  jacobianValid_ = true;
}

void NLPALDFFModel::constraintGradientAt(std::int32_t k, const double* x, SparseRow& row) {
  buildJacobian(x);
  row = jacobianRows_[static_cast<std::size_t>(k)];
  // The columns are known, and sorted as binary_search needs, once collectStructure has run. An
  // unexpected column still reaches the caller in row, but is counted so that isHessianValid turns
  // false.
  if (sparseHessian_ && structureCollected_) {
    const std::vector<std::int32_t>& columns = rowColumns_[static_cast<std::size_t>(k)];
    for (const auto& [j, a] : row) {
      if (!std::binary_search(columns.begin(), columns.end(), j)) ++missedEntries_;
    }
  }
}

// Leaves in hessian_ one triangle of w0 * objective + sum of w[k] * factor[k] * row k,
// differentiated twice. w0 must be nonzero, because the row weights are divided by it.
void NLPALDFFModel::buildHessian(const double* x, double w0, const double* w) {
  const std::size_t m = static_cast<std::size_t>(mE_ + mI_);
  if (hessianValid_ && w0 == hessianW0_ && std::equal(x, x + n_, hessianX_.begin()) &&
      std::equal(w, w + m, hessianW_.begin())) {
    return;
  }
  load(x);
  for (std::size_t k = 0; k < weights_.size(); ++k) {
    // With w0 = 2, w[k] = 6 and factor 0.5 the source receives 1.5, and the multiplication by w0
    // below restores 3 = 6 * 0.5. Entries past the rows get weight 0.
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

// Adds to out without clearing it, so the caller provides the starting values.
void NLPALDFFModel::lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                             double* out) {
  buildHessian(x, w0, w);
  for (std::size_t e = 0; e < hessian_.entryCount(); ++e) {
    const std::int32_t i = hessian_.rows[e], j = hessian_.cols[e];
    const double a = hessian_.values[e];
    out[i] += a * v[j];
    // An off-diagonal entry is stored once but stands for two symmetric ones; a diagonal entry
    // must not be added twice.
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

// ------------------------------------------------- sparse second derivatives

void NLPALDFFModel::collectStructure() {
  // Runs once per object; later calls return at once and the positions keep their order, which
  // lagrangianHessianValues relies on.
  if (structureCollected_) return;
  structureCollected_ = true;
  const std::size_t n = static_cast<std::size_t>(n_);
  const std::size_t m = static_cast<std::size_t>(mE_ + mI_);
  std::vector<double> point(n);
  const std::vector<double>& lower = lowerBounds();
  const std::vector<double>& upper = upperBounds();
  for (std::size_t j = 0; j < n; ++j) {
    // Bounds [2, 9] give 2, [-7, -3] give -3 and [-1, 4] give 0; a bound that is not finite falls
    // back to 0.
    point[j] = lower[j] > 0.0 ? lower[j] : (upper[j] < 0.0 ? upper[j] : 0.0);
    if (!std::isfinite(point[j])) point[j] = 0.0;
  }
  const std::vector<double> ones(m, 1.0);
  buildHessian(point.data(), 1.0, ones.data());
  positionList_.clear();
  positionIndex_.clear();
  for (std::size_t e = 0; e < hessian_.entryCount(); ++e) {
    const std::int32_t i = std::min(hessian_.rows[e], hessian_.cols[e]);
    const std::int32_t j = std::max(hessian_.rows[e], hessian_.cols[e]);
    // Swapping to i <= j first gives both orders of a pair the same key: with n = 10, (3, 1) and
    // (1, 3) both become 13.
    const std::uint64_t key = static_cast<std::uint64_t>(i) * n + static_cast<std::uint64_t>(j);
    // A position met again fails to insert and keeps its first index, so the list has no
    // duplicates and index and list stay in step.
    if (positionIndex_.emplace(key, static_cast<std::uint32_t>(positionList_.size())).second) {
      positionList_.emplace_back(i, j);
    }
  }
  // The row factors may still be unset here, which does no harm because the column numbers alone
  // are used.
  buildJacobian(point.data());
  rowColumns_.assign(m, {});
  for (std::size_t k = 0; k < m; ++k) {
    std::vector<std::int32_t>& columns = rowColumns_[k];
    for (const auto& [j, a] : jacobianRows_[k]) columns.push_back(j);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  }
}

void NLPALDFFModel::lagrangianHessianPositions(PositionList& positions) {
  if (!sparseHessian_) {
    AlSmoothModel::lagrangianHessianPositions(positions);
    return;
  }
  collectStructure();
  positions = positionList_;
}

void NLPALDFFModel::lagrangianHessianValues(const double* x, double w0, const double* w, double* values) {
  if (!sparseHessian_) {
    AlSmoothModel::lagrangianHessianValues(x, w0, w, values);
    return;
  }
  // Must come before buildHessian: on first use it fills hessian_ at its own point with unit
  // weights, which would overwrite the Hessian wanted at x.
  collectStructure();
  buildHessian(x, w0, w);
  std::fill(values, values + positionList_.size(), 0.0);
  const std::uint64_t n = static_cast<std::uint64_t>(n_);
  for (std::size_t e = 0; e < hessian_.entryCount(); ++e) {
    const std::int32_t i = std::min(hessian_.rows[e], hessian_.cols[e]);
    const std::int32_t j = std::max(hessian_.rows[e], hessian_.cols[e]);
    const auto it = positionIndex_.find(static_cast<std::uint64_t>(i) * n + static_cast<std::uint64_t>(j));
    if (it == positionIndex_.end()) {
      ++missedEntries_;
      continue;
    }
    // Triplets sharing a position are summed, in the order given by lagrangianHessianPositions.
    values[it->second] += hessian_.values[e];
  }
}

void NLPALDFFModel::constraintGradientColumns(std::int32_t k, std::vector<std::int32_t>& columns) {
  if (!sparseHessian_) {
    AlSmoothModel::constraintGradientColumns(k, columns);
    return;
  }
  // The columns can be asked for before any evaluation, so the structure is collected on demand.
  collectStructure();
  columns = rowColumns_[static_cast<std::size_t>(k)];
}

}  // namespace vorlan
