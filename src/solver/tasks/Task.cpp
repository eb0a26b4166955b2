/*
 * Passes each cooperative call on to the installed callbacks one after the other on the caller's
 * thread, so a sleep must return from one callback before the next sees it, while othersFinished
 * stops at the first true answer.
 */
#include "solver/tasks/Task.h"

namespace vorlan {

void Task::yield() {
  for (TaskCallback* callback : callbacks_) callback->yield();
}

void Task::yieldWithoutClock() {
  for (TaskCallback* callback : callbacks_) callback->yieldWithoutClock();
}

void Task::sleep(const std::function<bool()>& predicate) {
  for (TaskCallback* callback : callbacks_) callback->sleep(predicate);
}

bool Task::othersFinished() const {
  for (const TaskCallback* callback : callbacks_) {
    if (callback->othersFinished()) return true;
  }
  return false;
}

void Task::runStarting() {
  for (TaskCallback* callback : callbacks_) callback->runStarting();
}

void Task::runEnding() {
  for (TaskCallback* callback : callbacks_) callback->runEnding();
}

}  // namespace vorlan
