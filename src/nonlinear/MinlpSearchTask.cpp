#include "nonlinear/MinlpSearchTask.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "algorithms/mipsolver/MipSolverException.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ExactComparisons.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/MinlpLinearization.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/DffStructure.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/relations/ComparisonWindow.h"
#include "nonlinear/minlp/search/BbSearch.h"
#include "nonlinear/minlp/configurations/ConfigurationStages.h"
#include "nonlinear/minlp/MinlpCallback.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/MinlpSolver.h"
#include "nonlinear/models/LpMipDffModels.h"
#include "nonlinear/pipeline/ContinuousCallback.h"
#include "nonlinear/pipeline/InitialSolution.h"
#include "nonlinear/pipeline/NlpPipeline.h"
#include "solver/actions/SolutionAction.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/messaging/MessageBus.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

// The statuses after which the task stops: the model is inconsistent, the
// model could not be handled, or the branch and bound proved infeasibility.
bool endsTheTask(std::uint16_t status) noexcept {
  return status == kObjectiveStatusInconsistent || status == kObjectiveStatusModel ||
         status == kObjectiveStatusTreeInconsistent;
}

// min(level, 1) with the level compared as unsigned: 0 and 1 stay, every
// other value (negative ones included) becomes 1.
std::int32_t atMostOneUnsigned(std::int32_t level) noexcept {
  return static_cast<std::uint32_t>(level) <= 1u ? level : 1;
}

// Adds to `fixes` (nodes and their constant values) each If node whose
// condition is among them, or a constant, and whose chosen branch is a
// constant: the If is that constant. The library's rows hold no If (the
// quadratization of a graph refuses one), while `iif(load > 0, f, 0)` with
// its comparison fixed is f or 0.
void fixConstantConditionals(const LightDff& dff, std::vector<std::pair<std::uint64_t, double>>& fixes) {
  using T = DffNodeType;
  std::vector<double> fixed(dff.nbNodes, std::numeric_limits<double>::quiet_NaN());
  for (const auto& [node, value] : fixes) fixed[node] = value;
  const auto constant = [&](std::uint64_t node) {
    if (!std::isnan(fixed[node])) return fixed[node];
    return static_cast<T>(dff.nodeType(node)) == T::Cte ? dff.coef(node, 0) : std::numeric_limits<double>::quiet_NaN();
  };
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    if (static_cast<T>(dff.nodeType(node)) != T::If || dff.nbOperands(node) != 3 || !std::isnan(fixed[node])) continue;
    const double condition = constant(dff.operand(node, 0));
    if (std::isnan(condition)) continue;
    const std::uint64_t branch = dff.operand(node, ifBranch(condition));
    if (static_cast<T>(dff.nodeType(branch)) != T::Cte) continue;
    fixed[node] = dff.coef(branch, 0);
    fixes.emplace_back(node, fixed[node]);
  }
}

// Whether `dff`, without integer decisions, holds comparisons read as
// values (not constraints) and is linear once each of them is a constant:
// `f (load > 0) + transport` over float loads. Such a model is discrete,
// not continuous: its exact points are the vertices of its comparisons'
// outcomes, which the repair of a rejected point gives (fixedGraphVertexOf),
// and a KKT point of its graph stands for nothing (on facilityvnm_5, 52
// sites and 107 customers, the interior point run for it at the closed gap
// took every second up to the time limit, and the proof waited for it).
bool linearOnceItsComparisonsAreFixed(const LightDff& dff) {
  using T = DffNodeType;
  if (dff.isLinear != 0 || !dff.externalFunctions.empty()) return false;
  std::vector<std::uint64_t> comparisons;
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    const T type = static_cast<T>(dff.nodeType(node));
    const bool comparison = type == T::Leq || type == T::Lt || type == T::Geq || type == T::Gt || type == T::Eq ||
                            type == T::Neq;
    if (comparison && !dff.isConstraint[node] && dff.nbOperands(node) == 2) comparisons.push_back(node);
  }
  if (comparisons.empty()) return false;
  // Both outcomes: an iif folds to a constant on one side only where the
  // other branch is not one.
  for (const double outcome : {0.0, 1.0}) {
    std::vector<std::pair<std::uint64_t, double>> fixes;
    for (const std::uint64_t node : comparisons) fixes.emplace_back(node, outcome);
    fixConstantConditionals(dff, fixes);
    LightDFFCreator creator(dff);
    if (!creator.replaceByConstants(fixes)) return false;
    const std::unique_ptr<LightDff> fixed = creator.create(-1, 0);
    if (fixed == nullptr || fixed->isLinear == 0) return false;
    // The library's rows hold no If: one left (a branch not constant) keeps
    // the graph from the repair.
    for (std::uint64_t node = 0; node < fixed->nbNodes; ++node) {
      if (static_cast<T>(fixed->nodeType(node)) == T::If) return false;
    }
  }
  return true;
}

}  // namespace

// --- Pure decisions ----------------------------------------------------------

void normalizeMinlpParameters(NlpParameters& record) {
  if (record.strongBranching != 0) record.branchSpecialPoints = false;
  if (!record.bbUseSolvers) record.dbbtLevel = atMostOneUnsigned(record.dbbtLevel);
}

void readNormalizedMinlpParameters(const BParameters& parameters, NlpParameters& record) {
  readMinlpParameters(parameters, record);
  normalizeMinlpParameters(record);
}

bool objectiveClosed(double best, double bound, double gapLimit) noexcept {
  if (!std::isfinite(best) || !std::isfinite(bound)) return false;
  return relativeAbsDifference(best, bound) <= gapLimit;
}

FastBoundSchedule::FastBoundSchedule(bool enabled, std::uint64_t nbObjectives) noexcept
    : nbObjectives_(nbObjectives), threshold_(enabled && nbObjectives > 1 ? 0u : kNever) {}

bool FastBoundSchedule::passBefore(std::uint32_t i) noexcept {
  if (threshold_ < i) threshold_ = i;
  if (threshold_ != i || threshold_ == kNever) return false;
  // 2^k in floating point, truncated; a step past the 32-bit range ends the
  // schedule.
  const double next = static_cast<double>(threshold_) + std::trunc(std::ldexp(1.0, static_cast<int>(passes_)));
  threshold_ = next >= static_cast<double>(kNever) ? kNever : static_cast<std::uint32_t>(next);
  ++passes_;
  if (nbObjectives_ > 1000) threshold_ = kNever;
  return true;
}

bool updateFastBoundHistory(std::vector<double>& history, const std::vector<double>& best) {
  bool unchanged = true;
  for (std::size_t k = 0; k < history.size() && k < best.size(); ++k) {
    if (!approxEqual(history[k], best[k], 1e-6)) unchanged = false;
    history[k] = best[k];
  }
  return unchanged;
}

bool isExternalSolutionBetter(const std::vector<double>& external, const std::vector<double>& best,
                              const std::vector<bool>& minimize, double gapLimit) {
  const std::size_t n = std::min({external.size(), best.size(), minimize.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const double e = external[i];
    const double c = best[i];
    if (approxEqual(e, c, gapLimit)) continue;
    const bool externalBetter = minimize[i] ? c > e : e > c;
    const bool externalWorse = minimize[i] ? e > c : c > e;
    if (externalBetter) return true;
    if (externalWorse) return false;
    // A NaN on either side decides nothing.
  }
  return false;
}

bool shouldRequestSolution(const SolutionRequestState& state) {
  if (!state.useExternalSolutions || state.firstObjectiveLifted || !state.receivedFeasible) return false;
  if (!state.holdsExternal) return state.requestCount < kMaxBlindSolutionRequests;
  const std::size_t n = std::min(state.heldGaps.size(), state.receivedGaps.size());
  for (std::size_t j = 0; j < n; ++j) {
    const double held = state.heldGaps[j];
    const double received = state.receivedGaps[j];
    if (state.gapLimit >= held) continue;
    return state.gapLimit >= received || held - 0.1 >= received || held * 0.5 >= received;
  }
  return false;
}

double mergeReceivedDualBound(double current, double received, double best, bool minimize) noexcept {
  const double s = minimize ? 1.0 : -1.0;
  const double sl = s * current;
  const double sr = s * received;
  const double d = std::isnan(sl) || std::isnan(sr) ? std::numeric_limits<double>::quiet_NaN() : std::max(sl, sr);
  if (!(d > sl)) return current;
  // A NaN best value caps nothing: writing it would wipe a proven bound.
  const double sb = s * best;
  return s * (!std::isnan(sb) && d > sb ? sb : d);
}

namespace minlp_search_task {

// How long the polish of the answer may go on once the solve is stopped
// (a stop, or the time limit passed): the exact point is most wanted at the
// end of the solve, which comes after the stop, and the stop must still
// end the solve within a second, the engine's own wind-down and the
// synchronizer's last checks included.
constexpr auto kPolishAfterStop = std::chrono::milliseconds(300);
// A model at most this large (nodes of the graph, expressions of the user's
// model) is polished whatever the stop: its LP and its model check take
// well under a millisecond, and a stop that lands while it runs still sees
// the answer polished on any machine. The KKT point of a continuous model
// takes up to four interior-point runs: its graph is small at a quarter
// of that.
constexpr std::uint64_t kSmallPolishNodes = 4096;
constexpr std::uint64_t kSmallKktPolishNodes = 1024;
constexpr std::uint32_t kSmallPolishExpressions = 16384;
// The wall limit of such a model's LP: only a broken run reaches it.
constexpr double kSmallPolishSeconds = 5.0;
// How long the final polish waits for the synchronizer to hold the
// solution of the best bounds announced (a few of its loop periods).
constexpr auto kBestPointWait = std::chrono::milliseconds(100);
// The largest graph (its links, about two for each entry of a linear
// row) whose exact rows' vertex is still sought once the solve has ended.
// The vertex's set-up is the whole model's rows, built into the LP/MIP
// library (polled), its load into CLP and CLP's scaling and first
// factorization (not polled): on the 4,000-row LP of 1.6 million entries
// (3.2 million links) that is a second, three times the polish's
// allowance after the stop, while 2^18 links load in well under a tenth
// of it. A larger model keeps the answer as it was found.
constexpr std::uint64_t kLargestLateVertexLinks = std::uint64_t{1} << 18;
// The exact vertex's pass over the variables polls the stop every 2^16 of them.
constexpr std::int32_t kPollMask = (1 << 16) - 1;
// How many of its windows, at the larger of its scale and its operands'
// range, a rejected point may miss a tolerant comparison by and still have
// it read as holding (fixedGraphVertexOf).
constexpr double kNearComparisonWindows = 10.0;
// The half-widths of the boxes the final KKT point is sought in around the
// answer, in turn, relative to the larger of 1 and the variable's
// magnitude: wider than what the feasibility tolerance moves a point,
// narrow enough for the interior point to stay at the optimum next to the
// answer (the narrowest keeps any point of the box within the exact
// window of the answer's value on a model of moderate gradients).
constexpr std::array<double, 3> kKktBoxRadii = {1e-3, 1e-4, 1e-5};
// The creator's mode that copies a graph whatever it holds.
constexpr int kCopyMode = 3;
// The model's acceptance of a float decision past a bound its rows imply:
// the comparison's window at the bound's magnitude.
constexpr double kBoundReach = 2e-6;
// What the vertex's value may lose to the answer beyond the reach of its
// rows' windows: the rounding of the sums, relative.
constexpr double kReachSlack = 1e-9;
// The most basic columns whose vertex is solved again in long doubles
// (refinedVertex): a dense elimination of that order is well under a
// millisecond.
constexpr std::size_t kLargestRefinedBasis = 128;
// How far, relative to the larger of 1 and the value, the refined vertex
// may lie from the simplex's: only its rounding is mended.
constexpr double kRefinedShift = 1e-9;

// The tick of the exact rows' LP: the task yields to its group at every
// tick, and the run is interrupted once the polish is cut off.
class PolishTick final : public mipsolver::MipSolverCallbackTick {
public:
  explicit PolishTick(MinlpSearchTask& task) : task_(task) {}
  void tick(mipsolver::MipSolver* solver, std::int32_t) override {
    task_.yield();
    if (task_.polishCutOff()) solver->interrupt();
  }

private:
  MinlpSearchTask& task_;
};

// The interior point's run from a point of a continuous model: the task
// yields to its group at every tick, and the run is stopped once the
// polish is cut off.
class KktTick final : public ContinuousCallback {
public:
  KktTick(MinlpSearchTask& task, NlpPipeline& pipeline) : task_(task), pipeline_(pipeline) {}
  void onTick() override {
    task_.yield();
    if (task_.polishCutOff()) pipeline_.requestStop();
  }
  void onMessage(const std::string& text) override {
    if (auto* os = trace(TraceChannel::Minlp, 3)) *os << text << std::flush;
  }
  void onNewSolution() override {}
  void onNewBound() override {}

private:
  MinlpSearchTask& task_;
  NlpPipeline& pipeline_;
};

}  // namespace minlp_search_task

// --- The solver's receiver ---------------------------------------------------

// Lives on the stack of MinlpSearchTask::run while the objectives are
// solved; registered with the task's solver for that time.
class MinlpTaskSolverCallback final : public MinlpCallback {
public:
  explicit MinlpTaskSolverCallback(MinlpSearchTask& task) : task_(task) {
    std::lock_guard lock(task_.stopMutex_);
    task_.solver_->addCallback(this);
    task_.stoppable_ = task_.solver_.get();
  }
  ~MinlpTaskSolverCallback() override {
    std::lock_guard lock(task_.stopMutex_);
    task_.stoppable_ = nullptr;
    task_.solver_->removeCallback(this);
  }
  MinlpTaskSolverCallback(const MinlpTaskSolverCallback&) = delete;
  MinlpTaskSolverCallback& operator=(const MinlpTaskSolverCallback&) = delete;

  void onTick() override {
    task_.processMessages();
    task_.yield();
  }
  void onNewSolution() override {
    task_.processMessages();
    task_.publishSolution();
  }
  void onNewDualBound() override {
    task_.processMessages();
    task_.publishDualBounds();
  }
  void onTrace(const char* text) override {
    if (auto* os = trace(TraceChannel::Minlp, 1)) *os << text << std::flush;
  }
  void onSolutionRequest(const std::vector<double>& bestObjectives, std::optional<std::vector<double>>& out) override {
    task_.processMessages();
    if (task_.shouldRequestSolution() || task_.receivedBeatsTargets(bestObjectives)) {
      ++task_.externalRequestCount_;
      task_.requestSolution();
    }
    const std::vector<double>* held = task_.externalSolution();
    if (held != nullptr && task_.isExternalSolutionBetter(bestObjectives)) {
      out = *held;
    } else {
      out.reset();
    }
  }
  double onGapClosing() override { return task_.publishAnswerAtGap(task_.solver_->currentObjective()); }

private:
  MinlpSearchTask& task_;
};

// --- The task ----------------------------------------------------------------

MinlpSearchTask::MinlpSearchTask(MinlpEnvironment& environment)
    : MinlpTask(environment.solver(), environment.solver().messageBus()),
      environment_(environment),
      stages_(std::make_unique<ConfigurationStages>()),
      statistics_(&environment.solver()),
      dualBounds_(SolverTask::dualBounds()),
      receivedDual_(SolverTask::dualBounds()) {
  const LightDff* dff = environment.dff();
  if (dff == nullptr) throw std::logic_error("The mixed-integer task needs an environment with a light DFF.");
  // An interval decision the linearization replaced by its two bound
  // nodes is read back from them.
  links_.intervalVariables = linearizedIntervalBounds(environment.triples(), environment.model());
  mapping_ = std::make_unique<MinlpSolutionMapping>(mappingSourcesOf(environment, links_));
  const BParameters& parameters = environment.parameters();
  useExternalSolutions_ = parameters.get(param::minlpUseExternalSolutions);
  continuous_ = dff->nbIntegers == 0;
  discreteLinear_ = std::none_of(dff->variables.begin(), dff->variables.end(),
                                 [dff](std::uint64_t node) { return dff->isIntegerNode(node); }) &&
                    linearOnceItsComparisonsAreFixed(*dff);
  gapLimit_ = parameters.get(param::gapLimit);
  const std::uint64_t smallNodes =
      isContinuousNonlinear() ? minlp_search_task::kSmallKktPolishNodes : minlp_search_task::kSmallPolishNodes;
  polishSmall_ = dff->nbNodes <= smallNodes &&
                 environment.model().expressionCount() <= minlp_search_task::kSmallPolishExpressions;
  if (parameters.get(param::advancedStatsEnabled)) {
    writeReformulationStatistics(statistics_, static_cast<std::int64_t>(environment.nbHeterogeneousPb()),
                                 static_cast<std::int64_t>(environment.nbHomogeneousPb()),
                                 static_cast<std::int64_t>(environment.nbPermutationPb()));
  }
  stages_->setSearchFactory(
      [](MinlpConfiguration& configuration, bool exact) { return makeBbSearch(configuration, exact); });
  // A published point is checked by the model once more, where a rounding
  // at its tie is moved off (the tree's points lie at rows' ends, where a
  // floor's operand may sit on the doubles' tie).
  setCheckedWithModel(true);
  subscribePrimalBounds();
  // The synchronizer's announcement of a solution it took: an equal value
  // announced before by the task that found it moved no bounds (above).
  subscribe<PublishedPrimalBounds>([this](PublishedPrimalBounds&) { onPrimalBoundsReceived(); });
  subscribe<BDualBounds>([this](BDualBounds& received) {
    receivedDual_.improveWith(received, std::min(receivedDual_.objectiveCount(), received.objectiveCount()));
    onDualBoundsReceived();
  });
  subscribeSolutionRequests();
  const std::uint64_t n = dff->nbObjectives;
  fastBoundHistory_.resize(n);
  if (n >= 2 && n <= 1000) {
    for (std::uint64_t j = 0; j < n; ++j) fastBoundHistory_[j].assign(j, std::numeric_limits<double>::quiet_NaN());
  }
}

MinlpSearchTask::~MinlpSearchTask() = default;

void MinlpSearchTask::readParameters() { readNormalizedMinlpParameters(environment_.parameters(), context_->parameters); }

void MinlpSearchTask::run() {
  // Nothing is pending once the task ends, by a throw too.
  struct EndOfRun {
    std::atomic<bool>& tried;
    ~EndOfRun() { tried.store(true); }
  } endOfRun{finalKktTried_};
  runStarting();
  const LightDff& dff = *environment_.dff();
  context_ = std::make_unique<MinlpContext>();
  const std::vector<double>* held = mapping_->externalSolution();
  context_->statistics.solinit.builderFeas = held != nullptr ? 1 : 0;
  if (held != nullptr && dff.nbObjectives > 0 && dff.objectives[0] < held->size()) {
    context_->statistics.solinit.builderVal = (*held)[dff.objectives[0]];
  }
  readParameters();
  // The engine's rows reach out by the tolerance windows: a point of its
  // own that the model rejects is moved onto the model's rows. So is the
  // vertex of a pure LP's graph, whose bounds the windows widened: in
  // `max -2.5 y0 + 2.5 y1, 1e9 y0 <= -1.5e9, 4e8 y0 + 4e8 y1 <= 0` the
  // simplex left y0 past -1.5 by the widening, the model rejected it, and
  // with the local search off the solve ended with no solution.
  // A graph that is not linear gets the repair too, on the linear rows left
  // once its integers and comparisons are fixed (fixedGraphVertexOf): in
  // `f (load > 0) + K trucks` the engine's corners sat just past the rows
  // by the windows of the comparison's tolerance, and every point of the
  // engine's own branch and bound was rejected.
  context_->repairPoint = [this](const std::vector<double>& values) { return repairedPoint(values); };
  random_ = std::make_unique<RandomGenerator>(0u);
  solver_ = std::make_unique<MinlpSolver>(dff, *context_, *random_);
  solver_->setVerbosity(environment_.parameters().get(param::minlpVerbosity));
  solver_->setQueueStages(stages_.get());
  if (auto* os = trace(TraceChannel::Minlp, 2)) *os << "Task : start" << std::endl;
  onPrimalBoundsReceived();
  onDualBoundsReceived();
  {
    MinlpTaskSolverCallback callback(*this);
    // A stop that came before the solver was registered.
    if (stopRequested_.load()) solver_->externalStop();
    solveObjectives();
    writeStatistics();
    runEnding();
    if (auto* os = trace(TraceChannel::Minlp, 2)) *os << "Task : end" << std::endl;
  }
}

void MinlpSearchTask::solveObjectives() {
  const auto n = static_cast<std::uint32_t>(environment_.dff()->nbObjectives);
  FastBoundSchedule schedule(environment_.parameters().get(param::minlpFastBounds), n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (objectiveClosed(solver_->incumbentObjectiveValue(i), solver_->objectiveDualBounds()[i],
                        context_->parameters.gapLimit)) {
      // Closed by the points and bounds of other engines: the exact point
      // of their answer is sought all the same.
      if (i == 0) polishAnswer();
      continue;
    }
    if (schedule.passBefore(i)) runFastBoundPass();
    solved_.push_back(i);
    solver_->runObjectiveQueue(i);
    readParameters();
    publishDualBounds();
    polishAnswer();
    if (i + 1 == n) finalKktTried_.store(true);
    if (endsTheTask(solver_->status())) stopRequested_.store(true);
    if (stopRequested_.load()) break;
  }
}

void MinlpSearchTask::runFastBoundPass() {
  const LightDff& dff = *environment_.dff();
  const auto n = static_cast<std::uint32_t>(dff.nbObjectives);
  const std::uint32_t f = solver_->firstOpenObjective();
  if (f >= n || (n == 1 && dff.isLinear != 0)) return;
  std::uint32_t m = f;
  for (std::uint32_t j = f; j < n; ++j) {
    if (j < m || (j == 0 && objectiveZeroFastDone_)) continue;
    if (stopRequested_.load()) return;
    publishDualBounds();
    publishSolution();
    // Skipped when the objectives before j did not move since its last
    // fast solve.
    if (n <= 1000 && j > 0 && updateFastBoundHistory(fastBoundHistory_[j], bestValues())) continue;
    if (!fastSolve(j)) return;
    if (j == 0) objectiveZeroFastDone_ = true;
    while (m < n && objectiveClosed(solver_->bestObjectiveValue(m), solver_->objectiveDualBounds()[m],
                                    context_->parameters.gapLimit)) {
      ++m;
    }
  }
}

bool MinlpSearchTask::fastSolve(std::uint32_t j) {
  NlpParameters& record = context_->parameters;
  record.abbtLevel = atMostOneUnsigned(record.abbtLevel);
  record.branchingEnabled = false;
  record.minlpPrimalHeuristics = 0;
  record.fastBoundsMode = true;
  fastSolved_.push_back(j);
  solver_->runObjectiveQueue(j);
  // Restores the three overridden parameters.
  readParameters();
  record.fastBoundsMode = false;
  return !endsTheTask(solver_->status());
}

std::vector<double> MinlpSearchTask::bestValues() { return solver_->selectedBestObjectives(); }

void MinlpSearchTask::stop() {
  // The moment first, so that whoever sees the flag sees it too.
  std::int64_t unset = kNoStopYet;
  stoppedAt_.compare_exchange_strong(unset, std::chrono::steady_clock::now().time_since_epoch().count());
  const bool already = stopRequested_.exchange(true);
  if (already) return;
  std::lock_guard lock(stopMutex_);
  if (stoppable_ != nullptr) stoppable_->externalStop();
}

void MinlpSearchTask::receiveInitialSolution(BSolution& solution) {
  const BModel& model = environment_.model();
  const std::vector<std::uint32_t>& decisions = model.decisions();
  const bool given = std::any_of(decisions.begin(), decisions.end(),
                                 [&solution](std::uint32_t decision) { return solution.isAssigned(decision); });
  if (!given) return;
  BDecisions values(model);
  solution.exportDecisions(values);
  BPrimalBounds bounds(model);
  solution.fillObjectiveBounds(bounds, bounds.objectiveCount());
  receiveSolution(values, bounds);
}

void MinlpSearchTask::receiveSolution(const BDecisions& values, const BPrimalBounds& bounds) {
  const ReceivedSolution received = mapping_->receiveSolution(values, bounds);
  if (received.status == ReceivedSolutionStatus::Taken) return;
  if (auto* os = trace(TraceChannel::Minlp, 2)) *os << received.message << std::endl;
}

bool MinlpSearchTask::fillSolution(const std::vector<double>& values, BDecisions& buffer, BPrimalBounds& bounds) {
  // The model's own check decides; its bounds, not the solver's values, are
  // what the publication carries.
  CheckedDecode decoded = mapping_->decodeSolution(values);
  if (!decoded.accepted()) {
    // The engine's check may take a point the model's rejects: a decision
    // the presolve fixed is a constant of the engine's rows, whose tolerance
    // grows with their constants, while the model's does not. On a linear
    // model with integers the point moves to the vertex of its integers on
    // the model's rows before it is dropped.
    if (context_ == nullptr || !context_->repairPoint) return false;
    const std::optional<std::vector<double>> vertex = context_->repairPoint(values);
    if (!vertex) return false;
    decoded = mapping_->decodeSolution(*vertex);
    if (!decoded.accepted()) return false;
    if (auto* os = trace(TraceChannel::Minlp, 2)) {
      *os << "A point the model rejected moves to the vertex of its integers" << std::endl;
    }
  }
  buffer = decoded.decisions();
  bounds = decoded.bounds();
  return true;
}

bool MinlpSearchTask::publishValues(const std::vector<double>& values) {
  // In `max 0.5 y0 - 1.5 y1, 2e13 y0 <= -1e13` the engine's point sits on
  // the row's window (-0.2499995); published again after its vertex
  // (-0.25), it took the vertex's place in the task's outbox.
  if (polishedVertex_ && values == polishedFrom_) {
    return publishDecoded(*polishedVertex_, true, polishedReach_, polishedExactBound_);
  }
  // Nor does a point of the engine's own that gains over the vertex only
  // what the windows allow: in `max x, x + 1000 <= 1001.5` the vertex 1.5
  // was polished from the local search's point, which had closed the gap
  // first, and the engine's own 1.502, published again as the task ended,
  // took the vertex's place before the synchronizer read it.
  if (polishedVertex_ && polishedVertex_->accepted()) {
    const CheckedDecode decoded = mapping_->decodeSolution(values);
    const BPrimalBounds& vertex = polishedVertex_->bounds();
    if (decoded.accepted()) {
      const std::uint32_t count = std::min(vertex.objectiveCount(), decoded.bounds().objectiveCount());
      if (onlyToleranceApart(vertex, polishedReach_ ? &*polishedReach_ : nullptr, decoded.bounds(), dual(), count,
                             gapLimit())) {
        return publishDecoded(*polishedVertex_, true, polishedReach_, polishedExactBound_);
      }
    }
  }
  if (publishExactVertexOf(values)) return true;
  if (publishExactKktPointOf(values, false)) return true;
  return publishPoint(values, ownSolutionIsExact());
}

bool MinlpSearchTask::publishPoint(const std::vector<double>& values, bool exact) {
  return publishDecoded(mapping_->decodeSolution(values), exact, std::nullopt);
}

bool MinlpSearchTask::publishDecoded(const CheckedDecode& decoded, bool exact,
                                     const std::optional<BPrimalBounds>& reach, double exactBound) {
  if (!decoded.accepted()) return false;
  const BPrimalBounds& bounds = decoded.bounds();
  const auto write = [&decoded](BDecisions& out) { decoded.writeTo(out); };
  std::optional<BDualBounds> exactRowsBound;
  // The bound is over the graph's exact rows, whose constants the presolve
  // folded in doubles: it proves the point only where the point is also on
  // the model's own comparisons as written. The exact rows of seed 1057202
  // of the LP files have no point, yet the graph's row -16.39955847987088
  // y1 - 26.649282529790185 = 0, its constant 2.2e-14 off the model's
  // fold, has one. A point of values such as 1/3 is on no comparison of
  // integer coefficients: it stands where the comparisons hold the exact
  // point of its basis next to it (comparisonsHoldPointNear).
  const auto cutOff = [this] { return polishCutOff(); };
  if (exact && std::isfinite(exactBound) && bounds.objectiveCount() == 1 && !bounds.isIntObjective(0) &&
      (meetsComparisonsExactly(environment_.model(), decoded.decisions(), cutOff) ||
       comparisonsHoldPointNear(environment_.model(), decoded.decisions(), minlp_search_task::kLargestRefinedBasis,
                                cutOff))) {
    exactRowsBound.emplace(bounds.model());
    exactRowsBound->setDouble(0, exactBound);
  }
  if (!(exact ? publishExact(bounds, write, reach, exactRowsBound) : publishCandidate(bounds, write))) return false;
  if (exact) {
    exactPublished_.store(true);
    lastExactObjectives_ = objectivesOf(bounds);
  }
  setOwnPrimal(bounds);
  broadcast(TypedMessage<BPrimalBounds>(bounds));
  return true;
}

bool MinlpSearchTask::ownSolutionIsExact() const {
  // On a linear program without integers the engine's own solutions come
  // from the simplex; once they meet the proven bounds they are its optimal
  // vertex.
  if (environment_.dff()->isLp == 0 || solver_ == nullptr || !solver_->hasOwnSolution()) return false;
  const std::vector<double>& own = solver_->ownBestObjectives();
  const std::vector<double>& bounds = solver_->objectiveDualBounds();
  if (own.empty() || own.size() != bounds.size()) return false;
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (!std::isfinite(own[i]) || !(std::fabs(relativeDifference(own[i], bounds[i])) <= kExactWindow)) return false;
  }
  return true;
}

bool MinlpSearchTask::meetsProvenBounds(const std::vector<double>& objectives) const {
  if (solver_ == nullptr) return false;
  const std::vector<double>& bounds = solver_->objectiveDualBounds();
  if (bounds.empty() || objectives.size() < bounds.size()) return false;
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const double value = objectives[i];
    if (!std::isfinite(value) || !(std::fabs(relativeDifference(value, bounds[i])) <= kExactWindow)) return false;
  }
  return true;
}

bool MinlpSearchTask::publishExactVertexOf(const std::vector<double>& values) {
  const LightDff& dff = *environment_.dff();
  if (dff.isLinear == 0 || dff.isLp != 0 || context_ == nullptr) return false;
  // Only the solve's answer is worth the LP: a point of the engine's best
  // value, at the proven bounds.
  if (!meetsProvenBounds(solver_->selectedBestObjectives())) return false;
  const std::optional<std::vector<double>> vertex = exactVertexOf(values);
  return vertex && publishExactAtProvenBounds(*vertex);
}

bool MinlpSearchTask::publishExactAtProvenBounds(const std::vector<double>& point) {
  const CheckedDecode decoded = mapping_->decodeSolution(point);
  return decoded.accepted() && meetsProvenBounds(objectivesOf(decoded.bounds())) &&
         publishDecoded(decoded, true, std::nullopt);
}

bool MinlpSearchTask::isContinuousNonlinear() const {
  const LightDff& dff = *environment_.dff();
  if (dff.isLinear != 0 || !dff.externalFunctions.empty() || discreteLinear_) return false;
  return std::none_of(dff.variables.begin(), dff.variables.end(),
                      [&dff](std::uint64_t node) { return dff.isIntegerNode(node); });
}

bool MinlpSearchTask::publishExactKktPointOf(const std::vector<double>& values, bool final) {
  if (context_ == nullptr || solver_ == nullptr || !isContinuousNonlinear()) return false;
  if (!final) {
    // As for the vertex: only the solve's answer is worth the run, at the
    // proven bounds.
    if (!meetsProvenBounds(solver_->selectedBestObjectives())) return false;
    const std::optional<std::vector<double>> point = kktPointFrom(values, *environment_.dff());
    return point && publishExactAtProvenBounds(*point);
  }
  const std::optional<CheckedDecode> answer = checkForPolish(values);
  if (!answer) return false;
  return publishKktPointFor(values, answer->accepted() ? &answer->bounds() : nullptr, !answer->accepted());
}

bool MinlpSearchTask::publishKktPointFor(const std::vector<double>& values, const BPrimalBounds* answer,
                                         bool rejected) {
  // On a convex model a converged KKT point is the optimum: whatever a point
  // the model accepts gains over it, the tolerances gave. A point the model
  // accepts is better than an answer it rejects.
  const bool always = rejected || environment_.dff()->convexityStatus == 0;
  const auto publishes = [&](const std::optional<std::vector<double>>& point) {
    if (!point) return false;
    const std::optional<CheckedDecode> checked = checkForPolish(*point);
    if (!checked || !checked->accepted()) return false;
    const BPrimalBounds& bounds = checked->bounds();
    if (standsForAnswer(bounds, answer, kExactWindow, 0.0, always) &&
        publishDecoded(*checked, true, reachFor(bounds, answer, 0.0))) {
      return true;
    }
    return meetsProvenBounds(objectivesOf(bounds)) && publishDecoded(*checked, true, std::nullopt);
  };
  if (publishes(kktPointFrom(values, *environment_.dff()))) return true;
  // The answer may lie at the tolerance's edge of its rows, a little better
  // than any exact point: the run from it on a nonconvex model may end on
  // another KKT point. The exact point next to it is sought in a box.
  // The narrower boxes keep the interior point from a far KKT point of the
  // box's edge.
  for (const double radius : minlp_search_task::kKktBoxRadii) {
    if (polishCutOff()) return false;
    if (publishes(kktPointNear(values, radius))) return true;
  }
  return false;
}

std::optional<std::vector<double>> MinlpSearchTask::kktPointNear(const std::vector<double>& values, double radius) {
  const LightDff& dff = *environment_.dff();
  // The copy and the pass over the variables are linear in the graph; the
  // interior point's run polls the stop (see KktTick).
  if (polishCutOff()) return std::nullopt;
  LightDFFCreator creator(dff);
  const std::unique_ptr<LightDff> boxed = creator.create(minlp_search_task::kCopyMode, 0);
  if (boxed == nullptr || boxed->nbNodes != dff.nbNodes || boxed->variables != dff.variables) return std::nullopt;
  for (std::size_t j = 0; j < dff.variables.size(); ++j) {
    const std::uint64_t node = dff.variables[j];
    if (node >= values.size() || !std::isfinite(values[node])) return std::nullopt;
    const double value = values[node];
    const double width = radius * std::max(1.0, std::fabs(value));
    const double lower = std::max(dff.lower[node], value - width);
    const double upper = std::min(dff.upper[node], value + width);
    // An answer outside its own bounds by the tolerance: the box is the
    // bound's side of the answer.
    boxed->lower[node] = lower <= upper ? lower : std::min(dff.upper[node], std::max(dff.lower[node], value));
    boxed->upper[node] = lower <= upper ? upper : boxed->lower[node];
  }
  return kktPointFrom(values, *boxed);
}

std::optional<std::vector<double>> MinlpSearchTask::kktPointFrom(const std::vector<double>& values,
                                                                 const LightDff& dff) {
  // A publication from within a run's tick would start a run inside the
  // run, and so on at each of its ticks, without end.
  if (kktRunning_) return std::nullopt;
  InitialSolution start;
  start.present = true;
  start.values.assign(dff.nbVariables, 0.0);
  start.given.assign(dff.nbVariables, true);
  for (std::size_t j = 0; j < dff.variables.size() && j < start.values.size(); ++j) {
    const std::uint64_t node = dff.variables[j];
    if (node >= values.size() || !std::isfinite(values[node])) return std::nullopt;
    start.values[j] = values[node];
  }
  NlpParameters parameters = context_->parameters;
  parameters.nlpMultistart = false;
  tightenToKktTolerances(parameters);
  RandomGenerator random(0u);
  NlpPipeline pipeline(dff, parameters, random, start);
  pipeline.setVerbosity(trace(TraceChannel::Minlp, 3) != nullptr ? 1 : 0);
  minlp_search_task::KktTick tick(*this, pipeline);
  pipeline.addCallback(&tick);
  kktRunning_ = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{kktRunning_};
  pipeline.solveNlpWithDff(1);
  if (pipeline.kktPoint().empty()) {
    if (auto* os = trace(TraceChannel::Minlp, 2)) *os << "No KKT point found from a solution" << std::endl;
    return std::nullopt;
  }
  return pipeline.kktPoint();
}

const std::vector<double>* MinlpSearchTask::solveBestPoint() {
  // The solve's best point, whatever it is. The bounds announced on the bus
  // come before the synchronizer takes their solution (or refuses it): the
  // fetch is repeated for a short while until the held solution is as good.
  // As good: the synchronizer may hold an exact point in place of the
  // announced bounds, within kExactWindow of them.
  const auto asGood = [this] {
    const std::vector<double>* held = mapping_->externalSolution();
    if (held == nullptr) return false;
    const BPrimalBounds bounds = mapping_->boundsOfVector(*held);
    const BPrimalBounds& announced = bestKnownPrimal();
    return !(announced.compare(bounds) > 0) || withinExactWindow(announced, bounds, announced.objectiveCount());
  };
  BPrimalBounds any(environment_.model());
  any.resetToInfinity();
  const auto end = std::chrono::steady_clock::now() + minlp_search_task::kBestPointWait;
  for (bool requested = false;; requested = true) {
    processMessages();
    if (bestKnownPrimal().infeasibility() != 0 || asGood() || polishCutOff()) break;
    fetchSolution(any);
    if (asGood() || std::chrono::steady_clock::now() >= end || polishCutOff()) break;
    // The task that announced the bounds publishes its solution when asked.
    if (!requested) broadcast(TypedMessage<Request<BPrimalBounds>>(Request<BPrimalBounds>{bestKnownPrimal()}));
    yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return mapping_->externalSolution();
}

namespace {

// Both non-empty, of one size, and every pair within `window` (relative
// difference).
bool withinWindow(const std::vector<double>& a, const std::vector<double>& b, double window) {
  if (a.empty() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(relativeDifference(a[i], b[i])) <= window)) return false;
  }
  return true;
}

// What a point the model accepts may gain over the optimal vertex of
// `facade`'s LP (the graph's rows with the integers fixed) by the
// comparison tolerances alone. The LP's value is convex in the rows'
// right-hand sides, so widening row i by r (its comparison's reach) gains
// at most |y| r, y its dual; a float past a bound the rows imply (a bound
// of the presolve) gains at most |d| times the window at that bound, d its
// reduced cost. Infinite when a product is not finite.
// The vertex of `facade`'s optimal basis (n columns, `rows` rows) solved
// again in long doubles, with two steps of refinement, and rounded once:
// the simplex's own values carry its rounding, which rows of a large scale
// and a zero right-hand side magnify past the model's window. In
// `-2e11 y0 + 4e11 y2 <= 0` with y0 = -1 CLP gave y2 = -0.5 less one
// double, 2.4e-5 over the row, whose window is 2e-6 there; solved again,
// y2 is -0.5. The nonbasic columns sit at the bound nearer their value,
// the nonbasic rows at the side nearer their activity, of the tightest
// sides among the rows of the same entries. None when the
// basis is not square, is larger than kLargestRefinedBasis, is singular
// in long doubles, or moves a value beyond kRefinedShift.
std::optional<std::vector<double>> refinedVertex(mipsolver::MipSolver& facade, std::int32_t n, std::int32_t rows) {
  using mipsolver::BasisStatus;
  using Real = long double;
  const auto nn = static_cast<std::size_t>(n);
  std::vector<Real> x(nn, 0.0L);
  std::vector<std::int32_t> unknownOf(nn, -1);
  std::vector<std::int32_t> basic;
  for (std::int32_t j = 0; j < n; ++j) {
    const double value = facade.getVariableValue(j);
    const BasisStatus status = facade.getVariableBasisStatus(j);
    if (status == BasisStatus::Basic) {
      unknownOf[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(basic.size());
      basic.push_back(j);
      x[static_cast<std::size_t>(j)] = value;
      continue;
    }
    if (status == BasisStatus::Nonbasic) return std::nullopt;
    const double lo = facade.getVariableLower(j);
    const double hi = facade.getVariableUpper(j);
    double at = 0.0;
    if (status != BasisStatus::Zero) at = std::fabs(value - lo) <= std::fabs(value - hi) ? lo : hi;
    if (!std::isfinite(at)) return std::nullopt;
    x[static_cast<std::size_t>(j)] = at;
  }
  const std::size_t k = basic.size();
  if (k > minlp_search_task::kLargestRefinedBasis) return std::nullopt;
  // Every row's entries and sides; rows of the same entries are one row
  // whose sides are the tightest of theirs (the graph may hold a row
  // beside a copy widened by 4e-6, and the basis put the copy at its side).
  std::vector<std::vector<std::pair<std::int32_t, double>>> rowEntries(static_cast<std::size_t>(rows));
  std::map<std::vector<std::pair<std::int32_t, double>>, std::pair<double, double>> tightest;
  std::vector<std::int32_t> columns;
  std::vector<double> values;
  for (std::int32_t i = 0; i < rows; ++i) {
    const auto length = static_cast<std::size_t>(facade.rowLength(i));
    columns.resize(length);
    values.resize(length);
    const auto count = static_cast<std::size_t>(facade.getRow(i, columns.data(), values.data()));
    auto& own = rowEntries[static_cast<std::size_t>(i)];
    for (std::size_t e = 0; e < count; ++e) own.emplace_back(columns[e], values[e]);
    const double lo = facade.getConstraintLower(i);
    const double hi = facade.getConstraintUpper(i);
    const auto [it, fresh] = tightest.try_emplace(own, lo, hi);
    if (!fresh) it->second = {std::max(it->second.first, lo), std::min(it->second.second, hi)};
  }
  // The active rows: their entries over the basic columns and their sides.
  std::vector<std::vector<Real>> matrix;
  std::vector<Real> side;
  std::vector<const std::vector<std::pair<std::int32_t, double>>*> entries;
  for (std::int32_t i = 0; i < rows; ++i) {
    const BasisStatus status = facade.getConstraintBasisStatus(i);
    if (status == BasisStatus::Basic) continue;
    if (status == BasisStatus::Nonbasic || matrix.size() == k) return std::nullopt;
    const auto& own = rowEntries[static_cast<std::size_t>(i)];
    const double activity = facade.getConstraintValue(i);
    const auto [lo, hi] = tightest.at(own);
    const double at = std::fabs(activity - lo) <= std::fabs(activity - hi) ? lo : hi;
    if (!std::isfinite(at)) return std::nullopt;
    std::vector<Real> row(k, 0.0L);
    for (const auto& [column, a] : own) {
      const std::int32_t u = unknownOf[static_cast<std::size_t>(column)];
      if (u >= 0) row[static_cast<std::size_t>(u)] += a;
    }
    matrix.push_back(std::move(row));
    side.push_back(at);
    entries.push_back(&own);
  }
  if (matrix.size() != k) return std::nullopt;
  // LU with partial pivoting, kept for the refinement's solves.
  std::vector<std::vector<Real>> lu = matrix;
  std::vector<std::size_t> order(k);
  for (std::size_t r = 0; r < k; ++r) order[r] = r;
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < k; ++r) {
      if (std::fabs(lu[r][c]) > std::fabs(lu[pivot][c])) pivot = r;
    }
    if (!(std::fabs(lu[pivot][c]) > 0.0L)) return std::nullopt;
    std::swap(lu[c], lu[pivot]);
    std::swap(order[c], order[pivot]);
    for (std::size_t r = c + 1; r < k; ++r) {
      const Real f = lu[r][c] / lu[c][c];
      lu[r][c] = f;
      for (std::size_t q = c + 1; q < k; ++q) lu[r][q] -= f * lu[c][q];
    }
  }
  const auto solve = [&](std::vector<Real> b) {
    std::vector<Real> y(k);
    for (std::size_t r = 0; r < k; ++r) {
      Real v = b[order[r]];
      for (std::size_t q = 0; q < r; ++q) v -= lu[r][q] * y[q];
      y[r] = v;
    }
    for (std::size_t r = k; r-- > 0;) {
      Real v = y[r];
      for (std::size_t q = r + 1; q < k; ++q) v -= lu[r][q] * y[q];
      y[r] = v / lu[r][r];
    }
    return y;
  };
  // The residual of each active row at x, over all its entries.
  const auto residual = [&]() {
    std::vector<Real> b(k);
    for (std::size_t r = 0; r < k; ++r) {
      Real v = side[r];
      for (const auto& [column, a] : *entries[r]) v -= static_cast<Real>(a) * x[static_cast<std::size_t>(column)];
      b[r] = v;
    }
    return b;
  };
  for (int step = 0; step < 3; ++step) {
    const std::vector<Real> shift = solve(residual());
    for (std::size_t u = 0; u < k; ++u) x[static_cast<std::size_t>(basic[u])] += shift[u];
  }
  std::vector<double> out(nn);
  for (std::size_t j = 0; j < nn; ++j) {
    out[j] = static_cast<double>(x[j]);
    const double simplex = facade.getVariableValue(static_cast<std::int32_t>(j));
    if (!std::isfinite(out[j]) ||
        !(std::fabs(out[j] - simplex) <= minlp_search_task::kRefinedShift * std::max(1.0, std::fabs(simplex)))) {
      return std::nullopt;
    }
  }
  return out;
}

double vertexReach(mipsolver::MipSolver& facade, const LightDff& dff) {
  const std::size_t mE = dff.equalities.size();
  const std::size_t rows = mE + dff.inequalities.size();
  double total = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    const double margin = comparisonReach(dff, i < mE ? dff.equalities[i] : dff.inequalities[i - mE]);
    if (margin == 0.0) continue;
    const double dual = facade.getConstraintDual(static_cast<std::int32_t>(i));
    if (dual != 0.0) total += std::fabs(dual) * margin;
  }
  for (std::size_t j = 0; j < dff.variables.size(); ++j) {
    const std::uint64_t node = dff.variables[j];
    if (dff.isInteger[node]) continue;
    const auto column = static_cast<std::int32_t>(j);
    const double cost = facade.getReducedCost(column);
    if (cost == 0.0) continue;
    const double x = facade.getVariableValue(column);
    const double bound = std::fabs(x - dff.lower[node]) <= std::fabs(x - dff.upper[node]) ? dff.lower[node]
                                                                                          : dff.upper[node];
    // The column may sit on a bound the exact rows imply inside the
    // graph's (MIPDffModel::setExactRowBounds): an accepted point may reach
    // the graph's bound.
    if (std::isfinite(bound)) {
      total += std::fabs(cost) *
               std::max(minlp_search_task::kBoundReach * std::max(1.0, std::fabs(bound)), std::fabs(x - bound));
    }
  }
  return std::isfinite(total) ? total : std::numeric_limits<double>::infinity();
}

}  // namespace

std::vector<double> MinlpSearchTask::objectivesOf(const BPrimalBounds& bounds) {
  std::vector<double> objectives(bounds.objectiveCount());
  for (std::uint32_t i = 0; i < bounds.objectiveCount(); ++i) objectives[i] = bounds.getDouble(i);
  return objectives;
}

std::optional<std::vector<double>> MinlpSearchTask::modelObjectives(const std::vector<double>& values) const {
  const CheckedDecode decoded = mapping_->decodeSolution(values);
  if (!decoded.accepted()) return std::nullopt;
  return objectivesOf(decoded.bounds());
}

bool MinlpSearchTask::standsFor(const std::vector<double>& point, const std::vector<double>& source,
                                double window) const {
  const CheckedDecode checked = mapping_->decodeSolution(point);
  if (!checked.accepted()) return false;
  const CheckedDecode answer = mapping_->decodeSolution(source);
  return standsForAnswer(checked.bounds(), answer.accepted() ? &answer.bounds() : nullptr, window, 0.0, false);
}

bool MinlpSearchTask::standsForAnswer(const BPrimalBounds& point, const BPrimalBounds* answer, double window,
                                      double reach, bool always) const {
  if (always) return true;
  const std::vector<double> objectives = objectivesOf(point);
  if (answer != nullptr && answer->infeasibility() == 0) {
    const std::vector<double> theirs = objectivesOf(*answer);
    if (withinWindow(objectives, theirs, window)) return true;
    if (theirs.size() == objectives.size() && !objectives.empty()) {
      // An exact point no worse than the answer on any objective replaces
      // it whatever the distance: the answer was not at the optimum.
      bool noWorse = true;
      for (std::uint32_t i = 0; i < objectives.size() && noWorse; ++i) {
        noWorse = point.effectiveSign(i) * objectives[i] <= point.effectiveSign(i) * theirs[i];
      }
      if (noWorse) return true;
      // What the answer gains over the vertex of its own integers is at
      // most what the rows' windows let a point reach.
      if (objectives.size() == 1 && !point.isIntObjective(0) && std::isfinite(reach)) {
        const double loss = point.effectiveSign(0) * (objectives[0] - theirs[0]);
        const double slack = minlp_search_task::kReachSlack;
        if (loss <= reach * (1.0 + slack) + slack * std::max(1.0, std::fabs(objectives[0]))) return true;
      }
    }
  }
  // The answer's solution may not have reached the task, or its start be
  // no solution: the best bounds announced stand for it. Bounds announced
  // before a better answer arrived stand for nothing: a point at their
  // value is worse than the answer, and published as exact for it, the
  // answer's own bounds as its reach, it would displace the answer.
  const BPrimalBounds& announced = bestKnownPrimal();
  if (announced.infeasibility() != 0) return false;
  if (answer != nullptr && answer->infeasibility() == 0 &&
      answer->compareObjectives(announced, std::min(answer->objectiveCount(), announced.objectiveCount())) > 0) {
    return false;
  }
  return withinWindow(objectives, objectivesOf(announced), kExactWindow);
}

std::optional<BPrimalBounds> MinlpSearchTask::reachFor(const BPrimalBounds& point, const BPrimalBounds* answer,
                                                       double reach) const {
  const BPrimalBounds& announced = bestKnownPrimal();
  if (answer == nullptr || answer->infeasibility() != 0) answer = announced.infeasibility() == 0 ? &announced : nullptr;
  BPrimalBounds result = answer != nullptr ? *answer : point;
  if (result.objectiveCount() == 1 && !result.isIntObjective(0) && std::isfinite(reach) && reach > 0.0) {
    const std::int32_t sign = point.effectiveSign(0);
    const double widened = point.getDouble(0) - sign * reach;
    if (sign * widened < sign * result.getDouble(0)) result.setDouble(0, widened);
  }
  return result;
}

bool MinlpSearchTask::behindBestKnown(const std::optional<std::vector<double>>& objectives) const {
  const BPrimalBounds& announced = bestKnownPrimal();
  if (announced.infeasibility() != 0) return false;
  if (!objectives) return true;
  const LightDff& dff = *environment_.dff();
  const std::size_t n = std::min({objectives->size(), static_cast<std::size_t>(announced.objectiveCount()),
                                  dff.minimizeObjective.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const double own = (*objectives)[i];
    const double best = announced.getDouble(static_cast<std::uint32_t>(i));
    if (std::fabs(relativeDifference(own, best)) <= kExactWindow) continue;
    return dff.minimizeObjective[i] ? best < own : best > own;
  }
  return false;
}

std::optional<std::chrono::steady_clock::time_point> MinlpSearchTask::solveEndSeen() const {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> end;
  const std::int64_t stopped = stoppedAt_.load();
  if (stopped != kNoStopYet) end = Clock::time_point(Clock::duration(stopped));
  if (context_ != nullptr) {
    const Clock::time_point deadline = context_->parameters.deadline;
    if (deadline != Clock::time_point::max() && deadline <= Clock::now() && (!end || deadline < *end)) end = deadline;
  }
  return end;
}

bool MinlpSearchTask::polishIsSmall() const { return polishSmall_; }

bool MinlpSearchTask::polishCutOff() const {
  if (polishIsSmall()) return false;
  const auto end = solveEndSeen();
  return end && std::chrono::steady_clock::now() - *end >= minlp_search_task::kPolishAfterStop;
}

double MinlpSearchTask::polishSecondsLeft() const {
  using Clock = std::chrono::steady_clock;
  double left = std::numeric_limits<double>::infinity();
  std::optional<Clock::time_point> end = solveEndSeen();
  if (!end && context_ != nullptr && context_->parameters.deadline != Clock::time_point::max()) {
    end = context_->parameters.deadline;
  }
  if (end) left = std::max(0.0, std::chrono::duration<double>(*end + minlp_search_task::kPolishAfterStop - Clock::now()).count());
  return polishIsSmall() ? std::max(left, minlp_search_task::kSmallPolishSeconds) : left;
}

std::optional<CheckedDecode> MinlpSearchTask::checkForPolish(const std::vector<double>& values) {
  ++polishChecks_;
  return mapping_->decodeSolution(values, [this] { return polishCutOff(); });
}

void MinlpSearchTask::polishAnswer() {
  ++polishRuns_;
  lateVertexDeclined_ = false;
  bool published = false;
  if (!polishCutOff()) {
    if (isContinuousNonlinear()) {
      published = publishFinalKktPoint();
      if (!published && !polishCutOff()) publishSolution();
    } else {
      published = publishFinalVertex();
    }
  }
  if (published) {
    ++polishPublished_;
  } else if (polishCutOff() || lateVertexDeclined_) {
    ++polishCutOffs_;
    if (auto* os = trace(TraceChannel::Minlp, 1)) {
      *os << "The polish of the answer is cut off by the stop: the answer stays as it was found" << std::endl;
    }
  }
}

double MinlpSearchTask::publishAnswerAtGap(std::uint32_t k) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  // The exact point of a continuous nonlinear model's answer is its KKT
  // point; the one of a linear model's is its vertex, sought at the end.
  if (solver_ == nullptr || !isContinuousNonlinear() || polishCutOff()) return kNone;
  lastExactObjectives_.clear();
  if (!publishFinalKktPoint() || k >= lastExactObjectives_.size()) return kNone;
  return lastExactObjectives_[k];
}

bool MinlpSearchTask::publishFinalVertex() {
  const LightDff& dff = *environment_.dff();
  if (dff.isLinear == 0 || context_ == nullptr || solver_ == nullptr) return false;
  // Every variable an integer: the vertex of an answer is its rounding,
  // which the model reads as the answer itself.
  if (std::all_of(dff.variables.begin(), dff.variables.end(),
                  [&dff](std::uint64_t node) { return dff.isInteger[node] != 0; })) {
    return false;
  }
  // The engine's own best point, checked once, unless the bus knows a
  // better one: then the solve's best, whichever engine found it.
  const bool own = solver_->hasOwnSolution() && !solver_->incumbentValues().empty();
  std::optional<CheckedDecode> ownCheck;
  if (own) {
    ownCheck = checkForPolish(solver_->incumbentValues());
    if (!ownCheck) return false;
    const BPrimalBounds& known = bestKnownPrimal();
    if (ownCheck->accepted() && !(known.infeasibility() == 0 && known.compare(ownCheck->bounds()) > 0)) {
      return polishVertexOf(solver_->incumbentValues(), &ownCheck->bounds(), &*ownCheck, true, true);
    }
  }
  // Copied: the held solution may be replaced while the vertex is published.
  const std::vector<double>* source = solveBestPoint();
  if (polishCutOff()) return false;
  std::optional<std::vector<double>> held;
  if (source != nullptr) held = *source;
  if (own && !ownCheck->accepted()) {
    // The engine's own point, which the model rejects: the vertex of its
    // integers may be the solve's best solution, and it stands for a point
    // the model rejects. Published when it beats the solve's best.
    std::optional<BPrimalBounds> heldBounds;
    if (held) heldBounds = mapping_->boundsOfVector(*held);
    if (polishVertexOf(solver_->incumbentValues(), nullptr, nullptr, !held, false, heldBounds ? &*heldBounds : nullptr)) {
      return true;
    }
  }
  if (!held) {
    if (auto* os = trace(TraceChannel::Minlp, 2)) *os << "No answer to seek the exact vertex of" << std::endl;
    return false;
  }
  const BPrimalBounds heldBounds = mapping_->boundsOfVector(*held);
  return polishVertexOf(*held, &heldBounds, nullptr, true, own && ownCheck->accepted());
}

bool MinlpSearchTask::polishVertexOf(const std::vector<double>& answer, const BPrimalBounds* answerBounds,
                                     const CheckedDecode* answerCheck, bool traced, bool ownIsAccepted,
                                     const BPrimalBounds* toBeat) {
  const LightDff& dff = *environment_.dff();
  const auto says = [traced](const char* text) {
    if (!traced) return;
    if (auto* os = trace(TraceChannel::Minlp, 2)) *os << text << std::endl;
  };
  // The LP of the graph's own rows with the answer's integers fixed; a
  // linear program has one vertex for every answer, its optimum. A large
  // one was just solved by the engine, whose point is that vertex once its
  // simplex proved it optimal on the program's own rows (the model accepts
  // it): a second run would cost as much as the solve. The engine's point
  // may sit on its rows' windows when the program came out of a model
  // with integers, so a small program is solved again.
  const bool lp = dff.isLp != 0;
  double reach = 0.0;
  double exactBound = std::numeric_limits<double>::quiet_NaN();
  std::optional<std::vector<double>> vertex;
  if (lp && !polishIsSmall() && solver_->hasOwnSolution() && solver_->status() == kObjectiveStatusOptimal &&
      !solver_->incumbentValues().empty() && ownIsAccepted) {
    vertex = solver_->incumbentValues();
  } else {
    vertex = exactVertexOf(answer, &reach, &exactBound);
  }
  if (!vertex) {
    says("The exact vertex of the answer is not found");
    return false;
  }
  if (answerBounds != nullptr && std::all_of(dff.variables.begin(), dff.variables.end(), [&](std::uint64_t node) {
        return node < answer.size() && (*vertex)[node] == answer[node];
      })) {
    // The answer is its own vertex: published as exact all the same, so
    // that a point the tolerances let look better does not replace it.
    std::optional<CheckedDecode> again;
    if (answerCheck == nullptr) {
      again = checkForPolish(answer);
      if (!again) return false;
      answerCheck = &*again;
    }
    const bool published =
        answerCheck->accepted() &&
        publishDecoded(*answerCheck, true, reachFor(answerCheck->bounds(), answerBounds, reach), exactBound);
    says(published ? "The answer is at its exact vertex, published as exact" : "The answer is at its exact vertex");
    return published;
  }
  const std::optional<CheckedDecode> checked = checkForPolish(*vertex);
  if (!checked) return false;
  if (!checked->accepted()) {
    says("The exact vertex of the answer is rejected by the model");
    return false;
  }
  const BPrimalBounds& bounds = checked->bounds();
  if (toBeat != nullptr && !(bounds.compare(*toBeat) > 0)) return false;
  // The vertex keeps the answer's integers: what the answer gains over it
  // is only what the tolerance windows of the rows allow, however large
  // that is next to the objective. It stands for the answer when its loss
  // stays within that reach, when the two are one optimum under the gap
  // limit (the synchronizer then prefers the exact point), or when it is
  // at the proven bounds. An LP's vertex is its optimum, and a vertex the
  // model accepts is better than an answer it rejects (`answerBounds`
  // null): either stands for the answer.
  const double window = std::max(kExactWindow, context_->parameters.gapLimit);
  const bool always = lp || answerBounds == nullptr;
  std::optional<BPrimalBounds> vertexReach;
  bool published = false;
  if (standsForAnswer(bounds, answerBounds, window, reach, always)) {
    vertexReach = reachFor(bounds, answerBounds, reach);
    published = publishDecoded(*checked, true, vertexReach, exactBound);
  }
  if (!published && meetsProvenBounds(objectivesOf(bounds))) {
    vertexReach.reset();
    published = publishDecoded(*checked, true, std::nullopt, exactBound);
  }
  if (published) {
    polishedFrom_ = answer;
    polishedVertex_ = *checked;
    polishedReach_ = vertexReach;
    polishedExactBound_ = exactBound;
  }
  says(published ? "The exact vertex of the answer is published" : "The exact vertex of the answer is not published");
  return published;
}

bool MinlpSearchTask::publishFinalKktPoint() {
  if (solver_ == nullptr || !isContinuousNonlinear()) return false;
  const std::vector<double>* source = nullptr;
  std::optional<BPrimalBounds> answer;
  bool rejected = false;
  // The task's own solution, unless another engine's is better beyond the
  // exact window: the answer of the solve is that one, and it may lie at
  // the tolerance's edge of its rows.
  const bool own = solver_->hasOwnSolution() && !solver_->incumbentValues().empty();
  if (own) {
    const std::optional<CheckedDecode> checked = checkForPolish(solver_->incumbentValues());
    if (!checked) return false;
    if (checked->accepted() && !behindBestKnown(objectivesOf(checked->bounds()))) {
      source = &solver_->incumbentValues();
      answer = checked->bounds();
    }
  }
  if (source == nullptr) {
    source = solveBestPoint();
    if (source != nullptr) answer = mapping_->boundsOfVector(*source);
  }
  if (source == nullptr && own) {
    // Only the engine's own point, which the model rejects.
    source = &solver_->incumbentValues();
    rejected = true;
  }
  // The answer's solution has not reached the task: the interior point
  // starts from the variables at zero within their bounds, and its point
  // stands for the answer only at the announced bounds (the objectives of
  // the start are unknown).
  std::vector<double> start;
  if (source == nullptr) {
    if (auto* os = trace(TraceChannel::Minlp, 2)) *os << "No solution to seek a KKT point from: starting at zero" << std::endl;
    const LightDff& dff = *environment_.dff();
    start.assign(dff.nbNodes, 0.0);
    for (const std::uint64_t node : dff.variables) start[node] = std::min(std::max(0.0, dff.lower[node]), dff.upper[node]);
    for (const std::uint64_t node : dff.objectives) start[node] = std::numeric_limits<double>::quiet_NaN();
    source = &start;
  }
  // The held solution may be replaced while the KKT point is published.
  const std::vector<double> values = *source;
  const bool published = publishKktPointFor(values, answer ? &*answer : nullptr, rejected);
  if (auto* os = trace(TraceChannel::Minlp, 2)) {
    *os << (published ? "The KKT point of the answer is published" : "The KKT point of the answer is not published")
        << std::endl;
  }
  return published;
}

std::optional<std::vector<double>> MinlpSearchTask::repairedPoint(const std::vector<double>& values) {
  // Once the solve has ended (a stop or the deadline), a point the model
  // rejects is no longer moved onto its rows, except on a small model: the
  // vertex's set-up (the whole model's rows, their LP's scaling and first
  // factorization, and their release) polls nothing and takes seconds on a
  // large model under load, while the stop must end the solve within a
  // second. The points found before the end were repaired as they came, and
  // the answer gets the polish.
  if (!polishIsSmall() && solveEndSeen()) {
    repairsDeclined_.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  repairRuns_.fetch_add(1, std::memory_order_relaxed);
  if (environment_.dff()->isLinear == 0) {
    {
      std::lock_guard lock(fixedRepairMutex_);
      if (values == fixedRepairFrom_) return fixedRepairTo_;
    }
    std::optional<std::vector<double>> vertex = fixedGraphVertexOf(values);
    std::lock_guard lock(fixedRepairMutex_);
    fixedRepairFrom_ = values;
    fixedRepairTo_ = vertex;
    return vertex;
  }
  return exactVertexOf(values);
}

std::optional<std::vector<double>> MinlpSearchTask::fixedGraphVertexOf(const std::vector<double>& values) {
  using T = DffNodeType;
  const LightDff& dff = *environment_.dff();
  if (dff.nbObjectives != 1 || values.size() != dff.nbNodes) return std::nullopt;
  // The engine's reading of the point, its integers rounded: the outcome of
  // each comparison is the one the engine's rows were solved at.
  DffSolution point(dff);
  for (const std::uint64_t node : dff.variables) {
    const double v = values[node];
    if (!std::isfinite(v)) return std::nullopt;
    point.values[node] = dff.isInteger[node] ? std::min(std::max(std::round(v), dff.lower[node]), dff.upper[node]) : v;
  }
  DffEvaluator(context_->parameters, point).evaluate();
  if (polishCutOff()) return std::nullopt;
  // The integers and comparisons at their values, each a constant.
  std::vector<std::pair<std::uint64_t, double>> fixes;
  // A comparison's outcome kept as a row: the comparison itself when it
  // holds (a > b as a >= b), its negation when it fails (a > b as a <= b).
  // In `f (load > 0)` over loads x >= 0 a failed comparison is the row
  // sum x <= 0, whose vertex puts every x at 0 exactly: the engine's
  // corner left 2.000004e-6 at an empty site, past what the model accepts.
  std::vector<std::pair<std::uint64_t, T>> rows;
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    if ((node & static_cast<std::uint64_t>(minlp_search_task::kPollMask)) == 0 && polishCutOff()) return std::nullopt;
    const T type = static_cast<T>(dff.nodeType(node));
    if (type == T::Int) {
      fixes.emplace_back(node, point.values[node]);
      continue;
    }
    const bool comparison = type == T::Leq || type == T::Lt || type == T::Geq || type == T::Gt || type == T::Eq ||
                            type == T::Neq;
    if (!comparison || dff.isConstraint[node] || dff.nbOperands(node) != 2) continue;
    const double outcome = point.values[node];
    if (outcome != 0.0 && outcome != 1.0) return std::nullopt;
    bool holds = outcome == 1.0;
    {
      // A comparison whose sides the point leaves within a little of each
      // other is read as at their equality: the relaxation's indicator took
      // that side, and its corner sits just off it, by the window (a load
      // of 2.000004e-6 under a window of 2e-6) or by the indicator's
      // integrality tolerance times its big-M, the operands' range (8.4e-5
      // for a capacity of 135), where a strict `load > 0` holds.
      const std::uint64_t left = dff.firstOperand(node);
      const std::uint64_t right = dff.secondOperand(node);
      const double a = point.values[left];
      const double b = point.values[right];
      const double scale = comparisonScale(dff, node);
      const double range = std::max({std::fabs(dff.lower[left]), std::fabs(dff.upper[left]),
                                     std::fabs(dff.lower[right]), std::fabs(dff.upper[right])});
      const double near = minlp_search_task::kNearComparisonWindows * 2e-6 *
                          std::max({1.0, std::isnan(scale) ? 1.0 : scale, std::fabs(a), std::fabs(b),
                                    std::isfinite(range) ? range : 0.0});
      if (std::isfinite(near) && std::fabs(a - b) <= near) {
        holds = type == T::Leq || type == T::Geq || type == T::Eq;
      }
    }
    switch (type) {
      case T::Leq:
      case T::Lt: rows.emplace_back(node, holds ? T::Leq : T::Geq); break;
      case T::Geq:
      case T::Gt: rows.emplace_back(node, holds ? T::Geq : T::Leq); break;
      case T::Eq:
        if (holds) rows.emplace_back(node, T::Eq);
        break;
      default:
        if (!holds) rows.emplace_back(node, T::Eq);
        break;
    }
    // The comparison's value is the side its row keeps, which the
    // relaxation's indicator took when the sides are near.
    fixes.emplace_back(node, holds ? 1.0 : 0.0);
  }
  if (fixes.empty()) return std::nullopt;
  fixConstantConditionals(dff, fixes);
  LightDFFCreator creator(dff);
  if (!creator.replaceByConstants(fixes) || polishCutOff()) return std::nullopt;
  for (const auto& [node, type] : rows) {
    const std::uint64_t a = dff.firstOperand(node);
    const std::uint64_t b = dff.secondOperand(node);
    const NodeHandle row = creator.addNode(type, 1.0, 1.0, false, 0, false, false);
    creator.addOperand(a);
    creator.addOperand(b);
    creator.addConstraint(row.index);
  }
  std::unique_ptr<LightDff> fixed = creator.create(-1, 0);
  if (fixed == nullptr || fixed->isLinear == 0 || polishCutOff()) return std::nullopt;
  std::vector<double> start(fixed->nbNodes, 0.0);
  std::copy(point.values.begin(), point.values.end(), start.begin());
  std::optional<std::vector<double>> vertex = exactVertexOn(*fixed, start, nullptr, nullptr);
  if (!vertex) return std::nullopt;
  // The engine's nodes only: the rows added lie past them.
  vertex->resize(dff.nbNodes);
  return vertex;
}

std::optional<std::vector<double>> MinlpSearchTask::exactVertexOf(const std::vector<double>& values, double* reach,
                                                                  double* exactBound) {
  return exactVertexOn(*environment_.dff(), values, reach, exactBound);
}

std::optional<std::vector<double>> MinlpSearchTask::exactVertexOn(const LightDff& dff,
                                                                  const std::vector<double>& values, double* reach,
                                                                  double* exactBound) {
  if (reach != nullptr) *reach = 0.0;
  if (exactBound != nullptr) *exactBound = std::numeric_limits<double>::quiet_NaN();
  // The integers at their rounded values, in one pass that polls the stop.
  const auto n = static_cast<std::int32_t>(dff.nbVariables);
  std::vector<std::int32_t> fixedColumns;
  std::vector<double> fixedValues;
  for (std::int32_t j = 0; j < n; ++j) {
    if ((j & minlp_search_task::kPollMask) == 0 && polishCutOff()) return std::nullopt;
    const std::uint64_t node = dff.variables[static_cast<std::size_t>(j)];
    if (!dff.isInteger[node]) continue;
    if (node >= values.size() || !std::isfinite(values[node])) return std::nullopt;
    fixedColumns.push_back(j);
    fixedValues.push_back(std::round(values[node]));
  }
  std::vector<double> moved = values;
  if (fixedColumns.size() == static_cast<std::size_t>(n)) {
    // Every column fixed: the LP's only point is the rounded one, and the
    // model's check that follows judges the rows.
    for (std::size_t k = 0; k < fixedColumns.size(); ++k) {
      const std::uint64_t node = dff.variables[static_cast<std::size_t>(fixedColumns[k])];
      moved[node] = std::min(std::max(fixedValues[k], dff.lower[node]), dff.upper[node]);
    }
    return moved;
  }
  if (!polishIsSmall() && dff.operands.size() > minlp_search_task::kLargestLateVertexLinks && solveEndSeen()) {
    lateVertexDeclined_ = true;
    return std::nullopt;
  }
  DffSolution point(dff);
  // A pure LP is built as the LP model, whose safe bound of the exact rows
  // proves the vertex (exactBound); a program with integers as the MIP
  // model, its integers fixed.
  const bool lp = dff.isLp != 0 && fixedColumns.empty();
  std::unique_ptr<LPDffModel> lpModel = lp ? makeLPDffModel(point, context_->parameters) : nullptr;
  std::unique_ptr<MIPDffModel> mipModel = lpModel ? nullptr : makeMIPDffModel(point, context_->parameters);
  if ((!lpModel && !mipModel) || polishCutOff()) return std::nullopt;
  // The build polls the cut-off between its rows. The vertex is the one of
  // the exact rows, not of the presolve's bounds that their windows widened
  // (see MIPDffModel::setExactRowBounds).
  const auto prepare = [this](auto& model) {
    model.setBuildPoll([this] { return polishCutOff(); });
    model.setExactRowBounds(true);
  };
  if (lpModel) {
    prepare(*lpModel);
  } else {
    prepare(*mipModel);
  }
  try {
    mipsolver::MipSolver facade;
    // The solve's clock, and the polish's allowance after the stop or the
    // limit (an answer at the limit is polished too).
    facade.setDoubleParameter(mipsolver::kParamTimeLimit, polishSecondsLeft());
    // The run polls the task: the group's turn, and the cut-off (see
    // PolishTick).
    minlp_search_task::PolishTick tick(*this);
    facade.addCallback(&tick);
    if (lpModel) {
      lpModel->build(facade);
    } else {
      mipModel->build(facade);
      facade.fixVariables(fixedColumns, fixedValues);
    }
    if (polishCutOff()) return std::nullopt;
    facade.Optimize();
    if (facade.getStatus() != mipsolver::SolveStatus::Optimal) return std::nullopt;
    const std::vector<double>& lower = lpModel ? lpModel->lowerBounds() : mipModel->lowerBounds();
    const std::vector<double>& upper = lpModel ? lpModel->upperBounds() : mipModel->upperBounds();
    // A small pure LP's vertex is solved again from its basis: the one
    // the exact rows define, to the last double.
    const std::optional<std::vector<double>> refined =
        lpModel && polishIsSmall()
            ? refinedVertex(facade, n, static_cast<std::int32_t>(dff.nbEqualities + dff.nbInequalities))
            : std::nullopt;
    for (std::int32_t j = 0; j < n; ++j) {
      const auto jj = static_cast<std::size_t>(j);
      const double value = refined ? (*refined)[jj] : facade.getVariableValue(j);
      moved[dff.variables[jj]] = std::min(std::max(value, lower[jj]), upper[jj]);
    }
    if (reach != nullptr) *reach = vertexReach(facade, dff);
    if (exactBound != nullptr && lpModel && dff.nbObjectives == 1) {
      // The library minimizes the objective times its sign; the bound of
      // the windows' reach is left out: it holds for the exact rows only.
      // It proves the vertex only where the vertex is a point of those
      // rows: the library's vertex meets them within its primal tolerance,
      // and the exact rows of `-3 x1 - 6 x2 + y0 + 2 y1 = -21.875` and
      // three more (seed 1057202 of the LP files) had no point at all
      // while their vertex, 1.9375, was claimed optimal on them, 1.14e-4
      // above the optimum 1.93728 that the windows allow.
      std::vector<double> columns(static_cast<std::size_t>(n));
      for (std::int32_t j = 0; j < n; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        columns[jj] = moved[dff.variables[jj]];
      }
      // A refined vertex of values such as 1/3 is on no equality of integer
      // coefficients; the exact point of its basis, proven to lie next to
      // it, is (exactRowsPointShift): the bound then also gives up what the
      // objective may differ between the two. lpcolumns_76 (13 rows of
      // integer coefficients, sides in quarters) ended FEASIBLE at CBC's
      // optimum 31.15169778, its bound under the windows 1.3e-4 short.
      std::optional<double> shift;
      if (lpModel->meetsExactRows(columns)) {
        shift = 0.0;
      } else if (refined) {
        shift = lpModel->exactRowsPointShift(columns, minlp_search_task::kLargestRefinedBasis,
                                             [this] { return polishCutOff(); });
      }
      if (shift) {
        const double sign = dff.minimizeObjective[0] ? 1.0 : -1.0;
        const double bound = lpModel->dualBound(facade, nullptr, nullptr, nullptr, false) - *shift;
        *exactBound = std::isfinite(bound) ? sign * bound : std::numeric_limits<double>::quiet_NaN();
      } else if (auto* os = trace(TraceChannel::Minlp, 2)) {
        *os << "The exact rows' vertex misses an exact row: no exact rows' bound" << std::endl;
      }
    }
    return moved;
  } catch (const mipsolver::MipSolverException& error) {
    // A stop, a limit or a refusal: the point stays as the engine found it.
    if (auto* os = trace(TraceChannel::Minlp, 1)) {
      *os << "The exact rows' vertex of a solution was not found: " << error.what() << std::endl;
    }
    return std::nullopt;
  }
}

bool MinlpSearchTask::isEngineFailure(const std::exception_ptr& failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const mipsolver::MipSolverException& e) {
    // A stop the library reports is the solve's own, not a refusal.
    return e.code() != mipsolver::MipSolverException::kInterrupted &&
           e.code() != mipsolver::MipSolverException::kTimeLimit;
  } catch (...) {
    return false;
  }
}

bool MinlpSearchTask::exactPending() const {
  if (environment_.dff()->isLp != 0) return !exactPublished_.load();
  // The KKT point comes with the end of the objective's solve, which a
  // closed gap brings within a tick.
  return isContinuousNonlinear() && !finalKktTried_.load();
}

void MinlpSearchTask::publishSolution() {
  if (solver_ == nullptr || !solver_->hasOwnSolution() || solver_->incumbentValues().empty()) return;
  publishValues(solver_->incumbentValues());
}

void MinlpSearchTask::publishDualBounds() {
  if (solver_ == nullptr) return;
  if (solver_->status() == kObjectiveStatusInconsistent) {
    // "stopOnInconsistency" publishes every inconsistent end. Without it
    // the end was kept to the task since the engine came, when nothing
    // judged whether the model the solver proved infeasible was the
    // model: a clamp, a comparison the tolerances cannot decide or a cutoff
    // may restrict it. The claims gate and the pending clamps now decide
    // that (provedModelInconsistent), and a proof of the whole model is
    // the solve's: a fixed-charge MIP whose capacities sum to 295.7 under
    // a demand of 3810 ended with no solution and no claim while the local
    // search ran on to the limit. The synchronizer still judges it
    // against the solve's solutions.
    if (!solver_->provedModelInconsistent() && !environment_.parameters().get(param::stopOnInconsistency)) return;
    dualBounds_.setInfeasibility(1);
  } else {
    dualBounds_.setInfeasibility(0);
  }
  const std::vector<double>& bounds = solver_->objectiveDualBounds();
  const std::uint32_t n = std::min(dualBounds_.objectiveCount(), static_cast<std::uint32_t>(bounds.size()));
  for (std::uint32_t i = 0; i < n; ++i) dualBounds_.setDouble(i, integralBoundOf(i, bounds[i]));
  // An admitted proof is at once the bounds the task's own publications are
  // compared under (an exact point at the proven bounds ties with the
  // point it stands for), before the synchronizer hands the solve's back.
  if (publishBounds(dualBounds_) && dualBounds_.infeasibility() == 0) updateBounds(primal(), dualBounds_);
}

double MinlpSearchTask::integralBoundOf(std::uint32_t i, double bound) {
  // An integer objective's cell is rounded by the bounds themselves.
  if (!std::isfinite(bound) || dualBounds_.isIntObjective(i)) return bound;
  if (!integralObjectivesKnown_) {
    integralObjectivesKnown_ = true;
    const LightDff& dff = *environment_.dff();
    const std::vector<bool> integral = integralNodes(dff);
    for (const std::uint64_t node : dff.objectives) integralObjectives_.push_back(node < integral.size() && integral[node]);
  }
  if (i >= integralObjectives_.size() || !integralObjectives_[i]) return bound;
  // Every value is an integer at or past the bound, so at or past the
  // integer the bound rounds to on its valid side.
  return dualBounds_.effectiveSign(i) < 0 ? std::ceil(bound) : std::floor(bound);
}

void MinlpSearchTask::onPrimalBoundsReceived() {
  if (solver_ == nullptr) return;
  // A task announces its bounds before the model checked its solution. The
  // local search once announced 1 for maximize iif(x - 1.5 >= -2, 1, ...)
  // under x < -0.5 at a point on the strict row's band edge, which the model
  // rejected; taken here, that 1 against the tree's bound 1 closed the gap
  // and the task stopped before it searched, so the solve ended without the
  // feasible x = -0.5000033. The solver takes only what the synchronizer
  // holds, which the model accepted (its own announcement of each solution
  // it takes calls here again); without a synchronizer (a task alone) the
  // announcement stands.
  BPrimalBounds backed = bestKnownPrimal();
  for (SolutionActionCallback* callback : solutionCallbacks()) {
    if (const auto* synchronizer = dynamic_cast<const BSolutionSynchronizer*>(callback)) {
      backed = synchronizer->bestPrimal();
      break;
    }
  }
  const BPrimalBounds& received = backed;
  if (received.infeasibility() != 0) return;
  const auto n = std::min(received.objectiveCount(), static_cast<std::uint32_t>(solver_->objectiveDualBounds().size()));
  for (std::uint32_t i = 0; i < n; ++i) solver_->setExternalBestObjective(i, received.getDouble(i));
  solver_->clampBoundsToPrimal();
}

void MinlpSearchTask::onDualBoundsReceived() {
  if (solver_ == nullptr || receivedDual_.infeasibility() != 0) return;
  const LightDff& dff = *environment_.dff();
  const auto n = std::min(receivedDual_.objectiveCount(), static_cast<std::uint32_t>(dff.nbObjectives));
  for (std::uint32_t i = 0; i < n; ++i) {
    const double current = solver_->objectiveDualBounds()[i];
    const double merged =
        mergeReceivedDualBound(current, receivedDual_.getDouble(i), solver_->bestObjectiveValue(i),
                               dff.minimizeObjective[i]);
    if (!(merged == current)) solver_->setObjectiveDualBound(i, merged);
  }
}

bool MinlpSearchTask::shouldRequestSolution() const {
  const LightDff& dff = *environment_.dff();
  SolutionRequestState state;
  state.useExternalSolutions = useExternalSolutions_;
  state.firstObjectiveLifted =
      dff.hasLiftedNodes != 0 && !dff.liftedNodesByObjective.empty() && dff.liftedNodesByObjective[0] > 0;
  const BPrimalBounds& received = bestKnownPrimal();
  state.receivedFeasible = received.infeasibility() == 0;
  const std::vector<double>* held = mapping_->externalSolution();
  state.holdsExternal = held != nullptr;
  state.requestCount = externalRequestCount_;
  state.gapLimit = gapLimit_;
  if (held != nullptr) {
    const BPrimalBounds heldBounds = mapping_->boundsOfVector(*held);
    const ObjectiveComparator heldGap(&heldBounds, dualBounds_);
    const ObjectiveComparator receivedGap(&received, dualBounds_);
    for (std::uint32_t j = 0; j < heldBounds.objectiveCount(); ++j) {
      state.heldGaps.push_back(heldGap.gap(j));
      state.receivedGaps.push_back(receivedGap.gap(j));
    }
  }
  return vorlan::shouldRequestSolution(state);
}

bool MinlpSearchTask::isExternalSolutionBetter(const std::vector<double>& bestObjectives) const {
  const std::vector<double>* held = mapping_->externalSolution();
  if (held == nullptr) return false;
  const LightDff& dff = *environment_.dff();
  std::vector<double> external;
  for (const std::uint64_t node : dff.objectives) {
    external.push_back(node < held->size() ? (*held)[node] : std::numeric_limits<double>::quiet_NaN());
  }
  const double gap = context_ != nullptr ? context_->parameters.gapLimit : gapLimit_;
  return vorlan::isExternalSolutionBetter(external, bestObjectives, dff.minimizeObjective, gap);
}

bool MinlpSearchTask::receivedBeatsTargets(const std::vector<double>& bestObjectives) const {
  if (!useExternalSolutions_ || bestObjectives.empty()) return false;
  if (!std::all_of(bestObjectives.begin(), bestObjectives.end(), [](double v) { return std::isfinite(v); })) return false;
  const BPrimalBounds& received = bestKnownPrimal();
  if (received.infeasibility() != 0) return false;
  const std::vector<double>* held = mapping_->externalSolution();
  if (held != nullptr && mapping_->boundsOfVector(*held).compare(received) >= 0) return false;
  const LightDff& dff = *environment_.dff();
  std::vector<double> values;
  for (std::uint32_t i = 0; i < received.objectiveCount(); ++i) values.push_back(received.getDouble(i));
  const double gap = context_ != nullptr ? context_->parameters.gapLimit : gapLimit_;
  return vorlan::isExternalSolutionBetter(values, bestObjectives, dff.minimizeObjective, gap);
}

void MinlpSearchTask::requestSolution() {
  // Only a solution at least as good as the task's own is worth taking.
  if (bestKnownPrimal().compare(ownPrimal()) < 0) return;
  fetchSolution(bestKnownPrimal());
}

void MinlpSearchTask::writeStatistics() {
  AttributeCategoryRegistrar(statistics_, "polish")
      .addLlong("minlp.polish.runs", polishRuns_)
      .addLlong("minlp.polish.published", polishPublished_)
      .addLlong("minlp.polish.cutOff", polishCutOffs_)
      .addLlong("minlp.polish.checks", polishChecks_);
  AttributeCategoryRegistrar(statistics_, "repair")
      .addLlong("minlp.repair.runs", repairRuns_.load())
      .addLlong("minlp.repair.declined", repairsDeclined_.load());
  if (context_ == nullptr) return;
  writeDffSolverStatistics(context_->statistics.primalfm, statistics_, "primalfm");
  writeDffSolverStatistics(context_->statistics.dual, statistics_, "dual");
  writeMinlpStatistics(*context_, statistics_);
  writeDffStatistics(statistics_, *environment_.dff());
}

}  // namespace vorlan
