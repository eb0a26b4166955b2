/*
 * Moves a run through its objectives in stages while the tasks keep running. Each stage sets how
 * many objectives must be reached; check then watches the bounds, and for numbered phases the
 * limits too, until synchronise opens the next stage or stops the group. New objectives are set
 * directly on tasks before they start and posted as updates afterwards. Reports follow the stage
 * stored in the monitor, so the old stage is reported before its fields are overwritten.
 */
#include "solver/monitors/PhaseMonitors.h"

#include <algorithm>
#include <limits>

#include "core/ConsoleLogger.h"
#include "model/BSolution.h"
#include "solver/local/BPhase.h"
#include "solver/BSolver.h"
#include "solver/actions/IteratedAction.h"
#include "solver/tasks/TaskContext.h"

namespace vorlan {
namespace {

using PhaseToken = SimpleTaskMonitorToken<PhasedAction*>;

// a + b for a, b >= 0, saturated at the type's largest value (no limit).
template <typename T>
T saturatedLimitSum(T a, T b) noexcept {
  // Compares by subtraction, as a + b itself could overflow: for 32 bits, 2147483647 and 60 give
  // 2147483647.
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : a + b;
}

}  // namespace

void MultiPhaseMonitorUpdate::apply(Task& task) {
  if (auto* phased = dynamic_cast<PhasedAction*>(&task)) phased->setOptimizedObjective(objective_);
}

void AutoPhaseMonitorUpdate::apply(Task& task) {
  auto* phased = dynamic_cast<PhasedAction*>(&task);
  // Asked again when the update is applied, because the task may have left auto-phase mode since
  // it was posted.
  if (phased != nullptr && phased->isAutoPhase()) phased->setOptimizedObjective(objective_);
}

std::unique_ptr<TaskMonitor::PreExecWork> PhaseMonitor::makePreExecWork(TaskContext&) {
  return std::make_unique<SolutionSync>();
}

void PhaseMonitor::reportProgress(TaskGroup& group) {
  // Statistics are folded in first, so that the lines and callbacks below see current totals.
  group.aggregateStatistics(solver());
  writeProgressLine(solver());
  writeGapReport(solver());
  fireDisplayCallbacks(solver(), group.elapsedSeconds());
}

std::int32_t MultiPhaseMonitor::nextEnabledPhase(std::int32_t from) const {
  const std::int32_t count = solver().nbPhases();
  for (std::int32_t i = std::max(from, 0); i < count; ++i) {
    if (solver().phase(i).params().enabled()) return i;
  }
  // The count doubles as "none left"; callers compare with it before they use the result as an
  // index.
  return count;
}

void MultiPhaseMonitor::onStart(TaskGroup& group) {
  // A stop requested here does not skip the set-up below: the first phase still gets its header,
  // and onEnd its matching end report.
  if (collectBounds()) group.requestStop();
  const std::int32_t first = nextEnabledPhase(0);
  if (first == solver().nbPhases()) {
    phase_ = first;
    group.requestStop();
    return;
  }
  startPhase(group, first, false);
  phaseHeader(group);
}

void MultiPhaseMonitor::onEnd(TaskGroup& group) {
  // Without an enabled phase nothing started, so nothing ends.
  if (phase_ < solver().nbPhases()) endPhase(group);
}

std::unique_ptr<TaskMonitor::Token> MultiPhaseMonitor::makeToken(TaskContext& context) {
  auto* phased = dynamic_cast<PhasedAction*>(&context.task());
  if (phased == nullptr) return nullptr;
  return std::make_unique<PhaseToken>(phased);
}

bool MultiPhaseMonitor::check(TaskContext& context, Token& token) {
  // Counts and clock run on across phases, which is why the limits are cumulative. The bounds come
  // last, as collecting them takes in queued messages.
  if (static_cast<PhaseToken&>(token).value()->iterationCount() >= iterationLimit_) return true;
  if (context.elapsedSeconds() >= timeLimit_) return true;
  return collectBounds();
}

void MultiPhaseMonitor::synchronise(TaskGroup& group) {
  if (!dualInfeasible()) {
    const std::int32_t next = nextEnabledPhase(phase_ + 1);
    if (next < solver().nbPhases()) {
      // Must precede startPhase, which overwrites `phase_` and the limits.
      endPhase(group);
      startPhase(group, next, true);
      phaseHeader(group);
      return;
    }
  }
  // No endPhase here: `phase_` still names the last phase, and onEnd reports it.
  group.requestStop();
}

void MultiPhaseMonitor::startPhase(TaskGroup& group, std::int32_t index, bool viaUpdates) {
  phase_ = index;
  optimizedObjective_ = solver().phase(index).params().optimizedObjective();
  // An index becomes a count: objective 1 means the first 2 objectives, and -1 means none.
  const auto objectives = static_cast<std::uint32_t>(std::max(optimizedObjective_ + 1, 0));
  setObjectivesToReach(objectives);
  if (viaUpdates) {
    // The tasks have started by now, so each one takes the new objective on its own thread.
    for (TaskContext* context : group.participatingContexts()) {
      group.postUpdate(*context, std::make_unique<MultiPhaseMonitorUpdate>(optimizedObjective_));
    }
  } else {
    for (Task* task : group.tasks()) {
      if (auto* phased = dynamic_cast<PhasedAction*>(task)) phased->setOptimizedObjective(optimizedObjective_);
    }
  }
  if (BSolution* solution = solver().solution()) solution->setObjectiveCount(objectives);
  std::int32_t timeLimit = 0;
  std::int64_t iterationLimit = 0;
  // Sums from phase 0, skipping disabled ones: limits of 10, 5 (disabled) and 20 seconds let phase
  // 2 run until second 30. If phase 0 ends early at second 4, phase 2 inherits the unused time. A
  // negative limit adds 0.
  for (std::int32_t i = 0; i <= index; ++i) {
    const BPhaseParameters& params = solver().phase(i).params();
    if (!params.enabled()) continue;
    timeLimit = saturatedLimitSum(timeLimit, std::max(params.timeLimit(), 0));
    iterationLimit = saturatedLimitSum(iterationLimit, std::max<std::int64_t>(params.iterationLimit(), 0));
  }
  timeLimit_ = timeLimit;
  iterationLimit_ = iterationLimit;
}

void MultiPhaseMonitor::phaseHeader(TaskGroup& group) {
  group.aggregateStatistics(solver());
  ConsoleLogger& logger = solver().logger();
  logger.messageLevel = 1;
  if (logger.level >= logger.messageLevel) {
    logger.boldUnderline().print("Phase ").print(phase_).print(":").resetStyle();
    logger.endLine();
  }
  writeProgressLine(solver());
  writeGapReport(solver());
  solver().fireCallbacks(VnCallbackType::PhaseStarted);
  fireDisplayCallbacks(solver(), group.elapsedSeconds());
}

void MultiPhaseMonitor::endPhase(TaskGroup& group) {
  reportProgress(group);
  solver().fireCallbacks(VnCallbackType::PhaseEnded);
}

void AutoPhaseMonitor::onStart(TaskGroup& group) {
  autoTask_ = nullptr;
  for (Task* task : group.participants()) {
    auto* phased = dynamic_cast<PhasedAction*>(task);
    if (phased != nullptr && phased->isAutoPhase()) {
      autoTask_ = task;
      break;
    }
  }
  const auto last = static_cast<std::int32_t>(objectiveCount()) - 1;
  // Goes over all tasks of the group, not just the participants, so that no PhasedAction keeps an
  // objective from an earlier run.
  for (Task* task : group.tasks()) {
    if (auto* phased = dynamic_cast<PhasedAction*>(task)) phased->setOptimizedObjective(task == autoTask_ ? 0 : last);
  }
  currentObjective_ = 0;
  setObjectivesToReach(1);
  reportProgress(group);
}

std::unique_ptr<TaskMonitor::Token> AutoPhaseMonitor::makeToken(TaskContext& context) {
  if (dynamic_cast<PhasedAction*>(&context.task()) == nullptr) return nullptr;
  return std::make_unique<StatelessTaskMonitorToken>();
}

// Without an auto-phase task this monitor asks for no synchronisation and leaves the bounds
// uncollected.
bool AutoPhaseMonitor::check(TaskContext&, Token&) { return autoTask_ != nullptr && collectBounds(); }

void AutoPhaseMonitor::synchronise(TaskGroup& group) {
  if (autoTask_ == nullptr) return;
  if (dualInfeasible()) group.requestStop();
  // >=: a model without objectives has no objective to move on to.
  if (static_cast<std::uint32_t>(currentObjective_) + 1 >= objectiveCount()) {
    group.requestStop();
    return;
  }
  ++currentObjective_;
  // Recomputes `reached` for the longer list; left as it was, it would stay true and check would
  // fire again at once.
  setObjectivesToReach(static_cast<std::uint32_t>(currentObjective_) + 1);
  traceBuilderLine("Changing optimized objective of auto-phase task to ", currentObjective_);
  for (TaskContext* context : group.participatingContexts()) {
    // The other tasks already optimise up to the last objective, so they get no update.
    if (&context->task() == autoTask_) {
      group.postUpdate(*context, std::make_unique<AutoPhaseMonitorUpdate>(currentObjective_));
    }
  }
}

}  // namespace vorlan
