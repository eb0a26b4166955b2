// What the task framework sees of a task of the routing and packing engine:
// a solver task that publishes statistics. The engine derives its task from
// this class; the display and tick monitors of a solve follow its tasks as
// one cluster through it.
#pragma once

#include "solver/tasks/SolverTask.h"
#include "solver/actions/StatsAction.h"

namespace vorlan {

class VrpTask : public SolverTask, public StatsAction {
public:
  using SolverTask::SolverTask;

  const char* displayName() const noexcept override { return "routing"; }
  // Its bounds come from long LP, flow and pricing solves inside the LP/MIP
  // library and the diagram code, which give the worker back only at their
  // ticks: on a worker shared with a local search, a full slice would halve
  // the tour search's rate for bounds that move little once the first cuts
  // are in (a 280-city tour on one thread stayed 1.6% above its optimum for
  // a minute while the arc relaxation took every other slice).
  double timeShare() const noexcept override { return 0.2; }
};

}  // namespace vorlan
