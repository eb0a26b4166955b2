/*
 * Runs the augmented-Lagrangian method once per call on a fresh AL object and translates its
 * result into the caller's solution and counters. A fresh run first lets initialPoint overwrite
 * the point and zero the duals, while resolve starts from what the solution already holds; both
 * then go through run and storeResult. For the length of a run, three small adapter objects link
 * the AL object to this solver's stop test, new-point callbacks and logging callbacks.
 */
#include "nonlinear/al/NLPALSolver.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/AugmentedLagrangian.h"
#include "nonlinear/models/NLPALModel.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace al_detail {

// Asks the wrapper (its tick callbacks, then its flag) whether to stop.
class SolverStop final : public Stoppable::Callback {
public:
  SolverStop(Stoppable* owner, AbstractSolver* solver) : Stoppable::Callback(owner), solver_(solver) {}
  void check() override {
    if (solver_->shouldStop()) stopOwner();
  }

private:
  AbstractSolver* solver_;
};

// Puts itself on the method's callback list when built and takes itself off when destroyed, so the
// AL object has to outlive it.
class SolverNewPoint final : public AL::NewDffSolutionCallback {
public:
  SolverNewPoint(AL* al, AbstractSolver* solver) : al_(al), solver_(solver) {
    al_->newDffSolutionCallbacks.push_back(this);
  }
  ~SolverNewPoint() override {
    auto& list = al_->newDffSolutionCallbacks;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  void newSolution() override {
    for (AbstractSolverDffSolutionCallback* c : solver_->dffSolutionCallbacks()) c->onDffSolution();
  }

private:
  AL* al_;
  AbstractSolver* solver_;
};

class SolverLogging final : public Traceable::Callback {
public:
  SolverLogging(Traceable* owner, AbstractSolver* solver) : Traceable::Callback(owner), solver_(solver) {}
  void trace(const std::string& text) override {
    for (AbstractSolverLoggingCallback* c : solver_->loggingCallbacks()) c->log(text);
  }
  void trace(const char* text) override {
    for (AbstractSolverLoggingCallback* c : solver_->loggingCallbacks()) c->log(text);
  }

private:
  AbstractSolver* solver_;
};

// Draws from a unit-scale part of [lb, ub] close to zero, so that infinite bounds still give a
// finite value. Bounds [3, 10] draw from [3, 4], [-5, -2] from [-3, -2], and a free variable from
// [-1, 1]. A NaN bound returns NaN without advancing the state.
double randomComponent(double lb, double ub, std::uint32_t& state) {
  if (std::isnan(lb) || std::isnan(ub)) return NAN;
  double lo, hi;
  if (lb >= 1.0) lo = lb, hi = std::min(lb + 1.0, ub);
  else if (ub <= -1.0) lo = std::max(ub - 1.0, lb), hi = ub;
  else lo = std::max(lb, -1.0), hi = std::min(ub, 1.0);
  // Unsigned arithmetic wraps modulo 2^32, which the recurrence relies on. The caller's state is
  // updated in place, so successive components and later starts continue the same sequence.
  state = state * 1664525u + 1013904223u;
  // Scales the 32-bit state to a multiple of 1/2147483647 in [0, 1); the largest state,
  // 4294967295, gives 2147483646/2147483647.
  const double u = std::floor(static_cast<double>(state) * 2147483647.0 / 4294967296.0) / 2147483647.0;
  // The clamp keeps rounding in the interpolation from leaving [lo, hi].
  return std::max(lo, std::min(hi, lo + (hi - lo) * u));
}

// The point of [lb, ub] with the smallest magnitude: [2, 5] gives 2, [-5, -2] gives -2, and an
// interval containing zero gives 0.
double nearestZero(double lb, double ub) {
  if (std::isnan(lb) || std::isnan(ub)) return NAN;
  return lb > 0.0 ? lb : (ub < 0.0 ? ub : 0.0);
}

}  // namespace al_detail

NLPALSolver::NLPALSolver(NLPALModel* model, std::uint32_t* randomState)
    : AbstractSolver(model, model->params()), alModel_(model), randomState_(randomState) {}

void NLPALSolver::initialPoint(SolverSolution& solution) {
  std::fill(solution.equalityDuals.begin(), solution.equalityDuals.end(), 0.0);
  std::fill(solution.inequalityDuals.begin(), solution.inequalityDuals.end(), 0.0);
  const std::vector<double>& l = alModel_->lowerBounds();
  const std::vector<double>& u = alModel_->upperBounds();
  const std::size_t n = l.size();
  // The vector grows when too short but is not shrunk, so entries beyond the model's variables
  // survive.
  solution.values.resize(std::max(solution.values.size(), n));
  // A relaxation starts at zero clipped into the box, without a trial evaluation or random draw,
  // and its records are left as they are.
  if (alModel_->isRelaxation()) {
    for (std::size_t i = 0; i < n; ++i) solution.values[i] = std::max(l[i], std::min(u[i], 0.0));
    return;
  }
  // With multipliers and penalties at zero, the trial evaluations below do not depend on what an
  // earlier run left in the records.
  for (AlConstraintRecord& e : alModel_->records()) e.multiplier = e.penalty = 0.0;
  AL scratch(alModel_);
  AlPoint& point = scratch.iterData().trial;
  // The source is asked once per start, and only when nlpRandInit is off. Without a random state
  // the answer has no effect, as the loop then uses the point nearest zero.
  bool random = params()->nlpRandInit || (randomStarts_ && randomStarts_());
  for (;;) {
    for (std::size_t i = 0; i < n; ++i) {
      point.x[i] = random && randomState_ ? al_detail::randomComponent(l[i], u[i], *randomState_)
                                          : al_detail::nearestZero(l[i], u[i]);
    }
    alModel_->evaluate(point);
    // Every attempt after the first is a draw; a stop ends the search.
    if (!point.invalid || shouldStop() || !randomState_) break;
    // The point nearest zero is the same each time, so repeating it would fail again; later
    // attempts have to be draws.
    random = true;
  }
  std::copy(point.x.begin(), point.x.end(), solution.values.begin());
}

// Copies a finished run into the solution. The objective value goes to primalBound for a
// relaxation and to objective otherwise. The dual bound stored here is the method's own estimate,
// which NLPALDualSolver overwrites after the run.
void NLPALSolver::storeResult(const NLPALModel& model, SolverSolution& solution, const ALResult& result) {
  if (model.isRelaxation()) solution.primalBound = result.objectiveValue;
  else solution.objective = result.objectiveValue;
  solution.dualBound = result.objectiveBound;
  solution.values.resize(std::max(solution.values.size(), result.x.size()));
  std::copy(result.x.begin(), result.x.end(), solution.values.begin());
  solution.equalityDuals = result.equalityMultipliers;
  solution.inequalityDuals = result.inequalityMultipliers;
  solution.iterations = static_cast<std::int64_t>(result.innerIterations);
  // Two separate tests: no entry counted as violated, and the largest violation within
  // epsilonFeas.
  const bool feasible = result.nbViolated == 0 && result.maxViolation <= model.params()->epsilonFeas;
  switch (result.status) {
    case AlResultStatus::Optimal:
      // An optimal result keeps that status only if both tests hold. With no violated entry but a
      // largest violation above epsilonFeas it becomes feasible, and with a violated entry it
      // becomes a failure.
      solution.status = feasible ? kSolverStatusOptimal : (result.nbViolated == 0 ? kSolverStatusFeasible : kSolverStatusFail);
      break;
    case AlResultStatus::Inconsistent: solution.status = kSolverStatusInconsistent; break;
    case AlResultStatus::Interrupted: solution.status = kSolverStatusStopped; break;
    default: solution.status = feasible ? kSolverStatusFeasible : kSolverStatusFail; break;
  }
}

void NLPALSolver::solve(SolverSolution& solution, SolverRunStatistics* statistics) { run(solution, statistics, true); }

void NLPALSolver::solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) {
  solve(solution, statistics);
}

void NLPALSolver::resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) {
  run(solution, statistics, false);
}

// One run of the method; fresh selects both a new starting point and whether the statistics are
// overwritten or added to.
void NLPALSolver::run(SolverSolution& solution, SolverRunStatistics* statistics, bool fresh) {
  if (fresh) initialPoint(solution);
  AL al(alModel_);
  // The three adapters are declared after al and so are destroyed before it, which they need
  // because they refer to it.
  al_detail::SolverStop stop(&al, this);
  al_detail::SolverNewPoint newPoint(&al, this);
  al_detail::SolverLogging logging(&al, this);
  al.verbose = verbosity() != 0;
  // Takes at most nbVariables entries, since the caller's vector may be longer than the model.
  std::vector<double> x(solution.values.begin(),
                        solution.values.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(solution.values.size()),
                                                                           alModel_->nbVariables()));
  al.start(x, solution.equalityDuals, solution.inequalityDuals);
  ++runs_;
  ALResult result;
  al.run(result);
  storeResult(*alModel_, solution, result);
  if (!statistics) return;
  const std::int64_t failed = result.status == AlResultStatus::Fail ? 1 : 0;
  const std::int64_t inner = static_cast<std::int64_t>(result.innerIterations);
  const std::int64_t values[4] = {static_cast<std::int64_t>(result.evaluations),
                                  static_cast<std::int64_t>(result.gradientEvaluations),
                                  static_cast<std::int64_t>(result.hessianEvaluations),
                                  static_cast<std::int64_t>(result.hessianProducts)};
  const std::int64_t factorizations = static_cast<std::int64_t>(result.factorizations);
  // A fresh run overwrites the counters and a resolve adds to them, so a solve followed by
  // resolves leaves the totals of the whole sequence. The caller has to pass the same record each
  // time.
  if (fresh) {
    statistics->solverName = "al";
    statistics->iterations = inner;
    for (int k = 0; k < 4; ++k) statistics->counters[k] = values[k];
    statistics->factorizationWork = factorizations;
    statistics->failedRuns = failed;
  } else {
    statistics->iterations += inner;
    for (int k = 0; k < 4; ++k) statistics->counters[k] += values[k];
    statistics->factorizationWork += factorizations;
    statistics->failedRuns += failed;
  }
}

}  // namespace vorlan
