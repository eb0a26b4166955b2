/*
 * Restricts a display or time-tick monitor to one group of tasks. The filter sits in makeToken
 * alone, which tests the task's dynamic type and then the predicate; the other calls go straight
 * to the wrapped monitor. Each wrapper holds a base monitor of its own, so due times kept in that
 * base are separate from those of other wrappers.
 */
#include "solver/monitors/ClusterMonitor.h"

#include <utility>

#include "solver/tasks/BbTask.h"
#include "solver/tasks/LsTask.h"
#include "solver/tasks/MinlpTask.h"
#include "solver/tasks/NlpTask.h"
#include "solver/tasks/SchedulingTask.h"
#include "solver/tasks/TaskContext.h"
#include "solver/tasks/VrpTask.h"
#include "solver/monitors/DisplayMonitor.h"
#include "solver/monitors/TickMonitors.h"

namespace vorlan {

template <typename Base, typename TaskType>
ClusterMonitor<Base, TaskType>::ClusterMonitor(BSolver& solver)
    : ClusterMonitor(solver, [](const TaskType&) { return true; }) {}

template <typename Base, typename TaskType>
ClusterMonitor<Base, TaskType>::ClusterMonitor(BSolver& solver, Predicate predicate)
    : base_(solver), predicate_(std::move(predicate)) {}

template <typename Base, typename TaskType>
ClusterMonitor<Base, TaskType>::~ClusterMonitor() = default;

// Has to run before makeToken: a wrapped DisplayMonitor reads its verbosity here and hands out no
// token until then.
template <typename Base, typename TaskType>
void ClusterMonitor<Base, TaskType>::onStart(TaskGroup& group) {
  base_.onStart(group);
}

template <typename Base, typename TaskType>
void ClusterMonitor<Base, TaskType>::onEnd(TaskGroup& group) {
  base_.onEnd(group);
}

template <typename Base, typename TaskType>
void ClusterMonitor<Base, TaskType>::onFailure(TaskGroup& group) {
  base_.onFailure(group);
}

template <typename Base, typename TaskType>
std::unique_ptr<TaskMonitor::Token> ClusterMonitor<Base, TaskType>::makeToken(TaskContext& context) {
  // The cast gives null for a task of another type, and that test comes first because the
  // predicate takes a reference. The predicate must not be empty, or calling it throws
  // std::bad_function_call.
  const auto* task = dynamic_cast<const TaskType*>(&context.task());
  if (task == nullptr || !predicate_(*task)) return nullptr;
  // An accepted task can still get no token: a wrapped DisplayMonitor returns null at verbosity 0.
  return base_.makeToken(context);
}

template <typename Base, typename TaskType>
std::unique_ptr<TaskMonitor::PreExecWork> ClusterMonitor<Base, TaskType>::makePreExecWork(TaskContext& context) {
  return base_.makePreExecWork(context);
}

// Needs no filter of its own: the call takes a token, and makeToken gives one only to tasks of the
// cluster.
template <typename Base, typename TaskType>
bool ClusterMonitor<Base, TaskType>::check(TaskContext& context, Token& token) {
  return base_.check(context, token);
}

template <typename Base, typename TaskType>
void ClusterMonitor<Base, TaskType>::synchronise(TaskGroup& group) {
  base_.synchronise(group);
}

// The member bodies are visible only in this source file, so using a pair that is not listed here
// fails at link time. A new task type also needs its header above, because dynamic_cast requires
// the complete type.
template class ClusterMonitor<TimeTickMonitor, LsTask>;
template class ClusterMonitor<TimeTickMonitor, MinlpTask>;
template class ClusterMonitor<TimeTickMonitor, NlpTask>;
template class ClusterMonitor<TimeTickMonitor, VrpTask>;
template class ClusterMonitor<TimeTickMonitor, SchedulingTask>;
template class ClusterMonitor<TimeTickMonitor, BbTask>;
template class ClusterMonitor<DisplayMonitor, LsTask>;
template class ClusterMonitor<DisplayMonitor, MinlpTask>;
template class ClusterMonitor<DisplayMonitor, NlpTask>;
template class ClusterMonitor<DisplayMonitor, VrpTask>;
template class ClusterMonitor<DisplayMonitor, SchedulingTask>;
template class ClusterMonitor<DisplayMonitor, BbTask>;

}  // namespace vorlan
