/*
 * Solves a continuous model with the interior-point engine and translates the outcome into the
 * wrappers' solution record. All entry points lead to one run, which refreshes the bounds, builds
 * a presolved form, lets the engine work on that form and maps the result back to the model's
 * variables. They differ only in the start point and in whether statistics are overwritten or
 * accumulated. The presolved form must live until the result is mapped back, because it also
 * undoes the scaling and the presolve. Solution callbacks are told only about points that pass the
 * checks made on the way back.
 */
#include "nonlinear/solvers/NLPIpmSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/models/IpmModel.h"
#include "nonlinear/solvers/SolverCallbacks.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace {

constexpr double kIpmSolverInf = std::numeric_limits<double>::infinity();

// Returns its argument so that it can be used inside constructor initializers, where the model is
// dereferenced before any constructor body runs.
IpmModel* checkedModel(IpmModel* model) {
  if (model == nullptr) throw std::invalid_argument("NLPIpmSolver: the model is null.");
  if (model->parameters() == nullptr) {
    throw std::invalid_argument("NLPIpmSolver: the model carries no parameter record.");
  }
  return model;
}

// Checks the model itself, because it is evaluated as an argument of the delegating constructor,
// before the target constructor makes its own check.
IpmParams defaultParams(IpmModel* model) {
  const IpmModel& checked = *checkedModel(model);
  return IpmParams(checked, *checked.parameters(), 0);
}

// The presolved form the run works on, or null when the bounds are unusable.
std::unique_ptr<IpmPresolvedModel> makePresolvedModel(IpmModel& model, const IpmParams& params) {
  const double tol = NLPIpmSolver::kBoundTolerance;
  if (model.hasUnusableBounds(params.strictBoundsCheck, tol)) return nullptr;
  const bool noScaling = params.skipScaling != 0;
  // A convex quadratic model gets its own presolved form; the skipDerivativeCheck setting is
  // passed only to the general one.
  if (model.isConvexQp()) return std::make_unique<IpmPresolvedConvexQPModel>(model, tol, noScaling);
  return std::make_unique<IpmPresolvedNlpModel>(model, tol, noScaling, params.skipDerivativeCheck != 0);
}

// The start iterate in the presolved (and scaled) space: x from the
// caller's values, slacks and multipliers zero.
IpmIterate warmStartIterate(const IpmModel& model, const IpmPresolvedModel& presolved,
                            const std::vector<double>& values) {
  const auto n = static_cast<std::uint64_t>(model.nbVariables());
  const auto mE = static_cast<std::uint64_t>(model.nbEqualities());
  const auto mI = static_cast<std::uint64_t>(model.nbInequalities());
  IpmDecisionsVector x(n);
  // Reads the first n values without a size check; solveFrom has already refused a shorter vector,
  // and surplus entries are ignored.
  for (std::uint64_t j = 0; j < n; ++j) x[j] = values[j];
  IpmIterate start{presolved.presolveDecisions(x), presolved.presolveSlacks(IpmSlacksVector(mI, n, n)),
                   presolved.presolveMultipliers(IpmMultipliersVector(mE, mI, n, n))};
  return start;
}

// x_j = max(l_j, min(u_j, x_j)), NaN when any of the three is NaN.
double clampIntoBox(double x, double lower, double upper) {
  // Without this test a NaN x would vanish: std::min(upper, x) returns upper when the comparison
  // is false, so a broken point would pass as one on its bound. Otherwise x = 7 in [0, 5] gives 5,
  // and with crossed bounds the lower one wins.
  if (std::isnan(x) || std::isnan(lower) || std::isnan(upper)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(lower, std::min(upper, x));
}

// Whether every row and bound of the model holds at x within tol.
bool feasibleWithin(IpmModel& model, const IpmDecisionsVector& x, double tol) {
  const auto n = static_cast<std::uint64_t>(model.nbVariables());
  const auto mE = static_cast<std::uint64_t>(model.nbEqualities());
  const auto mI = static_cast<std::uint64_t>(model.nbInequalities());
  IpmMultipliersVector rows(mE, mI, n, n);
  model.constraintValues(x, &rows);
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    // The first mE entries are equalities and are violated in either direction; the rest count
    // only when positive. With tol 0.01, a value of -3 fails as an equality but passes as an
    // inequality.
    const double violation = i < mE ? std::fabs(rows[i]) : rows[i];
    // Written as a negated <= so that a NaN row counts as violated; a plain > test would let it
    // through.
    if (!(violation <= tol)) return false;
  }
  return true;
}

// failed: the engine found no solution, or its best point was refused.
void fillStatistics(const IpmResult& result, bool failed, SolverRunStatistics& statistics) {
  const IpmStatistics& s = result.statistics;
  statistics.solverName = "ipm";
  statistics.iterations = result.iterations;
  std::fill(std::begin(statistics.counters), std::end(statistics.counters), 0);
  // An extended-precision operation weighs as much as 8 double ones: 10 double and 2 extended
  // factorizations give 26. The same weight applies to solves, here and when accumulating.
  statistics.factorizationWork = static_cast<std::int64_t>(s.factorizationsDouble + 8 * s.factorizationsExtended);
  statistics.solveWork = static_cast<std::int64_t>(s.solvesDouble + 8 * s.solvesExtended);
  statistics.failedRuns = failed ? 1 : 0;
  const double measures[6] = {s.maxGradientFiniteDiffDifference, s.maxNorm1GradientFiniteDiffDifference,
                              s.maxJacobianFiniteDiffDifference, s.maxNorm1JacobianFiniteDiffDifference,
                              s.maxHessianFiniteDiffDifference,  s.maxNorm1HessianFiniteDiffDifference};
  std::copy(std::begin(measures), std::end(measures), std::begin(statistics.measures));
}

// Adds to what the record already holds, so the caller must pass one that an earlier run filled or
// that starts from zero.
void accumulateStatistics(const IpmResult& result, bool failed, SolverRunStatistics& statistics) {
  const IpmStatistics& s = result.statistics;
  statistics.iterations += result.iterations;
  statistics.solveWork += static_cast<std::int64_t>(s.solvesDouble + 8 * s.solvesExtended);
  if (failed) statistics.failedRuns += 1;
}

}  // namespace

// The model is checked while the base class arguments are evaluated, so a null model throws before
// anything dereferences it.
NLPIpmSolver::NLPIpmSolver(IpmModel* model, const IpmParams& ipmParams)
    : AbstractSolver(model, checkedModel(model)->parameters()), ipmParams_(ipmParams), ipmModel_(model) {}

NLPIpmSolver::NLPIpmSolver(IpmModel* model) : NLPIpmSolver(model, defaultParams(model)) {}

void NLPIpmSolver::solve(SolverSolution& solution, SolverRunStatistics* statistics) {
  run(solution, statistics, false, StatisticsFill::Overwrite);
}

void NLPIpmSolver::solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) {
  const auto n = static_cast<std::size_t>(ipmModel_->nbVariables());
  // A start that is too short is a caller error and throws before the run is counted or the
  // solution touched, unlike a failed solve, which is reported through the status.
  if (solution.values.size() < n) {
    throw std::invalid_argument("NLPIpmSolver: a warm start needs " + std::to_string(n) + " values, not " +
                                std::to_string(solution.values.size()) + ".");
  }
  run(solution, statistics, true, StatisticsFill::Overwrite);
}

// Starts cold: the values in the solution are not used as a start point, and only the statistics
// carry over from earlier runs.
void NLPIpmSolver::resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) {
  run(solution, statistics, false, StatisticsFill::Accumulate);
}

void NLPIpmSolver::run(SolverSolution& solution, SolverRunStatistics* statistics, bool warmStart,
                       StatisticsFill fill) {
  IpmModel& model = *ipmModel_;
  params()->continuousSolverRuns += 1;
  // Must precede the presolve, which judges and uses the model's bounds; a caller may have changed
  // them since the last run.
  model.refreshBounds();
  std::unique_ptr<IpmPresolvedModel> presolved = makePresolvedModel(model, ipmParams_);
  if (!presolved) {
    // The engine never starts here, so the statistics record stays as the caller passed it,
    // although the run has been counted.
    fillFailure(solution, kSolverStatusPresolveFailure);
    return;
  }

  IpmResult result;
  {
    // The engine is declared before the two callbacks that point to it, so they are destroyed
    // first. The block ends before the solution is filled, so neither is still active when the
    // solver's own callbacks fire.
    Ipm engine;
    engine.setTraceLevel(verbosity());
    engine.setParams(&ipmParams_);
    NLPIpmLoggingCallback logging(&engine, this);
    StopCallback<NLPIpmSolver> stop(&engine, this);
    if (warmStart) {
      result = engine.solveFrom(*presolved, warmStartIterate(model, *presolved, solution.values));
    } else {
      result = engine.solve(*presolved);
    }
  }

  fillSolution(*presolved, result, solution);
  if (statistics == nullptr) return;
  // Read from the filled solution rather than from the engine's status, because fillSolution can
  // turn a merely feasible result into a failure.
  const bool failed = solution.status == kSolverStatusFail;
  if (fill == StatisticsFill::Overwrite) {
    fillStatistics(result, failed, *statistics);
  } else {
    accumulateStatistics(result, failed, *statistics);
  }
}

void NLPIpmSolver::fillSolution(const IpmPresolvedModel& presolved, const IpmResult& result,
                                SolverSolution& solution) {
  IpmModel& model = *ipmModel_;
  switch (result.status) {
    case IpmStatus::IpmInconsistent:
      solution.status = kSolverStatusInconsistent;
      // No point exists in this case; the lower bounds only give the vector one entry per
      // variable.
      solution.values = model.lowerBounds();
      return;
    case IpmStatus::IpmNoSolution:
      fillFailure(solution, kSolverStatusFail);
      return;
    case IpmStatus::IpmOptimal:
    case IpmStatus::IpmFeasible:
      break;
  }
  if (!result.solution.has_value()) {
    fillFailure(solution, kSolverStatusFail);
    return;
  }

  // The point in the model's variables, clamped into its bounds.
  IpmDecisionsVector scaled = result.solution->x;
  // Undoes the steps in reverse: the scaling was applied to the presolved variables, so it is
  // removed before the postsolve restores the model's own.
  presolved.unscaleDecisions(scaled);
  IpmDecisionsVector x = presolved.postsolveDecisions(scaled);
  const std::vector<double>& lower = model.lowerBounds();
  const std::vector<double>& upper = model.upperBounds();
  // Clamping comes before the feasibility test and the objective, so both judge exactly the point
  // that is reported.
  for (std::uint64_t j = 0; j < x.size(); ++j) x[j] = clampIntoBox(x[j], lower[j], upper[j]);

  const bool optimal = result.status == IpmStatus::IpmOptimal;
  // A point without proof is worth reporting only when it is feasible.
  if (!optimal && !feasibleWithin(model, x, params()->epsilonFeas)) {
    fillFailure(solution, kSolverStatusFail);
    return;
  }
  const IpmMultipliersVector y = presolved.postsolveMultipliers(result.solution->y);
  double bound = -kIpmSolverInf;
  // A dual bound is claimed only for a convex model solved to optimality. Otherwise, or when the
  // computation gives NaN, it stays at minus infinity, which claims nothing.
  if (optimal && model.isConvex()) {
    bound = model.dualBound(x, y);
    if (std::isnan(bound)) bound = -kIpmSolverInf;
  }
  // The multipliers in the wrappers' layout: equalities; inequalities, then
  // one (lower, upper) pair per variable.
  const std::size_t mE = static_cast<std::size_t>(model.nbEqualities());
  const std::size_t mI = static_cast<std::size_t>(model.nbInequalities());
  const std::size_t n = x.size();
  solution.equalityDuals.assign(mE, 0.0);
  solution.inequalityDuals.assign(mI + 2 * n, 0.0);
  // Regroups the bound multipliers from two separate blocks into pairs. With mI = 2 and n = 2 the
  // vector has 6 entries, and variable 1 has its lower multiplier at 4 and its upper one at 5.
  // When the size does not match, the duals stay zero.
  if (y.size() == mE + mI + 2 * n) {
    for (std::size_t i = 0; i < mE; ++i) solution.equalityDuals[i] = y[i];
    for (std::size_t i = 0; i < mI; ++i) solution.inequalityDuals[i] = y[mE + i];
    for (std::size_t j = 0; j < n; ++j) {
      solution.inequalityDuals[mI + 2 * j] = y[y.lowerStart() + j];
      solution.inequalityDuals[mI + 2 * j + 1] = y[y.upperStart() + j];
    }
  }
  // Evaluated last, so the model's graph solution holds x afterwards.
  double value = kIpmSolverInf;
  model.objectiveValue(x, &value);

  solution.status = optimal ? kSolverStatusOptimal : kSolverStatusFeasible;
  solution.dualBound = bound;
  // The value is stored according to what the model stands for: an exact model sets the objective,
  // a relaxation the primal bound. The field that does not apply keeps its earlier content.
  if (model.isExact()) solution.objective = value;
  if (model.isRelaxation()) solution.primalBound = value;
  solution.counters[0] = 0;
  solution.counters[1] = 0;
  solution.values = x.values();

  // Callbacks fire only after the solution is completely filled, and an infinite bound is not
  // announced.
  if (bound > -kIpmSolverInf) notifyDualBound(bound);
  const auto count = static_cast<std::int32_t>(solution.values.size());
  // By index: a callback may register or remove callbacks.
  for (std::size_t k = 0; k < factoredSolutionCallbacks().size(); ++k) {
    factoredSolutionCallbacks()[k]->onFactoredSolution(count, solution.values.data());
  }
  if (model.isDff()) {
    for (std::size_t k = 0; k < dffSolutionCallbacks().size(); ++k) dffSolutionCallbacks()[k]->onDffSolution();
  }
}

// Leaves a defined record behind: infinite bounds and objective, the lower bounds as values, and
// duals set to zero at whatever size they already had. No callback is notified.
void NLPIpmSolver::fillFailure(SolverSolution& solution, std::uint16_t status) const {
  const IpmModel& model = *ipmModel_;
  solution.status = status;
  solution.dualBound = -kIpmSolverInf;
  if (model.isExact()) solution.objective = kIpmSolverInf;
  if (model.isRelaxation()) solution.primalBound = -kIpmSolverInf;
  solution.values = model.lowerBounds();
  std::fill(solution.equalityDuals.begin(), solution.equalityDuals.end(), 0.0);
  std::fill(solution.inequalityDuals.begin(), solution.inequalityDuals.end(), 0.0);
}

}  // namespace vorlan
