/*
 * Runs the host's tick callbacks while a group synchronises, one monitor by elapsed seconds and
 * the other by iterations. Both keep each registration's last tick in the solver's own callback
 * entries, primed by the constructors, and publish the earliest coming tick in nextTick_. The task
 * threads only compare their clock or count with that value; synchronise decides which callbacks
 * are due, fires them and computes the next tick.
 */
#include "solver/monitors/TickMonitors.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/tasks/TaskContext.h"

namespace vorlan {
namespace {

// Sums stop at this value instead of overflowing to a negative tick, which check would find
// reached at every poll.
constexpr std::int64_t kTickSaturation = std::numeric_limits<std::int64_t>::max();

bool hasCallbackOfType(const BSolver& solver, VnCallbackType type) {
  const std::vector<CallbackEntry>& callbacks = solver.callbacks();
  return std::any_of(callbacks.begin(), callbacks.end(), [type](const CallbackEntry& e) { return e.type == type; });
}

// a + b for b >= 1, saturated: a registration may ask for the largest period.
std::int64_t saturatedSum(std::int64_t a, std::int64_t b) noexcept { return a > kTickSaturation - b ? kTickSaturation : a + b; }

}  // namespace

TimeTickMonitor::TimeTickMonitor(BSolver& solver)
    : solver_(solver),
      enabled_(hasCallbackOfType(solver, VnCallbackType::TimeTicked)),
      timeBetweenTicks_(std::max(solver.parameters().get(param::timeBetweenTicks), 1)) {
  for (CallbackEntry& entry : solver_.callbacks()) {
    // With period 5 the last tick becomes -5, so at second 0 the distance is 5 and the callback is
    // due. periodOf reads timeBetweenTicks_, which the initialiser list has already set.
    if (entry.type == VnCallbackType::TimeTicked) entry.lastTimeTick = -periodOf(entry);
  }
}

std::int32_t TimeTickMonitor::periodOf(const CallbackEntry& entry) const noexcept {
  // For example, -1 takes the parameter's period, 0 becomes 1 and 7 stays 7.
  if (entry.timeBetweenTicks < 0) return timeBetweenTicks_;
  return std::max(entry.timeBetweenTicks, 1);
}

std::unique_ptr<TaskMonitor::Token> TimeTickMonitor::makeToken(TaskContext&) {
  if (!enabled_) return nullptr;
  return std::make_unique<StatelessTaskMonitorToken>();
}

std::unique_ptr<TaskMonitor::PreExecWork> TimeTickMonitor::makePreExecWork(TaskContext&) {
  return std::make_unique<SolutionSync>();
}

bool TimeTickMonitor::check(TaskContext& context, Token&) { return context.elapsedSeconds() >= nextTick(); }

std::int64_t TimeTickMonitor::forcedTime() const {
  if (!enabled_) return kNoForcedTime;
  // Widened before multiplying: in 32 bits the product would overflow from second 2148 on.
  return static_cast<std::int64_t>(nextTick()) * 1000000;
}

void TimeTickMonitor::synchronise(TaskGroup& group) {
  // Comes before the callbacks, so that they run with the group's statistics already aggregated.
  group.aggregateStatistics(solver_);
  fireDue(group.elapsedSeconds());
}

void TimeTickMonitor::fireDue(std::int32_t c) {
  std::vector<CallbackEntry>& callbacks = solver_.callbacks();
  for (std::size_t i = 0; i < callbacks.size(); ++i) {
    CallbackEntry& entry = callbacks[i];
    if (entry.type != VnCallbackType::TimeTicked) continue;
    // In 64 bits: the first tick is primed at minus the period.
    if (static_cast<std::int64_t>(c) - entry.lastTimeTick < periodOf(entry)) continue;
    // Recorded before the call, so a callback that throws still counts as having ticked; nextTick_
    // then keeps its old value.
    entry.lastTimeTick = c;
    solver_.fireCallback(i);
  }
  std::int32_t next = std::numeric_limits<std::int32_t>::max();
  for (const CallbackEntry& entry : callbacks) {
    // At second 7, periods 3 and 5 give 9 and 10, so the next tick is 9. This only sets when to
    // synchronise again; the distance test above decides who fires.
    if (entry.type == VnCallbackType::TimeTicked) next = std::min(next, nextMultipleAfter(c, periodOf(entry)));
  }
  // Relaxed order is enough because the readers need this number alone and no other data published
  // with it.
  nextTick_.store(next, std::memory_order_relaxed);
}

IterationTickMonitor::IterationTickMonitor(BSolver& solver)
    : solver_(solver),
      enabled_(hasCallbackOfType(solver, VnCallbackType::IterationTicked)),
      iterationBetweenTicks_(std::max<std::int64_t>(solver.parameters().get(param::iterationBetweenTicks), 1)) {
  for (CallbackEntry& entry : solver_.callbacks()) {
    // Last tick plus period is then 0, the initial nextTick_, which makes the first
    // synchronisation fire it.
    if (entry.type == VnCallbackType::IterationTicked) entry.lastIterationTick = -periodOf(entry);
  }
}

std::int64_t IterationTickMonitor::periodOf(const CallbackEntry& entry) const noexcept {
  if (entry.iterationBetweenTicks < 0) return iterationBetweenTicks_;
  return std::max<std::int64_t>(entry.iterationBetweenTicks, 1);
}

std::unique_ptr<TaskMonitor::Token> IterationTickMonitor::makeToken(TaskContext& context) {
  if (!enabled_) return nullptr;
  return makeIterationToken(context);
}

std::unique_ptr<TaskMonitor::PreExecWork> IterationTickMonitor::makePreExecWork(TaskContext&) {
  return std::make_unique<SolutionSync>();
}

bool IterationTickMonitor::check(TaskContext&, Token& token) {
  return iterationCountOf(token) >= nextTick_;
}

void IterationTickMonitor::synchronise(TaskGroup& group) {
  group.aggregateStatistics(solver_);
  std::vector<CallbackEntry>& callbacks = solver_.callbacks();
  for (std::size_t i = 0; i < callbacks.size(); ++i) {
    CallbackEntry& entry = callbacks[i];
    if (entry.type != VnCallbackType::IterationTicked) continue;
    if (saturatedSum(entry.lastIterationTick, periodOf(entry)) > nextTick_) continue;
    // The planned tick is stored, not the count a task really reached: one that stops at 130 for
    // tick 100 still leaves 100 here, so overshoot does not shift the schedule.
    entry.lastIterationTick = nextTick_;
    solver_.fireCallback(i);
  }
  // From tick 0, a parameter period of 100 and a registration's own period of 30 give 30. The
  // result lies beyond nextTick_ unless saturated, since whatever was due has just been moved up
  // to nextTick_ and periods are at least 1.
  std::int64_t next = saturatedSum(nextTick_, iterationBetweenTicks_);
  for (const CallbackEntry& entry : callbacks) {
    if (entry.type != VnCallbackType::IterationTicked || entry.iterationBetweenTicks < 0) continue;
    next = std::min(next, saturatedSum(entry.lastIterationTick, periodOf(entry)));
  }
  nextTick_ = next;
}

}  // namespace vorlan
