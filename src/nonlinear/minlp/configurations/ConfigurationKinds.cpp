#include "nonlinear/minlp/configurations/ConfigurationKinds.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolverException.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/al/NLPALDualModel.h"
#include "nonlinear/al/NLPALDualSolver.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/minlp/configurations/ClaimGate.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/relaxations/CutManager.h"
#include "nonlinear/minlp/MipBoundCallback.h"
#include "nonlinear/minlp/search/RootNode.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/models/IpmDualModel.h"
#include "nonlinear/models/LpMipDffModels.h"
#include "nonlinear/models/LpMipDualModels.h"
#include "nonlinear/solvers/DualSolverCallback.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverCallbacks.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace configuration_kinds {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Hands the MIP search, while it runs, the solutions that other searches
// find after its start: CBC asks at every node, the listeners of the
// solution handler are asked again at most every quarter of a second, and
// each solution is offered once (CBC keeps it only when it beats its own
// incumbent, and prunes with it from then on). The MIP's columns are the
// factored model's variables, so a listener's solution is offered as it is.
class OutsideSolutionOffer final : public AbstractSolverSolutionRequestCallback {
public:
  OutsideSolutionOffer(SolutionHandler* handler, std::size_t columns, const std::optional<std::vector<double>>& start)
      : handler_(handler), columns_(columns), lastAsked_(std::chrono::steady_clock::now()) {
    if (start) lastOffered_ = *start;
    if (handler_ != nullptr) handler_->addSolutionProvider(this);
  }
  ~OutsideSolutionOffer() override {
    if (handler_ != nullptr) handler_->removeSolutionProvider(this);
  }
  OutsideSolutionOffer(const OutsideSolutionOffer&) = delete;
  OutsideSolutionOffer& operator=(const OutsideSolutionOffer&) = delete;

  // `incumbent` is the MIP's best value, in the handler's normalized sense
  // (+inf without one): a listener fetches the other searches' best
  // solution when it beats that value.
  void onSolutionRequest(double incumbent, SolutionRequest& request) override {
    if (handler_ == nullptr || request.provided) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastAsked_ < kPause) return;
    lastAsked_ = now;
    std::optional<std::vector<double>> outside;
    const std::vector<SolutionHandler::Callback*> listeners = handler_->callbacks;
    for (SolutionHandler::Callback* listener : listeners) {
      listener->requestSolution(std::isfinite(incumbent) ? incumbent : kInf, &outside);
      if (outside) break;
    }
    if (!outside || outside->size() != columns_ || *outside == lastOffered_) return;
    lastOffered_ = *outside;
    request.values = std::move(*outside);
    request.provided = true;
  }

private:
  static constexpr std::chrono::milliseconds kPause{250};
  SolutionHandler* handler_;
  std::size_t columns_;
  std::chrono::steady_clock::time_point lastAsked_;
  std::vector<double> lastOffered_;
};

void traceAt(FactoredModel& model, std::int32_t level, const std::string& text) {
  if (model.traceLevel() >= level) model.trace(text);
}

// An LP algorithm parameter: 1 to 5 select that algorithm, anything else
// the dual simplex.
std::uint32_t lpAlgorithm(std::int32_t parameter) {
  return parameter >= 1 && parameter <= 5 ? static_cast<std::uint32_t>(parameter) : 0;
}

bool settled(const FactoredModel& model) { return !model.domain.consistent || model.nbVariables == 0; }

// The LP/MIP library refuses a model holding a value outside the range it
// takes (a matrix entry of magnitude 1e15 or more, a NaN bound, an infinite
// cost) when the model is loaded or changed, before any run: such a
// configuration can never solve its relaxation. It retires with the
// library's reason traced; nothing of the attempt is published, and the
// objective goes on with the other configurations and engines.
// The presolve choice of the LP runs: "minlpLpsolverPresolve" on leaves it
// to the LP/MIP library's "choose", which presolves all but very large
// models (CLP's presolve polls neither the stop nor the clock: half a
// second on 4,000 rows of 1.6 million entries, during which a stop went
// unanswered); off turns it off.
std::int32_t lpPresolve(const NlpParameters& parameters) { return parameters.minlpLpsolverPresolve ? -1 : 0; }

void retireRefused(Configuration& configuration, FactoredModel& model, const mipsolver::MipSolverException& error) {
  traceAt(model, 1, "The LP/MIP library refused the model of the " + configuration.name() + " config: " +
                        error.what() + "\n");
  configuration.retire("model refused by the LP/MIP library");
}

// Stops a run at its first poll past a reached value that shows the
// model's pending clamps harmless (FactoredModel::clampsHarmless). It asks
// only when the value improved, and a few times at most: the clamps keep
// tries of their own for the runs after it.
class ClampWatch final : public AbstractSolverTickCallback {
public:
  ClampWatch(AbstractSolver* solver, FactoredModel* model, std::function<double()> reached)
      : solver_(solver), model_(model), reached_(std::move(reached)) {
    solver_->addCallback(this);
  }
  ~ClampWatch() override { solver_->removeCallback(this); }
  ClampWatch(const ClampWatch&) = delete;
  ClampWatch& operator=(const ClampWatch&) = delete;

  void onTick() override {
    if (harmless_ || tries_ >= kTries) return;
    const double value = reached_();
    if (!(value < tried_)) return;
    tried_ = value;
    ++tries_;
    harmless_ = model_->clampsHarmless([value] { return value; });
    if (harmless_) solver_->requestStop();
  }
  // Whether it asked the run to stop.
  bool stopped() const noexcept { return harmless_; }

private:
  static constexpr int kTries = 3;
  AbstractSolver* solver_;
  FactoredModel* model_;
  std::function<double()> reached_;
  double tried_ = std::numeric_limits<double>::infinity();
  int tries_ = 0;
  bool harmless_ = false;
};

}  // namespace configuration_kinds

// --- Cost formulas.

double linearCostEstimate(std::uint64_t nonzeros, std::uint64_t rows, std::uint64_t columns,
                          std::uint64_t iterations, std::uint64_t solves) {
  const std::uint64_t fill = nonzeros * nonzeros / std::max<std::uint64_t>(1, columns);
  return static_cast<double>(fill) + 3.0 * static_cast<double>(rows + columns) * static_cast<double>(iterations) /
                                         static_cast<double>(std::max<std::uint64_t>(1, solves));
}

double quadraticCostEstimate(std::uint64_t variables, std::uint64_t linearSolves, std::uint64_t solves) {
  const std::uint64_t factor = variables * variables / 4;
  return static_cast<double>(factor) * static_cast<double>(linearSolves) /
         static_cast<double>(std::max<std::uint64_t>(1, solves));
}

// --- MipConfiguration.

void MipConfiguration::initialize() {
  if (!presolveModel([](Presolver& presolver) { presolver.selectMipSequences(); })) return;
  if (!isStopped()) linearize();
}

void MipConfiguration::linearize() {
  FactoredModel& model = *factoredModel();
  const ConfigurationShared& s = shared();
  // The relations' bands and big-Ms ask their tolerance before the rows
  // hide them: `f (load > 0)` over loads up to 240 writes load <= 240 (1 -
  // z), whose binary within 1e-6 of 1 let 2.4e-4 through at a site without
  // its charge, a hundred times the comparison's band.
  ClaimGateTolerances relations = librarySearchTolerances();
  relations.rowsScaledExactly = true;
  keepRelationsIntegrality(model, relations, name() + " config before its linearization");
  PostsolveStack records;
  {
    Presolver presolver(model, *presolvePlan(), records, *s.random, s.context->statistics);
    if (startValues()) presolver.initialSolutions.push_back(startValues());
    presolver.linearizeRelations();
    if (startValues()) {
      std::optional<std::vector<double>> carried = std::move(presolver.initialSolutions.front());
      if (carried) {
        setStartValues(std::move(*carried));
      } else {
        clearStartValues();
      }
    }
  }
  postsolveStack()->append(std::move(records));
}

void MipConfiguration::build() {
  FactoredModel& model = *factoredModel();
  if (configuration_kinds::settled(model)) return;
  setConvexRelaxation(nullptr);
  auto relaxation = std::make_unique<ConvexRelaxation>(model, shared().context->parameters, true, nullptr);
  relaxation->build();
  relaxation->updateForBounds();
  setConvexRelaxation(std::move(relaxation));
}

void MipConfiguration::solve() {
  FactoredModel& model = *factoredModel();
  if (configuration_kinds::settled(model)) return;
  const bool restrictedBefore = model.restricted;
  gateClaims(model, librarySearchTolerances(), name() + " config");
  if (convexRelaxation() == nullptr) build();
  ScopedTimer timer(shared().context->statistics.time.bb);
  try {
    if (model.nbBinaries + model.nbGeneralIntegers > 0 || !model.isLinear()) {
      if (!model.pendingClamps.empty() && !claimsHoldAtBestValue()) {
        // The clamped columns' magnitudes wait for a reached value: a first
        // run finds one, which bounds them; the second proves. The first
        // ends as soon as a value it reached bounds them: on the clamps'
        // stand-ins of 1e15 a cutting stock of 24 columns took 22,939
        // nodes to prove what the bounded run proved in 3,634, 3.5 s where
        // the search shared its one thread with the local search.
        // A first run cut short there that could not be followed by the
        // bounded one runs again whole, as it would have without the stop.
        bool cutShort = false;
        const SolverSolution first = runMip(!restrictedBefore, &cutShort);
        if (!isStopped() && first.status != kSolverStatusInconsistent && boundByReachedValue(restrictedBefore)) {
          solveMip();
        } else if (cutShort && !isStopped() && model.domain.consistent) {
          solveMip();
        } else {
          finishSolve(first, false);
        }
        return;
      }
      solveMip();
    } else {
      solveLp();
    }
  } catch (const mipsolver::MipSolverException& error) {
    configuration_kinds::retireRefused(*this, model, error);
  }
}

bool MipConfiguration::claimsHoldAtBestValue() {
  FactoredModel& model = *factoredModel();
  return model.claimsHold([&] { return std::min(bestValue(), model.minTrackedValue()); });
}

bool MipConfiguration::boundByReachedValue(bool restrictedBefore) {
  FactoredModel& model = *factoredModel();
  const double cutoff = std::min(bestValue(), model.minTrackedValue());
  if (!(cutoff < configuration_kinds::kInf)) return false;
  const bool judged = model.restricted;
  model.restricted = restrictedBefore;
  if (!model.claimsHold([cutoff] { return cutoff; })) {
    model.restricted = judged;
    return false;
  }
  // Every point at least as good as the reached value lies within the
  // bounds its propagation leaves: they replace the clamps' stand-ins.
  model.setObjectiveUpperBound(cutoff);
  model.fbbt->propagate();
  if (!model.domain.consistent || isStopped()) {
    model.restricted = true;
    return false;
  }
  build();
  return gateClaims(model, librarySearchTolerances(), name() + " config, bounded by the value " +
                                                    std::to_string(cutoff) + " it reached");
}

void MipConfiguration::solveMip() { finishSolve(runMip(), false); }

SolverSolution MipConfiguration::runMip(bool untilClampsHarmless, bool* cutShort) {
  FactoredModel& model = *factoredModel();
  const NlpParameters& parameters = shared().context->parameters;
  MipDualModel dual(parameters, *convexRelaxation());
  MIPSolver solver(&dual, &parameters);
  solver.followPrimalTolerance(&model.libraryPrimalTolerance);
  solver.followDualTolerance(&model.libraryDualTolerance);
  solver.followIntegralityTolerance(&model.libraryIntegralityTolerance);
  solver.followPrimalCeiling(&model.libraryPrimalCeiling);
  solver.setVerbosity(parameters.solverVerbosity);
  SolverSolution solution(model.nbVariables, model.linearEqs.size(),
                          static_cast<std::uint64_t>(std::max(0, dual.nbInequalities())), false, false);
  {
    DualSolverCallback link(&model, &solver, solutionHandler());
    MipBoundCallback bounds(&model, solver);
    std::optional<std::vector<double>> outside;
    if (SolutionHandler* handler = solutionHandler()) {
      const std::vector<SolutionHandler::Callback*> listeners = handler->callbacks;
      for (SolutionHandler::Callback* listener : listeners) {
        listener->requestSolution(configuration_kinds::kInf, &outside);
        if (outside) break;
      }
    }
    setOutsideSolution(outside);
    const std::optional<std::vector<double>>& start = outside ? outside : startValues();
    if (start && start->size() == model.nbVariables) solution.values = *start;
    configuration_kinds::OutsideSolutionOffer offer(solutionHandler(), model.nbVariables, outside);
    std::optional<configuration_kinds::ClampWatch> watch;
    if (untilClampsHarmless) {
      watch.emplace(&solver, &model, [this, &model] { return std::min(bestValue(), model.minTrackedValue()); });
    }
    solver.solve(solution, nullptr);
    if (cutShort != nullptr) *cutShort = watch && watch->stopped();
    if (!solution.values.empty()) {
      link.onFactoredSolution(static_cast<std::int32_t>(solution.values.size()), solution.values.data());
    }
  }
  return solution;
}

std::optional<SolverSolution> MipConfiguration::solveLpOnGraph() {
  SolutionHandler* handler = solutionHandler();
  if (handler == nullptr || handler->dff == nullptr || handler->dff->isLp == 0) return std::nullopt;
  const NlpParameters& parameters = shared().context->parameters;
  DffSolution point(*handler->dff);
  std::unique_ptr<LPDffModel> model = makeLPDffModel(point, parameters);
  if (!model) return std::nullopt;
  model->setToleranceWindows(true);
  LPSolver solver(model.get(), &parameters, configuration_kinds::lpAlgorithm(parameters.minlpLpsolver),
                  configuration_kinds::lpPresolve(parameters));
  solver.setVerbosity(parameters.solverVerbosity);
  SolverSolution solution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                          SolverSolutionFlags{true, true});
  // The solve's stop and clock reach the graph's LP through the model's
  // sources: the build polls them between rows, CLP at its iterations.
  // Without the link a stop that came while CLP ran the 4,000-row LP of
  // 1.6 million entries let it run to its optimum, seconds later.
  FactoredModel& factored = *factoredModel();
  SolverStoppingCallback stopping(&solver, &factored);
  model->setBuildPoll([&factored] { return factored.checkStop(); });
  solver.solve(solution, nullptr);
  return solution;
}

bool MipConfiguration::publishGraphPoint(const SolverSolution& solution) {
  const bool hasPoint = solution.status == kSolverStatusOptimal || solution.status == kSolverStatusFeasible;
  if (!hasPoint || solution.values.empty()) return false;
  std::uint64_t violations = 0;
  solutionHandler()->handleDffSolution(solution.values, nullptr, &violations);
  return violations == 0;
}

void MipConfiguration::solveLp() {
  if (const std::optional<SolverSolution> vertex = solveLpOnGraph()) {
    publishGraphPoint(*vertex);
    // A verdict of infeasibility its ray does not prove over the windows
    // (the exact rows alone may have no point: a folded constant a rounding
    // off 0) ends as a failure, with the bound of its multipliers; the
    // factored rows, which hold the windows as columns, are solved then.
    if (vertex->status != kSolverStatusFail || isStopped()) {
      // Only the dual bound, which leaves room for the windows: the
      // vertex's own value is the exact rows' optimum, inside what the
      // model accepts.
      finishSolve(*vertex, false, true);
      return;
    }
    if (!std::isnan(vertex->dualBound) && vertex->dualBound > -configuration_kinds::kInf) {
      raiseGraphBound(vertex->dualBound);
    }
  }
  FactoredModel& model = *factoredModel();
  const NlpParameters& parameters = shared().context->parameters;
  LPDualModel dual(parameters, *convexRelaxation());
  LPSolver solver(&dual, &parameters, configuration_kinds::lpAlgorithm(parameters.minlpLpsolver),
                  configuration_kinds::lpPresolve(parameters));
  solver.followPrimalTolerance(&model.libraryPrimalTolerance);
  solver.followDualTolerance(&model.libraryDualTolerance);
  solver.setVerbosity(parameters.solverVerbosity);
  SolverSolution solution(model.nbVariables, model.linearEqs.size(),
                          static_cast<std::uint64_t>(std::max(0, dual.nbInequalities())), false, false);
  {
    DualSolverCallback link(&model, &solver, solutionHandler());
    MipBoundCallback bounds(&model, solver);
    // The wrapper counts the run, the model's size and the iterations in
    // the parameter record and writes the LP out when exportDualLP is set.
    solver.solve(solution, nullptr);
    const bool hasPoint = solution.status == kSolverStatusOptimal || solution.status == kSolverStatusFeasible;
    if (hasPoint && !solution.values.empty()) {
      link.onFactoredSolution(static_cast<std::int32_t>(solution.values.size()), solution.values.data());
    }
  }
  finishSolve(solution, true);
}

void MipConfiguration::solveAllFixed() {
  std::optional<SolverSolution> vertex;
  try {
    vertex = solveLpOnGraph();
  } catch (const mipsolver::MipSolverException& error) {
    configuration_kinds::traceAt(*factoredModel(), 1,
                                 std::string("The LP/MIP library refused the graph's linear program: ") +
                                     error.what() + "\n");
  }
  // The vertex must end the solve as the settled point would: its own
  // bound, which leaves room for the windows, proves it within the gap
  // limit. Where a window is wide against the objective (a row with a large
  // constant), the settled point stays the answer.
  const double gapLimit = shared().context->parameters.gapLimit;
  if (vertex && vertex->status == kSolverStatusOptimal &&
      relativeDifference(vertex->objective, vertex->dualBound) <= gapLimit && publishGraphPoint(*vertex)) {
    finishSolve(*vertex, false, true);
    return;
  }
  Configuration::solveAllFixed();
}

void MipConfiguration::finishSolve(const SolverSolution& solution, bool lp, bool onGraph) {
  if (solution.status == kSolverStatusInconsistent) notifyStop(1);
  // The solver's dual bound is the proven one: for a MIP ended by a limit
  // the library's best possible value, never its incumbent's value.
  if (!std::isnan(solution.dualBound) && solution.dualBound > -configuration_kinds::kInf) {
    if (onGraph) {
      raiseGraphBound(solution.dualBound);
    } else {
      raiseBound(solution.dualBound);
    }
  }
  if (lp && solution.status == kSolverStatusOptimal && std::isfinite(solution.objective)) {
    raiseBound(solution.objective);
  }
  retire("solve ended");
}

// --- The MINLP kinds.

void RelaxationConfiguration::initialize() {
  if (!presolveModel([this](Presolver& presolver) { extendPresolvePlan(presolver); })) return;
  if (isStopped()) return;
  FactoredModel& model = *factoredModel();
  model.computeCurvatures();
  PostsolveStack unused;
  Presolver summary(model, *presolvePlan(), unused, *shared().random, shared().context->statistics);
  summary.logSummary(false);
}

void RelaxationConfiguration::build() {
  FactoredModel& model = *factoredModel();
  if (configuration_kinds::settled(model)) return;
  NlpParameters& parameters = shared().context->parameters;
  // What points to the old relaxation and cut manager goes first.
  setDualSolver(nullptr, nullptr);
  setConvexRelaxation(nullptr);
  auto cuts = std::make_unique<CutManager>(parameters, model);
  cuts->setTraceLevel(model.traceLevel());
  setCutManager(std::move(cuts));
  auto relaxation = std::make_unique<ConvexRelaxation>(model, parameters, linearOnly(), cutManager());
  relaxation->build();
  setConvexRelaxation(std::move(relaxation));
  makeDualSolver();
  if (dualSolver() == nullptr) return;
  setSolverVerbosity(parameters.solverVerbosity);
  setRootNode(std::make_unique<RootNode>(model, *convexRelaxation(), *dualSolver(), cutManager(), solutionHandler(),
                                         shared().random));
}

void RelaxationConfiguration::solve() {
  if (isStopped()) return;
  FactoredModel& model = *factoredModel();
  if (configuration_kinds::settled(model)) return;
  gateClaims(model, ownSearchTolerances(model), name() + " config");
  RootNode* root = rootNode();
  if (root == nullptr) {
    configuration_kinds::traceAt(model, 2, "No dual solver: the root node is not solved\n");
    retire("no dual solver");
    return;
  }
  try {
    solveRoot(*root);
  } catch (const mipsolver::MipSolverException& error) {
    configuration_kinds::retireRefused(*this, model, error);
  }
}

void RelaxationConfiguration::solveRoot(RootNode& root) {
  FactoredModel& model = *factoredModel();
  const NlpParameters& parameters = shared().context->parameters;
  MinlpStatistics& statistics = shared().context->statistics;
  const double noted = bestValue();
  if (parameters.bbUseSolvers) {
    ScopedTimer timer(statistics.time.root);
    configuration_kinds::traceAt(model, 2, linearOnly() ? "Linear root node\n" : "Nonlinear root node\n");
    root.solve();
    if (!isStopped() && !parameters.fastBoundsMode) {
      if (parameters.dualStrategy == 0) {
        configuration_kinds::traceAt(model, 2, "MILP root node\n");
        root.secondPass();
      } else if (root.status() == kSolverStatusOptimal && parameters.branchingEnabled) {
        root.secondPass();
      }
    }
  }
  if (root.feasible() && !isStopped()) {
    root.primalHeuristics();
    if (bestValue() < noted && parameters.bbUseSolvers && !isStopped()) {
      ScopedTimer timer(statistics.time.root);
      root.secondPass();
    }
  }
  statistics.rootnode.solved = parameters.bbUseSolvers;
  statistics.rootnode.iters = root.iterations();
  statistics.rootnode.lb = root.bound();
  if (root.bound() > -configuration_kinds::kInf) raiseBound(root.bound());
  if (!root.feasible()) notifyStop(1);
}

void MinlpLinearConfiguration::extendPresolvePlan(Presolver& presolver) { presolver.selectLinearizationSequences(); }

void MinlpLinearConfiguration::makeDualSolver() {
  NlpParameters& parameters = shared().context->parameters;
  ConvexRelaxation& relaxation = *convexRelaxation();
  if (parameters.dualStrategy == 0) {
    auto model = std::make_unique<MipDualModel>(parameters, relaxation);
    auto solver = std::make_unique<MIPSolver>(model.get(), &parameters);
    solver->followPrimalTolerance(&factoredModel()->libraryPrimalTolerance);
    solver->followDualTolerance(&factoredModel()->libraryDualTolerance);
    solver->followIntegralityTolerance(&factoredModel()->libraryIntegralityTolerance);
    solver->followPrimalCeiling(&factoredModel()->libraryPrimalCeiling);
    setDualSolver(std::move(model), std::move(solver));
    return;
  }
  const std::uint32_t algorithm = parameters.fastBoundsMode ? configuration_kinds::lpAlgorithm(parameters.minlpFastBoundsSolver) : 0;
  auto model = std::make_unique<LPDualModel>(parameters, relaxation);
  auto solver = std::make_unique<LPSolver>(model.get(), &parameters, algorithm,
                                           parameters.minlpSolverPresolve != 0 ? 1 : 0);
  solver->setLimitIterations(parameters.minlpLimitLpIters);
  solver->followPrimalTolerance(&factoredModel()->libraryPrimalTolerance);
  solver->followDualTolerance(&factoredModel()->libraryDualTolerance);
  setDualSolver(std::move(model), std::move(solver));
}

double MinlpLinearConfiguration::costEstimate() const {
  const AbstractModel* model = dualModel();
  const RootNode* root = rootNode();
  if (model == nullptr) return 0.0;
  const auto count = [](std::int64_t x) { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, x)); };
  return linearCostEstimate(count(model->constraintSize()), count(model->nbEqualities()) + count(model->nbInequalities()),
                            count(model->nbVariables()), root != nullptr ? count(root->iterations()) : 0,
                            root != nullptr ? root->nbSolves() : 0);
}

void MinlpQuadraticConfiguration::extendPresolvePlan(Presolver&) {}

void MinlpQuadraticConfiguration::makeDualSolver() {
  NlpParameters& parameters = shared().context->parameters;
  if (parameters.dualSolver == 0) {
    auto model = std::make_unique<NLPALDualModel>(parameters, *convexRelaxation());
    auto solver = std::make_unique<NLPALDualSolver>(model.get(), nullptr);
    setDualSolver(std::move(model), std::move(solver));
    return;
  }
  auto model = std::make_unique<IpmDualModel>(parameters, *convexRelaxation());
  auto solver = std::make_unique<NLPIpmSolver>(model.get(), IpmParams::forDualBounding(*model, parameters));
  setDualSolver(std::move(model), std::move(solver));
}

double MinlpQuadraticConfiguration::costEstimate() const {
  const RootNode* root = rootNode();
  const FactoredModel* model = factoredModel();
  if (model == nullptr) return 0.0;
  return quadraticCostEstimate(model->nbVariables,
                               root != nullptr ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, root->linearSolves())) : 0,
                               root != nullptr ? root->nbSolves() : 0);
}

}  // namespace vorlan
