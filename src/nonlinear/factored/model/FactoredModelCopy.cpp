// Copies of a factored model and the rebuilding of everything derived from
// its rows: each search configuration works on its own finalized copy.
#include <utility>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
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
#include "nonlinear/hooks/StopCallback.h"

namespace vorlan {

// Builds the copy from the primary data, rows, relations and domain, and lets finalize() derive
// the indexes again instead of copying them. Returns null when shouldStop holds at the end; an
// empty shouldStop never discards the copy.
std::unique_ptr<FactoredModel> FactoredModel::clone(const std::function<bool()>& shouldStop) const {
  auto copy = std::make_unique<FactoredModel>(*parameters);
  {
    // Long steps of the copy's finalize can be interrupted through it.
    StopCallback<void> stop(copy.get(), StopCallback<void>::Predicate(shouldStop));
    copy->keepQuadratic = keepQuadratic;
    copy->setTraceLevel(traceLevel());
    copy->domain.copyStateFrom(domain);
    // The working structures take the copied domain's state.
    copy->createSearchStructures();
    // Must precede finalize(), whose builders size their per-variable lists by nbVariables and
    // skip entries beyond it.
    copy->nbVariables = nbVariables;
    copy->size = size;
    copy->impliedInteger = impliedInteger;
    copy->objective = objective;
    copy->integralObjective = integralObjective;
    copy->restricted = restricted;
    copy->libraryPrimalTolerance = libraryPrimalTolerance;
    copy->libraryDualTolerance = libraryDualTolerance;
    copy->libraryIntegralityTolerance = libraryIntegralityTolerance;
    copy->libraryPrimalCeiling = libraryPrimalCeiling;
    copy->settledBandReach = settledBandReach;
    copy->settledBandRelation = settledBandRelation;
    copy->windowRows = windowRows;
    copy->freeBoundsClamped = freeBoundsClamped;
    copy->pendingClamps = pendingClamps;
    copy->linearEqs = linearEqs;
    copy->linearIneqs = linearIneqs;
    copy->minRelations = minRelations;
    copy->maxRelations = maxRelations;
    copy->piecewiseRelations = piecewiseRelations;
    copy->absRelations = absRelations;
    copy->unaryRelations = unaryRelations;
    copy->oddPowerRelations = oddPowerRelations;
    copy->trigoRelations = trigoRelations;
    copy->bilinearRelations = bilinearRelations;
    copy->productRelations = productRelations;
    copy->quadraticEqs = quadraticEqs;
    copy->quadraticIneqs = quadraticIneqs;
    copy->comparisonRelations = comparisonRelations;
    copy->originNodes = originNodes;
    copy->finalize();
  }
  // A stop during finalize() can leave curvatures at NaN yet marked known, so the copy is dropped.
  // The test runs after the callback's scope has closed, and a stop raised only now also discards
  // a completed copy.
  if (shouldStop && shouldStop()) return nullptr;
  return copy;
}

// The occurrence lists come first because buildImplicationTable() walks linearIneqOccurrences;
// with stale lists it would miss or misread two-variable rows.
void FactoredModel::finalize() {
  rebuildIndices();
  binaryRowIndex = buildLinearIndex();
  implicationTable = buildImplicationTable();
}

void FactoredModel::rebuildIndices() {
  // Fills the variable lists that the quadratic occurrences and the objective index read below.
  // Functions already marked prepared are skipped.
  prepareQuadraticFunctions();
  countVariableKinds();
  // Starting from zero keeps repeated rebuilds from adding up.
  size = 0;
  addConstraintSizes();
  // With 10 variables and an objective of 4 linear and 2 quadratic terms, this adds 30 + 4 + 2 + 1
  // = 37.
  size += 3 * nbVariables + objective.nbLinear + objective.nbQuadratic + 1;
  computeIntegralLinearEqs();
  computeIntegralLinearIneqs();
  computeIntegralQuadraticEqs();
  computeIntegralQuadraticIneqs();
  // Functions whose eigenvalues are marked known are skipped, so a later rebuild does not
  // recompute them.
  computeCurvatures();
  buildLinearOccurrences();
  buildQuadraticOccurrences();
  indexObjectiveTerms();
  // Reorders most relation kinds before listing them, so relation positions taken earlier may no
  // longer hold.
  indexRelations();
  resetSearchStructures();
}

}  // namespace vorlan
