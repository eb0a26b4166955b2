/*
 * Picks out, as the model reports its linear rows, those that set a sum of 0-1 variables against
 * 1, and appends them to the extractor's lists. The listener stays registered from construction to
 * destruction, so the model must outlive it.
 */
#include "nonlinear/factored/ExtractionListener.h"

#include <algorithm>

#include "nonlinear/factored/SparseLinearConstraint.h"

namespace vorlan {

ModelExtractor::ModelListener::ModelListener(FactoredModel& model_, ModelExtractor& extractor_)
    : model(&model_), extractor(&extractor_) {
  model->listeners.push_back(this);
}

ModelExtractor::ModelListener::~ModelListener() {
  std::erase(model->listeners, static_cast<FactoredModelListener*>(this));
}

bool ModelExtractor::ModelListener::isPartitionRow(const SparseLinearFunction& function) const {
  // The match is exact: x + y - 1 passes, its multiple 2x + 2y - 2 does not.
  if (function.constant != -1.0 || function.nbTerms < 2) return false;
  const FactoredDomain& domain = model->domain;
  for (std::uint64_t k = 0; k < function.nbTerms; ++k) {
    const std::uint64_t v = function.indices[k];
    // Bounds are the current ones, so a variable already fixed to 1 rejects the row.
    if (function.coefficients[k] != 1.0 || !domain.integer[v] || domain.lowerBounds[v] != 0.0 ||
        domain.upperBounds[v] != 1.0) {
      return false;
    }
  }
  return true;
}

void ModelExtractor::ModelListener::onLinearEq(const SparseLinearEq& row) {
  if (isPartitionRow(row)) extractor->partitionEqs.push_back(row);
}

void ModelExtractor::ModelListener::onLinearIneq(const SparseLinearIneq& row) {
  if (isPartitionRow(row)) extractor->partitionIneqs.push_back(row);
}

}  // namespace vorlan
