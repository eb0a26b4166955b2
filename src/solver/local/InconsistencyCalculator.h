// The search for an inconsistency core, as the task framework sees it: a
// task run alone in a task group, whose progress the inconsistency display
// monitor prints. The search itself (which causes it removes, how it proves
// them necessary) belongs to the presolve engine that derives from this
// class and keeps the progress fields below up to date.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/Stopwatch.h"
#include "solver/actions/DisplayableAction.h"
#include "solver/tasks/Task.h"

namespace vorlan {

class ConsoleLogger;

// Invariants: `stopwatch_` runs from the last markStart; `setSize_` is -1
// until a first inconsistent set is found, then its number of causes;
// `necessaryCount_` causes of that set are known to be necessary
// (0 <= necessaryCount_ <= setSize_ once a set exists). The fields are
// written on the task's thread and read by the display monitor while the
// task is parked, so they need no lock.
class InconsistencyCalculator : public Task, public DisplayableAction {
public:
  // The progress line without a line end: "[", the whole seconds since the
  // search started (its stopwatch) right-aligned in 3, " sec, ", the steps
  // right-aligned in 3, " steps]: ", then "Searching for inconsistency set..." while no set was
  // found, else "Found inconsistency set with <n> causes (at least <m> of
  // which are necessary)." ("is" for m <= 1). Written with one print, so
  // nothing reaches an inactive logger. Returns the logger.
  ConsoleLogger& printProgress(ConsoleLogger& logger) const;
  // The same line as a string, `elapsedSeconds` after the search started.
  std::string progressText(std::int64_t elapsedSeconds) const;

  // Whole seconds since the search started; 0 before it starts.
  std::int32_t elapsedSeconds() const { return stopwatch_.elapsedSeconds(); }
  std::int64_t stepCount() const noexcept { return stepCount_; }
  std::int32_t setSize() const noexcept { return setSize_; }
  std::int32_t necessaryCount() const noexcept { return necessaryCount_; }

protected:
  // The search measures its time with `clock`, the steady clock when empty.
  explicit InconsistencyCalculator(TimeSource clock = {}) : stopwatch_(std::move(clock)) {}

  // A new search starts now: no step, no set found.
  void markStart();
  void setStepCount(std::int64_t steps) noexcept { stepCount_ = steps; }
  // The search holds an inconsistent set of `size` causes, `necessary` of
  // which it proved necessary.
  void setFoundSet(std::int32_t size, std::int32_t necessary) noexcept {
    setSize_ = size;
    necessaryCount_ = necessary;
  }

private:
  Stopwatch stopwatch_;
  std::int64_t stepCount_ = 0;
  std::int32_t setSize_ = -1;
  std::int32_t necessaryCount_ = 0;
};

}  // namespace vorlan
