// Hands the workers of a task group to its Ready contexts, in turn, and keeps
// the counts of contexts in each state.
//
// Every method runs under the group lock. The counters are atomic so that
// they can be read without it; they always satisfy nbRunning = number of
// Running contexts and nbReady = number of Ready contexts, because every
// state change goes through `transition` or `grant`.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "solver/TaskContext.h"

namespace vorlan {

class TaskScheduler {
public:
  // Throws std::logic_error when `nbWorkers` is 0: no task could ever run.
  TaskScheduler(std::uint64_t nbWorkers, std::uint64_t slice);
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  void add(TaskContext& context);

  // Grants Ready contexts while fewer than `nbWorkers` run, looking at each
  // context at most once, starting after the last one looked at: tasks take
  // turns in launch order. `nowMicros` is the group's clock, for slice ends.
  void schedule(std::int64_t nowMicros);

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
  // The slice of a grant to `context`: the group's slice scaled by the
  // task's time share.
  std::uint64_t sliceOf(const TaskContext& context) const noexcept;
  void count(TaskContext::State from, TaskContext::State to) noexcept;

  std::vector<TaskContext*> contexts_;  // not owned, in launch order
  const std::uint64_t nbWorkers_;
  const std::uint64_t slice_;  // microseconds or ticks, after the contexts' kind
  std::atomic<std::int64_t> nbAdded_{0};
  std::atomic<std::int64_t> nbAlive_{0};  // started and not finished
  std::atomic<std::int64_t> nbRunning_{0};
  std::atomic<std::int64_t> nbReady_{0};
  std::atomic<std::int64_t> nbFinished_{0};
  std::uint64_t nextIndex_ = 0;  // next position of `contexts_` to look at
};

}  // namespace vorlan
