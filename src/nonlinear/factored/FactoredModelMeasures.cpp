// Size measures of the factored model that the solver-side views over it
// and the primal heuristics read.
#include <algorithm>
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

constexpr double kConvexityTolerance = -1.5e-8;

// Distinct variables of the quadratic terms.
std::uint64_t countQuadraticVariables(const SparseQuadraticFunction& f) {
  std::vector<std::uint64_t> variables;
  variables.reserve(2 * f.nbQuadratic);
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    variables.push_back(f.quadFirst[t]);
    variables.push_back(f.quadSecond[t]);
  }
  std::sort(variables.begin(), variables.end());
  return static_cast<std::uint64_t>(std::unique(variables.begin(), variables.end()) - variables.begin());
}

// The only quadratic term is a square.
bool isSingleSquare(const SparseQuadraticFunction& f) {
  return f.nbQuadratic == 1 && f.quadFirst[0] == f.quadSecond[0];
}

// A quadratic part that a nonlinear relaxation captures better than a
// linear one: a single square with a positive coefficient, or several terms
// that are convex together or dense (two terms or more per quadratic
// variable).
bool isQuadraticStructure(const SparseQuadraticFunction& f) {
  if (f.nbQuadratic == 1) return isSingleSquare(f) && f.quadCoefficients[0] > 0.0;
  if (f.nbQuadratic < 2) return false;
  if (f.eigenvaluesKnown && f.minEigenvalue >= kConvexityTolerance) return true;
  return f.nbQuadratic >= 2 * countQuadraticVariables(f);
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

std::uint64_t FactoredModel::countQuadraticStructures() const {
  using factored_model_measures::isQuadraticStructure;
  using factored_model_measures::isSingleSquare;
  std::uint64_t count = isQuadraticStructure(objective) ? 1 : 0;
  for (const SparseQuadraticIneq& row : quadraticIneqs) count += isQuadraticStructure(row) ? 1 : 0;
  for (const SparseQuadraticEq& row : quadraticEqs) count += (row.nbQuadratic >= 2 || isSingleSquare(row)) ? 1 : 0;
  return count + unaryRelations.size() + oddPowerRelations.size() + productRelations.size();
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
