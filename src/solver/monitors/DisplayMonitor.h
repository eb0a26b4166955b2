// The progress display of a solve: every "timeBetweenDisplays" seconds the
// progress line "[  3 sec,    1234 itr]: <objective values>", every
// "gapDisplayPeriod" displays with a feasible solution the optimality-gap
// line under it, and the host's DISPLAY callbacks.
//
// The gap line comes at the first display after a feasible solution
// appears, then at every "gapDisplayPeriod"-th display; a period of 0 or
// less shows no gap line at all.
#pragma once

#include <atomic>
#include <cstdint>

#include "solver/tasks/TaskMonitor.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {

class BSolver;

// Contract: the solver outlives the monitor.
//
// Invariants: `nextDisplay_` is read by `check` on the task threads and
// written only by onStart and synchronise, on the group's thread (atomic: a
// forced synchronisation writes it while some participants run); the solver's lastDisplayTime and gapDisplayCount are kept
// by this monitor (and the phase monitors) on the group's thread.
class DisplayMonitor final : public TaskMonitor {
public:
  explicit DisplayMonitor(BSolver& solver);

  // Reads "verbosity" (enabled above 0), "timeBetweenDisplays" (a period
  // below 1 counts as 1), "gapDisplayPeriod" and "gapLimit"; the first
  // display is due at one period; resets the solver's display counters.
  void onStart(TaskGroup& group) override;
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  // A stateless token for every task while enabled.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  // SolutionSync: the line shows every participant's latest solution.
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext& context) override;
  // Elapsed seconds >= nextDisplay.
  bool check(TaskContext& context, Token& token) override;
  // Folds the statistics, asks the participating displayable tasks to
  // display, writes the lines and fires the DISPLAY callbacks when a period
  // passed since the last line, and schedules the next display after the
  // current elapsed seconds. Errors of the host's callbacks propagate.
  void synchronise(TaskGroup& group) override;
  // The next display: the progress lines keep their period while a task is
  // busy inside a dependency.
  std::int64_t forcedTime() const override;

  bool enabled() const noexcept { return enabled_; }
  double gapLimit() const noexcept { return gapLimit_; }
  std::int32_t timeBetweenDisplays() const noexcept { return timeBetweenDisplays_; }
  std::int32_t gapDisplayPeriod() const noexcept { return gapDisplayPeriod_; }
  std::int32_t nextDisplay() const noexcept { return nextDisplay_.load(std::memory_order_relaxed); }

private:
  // The gap line's turn at one display, for a solution in `feasible` state.
  void countGapDisplay(bool feasible);

  BSolver& solver_;
  bool enabled_ = false;
  double gapLimit_ = 0;
  std::int32_t timeBetweenDisplays_ = 1;
  std::int32_t gapDisplayPeriod_ = 0;
  std::atomic<std::int32_t> nextDisplay_{0};
};

}  // namespace vorlan
