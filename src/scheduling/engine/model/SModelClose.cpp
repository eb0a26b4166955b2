// Closing of an engine model and the strong propagators added on demand.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/cumulative/SReservoirBalancePropagator.h"
#include "scheduling/constraints/networks/SRootCt.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SDecGraphBuilder.h"

namespace vorlan {

// A disjunctive constraint that left the closed matrix for the raw one
// takes the change into account.
static void closeChangeDisjunctiveMode(SDisjointBaseCt& d) { d.model->scheduleDelayed(&d); }

// Integer nodes whose strongly connected component holds no interval start
// or end are not linked to any interval.
static void closeUnlinkIntegerComponents(SPrecNet& net) {
  if (net.network.nodes().empty()) return;
  net.network.orderComponents();
  const auto count = static_cast<std::uint32_t>(net.network.nbComponents());
  for (std::uint32_t c = 0; c < count; ++c) {
    bool holdsInterval = false;
    for (auto* node : net.network.component(c)) {
      const auto* n = static_cast<const SPrecNetNode*>(node);
      holdsInterval = holdsInterval || n->isStart() || n->isEnd();
    }
    if (holdsInterval) continue;
    for (auto* node : net.network.component(c)) {
      auto* n = static_cast<SPrecNetNode*>(node);
      if (n->isInteger()) static_cast<SPrecNetIntegerNode*>(n)->linkedToInterval = false;
    }
  }
}

// The graph of a model whose root is infeasible: the final node alone, so
// that every closed model's graph ends with its final node.
static void closeFinalNodeOnly(SModel& model) {
  scheduling::SDecGraph& graph = *model.decGraph;
  if (!graph.nodes.empty()) return;
  scheduling::SDecGraphBuilder builder(model, scheduling::SDecGraphSwitches{true, true, false});
  builder.addDecision(std::make_unique<scheduling::SFixSoftDec>(), &builder.finalGroup);
  builder.contract();
  builder.transfer(graph);
  graph.compact();
}

// Stops closing at a root conflict: the model is closed and infeasible.
static void closeMarkRootInconsistent(SModel& model) {
  closeFinalNodeOnly(model);
  model.rootFlags = static_cast<std::uint8_t>(model.rootFlags | SModel::kRootInconsistent);
  model.clearFlag(SModel::kSuspended);
  model.setFlag(SModel::kClosed);
}

// The decision graph of the model as closing leaves it: the searches branch
// on its decisions. Built before the first save, so that the graph's first
// saved state is the one built here.
static void closeBuildDecisionGraph(SModel& model, scheduling::SDecGraph& graph) {
  scheduling::SDecGraphBuilder::build(model, graph, scheduling::SDecGraphSwitches{true, true, false});
  graph.compact();
}

void SModel::close() {
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);

  SRootCt* root = registerObject<SRootCt>();
  constraints.push_back(root);

  clearFlag(kSuspended);
  propagate();

  // The arcs read the solved logical network: nothing of the precedence
  // network runs once a conflict is known.
  if (conflict == nullptr && !logNet->graph.solve()) conflict = absentInteger;
  if (conflict == nullptr) {
    for (const auto& arc : precNet->arcs) arc->refreshImplications();
    if (!precNet->network.propagate()) conflict = absentInteger;
  }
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

  // By position: a first propagation may append to the list.
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    SConstraint* c = constraints[i];
    if (!c->isInactive()) {
      setFlag(kSuspended);
      c->attach();
      c->initialPropagation();
      clearFlag(kSuspended);
      propagate();
    }
    if (conflict != nullptr) {
      rootFlags = static_cast<std::uint8_t>(rootFlags | kRootInconsistent);
      closeFinalNodeOnly(*this);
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

  closeBuildDecisionGraph(*this, *decGraph);

  closeUnlinkIntegerComponents(*precNet);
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

// A cost computed in doubles as a budget quantity: truncated; a product
// that is not a finite number, or too large for the budget type, costs
// everything.
static std::uint64_t closeTruncatedCost(double product) {
  if (!std::isfinite(product)) return std::numeric_limits<std::uint64_t>::max();
  if (product <= 0.0) return 0;
  if (product >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(product);
}

// n ln n as a budget cost, the logarithm taken in round-to-nearest mode.
static std::uint64_t closeResourceCost(std::size_t n) {
  if (n == 0) return 0;
  const double x = static_cast<double>(n);
  return closeTruncatedCost(x * fpControlledLog(x));
}

// n * n as a budget quantity, the largest value when it does not fit.
static std::uint64_t closeSquareCost(std::size_t n) {
  const auto x = static_cast<std::uint64_t>(n);
  std::uint64_t square = 0;
  if (__builtin_mul_overflow(x, x, &square)) return std::numeric_limits<std::uint64_t>::max();
  return square;
}

// Edge finding over k pulses of v distinct minimal heights: ln(k) * (k v).
static std::uint64_t closeCumulEFCost(std::size_t k, std::size_t v) {
  if (k == 0 || v == 0) return 0;
  const double pulses = static_cast<double>(k);
  return closeTruncatedCost(fpControlledLog(pulses) * (pulses * static_cast<double>(v)));
}

namespace model_close {

// The strong propagators a cumul function over intervals is worth, and at
// which cost to each budget; none when its capacity is unbounded, when a
// height's presence is still open, or when even all heights at their
// largest fit under the capacity (no overload is possible).
struct CloseCumulPlan {
  bool eligible = false;
  std::uint64_t nfnlCost = 0;
  std::uint64_t efCost = 0;
};

CloseCumulPlan closeCumulPlan(const SFunctionPositiveIntervalCumulExpr& f) {
  CloseCumulPlan plan;
  // An upper profile left at its initial level bounds nothing.
  const std::int64_t capacity = f.maxLevelInHull();
  if (capacity >= SFunctionVar::kNoLowering) return plan;
  std::int64_t largest = 0;
  std::vector<std::int64_t> minima;
  minima.reserve(f.heights.size());
  for (const SIntegerVar* h : f.heights) {
    if (!h->isPresent() && !h->isAbsent()) return plan;
    // An absent height takes part in the propagators as a height of 0.
    if (h->isPresent()) largest = addIntValues(largest, h->getMax());
    minima.push_back(h->isPresent() ? h->getMin() : 0);
  }
  if (largest <= capacity) return plan;
  std::sort(minima.begin(), minima.end());
  const auto distinct = static_cast<std::size_t>(std::unique(minima.begin(), minima.end()) - minima.begin());
  plan.eligible = true;
  plan.nfnlCost = closeSquareCost(f.intervals.size());
  plan.efCost = closeCumulEFCost(f.intervals.size(), distinct);
  return plan;
}

}  // namespace model_close

// Spends cost from the budget when it is below what is left; the budget is
// read and lowered as an unsigned quantity.
static bool closeSpendBudget(std::int64_t& budget, std::uint64_t cost) {
  const std::uint64_t left = static_cast<std::uint64_t>(budget);
  if (cost >= left) return false;
  budget = static_cast<std::int64_t>(left - cost);
  return true;
}

// Not-first/not-last (n * n of cumulNFNLBudget) and edge finding
// (ln(n) * n * v of cumulEFBudget) for the cumul functions over intervals
// that can be overloaded.
static void closeAddCumulPropagators(SModel& model) {
  // Fewest pulses first, as for the disjunctive constraints.
  std::vector<SFunctionPositiveIntervalCumulExpr*> byPulses;
  byPulses.reserve(model.intervalCumuls.size());
  for (SConstraint* c : model.intervalCumuls) byPulses.push_back(static_cast<SFunctionPositiveIntervalCumulExpr*>(c));
  std::stable_sort(byPulses.begin(), byPulses.end(),
                   [](const SFunctionPositiveIntervalCumulExpr* a, const SFunctionPositiveIntervalCumulExpr* b) {
                     return a->intervals.size() < b->intervals.size();
                   });
  for (SFunctionPositiveIntervalCumulExpr* f : byPulses) {
    const model_close::CloseCumulPlan plan = model_close::closeCumulPlan(*f);
    if (!plan.eligible) continue;
    const bool withNfnl = closeSpendBudget(model.cumulNFNLBudget, plan.nfnlCost);
    const bool withEdgeFinding = closeSpendBudget(model.cumulEFBudget, plan.efCost);
    if (withNfnl || withEdgeFinding) f->createCumulPropagators(withNfnl, withEdgeFinding);
  }
}

// Reservoir balance for each integer cumul function, n * n of
// reservoirBalanceBudget over n steps.
static void closeAddReservoirPropagators(SModel& model) {
  for (SConstraint* c : model.integerCumuls) {
    auto* r = static_cast<SFunctionIntegerCumulExpr*>(c);
    if (!closeSpendBudget(model.reservoirBalanceBudget, closeSquareCost(r->positions.size()))) continue;
    r->addDependentPropagator(model.create<SReservoirBalancePropagator>(r));
  }
}

void SModel::addStrongPropagators() {
  // Disjunctive constraints, fewest intervals first, so that the budgets
  // cover as many constraints as they can.
  std::vector<SDisjointCt*> byCount;
  byCount.reserve(disjoints.size());
  for (SConstraint* c : disjoints) byCount.push_back(static_cast<SDisjointCt*>(c));
  std::stable_sort(byCount.begin(), byCount.end(),
                   [](const SDisjointCt* a, const SDisjointCt* b) { return a->size() < b->size(); });
  const bool runNow = isClosed() && (options & kStrongPropagation) != 0;
  for (SDisjointCt* d : byCount) {
    const std::uint64_t cost = closeResourceCost(d->size());
    if (closeSpendBudget(disjointNFNLBudget, cost)) {
      SPropagator* p = d->addNFNLPropagator();
      if (runNow) p->delayedPropagation();
    }
    if (closeSpendBudget(disjointEFBudget, cost)) {
      SPropagator* p = d->addEFPropagator();
      if (runNow) p->delayedPropagation();
    }
  }
  closeAddCumulPropagators(*this);
  closeAddReservoirPropagators(*this);
}

void SModel::enterCompleteSearchMode() {
  options = static_cast<std::uint8_t>(options | kCompleteSearchMode | kStrongPropagation);
  // Added with strong propagation already on, each new propagator runs at
  // once on the current state.
  if ((options & kStrongPropagatorsAdded) == 0) {
    addStrongPropagators();
    options = static_cast<std::uint8_t>(options | kStrongPropagatorsAdded);
  }
}

}  // namespace vorlan
