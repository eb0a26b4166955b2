// The model's side of the presolve clean-up: compaction of the relation
// vectors once the presolve has marked relations deleted, and the
// normalization that brings the derived data and the integer bounds back
// in line with the rows that remain.
//
// A deleted relation carries kDeletedRelationField in its variable fields;
// compaction keeps the order of the survivors, so that the occurrence lists
// rebuilt afterwards list them as before, minus the removed ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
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

namespace {
namespace model_compaction {

template <class Relation>
bool isDeletedRelation(const Relation& r) {
  constexpr std::uint64_t kDeleted = FactoredModel::kDeletedRelationField;
  if constexpr (std::is_same_v<Relation, MinRelation> || std::is_same_v<Relation, MaxRelation>) {
    return r.result == kDeleted;
  } else if constexpr (std::is_same_v<Relation, BilinearRelation>) {
    return r.factor1 == kDeleted || r.factor2 == kDeleted || r.result == kDeleted;
  } else {
    return r.argument == kDeleted || r.result == kDeleted;
  }
}

// z = min(c) or z = max(c) without operands: it still says z = c, so the
// result is fixed before the relation goes; a constant that is not a
// number (the absent one included) leaves no value z can take.
template <class Relation>
bool removeEmptyMinMax(FactoredDomain& domain, const Relation& r) {
  if (!r.operands.empty()) return false;
  if (!std::isfinite(r.constant) || r.result >= domain.nbVariables()) {
    domain.consistent = false;
  } else {
    domain.restrictBounds(r.result, r.constant, r.constant);
  }
  return true;
}

// Removes, order kept, the relations `drop` selects; true when any went.
// `drop` sees every relation once, in order.
template <class Relation, class Drop>
bool compact(std::vector<Relation>& relations, Drop&& drop) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < relations.size(); ++i) {
    if (drop(relations[i])) continue;
    if (kept != i) relations[kept] = std::move(relations[i]);
    ++kept;
  }
  if (kept == relations.size()) return false;
  relations.erase(relations.begin() + static_cast<std::ptrdiff_t>(kept), relations.end());
  return true;
}

// The whole-number form of an integer variable's lower (upper) bound:
// rounded to the nearest integer, unless that would move it outward by
// more than the feasibility tolerance, where the inner integer is taken.
double wholeLowerBound(double lo, double tolerance) {
  const double r = std::floor(lo + 0.500001);
  return r < lo - tolerance ? std::ceil(lo - tolerance) : r;
}

double wholeUpperBound(double hi, double tolerance) {
  const double r = std::floor(hi + 0.500001);
  return r > hi + tolerance ? std::floor(hi + tolerance) : r;
}

}  // namespace model_compaction
}  // namespace

bool FactoredModel::removeDeletedRelations() {
  using model_compaction::compact;
  using model_compaction::isDeletedRelation;
  bool shrank = false;
  // Min and max relations without operands are settled here (the result
  // takes the constant) and go as well.
  shrank |= compact(minRelations, [this](const MinRelation& r) {
    return isDeletedRelation(r) || model_compaction::removeEmptyMinMax(domain, r);
  });
  shrank |= compact(maxRelations, [this](const MaxRelation& r) {
    return isDeletedRelation(r) || model_compaction::removeEmptyMinMax(domain, r);
  });
  const auto deleted = [](const auto& r) { return isDeletedRelation(r); };
  shrank |= compact(piecewiseRelations, deleted);
  shrank |= compact(comparisonRelations, deleted);
  shrank |= compact(absRelations, deleted);
  shrank |= compact(unaryRelations, deleted);
  shrank |= compact(trigoRelations, deleted);
  shrank |= compact(oddPowerRelations, deleted);
  shrank |= compact(productRelations, deleted);
  shrank |= compact(bilinearRelations, deleted);
  return shrank;
}

void FactoredModel::normalize() {
  prepareQuadraticFunctions();
  computeIntegralLinearEqs();
  computeIntegralLinearIneqs();
  computeIntegralQuadraticEqs();
  computeIntegralQuadraticIneqs();
  computeCurvatures();
  const double tolerance = parameters->epsilonFeas;
  clampIntegerBounds();
  for (std::uint64_t v = 0; v < nbVariables && domain.consistent; ++v) {
    if (!domain.integer[v]) continue;
    double lo = domain.lowerBounds[v];
    double hi = domain.upperBounds[v];
    if (domain.nonzero[v]) {
      if (lo == 0.0) lo = 1.0;
      if (hi == 0.0) hi = -1.0;
    }
    lo = model_compaction::wholeLowerBound(lo, tolerance);
    hi = model_compaction::wholeUpperBound(hi, tolerance);
    if (lo > hi) {
      domain.consistent = false;
      break;
    }
    domain.lowerBounds[v] = lo;
    domain.upperBounds[v] = hi;
  }
  countVariableKinds();
  size = 0;
  addConstraintSizes();
  size += 3 * nbVariables + objective.nbLinear + objective.nbQuadratic + 1;
}

}  // namespace vorlan
