// The phases of a lexicographic optimisation.
//
// MultiPhaseMonitor runs the solver's enabled phases one after the other:
// each phase optimises the objectives up to its "optimizedObjective" under
// its own time and iteration limits (cumulative over the phases run so
// far), and ends early once those objectives are done. AutoPhaseMonitor has
// one designated task walk through the objectives, moving on each time the
// objectives so far are done, while the other tasks optimise them all.
//
// Both report on the solver's log as the display does: the progress line,
// the gap line of a feasible solution and the DISPLAY callbacks, at every
// phase change and at the end of the run. The tasks learn their optimised
// objective directly before they start, and through updates applied on
// their own threads while they run.
#pragma once

#include <cstdint>

#include "solver/tasks/TaskMonitor.h"
#include "solver/monitors/GapThresholdsMonitor.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {

class PhasedAction;

// Sets the optimised objective of a PhasedAction task on its own thread.
class MultiPhaseMonitorUpdate final : public TaskUpdate {
public:
  explicit MultiPhaseMonitorUpdate(std::int32_t objective) noexcept : objective_(objective) {}
  // Nothing for a task that is not a PhasedAction.
  void apply(Task& task) override;

private:
  std::int32_t objective_;
};

// The same for the auto-phase task: applied only when the task still says
// isAutoPhase().
class AutoPhaseMonitorUpdate final : public TaskUpdate {
public:
  explicit AutoPhaseMonitorUpdate(std::int32_t objective) noexcept : objective_(objective) {}
  void apply(Task& task) override;

private:
  std::int32_t objective_;
};

// Base of the two phase monitors: the gap monitor plus the report steps.
class PhaseMonitor : public GapThresholdsMonitor {
public:
  PhaseMonitor(BSolver& solver, MessageBus& bus) : GapThresholdsMonitor(solver, bus) {}

  // SolutionSync: a phase report shows every participant's latest solution.
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext& context) override;

protected:
  // Folds the statistics, writes the progress line and the gap report and
  // fires the DISPLAY callbacks.
  void reportProgress(TaskGroup& group);
};

// Contract: as GapThresholdsMonitor; the solver's phases do not change
// during the run.
//
// Invariants: `phase_` is the running phase, or the number of phases while
// none runs; `timeLimit_` and `iterationLimit_` are the sums of the limits
// of the enabled phases up to `phase_`, saturated at their type's largest
// value; all are read by `check` on the task threads and written only while
// the participants are parked or not started.
class MultiPhaseMonitor final : public PhaseMonitor {
public:
  MultiPhaseMonitor(BSolver& solver, MessageBus& bus) : PhaseMonitor(solver, bus) {}

  // Stops the group when the objectives are done already; starts the first
  // enabled phase with its header, or stops the group when no phase is
  // enabled.
  void onStart(TaskGroup& group) override;
  // The end report of the running phase; nothing when no phase ran.
  void onEnd(TaskGroup& group) override;
  // A token holding the task's PhasedAction.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  // The phase's iteration limit reached by the task, its time limit
  // reached, or its objectives done.
  bool check(TaskContext& context, Token& token) override;
  // Ends the phase and starts the next enabled one; stops the group after
  // the last one or once the model is proven inconsistent.
  void synchronise(TaskGroup& group) override;

  std::int32_t phase() const noexcept { return phase_; }
  std::int32_t optimizedObjective() const noexcept { return optimizedObjective_; }
  std::int32_t timeLimit() const noexcept { return timeLimit_; }
  std::int64_t iterationLimit() const noexcept { return iterationLimit_; }
  // The first enabled phase at or after `from`; the number of phases when
  // there is none.
  std::int32_t nextEnabledPhase(std::int32_t from) const;

private:
  void startPhase(TaskGroup& group, std::int32_t index, bool viaUpdates);
  void phaseHeader(TaskGroup& group);
  void endPhase(TaskGroup& group);

  std::int32_t phase_ = 0;
  std::int32_t optimizedObjective_ = 0;
  std::int32_t timeLimit_ = 0;
  std::int64_t iterationLimit_ = 0;
};

// Contract: as GapThresholdsMonitor.
//
// Invariants: `autoTask_` is the group's first task whose PhasedAction says
// isAutoPhase(), or null; it optimises the objectives up to
// `currentObjective_`, which only grows during a run.
class AutoPhaseMonitor final : public PhaseMonitor {
public:
  AutoPhaseMonitor(BSolver& solver, MessageBus& bus) : PhaseMonitor(solver, bus) {}

  // Chooses the auto-phase task, sets every PhasedAction task's optimised
  // objective (the first for the auto-phase task, the last for the others)
  // and reports.
  void onStart(TaskGroup& group) override;
  void onEnd(TaskGroup& group) override { reportProgress(group); }
  // A stateless token for every PhasedAction task.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  // With an auto-phase task: the objectives up to the current one are done.
  bool check(TaskContext& context, Token& token) override;
  // Moves the auto-phase task to the next objective; stops the group after
  // the last objective or once the model is proven inconsistent.
  void synchronise(TaskGroup& group) override;

  Task* autoTask() const noexcept { return autoTask_; }
  std::int32_t currentObjective() const noexcept { return currentObjective_; }

private:
  Task* autoTask_ = nullptr;
  std::int32_t currentObjective_ = 0;
};

}  // namespace vorlan
