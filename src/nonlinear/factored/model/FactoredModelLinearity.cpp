/*
 * Answers read-only questions about a whole factored model through free functions, so callers can
 * work with just a forward declaration of the model. Two of them delegate to the model's own
 * members, and the third scans the domain's integer flags directly.
 */
#include "nonlinear/factored/model/FactoredModelLinearity.h"

#include <algorithm>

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

namespace vorlan {

bool isLinearFactoredModel(const FactoredModel& model) noexcept {
  return model.isLinear();
}

// False when the domain has no variables, since the search then ends at once.
bool hasIntegerVariables(const FactoredModel& model) noexcept {
  return std::find(model.domain.integer.begin(), model.domain.integer.end(), true) != model.domain.integer.end();
}

std::uint64_t countConstraintTerms(const FactoredModel& model) noexcept {
  // The member adds to its argument instead of assigning it, so the sum has to start at zero.
  std::uint64_t terms = 0;
  model.countConstraintTerms(terms);
  return terms;
}

}  // namespace vorlan
