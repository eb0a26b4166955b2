// The SLEQP tree of the continuous pipeline and the restart loop it shares
// with the augmented-Lagrangian tree.
#include <memory>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/models/SlEqpDffModel.h"
#include "nonlinear/pipeline/ContinuousCallback.h"
#include "nonlinear/pipeline/NlpPipeline.h"
#include "nonlinear/pipeline/SleqpStageState.h"
#include "nonlinear/sleqp/NLPSleqpSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

// Runs the first solve and the random restarts for either solver. The return value is the same
// however the loop ends: results and the reason for ending are left in the pipeline's members.
std::uint16_t NlpPipeline::multistart(AbstractSolver& solver, const AbstractModel& model, bool convex, int variant) {
  solverName_ = variant == 0 ? "Augmented Lagrangian" : "NLP SLEQP";
  solver.setVerbosity(parameters_->solverVerbosity);
  randInit_ = false;
  SolverSolution solution(model.nbVariables(), model.nbEqualities(), model.nbInequalities(),
                          SolverSolutionFlags{false, true});
  // The stop tests sit ahead of the solve, so even the first solve is skipped when a stop is
  // already due. Without nlpMultistart the body runs once.
  do {
    for (ContinuousCallback* callback : callbacks_) callback->onTick();
    if (stopRequested_.load(std::memory_order_relaxed)) {
      finish(kPipelineTime);
      break;
    }
    if (gapClosed()) {
      finish(kPipelineOptimal);
      break;
    }
    if (finished_) break;
    // Only random starts are counted, not the first solve. With restarts_ at 0 and a limit of 3,
    // the loop makes one first solve and three random ones.
    if (restarts_ >= iterationLimit_) {
      finish(kPipelineTime);
      break;
    }
    if (randInit_) {
      ++restarts_;
      randomStartingPoint(model, solution);
      (void)solveFromWith(solver, solution, convex);
    } else if (initialSolution_.present) {
      reportStartingPoint(model, solution, variant);
      (void)solveFromWith(solver, solution, convex);
    } else {
      (void)solveWith(solver, solution, convex);
    }
    // From the second pass on the start is random, so the initial solution is used at most once.
    randInit_ = true;
  } while (parameters_->nlpMultistart);
  return kStageStopped;
}

PipelineStage* NlpPipeline::buildSleqpTree(PipelineRunner& runner, SleqpStageState& state) {
  const DffModelContext context{[this] { return shouldStop(); }};
  auto* create = runner.addStage("Create SLEQP model", [this, &state, context]() -> std::uint16_t {
    state.model = makeSlEqpDffModel(point_, *parameters_, context);
    // Tested before the model pointer, so that a stop during creation is reported as a stop even
    // when no model came back.
    if (shouldStop()) return kStageStopped;
    return state.model ? kStageSuccess : kStageFailure;
  });
  // Dereferences state.model unchecked: the stage is linked only behind the success of the
  // creation stage.
  auto* multistartStage = runner.addStage("Perform multistart with SLEQP", [this, &state]() -> std::uint16_t {
    NLPSleqpSolver solver(state.model.get(), parameters_);
    return multistart(solver, *state.model, state.model->isConvex(), 1);
  });
  create->onSuccess = multistartStage;
  return create;
}

}  // namespace vorlan
