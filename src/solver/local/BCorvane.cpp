#include "solver/local/BCorvane.h"

#include <utility>

#include "core/ConfigFile.h"
#include "model/BModel.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/Environment.h"
#include "solver/messaging/MessageBus.h"
#include "solver/local/SolverReducers.h"
#include "solver/tasks/SolverTask.h"
#include "solver/actions/StatsAction.h"
#include "solver/tasks/Task.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/tasks/TaskMonitor.h"

namespace vorlan {

BCorvane::BCorvane(std::unique_ptr<ConfigFile> configuration, const BModel* modelToCopy)
    : BSolver(std::move(configuration), modelToCopy),
      traceConfigurator_(std::make_unique<TraceConfigurator>(*this)) {
  setStatistics(std::make_unique<BStatistics>(*this, static_cast<const StatisticsSource*>(this)));
  bus_ = std::make_unique<MessageBus>();
  addSolverReducers(*bus_);
}

BCorvane::~BCorvane() = default;

void BCorvane::open() {
  monitors_.clear();
  tasks_.clear();
  // After the tasks, which may use them; before the task group.
  environments_.clear();
  environmentEngines_.clear();
  deleteSolveObjects();
  model().reopen();
  exchangeState(VnState::Modeling);
}

void BCorvane::stop() {
  // Kept before the group is read. A solve installs its group before its
  // first task thread reads the kept stop, so either this call reaches that
  // group or that thread sees the stop: between them a group's run, which
  // clears its flag when it starts, cannot swallow the request.
  closeStop_.store(true);
  const VnState current = state();
  if (current == VnState::Running || current == VnState::Paused) stopKept_.store(true);
  // A counted reference: a solve that replaces the group meanwhile cannot
  // delete it under this call.
  if (const std::shared_ptr<TaskGroup> group = taskGroup_.load()) group->requestStop();
  inconsistencyStop_.store(true);
  if (const std::shared_ptr<TaskGroup> group = inconsistencyGroup_.load()) group->requestStop();
}

void BCorvane::relayKeptStop() noexcept {
  if (!stopKept_.load()) return;
  if (const std::shared_ptr<TaskGroup> group = taskGroup_.load()) group->requestStop();
}

void BCorvane::installTaskGroup(std::unique_ptr<TaskGroup> group) { taskGroup_.store(std::move(group)); }

void BCorvane::taskStatistics(std::vector<BAttributes*>& containers) const {
  containers.clear();
  for (const std::unique_ptr<SolverTask>& task : tasks_) {
    if (auto* publisher = dynamic_cast<StatsAction*>(task.get())) containers.push_back(&publisher->statistics());
  }
}

std::int32_t BCorvane::runningTime() const {
  // No group runs during the set-up: the time counts from the solve's
  // start, as the group's clock will.
  if (settingUp()) return solveSeconds();
  const std::shared_ptr<TaskGroup> group = taskGroup_.load();
  return group != nullptr ? group->elapsedSeconds() : 0;
}

void BCorvane::deleteSolveObjects() noexcept {
  monitors_.clear();
  tasks_.clear();
  synchronizer_.reset();
  taskGroup_.store(nullptr);
  bus_->removeClients();
}

}  // namespace vorlan
