/*
 * Links a running library solve to its solver wrapper in both directions and formats the closing
 * text of a tree search. Each adaptor adds itself to the facade in its constructor and removes
 * itself in its destructor, so the facade must outlive it. In between, bounds, incumbents, log
 * lines and solution requests flow to the solver's callbacks, while stop requests and provided
 * solutions flow back to the library. A null solver makes an adaptor inert. The report function
 * needs none of this and works from plain counters.
 */
#include "nonlinear/solvers/MipCallbackAdaptors.h"

#include <sstream>

#include "algorithms/mipsolver/MipSolver.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

MipStopCallback::MipStopCallback(mipsolver::MipSolver* facade, AbstractSolver* solver)
    : MipCallbackAdaptor(facade, solver) {
  facade_->addCallback(this);
}

MipStopCallback::~MipStopCallback() { facade_->removeCallback(this); }

// The stop request is polled, so it takes effect no earlier than the next tick. The interrupt goes
// to the instance that reports the tick, and to the registered facade only when none is passed.
void MipStopCallback::tick(mipsolver::MipSolver* running, std::int32_t) {
  if (solver_ == nullptr || !solver_->shouldStop()) return;
  (running != nullptr ? running : facade_)->interrupt();
}

MipDualCallback::MipDualCallback(mipsolver::MipSolver* facade, AbstractSolver* solver, bool reportDualBounds)
    : MipCallbackAdaptor(facade, solver), reportDualBounds_(reportDualBounds) {
  facade_->addCallback(this);
}

MipDualCallback::~MipDualCallback() { facade_->removeCallback(this); }

void MipDualCallback::newDualBound(mipsolver::MipSolver*, std::int32_t, double bound) {
  if (reportDualBounds_ && solver_ != nullptr) solver_->notifyDualBound(bound);
}

MipPrimalCallback::MipPrimalCallback(mipsolver::MipSolver* facade, AbstractSolver* solver)
    : MipCallbackAdaptor(facade, solver) {
  facade_->addCallback(this);
}

MipPrimalCallback::~MipPrimalCallback() { facade_->removeCallback(this); }

void MipPrimalCallback::newSolution(mipsolver::MipSolver*, std::int32_t, double, const double* columnValues) {
  if (solver_ == nullptr) return;
  // The count comes from the registered facade, not from the instance passed in, so columnValues
  // must hold at least that many entries.
  const std::int32_t n = facade_->variableCount();
  for (AbstractSolverFactoredSolutionCallback* callback : solver_->factoredSolutionCallbacks()) {
    callback->onFactoredSolution(n, columnValues);
  }
}

MipLoggingCallback::MipLoggingCallback(mipsolver::MipSolver* facade, AbstractSolver* solver)
    : MipCallbackAdaptor(facade, solver) {
  facade_->addCallback(this);
}

MipLoggingCallback::~MipLoggingCallback() { facade_->removeCallback(this); }

void MipLoggingCallback::logMessage(const char* text) {
  if (solver_ != nullptr && text != nullptr) solver_->log(text);
}

MipSolutionRequestCallback::MipSolutionRequestCallback(mipsolver::MipSolver* facade, AbstractSolver* solver)
    : MipCallbackAdaptor(facade, solver) {
  facade_->addCallback(this);
}

MipSolutionRequestCallback::~MipSolutionRequestCallback() { facade_->removeCallback(this); }

void MipSolutionRequestCallback::addSolution(mipsolver::MipSolver*, std::int32_t, double objective,
                                             SolutionAdder* adder) {
  if (solver_ == nullptr) return;
  // One request travels through the whole list: a later callback receives what earlier ones left
  // in it, and at most one solution reaches the adder per call.
  SolutionRequest request;
  for (AbstractSolverSolutionRequestCallback* callback : solver_->solutionRequestCallbacks()) {
    callback->onSolutionRequest(objective, request);
  }
  if (request.provided && adder != nullptr) {
    adder->add(static_cast<std::int32_t>(request.values.size()), request.values.data());
  }
}

std::string searchTreeReport(const SearchTreeStatistics& s, bool linear, const std::string& status) {
  std::ostringstream out;
  out << (linear ? "Linear" : "Nonlinear") << " branch and bound terminated\n";
  out << "Status : " << status << "\n";
  out << "Search tree statistics :\n";
  // Each branching adds two children to a tree that starts as a single root: 3 branchings give 7
  // nodes, none gives 1.
  out << "  -> tree size : " << 2 * s.branchings + 1 << "\n";
  out << "  -> tree depth : " << s.depth << "\n";
  out << "  -> relaxation solved : " << s.relaxationsSolved << "\n";
  out << "  -> feasible nodes : " << s.feasibleNodes << "\n";
  out << "  -> max consec br : " << s.maxConsecutiveBranchings << "\n";
  if (s.defaultBranchings > 0) out << "  -> default branchings : " << s.defaultBranchings << "\n";
  // Suboptimal nodes count towards the total too: 2 by fbbt, 1 by solver and 3 suboptimal print as
  // 6, and the line appears even when only one cause is nonzero.
  const std::uint64_t inconsistent =
      s.inconsistentByFbbt + s.inconsistentBySolver + s.inconsistentByBrancher + s.suboptimalNodes;
  if (inconsistent != 0) {
    out << "  -> inconsistent nodes : " << inconsistent << " (" << s.inconsistentByFbbt << " by fbbt, "
        << s.inconsistentBySolver << " by solver, " << s.suboptimalNodes << " suboptimal"
        << ", " << s.inconsistentByBrancher << " by brancher)"
        << "\n";
  }
  // Both operands are converted before dividing, so the mean keeps its fraction: a sum of 7 over 2
  // samples prints 3.5.
  out << "Active cuts : "
      << static_cast<double>(s.activeCutsSum) / static_cast<double>(s.activeCutsSamples) << "\n";
  return out.str();
}

}  // namespace vorlan
