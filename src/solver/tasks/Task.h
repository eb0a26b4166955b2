// The interfaces between a search task and the group that runs it.
//
// A Task is one search (a local search, a scheduling engine, ...) run on a
// thread of its own by a TaskGroup. It gives the group back control through
// the cooperative calls `yield`, `sleep`, `runStarting` and `runEnding`,
// which it forwards to its TaskCallbacks: the group installs one TaskContext
// there for the duration of a run. A task run outside a group has no
// callback, and these calls do nothing.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace vorlan {

class TaskCallback;

// A search run on its own thread by a task group.
//
// Invariants: `callbacks_` holds the contexts of the groups currently running
// the task (not owned; a group adds and removes its context only while no
// thread runs the task); `postRunActions_` are owned.
class Task {
public:
  // Work run on the task's thread after `run` returned normally.
  class PostRunAction {
  public:
    virtual ~PostRunAction() = default;
    virtual void run(Task& task) = 0;
  };

  Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  virtual ~Task() = default;

  // The whole search, on the task's thread.
  virtual void run() = 0;

  // Asks the search to finish as soon as it can. Called again at every poll
  // once the task is stopped, so it must be cheap and idempotent.
  virtual void stop() = 0;

  // The part of the group's time slice this task gets when tasks share
  // workers, in (0, 1]. A search whose progress comes from many quick
  // iterations keeps the full slice; one that advances in long solves
  // inside a dependency may take less, so that it does not halve the
  // others' rate on a shared worker.
  virtual double timeShare() const noexcept { return 1.0; }

  // Called on the task's thread when `run` or a post-run action threw
  // `failure`: true when the failure ends this task alone and the group
  // goes on without it (the task has reported it), false when it fails the
  // group, as every failure does by default.
  virtual bool containFailure(const std::exception_ptr& failure) noexcept {
    (void)failure;
    return false;
  }
  // A short readable name for the solve log ("local search", ...); the
  // class name when empty.
  virtual const char* displayName() const noexcept { return ""; }

  // Cooperative calls, made by the search on its own thread only.
  void yield();
  // A yield whose checks do not read the clock: the checks on elapsed time
  // see the time read by the last full yield. For a search loop whose
  // iterations are much shorter than the clock's resolution that matters:
  // it yields without the clock at most iterations, and fully every few
  // hundred microseconds. Stop requests, iteration counts and messages are
  // seen as at a full yield.
  void yieldWithoutClock();
  // Returns once `predicate` holds or the task has been stopped; the
  // predicate is evaluated on the task's thread.
  void sleep(const std::function<bool()>& predicate);
  // Whether every other task of the group running this one has ended, so
  // that no message can reach this one any more. False outside a group. A
  // sleeper is woken when another task ends, to read this again.
  bool othersFinished() const;
  void runStarting();
  void runEnding();

  std::vector<TaskCallback*>& callbacks() noexcept { return callbacks_; }
  const std::vector<TaskCallback*>& callbacks() const noexcept { return callbacks_; }
  std::vector<std::unique_ptr<PostRunAction>>& postRunActions() noexcept { return postRunActions_; }

private:
  std::vector<TaskCallback*> callbacks_;
  std::vector<std::unique_ptr<PostRunAction>> postRunActions_;
};

// What a task's cooperative calls reach; implemented by TaskContext.
class TaskCallback {
public:
  virtual ~TaskCallback() = default;
  virtual void runStarting() = 0;
  virtual void yield() = 0;
  virtual void yieldWithoutClock() { yield(); }
  virtual void runEnding() = 0;
  virtual void sleep(const std::function<bool()>& predicate) = 0;
  virtual bool othersFinished() const { return false; }
};

// Told, on the sender's thread, that a message was delivered to a task.
class MessageListener {
public:
  virtual ~MessageListener() = default;
  virtual void notify() = 0;
};

// Told, on the thread that queued it, that an event queue has a new event.
class EventListener {
public:
  virtual ~EventListener() = default;
  virtual void notify() = 0;
};

// A queue of events filled by tasks and drained by a task group on the
// thread that runs the group. A subclass calls `notifyListeners` after it
// queued an event; listeners are added before the group runs.
class EventQueue {
public:
  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  virtual ~EventQueue() = default;

  // Handles every queued event; called by the group loop under its lock.
  virtual void processEvents() = 0;

  void addListener(EventListener& listener) { listeners_.push_back(&listener); }
  const std::vector<EventListener*>& listeners() const noexcept { return listeners_; }

protected:
  void notifyListeners() const {
    for (EventListener* listener : listeners_) listener->notify();
  }

private:
  std::vector<EventListener*> listeners_;  // not owned
};

}  // namespace vorlan
