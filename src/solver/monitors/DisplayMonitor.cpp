#include "solver/monitors/DisplayMonitor.h"

#include <algorithm>

#include "solver/BParameters.h"
#include "solver/BSolver.h"
#include "solver/DisplayableAction.h"

namespace vorlan {

DisplayMonitor::DisplayMonitor(BSolver& solver, MonitorClock clock) : solver_(solver), clock_(std::move(clock)) {}

void DisplayMonitor::onStart(TaskGroup&) {
  const BParameters& parameters = solver_.parameters();
  enabled_ = parameters.getInt("verbosity") > 0;
  // The schedule is computed modulo the period.
  timeBetweenDisplays_ = std::max(parameters.getInt("timeBetweenDisplays"), 1);
  gapDisplayPeriod_ = parameters.getInt("gapDisplayPeriod");
  gapLimit_ = parameters.getDouble("gapLimit");
  nextDisplay_ = timeBetweenDisplays_;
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

bool DisplayMonitor::check(TaskContext& context, Token&) { return clock_.elapsed(context.group()) >= nextDisplay_; }

void DisplayMonitor::synchronise(TaskGroup& group) {
  group.aggregateStatistics(solver_);
  for (Task* task : group.participants()) {
    if (auto* displayable = dynamic_cast<DisplayableAction*>(task)) displayable->display();
  }
  const std::int32_t c = clock_.elapsed(group);
  if (c - solver_.lastDisplayTime() >= timeBetweenDisplays_) {
    writeProgressLine(solver_);
    countGapDisplay(solutionFeasible(solver_, gapLimit_));
    solver_.setLastDisplayTime(c);
    solver_.fireCallbacks(VnCallbackType::Display);
  }
  nextDisplay_ = nextMultipleAfter(clock_.elapsed(group), timeBetweenDisplays_);
}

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
