/*
 * Runs every added task on a thread of its own while the thread that called run loops over events,
 * woken sleepers, monitors and scheduling. The loop holds mutex_ for a whole pass and gives it up
 * only to wait on changed_; the tasks' threads take the same lock to change their state, then
 * broadcast to start the next pass. Failures from either side meet in recordFailureLocked, which
 * keeps the first for run to rethrow once all threads are joined. A stop and a failure end the run
 * the same way: the worker limit is lifted and waiting tasks are released, so that each reaches a
 * poll.
 */
#include "solver/tasks/TaskGroup.h"

#include <cxxabi.h>

#include <cassert>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "core/TraceContext.h"
#include "solver/tasks/TaskScheduler.h"

namespace vorlan {
namespace {

using State = TaskContext::State;

std::string className(const Task& task) {
  const char* mangled = typeid(task).name();
  int status = 0;
  // The demangled buffer comes from malloc, so it is released with free once copied. When
  // demangling fails the mangled name is returned instead.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return name;
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

// The signal has a mutex of its own, so it can be raised with or without the group lock held.
// pending_ keeps a broadcast made while the loop is busy: the next waitFor returns at once, and
// three broadcasts in a row still cost one pass.
void TaskGroup::ChangeSignal::broadcast() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  cv_.notify_all();
}

void TaskGroup::ChangeSignal::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, timeout, [this] { return pending_; });
  pending_ = false;
}

TaskGroup::TaskGroup(std::uint64_t nbWorkers, SchedulerKind kind, std::uint64_t slice, TimeSource clock)
    : stopwatch_(std::move(clock)), nbWorkers_(nbWorkers), schedulerKind_(kind), slice_(slice) {}

TaskGroup::~TaskGroup() {
  // `run` joins every thread it started before it returns or throws.
  assert(threads_.empty());
}

void TaskGroup::addEventQueue(EventQueue& queue) {
  assert(!running_);
  eventQueues_.push_back(&queue);
}

void TaskGroup::addTask(Task& task) {
  assert(!running_);
  tasks_.push_back(&task);
}

void TaskGroup::addMonitor(TaskMonitor& monitor) {
  // dueSince_ is sized from monitors_ when a run starts, and tokens are indexed in the same order,
  // so a monitor added during a run would have no entry in either.
  assert(!running_);
  monitors_.push_back(&monitor);
}

void TaskGroup::addThreadCallback(ThreadCallback& callback) {
  assert(!running_);
  threadCallbacks_.push_back(&callback);
}

void TaskGroup::countTimeFrom(SteadyTimePoint origin) {
  assert(!running_);
  timeOrigin_ = origin;
}

void TaskGroup::setUnresponsiveTaskReporter(UnresponsiveTaskReporter reporter) {
  assert(!running_);
  unresponsiveReporter_ = std::move(reporter);
}

std::string TaskGroup::taskName(const Task& task) {
  const char* name = task.displayName();
  if (name != nullptr && *name != '\0') return name;
  return className(task);
}

void TaskGroup::run() {
  stopRequested_ = false;
  stopRequestedAt_ = kNoStop;
  failed_ = false;
  failure_ = nullptr;
  laterFailures_.clear();
  contexts_.clear();
  scheduler_ = std::make_unique<TaskScheduler>(nbWorkers_, slice_, [this] { return elapsedMicroseconds(); });
  timeSharing_ = false;
  dueSince_.assign(monitors_.size(), std::nullopt);
  stopSeenAt_.reset();
  unresponsiveReported_ = false;
  if (timeOrigin_) {
    stopwatch_.startAt(*timeOrigin_);
  } else {
    stopwatch_.start();
  }
  startMonitors();
  running_ = true;
  // run clears earlier stop requests at its start, so a request seen here came since, for example
  // from a monitor's onStart. No thread is then started, but the monitors still get onEnd.
  if (!stopRequested_) runContexts();
  running_ = false;
  stopwatch_.stop();
  threads_.clear();
  // Destroying the contexts takes them out of their tasks' callbacks and frees the tokens, so
  // neither is available to the monitors' onFailure and onEnd below.
  contexts_.clear();
  scheduler_.reset();
  if (failed_) {
    for (TaskMonitor* monitor : monitors_) monitor->onFailure(*this);
    std::rethrow_exception(failure_);
  }
  for (TaskMonitor* monitor : monitors_) monitor->onEnd(*this);
}

void TaskGroup::startMonitors() {
  try {
    for (TaskMonitor* monitor : monitors_) monitor->onStart(*this);
  } catch (...) {
    // The exception leaves run before running_ is set and without onEnd or onFailure, so what run
    // has set up is undone here.
    stopwatch_.stop();
    scheduler_.reset();
    throw;
  }
}

void TaskGroup::runContexts() {
  std::unique_lock lock(mutex_);
  // No reallocation once threads refer to the contexts.
  contexts_.reserve(tasks_.size());
  threads_.reserve(tasks_.size());
  try {
    for (Task* task : tasks_) launch(*task);
  } catch (...) {
    // The tasks already launched run to their end, stopped at their first poll.
    recordFailureLocked(std::current_exception());
  }
  while (scheduler_->nbFinished() != scheduler_->nbAdded()) {
    lock.unlock();
    changed_.waitFor(kLoopPeriod);
    lock.lock();
    loopPass();
  }
  try {
    // Handles events queued after the last pass looked at the queues, say by a synchronisation
    // later in that pass, and those of a run without tasks, which makes no pass.
    processEvents();
  } catch (...) {
    recordFailureLocked(std::current_exception());
  }
  // Every context is Finished: its thread only has to return.
  for (std::thread& thread : threads_) thread.join();
}

void TaskGroup::launch(Task& task) {
  if (auto* os = trace(TraceChannel::Builder, 2)) *os << "Adding context for " << className(task) << std::endl;
  auto context = std::make_unique<TaskContext>(*this, task, schedulerKind_);
  for (TaskMonitor* monitor : monitors_) {
    // If a monitor throws here, the context is destroyed with its unique_ptr and removes itself
    // from the task's callbacks.
    auto token = monitor->makeToken(*context);
    auto work = monitor->makePreExecWork(*context);
    context->addMonitor(*monitor, std::move(token), std::move(work));
  }
  TaskContext& started = *context;
  // The thread blocks on the group lock until the loop waits. Should it fail
  // to start, nothing refers to the context yet.
  threads_.emplace_back([this, &started] { threadBody(started); });
  contexts_.push_back(std::move(context));
  scheduler_->add(started);
}

void TaskGroup::loopPass() {
  try {
    processEvents();
    wakeWokenSleepers();
    synchroniseMonitors();
  } catch (...) {
    recordFailureLocked(std::current_exception());
  }
  // Repeated on every pass until the tasks have ended, because a task that has not polled since
  // the stop can still go to sleep after an earlier release.
  if (failed_ || stopRequested_) {
    scheduler_->liftWorkerLimit();
    updateTimeSharing();
    releaseWaiting();
    watchStop();
  }
  // Scheduling comes last so that contexts made Ready earlier in this pass can get a worker
  // without waiting for the next one.
  scheduler_->schedule(elapsedMicroseconds());
}

void TaskGroup::watchStop() {
  // Real time is measured here, not the group's stopwatch, which runs on the TimeSource given to
  // the constructor. The delay counts from the first pass that saw the stop, and the flag set
  // below limits the report to one per run.
  const auto now = std::chrono::steady_clock::now();
  if (!stopSeenAt_) stopSeenAt_ = now;
  if (unresponsiveReported_ || now - *stopSeenAt_ < kStopAnswerDelay) return;
  unresponsiveReported_ = true;
  if (!unresponsiveReporter_) return;
  for (const auto& context : contexts_) {
    if (context->state() == State::Finished) continue;
    try {
      unresponsiveReporter_(taskName(context->task()));
    } catch (...) {
      recordFailureLocked(std::current_exception());
    }
  }
}

// Gives late participants a grace period once the forced time is reached. With a forced time of
// 5000, the first pass at 5000 microseconds or later notes the moment, and the answer turns true
// when kArrivalGrace has gone by since. If the monitor moves its forced time ahead meanwhile, the
// wait starts afresh.
bool TaskGroup::forcedNow(std::size_t index) {
  if (monitors_[index]->forcedTime() > elapsedMicroseconds()) {
    dueSince_[index].reset();
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!dueSince_[index]) dueSince_[index] = now;
  return now - *dueSince_[index] >= kArrivalGrace;
}

void TaskGroup::processEvents() {
  for (EventQueue* queue : eventQueues_) queue->processEvents();
}

void TaskGroup::wakeWokenSleepers() {
  for (const auto& context : contexts_) {
    if (context->state() == State::Sleeping && context->woken_) scheduler_->transition(*context, State::Ready);
  }
}

void TaskGroup::synchroniseMonitors() {
  bool synchronised = false;
  std::vector<TaskContext*> sleepers;
  for (std::size_t i = 0; i < monitors_.size(); ++i) {
    currentMonitor_ = static_cast<std::int64_t>(i);
    if (failed_) continue;
    bool notReady = false;
    bool arrived = false;
    sleepers.clear();
    for (const auto& context : contexts_) {
      TaskMonitor::Token* token = context->token(i);
      if (!token) continue;
      switch (context->state()) {
        case State::Finished:
          break;
        case State::Synchronising:
          // Every parked participant is checked: checks may consume messages.
          if (monitors_[i]->check(*context, *token)) {
            arrived = true;
          } else {
            notReady = true;
          }
          break;
        case State::Sleeping:
          sleepers.push_back(context.get());
          notReady = true;
          break;
        default:
          notReady = true;
          break;
      }
    }
    const bool forced = notReady && forcedNow(i);
    // A monitor synchronises when every unfinished participant is parked and its check is true, or
    // when it is forced. With A parked and B finished it goes ahead; with C still running it
    // waits. Requiring arrived keeps it from firing when all participants have finished.
    if ((!notReady && arrived) || forced) {
      forcedSynchronisation_ = forced;
      try {
        monitors_[i]->synchronise(*this);
      } catch (...) {
        forcedSynchronisation_ = false;
        throw;
      }
      forcedSynchronisation_ = false;
      dueSince_[i].reset();
      synchronised = true;
    } else {
      // A sleeper must poll to reach the synchronisation point.
      for (TaskContext* sleeper : sleepers) {
        if (sleeper->state() == State::Sleeping) scheduler_->transition(*sleeper, State::Ready);
      }
    }
  }
  currentMonitor_ = -1;
  // One synchronisation releases every parked context, also those parked for another monitor;
  // these check their links again in poll and park again if needed.
  if (!synchronised && !stopRequested_ && !failed_) return;
  bool released = false;
  for (const auto& context : contexts_) {
    if (context->state() == State::Synchronising) {
      scheduler_->transition(*context, State::Ready);
      released = true;
    }
  }
  if (released) released_.notify_all();
}

void TaskGroup::releaseWaiting() {
  // Parked contexts are released too: a synchronisation that threw left its
  // participants parked.
  bool released = false;
  for (const auto& context : contexts_) {
    const State state = context->state();
    if (state == State::Sleeping || state == State::Synchronising) {
      scheduler_->transition(*context, State::Ready);
      released = true;
    }
  }
  if (released) released_.notify_all();
}

void TaskGroup::threadBody(TaskContext& context) {
  const bool started = startContext(context);
  // Waits even when a thread callback failed, because only a Running context may become Finished.
  context.waitForGrant();
  if (started) {
    try {
      Task& task = context.task();
      task.run();
      for (const auto& action : task.postRunActions()) action->run(task);
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      if (!context.task().containFailure(failure)) recordFailure(std::move(failure));
    }
  }
  // Reached after a failure too: the loop in runContexts waits until every added context is
  // Finished.
  endContext(context);
}

bool TaskGroup::startContext(TaskContext& context) {
  std::lock_guard lock(mutex_);
  bool started = true;
  try {
    // These callbacks run under the group lock, so they must not call back into anything that
    // takes it. A throw skips the remaining ones, yet endContext calls onThreadEnd on all of them.
    for (ThreadCallback* callback : threadCallbacks_) callback->onThreadStart();
  } catch (...) {
    recordFailureLocked(std::current_exception());
    started = false;
  }
  scheduler_->transition(context, State::Ready);
  updateTimeSharing();
  changed_.broadcast();
  return started;
}

void TaskGroup::endContext(TaskContext& context) {
  std::lock_guard lock(mutex_);
  scheduler_->transition(context, State::Finished);
  // A sleeper may wait for the others to end (Task::othersFinished): it
  // evaluates its predicate again.
  for (const auto& other : contexts_) {
    if (other->sleeping_) other->woken_ = true;
  }
  updateTimeSharing();
  for (ThreadCallback* callback : threadCallbacks_) {
    try {
      callback->onThreadEnd();
    } catch (...) {
      recordFailureLocked(std::current_exception());
    }
  }
  changed_.broadcast();
}

void TaskGroup::preempt(TaskContext& context) {
  std::lock_guard lock(mutex_);
  scheduler_->transition(context, State::Ready);
  changed_.broadcast();
}

void TaskGroup::park(TaskContext& context) {
  std::unique_lock lock(mutex_);
  scheduler_->transition(context, State::Synchronising);
  changed_.broadcast();
  // The wait gives up the group lock so that the loop can check this context. It ends with the
  // context out of Synchronising, usually Ready, and the caller still has to wait for a grant.
  released_.wait(lock, [&context] { return context.state() != State::Synchronising; });
}

void TaskGroup::enterSleep(TaskContext& context) {
  std::lock_guard lock(mutex_);
  scheduler_->transition(context, State::Sleeping);
  changed_.broadcast();
}

void TaskGroup::requestStop() noexcept {
  SteadyTimePoint::rep none = kNoStop;
  // Only the first request sets the time: after requests at 100 and 250, 100 stays. No group lock
  // is taken, so this can be called while the lock is held.
  stopRequestedAt_.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
  stopRequested_ = true;
  // Wakes the loop even when every task sleeps and nothing else would.
  changed_.broadcast();
}

std::optional<SteadyTimePoint> TaskGroup::stopRequestedAt() const noexcept {
  const SteadyTimePoint::rep at = stopRequestedAt_.load();
  if (at == kNoStop) return std::nullopt;
  return SteadyTimePoint(SteadyTimePoint::duration(at));
}

void TaskGroup::notify() { changed_.broadcast(); }

void TaskGroup::recordFailure(std::exception_ptr failure) {
  std::lock_guard lock(mutex_);
  recordFailureLocked(std::move(failure));
}

// The caller holds mutex_. Setting failed_ makes each task stop at its next poll.
void TaskGroup::recordFailureLocked(std::exception_ptr failure) {
  failed_ = true;
  changed_.broadcast();
  if (!failure_) {
    failure_ = std::move(failure);
    return;
  }
  laterFailures_.push_back(failure);
  try {
    if (auto* os = trace(TraceChannel::Builder)) {
      *os << "Task failure after an earlier one, not rethrown: " << describe(failure) << std::endl;
    }
  } catch (...) {
    // A failing log sink must not replace the failure being reported.
  }
}

void TaskGroup::updateTimeSharing() noexcept {
  // With 4 workers, 5 live tasks share time and 4 do not, which spares yield the slice check. It
  // must be computed again whenever a task starts or ends or the limit is lifted.
  timeSharing_ = !scheduler_->workerLimitLifted() && static_cast<std::uint64_t>(scheduler_->nbAlive()) > nbWorkers_;
}

void TaskGroup::postUpdate(TaskContext& context, std::unique_ptr<TaskUpdate> update) {
  context.postUpdate(std::move(update));
}

}  // namespace vorlan
