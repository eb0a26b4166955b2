// Implemented by the tasks of a solve that publish statistics of their own
// (iterations, moves, engine counters): the solver's statistics read them by
// name and fold the move and iteration counters into the solve's totals.
#pragma once

namespace vorlan {

class BAttributes;

class StatsAction {
public:
  virtual ~StatsAction() = default;
  // The task's own statistics; lives as long as the task.
  virtual BAttributes& statistics() = 0;
};

}  // namespace vorlan
