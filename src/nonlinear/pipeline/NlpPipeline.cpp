/*
 * Turns solver runs into a best solution and a dual bound. Each run goes through runSolver, which
 * attaches a callback, offers the bound of a convex run and hands a usable result to
 * acceptCandidate; points a solver reports on its way enter through offerWorkingPoint. Both paths
 * evaluate the one working point and end in recordImprovement, which stores the best solution.
 * Ticks travel the other way: the callback asks shouldStop, which polls the owner's callbacks, and
 * then stops the solver. ipmMultistart repeats such runs until a stop, a closed gap or the
 * iteration limit ends them.
 */
#include "nonlinear/pipeline/NlpPipeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "core/RandomGenerator.h"
#include "model/ExactSum.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/factored/relations/ComparisonWindow.h"
#include "nonlinear/models/AbstractModel.h"
#include "nonlinear/pipeline/ContinuousCallback.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace {

constexpr double kPipelineInf = std::numeric_limits<double>::infinity();
// Dual bounds of this magnitude are kept but not announced.
constexpr double kPipelineHugeBound = 1e32;
// Margin of the moved start values.
constexpr double kPipelineStartMargin = 0.01;
// How much worse, relatively, a KKT point may look than the best solution
// and still replace it (see recordImprovement).
constexpr double kKktReplaceWindow = 1e-9;

std::string formatPipelineValue(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

void tightenToKktTolerances(NlpParameters& parameters) noexcept {
  parameters.ipmGapTol = std::min(parameters.ipmGapTol, 1e-10);
  parameters.ipmComplementarityTol = std::min(parameters.ipmComplementarityTol, 2e-9);
  parameters.ipmDualityGapTol = std::min(parameters.ipmDualityGapTol, 1e-10);
  parameters.ipmStationarityTol = std::min(parameters.ipmStationarityTol, 1e-9);
  parameters.ipmFeasibilityTol = std::min(parameters.ipmFeasibilityTol, 1e-9);
}

// The limits repeat those of tightenToKktTolerances and must change with them; otherwise a
// tightened record would fail this test and no result would count as a KKT point.
bool kktTolerances(const NlpParameters& parameters) noexcept {
  return parameters.ipmGapTol <= 1e-10 && parameters.ipmComplementarityTol <= 2e-9 &&
         parameters.ipmDualityGapTol <= 1e-10 && parameters.ipmStationarityTol <= 1e-9 &&
         parameters.ipmFeasibilityTol <= 1e-9;
}

const char* pipelineStatusName(std::uint16_t status) noexcept {
  switch (status) {
    case 0: return "ERROR";
    case 1: return "OPT";
    case 2: return "TIME";
    case 3: return "INCONS";
    case 4: return "MODEL";
    default: return "XXXXXXXXXXX";
  }
}

NlpPipeline::NlpPipeline(const LightDff& dff, const NlpParameters& parameters, RandomGenerator& random,
                         const InitialSolution& initialSolution)
    : dff_(&dff), parameters_(&parameters), objectiveNode_(dff.nbObjectives > 0 ? dff.objectives[0] : kDffNone),
      point_(dff), random_(&random), initialSolution_(initialSolution) {
  // A graph without an objective is treated as a minimisation with no known bound.
  const bool minimize = dff.nbObjectives == 0 || dff.minimizeObjective[0];
  sign_ = minimize ? 1.0 : -1.0;
  if (objectiveNode_ == kDffNone) {
    dualBound_ = -kPipelineInf;
  } else {
    // The range of the objective's node gives the first dual bound: its lower end when minimising,
    // its upper end when maximising.
    dualBound_ = minimize ? dff.lower[objectiveNode_] : dff.upper[objectiveNode_];
  }
  // The worst value in the objective's sense, so currentBest() starts at +inf and any finite value
  // improves on it.
  bestValue_ = sign_ * kPipelineInf;
  random_->setState(static_cast<std::uint32_t>(parameters.minlpSeed));
}

NlpPipeline::~NlpPipeline() = default;

bool NlpPipeline::shouldStop() {
  // The callbacks run first, so a stop requested from within onTick takes effect in this same
  // poll. A stop request also takes precedence over a closed gap.
  for (ContinuousCallback* callback : callbacks_) callback->onTick();
  if (stopRequested_.load(std::memory_order_relaxed)) {
    finish(kPipelineTime);
    return true;
  }
  if (gapClosed()) {
    finish(kPipelineOptimal);
    return true;
  }
  return finished_;
}

bool NlpPipeline::gapClosed() const {
  // Written as a negation so that a NaN best value, like +inf, counts as an open gap.
  if (!(currentBest() < kPipelineInf)) return false;
  return relativeDifference(currentBest(), sign_ * dualBound_) <= parameters_->gapLimit;
}

void NlpPipeline::finish(std::uint16_t status) {
  if (status_ == kPipelineUnset) {
    status_ = status;
    if (verbosity_ != 0) {
      broadcast(std::string("Internal stop received (") + pipelineStatusName(status) + ")\n");
    }
  }
  finished_ = true;
}

void NlpPipeline::broadcast(const std::string& text) {
  for (ContinuousCallback* callback : callbacks_) callback->onMessage(text);
}

int NlpPipeline::reportStartingPoint(const AbstractModel& model, SolverSolution& solution, int variant) {
  std::vector<double> start;
  const int code =
      initialSolution_.computeStartPoint(model.lowerBounds(), model.upperBounds(), kPipelineStartMargin, variant, start);
  const std::size_t n = std::min(start.size(), solution.values.size());
  for (std::size_t i = 0; i < n; ++i) solution.values[i] = start[i];
  if (verbosity_ != 0) broadcast(std::string(startPointMessage(code)) + "\n");
  return code;
}

void NlpPipeline::randomStartingPoint(const AbstractModel& model, SolverSolution& solution) {
  const std::vector<double>& lower = model.lowerBounds();
  const std::vector<double>& upper = model.upperBounds();
  const std::size_t n = std::min(lower.size(), solution.values.size());
  for (std::size_t i = 0; i < n; ++i) solution.values[i] = randomStartValue(lower[i], upper[i], *random_);
}

int NlpPipeline::solveWith(AbstractSolver& solver, SolverSolution& solution, bool convex) {
  return runSolver(solver, solution, convex, false);
}

int NlpPipeline::solveFromWith(AbstractSolver& solver, SolverSolution& solution, bool convex) {
  return runSolver(solver, solution, convex, true);
}

int NlpPipeline::runSolver(AbstractSolver& solver, SolverSolution& solution, bool convex, bool fromStart) {
  // The callback leaves the solver's lists also when the run throws.
  PrimalSolverCallback callback(&solver, this);
  if (fromStart) {
    solver.solveFrom(solution, &primalStatistics_, 0);
  } else {
    solver.solve(solution, &primalStatistics_);
  }
  // The bound is offered before the status is tested, so a convex run can raise it even when its
  // point is not accepted.
  if (convex) updateDualBound(boundUnderTheModelsTolerances(solution));
  const bool candidate = solution.status == kSolverStatusOptimal ||
                         (solution.status == kSolverStatusFeasible && parameters_->feasAcceptLevel != 0);
  if (!candidate) return kCandidateRejected;
  // The flag is set only around acceptCandidate. Points offered through the callback during the
  // run are therefore recorded as ordinary ones, even when the solver is the interior point.
  candidateKkt_ = kktTolerances(*parameters_) && solution.status == kSolverStatusOptimal &&
                  dynamic_cast<const NLPIpmSolver*>(&solver) != nullptr;
  const int r = acceptCandidate(solution);
  candidateKkt_ = false;
  return r;
}

// Without an objective every point is worth 0: the first feasible one beats the initial +inf,
// later ones only tie.
double NlpPipeline::objectiveValueAtPoint() const {
  return objectiveNode_ == kDffNone ? 0.0 : point_.values[objectiveNode_];
}

bool NlpPipeline::workingPointFeasible() {
  DffEvaluator evaluator(*parameters_, point_);
  evaluator.evaluate();
  const std::vector<double>& v = point_.values;
  for (std::uint64_t node : dff_->variables) {
    const double x = v[node];
    const double tolerance = parameters_->epsilonFeas;
    // The tolerance is absolute for bounds up to 1 in magnitude and relative beyond: with
    // epsilonFeas 1e-6, a bound of 1000 may be passed by 1e-3.
    if (std::isnan(x) || x < dff_->lower[node] - tolerance * std::max(1.0, std::fabs(dff_->lower[node])) ||
        x > dff_->upper[node] + tolerance * std::max(1.0, std::fabs(dff_->upper[node]))) {
      return false;
    }
  }
  if (objectiveNode_ == kDffNone) {
    for (std::uint64_t c : dff_->constraints) {
      // A constraint node must evaluate to exactly 1; the negated test also rejects NaN.
      if (!(v[c] == 1.0)) return false;
    }
    return true;
  }
  evaluator.computeStatistics(ObjectiveLevel(*dff_, 0));
  return evaluator.violationCount == 0;
}

int NlpPipeline::acceptCandidate(const SolverSolution& solution) {
  const std::size_t n = std::min<std::size_t>(dff_->variables.size(), solution.values.size());
  // A solution with too few values is turned away before the working point is touched. Past this
  // line the working point is overwritten, even if the candidate is then rejected.
  if (n < dff_->variables.size()) return kCandidateRejected;
  for (std::size_t i = 0; i < n; ++i) point_.values[dff_->variables[i]] = solution.values[i];
  if (!workingPointFeasible()) return kCandidateRejected;
  if (candidateKkt_) kktPoint_ = point_.values;
  const double a = sign_ * objectiveValueAtPoint();
  // This is the acceptance test of recordImprovement, repeated to choose the return code. The two
  // must agree, or kCandidateImproved would be returned for a point that was not stored.
  const bool kktTie = candidateKkt_ && !bestKkt_ && std::isfinite(a) && std::isfinite(currentBest()) &&
                      std::fabs(relativeDifference(a, currentBest())) <= kKktReplaceWindow;
  if (currentBest() > a || kktTie) {
    recordImprovement();
    return kCandidateImproved;
  }
  return kCandidateNotBetter;
}

void NlpPipeline::offerWorkingPoint() {
  if (workingPointFeasible()) recordImprovement();
}

void NlpPipeline::recordImprovement() {
  // The test is made here too, because offerWorkingPoint calls this method without comparing
  // values.
  const double a = sign_ * objectiveValueAtPoint();
  if (std::isnan(a)) return;
  const bool kktTie = candidateKkt_ && !bestKkt_ && std::isfinite(currentBest()) &&
                      std::fabs(relativeDifference(a, currentBest())) <= kKktReplaceWindow;
  if (currentBest() <= a && !kktTie) return;
  if (!parameters_->fastBoundsMode && verbosity_ > 2) {
    std::string line = "Best solution improved from " + formatPipelineValue(currentBest()) + " to " + formatPipelineValue(a);
    if (!solverName_.empty()) line += " using " + solverName_;
    broadcast(line + "\n");
  }
  bestValue_ = objectiveValueAtPoint();
  if (std::isnan(dualBound_)) {
    dualBound_ = bestValue_;
  } else {
    // Keeps the bound from passing the new best value: minimising, a best of 5 pulls a bound of
    // 5.2 down to 5; maximising, a best of 7 lifts a bound of 6.5 to 7.
    dualBound_ = sign_ > 0 ? std::min(bestValue_, dualBound_) : std::max(bestValue_, dualBound_);
  }
  bestSolution_ = point_.values;
  // A strictly better point from outside a converged interior-point run clears the flag again.
  bestKkt_ = candidateKkt_;
  // Called last, so a callback that reads the pipeline sees the new value, bound and solution
  // together.
  for (ContinuousCallback* callback : callbacks_) callback->onNewSolution();
}

double NlpPipeline::boundUnderTheModelsTolerances(const SolverSolution& solution) const {
  // The run's bound holds for the rows as written; the model's check
  // accepts points past a row's side by its reach w_i (comparisonReach: 0
  // for a strict comparison or one of integers, infinite where a side's
  // range is), where the Lagrangian's term y_i g_i can reach -|y_i| w_i.
  // The bound of the rows so widened, the one the solve may claim, is lower
  // by the sum of |y_i| w_i. A run that carries no multipliers in the
  // model's layout keeps its bound as given (the interior point always
  // hands them over). A linear program keeps the bound of its rows as
  // written, as its simplex vertex, the answer, is proven on them.
  const double bound = solution.dualBound;
  const LightDff& d = *dff_;
  if (!std::isfinite(bound) || d.isLinear != 0) return bound;
  const std::size_t mE = d.equalities.size();
  const std::size_t mI = d.inequalities.size();
  // The equality multipliers must match in number, while the inequality list may be longer; only
  // its first mI entries are read.
  if (solution.equalityDuals.size() != mE || solution.inequalityDuals.size() < mI) return bound;
  ExactSum widening;
  for (std::size_t i = 0; i < mE + mI; ++i) {
    const double y = i < mE ? solution.equalityDuals[i] : solution.inequalityDuals[i - mE];
    // Skipped before the reach is looked up: a row with a zero multiplier costs nothing, even
    // where its reach is infinite and the product would be NaN.
    if (y == 0.0) continue;
    const double w = comparisonReach(d, i < mE ? d.equalities[i] : d.inequalities[i - mE]);
    if (w == 0.0) continue;
    // An unlimited reach under a nonzero multiplier leaves no finite bound to claim.
    if (!std::isfinite(w) || std::isnan(y)) return -std::numeric_limits<double>::infinity();
    widening.add(std::fabs(y) * w);
  }
  // Multipliers 2 and -3 with reaches of 1e-6 lower a bound of 10 by 5e-6, to 9.999995.
  return bound - widening.value();
}

void NlpPipeline::updateDualBound(double x) {
  // A NaN bound says nothing; taking it would stall every later gap test.
  if (std::isnan(x) || x <= sign_ * dualBound_) return;
  // With a best of 10 in minimisation form, an x of 10.2 is cut to 10, which closes the gap.
  if (x > currentBest()) x = currentBest();
  dualBound_ = sign_ * x;
  if (x != 0.0 && std::fabs(x) >= kPipelineHugeBound) return;
  for (ContinuousCallback* callback : callbacks_) callback->onNewBound();
}

std::uint16_t NlpPipeline::ipmMultistart(const AbstractModel& model, AbstractSolver& solver,
                                         SolverSolution& solution, bool convex) {
  if (!parameters_->nlpMultistart) return 1;
  std::uint16_t status = kPipelineUnset;
  for (;;) {
    for (ContinuousCallback* callback : callbacks_) callback->onTick();
    // These are the tests of shouldStop, but the status is held back until the loop ends, where
    // finish stores it.
    if (stopRequested_.load(std::memory_order_relaxed)) {
      status = kPipelineTime;
      break;
    }
    if (gapClosed()) {
      status = kPipelineOptimal;
      break;
    }
    // Whoever set finished_ went through finish, so the status is left as it is.
    if (finished_) return 2;
    if (restarts_ >= iterationLimit_) {
      status = kPipelineTime;
      break;
    }
    // Counted before the run, so a restart whose solver throws still uses up one iteration.
    ++restarts_;
    // With randInit_ unset, the first restart calls solve without drawing a point; every later one
    // starts from a random point. The run's result is dropped because acceptCandidate has already
    // recorded any improvement.
    if (randInit_) {
      randomStartingPoint(model, solution);
      (void)solveFromWith(solver, solution, convex);
    } else {
      (void)solveWith(solver, solution, convex);
    }
    randInit_ = true;
  }
  finish(status);
  return 2;
}

PrimalSolverCallback::PrimalSolverCallback(AbstractSolver* solver, NlpPipeline* pipeline)
    : solver_(solver), pipeline_(pipeline) {
  // The destructor calls removeCallback on the same solver, so the solver must outlive this
  // object.
  solver_->addCallback(this);
}

PrimalSolverCallback::~PrimalSolverCallback() { solver_->removeCallback(this); }

void PrimalSolverCallback::onTick() {
  if (pipeline_ != nullptr && pipeline_->shouldStop()) solver_->requestStop();
}

void PrimalSolverCallback::onDffSolution() {
  // The solver is expected to have left its point in the pipeline's working point; it is evaluated
  // again there before it can be recorded.
  if (pipeline_ != nullptr) pipeline_->offerWorkingPoint();
}

double PrimalSolverCallback::incumbentValue() {
  return pipeline_ != nullptr ? pipeline_->currentBest() : std::numeric_limits<double>::infinity();
}

void PrimalSolverCallback::log(const std::string& line) {
  if (pipeline_ != nullptr && pipeline_->verbosity() != 0) pipeline_->broadcast(line);
}

// Goes through the string overload, which keeps the verbosity test in one place.
void PrimalSolverCallback::log(const char* line) { log(std::string(line)); }

}  // namespace vorlan
