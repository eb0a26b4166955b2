// What the monitors of a solve ask of a search task about its iterations and
// about the objectives it optimises. Engines implement these next to Task;
// the monitors find them with a dynamic cast.
#pragma once

#include <cstdint>

namespace vorlan {

// A task whose search advances in counted iterations.
class IteratedAction {
public:
  virtual ~IteratedAction() = default;
  // Iterations done since the task started; read on the task's thread, or
  // on the group's thread while the task is parked.
  virtual std::int64_t iterationCount() const = 0;
  // False for a task whose count must not be held against the iteration
  // limits (it counts something else, or nothing).
  virtual bool countsIterations() const = 0;
};

// A task that optimises the objectives of a lexicographic model one prefix
// at a time: objectives past the optimised one are ignored by its search.
class PhasedAction : public IteratedAction {
public:
  // The index of the last objective the search optimises from now on; on
  // the task's thread, or before the task starts.
  virtual void setOptimizedObjective(std::int32_t index) = 0;
  // True for the one task that walks through the objectives of an
  // automatic phasing.
  virtual bool isAutoPhase() const = 0;
};

}  // namespace vorlan
