// Runs the search tasks of a solve, each on a thread of its own.
//
// The thread that calls `run` runs the group loop; every task thread runs one
// TaskContext. At most `nbWorkers` tasks execute at a time: the others wait
// for a grant, and while more tasks are alive than there are workers each
// grant lasts one slice, which the task gives back at the first `yield` past
// its end. Once the group is stopped (or failed) that limit is lifted: every
// task winds down at once, so that a stop waits for the slowest task's end,
// not for the sum of them. Tasks park at the synchronisation points of the
// monitors, and the loop runs a monitor's `synchronise` once every
// participant has arrived. The loop also drains the event queues, so that
// all they do happens on the caller's thread under the group lock.
//
// The loop wakes on its own clock too, at least every few tens of
// milliseconds, so that what depends on time does not depend on the tasks'
// polls: a clock-driven monitor (time limit, ticks, displays; see
// TaskMonitor::forcedTime) whose time has come is synchronised with the
// participants that arrived once the others have had a short grace, and a
// task that has not ended a second after a stop is reported by name.
//
// Failures: the first failure recorded (a task's `run` or post-run action, a
// thread callback, or the loop's own calls into event queues and monitors)
// stops every task at its next poll; once every thread has been joined, the
// monitors' `onFailure` run and that first failure is rethrown from `run`.
// Later failures are usually consequences of the first; they are kept in
// `laterFailures()` and written to the builder trace channel (verbosity 1)
// of the thread that records them. A task's failure that the task contains
// (Task::containFailure) is no failure of the group: that task ends, the
// others go on.
//
// Lock order: the group lock, then a context's lock. The group loop holds the
// group lock except while it waits for a change, so it sees every change that
// tasks make under it in one consistent step. The change signal's own mutex
// is a leaf: nothing else is locked while it is held, so tasks, event queues
// and message senders may signal while holding locks of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Stopwatch.h"
#include "solver/tasks/Task.h"
#include "solver/tasks/TaskContext.h"
#include "solver/tasks/TaskMonitor.h"
#include "solver/tasks/ThreadCallback.h"

namespace vorlan {

class BSolver;
class TaskScheduler;

class TaskGroup final : public EventListener {
public:
  // `slice` is in microseconds for time slices and in calls to yield for
  // tick slices; 0 ends a slice at every yield while workers are shared.
  // A group with 0 workers fails in `run`. The group measures time with
  // `clock` (the steady clock when empty): its elapsed time, the time slices
  // and every monitor that reads elapsed time.
  TaskGroup(std::uint64_t nbWorkers, SchedulerKind kind, std::uint64_t slice, TimeSource clock = {});
  ~TaskGroup() override;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // The inputs of a run, not owned, appended by the owner outside `run`.
  // Tasks are launched in this order; a monitor's position is its index.
  // Thread callbacks run on each task thread under the group lock, at its
  // start before the task runs and at its end after it ran.
  void addEventQueue(EventQueue& queue);
  void addTask(Task& task);
  void addMonitor(TaskMonitor& monitor);
  void addThreadCallback(ThreadCallback& callback);

  // Makes the group's clock count from `origin` (a time point of its clock,
  // at or before the next run) instead of from the start of each run: the
  // work done before the run then counts against the monitors' time limits.
  // Outside `run` only.
  void countTimeFrom(SteadyTimePoint origin);

  // Told, on the group's thread under the group lock, the name of each task
  // still running a second after a stop or a failure, once per run. Outside
  // `run` only.
  using UnresponsiveTaskReporter = std::function<void(const std::string& taskName)>;
  void setUnresponsiveTaskReporter(UnresponsiveTaskReporter reporter);

  // How long the participants of a clock-driven monitor may take to arrive
  // once its time has come, and how long tasks may take to end after a stop
  // before they are reported (real time, whatever the group's clock).
  static constexpr std::chrono::milliseconds kArrivalGrace{200};
  static constexpr std::chrono::milliseconds kStopAnswerDelay{1000};
  // The longest the loop waits for a change before it looks at the clock.
  static constexpr std::chrono::milliseconds kLoopPeriod{20};

  // The name a task is reported under: its display name, else its class.
  static std::string taskName(const Task& task);

  // Runs every task to its end and returns, or rethrows the first failure.
  // Clears a stop requested before the call. Throws std::logic_error when
  // the group has 0 workers, before any monitor or task is called. The group
  // may run again afterwards.
  void run();

  // Asks every task to stop; any thread, at any time. Sleeping and parked
  // tasks are released promptly.
  void requestStop() noexcept;
  bool stopRequested() const noexcept { return stopRequested_.load(); }
  // When the first stop of the run was asked for; none before.
  std::optional<SteadyTimePoint> stopRequestedAt() const noexcept;
  bool failed() const noexcept { return failed_.load(); }

  // An event queue has a new event: the loop drains the queues promptly.
  void notify() override;

  // Records the exception of a failing task or thread callback; any thread.
  void recordFailure(std::exception_ptr failure);

  // Whole seconds (rounded down) of the group's clock elapsed in the last
  // run, or in the current run so far (from the origin given to
  // countTimeFrom, if any); 0 before the first run. A limit of N
  // seconds compared with `>=` is never reached before N seconds passed.
  // Any thread.
  std::int32_t elapsedSeconds() const { return stopwatch_.elapsedSeconds(); }
  // The same in microseconds.
  std::int64_t elapsedMicroseconds() const { return stopwatch_.elapsedMicroseconds(); }

  // Hands `update` to the task of `context`, applied on its own thread at its
  // next poll. Only from a monitor's `synchronise`.
  void postUpdate(TaskContext& context, std::unique_ptr<TaskUpdate> update);

  // The contexts taking part in the monitor the loop is examining, in
  // launch order: those that are Finished or hold the monitor's token (only
  // the parked ones among the latter during a forced synchronisation), or
  // every context while no monitor is being examined. Empty outside `run`.
  // Only from the thread that runs the group (monitors' synchronise).
  std::vector<TaskContext*> participatingContexts() const;
  // The tasks of those contexts while the group runs; every task of the
  // group otherwise (a monitor's onStart, onEnd and onFailure).
  std::vector<Task*> participants() const;
  // Folds the counters of the participating tasks that publish statistics
  // into the solver's statistics (BStatistics::aggregate: counters only
  // rise). Nothing for a solver without the local statistics. Same threads
  // as participants().
  void aggregateStatistics(BSolver& solver) const;

  // The contexts of the current run, in launch order; complete once the
  // first task runs, empty outside `run`.
  const std::vector<std::unique_ptr<TaskContext>>& contexts() const noexcept { return contexts_; }
  const std::vector<Task*>& tasks() const noexcept { return tasks_; }
  const std::vector<TaskMonitor*>& monitors() const noexcept { return monitors_; }
  // Index of the monitor being examined by the loop, -1 otherwise.
  std::int64_t currentMonitor() const noexcept { return currentMonitor_; }
  bool running() const noexcept { return running_; }
  // True during a monitor's synchronisation that did not wait for every
  // participant (its forced time had passed).
  bool forcedSynchronisation() const noexcept { return forcedSynchronisation_; }
  // True while more tasks are alive than there are workers.
  bool timeSharing() const noexcept { return timeSharing_.load(); }
  // Failures of the last run recorded after the one rethrown.
  const std::vector<std::exception_ptr>& laterFailures() const noexcept { return laterFailures_; }

  std::uint64_t nbWorkers() const noexcept { return nbWorkers_; }
  SchedulerKind schedulerKind() const noexcept { return schedulerKind_; }
  std::uint64_t slice() const noexcept { return slice_; }

private:
  friend class TaskContext;

  // A broadcast that is never lost: it stays pending until the loop's next
  // wait consumes it, whether or not the loop was waiting when it came.
  class ChangeSignal {
  public:
    void broadcast();
    // Returns at a broadcast, or after `timeout` without one.
    void waitFor(std::chrono::milliseconds timeout);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
  };

  // Caller's thread.
  void runContexts();
  void launch(Task& task);
  void loopPass();
  void processEvents();
  void wakeWokenSleepers();
  void synchroniseMonitors();
  void releaseWaiting();
  void startMonitors();
  // Whether monitor `index`, not every participant of which has arrived,
  // is synchronised anyway: its forced time passed and the grace with it.
  bool forcedNow(std::size_t index);
  void watchStop();

  // Task threads.
  void threadBody(TaskContext& context);
  bool startContext(TaskContext& context);
  void endContext(TaskContext& context);
  void preempt(TaskContext& context);
  void park(TaskContext& context);
  void enterSleep(TaskContext& context);

  // Group lock held.
  void recordFailureLocked(std::exception_ptr failure);
  void updateTimeSharing() noexcept;


  std::vector<EventQueue*> eventQueues_;
  std::vector<Task*> tasks_;
  std::vector<TaskMonitor*> monitors_;
  std::vector<ThreadCallback*> threadCallbacks_;
  // Read by every task at every poll: a cache line of their own, which the
  // locks and the loop's bookkeeping written on every pass never share.
  alignas(64) std::atomic<bool> stopRequested_{false};
  // The steady clock's count at the first stop, kNoStop before it.
  static constexpr SteadyTimePoint::rep kNoStop = std::numeric_limits<SteadyTimePoint::rep>::min();
  std::atomic<SteadyTimePoint::rep> stopRequestedAt_{kNoStop};
  std::atomic<bool> failed_{false};
  std::atomic<bool> timeSharing_{false};
  alignas(64) std::mutex mutex_;  // the group lock
  ChangeSignal changed_;  // waited on by the loop
  std::condition_variable released_;  // with `mutex_`: parked tasks wait for a release
  std::vector<std::thread> threads_;  // one per launched context, joined before `run` returns
  std::vector<std::unique_ptr<TaskContext>> contexts_;
  std::unique_ptr<TaskScheduler> scheduler_;  // of the current run, null outside it
  std::exception_ptr failure_;  // the first failure of the last run
  std::vector<std::exception_ptr> laterFailures_;
  std::int64_t currentMonitor_ = -1;
  bool running_ = false;
  bool forcedSynchronisation_ = false;
  // By monitor index: since when (real time) the monitor's forced time has
  // passed without a synchronisation. Group's thread only.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> dueSince_;
  // When the loop first saw the stop or the failure, and whether the tasks
  // still running a second later were reported. Group's thread only.
  std::optional<std::chrono::steady_clock::time_point> stopSeenAt_;
  bool unresponsiveReported_ = false;
  UnresponsiveTaskReporter unresponsiveReporter_;
  // Runs from just before the monitors start (or from timeOrigin_) to the
  // end of the tasks.
  Stopwatch stopwatch_;
  std::optional<SteadyTimePoint> timeOrigin_;
  const std::uint64_t nbWorkers_;
  const SchedulerKind schedulerKind_;
  const std::uint64_t slice_;
};

}  // namespace vorlan
