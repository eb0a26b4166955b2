// What the monitors of a solve share: their tokens, the solution publication
// that precedes a report, and the report steps of the progress display that
// the display and phase monitors both perform. The time-driven monitors read
// elapsed time from their group (TaskGroup::elapsedSeconds), so limits,
// ticks, displays and the statistic "runningTime" all follow one clock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "solver/tasks/TaskGroup.h"
#include "solver/tasks/TaskMonitor.h"

namespace vorlan {

class BSolver;
class IteratedAction;
class TaskContext;

// Marks a task's participation in a monitor; carries nothing.
class StatelessTaskMonitorToken final : public TaskMonitor::Token {};

// Participation with one value: an index, or the task's interface the
// monitor queries.
template <typename T>
class SimpleTaskMonitorToken final : public TaskMonitor::Token {
public:
  explicit SimpleTaskMonitorToken(T value) : value_(std::move(value)) {}
  const T& value() const noexcept { return value_; }

private:
  T value_;
};

// The participation of a task that counts iterations (an IteratedAction
// with countsIterations()): a token holding its IteratedAction, nullptr for
// any other task.
using IterationToken = SimpleTaskMonitorToken<IteratedAction*>;
std::unique_ptr<TaskMonitor::Token> makeIterationToken(TaskContext& context);
// The iteration count of the task behind an IterationToken.
std::int64_t iterationCountOf(TaskMonitor::Token& token);

// Has the task publish its current solution before it parks, so that a
// report made at the synchronisation shows every participant's latest
// solution. Nothing for a task without a SolutionAction.
class SolutionSync final : public TaskMonitor::PreExecWork {
public:
  void run(Task& task) override;
};

// The next multiple of `period` strictly after `seconds` (seconds >= 0);
// saturates at the largest 32-bit value. A period below 1 counts as 1: a
// schedule is never computed modulo 0.
std::int32_t nextMultipleAfter(std::int32_t seconds, std::int32_t period) noexcept;

// The report steps, on the solver's logger at message level 1; a line ends
// only when the logger is active. Group's thread only.
//
// The progress line (BSolver::printProgress).
void writeProgressLine(BSolver& solver);
// The optimality-gap line (BSolver::printGapLine).
void writeGapLine(BSolver& solver);
// Whether the solution's status under `gapLimit` is feasible or optimal;
// false while the solver has no readable solution (closed model).
bool solutionFeasible(BSolver& solver, double gapLimit);
// The gap report of a phase change: under the parameter "gapLimit", a
// feasible solution gets its gap line and restarts the display's gap count.
void writeGapReport(BSolver& solver);
// Stamps every DISPLAY registration with the elapsed seconds (its
// lastTimeTick) and fires it; errors of the host's callbacks propagate.
void fireDisplayCallbacks(BSolver& solver, std::int32_t elapsed);

// Writes `line`, or `text` followed by `value`, as one line on the builder
// channel of the calling thread's trace context when its verbosity is at
// least 1; nothing is formatted otherwise.
void traceBuilderLine(const char* line);
void traceBuilderLine(const char* text, std::int32_t value);

}  // namespace vorlan
