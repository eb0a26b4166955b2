// The host's tick callbacks: TIME_TICKED callbacks fire every period of
// elapsed seconds, ITERATION_TICKED callbacks every period of iterations.
// A registration's own period applies when it set one (>= 0), the
// parameter's ("timeBetweenTicks", "iterationBetweenTicks") otherwise; a
// period below 1 counts as 1, so that no schedule divides by zero or stops
// advancing. Every callback fires at the first synchronisation, then each
// once its own period has passed since its last tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "solver/tasks/TaskMonitor.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {

class BSolver;
struct CallbackEntry;

// Contract: the solver outlives the monitor, and its callback registry does
// not change between the monitor's construction and the end of the solve
// (the host changes it only while no solve runs).
//
// Invariants: `nextTick_` is read by `check` on the task threads and written
// only by synchronise and fireDue, on the solving thread, which runs the
// group (atomic: a forced synchronisation writes it while some participants
// run).
class TimeTickMonitor final : public TaskMonitor {
public:
  // Reads "timeBetweenTicks" and primes every TIME_TICKED registration so
  // that it fires at the first synchronisation.
  explicit TimeTickMonitor(BSolver& solver);

  void onStart(TaskGroup&) override {}
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  // A stateless token for every task when some callback is TIME_TICKED.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext& context) override;
  // Elapsed seconds >= nextTick.
  bool check(TaskContext& context, Token& token) override;
  // Fires, in registration order, every TIME_TICKED callback whose period
  // has passed since its last tick; the next tick is the earliest next
  // multiple of a period after now. Errors of the callbacks propagate.
  void synchronise(TaskGroup& group) override;
  // What synchronise does at `elapsedSeconds` of the solve, without a
  // group: the ticks of a set-up that runs before the group does. The
  // registrations remember their last tick, so the group's first
  // synchronisation fires only those whose period has passed since.
  void fireDue(std::int32_t elapsedSeconds);
  // The next tick: the host's ticks keep their period while a task is busy
  // inside a dependency.
  std::int64_t forcedTime() const override;

  bool enabled() const noexcept { return enabled_; }
  std::int32_t timeBetweenTicks() const noexcept { return timeBetweenTicks_; }
  std::int32_t nextTick() const noexcept { return nextTick_.load(std::memory_order_relaxed); }

private:
  std::int32_t periodOf(const CallbackEntry& entry) const noexcept;

  BSolver& solver_;
  bool enabled_ = false;
  std::int32_t timeBetweenTicks_ = 1;
  std::atomic<std::int32_t> nextTick_{0};
};

// Contract and invariants as for TimeTickMonitor; the participants are the
// tasks that count iterations.
class IterationTickMonitor final : public TaskMonitor {
public:
  // Reads "iterationBetweenTicks" and primes every ITERATION_TICKED
  // registration so that it fires at the first synchronisation.
  explicit IterationTickMonitor(BSolver& solver);

  void onStart(TaskGroup&) override {}
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  // A token holding the task's IteratedAction, for tasks that count
  // iterations, when some callback is ITERATION_TICKED.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext& context) override;
  // The task's iteration count >= nextTick.
  bool check(TaskContext& context, Token& token) override;
  // Fires, in registration order, every ITERATION_TICKED callback whose
  // period has passed by nextTick, then advances nextTick by the
  // parameter's period, or less to meet a registration's own period.
  void synchronise(TaskGroup& group) override;

  bool enabled() const noexcept { return enabled_; }
  std::int64_t iterationBetweenTicks() const noexcept { return iterationBetweenTicks_; }
  std::int64_t nextTick() const noexcept { return nextTick_; }

private:
  std::int64_t periodOf(const CallbackEntry& entry) const noexcept;

  BSolver& solver_;
  bool enabled_ = false;
  std::int64_t iterationBetweenTicks_ = 1;
  std::int64_t nextTick_ = 0;
};

}  // namespace vorlan
