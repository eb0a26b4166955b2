/*
 * Scheduling is a cycle: `schedule` scans the Ready contexts and passes one at a time to `grant`,
 * which stamps the grant's start and slice end and wakes the waiting thread. When the task gives
 * its worker back, `transition` turns that stamp into a charge on its account, which the next scan
 * compares. The accounts rely on the caller's group lock; state changes also take the context's
 * own lock.
 */
#include "solver/tasks/TaskScheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vorlan {
namespace {

// base + slice, held at the largest value instead of wrapping: a huge slice
// means "never preempted".
std::int64_t saturatingEnd(std::int64_t base, std::uint64_t slice) noexcept {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Testing the room left avoids a signed overflow in the sum: with 5 left below the maximum, a
  // slice of 10 gives the maximum. `base` must not be negative, or the subtraction itself could
  // overflow.
  if (base >= kMax || slice > static_cast<std::uint64_t>(kMax - base)) return kMax;
  return base + static_cast<std::int64_t>(slice);
}

}  // namespace

TaskScheduler::TaskScheduler(std::uint64_t nbWorkers, std::uint64_t slice, std::function<std::int64_t()> clock)
    : nbWorkers_(nbWorkers), slice_(slice), clock_(std::move(clock)) {
  if (nbWorkers == 0) throw std::logic_error("Number of workers must be positive");
}

void TaskScheduler::add(TaskContext& context) {
  contexts_.push_back(&context);
  ++nbAdded_;
}

void TaskScheduler::schedule(std::int64_t nowMicros) {
  const std::size_t n = contexts_.size();
  // Ends even with the limit lifted, since each grant takes one context out of Ready.
  while (lifted_ || static_cast<std::uint64_t>(nbRunning_.load()) < nbWorkers_) {
    TaskContext* chosen = nullptr;
    std::size_t chosenIndex = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t index = (nextIndex_ + k) % n;
      TaskContext* context = contexts_[index];
      if (context->state() != TaskContext::State::Ready) continue;
      // The strict comparison keeps the first of equals in scan order: with three equal accounts
      // and `nextIndex_` 2, the order is 2, 0, 1.
      if (chosen == nullptr || context->virtualTime_ < chosen->virtualTime_) {
        chosen = context;
        chosenIndex = index;
      }
    }
    if (chosen == nullptr) return;
    nextIndex_ = (chosenIndex + 1) % n;
    grant(*chosen, nowMicros);
  }
}

void TaskScheduler::transition(TaskContext& context, TaskContext::State to) {
  const TaskContext::State from = context.state_.load(std::memory_order_relaxed);
  // Charged before the state changes, while `grantedAt_` still belongs to the ending grant. A
  // preempted task skips `catchUp` and keeps the account just charged.
  if (from == TaskContext::State::Running) charge(context);
  if (to == TaskContext::State::Ready && from != TaskContext::State::Running) catchUp(context);
  std::lock_guard lock(context.mutex_);
  count(from, to);
  context.state_.store(to, std::memory_order_release);
}

void TaskScheduler::charge(TaskContext& context) {
  // In whole slices of the task's own, at least one a grant: a task that
  // yields on time pays the same for every turn as the others, so that
  // equal shares keep taking turns in order; one that overran pays for
  // every slice it kept.
  const std::uint64_t slice = sliceOf(context);
  const bool byTime = context.kind_ == SchedulerKind::TimeSlices;
  if (slice == 0 || (byTime && !clock_)) return;
  const std::int64_t now = byTime ? clock_() : context.ticks();
  const double used = static_cast<double>(std::max<std::int64_t>(now - context.grantedAt_, 0));
  // With a group slice of 1000 and a share of 0.5, the task's slice is 500 and a turn costs 1000;
  // using 1300 rounds 2.6 to 3 slices and adds 3000.
  const double slices = std::max(1.0, std::round(used / static_cast<double>(slice)));
  const double share = context.task().timeShare();
  const double turn = share > 0.0 && share < 1.0 ? static_cast<double>(slice) / share : static_cast<double>(slice);
  context.virtualTime_ += slices * turn;
}

void TaskScheduler::catchUp(TaskContext& context) {
  bool any = false;
  double least = 0.0;
  for (TaskContext* other : contexts_) {
    if (other == &context) continue;
    const TaskContext::State state = other->state();
    if (state != TaskContext::State::Running && state != TaskContext::State::Ready) continue;
    if (!any || other->virtualTime_ < least) least = other->virtualTime_;
    any = true;
  }
  // Only ever raises: against a least of 5000, an account of 0 becomes 5000 and one of 7000 stays.
  if (any && context.virtualTime_ < least) context.virtualTime_ = least;
}

void TaskScheduler::grant(TaskContext& context, std::int64_t nowMicros) {
  {
    std::lock_guard lock(context.mutex_);
    // The slice end is in place before the task can see itself Running.
    const std::uint64_t slice = sliceOf(context);
    context.grantedAt_ = context.kind_ == SchedulerKind::TimeSlices ? nowMicros : context.ticks();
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
  // Rounds down: 1000 at 0.25 gives 250, but 1 at 0.5 gives 0, which `charge` leaves uncharged.
  return static_cast<std::uint64_t>(static_cast<double>(slice_) * share);
}

void TaskScheduler::count(TaskContext::State from, TaskContext::State to) noexcept {
  using State = TaskContext::State;
  // Going straight from New to Finished raises and lowers `nbAlive_`, leaving it unchanged.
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
