/*
 * Hands each run to the wrapped NLPALSolver and then replaces the dual bound it reports by one
 * computed from the final point and multipliers. Control goes down through run, which has the
 * model read its rows again before the wrapped solver starts, and comes back through publish,
 * which evaluates the bound and notifies the callbacks. While the wrapped solver works, the
 * Forward object carries its ticks, log lines and announced points to this solver's own callback
 * lists.
 */
#include "nonlinear/al/NLPALDualSolver.h"

#include <cmath>

#include "nonlinear/al/NLPALDualModel.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

// The model reports itself as a relaxation, so the wrapped solver's starting point is 0 clipped
// into the bounds and the random state is not drawn from for it.
NLPALDualSolver::NLPALDualSolver(NLPALDualModel* model, std::uint32_t* randomState)
    : AbstractSolver(model, model->params()), dualModel_(model), inner_(model, randomState), forward_(this) {
  inner_.addCallback(&forward_);
}

// Unregistering happens in the body, while both members still exist; forward_ is declared after
// inner_ and so is destroyed first.
NLPALDualSolver::~NLPALDualSolver() { inner_.removeCallback(&forward_); }

// The wrapped solver's poll runs its tick callbacks before it reads its flag, so a request made
// here takes effect within the same poll.
void NLPALDualSolver::Forward::onTick() {
  if (owner_->shouldStop()) owner_->inner_.requestStop();
}

void NLPALDualSolver::Forward::log(const std::string& line) {
  for (AbstractSolverLoggingCallback* c : owner_->loggingCallbacks()) c->log(line);
}

void NLPALDualSolver::Forward::log(const char* line) {
  for (AbstractSolverLoggingCallback* c : owner_->loggingCallbacks()) c->log(line);
}

void NLPALDualSolver::Forward::onDffSolution() {
  for (AbstractSolverDffSolutionCallback* c : owner_->dffSolutionCallbacks()) c->onDffSolution();
}

void NLPALDualSolver::solve(SolverSolution& solution, SolverRunStatistics* statistics) {
  run(solution, statistics, RunKind::Fresh, 0);
}

void NLPALDualSolver::solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) {
  run(solution, statistics, RunKind::From, options);
}

void NLPALDualSolver::resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) {
  run(solution, statistics, RunKind::Again, options);
}

void NLPALDualSolver::run(SolverSolution& solution, SolverRunStatistics* statistics, RunKind kind,
                          std::uint32_t options) {
  dualModel_->resetConstraintRecords();
  inner_.setVerbosity(verbosity());
  // A stop requested before the run is passed on at once, without waiting for the first tick.
  if (stopRequested()) inner_.requestStop();
  switch (kind) {
    case RunKind::Fresh: inner_.solve(solution, statistics); break;
    case RunKind::From: inner_.solveFrom(solution, statistics, options); break;
    case RunKind::Again: inner_.resolve(solution, statistics, options); break;
  }
  publish(solution);
}

void NLPALDualSolver::publish(SolverSolution& solution) {
  // The method's bound tracking is an estimate: it is never published.
  solution.dualBound = -INFINITY;
  const auto n = static_cast<std::size_t>(dualModel_->nbVariables());
  // With fewer values than variables the bound cannot be evaluated; returning here leaves the
  // -infinity set above, not the method's estimate.
  if (solution.values.size() < n) return;
  const double bound = dualModel_->safeDualBound(solution.values, solution.equalityDuals, solution.inequalityDuals);
  // The multipliers prove the relaxation infeasible, so the status is overwritten and the return
  // keeps the point from the solution callbacks.
  if (bound == INFINITY) {
    solution.status = kSolverStatusInconsistent;
    solution.dualBound = bound;
    return;
  }
  if (std::isfinite(bound)) {
    solution.dualBound = bound;
    notifyDualBound(bound);
  }
  // This test reads the wrapped solver's status alone: a point is announced even when the bound
  // stayed at -infinity.
  if (solution.status != kSolverStatusOptimal && solution.status != kSolverStatusFeasible) return;
  const auto count = static_cast<std::int32_t>(n);
  // By index: a callback may register or remove callbacks.
  for (std::size_t k = 0; k < factoredSolutionCallbacks().size(); ++k) {
    factoredSolutionCallbacks()[k]->onFactoredSolution(count, solution.values.data());
  }
}

}  // namespace vorlan
