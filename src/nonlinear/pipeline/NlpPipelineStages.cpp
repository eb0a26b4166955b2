// The stage trees of the continuous pipeline's two entries.
//
// The nonlinear entry runs the interior-point solver: with second
// derivatives when the graph calls no external function (a solve without
// fixing tight bounds, repeated with fixing after a presolve failure, then
// the restarts), quasi-Newton otherwise, and as a last resort a search for
// any feasible point on the graph with a zero objective. The SLEQP and the
// augmented-Lagrangian kinds build their model and run their restarts (the
// tree ends when the model cannot be built). Every tree is built afresh,
// run once and released with what its stages created; the pipeline's best
// solution and bounds survive it.
#include <functional>
#include <memory>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/models/LpMipDffModels.h"
#include "nonlinear/pipeline/NlpPipeline.h"
#include "nonlinear/pipeline/AlStageState.h"
#include "nonlinear/pipeline/SleqpStageState.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

// What the stages of one interior-point tree share.
struct IpmStageState {
  // Declared ahead of the solver, which is built on its raw pointer, so that the model is
  // destroyed after it.
  std::unique_ptr<IpmDffModel> model;
  std::unique_ptr<IpmParams> params;
  // Replaced by renewIpmSolver, so a reference to it doesn't survive a change of parameters.
  std::unique_ptr<NLPIpmSolver> solver;
  std::unique_ptr<SolverSolution> solution;
  // Filled by the parameter stage of the second-derivative tree. The quasi-Newton stages don't
  // read it and pass their own value.
  bool convex = false;
};

namespace {

// The solver's strict bound check refuses nearly fixed bounds (a presolve
// failure); without it the presolve fixes such variables.
constexpr std::int32_t kTightBoundsUnfixed = 1;
constexpr std::int32_t kTightBoundsFixing = 0;

std::unique_ptr<SolverSolution> ipmStageSolution(const IpmModel& model, SolverSolutionFlags flags) {
  return std::make_unique<SolverSolution>(model.nbVariables(), model.nbEqualities(), model.nbInequalities(), flags);
}

}  // namespace

// Registers itself for its own lifetime, so the runner has to outlive it.
NlpPipelineTickCallback::NlpPipelineTickCallback(PipelineRunner* runner, NlpPipeline* pipeline)
    : runner_(runner), pipeline_(pipeline) {
  runner_->addTickCallback(this);
}

NlpPipelineTickCallback::~NlpPipelineTickCallback() { runner_->removeTickCallback(this); }

// Carries the pipeline's stop rule over to the runner. Without it, a stop would be noticed only
// where a stage asks for it itself.
void NlpPipelineTickCallback::tick() {
  if (pipeline_->shouldStop()) runner_->requestStop();
}

NlpPipelineLoggingCallback::NlpPipelineLoggingCallback(PipelineRunner* runner, NlpPipeline* pipeline)
    : runner_(runner), pipeline_(pipeline) {
  runner_->addLoggingCallback(this);
}

NlpPipelineLoggingCallback::~NlpPipelineLoggingCallback() { runner_->removeLoggingCallback(this); }

// Stage names take the same route as other messages, so verbosity silences both together.
void NlpPipelineLoggingCallback::stageStarted(const std::string& name) { message(name); }

void NlpPipelineLoggingCallback::message(const std::string& text) {
  if (pipeline_->verbosity() != 0) pipeline_->broadcast(text + "\n");
}

// Both callbacks live exactly as long as the run and unregister on return, before the caller's
// runner goes away. The runner's result is dropped, since what the stages found is already in the
// pipeline's members.
void NlpPipeline::runTree(PipelineRunner& runner) {
  NlpPipelineTickCallback tick(&runner, this);
  NlpPipelineLoggingCallback logging(&runner, this);
  (void)runner.run();
}

// Needs state.model and state.params in place, and has to be called after a write to the
// parameters and before the solve meant to use them. Verbosity is set again because it belongs to
// the solver object being replaced.
void NlpPipeline::renewIpmSolver(IpmStageState& state) {
  // The solver keeps a copy of its parameters: a changed record takes a new
  // solver over the same model.
  state.solver = std::make_unique<NLPIpmSolver>(state.model.get(), *state.params);
  state.solver->setVerbosity(parameters_->solverVerbosity);
  solverName_ = state.solver->name();
}

// Kind 0 runs the augmented-Lagrangian tree, 1 the interior-point tree and 2 the SLEQP tree.
// Another value runs nothing, though finished_ has been cleared by then.
void NlpPipeline::solveNlpWithDff(int kind) {
  if (verbosity_ != 0) broadcast("Starting NLP solve with DFF\n");
  finished_ = false;
  if (kind < 0 || kind > 2) return;
  PipelineRunner runner;
  if (kind == 2) {
    // The stages keep references to this local, so the tree has to run before it leaves scope.
    SleqpStageState sleqp;
    (void)buildSleqpTree(runner, sleqp);
    runTree(runner);
    return;
  }
  if (kind == 0) {
    AlStageState al;
    (void)buildAlTree(runner, al);
    runTree(runner);
    return;
  }
  IpmStageState state;
  (void)(dff_->externalFunctions.empty() ? buildIpmTree(runner, state) : buildQuasiNewtonIpmTree(runner, state));
  runTree(runner);
}

// Stages only share data through the state record, and the links at the end fix their order. A
// model that can't be created with second derivatives leads to the quasi-Newton stage, and a
// failure there to the feasibility search.
PipelineStage* NlpPipeline::buildIpmTree(PipelineRunner& runner, IpmStageState& state) {
  const DffModelContext context{[this] { return shouldStop(); }};
  auto* create = runner.addStage("Create Ipm model", [this, &state, context]() -> std::uint16_t {
    state.model = makeIpmDffModel(point_, *parameters_, 1, context);
    if (shouldStop()) return kStageStopped;
    return state.model ? kStageSuccess : kStageFailure;
  });
  auto* params = runner.addStage("Create Ipm params and solver", [this, &state]() -> std::uint16_t {
    // The strict check is only a starting value here: solveStage overwrites it before it solves.
    state.params = std::make_unique<IpmParams>(*state.model, *parameters_, kTightBoundsUnfixed);
    renewIpmSolver(state);
    randInit_ = false;
    state.convex = state.model->isConvex();
    state.solution = ipmStageSolution(*state.model, SolverSolutionFlags{});
    return kStageSuccess;
  });
  // One body for both bound treatments. It sets the check first and then renews the solver,
  // because the old solver would still run with the earlier setting.
  auto solveStage = [this, &state](std::int32_t tightBounds) -> std::uint16_t {
    state.params->strictBoundsCheck = tightBounds;
    renewIpmSolver(state);
    if (initialSolution_.present) {
      reportStartingPoint(*state.model, *state.solution, 0);
      (void)solveFromWith(*state.solver, *state.solution, state.convex);
    } else {
      (void)solveWith(*state.solver, *state.solution, state.convex);
    }
    // Only a presolve failure counts as failure, as that is what fixing tight bounds can cure. A
    // rejected candidate or another status still goes on to the restarts.
    return state.solution->status == kSolverStatusPresolveFailure ? kStageFailure : kStageSuccess;
  };
  auto* unfixed = runner.addStage("Solve with Ipm without fixing tight bounds",
                                  [solveStage] { return solveStage(kTightBoundsUnfixed); });
  // Reports success even after a second presolve failure, so the restarts get their turn whatever
  // this solve gave.
  auto* fixing = runner.addStage("Solve with Ipm with tight bounds fixing", [solveStage]() -> std::uint16_t {
    (void)solveStage(kTightBoundsFixing);
    return kStageSuccess;
  });
  auto* multistart = runner.addStage("Perform multistart with Ipm", [this, &state]() -> std::uint16_t {
    // A convex model keeps the method already in the parameters. Otherwise the method changes, and
    // the solver is renewed before its reference is handed to the restart loop.
    if (!state.convex) {
      state.params->method = kIpmBarrierSubproblemsNonConvex;
      renewIpmSolver(state);
    }
    return ipmMultistart(*state.model, *state.solver, *state.solution, state.convex);
  });
  // Builds model, parameters, solver and solution itself: it is reached when creation fails,
  // before the parameter stage could fill them.
  auto* quasiNewton = runner.addStage("Solve with Ipm using quasi-Newton", [this, &state, context]() -> std::uint16_t {
    state.model = makeIpmDffModel(point_, *parameters_, 0, context);
    if (!state.model) {
      if (verbosity_ != 0) broadcast("Ipm Model creation without hessians failed\n");
      return kStageFailure;
    }
    state.params = std::make_unique<IpmParams>(*state.model, *parameters_, kTightBoundsFixing);
    state.params->method = kIpmBarrierSubproblemsConvex;
    state.params->forceQuasiNewton = true;
    renewIpmSolver(state);
    state.solution = ipmStageSolution(*state.model, SolverSolutionFlags{});
    const int r = solveWith(*state.solver, *state.solution, state.model->isConvex());
    // Stricter than solveStage: without an accepted candidate the stage fails, which is what leads
    // to the feasibility search.
    return r == kCandidateRejected ? kStageFailure : kStageSuccess;
  });
  auto* feasible = runner.addStage("Find a feasible solution with Ipm", [this] { return findFeasibleWithIpm(); });
  create->onSuccess = params;
  create->otherwise = quasiNewton;
  params->onSuccess = unfixed;
  unfixed->onSuccess = multistart;
  unfixed->otherwise = fixing;
  fixing->onSuccess = multistart;
  fixing->otherwise = multistart;
  // There is no success link, so an accepted quasi-Newton candidate isn't followed by restarts.
  quasiNewton->otherwise = feasible;
  return create;
}

// The variant for graphs that call external functions. Tight bounds are fixed from the first
// solve, so there is no second try after a presolve failure, and a failed creation goes straight
// to the feasibility search. Convexity isn't asked of the model: false is passed throughout.
PipelineStage* NlpPipeline::buildQuasiNewtonIpmTree(PipelineRunner& runner, IpmStageState& state) {
  const DffModelContext context{[this] { return shouldStop(); }};
  auto* create = runner.addStage("Create Ipm model", [this, &state, context]() -> std::uint16_t {
    state.model = makeIpmDffModel(point_, *parameters_, 0, context);
    if (shouldStop()) return kStageStopped;
    return state.model ? kStageSuccess : kStageFailure;
  });
  auto* params = runner.addStage("Create Ipm params and solver", [this, &state]() -> std::uint16_t {
    state.params = std::make_unique<IpmParams>(*state.model, *parameters_, kTightBoundsFixing);
    // Goes with the model above, which was requested without second derivatives.
    state.params->forceQuasiNewton = true;
    renewIpmSolver(state);
    randInit_ = false;
    state.solution = ipmStageSolution(*state.model, SolverSolutionFlags{});
    return kStageSuccess;
  });
  auto* solve = runner.addStage("Solve with Ipm", [this, &state]() -> std::uint16_t {
    renewIpmSolver(state);
    if (initialSolution_.present) {
      reportStartingPoint(*state.model, *state.solution, 0);
      (void)solveFromWith(*state.solver, *state.solution, false);
    } else {
      (void)solveWith(*state.solver, *state.solution, false);
    }
    // Success whatever the solve gave, so the restarts follow even when no candidate was accepted.
    return kStageSuccess;
  });
  auto* multistart = runner.addStage("Perform multistart with Ipm", [this, &state]() -> std::uint16_t {
    // Set only now, so the first solve ran with the method the parameter record started with.
    state.params->method = kIpmBarrierSubproblemsConvex;
    renewIpmSolver(state);
    return ipmMultistart(*state.model, *state.solver, *state.solution, false);
  });
  auto* feasible = runner.addStage("Find a feasible solution with Ipm", [this] { return findFeasibleWithIpm(); });
  create->onSuccess = params;
  create->otherwise = feasible;
  params->onSuccess = solve;
  solve->onSuccess = multistart;
  solve->otherwise = multistart;
  return create;
}

// Works on locals alone and reads nothing from the tree's state, so both interior-point trees can
// end in it whether or not their own model was ever created.
std::uint16_t NlpPipeline::findFeasibleWithIpm() {
  // The same rows and bounds under a constant objective: any point the
  // solver ends at is a candidate for the pipeline's own graph.
  LightDFFCreator creator(*dff_);
  const NodeHandle zero = creator.addNode(DffNodeType::Cte, 0.0, 0.0, false, 0, false, false);
  creator.addCoef(0.0);
  // Both lists are cleared together because they run in parallel: the constant must become
  // objective 0 with its own sense at index 0.
  creator.objectives.clear();
  creator.minimizeObjective.clear();
  creator.addObjective(zero.index, true);
  std::unique_ptr<LightDff> copy = creator.create(0, 0);
  if (!copy) return kStageFailure;
  // A point over the copy, so that the model is built on the replaced objective and point_ stays
  // out of it.
  DffSolution copyPoint(*copy);
  const bool external = !copy->externalFunctions.empty();
  const DffModelContext context{[this] { return shouldStop(); }};
  std::unique_ptr<IpmDffModel> model = makeIpmDffModel(copyPoint, *parameters_, external ? 0 : 1, context);
  if (shouldStop()) return kStageStopped;
  if (!model) return kStageFailure;
  IpmParams params(*model, *parameters_, kTightBoundsFixing);
  // Matches the model request above: a graph with external functions gets no second derivatives
  // and must run quasi-Newton, another gets both derivatives and the default.
  params.forceQuasiNewton = external;
  NLPIpmSolver solver(model.get(), params);
  solverName_ = solver.name();
  solver.setVerbosity(parameters_->solverVerbosity);
  // Declared after the solver it points to, so it is destroyed first.
  PrimalSolverCallback callback(&solver, this);
  std::unique_ptr<SolverSolution> solution = ipmStageSolution(*model, SolverSolutionFlags{true, false});
  solver.solve(*solution, &primalStatistics_);
  // Under a constant objective, optimal says no more than that the solver ended at a point it
  // holds feasible. acceptCandidate then has the final word.
  if (solution->status != kSolverStatusOptimal) return kStageFailure;
  return acceptCandidate(*solution) == kCandidateRejected ? kStageFailure : kStageSuccess;
}

// Mode 0 takes the interior-point solver, 1 to 4 the LP solver. The range test also guards the
// table that solveLpWithLpSolver indexes with the mode.
void NlpPipeline::solveLpWithDff(int mode) {
  finished_ = false;
  if (mode < 0 || mode > 4) return;
  PipelineRunner runner;
  runner.addStage("Starting LP solve with DFF", [this, mode] {
    return mode == 0 ? solveLpWithIpm() : solveLpWithLpSolver(mode);
  });
  runTree(runner);
}

std::uint16_t NlpPipeline::solveLpWithLpSolver(int mode) {
  // Interior point with crossover, dual simplex, primal simplex, first-order
  // method with crossover.
  static constexpr std::uint32_t kAlgorithmOfMode[] = {0, 2, 0, 1, 4};
  std::unique_ptr<LPDffModel> model = makeLPDffModel(point_, *parameters_);
  if (!model) return kStageFailure;
  // Entry 0 of the table only fills the place of mode 0, which doesn't come here. Mode 3, primal
  // simplex, reads entry 3 and passes algorithm 1.
  LPSolver solver(model.get(), parameters_, kAlgorithmOfMode[mode], 1);
  solverName_ = solver.name();
  solver.setVerbosity(parameters_->solverVerbosity);
  SolverSolution solution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                          SolverSolutionFlags{true, true});
  // The LP solver has no warm start from a point (its solveFrom runs
  // nothing): the start is reported and the LP solved from scratch, so that
  // an initial solution never leaves the model unsolved.
  if (initialSolution_.present) reportStartingPoint(*model, solution, 0);
  // Convexity is passed as true without asking the model, since a linear program is convex.
  const int r = solveWith(solver, solution, true);
  return r == kCandidateRejected ? kStageFailure : kStageSuccess;
}

std::uint16_t NlpPipeline::solveLpWithIpm() {
  const DffModelContext context{[this] { return shouldStop(); }};
  std::unique_ptr<IpmDffModel> model = makeIpmDffModel(point_, *parameters_, 1, context);
  if (shouldStop()) return kStageStopped;
  if (!model) return kStageFailure;
  IpmParams params(*model, *parameters_, kTightBoundsUnfixed);
  std::unique_ptr<SolverSolution> solution = ipmStageSolution(*model, SolverSolutionFlags{true, true});
  int r = kCandidateRejected;
  // At most two attempts, the second only after a presolve failure. The first runs with the strict
  // check; if presolve refuses the bounds, the check is switched off below and the loop builds a
  // new solver, because the old one holds its own copy of the parameters. Any other status ends
  // the loop at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    NLPIpmSolver solver(model.get(), params);
    solverName_ = solver.name();
    solver.setVerbosity(parameters_->solverVerbosity);
    if (initialSolution_.present) {
      reportStartingPoint(*model, *solution, 0);
      r = solveFromWith(solver, *solution, true);
    } else {
      r = solveWith(solver, *solution, true);
    }
    if (solution->status != kSolverStatusPresolveFailure) break;
    if (shouldStop()) return kStageFailure;
    params.strictBoundsCheck = kTightBoundsFixing;
  }
  // Judges the last attempt made, so a rejection in the first is forgotten once the second is
  // accepted.
  return r == kCandidateRejected ? kStageFailure : kStageSuccess;
}

}  // namespace vorlan
