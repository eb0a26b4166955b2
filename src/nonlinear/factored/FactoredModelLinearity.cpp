/*
 * Answers structural questions about a factored model by reading its current state, without
 * changing it.
 */
#include "nonlinear/factored/FactoredModelLinearity.h"

#include <algorithm>

#include "nonlinear/factored/AbsRelation.h"
#include "nonlinear/factored/BilinearRelation.h"
#include "nonlinear/factored/ComparisonRelation.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/MinMaxRelation.h"
#include "nonlinear/factored/OddPowerRelation.h"
#include "nonlinear/factored/PiecewiseRelation.h"
#include "nonlinear/factored/ProductRelation.h"
#include "nonlinear/factored/SparseLinearConstraint.h"
#include "nonlinear/factored/SparseQuadraticConstraint.h"
#include "nonlinear/factored/TrigoRelation.h"
#include "nonlinear/factored/UnaryRelation.h"

namespace vorlan {

// A quadratic row makes the model nonlinear by its presence alone, even with no quadratic terms.
bool isLinearFactoredModel(const FactoredModel& model) noexcept {
  return model.isLinear();
}

// Binaries count, being integers bounded by [0, 1]; an empty domain gives false.
bool hasIntegerVariables(const FactoredModel& model) noexcept {
  return std::find(model.domain.integer.begin(), model.domain.integer.end(), true) != model.domain.integer.end();
}

std::uint64_t countConstraintTerms(const FactoredModel& model) noexcept {
  // The member adds to its argument instead of setting it, so the sum must start at 0.
  std::uint64_t terms = 0;
  model.countConstraintTerms(terms);
  return terms;
}

}  // namespace vorlan
