// What the task framework sees of a local-search task: a solver task that
// counts iterations, optimises phases, displays its progress, publishes
// statistics, may carry a floats-repair component and can take over the
// solution of another local-search task. The local-search engine derives
// its task from this class; the iteration-limit, solution-box, cluster and
// synchronisation monitors single its tasks out through it.
#pragma once

#include "solver/actions/DisplayableAction.h"
#include "solver/actions/IteratedAction.h"
#include "solver/tasks/SolverTask.h"
#include "solver/actions/StatsAction.h"
#include "solver/actions/SynchronizableAction.h"

namespace vorlan {

class LsTask : public SolverTask,
               public PhasedAction,
               public DisplayableAction,
               public StatsAction,
               public SynchronizableAction<LsTask> {
public:
  using SolverTask::SolverTask;

  const char* displayName() const noexcept override { return "local search"; }

  // True when the task repairs float decisions through its own repair
  // component: its iterations then answer to the floats-repair iteration
  // limit.
  virtual bool hasFloatsRepairer() const = 0;
};

}  // namespace vorlan
