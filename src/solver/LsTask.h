// What the task framework sees of a local-search task: a solver task that
// counts iterations, optimises phases, displays its progress, publishes
// statistics and may carry a floats-repair component. The local-search
// engine derives its task from this class; the iteration-limit and
// solution-box monitors single its tasks out through it.
#pragma once

#include "solver/DisplayableAction.h"
#include "solver/IteratedAction.h"
#include "solver/SolverTask.h"
#include "solver/StatsAction.h"

namespace vorlan {

class LsTask : public SolverTask, public PhasedAction, public DisplayableAction, public StatsAction {
public:
  using SolverTask::SolverTask;

  // True when the task repairs float decisions through its own repair
  // component: its iterations then answer to the floats-repair iteration
  // limit.
  virtual bool hasFloatsRepairer() const = 0;
};

}  // namespace vorlan
