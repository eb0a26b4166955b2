// Monitors attached to a task group: stopping rules, progress display, ticks,
// phases and solution exchange all follow one pattern. Each task that gets a
// token from a monitor takes part in it; the monitor's `check` tells, on the
// task's thread, when that task must stop at the monitor's synchronisation
// point; once every participant has arrived, the group runs `synchronise` on
// its own thread while the participants stay parked.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

namespace vorlan {

class Task;
class TaskContext;
class TaskGroup;

// Work handed to a task by a monitor's synchronisation, applied on the
// task's own thread the next time it polls.
class TaskUpdate {
public:
  virtual ~TaskUpdate() = default;
  virtual void apply(Task& task) = 0;
};

class TaskMonitor {
public:
  // Per-task data of a monitor; subclasses add the fields.
  class Token {
  public:
    virtual ~Token() = default;
  };

  // Run on the task's thread just before it parks for a synchronisation.
  class PreExecWork {
  public:
    virtual ~PreExecWork() = default;
    virtual void run(Task& task) = 0;
  };

  virtual ~TaskMonitor() = default;

  // Once per run, on the group's thread, before any task starts. May ask the
  // group to stop, in which case no task is launched.
  virtual void onStart(TaskGroup& group) = 0;
  // Once after a run in which nothing failed.
  virtual void onEnd(TaskGroup& group) = 0;
  // Once after a run in which something failed, before the failure is rethrown.
  virtual void onFailure(TaskGroup& group) = 0;

  // Null when the task of `context` does not take part in this monitor.
  virtual std::unique_ptr<Token> makeToken(TaskContext& context) = 0;
  // May be null.
  virtual std::unique_ptr<PreExecWork> makePreExecWork(TaskContext& context) = 0;

  // True when the task must stop at this monitor's synchronisation point.
  // Called on the task's thread (from its polls) and on the group's thread
  // (while the task is parked), possibly at the same time for different tasks.
  virtual bool check(TaskContext& context, Token& token) = 0;

  // The monitor's work, on the group's thread under the group lock, while
  // every participant still running is parked here; or, once the monitor's
  // forced time has passed, while only some of them are (see below).
  virtual void synchronise(TaskGroup& group) = 0;

  // For a monitor driven by the clock (limits, ticks, displays): the time
  // of the group's clock, in microseconds, from which `check` answers true
  // for every participant. A task deep inside a dependency may not poll for
  // a long while; the group does not let it hold the others back: once
  // this time has passed and the participants have had a short grace to
  // arrive, the group synchronises the monitor with those that are parked
  // or finished, and the others go on undisturbed. During such a
  // synchronisation `TaskGroup::participants` lists only those tasks.
  // kNoForcedTime for a monitor driven by its tasks' own progress. Read on
  // the group's thread only.
  static constexpr std::int64_t kNoForcedTime = std::numeric_limits<std::int64_t>::max();
  virtual std::int64_t forcedTime() const { return kNoForcedTime; }
};

}  // namespace vorlan
