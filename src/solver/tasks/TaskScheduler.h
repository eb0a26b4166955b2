// Hands the workers of a task group to its Ready contexts and keeps the
// counts of contexts in each state.
//
// Workers go to the Ready context that has used the least worker time for
// its share (its virtual time: time used divided by Task::timeShare), ties
// in turn after the last one looked at. A task that keeps its worker past
// its slice (a long call into a dependency between two yields) pays for it
// with the turns it then waits, so each task gets its share of a shared
// worker whatever the length of its steps. A context that comes back from
// parking, sleeping or its start owes no more than the others: its account
// is raised to the least one among those running or ready.
//
// Every method runs under the group lock. The counters are atomic so that
// they can be read without it; they always satisfy nbRunning = number of
// Running contexts and nbReady = number of Ready contexts, because every
// state change goes through `transition` or `grant`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "solver/tasks/TaskContext.h"

namespace vorlan {

class TaskScheduler {
public:
  // Throws std::logic_error when `nbWorkers` is 0: no task could ever run.
  // `clock` reads the group's microseconds, for the accounts of time slices.
  TaskScheduler(std::uint64_t nbWorkers, std::uint64_t slice, std::function<std::int64_t()> clock = {});
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  void add(TaskContext& context);

  // Grants Ready contexts while fewer than `nbWorkers` run, the one with the
  // least virtual time first (ties in launch order, starting after the last
  // one granted). `nowMicros` is the group's clock, for slice ends.
  void schedule(std::int64_t nowMicros);

  // From now on every Ready context is granted at once, however many run:
  // once the group is stopped, its tasks wind down side by side, so that
  // one that takes a while to reach its next poll (a large model's set-up
  // in a dependency) holds back no other's end.
  void liftWorkerLimit() noexcept { lifted_ = true; }
  bool workerLimitLifted() const noexcept { return lifted_; }

  // Moves `context` to `to`, keeping the counters; `to` is never Running.
  void transition(TaskContext& context, TaskContext::State to);

  std::int64_t nbAdded() const noexcept { return nbAdded_.load(); }
  std::int64_t nbAlive() const noexcept { return nbAlive_.load(); }
  std::int64_t nbRunning() const noexcept { return nbRunning_.load(); }
  std::int64_t nbReady() const noexcept { return nbReady_.load(); }
  std::int64_t nbFinished() const noexcept { return nbFinished_.load(); }
  std::uint64_t nbWorkers() const noexcept { return nbWorkers_; }

private:
  void grant(TaskContext& context, std::int64_t nowMicros);
  // What `context` used of its grant, charged to its virtual time.
  void charge(TaskContext& context);
  // Raises the account of a context that becomes Ready after being away.
  void catchUp(TaskContext& context);
  // The slice of a grant to `context`: the group's slice scaled by the
  // task's time share.
  std::uint64_t sliceOf(const TaskContext& context) const noexcept;
  void count(TaskContext::State from, TaskContext::State to) noexcept;

  std::vector<TaskContext*> contexts_;  // not owned, in launch order
  const std::uint64_t nbWorkers_;
  const std::uint64_t slice_;  // microseconds or ticks, after the contexts' kind
  const std::function<std::int64_t()> clock_;  // may be empty: accounts then count ticks only
  std::atomic<std::int64_t> nbAdded_{0};
  std::atomic<std::int64_t> nbAlive_{0};  // started and not finished
  std::atomic<std::int64_t> nbRunning_{0};
  std::atomic<std::int64_t> nbReady_{0};
  std::atomic<std::int64_t> nbFinished_{0};
  std::uint64_t nextIndex_ = 0;  // next position of `contexts_` to look at
  bool lifted_ = false;
};

}  // namespace vorlan
