// Which tasks a monitor's synchronisation may look at. While the group runs,
// only the tasks parked at the monitor's synchronisation point and those
// already finished are still: every other task may be changing its state on
// its own thread, so a monitor never reads it. A forced synchronisation
// (TaskMonitor::forcedTime) leaves out the participants that did not arrive.
#include <vector>

#include "solver/BSolver.h"
#include "solver/reports/BStatistics.h"
#include "solver/actions/StatsAction.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {

std::vector<TaskContext*> TaskGroup::participatingContexts() const {
  std::vector<TaskContext*> result;
  result.reserve(contexts_.size());
  for (const auto& context : contexts_) {
    const TaskContext::State state = context->state();
    const bool still = !forcedSynchronisation_ || state == TaskContext::State::Synchronising;
    const bool takesPart = currentMonitor_ < 0 || state == TaskContext::State::Finished ||
                           (still && context->token(static_cast<std::size_t>(currentMonitor_)) != nullptr);
    if (takesPart) result.push_back(context.get());
  }
  return result;
}

std::vector<Task*> TaskGroup::participants() const {
  if (!running_) return tasks_;
  std::vector<Task*> result;
  for (TaskContext* context : participatingContexts()) result.push_back(&context->task());
  return result;
}

void TaskGroup::aggregateStatistics(BSolver& solver) const {
  auto* statistics = dynamic_cast<BStatistics*>(solver.statistics());
  if (statistics == nullptr) return;
  std::vector<const BAttributes*> containers;
  for (Task* task : participants()) {
    if (auto* publisher = dynamic_cast<StatsAction*>(task)) containers.push_back(&publisher->statistics());
  }
  statistics->aggregate(containers);
}

}  // namespace vorlan
