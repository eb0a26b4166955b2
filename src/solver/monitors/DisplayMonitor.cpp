/*
 * Shows the periodic progress of a solve. onStart reads the parameters and sets the first due
 * time, check compares the elapsed time with it, and synchronise writes what is due and moves it
 * on. The due time belongs to the monitor, but the last display time and the gap counter live in
 * the solver, so monitors of the same solver share them.
 */
#include "solver/monitors/DisplayMonitor.h"

#include <algorithm>

#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/actions/DisplayableAction.h"

namespace vorlan {

DisplayMonitor::DisplayMonitor(BSolver& solver) : solver_(solver) {}

void DisplayMonitor::onStart(TaskGroup&) {
  const BParameters& parameters = solver_.parameters();
  enabled_ = parameters.get(param::verbosity) > 0;
  // The schedule is computed modulo the period.
  timeBetweenDisplays_ = std::max(parameters.get(param::timeBetweenDisplays), 1);
  gapDisplayPeriod_ = parameters.get(param::gapDisplayPeriod);
  gapLimit_ = parameters.get(param::gapLimit);
  nextDisplay_.store(timeBetweenDisplays_, std::memory_order_relaxed);
  solver_.setLastDisplayTime(0);
  solver_.setGapDisplayCount(0);
}

std::unique_ptr<TaskMonitor::Token> DisplayMonitor::makeToken(TaskContext&) {
  if (!enabled_) return nullptr;
  return std::make_unique<StatelessTaskMonitorToken>();
}

std::unique_ptr<TaskMonitor::PreExecWork> DisplayMonitor::makePreExecWork(TaskContext&) {
  return std::make_unique<SolutionSync>();
}

bool DisplayMonitor::check(TaskContext& context, Token&) { return context.elapsedSeconds() >= nextDisplay(); }

std::int64_t DisplayMonitor::forcedTime() const {
  if (!enabled_) return kNoForcedTime;
  // Widened before the multiplication: in 32 bits the product would overflow from 2148 seconds on.
  return static_cast<std::int64_t>(nextDisplay()) * 1000000;
}

void DisplayMonitor::synchronise(TaskGroup& group) {
  group.aggregateStatistics(solver_);
  for (Task* task : group.participants()) {
    if (auto* displayable = dynamic_cast<DisplayableAction*>(task)) displayable->display();
  }
  const std::int32_t c = group.elapsedSeconds();
  // A synchronisation can come too soon after a line, since the last time is shared: with a period
  // of 5 and a line at 10, one at 13 writes nothing.
  if (c - solver_.lastDisplayTime() >= timeBetweenDisplays_) {
    writeProgressLine(solver_);
    countGapDisplay(solutionFeasible(solver_, gapLimit_));
    // Set before the callbacks run, so that an exception from one leaves this line counted as
    // shown.
    solver_.setLastDisplayTime(c);
    solver_.fireCallbacks(VnCallbackType::Display);
  }
  // Reads the clock again because the display and the callbacks may have taken time.
  nextDisplay_.store(nextMultipleAfter(group.elapsedSeconds(), timeBetweenDisplays_), std::memory_order_relaxed);
}

// With a period of 3, an infeasible display sets the count to 3, so the next feasible one reaches
// 4, writes the line and resets to 0; the following line comes three feasible displays later. A
// solve that is feasible from its first display starts at 0 and shows its first gap line at the
// third.
void DisplayMonitor::countGapDisplay(bool feasible) {
  if (gapDisplayPeriod_ <= 0) return;  // no gap line; the count would never reach the period
  if (!feasible) {
    // The first display after a feasible solution appears shows its gap.
    solver_.setGapDisplayCount(gapDisplayPeriod_);
    return;
  }
  const std::int32_t count = solver_.gapDisplayCount() + 1;
  if (count < gapDisplayPeriod_) {
    solver_.setGapDisplayCount(count);
    return;
  }
  writeGapLine(solver_);
  solver_.setGapDisplayCount(0);
}

}  // namespace vorlan
