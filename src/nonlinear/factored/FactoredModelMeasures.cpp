// Size measures of the factored model that the solver-side views over it
// and the primal heuristics read.
#include <cstdint>
#include <vector>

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

namespace factored_model_measures {

template <class Occurrence>
std::uint64_t listSize(const std::vector<std::vector<Occurrence>>& lists, std::uint64_t v) {
  return v < lists.size() ? lists[v].size() : 0;
}

}  // namespace factored_model_measures

std::uint64_t FactoredModel::countConstraintsByKind(std::uint64_t& accumulator) const {
  visitRelationKinds([&accumulator](const auto& relations) { accumulator += relations.size(); });
  return bilinearRelations.size();
}

void FactoredModel::countEqualityRows(std::uint64_t& accumulator) const {
  accumulator += linearEqs.size();
  countConstraintsByKind(accumulator);
  accumulator += quadraticEqs.size();
}

void FactoredModel::countConstraintTerms(std::uint64_t& accumulator) const {
  visitConstraintKinds([&accumulator](const auto& rows) {
    for (const auto& row : rows) accumulator += row.nbVariables();
  });
}

void FactoredModel::propagationWorkEstimate(std::uint64_t& accumulator) const {
  visitConstraintKinds([&accumulator](const auto& rows) {
    for (const auto& row : rows) {
      const std::uint64_t s = row.size();
      accumulator += s * s;
    }
  });
}

bool FactoredModel::isLinear() const {
  return countRelations() == 0 && quadraticEqs.empty() && quadraticIneqs.empty() && objective.nbQuadratic == 0;
}

std::uint64_t FactoredModel::constraintDegree(std::uint64_t v) const {
  using factored_model_measures::listSize;
  return listSize(linearEqOccurrences, v) + listSize(linearIneqOccurrences, v) + listSize(quadraticEqOccurrences, v) +
         listSize(quadraticIneqOccurrences, v);
}

std::uint64_t FactoredModel::degree(std::uint64_t v) const {
  std::uint64_t relations = 0;
  if (v < relationOccurrences.size()) {
    // A relation that names v twice is listed twice, next to itself.
    const std::vector<RelationOccurrence>& list = relationOccurrences[v];
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k == 0 || list[k] != list[k - 1]) ++relations;
    }
  }
  return constraintDegree(v) + relations;
}

}  // namespace vorlan
