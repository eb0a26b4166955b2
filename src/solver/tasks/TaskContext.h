// The per-task side of a task group: what a task's cooperative calls do.
//
// A TaskContext is built by the group for each task of a run and installed
// in the task's callbacks. Its `yield` and `poll` are the hot path of every
// engine: without a monitor firing they cost one atomic increment, one check
// per monitor link, one look at the update flag and, only while the group
// time-shares its workers, one clock read; no lock is taken unless the task
// is preempted, parks at a synchronisation point or sleeps.
//
// State machine (the group loop and the task move a context between states;
// only a Running context executes task code):
//   New -> Ready            the task's thread started
//   Ready -> Running        granted a worker by the scheduler
//   Running -> Ready        preempted at the end of its slice
//   Running -> Synchronising  parked at a monitor's synchronisation point
//   Running -> Sleeping     waiting for its sleep predicate
//   Synchronising, Sleeping -> Ready   released or woken by the group loop
//   Running -> Finished     the task's thread ended
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Errors.h"
#include "core/RelaxedCounter.h"
#include "solver/tasks/Task.h"
#include "solver/tasks/TaskMonitor.h"

namespace vorlan {

class TaskGroup;

// How a group cuts the work of its tasks into slices.
enum class SchedulerKind : std::int32_t {
  TimeSlices = 0,  // `slice` microseconds of a monotonic clock
  TickSlices = 1,  // `slice` calls to yield: slice ends do not depend on wall time
};

// A task yielded while it was parked at a synchronisation point, that is
// from inside a monitor's synchronisation.
class ReentrantMonitorException : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// Aligned to a cache line: the contexts of a group are allocated one after
// the other, and each one's task writes its counters at every yield.
class alignas(64) TaskContext final : public TaskCallback, public MessageListener {
public:
  enum class State : std::int32_t { New, Ready, Running, Synchronising, Sleeping, Finished };

  // Appends the context to the task's callbacks and, when the task is a
  // MessageClient, to its message listeners; the destructor removes both.
  TaskContext(TaskGroup& group, Task& task, SchedulerKind kind);
  ~TaskContext() override;
  TaskContext(const TaskContext&) = delete;
  TaskContext& operator=(const TaskContext&) = delete;

  // Task side, on the task's own thread. Both checkpoints poll.
  void runStarting() override;
  void runEnding() override;
  // Counts a tick, polls, and gives the worker back when the slice is over
  // and the group has more live tasks than workers. Throws
  // ReentrantMonitorException while the context is parked.
  void yield() override;
  // The same, except that the monitors' checks see the elapsed time of the
  // last clock read instead of reading the clock (see elapsedSeconds).
  void yieldWithoutClock() override;
  void sleep(const std::function<bool()>& predicate) override;
  bool othersFinished() const override;
  // Returns once the task may go on: stops the task when the group stops or
  // failed, parks it at every monitor whose check answers true until the
  // monitors synchronised, and applies the updates posted to it.
  void poll();

  // On the sender's thread after a message was delivered to the task: wakes
  // the task when it sleeps, so that it evaluates its predicate again.
  void notify() override;

  TaskGroup& group() const noexcept { return group_; }
  Task& task() const noexcept { return task_; }
  State state() const noexcept { return state_.load(std::memory_order_acquire); }
  bool stopped() const noexcept { return stopped_.load(); }
  std::int64_t ticks() const noexcept { return static_cast<std::int64_t>(ticks_.load()); }
  // The group's elapsed whole seconds for the monitors' checks on this
  // context: read from the group's clock, except during a poll of
  // yieldWithoutClock, which sees the value of the last read.
  std::int32_t elapsedSeconds();
  // The token of the monitor at `monitorIndex` in the group, or null.
  TaskMonitor::Token* token(std::size_t monitorIndex) const noexcept;

private:
  friend class TaskGroup;
  friend class TaskScheduler;

  struct Link {
    TaskMonitor* monitor;
    TaskMonitor::Token* token;             // owned by `tokens_`, never null
    TaskMonitor::PreExecWork* preExecWork;  // owned by `preExecWorks_`, may be null
  };

  // Group side, on the group's thread before the task's thread starts.
  void addMonitor(TaskMonitor& monitor, std::unique_ptr<TaskMonitor::Token> token,
                  std::unique_ptr<TaskMonitor::PreExecWork> work);
  // Under the group lock, from a monitor's synchronisation.
  void postUpdate(std::unique_ptr<TaskUpdate> update);
  // Blocks the task's thread until the scheduler granted it a worker.
  void waitForGrant();
  void drainUpdates();
  bool sliceOver() const noexcept;

  TaskGroup& group_;
  Task& task_;
  std::vector<Link> links_;  // one per monitor that gave a token, in monitor order
  std::vector<std::unique_ptr<TaskMonitor::Token>> tokens_;  // by monitor index
  std::vector<std::unique_ptr<TaskMonitor::PreExecWork>> preExecWorks_;  // by monitor index
  RelaxedCounter ticks_;  // calls to yield, raised by the task's thread only
  // The last elapsed time read for this context's checks, and whether the
  // current poll uses it instead of the clock. Written by the thread that
  // checks the context: the task's own, or the group's while it is parked.
  std::int32_t secondsRead_ = 0;
  bool clockHeld_ = false;
  // End of the current slice: microseconds since the group's start, or a
  // `ticks_` value. Written by a grant while the task waits for it.
  std::int64_t sliceEnd_ = 0;
  // The scheduler's accounts, under the group lock: when the current grant
  // began (the group's microseconds, or `ticks_`), and the worker time the
  // task has used, divided by its time share.
  std::int64_t grantedAt_ = 0;
  double virtualTime_ = 0.0;
  const SchedulerKind kind_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> woken_{false};  // a message arrived while sleeping
  // Guards the writes of `state_`, `sliceEnd_` and `pendingUpdates_`; taken
  // after the group lock, never before it.
  std::mutex mutex_;
  std::condition_variable granted_;
  std::atomic<State> state_{State::New};  // written under `mutex_`, read anywhere
  std::vector<std::unique_ptr<TaskUpdate>> pendingUpdates_;
  std::atomic<bool> hasUpdates_{false};  // `pendingUpdates_` is not empty
  bool draining_ = false;                // task's thread only
};

}  // namespace vorlan
