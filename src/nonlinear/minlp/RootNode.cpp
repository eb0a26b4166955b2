/*
 * Solves the root relaxation and turns the solver's answer into a feasibility verdict and a bound.
 * solve() and secondPass() both refresh the relaxation and go through runSolver(), which attaches
 * the callbacks for one run, adds up the work and ends in readOutcome(). The second pass separates
 * cuts from the status and point that the previous run left behind, so it belongs after solve().
 * Results accumulate over the runs: feasible_ never returns to true and bound_ never falls.
 */
#include "nonlinear/minlp/RootNode.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/minlp/ConvexRelaxation.h"
#include "nonlinear/minlp/CutManager.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/MipBoundCallback.h"
#include "nonlinear/minlp/heuristics/HeuristicSchedule.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/models/AbstractModel.h"
#include "nonlinear/models/LpMipDualModels.h"
#include "nonlinear/solvers/DualSolverCallback.h"
#include "nonlinear/solvers/LpMipSolvers.h"

namespace vorlan {

namespace root_node {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The root's node number in the cut pool.
constexpr std::uint64_t kRootTag = 0;

void traceAt(FactoredModel& model, std::int32_t level, const std::string& text) {
  if (model.traceLevel() >= level) model.trace(text);
}

}  // namespace root_node

RootNode::RootNode(FactoredModel& model, ConvexRelaxation& relaxation, AbstractSolver& solver, CutManager* cuts,
                   SolutionHandler* handler, RandomGenerator* random)
    : model_(&model), relaxation_(&relaxation), solver_(&solver), cuts_(cuts), handler_(handler), random_(random) {}

RootNode::~RootNode() = default;

void RootNode::solve() {
  relaxation_->updateForBounds();
  runSolver(false);
}

void RootNode::secondPass() {
  if (!feasible_) return;
  // Cuts are separated only at an optimal point; after any other status the pass just solves again
  // with the rows it has.
  if (cuts_ != nullptr && cuts_->enabled() && status_ == kSolverStatusOptimal) {
    const std::uint64_t found = cuts_->separate(solution_.values, root_node::kRootTag);
    cuts_->selectCuts({root_node::kRootTag});
    cuts_->traceCutPool();
    // When the separation finds nothing, the cut rows of the relaxation stay as they were instead
    // of being replaced by the selection.
    if (found != 0) {
      relaxation_->cutRows.assign(cuts_->selectedCuts().begin(), cuts_->selectedCuts().end());
    }
  }
  relaxation_->updateForBounds();
  // Without an earlier solve there is nothing to resume, so this becomes a first solve.
  runSolver(nbSolves_ != 0);
}

void RootNode::primalHeuristics() {
  // The DFF is needed to decide whether the feasibility pump applies; without it the method
  // returns before tracing anything.
  if (handler_ == nullptr || handler_->dff == nullptr) return;
  const NlpParameters& parameters = *model_->parameters;
  const bool pump = feasibilityPumpApplies(*handler_->dff, handler_->context->objectiveIndex);
  const std::vector<HeuristicKind> kinds =
      rootHeuristics(parameters, model_->domain.consistent, model_->checkStop(), pump);
  // None of the root heuristics is part of this library yet.
  for (const HeuristicKind kind : kinds) {
    root_node::traceAt(*model_, 7, std::string("Root heuristic ") + heuristicName(kind) + " skipped: not available\n");
  }
}

void RootNode::runSolver(bool again) {
  const AbstractModel& dual = *solver_->model();
  // Only a first solve sizes a fresh solution from the dual model; a repeated one passes the
  // previous solution to resolve().
  if (!again) {
    solution_ = SolverSolution(static_cast<std::uint64_t>(dual.nbVariables()),
                               static_cast<std::uint64_t>(dual.nbEqualities()),
                               static_cast<std::uint64_t>(dual.nbInequalities()), false, false);
  }
  // Clears the bound of the previous run, so that a run which proves nothing cannot report the old
  // one as its own.
  solution_.dualBound = -root_node::kInf;
  SolverRunStatistics statistics;
  // The LP and MIP wrappers load the linear part of the objective only: with
  // quadratic objective terms their bounds are not bounds of the model.
  const bool linearWrapper = dynamic_cast<LpMipSolverBase*>(solver_) != nullptr;
  const bool trustBounds = !linearWrapper || model_->objective.nbQuadratic == 0;
  {
    // The model is the Stoppable and the Traceable the solver's stop and
    // log lines go through.
    DualSolverCallback link(model_, solver_, handler_);
    // Declared after the link, so it is destroyed first; both are gone when the block ends, before
    // the outcome is read. It stays empty for untrusted bounds, which therefore never reach the
    // model through it.
    std::optional<RootBoundCallback> bounds;
    if (trustBounds) bounds.emplace(model_, *solver_);
    if (again) {
      solver_->resolve(solution_, &statistics, 0);
    } else {
      solver_->solve(solution_, &statistics);
    }
    // The LP and MIP wrappers leave their final point in the solution; the
    // interior-point wrapper hands its points to the callback itself.
    const bool hasPoint = solution_.status == kSolverStatusOptimal || solution_.status == kSolverStatusFeasible;
    if (hasPoint && linearWrapper && !solution_.values.empty()) {
      link.onFactoredSolution(static_cast<std::int32_t>(solution_.values.size()), solution_.values.data());
    }
  }
  ++nbSolves_;
  iterations_ += statistics.iterations;
  linearSolves_ += statistics.solveWork;
  // An infeasibility verdict is exempt because it does not depend on the objective terms left out;
  // its +inf must survive for readOutcome().
  if (!trustBounds && solution_.status != kSolverStatusInconsistent && solution_.dualBound > -root_node::kInf) {
    root_node::traceAt(*model_, 2,
                       "Root relaxation bound of the linear objective part ignored: the objective is quadratic\n");
    solution_.dualBound = -root_node::kInf;
  }
  readOutcome();
}

void RootNode::readOutcome() {
  status_ = solution_.status;
  const double proven = solution_.dualBound;
  std::ostringstream line;
  if (status_ == kSolverStatusInconsistent) {
    // Only +inf counts as the certificate of infeasibility; any other value leaves feasible_ and
    // bound_ alone.
    if (proven == root_node::kInf) {
      feasible_ = false;
      bound_ = root_node::kInf;
    } else {
      // A verdict without a certificate neither ends the configuration nor
      // gives a bound.
      line << "Root relaxation reported infeasible without proof\n";
    }
  } else if (!std::isnan(proven) && proven > bound_) {
    // Reached only by a higher bound: with bound_ at 3, a run proving 2 changes nothing and one
    // proving 5 raises it to 5.
    bound_ = proven;
  }
  if (status_ == kSolverStatusOptimal && proven == -root_node::kInf && std::isfinite(solution_.objective)) {
    line << "Root relaxation value " << solution_.objective << " is not a proven bound\n";
  }
  if (const auto* lp = dynamic_cast<const LPDualModel*>(solver_->model()); lp != nullptr && proven == -root_node::kInf) {
    if (std::isfinite(lp->lastBoxedBound())) {
      line << "Root relaxation bound " << lp->lastBoxedBound() << " holds in a clamped box only\n";
    }
  }
  if (!line.str().empty()) root_node::traceAt(*model_, 2, line.str());
}

// runSolver() creates one for each run with trusted bounds, so no registration carries over into
// the next run.
RootBoundCallback::RootBoundCallback(FactoredModel* model, AbstractSolver& solver) : model_(model), solver_(&solver) {
  solver_->addCallback(this);
}

RootBoundCallback::~RootBoundCallback() { solver_->removeCallback(this); }

void RootBoundCallback::onNewDualBound(double bound) { forwardProvenBound(model_, bound); }

}  // namespace vorlan
