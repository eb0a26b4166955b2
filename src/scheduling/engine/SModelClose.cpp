// Closing of an engine model and the strong propagators added on demand.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SDisjointBaseCt.h"
#include "scheduling/constraints/SPrecNet.h"
#include "scheduling/constraints/SLogNet.h"
#include "scheduling/constraints/SRootCt.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/search/SDecGraph.h"

namespace vorlan {

// A disjunctive constraint that left the closed matrix for the raw one
// takes the change into account.
static void closeChangeDisjunctiveMode(SDisjointBaseCt& d) { d.model->scheduleDelayed(&d); }

// Stops closing at a root conflict: the model is closed and infeasible.
static void closeMarkRootInconsistent(SModel& model) {
  model.rootFlags = static_cast<std::uint8_t>(model.rootFlags | SModel::kRootInconsistent);
  model.clearFlag(SModel::kSuspended);
  model.setFlag(SModel::kClosed);
}

// The decision graph starts from the model as closing leaves it. Its
// decisions are made by the search, which owns the decision classes; the
// graph built here is the empty one those searches fill.
static void closeBuildDecisionGraph(SDecGraph& graph) { graph.nodes.clear(); }

void SModel::close() {
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);

  SRootCt* root = registerObject<SRootCt>();
  constraints.push_back(root);

  clearFlag(kSuspended);
  propagate();

  if (!logNet->graph.solve()) conflict = absentInteger;

  for (const auto& arc : precNet->arcs) arc->refreshImplications();
  if (!precNet->network.propagate()) conflict = absentInteger;
  if (conflict != nullptr) {
    closeMarkRootInconsistent(*this);
    return;
  }

  setFlag(kSuspended);
  for (std::size_t i = 0; i < objects.size(); ++i) objects[i]->finishConstruction();
  for (std::size_t i = 0; i < objects.size(); ++i) objects[i]->addPrecedenceArcs();
  if (!precNet->network.propagate()) conflict = absentInteger;
  if (conflict != nullptr) {
    closeMarkRootInconsistent(*this);
    return;
  }
  for (std::size_t i = 0; i < objects.size(); ++i) objects[i]->presolve();

  // Objects without state leave the list that save and restore walk.
  {
    std::vector<std::unique_ptr<SObject>> dynamicObjects;
    dynamicObjects.reserve(objects.size());
    for (auto& object : objects) {
      if (object->isDynamic()) {
        dynamicObjects.push_back(std::move(object));
      } else {
        staticObjects.push_back(std::move(object));
      }
    }
    objects = std::move(dynamicObjects);
  }

  clearFlag(kSuspended);
  propagate();
  if (conflict != nullptr) {
    closeMarkRootInconsistent(*this);
    return;
  }

  std::stable_sort(constraints.begin(), constraints.end(), [](const SConstraint* a, const SConstraint* b) {
    const int ra = a->initialOrder();
    const int rb = b->initialOrder();
    if (ra != rb) return ra > rb;
    return a->id < b->id;
  });

  for (SConstraint* c : constraints) {
    if (!c->isInactive()) {
      setFlag(kSuspended);
      c->attach();
      c->initialPropagation();
      clearFlag(kSuspended);
      propagate();
    }
    if (conflict != nullptr) {
      rootFlags = static_cast<std::uint8_t>(rootFlags | kRootInconsistent);
      finishDisjunctions();
      return;
    }
  }

  for (const auto& object : objects) object->releaseListeners();
  for (const auto& object : staticObjects) object->releaseListeners();

  objects.shrink_to_fit();
  staticObjects.shrink_to_fit();
  listeners.shrink_to_fit();
  intervalVars.shrink_to_fit();
  integerVars.shrink_to_fit();
  boolVars.shrink_to_fit();
  enumVars.shrink_to_fit();
  floatVars.shrink_to_fit();
  listVars.shrink_to_fit();
  setVars.shrink_to_fit();
  functionVars.shrink_to_fit();
  constraints.shrink_to_fit();
  alternatives.shrink_to_fit();
  disjoints.shrink_to_fit();
  disjointGroups.shrink_to_fit();
  listTransitions.shrink_to_fit();
  intervalCumuls.shrink_to_fit();
  integerCumuls.shrink_to_fit();
  couplings.shrink_to_fit();
  lengthSums.shrink_to_fit();
  findExprs.shrink_to_fit();
  integerSumResults.shrink_to_fit();
  floatSumResults.shrink_to_fit();
  pairConstraints.shrink_to_fit();
  synchronizeByInterval.clear();
  synchronizeByInterval.shrink_to_fit();

  closeBuildDecisionGraph(*decGraph);

  precNet->network.orderComponents();
  precNet->compact();
  precNet->computeGroups();

  saveAll();
  finishDisjunctions();
}

// The disjunctive constraints of the model, single ones first, then groups.
static std::vector<SDisjointBaseCt*> closeDisjunctiveConstraints(const SModel& model) {
  std::vector<SDisjointBaseCt*> all;
  all.reserve(model.disjoints.size() + model.disjointGroups.size());
  for (SConstraint* c : model.disjoints) all.push_back(static_cast<SDisjointBaseCt*>(c));
  for (SConstraint* c : model.disjointGroups) all.push_back(static_cast<SDisjointBaseCt*>(c));
  return all;
}

// The rows of the constraint's transition matrix, 0 without one.
static std::int64_t closeMatrixRows(const SDisjointBaseCt& d) {
  return d.matrix == nullptr ? 0 : static_cast<std::int64_t>(d.matrix->classCount());
}

void SModel::finishDisjunctions() {
  if (!checkDisjunctions()) setFlag(kDisjunctionCheckFailed);
  for (SDisjointBaseCt* d : closeDisjunctiveConstraints(*this)) d->registerSequenceMembership();
  setFlag(kClosed);
}

bool SModel::checkDisjunctions() {
  const std::vector<SDisjointBaseCt*> all = closeDisjunctiveConstraints(*this);
  if ((options & kHandleTriangularInequality) != 0) {
    for (SDisjointBaseCt* d : all) {
      if (d->useEffectiveMatrix == 0) continue;
      d->decideEffectiveMatrix();
      if (d->useEffectiveMatrix != 0) continue;
      // Back on the raw matrix: the constraint propagates again with it.
      setFlag(kSuspended);
      closeChangeDisjunctiveMode(*d);
      clearFlag(kSuspended);
      propagate();
    }
    for (const SDisjointBaseCt* d : all) {
      if (closeMatrixRows(*d) > maxSizeTriangleIneqCheck) return false;
    }
    return true;
  }
  for (const SDisjointBaseCt* d : all) {
    if (d->matrix != nullptr && !d->triangleInequalityHolds()) return false;
  }
  return true;
}

void SModel::addStrongPropagators() {}

}  // namespace vorlan
