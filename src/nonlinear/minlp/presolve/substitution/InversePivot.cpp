/*
 * Builds a table from variable pairs to the constants of their product relations, then hands it to
 * the objective and to each live quadratic row, adding up the replacements they report. The
 * relations themselves are only read.
 */
#include "nonlinear/minlp/presolve/substitution/InversePivot.h"

#include <cstdint>
#include <unordered_map>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

void InversePivot::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  const std::uint64_t n = model.nbVariables;
  // Key second * n + first; the first relation in model order wins.
  std::unordered_map<std::uint64_t, double> products;
  for (const ProductRelation& relation : model.productRelations) {
    if (relation.argument >= n || relation.result >= n) continue;  // deleted
    // As argument < n, no two ordered pairs share a key: with n = 10, result 3 and argument 2 give
    // 32, the swapped pair 23.
    products.emplace(relation.result * n + relation.argument, relation.constant);
  }
  if (products.empty()) return;
  reductions += model.objective.substituteKnownProducts(products, n);
  for (SparseQuadraticEq& row : model.quadraticEqs) {
    // The self-comparison is false only for NaN, the mark of a deleted row.
    if (row.constant == row.constant) reductions += row.substituteKnownProducts(products, n);
  }
  for (SparseQuadraticIneq& row : model.quadraticIneqs) {
    if (row.constant == row.constant) reductions += row.substituteKnownProducts(products, n);
  }
  if (reductions > 0) {
    presolver.objectivePositionsValid = false;
    presolver.quadraticEqualityIndexValid = false;
    presolver.quadraticInequalityIndexValid = false;
  }
}

}  // namespace vorlan
