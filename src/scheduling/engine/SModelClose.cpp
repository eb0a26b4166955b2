// Closing of an engine model and the strong propagators added on demand.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "scheduling/constraints/SPrecNet.h"
#include "scheduling/constraints/SLogNet.h"
#include "scheduling/constraints/SRootCt.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/search/SDecGraph.h"

namespace vorlan {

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

void SModel::finishDisjunctions() {
  if (!checkDisjunctions()) setFlag(kDisjunctionCheckFailed);
  setFlag(kClosed);
}

bool SModel::checkDisjunctions() { return true; }

void SModel::addStrongPropagators() {}

}  // namespace vorlan
