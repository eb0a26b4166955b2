#include "routing/VrpRoutingTask.h"

#include <cstddef>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "routing/ObjectiveBoundGraph.h"
#include "routing/VrpBcpBounderEngine.h"
#include "routing/VrpEnvironment.h"
#include "routing/VrpStatistics.h"
#include "routing/packing/PackingModel.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionalAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/messaging/MessageBus.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace vrp_routing_task {

bool isCollectionDecision(const BModel& model, std::uint32_t e) {
  const auto o = model.op(e);
  return o == op::kList || o == op::kSet;
}

const VrpModel* routingModelOf(const VrpRoutingTask::ModelSlot& slot) {
  if (slot.model == nullptr || slot.model->kind() != 0) return nullptr;
  return static_cast<const VrpModel*>(slot.model.get());
}

// A cost bound this large is no bound the task can use: the engines report
// such values when they found no solution at all, which proves nothing.
constexpr double kHugeBound = 1e32;

// The number of trucks an upper bound on the used count allows.
std::int64_t truckCountOf(double value) {
  if (value == std::numeric_limits<double>::infinity()) return 2147483647;
  const double rounded = std::floor(value + 0.5 + 1e-6);
  if (std::isnan(rounded) || rounded < -9.2e18 || rounded > 9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// The node numbers of a list value as the user's elements.
std::vector<std::int64_t> elementsOf(const std::vector<std::uint32_t>& nodes) {
  return {nodes.begin(), nodes.end()};
}

}  // namespace vrp_routing_task

VrpRoutingTask::VrpRoutingTask(VrpEnvironment& environment)
    : VrpTask(environment.solver(), environment.solver().messageBus()),
      environment_(environment),
      provenBounds_(environment.model()),
      receivedBounds_(environment.model()) {
  if (environment.boundGraph() != nullptr) {
    boundGraph_ = std::make_unique<ObjectiveBoundGraph>(*environment.boundGraph());
  }
  const BParameters& p = environment.parameters();
  settings_.seed = static_cast<std::uint32_t>(p.get(param::seed));
  settings_.gapLimit = p.get(param::gapLimit);
  const std::int32_t verbosity = p.get(param::vrpSolverVerbosity);
  settings_.vrpSolverVerbosity = static_cast<std::uint32_t>(std::max<std::int32_t>(0, verbosity));
  stopOnInconsistency_ = p.get(param::stopOnInconsistency);
  subscribeSolutionRequests();
  // The bounds of the solutions the synchronizer took, not the tasks' own
  // announcements: the engines take them as cutoffs and stop on them, and
  // a point the model then refused (a local search's value its own
  // evaluation reached) cut off every route plan of that value, below the
  // engine's own proven bound as well.
  subscribeHeldPrimalBounds();
  for (const DetectedModel& detected : environment.models()) {
    auto slot = std::make_unique<ModelSlot>();
    slot->model = detected.model->clone();
    slot->usedCountNode = detected.usedCountNode;
    slot->costNode = detected.costNode;
    slot->latenessNode = detected.latenessNode;
    slot->assignment = detected.assignment;
    slot->lowerBounds = {0.0, -std::numeric_limits<double>::infinity()};
    VrpSolution empty;
    empty.nbTruckTypes = slot->model->nbTruckTypes();
    empty.routes.resize(empty.nbTruckTypes);
    empty.valid = true;
    slot->externalSolution = std::move(empty);
    slot->index = slots_.size();
    slots_.push_back(std::move(slot));
  }
  for (const auto& slot : slots_) {
    createBounderEngine(*slot);
    if (dynamic_cast<const VrpBcpBounderEngine*>(slot->engine.get()) != nullptr) provesByBranchCutPrice_ = true;
  }
  const std::vector<std::uint32_t>& decisions = environment.model().decisions();
  for (std::uint32_t k = 0; k < decisions.size(); ++k) ordinalOf_[decisions[k]] = k;
  registerStatistics();
}

VrpRoutingTask::~VrpRoutingTask() { destroyEngines(); }

double VrpRoutingTask::timeShare() const noexcept { return provesByBranchCutPrice_ ? 1.0 : VrpTask::timeShare(); }

void VrpRoutingTask::stop() {
  // Called again at every poll once stopped: the engines hear it once.
  if (stopRequested_.exchange(true, std::memory_order_acq_rel)) return;
  const std::lock_guard<std::mutex> lock(engineMutex_);
  for (const auto& slot : slots_) {
    if (slot->engine != nullptr) slot->engine->stop();
  }
}

void VrpRoutingTask::destroyEngines() {
  const std::lock_guard<std::mutex> lock(engineMutex_);
  for (const auto& slot : slots_) {
    slot->engine.reset();
    slot->callback.reset();
  }
}

// --- run -----------------------------------------------------------------------

VrpSolution VrpRoutingTask::initialRoutes(std::size_t s) const {
  VrpSolution solution;
  const VrpModel* model = vrp_routing_task::routingModelOf(*slots_[s]);
  if (model == nullptr) return solution;
  if (model->hasTimeWindows_ && model->noLatenessMode && !model->latenessForbidden) {
    // The bounders' no-lateness mode makes the greedy fail at the first
    // late visit; the user's windows are soft, so a late plan is still a
    // solution, which the user's model judges.
    VrpModel late(*model);
    late.noLatenessMode = false;
    solution.routes = buildInitialRoutes(late, true);
  } else if (model->hasTimeWindows_ && model->latenessForbidden && !model->noLatenessMode) {
    // Hard windows: a late plan is no solution, so the greedy takes only
    // punctual insertions, as in the no-lateness mode.
    VrpModel punctual(*model);
    punctual.noLatenessMode = true;
    solution.routes = buildInitialRoutes(punctual, true);
  } else {
    solution.routes = buildInitialRoutes(*model, model->hasTimeWindows_);
  }
  solution.nbTruckTypes = model->nbTruckTypes();
  solution.routes.resize(solution.nbTruckTypes);
  // Routes beyond the fleet cannot be written to the user's lists: their
  // customers go into the trucks' routes where they fit.
  dissolveExtraRoutes(*model, solution.routes);
  solution.valid = true;
  return solution;
}

VrpSolution VrpRoutingTask::firstPlan(std::size_t s) const {
  const ModelSlot& slot = *slots_[s];
  if (slot.model != nullptr && slot.model->kind() == 1) {
    return static_cast<const PackingModel&>(*slot.model).firstFitPacking();
  }
  return initialRoutes(s);
}

void VrpRoutingTask::run() {
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "Task started" << std::endl;
  runStarting();
  // A proof at hand needs no engine. A solution the user's model accepted
  // would contradict it: that is a fault, not infeasibility, and the task
  // then runs as usual.
  if (windowsProveInfeasibility() && bestKnownPrimal().infeasibility() != 0 && ownPrimal().infeasibility() != 0) {
    provenBounds_.setInfeasibility(1);
    publishBounds(provenBounds_);
    runEnding();
    if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "Task stopped" << std::endl;
    return;
  }
  // The first plan of every model (greedy routes, a first-fit packing) is
  // the task's first solution, offered before any engine starts its proof;
  // the user's model judges each before it is published.
  for (std::size_t s = 0; s < slots_.size() && !stopRequested(); ++s) {
    offerSolution(s, firstPlan(s));
    processMessages();
  }
  if (!engineCreated_) {
    if (auto* os = trace(TraceChannel::Vrp, 1)) {
      *os << "VRP models found but cannot be treated" << std::endl;
      *os << "Task stopped" << std::endl;
    }
    runEnding();
    return;
  }
  feedBounds(bestKnownPrimal());
  for (const auto& slot : slots_) {
    if (slot->engine != nullptr) slot->pendingRun.store(true, std::memory_order_release);
  }
  const auto anyPending = [this] {
    for (const auto& slot : slots_) {
      if (slot->pendingRun.load(std::memory_order_acquire)) return true;
    }
    return false;
  };
  while (!stopRequested()) {
    bool ran = false;
    for (const auto& slot : slots_) {
      if (stopRequested()) break;
      if (slot->engine == nullptr || !slot->pendingRun.load(std::memory_order_acquire)) continue;
      slot->engine->run();
      slot->pendingRun.store(false, std::memory_order_release);
      ran = true;
    }
    if (ran || stopRequested()) continue;
    // Outside a task group nothing would ever wake the task, nor inside
    // one once every other task has ended: the engines wait for solutions
    // that no one is left to find. Engines that proved the optimum of a
    // relaxation have published its bound and claim nothing else; while
    // other tasks run, the task waits beside them (the loop below), and
    // once they have ended it ends too: waiting on would hold a solve
    // without a time limit forever.
    if (callbacks().empty()) break;
    if (othersFinished()) {
      if (solvedRelaxationOnly()) {
        if (auto* os = trace(TraceChannel::Vrp, 1)) {
          *os << "Routes refused by the model: the routing models are relaxations, their bounds stand" << std::endl;
        }
      }
      break;
    }
    sleep([this, &anyPending] {
      processMessages();
      return anyPending() || othersFinished();
    });
  }
  destroyEngines();
  runEnding();
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "Task stopped" << std::endl;
}

bool VrpRoutingTask::solvedRelaxationOnly() const {
  return refusedCount_ > 0 && publishedCount_ == 0 && ownPrimal().infeasibility() != 0 &&
         bestKnownPrimal().infeasibility() != 0;
}

bool VrpRoutingTask::windowsProveInfeasibility() const {
  for (const auto& slot : slots_) {
    const VrpModel* model = vrp_routing_task::routingModelOf(*slot);
    if (model == nullptr || !model->hasTimeWindows_ || !model->latenessForbidden || model->optionalVisitMode_ != 0)
      continue;
    const std::vector<std::uint32_t> late = model->unservableCustomers();
    if (late.empty()) continue;
    if (auto* os = trace(TraceChannel::Vrp, 1)) {
      *os << "Time windows: customer " << late.front() << " cannot be served in time, the model has no solution"
          << std::endl;
    }
    return true;
  }
  return false;
}

// --- what the engines report ---------------------------------------------------------

void VrpRoutingTask::engineTick() { yield(); }

void VrpRoutingTask::engineProcessMessages() {
  if (engineCreated_) processMessages();
}

void VrpRoutingTask::newBound(ModelSlot& slot, std::pair<double, double> bounds) {
  using vrp_routing_task::kHugeBound;
  // Only proven, finite bounds are taken: a NaN or a huge value (what an
  // engine reports when it found no solution to start from) proves nothing.
  if (std::isnan(bounds.first) || std::isnan(bounds.second) || std::fabs(bounds.first) >= kHugeBound ||
      (bounds.second != -std::numeric_limits<double>::infinity() && std::fabs(bounds.second) >= kHugeBound)) {
    if (auto* os = trace(TraceChannel::Vrp, 3)) {
      *os << "Bound ignored: " << bounds.first << ' ' << bounds.second << std::endl;
    }
    return;
  }
  slot.lowerBounds = bounds;
  if (boundGraph_ == nullptr) return;
  ObjectiveBoundGraph& graph = *boundGraph_;
  graph.reset();
  for (const auto& other : slots_) {
    if (other->engine == nullptr && other.get() != &slot) continue;
    if (other->usedCountNode) graph.raiseLowerBound(*other->usedCountNode, other->lowerBounds.first);
    if (other->costNode) graph.raiseLowerBound(*other->costNode, other->lowerBounds.second);
  }
  graph.propagateUp();
  if (graph.isInconsistent()) {
    handleInconsistency(true);
    return;
  }
  BDualBounds proved(environment_.model());
  const std::uint32_t count = std::min(proved.objectiveCount(), graph.objectiveCount());
  for (std::uint32_t i = 0; i < count; ++i) {
    const DoubleInterval interval = graph.objectiveBounds(i);
    // An empty interval ([1, -1]) would read as the bound 1 or -1.
    if (interval.isEmpty()) continue;
    const bool minimized = graph.objectiveDirection(i) == 0;
    const double value = minimized ? interval.lo : interval.hi;
    if (std::isnan(value)) continue;
    if (proved.isIntObjective(i)) {
      proved.setInt(i, minimized ? ceilToInt64(value) : floorToInt64(value));
    } else {
      proved.setDouble(i, value);
    }
  }
  if (provenBounds_.improveWith(proved, count)) {
    if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "Dual bounds " << provenBounds_.toString() << std::endl;
    publishBounds(provenBounds_);
  }
  checkOptimality(slot);
}

void VrpRoutingTask::newSolution(ModelSlot& slot, const VrpSolution& solution) { offerSolution(slot.index, solution); }

bool VrpRoutingTask::externalSolutionFor(ModelSlot& slot, VrpSolution& out) {
  out = VrpSolution();
  // Once a feasible solution is announced, the engine asking for it must
  // get it: the announcement may come before the solution reaches the
  // synchronizer, so the task requests it and waits (until it is stopped).
  // Before that, a target of no solution loads whatever the solve holds;
  // the receiver keeps it only when it is feasible and better than the
  // last one.
  const bool came = bestKnownPrimal().infeasibility() == 0 ? syncBestSolution()
                                                           : fetchSolution(BPrimalBounds(environment_.model()));
  if (feedPending_) {
    feedPending_ = false;
    feedBounds(bestKnownPrimal());
  }
  // The engine only ever sees a solution its model accepts. The solve's
  // best may not hold the task's own solutions yet (the synchronizer takes
  // publications in its own time), so the slot's best competes too.
  const auto usable = [&slot](const std::optional<VrpSolution>& candidate) {
    return candidate && candidate->valid && slot.model->isFeasible(*candidate);
  };
  const std::optional<VrpSolution>* chosen = nullptr;
  if (came && usable(slot.externalSolution)) chosen = &slot.externalSolution;
  if (usable(slot.bestSolution) &&
      (chosen == nullptr || slot.model->compareSolutions(*slot.bestSolution, **chosen) > 0)) {
    chosen = &slot.bestSolution;
  }
  if (chosen == nullptr) {
    if (auto* os = trace(TraceChannel::Vrp, 3)) *os << "External solution provided is not valid" << std::endl;
    return false;
  }
  out = **chosen;
  return true;
}

// --- bounds between the objectives and the models ------------------------------------

void VrpRoutingTask::loadObjectiveValues(const BPrimalBounds& bounds) {
  ObjectiveBoundGraph& graph = *boundGraph_;
  graph.reset();
  const std::uint32_t count = std::min(bounds.objectiveCount(), graph.objectiveCount());
  for (std::uint32_t i = 0; i < count; ++i) graph.restrictObjective(i, bounds.getDouble(i));
}

void VrpRoutingTask::primalBoundsChanged() { feedBounds(bestKnownPrimal()); }

void VrpRoutingTask::checkOptimality(ModelSlot& slot) {
  const BPrimalBounds& best = bestKnownPrimal();
  if (best.infeasibility() != 0 || boundGraph_ == nullptr || slot.engine == nullptr) return;
  if (!slot.usedCountNode && !slot.costNode) return;
  loadObjectiveValues(best);
  boundGraph_->propagateDown();
  bool reached = true;
  if (slot.usedCountNode) {
    reached = approxEqual(slot.lowerBounds.first, boundGraph_->rootValue(*slot.usedCountNode), 1e-6);
  }
  if (slot.costNode) {
    reached = reached && approxEqual(slot.lowerBounds.second, boundGraph_->rootValue(*slot.costNode), 1e-6);
  }
  if (!reached) return;
  if (auto* os = trace(TraceChannel::Vrp, 2)) {
    *os << "Engine of model " << slot.index << " reached its bound" << std::endl;
  }
  const std::lock_guard<std::mutex> lock(engineMutex_);
  slot.engine->stop();
}

void VrpRoutingTask::feedBounds(const BPrimalBounds& bounds) {
  if (bounds.infeasibility() != 0 || boundGraph_ == nullptr || boundGraph_->isInconsistent()) return;
  loadObjectiveValues(bounds);
  boundGraph_->propagateDown();
  if (boundGraph_->isInconsistent()) {
    handleInconsistency(false);
    return;
  }
  // The limits are read before the optimality checks reload the graph.
  struct Limits {
    double lateness;
    std::int64_t trucks;
    double cost;
  };
  std::vector<Limits> limits(slots_.size());
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    const ModelSlot& slot = *slots_[s];
    const auto value = [this](const std::optional<std::uint32_t>& node) {
      return node ? boundGraph_->rootValue(*node) : std::numeric_limits<double>::infinity();
    };
    limits[s] = {value(slot.latenessNode), vrp_routing_task::truckCountOf(value(slot.usedCountNode)),
                 value(slot.costNode)};
  }
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    ModelSlot& slot = *slots_[s];
    if (slot.engine == nullptr) continue;
    checkOptimality(slot);
    const Limits& l = limits[s];
    if (!slot.engine->onExternalSolution(l.lateness, l.trucks, l.cost) &&
        !slot.pendingRun.load(std::memory_order_acquire)) {
      slot.pendingRun.store(true, std::memory_order_release);
    }
  }
}

void VrpRoutingTask::handleInconsistency(bool provenByEnginesAlone) {
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "Inconsistency on vrptask." << std::endl;
  // Infeasibility is claimed only when the engines' proven bounds alone
  // contradict the model and no feasible solution is known: a clash with a
  // solution the user's model accepted proves a fault, not infeasibility.
  const bool solutionKnown = bestKnownPrimal().infeasibility() == 0 || ownPrimal().infeasibility() == 0;
  if (stopOnInconsistency_ && provenByEnginesAlone && !solutionKnown) {
    provenBounds_.setInfeasibility(1);
    publishBounds(provenBounds_);
  }
  stop();
}

// --- solutions of the models -> solutions of the user's model --------------------

BDecisions VrpRoutingTask::assembleDecisions(std::size_t s, const VrpSolution& solution) const {
  using namespace vrp_routing_task;
  const BModel& model = environment_.model();
  BDecisions values(model);
  const std::vector<std::uint32_t>& decisions = model.decisions();
  for (const FixedScalarValue& fixed : environment_.fixedScalars()) {
    if (fixed.ordinal >= values.count()) continue;
    if (model.op(decisions[fixed.ordinal]) == op::kFloat) {
      values.setDoubleClamped(fixed.ordinal, fixed.doubleValue());
    } else {
      values.setIntClamped(fixed.ordinal, fixed.intValue());
    }
  }
  for (const std::uint32_t ordinal : environment_.emptyCollections()) {
    if (ordinal < values.count()) values.setCollectionClamped(ordinal, std::make_unique<BDynamicCollection>());
  }

  // Every truck list of a model that takes part starts empty: a truck left
  // without route keeps no value of an earlier solution.
  CollectionValues lists;
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    const ModelSlot& slot = *slots_[k];
    const VrpSolution* source = k == s ? &solution : (slot.bestSolution ? &*slot.bestSolution : nullptr);
    if (source == nullptr || slot.model == nullptr) continue;
    const VrpModel* routing = routingModelOf(slot);
    if (routing == nullptr) {
      // A packing writes every bin it knows, the unused ones empty. One it
      // cannot write (more bins of a type than the type has) leaves its
      // bins out, and the user's model refuses the assembled solution.
      VrpListValues written;
      try {
        slot.model->solutionToLists(*source, written);
      } catch (const std::invalid_argument&) {
        continue;
      }
      if (!slot.assignment.empty()) {
        writeAssignment(slot.assignment, written, values);
        continue;
      }
      for (const auto& [bin, elements] : written) lists[bin] = elementsOf(elements);
      continue;
    }
    for (const VrpModel::TruckType& type : routing->truckTypes) {
      for (const std::uint32_t list : type.truckLists) lists[list];
    }
    VrpListValues written;
    routing->solutionToLists(*source, written);
    for (const auto& [list, nodes] : written) lists[list] = elementsOf(nodes);
  }
  for (auto& [expr, elements] : lists) {
    const auto it = ordinalOf_.find(expr);
    if (it == ordinalOf_.end() || !isCollectionDecision(model, expr)) continue;
    values.setCollectionClamped(it->second, std::make_unique<BDynamicCollection>(std::move(elements)));
  }
  return values;
}

void VrpRoutingTask::writeAssignment(const PackingIntegerAssignment& assignment, const VrpListValues& bins,
                                     BDecisions& values) const {
  std::unordered_map<std::uint32_t, std::int64_t> valueOf;
  for (std::size_t p = 0; p < assignment.binIds.size(); ++p) valueOf.emplace(assignment.binIds[p], assignment.binValues[p]);
  for (const auto& [bin, items] : bins) {
    const auto value = valueOf.find(bin);
    if (value == valueOf.end()) continue;
    for (const std::uint32_t item : items) {
      if (item >= assignment.itemExpressions.size()) continue;
      const auto ordinal = ordinalOf_.find(assignment.itemExpressions[item]);
      if (ordinal == ordinalOf_.end() || ordinal->second >= values.count()) continue;
      values.setIntClamped(ordinal->second, value->second);
    }
  }
}

bool VrpRoutingTask::readAssignment(const PackingIntegerAssignment& assignment, const BDecisions& decisions,
                                    VrpListValues& bins) const {
  std::unordered_map<std::int64_t, std::uint32_t> binOf;
  for (std::size_t p = 0; p < assignment.binIds.size(); ++p) {
    binOf.emplace(assignment.binValues[p], assignment.binIds[p]);
    bins[assignment.binIds[p]];
  }
  for (std::uint32_t item = 0; item < assignment.itemExpressions.size(); ++item) {
    const auto ordinal = ordinalOf_.find(assignment.itemExpressions[item]);
    if (ordinal == ordinalOf_.end() || ordinal->second >= decisions.count() || !decisions.isDefined(ordinal->second)) {
      return false;
    }
    const auto bin = binOf.find(decisions.intValueAt(ordinal->second));
    if (bin == binOf.end()) return false;
    bins[bin->second].push_back(item);
  }
  return true;
}

bool VrpRoutingTask::checkDecisions(const BDecisions& decisions, BPrimalBounds& bounds) const {
  BSolution check(environment_.model());
  check.importDecisions(decisions);
  check.computeInfeasibility();
  check.fillObjectiveBounds(bounds, bounds.objectiveCount());
  return bounds.infeasibility() == 0;
}

VrpRoutingTask::Offer VrpRoutingTask::offerSolution(std::size_t s, const VrpSolution& solution) {
  ModelSlot& slot = *slots_[s];
  if (!solution.valid) return Offer::Dropped;
  BDecisions decisions = assembleDecisions(s, solution);
  BPrimalBounds bounds(environment_.model());
  const bool accepted = checkDecisions(decisions, bounds);
  // Only a solution the user's model accepts is ever published.
  bool published = false;
  if (accepted && ownPrimal().compare(bounds) < 0) {
    published = publishCandidate(bounds, [&decisions](BDecisions& out) { out = decisions; });
    if (published) {
      setOwnPrimal(bounds);
      published_ = decisions;
      ++publishedCount_;
      feedBounds(bounds);
      broadcast(TypedMessage<BPrimalBounds>(bounds));
      if (auto* os = trace(TraceChannel::Vrp, 2)) *os << bounds.toString() << std::endl;
    }
  }
  if (!accepted) {
    ++refusedCount_;
    if (auto* os = trace(TraceChannel::Vrp, 3)) {
      *os << "Solution refused by the model (" << bounds.toString() << ")" << std::endl;
    }
  }
  if (!published && slot.bestSolution) {
    if (bounds.infeasibility() != 0 && slot.model->compareSolutions(solution, *slot.bestSolution) == 1) {
      slot.bestSolution = solution;
      return Offer::Kept;
    }
    return Offer::Dropped;
  }
  slot.bestSolution = solution;
  return published ? Offer::Published : Offer::Kept;
}

void VrpRoutingTask::publishSolution() {
  if (!published_) return;
  const BDecisions& decisions = *published_;
  publishCandidate(ownPrimal(), [&decisions](BDecisions& out) { out = decisions; });
}

// --- solutions of the other tasks -------------------------------------------------

CollectionValues VrpRoutingTask::readCollectionDecisions(const BDecisions& decisions) const {
  const BModel& model = environment_.model();
  const std::vector<std::uint32_t>& list = model.decisions();
  CollectionValues values;
  for (std::uint32_t p = 0; p < decisions.count() && p < list.size(); ++p) {
    const std::uint32_t e = list[p];
    if (!decisions.isDefined(p) || !vrp_routing_task::isCollectionDecision(model, e)) continue;
    values[e] = decisions.collectionAt(p).values();
  }
  return values;
}

void VrpRoutingTask::receiveInitialSolution(BSolution& /*solution*/) {
  // The solver's starting point says nothing about routes the models can
  // use before some task has found a feasible solution.
}

void VrpRoutingTask::receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) {
  if (auto* os = trace(TraceChannel::Vrp, 3)) *os << "new solution available" << std::endl;
  if (bounds.infeasibility() != 0 || bounds.compare(receivedBounds_) <= 0) return;
  const CollectionValues collections = readCollectionDecisions(decisions);
  std::vector<std::optional<VrpSolution>> converted(slots_.size());
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    const AbstractVrpModel& model = *slots_[s]->model;
    VrpListValues lists;
    const PackingIntegerAssignment& assignment = slots_[s]->assignment;
    // A solution that gives an item no bin is dropped whole.
    if (!assignment.empty() && !readAssignment(assignment, decisions, lists)) return;
    for (const auto& [expr, elements] : collections) {
      if (!assignment.empty()) break;  // its bins are no decisions of the user's model
      std::vector<std::uint32_t> nodes;
      nodes.reserve(elements.size());
      // A packing's bins hold the user's values, which its model maps to
      // items (item groups) itself; a route holds customer indices.
      const std::int64_t largest = model.kind() == 0 ? static_cast<std::int64_t>(model.nbCustomers())
                                                     : std::numeric_limits<std::uint32_t>::max();
      for (const std::int64_t v : elements) {
        if (v < 0 || v > largest) return;
        nodes.push_back(static_cast<std::uint32_t>(v));
      }
      lists[expr] = std::move(nodes);
    }
    VrpSolution solution = model.solutionFromLists(lists);
    // A solution one model cannot express is dropped whole.
    if (!solution.valid) return;
    converted[s] = std::move(solution);
  }
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    ModelSlot& slot = *slots_[s];
    slot.externalSolution = std::move(converted[s]);
    if (auto* os = trace(TraceChannel::Vrp, 3)) {
      double cost = 0;
      std::uint64_t routes = 0;
      for (std::uint32_t t = 0; t < slot.externalSolution->routes.size(); ++t) {
        for (const VrpRoute& route : slot.externalSolution->routes[t]) {
          ++routes;
          cost += slot.model->routeCost(route, t);
        }
      }
      *os << "new solution accepted " << routes << ' ' << cost << std::endl;
    }
  }
  receivedBounds_ = bounds;
  // The bounds reach the engines once the solution slots are unlocked.
  feedPending_ = true;
}

// --- statistics ----------------------------------------------------------------------

BAttributes& VrpRoutingTask::statistics() { return *statistics_; }

void VrpRoutingTask::registerStatistics() {
  statistics_ = std::make_unique<BFunctionalAttributes>(&environment_.solver());
  if (!environment_.parameters().get(param::advancedStatsEnabled)) return;
  // The models as detected: the arc relaxation changes its slot's copy
  // (one truck type, a unit capacity), which describes the engine's view,
  // not the user's model.
  std::vector<const AbstractVrpModel*> models;
  for (const DetectedModel& detected : environment_.models()) models.push_back(detected.model.get());
  registerModelStatistics(*statistics_, models);
}

}  // namespace vorlan
