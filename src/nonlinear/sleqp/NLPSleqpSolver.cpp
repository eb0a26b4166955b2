/*
 * Adapts the SLEQP algorithm to the solver interface. The three entry points differ in whether
 * they refresh the bounds first and whether they start from the caller's point; all end in run,
 * which builds a new algorithm object, attaches the callbacks, sets the start and runs it.
 */
#include "nonlinear/sleqp/NLPSleqpSolver.h"

#include <stdexcept>
#include <string>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/models/SqpModel.h"
#include "nonlinear/sleqp/SlEqp.h"
#include "nonlinear/solvers/SolverCallbacks.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace nlp_sleqp_solver_detail {

// Called from the initializer list, so both null checks come before the base class is built and
// before *parameters is dereferenced.
SqpModel* checkedModel(SqpModel* model, const NlpParameters* parameters) {
  if (model == nullptr) throw std::invalid_argument("NLPSleqpSolver: the model is null.");
  if (parameters == nullptr) throw std::invalid_argument("NLPSleqpSolver: the parameter record is null.");
  return model;
}

}  // namespace nlp_sleqp_solver_detail

SleqpParams makeSleqpParams(const NlpParameters& parameters) {
  SleqpParams p;
  p.reserved0 = 1;
  p.reserved1 = 1;
  // The sense flips here: scaling allowed gives 0, scaling forbidden gives 1.
  p.noScaling = parameters.ipmScaleIfPossible ? 0 : 1;
  p.maxIterations = parameters.ipmPrimalMaxIter;
  return p;
}

NLPSleqpSolver::NLPSleqpSolver(SqpModel* model, const NlpParameters* parameters)
    : AbstractSolver(nlp_sleqp_solver_detail::checkedModel(model, parameters), parameters),
      sqpModel_(model),
      sleqpParams_(makeSleqpParams(*parameters)) {}

void NLPSleqpSolver::solve(SolverSolution& solution, SolverRunStatistics* statistics) {
  run(solution, statistics, false);
}

void NLPSleqpSolver::solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) {
  const auto n = static_cast<std::size_t>(sqpModel_->nbVariables());
  if (solution.values.size() < n) {
    throw std::invalid_argument("NLPSleqpSolver: a start needs " + std::to_string(n) + " values, not " +
                                std::to_string(solution.values.size()) + ".");
  }
  // Must precede run, because setStart clips the given point to the model's current bounds.
  sqpModel_->refreshBounds();
  run(solution, statistics, true);
}

void NLPSleqpSolver::resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) {
  sqpModel_->refreshBounds();
  run(solution, statistics, false);
}

void NLPSleqpSolver::run(SolverSolution& solution, SolverRunStatistics* statistics, bool fromSolution) {
  params()->continuousSolverRuns += 1;
  SlEqp algorithm(*sqpModel_, sleqpParams_);
  // Declared after the algorithm, as is the logging callback, so both are destroyed before the
  // object they point to.
  StopCallback<NLPSleqpSolver> stop(&algorithm, this);
  algorithm.setTraceLevel(verbosity());
  SLEQPLoggingCallback logging(&algorithm, this);
  if (fromSolution) {
    algorithm.setStart(solution.values);
    algorithm.setMultipliers(solution.equalityDuals, solution.inequalityDuals);
  } else {
    algorithm.setDefaultStart();
  }
  algorithm.run(solution, statistics);
}

}  // namespace vorlan
