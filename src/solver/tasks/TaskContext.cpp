/*
 * Turns a task's cooperative calls into state changes made through its group, and blocks the
 * task's thread until the context is Running again. The calls meet in poll, which looks at stop
 * requests first, then at the monitors, and applies posted updates only when no monitor holds the
 * task. Giving up the worker takes two steps: the group changes the state under its lock, then
 * waitForGrant waits under the context's own mutex.
 */
#include "solver/tasks/TaskContext.h"

#include <algorithm>

#include "solver/messaging/MessageClient.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/tasks/TaskScheduler.h"

namespace vorlan {
namespace {

// Clears a flag when a scope ends, exceptions included.
template <typename Flag>
class ClearOnExit {
public:
  explicit ClearOnExit(Flag& flag) noexcept : flag_(flag) {}
  ~ClearOnExit() { flag_ = false; }
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
  Flag& flag_;
};

}  // namespace

TaskContext::TaskContext(TaskGroup& group, Task& task, SchedulerKind kind)
    : group_(group), task_(task), kind_(kind) {
  task_.callbacks().push_back(this);
  // A task that receives messages is woken by them while it sleeps.
  if (auto* client = dynamic_cast<MessageClient*>(&task_)) client->addListener(*this);
}

TaskContext::~TaskContext() {
  if (auto* client = dynamic_cast<MessageClient*>(&task_)) client->removeListener(*this);
  std::vector<TaskCallback*>& callbacks = task_.callbacks();
  callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), static_cast<TaskCallback*>(this)),
                  callbacks.end());
}

void TaskContext::addMonitor(TaskMonitor& monitor, std::unique_ptr<TaskMonitor::Token> token,
                             std::unique_ptr<TaskMonitor::PreExecWork> work) {
  // The raw pointers are read before the moves empty their owners. If the second of three monitors
  // gives no token, tokens_ still gets three entries and links_ two, so token(2) finds the third
  // monitor's.
  TaskMonitor::Token* tokenPtr = token.get();
  TaskMonitor::PreExecWork* workPtr = work.get();
  tokens_.push_back(std::move(token));
  preExecWorks_.push_back(std::move(work));
  if (tokenPtr) links_.push_back({&monitor, tokenPtr, workPtr});
}

TaskMonitor::Token* TaskContext::token(std::size_t monitorIndex) const noexcept {
  return monitorIndex < tokens_.size() ? tokens_[monitorIndex].get() : nullptr;
}

void TaskContext::runStarting() { poll(); }

void TaskContext::runEnding() { poll(); }

void TaskContext::yield() {
  // The group loop holds the group's mutex while a monitor synchronises; a yield from there that
  // went on to preempt or park would lock that mutex again on the same thread.
  if (state() == State::Synchronising) {
    throw ReentrantMonitorException("A task yielded while parked at a monitor's synchronisation point.");
  }
  ++ticks_;
  poll();
  // With a worker for every live task, a task keeps its worker for ever.
  if (!group_.timeSharing() || !sliceOver()) return;
  group_.preempt(*this);
  waitForGrant();
  if (kind_ == SchedulerKind::TickSlices) poll();
}

void TaskContext::yieldWithoutClock() {
  clockHeld_ = true;
  ClearOnExit release(clockHeld_);
  yield();
}

std::int32_t TaskContext::elapsedSeconds() {
  if (!clockHeld_) secondsRead_ = group_.elapsedSeconds();
  return secondsRead_;
}

bool TaskContext::sliceOver() const noexcept {
  if (kind_ == SchedulerKind::TimeSlices) return group_.elapsedMicroseconds() >= sliceEnd_;
  return ticks() >= sliceEnd_;
}

void TaskContext::poll() {
  for (;;) {
    // Stopping comes before the monitors, so a stopped task no longer parks. stopped_ stays set,
    // which also ends the loop in sleep.
    if (stopped_ || group_.stopRequested() || group_.failed()) {
      stopped_ = true;
      task_.stop();
      return;
    }
    bool parkHere = false;
    std::vector<TaskMonitor::PreExecWork*> works;  // allocates only when a monitor fires
    for (const Link& link : links_) {
      if (!link.monitor->check(*this, *link.token)) continue;
      parkHere = true;
      if (link.preExecWork) works.push_back(link.preExecWork);
    }
    if (!parkHere) {
      drainUpdates();
      return;
    }
    // All firing monitors' works run here, while the task is still Running, before a single park.
    // After the release the loop checks every link again, and updates posted meanwhile are applied
    // once none fires.
    for (TaskMonitor::PreExecWork* work : works) work->run(task_);
    // The group checks a parked context on its own thread, with the clock.
    clockHeld_ = false;
    group_.park(*this);
    waitForGrant();
  }
}

void TaskContext::sleep(const std::function<bool()>& predicate) {
  // Set before the first evaluation: a message landing between a false answer and enterSleep then
  // finds sleeping_ true and leaves woken_ set, so a later pass of the group wakes the task.
  sleeping_ = true;
  woken_ = false;
  ClearOnExit awake(sleeping_);
  while (!stopped_) {
    if (predicate()) return;
    group_.enterSleep(*this);
    waitForGrant();
    // A message arriving from here on is seen by the next evaluation.
    woken_ = false;
    poll();
  }
}

bool TaskContext::othersFinished() const {
  const TaskScheduler* scheduler = group_.scheduler_.get();
  if (scheduler == nullptr || state() == State::Finished) return false;
  // The 1 is this unfinished context: with 4 tasks added and 3 finished, 3 + 1 >= 4 holds. A task
  // alone in its group gets true from the start.
  return scheduler->nbFinished() + 1 >= scheduler->nbAdded();
}

void TaskContext::notify() {
  if (!sleeping_) return;
  woken_ = true;
  group_.changed_.broadcast();
}

void TaskContext::postUpdate(std::unique_ptr<TaskUpdate> update) {
  std::lock_guard lock(mutex_);
  pendingUpdates_.push_back(std::move(update));
  hasUpdates_ = true;
}

void TaskContext::drainUpdates() {
  // An update's `apply` that polls must not apply the updates after it first.
  if (draining_ || !hasUpdates_.load(std::memory_order_acquire)) return;
  draining_ = true;
  ClearOnExit done(draining_);
  for (;;) {
    std::vector<std::unique_ptr<TaskUpdate>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pendingUpdates_);
      hasUpdates_ = false;
    }
    if (batch.empty()) return;
    // Applied with the mutex released, so more updates can be posted meanwhile; another round
    // takes them, until a swap comes back empty.
    for (const std::unique_ptr<TaskUpdate>& update : batch) update->apply(task_);
  }
}

void TaskContext::waitForGrant() {
  std::unique_lock lock(mutex_);
  granted_.wait(lock, [this] { return state_.load(std::memory_order_relaxed) == State::Running; });
}

}  // namespace vorlan
