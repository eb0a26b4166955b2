/*
 * Drives a periodic progress display for a single kind of search. onStart fixes the period,
 * makeToken enrols the tasks only when output is on, check compares the clock with the scheduled
 * second, and synchronise writes the line and moves the schedule on. The schedule and the time of
 * the last line are kept apart, as a synchronisation can come late.
 */
#include "solver/monitors/IisDisplayMonitor.h"

#include <algorithm>

#include "core/ConsoleLogger.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/actions/DisplayableAction.h"
#include "solver/local/InconsistencyCalculator.h"

namespace vorlan {

IisDisplayMonitor::IisDisplayMonitor(BSolver& solver, InconsistencyCalculator& calculator)
    : solver_(solver), calculator_(calculator) {}

void IisDisplayMonitor::onStart(TaskGroup&) {
  const BParameters& parameters = solver_.parameters();
  enabled_ = parameters.get(param::verbosity) > 0;
  // The schedule is computed modulo the period.
  periodSeconds_ = std::max(parameters.get(param::timeBetweenDisplays), 1);
  nextDisplay_ = periodSeconds_;
  lastDisplay_ = 0;
}

std::unique_ptr<TaskMonitor::Token> IisDisplayMonitor::makeToken(TaskContext&) {
  if (!enabled_) return nullptr;
  return std::make_unique<StatelessTaskMonitorToken>();
}

bool IisDisplayMonitor::check(TaskContext& context, Token&) {
  return context.elapsedSeconds() >= nextDisplay_;
}

void IisDisplayMonitor::synchronise(TaskGroup& group) {
  for (Task* task : group.participants()) {
    if (auto* displayable = dynamic_cast<DisplayableAction*>(task)) displayable->display();
  }
  const std::int32_t c = group.elapsedSeconds();
  // Measured from the last line, not from the schedule: with period 5 and a line written late at
  // 7, the synchronisation at 10 writes none (3 < 5) and the one at 15 does.
  if (c - lastDisplay_ >= periodSeconds_) {
    ConsoleLogger& logger = solver_.logger();
    logger.messageLevel = 1;
    calculator_.printProgress(logger);
    if (logger.level >= logger.messageLevel) logger.endLine();
    lastDisplay_ = c;
    solver_.fireCallbacks(VnCallbackType::Display);
  }
  // The clock is read again, so ticks that passed during the display and the callbacks are
  // skipped.
  nextDisplay_ = nextMultipleAfter(group.elapsedSeconds(), periodSeconds_);
}

}  // namespace vorlan
