// The choice of the lower-bounding engine of each model of the routing
// task, and the callbacks through which the engines report to the task.
//
// The engines are tried in a fixed order (branch-cut-price, critical
// multiplier, column elimination, arc relaxation) and the first whose
// conditions hold is built; when it builds nothing (a routing diagram
// estimated too large) the next one is tried.
//
// The arc relaxation works on one truck type and a capacity, so its model
// is first reduced to one truck type (every step of the reduction lowers a
// cost, raises a capacity or drops an incompatibility, so its bounds hold
// for the model as detected) and given a capacity that binds nothing when
// it has none.
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "routing/VrpBcpBounderEngine.h"
#include "routing/VrpColElimBounderEngine.h"
#include "routing/VrpCmaBounderEngine.h"
#include "routing/VrpEnvironment.h"
#include "routing/VrpRoutingTask.h"
#include "routing/arcs/VrpArcsBounderEngine.h"
#include "routing/packing/CapacityBounds.h"
#include "routing/packing/PackingModel.h"
#include "routing/vrp/VrpTruckTypes.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace vrp_bounder_choice {

// The engine choices of "vrpBounderEngineChoice".
constexpr std::int16_t kAutomatic = 0;
constexpr std::int16_t kBranchCutPrice = 2;
constexpr std::int16_t kColumnElimination = 3;

// The largest model the automatic choice gives the tree, and the size from
// which it asks for tight capacities or time windows as well.
constexpr std::uint32_t kTreeMaxClients = 250;
constexpr std::uint32_t kTreeLooseMaxClients = 150;
constexpr double kTreeMinTightness = 1.0 / 25;
constexpr double kColumnEliminationMinTightness = 0.02;

const VrpModel* asRouting(const AbstractVrpModel& model) {
  return model.kind() == 0 ? static_cast<const VrpModel*>(&model) : nullptr;
}

bool hasCapacitiesOrTimeWindows(const VrpModel& m) {
  return !m.capacityConstraints.empty() || m.hasTimeWindows_;
}

void switchToNoLateness(VrpModel& m) { m.enableNoLatenessMode(); }

// The most items per bin and the item count the automatic choice gives a
// packing diagram.
constexpr std::uint32_t kPackingDiagramMaxItemsPerBin = 100;
constexpr std::uint32_t kPackingDiagramMaxItemSlots = 100'000;

// Whether some bin type holds every item at once: it forbids none, and
// every capacity's total weight fits the type's capacity (any type, without
// capacities). Such a model needs one bin and no diagram.
bool someBinHoldsEverything(const PackingModel& m) {
  for (const PackingModel::BinType& type : m.binTypes) {
    bool holds = type.forbiddenItems.empty();
    for (std::size_t j = 0; j < m.capacityConstraints.size() && holds; ++j)
      holds = j < type.capacities.size() && m.capacityConstraints[j].totalWeight <= type.capacities[j];
    if (holds) return true;
  }
  return false;
}

std::uint32_t packingMaxItemsPerBin(const PackingModel& m) {
  std::vector<std::vector<double>> weights;
  for (const PackingModel::CapacityConstraint& cc : m.capacityConstraints) weights.push_back(cc.weights);
  std::vector<PackingBinCapacities> types;
  for (const PackingModel::BinType& type : m.binTypes) types.push_back({type.capacities, type.forbiddenItems});
  return maxItemsPerBin(m.nbItems, weights, types);
}

bool isPackingColumnEliminationApplicable(const PackingModel& m, std::int16_t choice) {
  if (m.nbItems > m.packingMaxSize) return false;
  if (someBinHoldsEverything(m)) return false;
  if (choice == kAutomatic) {
    const std::uint32_t e = packingMaxItemsPerBin(m);
    // The product of two 32-bit unsigned values, as the rule states it.
    return e <= kPackingDiagramMaxItemsPerBin && e * m.nbItems <= kPackingDiagramMaxItemSlots;
  }
  return choice == kColumnElimination;
}

void traceSkipped(const char* text) {
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << text << std::endl;
}

// Every truck type without a format joins format 0, so that the capacity
// constraints apply to its trucks.
void linkTypesToFormats(VrpModel& m) {
  if (m.truckFormats.empty()) return;
  for (std::size_t t = 0; t < m.truckTypes.size(); ++t) {
    VrpModel::TruckType& type = m.truckTypes[t];
    if (type.formatIndex < m.truckFormats.size()) continue;
    type.formatIndex = 0;
    m.truckFormats[0].truckTypes.push_back(t);
    m.truckFormats[0].nbTrucks += type.nbTrucks;
  }
}

// The model changes the arc relaxation asks for, in order: one truck type,
// the cost flags of the reduced types, the no-lateness mode, the slot's
// solutions in the one group of routes they now have (dropped when the
// model refuses them), and a unit capacity when there is none.
void prepareForArcRelaxation(VrpModel& m, TableStore& store, VrpRoutingTask::ModelSlot& slot) {
  reduceTruckTypes(m, store, 1);
  // The reduction leaves the model to be finalised: its truck-type cost
  // flags, the fixed neighbours of the merged types and its truck bound.
  m.finalize();
  if (m.hasTimeWindows_) switchToNoLateness(m);
  for (std::optional<VrpSolution>* solution : {&slot.bestSolution, &slot.externalSolution}) {
    if (!solution->has_value()) continue;
    mergeTruckTypesOfSolution(**solution);
    if (!(*solution)->valid || !m.isFeasible(**solution)) solution->reset();
  }
  if (m.capacityConstraints.empty()) {
    m.addUnitCapacityConstraint(1);
    linkTypesToFormats(m);
  }
}

}  // namespace vrp_bounder_choice

std::int16_t VrpRoutingTask::bounderEngineChoice() const {
  return static_cast<std::int16_t>(environment_.parameters().get(param::vrpBounderEngineChoice));
}

bool VrpRoutingTask::isBranchCutPriceApplicable(const AbstractVrpModel& model, std::int16_t choice) {
  namespace c = vrp_bounder_choice;
  const VrpModel* m = c::asRouting(model);
  if (m == nullptr || m->optionalVisitMode_ != 0 || !c::hasCapacitiesOrTimeWindows(*m)) return false;
  if (choice == c::kBranchCutPrice) return true;
  if (choice != c::kAutomatic) return false;
  if (m->nbTrucks_ == 1 || m->nbCustomers_ > c::kTreeMaxClients) return false;
  return m->nbCustomers_ < c::kTreeLooseMaxClients ||
         std::max(m->timeWindowTightness(), m->capacityTightness()) > c::kTreeMinTightness;
}

bool VrpRoutingTask::isColumnEliminationApplicable(const AbstractVrpModel& model, std::int16_t choice) {
  namespace c = vrp_bounder_choice;
  if (model.kind() == 1) return c::isPackingColumnEliminationApplicable(static_cast<const PackingModel&>(model), choice);
  const VrpModel* m = c::asRouting(model);
  if (m == nullptr) return false;
  if (m->capacityConstraints.empty() && m->incrementalCapacityConstraints.empty() && !m->hasTimeWindows_) {
    return false;
  }
  if (m->hasTimeWindows_ && m->noLatenessMode) {
    // A client that cannot be served in time makes every solution late.
    for (std::uint32_t i = 0; i < m->nbCustomers_ && i < m->timeWindows.size(); ++i) {
      const TimeWindow& w = m->timeWindows[i];
      if (w.readyTime + w.serviceTime > w.dueTime) return false;
    }
  }
  if (choice == c::kAutomatic) {
    if (m->heterogeneousArcCosts || m->heterogeneousDepotCosts) return false;
    return std::max(m->timeWindowTightness(), m->capacityTightness()) > c::kColumnEliminationMinTightness;
  }
  return choice == c::kColumnElimination;
}

bool VrpRoutingTask::isArcRelaxationApplicable(const AbstractVrpModel& model) {
  const VrpModel* m = vrp_bounder_choice::asRouting(model);
  return m != nullptr && m->optionalVisitMode_ == 0;
}

void VrpRoutingTask::prepareForArcRelaxation(VrpModel& model, TableStore& store, ModelSlot& slot) {
  vrp_bounder_choice::prepareForArcRelaxation(model, store, slot);
}

bool VrpRoutingTask::isColumnEliminationApplicable(const AbstractVrpModel& model) const {
  return isColumnEliminationApplicable(model, bounderEngineChoice());
}

std::vector<VrpRoutingTask::EngineKind> VrpRoutingTask::engineCandidates(AbstractVrpModel& model,
                                                                         std::int16_t choice) {
  std::vector<EngineKind> kinds;
  if (isBranchCutPriceApplicable(model, choice)) {
    kinds.push_back(EngineKind::BranchCutPrice);
    return kinds;
  }
  if (model.kind() == 0) {
    auto& routing = static_cast<VrpModel&>(model);
    if (routing.hasTimeWindows_) vrp_bounder_choice::switchToNoLateness(routing);
  }
  if (isCriticalMultiplierApplicable(model, choice)) kinds.push_back(EngineKind::CriticalMultiplier);
  if (isColumnEliminationApplicable(model, choice)) kinds.push_back(EngineKind::ColumnElimination);
  if (isArcRelaxationApplicable(model)) kinds.push_back(EngineKind::ArcRelaxation);
  return kinds;
}

void VrpRoutingTask::createBounderEngine(ModelSlot& slot) {
  slot.engine.reset();
  slot.callback.reset();
  AbstractVrpModel& model = *slot.model;
  for (const EngineKind kind : engineCandidates(model, bounderEngineChoice())) {
    switch (kind) {
      case EngineKind::BranchCutPrice: {
        auto& routing = static_cast<VrpModel&>(model);
        auto engine = std::make_unique<VrpBcpBounderEngine>(routing, settings_);
        auto callback = std::make_unique<CallbackToColgenSolver>(*this, slot);
        engine->solver().callbacks.push_back(callback.get());
        slot.callback = std::move(callback);
        slot.engine = std::move(engine);
        break;
      }
      case EngineKind::ColumnElimination: {
        const bool dump = environment_.parameters().get(param::vrpColElimDumpDD);
        std::unique_ptr<VrpColElimBounderEngine> engine =
            model.kind() == 0 ? createRoutingColumnElimination(static_cast<const VrpModel&>(model), dump)
                              : createPackingColumnElimination(static_cast<const PackingModel&>(model), dump);
        if (engine == nullptr) break;
        auto callback = std::make_unique<CallbackToSolver>(*this, slot);
        engine->addCallback(callback.get());
        slot.callback = std::move(callback);
        slot.engine = std::move(engine);
        break;
      }
      case EngineKind::CriticalMultiplier: {
        auto engine = std::make_unique<VrpCmaBounderEngine>(static_cast<const PackingModel&>(model));
        auto callback = std::make_unique<CallbackToSolver>(*this, slot);
        engine->callbacks.push_back(callback.get());
        slot.callback = std::move(callback);
        slot.engine = std::move(engine);
        break;
      }
      case EngineKind::ArcRelaxation: {
        auto& routing = static_cast<VrpModel&>(model);
        prepareForArcRelaxation(routing, tableStore_, slot);
        const std::int64_t seed = environment_.parameters().get(param::seed);
        auto engine = std::make_unique<VrpArcsBounderEngine>(routing, seed);
        auto callback = std::make_unique<CallbackToSolver>(*this, slot);
        engine->callbacks.push_back(callback.get());
        slot.callback = std::move(callback);
        slot.engine = std::move(engine);
        break;
      }
    }
    if (slot.engine != nullptr) break;
  }
  if (slot.engine != nullptr) engineCreated_ = true;
}

// --- the callbacks -------------------------------------------------------------------

void VrpRoutingTask::CallbackToSolver::tick() { task_->engineTick(); }
void VrpRoutingTask::CallbackToSolver::onDualBounds(std::pair<double, double> bounds) {
  task_->newBound(*slot_, bounds);
}
void VrpRoutingTask::CallbackToSolver::processMessages() { task_->engineProcessMessages(); }
void VrpRoutingTask::CallbackToSolver::onSolution(const VrpSolution& solution) {
  task_->newSolution(*slot_, solution);
}
bool VrpRoutingTask::CallbackToSolver::getExternalSolution(VrpSolution& solution) {
  return task_->externalSolutionFor(*slot_, solution);
}

void VrpRoutingTask::CallbackToColgenSolver::tick() { task_->engineTick(); }
void VrpRoutingTask::CallbackToColgenSolver::onDualBounds(std::pair<double, double> bounds) {
  task_->newBound(*slot_, bounds);
}
void VrpRoutingTask::CallbackToColgenSolver::processMessages() { task_->engineProcessMessages(); }
void VrpRoutingTask::CallbackToColgenSolver::onSolution(const VrpSolution& solution) {
  task_->newSolution(*slot_, solution);
}
bool VrpRoutingTask::CallbackToColgenSolver::getExternalSolution(VrpSolution& solution) {
  return task_->externalSolutionFor(*slot_, solution);
}

}  // namespace vorlan
