/*
 * Provides the helpers that the monitors call while they enrol tasks, schedule displays and write
 * reports. A token made here carries the task's iteration interface from enrolment to the later
 * checks. The report functions share the solver's logger: each sets the message level before
 * printing, because the test that ends the line reads it back. Trace lines go to a separate
 * channel and are skipped when it yields no stream.
 */
#include "solver/monitors/MonitorSupport.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ObjectiveComparator.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/actions/IteratedAction.h"
#include "solver/actions/SolutionAction.h"
#include "solver/tasks/TaskContext.h"

namespace vorlan {
namespace {

constexpr std::int32_t kReportLevel = 1;

}  // namespace

std::unique_ptr<TaskMonitor::Token> makeIterationToken(TaskContext& context) {
  auto* iterated = dynamic_cast<IteratedAction*>(&context.task());
  // A null token leaves the task out of the monitor, so iterationCountOf is not reached for it.
  if (iterated == nullptr || !iterated->countsIterations()) return nullptr;
  return std::make_unique<IterationToken>(iterated);
}

std::int64_t iterationCountOf(TaskMonitor::Token& token) {
  // The cast is unchecked: the token must be an IterationToken with a non-null action.
  return static_cast<IterationToken&>(token).value()->iterationCount();
}

void SolutionSync::run(Task& task) {
  if (auto* action = dynamic_cast<SolutionAction*>(&task)) action->publishSolution();
}

std::int32_t nextMultipleAfter(std::int32_t seconds, std::int32_t period) noexcept {
  const std::int64_t p = std::max<std::int32_t>(period, 1);
  const std::int64_t c = seconds;
  // The remainder is dropped and one period added: 12 with period 5 gives 12 - 2 + 5 = 15, and 10
  // gives 15, not 10. The 64-bit sum cannot overflow before it is capped.
  const std::int64_t next = c - c % p + p;
  return static_cast<std::int32_t>(std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
}

void writeProgressLine(BSolver& solver) {
  ConsoleLogger& logger = solver.logger();
  logger.messageLevel = kReportLevel;
  solver.printProgress(logger);
  if (logger.level >= logger.messageLevel) logger.endLine();
}

void writeGapLine(BSolver& solver) {
  ConsoleLogger& logger = solver.logger();
  logger.messageLevel = kReportLevel;
  solver.printGapLine(logger);
  if (logger.level >= logger.messageLevel) logger.endLine();
}

bool solutionFeasible(BSolver& solver, double gapLimit) {
  BSolution* solution = solver.solution();
  // Both tests come before the comparator is touched; a missing solution or an open model counts
  // as not feasible.
  if (solution == nullptr || !solver.model().closed()) return false;
  const SolutionStatus status = solution->comparator().status(gapLimit);
  return status == SolutionStatus::Feasible || status == SolutionStatus::Optimal;
}

void writeGapReport(BSolver& solver) {
  if (!solutionFeasible(solver, solver.parameters().get(param::gapLimit))) return;
  writeGapLine(solver);
  // Reached only after a gap line, so an infeasible solution leaves the count as it was.
  solver.setGapDisplayCount(0);
}

void fireDisplayCallbacks(BSolver& solver, std::int32_t elapsed) {
  std::vector<CallbackEntry>& callbacks = solver.callbacks();
  // The registrations present at entry, bounded by the current size too: a
  // callback may add or remove registrations.
  const std::size_t count = callbacks.size();
  for (std::size_t i = 0; i < count && i < callbacks.size(); ++i) {
    if (callbacks[i].type != VnCallbackType::Display) continue;
    // Stamped before the call, since the callback may change the list and index i may then hold
    // another entry.
    callbacks[i].lastTimeTick = elapsed;
    solver.fireCallback(i);
  }
}

void traceBuilderLine(const char* line) {
  if (auto* os = trace(TraceChannel::Builder)) *os << line << std::endl;
}

void traceBuilderLine(const char* text, std::int32_t value) {
  if (auto* os = trace(TraceChannel::Builder)) *os << text << value << std::endl;
}

}  // namespace vorlan
