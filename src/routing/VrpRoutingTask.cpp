#include "routing/VrpRoutingTask.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "core/TraceContext.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "routing/VrpEnvironment.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "solver/BCorvane.h"
#include "solver/BFunctionalAttributes.h"
#include "solver/BParameters.h"
#include "solver/MessageBus.h"
#include "solver/ParameterHandles.h"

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

// The node numbers of a list value as the user's elements.
std::vector<std::int64_t> elementsOf(const std::vector<std::uint32_t>& nodes) {
  return {nodes.begin(), nodes.end()};
}

}  // namespace vrp_routing_task

VrpRoutingTask::VrpRoutingTask(VrpEnvironment& environment)
    : VrpTask(environment.solver(), environment.solver().messageBus()),
      environment_(environment),
      receivedBounds_(environment.model()) {
  const BParameters& p = environment.parameters();
  settings_.seed = p.get(param::seed);
  settings_.gapLimit = p.get(param::gapLimit);
  settings_.vrpSolverVerbosity = p.get(param::vrpSolverVerbosity);
  subscribeSolutionRequests();
  subscribePrimalBounds();
  for (const DetectedModel& detected : environment.models()) {
    auto slot = std::make_unique<ModelSlot>();
    slot->model = detected.model->clone();
    slot->usedCountNode = detected.usedCountNode;
    slot->costNode = detected.costNode;
    slot->latenessNode = detected.latenessNode;
    slot->lowerBounds = {0.0, -std::numeric_limits<double>::infinity()};
    VrpSolution empty;
    empty.nbTruckTypes = slot->model->nbTruckTypes();
    empty.routes.resize(empty.nbTruckTypes);
    empty.valid = true;
    slot->externalSolution = std::move(empty);
    slots_.push_back(std::move(slot));
  }
  // No bounder engine exists in this build: no slot gets one.
  engineCreated_ = false;
  const std::vector<std::uint32_t>& decisions = environment.model().decisions();
  for (std::uint32_t p = 0; p < decisions.size(); ++p) ordinalOf_[decisions[p]] = p;
  registerStatistics();
}

VrpRoutingTask::~VrpRoutingTask() = default;

void VrpRoutingTask::stop() { stopRequested_.store(true, std::memory_order_release); }

// --- run -----------------------------------------------------------------------

VrpSolution VrpRoutingTask::initialRoutes(std::size_t s) const {
  VrpSolution solution;
  const VrpModel* model = vrp_routing_task::routingModelOf(*slots_[s]);
  if (model == nullptr) return solution;
  solution.routes = buildInitialRoutes(*model, model->hasTimeWindows_);
  solution.nbTruckTypes = model->nbTruckTypes();
  solution.routes.resize(solution.nbTruckTypes);
  solution.valid = true;
  return solution;
}

void VrpRoutingTask::run() {
  stopRequested_.store(false, std::memory_order_release);
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "Task started" << std::endl;
  runStarting();
  // The greedy routes of every routing model are the task's first
  // solutions; the user's model judges each before it is published.
  for (std::size_t s = 0; s < slots_.size() && !stopRequested(); ++s) {
    if (vrp_routing_task::routingModelOf(*slots_[s]) == nullptr) continue;
    offerSolution(s, initialRoutes(s));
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
  runEnding();
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "Task stopped" << std::endl;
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
    const VrpModel* routing = routingModelOf(slot);
    if (routing == nullptr) continue;
    const VrpSolution* source = k == s ? &solution : (slot.bestSolution ? &*slot.bestSolution : nullptr);
    if (source == nullptr) continue;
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
      broadcast(TypedMessage<BPrimalBounds>(bounds));
      if (auto* os = trace(TraceChannel::Vrp, 2)) *os << bounds.toString() << std::endl;
    }
  }
  if (!accepted) {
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
    for (const auto& [expr, elements] : collections) {
      std::vector<std::uint32_t> nodes;
      nodes.reserve(elements.size());
      for (const std::int64_t v : elements) {
        if (v < 0 || v > static_cast<std::int64_t>(model.nbCustomers())) return;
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
}

// --- statistics ----------------------------------------------------------------------

BAttributes& VrpRoutingTask::statistics() { return *statistics_; }

void VrpRoutingTask::registerStatistics() {
  statistics_ = std::make_unique<BFunctionalAttributes>(&environment_.solver());
  if (!environment_.parameters().get(param::advancedStatsEnabled)) return;
  const VrpModel* routing = nullptr;
  for (const auto& slot : slots_) {
    routing = vrp_routing_task::routingModelOf(*slot);
    if (routing != nullptr) break;
  }
  // The packing models have no detector in this build: only the first
  // routing model is described.
  if (routing == nullptr) return;
  FunctionalAttributeRegistrar group(*statistics_, "vrp");
  const bool isTsp = routing->isTsp;
  const bool timeWindows = routing->hasTimeWindows_;
  const bool fromDepot = routing->hasFromDepotDistances();
  const bool toDepot = routing->hasToDepotDistances();
  const bool trucksFirst = routing->nbTrucksPriority_;
  const auto trucks = static_cast<std::int64_t>(routing->nbTrucks_);
  const auto customers = static_cast<std::int64_t>(routing->nbCustomers_);
  const auto capacities = static_cast<std::int64_t>(routing->capacityConstraints.size());
  const auto types = static_cast<std::int64_t>(routing->truckTypes.size());
  const auto formats = static_cast<std::int64_t>(routing->truckFormats.size());
  group.define<bool>("vrpIsTsp", [isTsp] { return isTsp; });
  group.define<bool>("vrpIsCvrp", [isTsp] { return !isTsp; });
  group.define<bool>("vrpHasTimeWindows", [timeWindows] { return timeWindows; });
  group.define<bool>("vrpHasFromDepotDistances", [fromDepot] { return fromDepot; });
  group.define<bool>("vrpHasToDepotDistances", [toDepot] { return toDepot; });
  group.define<std::int64_t>("vrpNbTrucks", [trucks] { return trucks; });
  group.define<std::int64_t>("vrpNbCustomers", [customers] { return customers; });
  group.define<std::int64_t>("vrpNbCapacityConstraints", [capacities] { return capacities; });
  group.define<bool>("vrpNbTrucksPriority", [trucksFirst] { return trucksFirst; });
  group.define<std::int64_t>("vrpNbTruckTypes", [types] { return types; });
  group.define<std::int64_t>("vrpNbTruckFormats", [formats] { return formats; });
}

}  // namespace vorlan
