/*
 * Stops the matching tasks at a common iteration count, elects the best of them and has each take
 * over its solution. onStart has to run before makeToken, because a period still at 0 yields no
 * token. Afterwards check only reads next_, and synchronise moves it ahead before the tasks
 * resume.
 */
#include "solver/monitors/SynchroMonitor.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/tasks/LsTask.h"
#include "solver/tasks/TaskContext.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {

template <typename TaskType>
SynchroMonitor<TaskType>::SynchroMonitor(BSolver& solver, Predicate predicate)
    : solver_(solver), predicate_(std::move(predicate)) {}

template <typename TaskType>
SynchroMonitor<TaskType>::~SynchroMonitor() = default;

template <typename TaskType>
void SynchroMonitor<TaskType>::onStart(TaskGroup&) {
  period_ = solver_.parameters().get(param::syncIterations);
  next_ = period_;
}

template <typename TaskType>
std::unique_ptr<TaskMonitor::Token> SynchroMonitor<TaskType>::makeToken(TaskContext& context) {
  // A period of 0 would leave next_ no further than the largest count, so check would hold again
  // at once.
  if (period_ <= 0) return nullptr;
  auto* task = dynamic_cast<TaskType*>(&context.task());
  if (task == nullptr || !predicate_(*task)) return nullptr;
  return std::make_unique<SimpleTaskMonitorToken<TaskType*>>(task);
}

template <typename TaskType>
std::unique_ptr<TaskMonitor::PreExecWork> SynchroMonitor<TaskType>::makePreExecWork(TaskContext&) {
  return std::make_unique<SolutionSync>();
}

template <typename TaskType>
bool SynchroMonitor<TaskType>::check(TaskContext&, Token& token) {
  return static_cast<SimpleTaskMonitorToken<TaskType*>&>(token).value()->iterationCount() >= next_;
}

template <typename TaskType>
void SynchroMonitor<TaskType>::synchronise(TaskGroup& group) {
  // The cluster's parked or finished tasks only: a task outside it may be
  // running, and its state is not to be read from here.
  std::vector<TaskType*> tasks;
  for (Task* task : group.participants()) {
    auto* typed = dynamic_cast<TaskType*>(task);
    // The predicate is asked again here, so its answer has to stay what it was in makeToken.
    if (typed != nullptr && predicate_(*typed)) tasks.push_back(typed);
  }
  if (tasks.empty()) return;
  std::int64_t largest = 0;
  TaskType* best = tasks.front();
  for (TaskType* task : tasks) {
    largest = std::max(largest, task->iterationCount());
    // A tie keeps the earlier task, so the choice follows the group's order.
    if (task != best && task->compare(*best) > 0) best = task;
  }
  // Counting from the largest count leaves no task already past the new point: counts 100 and 130
  // with period 100 give 230. The room is tested before adding because signed overflow is
  // undefined.
  next_ = largest > std::numeric_limits<std::int64_t>::max() - period_ ? std::numeric_limits<std::int64_t>::max()
                                                                       : largest + period_;
  for (TaskType* task : tasks) task->synchronise(*best);
}

template class SynchroMonitor<LsTask>;

}  // namespace vorlan
