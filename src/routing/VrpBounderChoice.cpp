// The choice of the lower-bounding engine of each model of the routing
// task, and the callbacks through which the engines report to the task.
//
// The engines are tried in a fixed order (branch-cut-price, critical
// multiplier, column elimination, arc relaxation) and the first whose
// conditions hold is built. Of these only the branch-cut-price tree exists
// in this build: an engine that is not part of it is skipped with a "vrp"
// line and the next one tried, so a model only such engines would take
// gets none and the task proves no bound for it.
#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "routing/VrpBcpBounderEngine.h"
#include "routing/VrpEnvironment.h"
#include "routing/VrpRoutingTask.h"
#include "solver/BParameters.h"
#include "solver/ParameterHandles.h"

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

void switchToNoLateness(VrpModel& m) {
  if (m.noLatenessMode) return;
  m.noLatenessMode = true;
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "No lateness mode on" << std::endl;
}

void traceSkipped(const char* text) {
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << text << std::endl;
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
  const VrpModel* m = c::asRouting(model);
  // The packing models have no detector in this build, hence no rule here.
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
  // The critical multiplier takes packing models only, and this build has
  // none: its conditions never hold.
  if (isColumnEliminationApplicable(model, choice)) kinds.push_back(EngineKind::ColumnElimination);
  if (isArcRelaxationApplicable(model)) kinds.push_back(EngineKind::ArcRelaxation);
  return kinds;
}

std::unique_ptr<VrpBounderEngine> createRoutingColumnElimination(VrpModel& /*model*/, bool /*dumpDiagrams*/) {
  // The diagrams and their loop are there; what routing models still lack is
  // the dynamic program their diagram would be compiled from.
  vrp_bounder_choice::traceSkipped("Column elimination: no routing dynamic program in this build, no engine");
  return nullptr;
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
        if (model.kind() == 0) slot.engine = createRoutingColumnElimination(static_cast<VrpModel&>(model), dump);
        break;
      }
      case EngineKind::CriticalMultiplier:
        vrp_bounder_choice::traceSkipped("Critical multiplier: not part of this build, no engine");
        break;
      case EngineKind::ArcRelaxation:
        vrp_bounder_choice::traceSkipped("Arc relaxation: not part of this build, no engine");
        break;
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
