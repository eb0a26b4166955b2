// What the task framework sees of a task of the engine for mixed-integer
// nonlinear models: a solver task that publishes statistics. The engine
// derives its task from this class; the display and tick monitors of a
// solve follow its tasks as one cluster through it.
#pragma once

#include "solver/tasks/SolverTask.h"
#include "solver/actions/StatsAction.h"

namespace vorlan {

class MinlpTask : public SolverTask, public StatsAction {
public:
  using SolverTask::SolverTask;

  const char* displayName() const noexcept override { return "mixed-integer"; }
  // Its progress comes in long solves inside the LP/MIP library, which give
  // the worker back only at their callbacks: a short slice keeps the
  // searches that share its worker near their own rate.
  double timeShare() const noexcept override { return 0.2; }
};

}  // namespace vorlan
