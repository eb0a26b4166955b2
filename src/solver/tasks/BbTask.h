// What the task framework sees of a task of the black-box engine: a solver
// task that publishes statistics. The engine derives its task from this
// class; the display and tick monitors of a solve follow its tasks as one
// cluster through it.
#pragma once

#include "solver/tasks/SolverTask.h"
#include "solver/actions/StatsAction.h"

namespace vorlan {

class BbTask : public SolverTask, public StatsAction {
public:
  using SolverTask::SolverTask;

  const char* displayName() const noexcept override { return "black-box"; }
};

}  // namespace vorlan
