#include "nonlinear/minlp/search/RootNode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/relaxations/CutManager.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/MipBoundCallback.h"
#include "nonlinear/minlp/heuristics/HeuristicRunner.h"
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

// The smallest value of c x_i x_j over the box: at a corner for a product
// of two variables; for a square, at the bound nearest to 0 (or 0 inside)
// when c > 0 and at the farthest bound when c < 0. -inf when the box is
// open in a direction the term decreases along (a NaN from 0 * inf
// included).
double termMinimum(double c, double li, double ui, double lj, double uj) {
  double low = kInf;
  const double corners[4] = {c * li * lj, c * li * uj, c * ui * lj, c * ui * uj};
  for (const double v : corners) {
    if (std::isnan(v)) return -kInf;
    low = std::min(low, v);
  }
  return low;
}

double squareMinimum(double c, double l, double u) {
  const double nearest = l > 0.0 ? l : (u < 0.0 ? u : 0.0);
  const double farthest = std::max(std::fabs(l), std::fabs(u));
  const double v = c > 0.0 ? c * nearest * nearest : c * farthest * farthest;
  return std::isnan(v) ? -kInf : v;
}

// The linear part of the objective at the point (its constant included)
// plus the smallest value of each quadratic term on the model's box: at a
// minimiser of the linear part over the relaxation, a value no point of
// the relaxation's objective goes below.
double linearPartWithTermMinima(const FactoredModel& model, const std::vector<double>& point) {
  const SparseQuadraticFunction& f = model.objective;
  const std::vector<double>& lower = model.domain.lowerBounds;
  const std::vector<double>& upper = model.domain.upperBounds;
  double value = f.constant;
  for (std::size_t k = 0; k < f.linearVariables.size(); ++k) {
    const std::uint64_t v = f.linearVariables[k];
    if (v >= point.size()) return -kInf;
    value += f.linearCoefficients[k] * point[v];
  }
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    const std::uint64_t i = f.quadFirst[t];
    const std::uint64_t j = f.quadSecond[t];
    const double c = f.quadCoefficients[t];
    value += i == j ? squareMinimum(c, lower[i], upper[i]) : termMinimum(c, lower[i], upper[i], lower[j], upper[j]);
  }
  return std::isnan(value) ? -kInf : value;
}

}  // namespace root_node

bool solverBoundsModelObjective(const FactoredModel& model, const AbstractSolver& solver) {
  if (dynamic_cast<const LpMipSolverBase*>(&solver) == nullptr || model.objective.nbQuadratic == 0) return true;
  const auto* lp = dynamic_cast<const LPDualModel*>(solver.model());
  return lp != nullptr && lp->hasObjectiveEpigraph();
}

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
  if (cuts_ != nullptr && cuts_->enabled() && status_ == kSolverStatusOptimal) {
    const std::uint64_t found = cuts_->separate(solution_.values, root_node::kRootTag);
    cuts_->selectCuts({root_node::kRootTag});
    cuts_->traceCutPool();
    if (found != 0) {
      relaxation_->cutRows.assign(cuts_->selectedCuts().begin(), cuts_->selectedCuts().end());
    }
  }
  relaxation_->updateForBounds();
  runSolver(nbSolves_ != 0);
}

void RootNode::primalHeuristics() {
  if (handler_ == nullptr || handler_->dff == nullptr) return;
  const NlpParameters& parameters = *model_->parameters;
  const bool pump = feasibilityPumpApplies(*handler_->dff, handler_->context->objectiveIndex);
  const std::vector<HeuristicKind> kinds =
      rootHeuristics(parameters, model_->domain.consistent, model_->checkStop(), pump);
  const HeuristicSources sources{model_, relaxation_, solver_, handler_, random_};
  for (const HeuristicKind kind : kinds) {
    if (model_->checkStop()) return;
    if (runScheduledHeuristic(kind, sources, solution_, "Root")) continue;
    root_node::traceAt(*model_, 7, std::string("Root heuristic ") + heuristicName(kind) + " skipped: not available\n");
  }
}

void RootNode::runSolver(bool again) {
  const AbstractModel& dual = *solver_->model();
  if (!again) {
    solution_ = SolverSolution(static_cast<std::uint64_t>(dual.nbVariables()),
                               static_cast<std::uint64_t>(dual.nbEqualities()),
                               static_cast<std::uint64_t>(dual.nbInequalities()), false, false);
  }
  solution_.dualBound = -root_node::kInf;
  SolverRunStatistics statistics;
  const bool linearWrapper = dynamic_cast<LpMipSolverBase*>(solver_) != nullptr;
  const auto* lp = dynamic_cast<const LPDualModel*>(solver_->model());
  const bool epigraph = lp != nullptr && lp->hasObjectiveEpigraph();
  const bool trustBounds = solverBoundsModelObjective(*model_, *solver_);
  {
    // The model is the Stoppable and the Traceable the solver's stop and
    // log lines go through.
    DualSolverCallback link(model_, solver_, handler_);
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
  relaxationValue_ = -root_node::kInf;
  if (solution_.status == kSolverStatusOptimal) {
    if (epigraph) {
      relaxationValue_ = lp->lastRelaxationObjective();
    } else {
      relaxationValue_ =
          trustBounds ? solution_.objective : root_node::linearPartWithTermMinima(*model_, solution_.values);
    }
  }
  iterations_ += statistics.iterations;
  linearSolves_ += statistics.solveWork;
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
    if (proven == root_node::kInf) {
      feasible_ = false;
      bound_ = root_node::kInf;
    } else {
      // A verdict without a certificate neither ends the configuration nor
      // gives a bound.
      line << "Root relaxation reported infeasible without proof\n";
    }
  } else if (!std::isnan(proven) && proven > bound_) {
    bound_ = proven;
  }
  if (status_ == kSolverStatusOptimal && proven == -root_node::kInf && std::isfinite(solution_.objective)) {
    line << "Root relaxation value " << relaxationValue_ << " is not a proven bound\n";
  }
  if (const auto* lp = dynamic_cast<const LPDualModel*>(solver_->model()); lp != nullptr && proven == -root_node::kInf) {
    if (std::isfinite(lp->lastBoxedBound())) {
      line << "Root relaxation bound " << lp->lastBoxedBound() << " holds in a clamped box only\n";
    }
  }
  if (!line.str().empty()) root_node::traceAt(*model_, 2, line.str());
}

RootBoundCallback::RootBoundCallback(FactoredModel* model, AbstractSolver& solver) : model_(model), solver_(&solver) {
  solver_->addCallback(this);
}

RootBoundCallback::~RootBoundCallback() { solver_->removeCallback(this); }

void RootBoundCallback::onNewDualBound(double bound) { forwardProvenBound(model_, bound); }

}  // namespace vorlan
