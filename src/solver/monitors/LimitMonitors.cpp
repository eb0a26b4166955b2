/*
 * Ends a run on elapsed time or on iterations done. onStart handles limits that are already met,
 * check compares a task's clock or counter with the limit, and synchronise asks the group to stop.
 * The iteration monitors share one check and differ in which tasks get a token.
 */
#include "solver/monitors/LimitMonitors.h"

#include "solver/actions/IteratedAction.h"
#include "solver/tasks/LsTask.h"
#include "solver/tasks/TaskContext.h"

namespace vorlan {
void TimeLimitMonitor::onStart(TaskGroup& group) {
  stopped_ = false;
  // The group's clock may have started before the run (the set-up of the
  // solve counts): a limit already reached stops the group at once.
  if (timeLimit_ == 0 || group.elapsedSeconds() >= timeLimit_) group.requestStop();
}

std::unique_ptr<TaskMonitor::Token> TimeLimitMonitor::makeToken(TaskContext&) {
  return std::make_unique<StatelessTaskMonitorToken>();
}

bool TimeLimitMonitor::check(TaskContext& context, Token&) {
  return context.elapsedSeconds() >= timeLimit_;
}

void TimeLimitMonitor::synchronise(TaskGroup& group) {
  stopped_ = true;
  group.requestStop();
}

std::int64_t TimeLimitMonitor::forcedTime() const {
  if (stopped_) return kNoForcedTime;
  // Widened before the product: a limit of 3600 gives 3600000000, which does not fit in 32 bits.
  return static_cast<std::int64_t>(timeLimit_) * 1000000;
}

void IterationLimitMonitor::onStart(TaskGroup& group) {
  if (iterationLimit_ == 0) group.requestStop();
}

std::unique_ptr<TaskMonitor::Token> IterationLimitMonitor::makeToken(TaskContext& context) {
  return makeIterationToken(context);
}

bool IterationLimitMonitor::check(TaskContext&, Token& token) {
  return iterationCountOf(token) >= iterationLimit_;
}

std::unique_ptr<TaskMonitor::Token> FloatsRepairIterationLimitMonitor::makeToken(TaskContext& context) {
  auto* task = dynamic_cast<LsTask*>(&context.task());
  if (task == nullptr || !task->hasFloatsRepairer()) return nullptr;
  // Bypasses makeIterationToken and its countsIterations() test, but builds the same token type,
  // which the inherited check casts to without testing.
  return std::make_unique<IterationToken>(static_cast<IteratedAction*>(task));
}

}  // namespace vorlan
