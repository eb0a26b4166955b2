/*
 * Shares a fixed number of workers among task contexts in round-robin order. Scheduling walks the
 * contexts from a cursor that survives between calls; a Ready one gets its slice end, becomes
 * Running and is notified. Grants and other transitions both adjust the counters from the old and
 * new state while holding the context's mutex.
 */
#include "solver/TaskScheduler.h"

#include <limits>
#include <mutex>
#include <stdexcept>

namespace vorlan {
namespace {

// base + slice, held at the largest value instead of wrapping: a huge slice
// means "never preempted".
std::int64_t saturatingEnd(std::int64_t base, std::uint64_t slice) noexcept {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Testing against the room left keeps the test itself from overflowing: with base 5 below the
  // maximum, a slice of 4 is added and a slice of 6 gives the maximum.
  if (base >= kMax || slice > static_cast<std::uint64_t>(kMax - base)) return kMax;
  return base + static_cast<std::int64_t>(slice);
}

}  // namespace

TaskScheduler::TaskScheduler(std::uint64_t nbWorkers, std::uint64_t slice)
    : nbWorkers_(nbWorkers), slice_(slice) {
  if (nbWorkers == 0) throw std::logic_error("Number of workers must be positive");
}

void TaskScheduler::add(TaskContext& context) {
  contexts_.push_back(&context);
  ++nbAdded_;
}

void TaskScheduler::schedule(std::int64_t nowMicros) {
  const std::size_t n = contexts_.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Tested before the cursor moves, so a context not reached for lack of a worker is the first
    // one looked at next time.
    if (static_cast<std::uint64_t>(nbRunning_.load()) >= nbWorkers_) return;
    TaskContext& context = *contexts_[nextIndex_];
    nextIndex_ = (nextIndex_ + 1) % n;
    if (context.state() == TaskContext::State::Ready) grant(context, nowMicros);
  }
}

void TaskScheduler::transition(TaskContext& context, TaskContext::State to) {
  std::lock_guard lock(context.mutex_);
  count(context.state_.load(std::memory_order_relaxed), to);
  context.state_.store(to, std::memory_order_release);
}

void TaskScheduler::grant(TaskContext& context, std::int64_t nowMicros) {
  {
    std::lock_guard lock(context.mutex_);
    // The slice end is in place before the task can see itself Running.
    const std::uint64_t slice = sliceOf(context);
    context.sliceEnd_ = context.kind_ == SchedulerKind::TimeSlices ? saturatingEnd(nowMicros, slice)
                                                                   : saturatingEnd(context.ticks(), slice);
    count(context.state_.load(std::memory_order_relaxed), TaskContext::State::Running);
    context.state_.store(TaskContext::State::Running, std::memory_order_release);
  }
  context.granted_.notify_one();
}

std::uint64_t TaskScheduler::sliceOf(const TaskContext& context) const noexcept {
  const double share = context.task().timeShare();
  // Shares outside (0, 1] (NaN included) get the whole slice.
  if (!(share > 0.0 && share < 1.0)) return slice_;
  // The product is truncated: with share 0.25 a slice of 1000 gives 250 and a slice of 3 gives 0.
  return static_cast<std::uint64_t>(static_cast<double>(slice_) * share);
}

void TaskScheduler::count(TaskContext::State from, TaskContext::State to) noexcept {
  using State = TaskContext::State;
  // A context is alive once it leaves New, so New to Ready raises both nbAlive_ and nbReady_.
  if (from == State::New) ++nbAlive_;
  if (from == State::Ready) --nbReady_;
  if (from == State::Running) --nbRunning_;
  if (to == State::Ready) ++nbReady_;
  if (to == State::Running) ++nbRunning_;
  if (to == State::Finished) {
    --nbAlive_;
    ++nbFinished_;
  }
}

}  // namespace vorlan
