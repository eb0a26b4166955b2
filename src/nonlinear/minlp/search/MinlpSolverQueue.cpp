// The objective queue: fan-out of the configurations' events to the
// solver, the configuration list and the staged run of one objective.
#include "nonlinear/minlp/search/MinlpSolverQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/MinlpSolver.h"
#include "nonlinear/minlp/configurations/Configurations.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

namespace vorlan {

namespace minlp_solver_queue {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Finite values of a mapped solution are kept within this magnitude.
constexpr double kLargestValue = 1e32;

std::string formatValue(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The running minimum of the fan-outs: a NaN answer replaces the running
// value, and a NaN running value stays (no answer compares below it).
double smallerOf(double running, double answer) { return (std::isnan(answer) || answer < running) ? answer : running; }

}  // namespace minlp_solver_queue

// Weakens a bound by the tolerance, absolute up to magnitude 1 and relative above it: with 1e-6,
// 0.5 becomes 0.499999, 2000 becomes 1999.998 and -2000 becomes -2000.002. The negated test lets
// NaN, the infinities and magnitudes from 1e32 on through unchanged.
double relaxedDualBound(double x, double tolerance) noexcept {
  if (!(std::fabs(x) < minlp_solver_queue::kLargestValue)) return x;
  return x - tolerance * std::max(1.0, std::fabs(x));
}

// Keeps only the addresses of its arguments, which must outlive the queue. `stages` may be null; a
// run then just initializes and builds the configurations already enabled.
MinlpSolverQueue::MinlpSolverQueue(MinlpContext& context, RandomGenerator& random, DffSolution& working,
                                   DffObjectiveContext& objective, MinlpQueueStages* stages)
    : context_(&context), random_(&random), working_(&working), objective_(&objective), stages_(stages) {}

MinlpSolverQueue::~MinlpSolverQueue() = default;

void MinlpSolverQueue::removeCallback(const Callback* callback) {
  const auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it != callbacks_.end()) callbacks_.erase(it);
}

// In this mode toFactoredSolution hands out no point and crossoverToMilp leaves the linear
// configuration alone.
bool MinlpSolverQueue::fastSolve() const { return context_->parameters.fastBoundsMode; }

// --- Fan-out -------------------------------------------------------------------

bool MinlpSolverQueue::shouldStop() {
  bool stop = false;
  // The call stands left of ||, so every callback is polled even after one has asked for a stop.
  for (Callback* callback : callbacks_) stop = callback->shouldStop() || stop;
  return stop;
}

void MinlpSolverQueue::notifyStop(std::uint32_t reason) {
  for (Callback* callback : callbacks_) callback->stop(reason);
}

double MinlpSolverQueue::bestValue() {
  double best = minlp_solver_queue::kInfinity;
  for (Callback* callback : callbacks_) best = minlp_solver_queue::smallerOf(best, callback->bestValue());
  return best;
}

double MinlpSolverQueue::cutoff() {
  double best = minlp_solver_queue::kInfinity;
  for (Callback* callback : callbacks_) best = minlp_solver_queue::smallerOf(best, callback->cutoff());
  return best;
}

void MinlpSolverQueue::updateBound(double x) {
  for (Callback* callback : callbacks_) callback->newDualBound(x);
}

void MinlpSolverQueue::bestObjectiveValues(std::vector<double>* values) {
  // All callbacks get the same vector in registration order, so the last one to write it decides
  // what remains.
  for (Callback* callback : callbacks_) callback->copyBestObjectiveValues(values);
}

bool MinlpSolverQueue::hasPrimal() {
  bool any = false;
  for (Callback* callback : callbacks_) any = callback->hasPrimal() || any;
  return any;
}

void MinlpSolverQueue::onNewIncumbent() {
  for (Callback* callback : callbacks_) callback->newIncumbent();
}

// Asks the callbacks for a point reaching objective value x and turns the answer into values of
// the factored variables. Callbacks work with the DFF's own objective values, so the targets are
// the optima of the earlier objectives followed by this one. `out` ends empty when no callback
// answers or the point is refused.
void MinlpSolverQueue::requestSolution(double x, std::optional<std::vector<double>>& out) {
  const DffObjectiveContext& objective = *objective_;
  const std::uint32_t k = objective.objectiveIndex;
  std::vector<double> targets;
  // The minimum keeps the copy inside optimalValues when fewer than k optima are stored.
  const std::size_t earlier = std::min<std::size_t>(k, objective.optimalValues.size());
  targets.assign(objective.optimalValues.begin(), objective.optimalValues.begin() + static_cast<std::ptrdiff_t>(earlier));
  // x is in minimization form, so the sign is turned back for a maximized objective: with earlier
  // optima 10 and 7 and x = -40, the targets are 10, 7, 40.
  const double sign = objective.dff->minimizeObjective[k] ? 1.0 : -1.0;
  targets.push_back(sign * x);
  if (traceLevel() >= 2) trace("Requesting solution. Target " + minlp_solver_queue::formatValue(x) + "\n");
  std::optional<std::vector<double>> dffValues;
  for (Callback* callback : callbacks_) callback->requestSolution(targets, dffValues);
  if (dffValues.has_value()) {
    out = toFactoredSolution(variableMap_, *dffValues);
  } else {
    out.reset();
  }
}

// Puts the decision variables into the shared working solution, evaluates the DFF there, and reads
// each factored variable from the node `map` gives it. The working solution is overwritten even
// when a later test refuses the point, so its earlier values are lost.
std::optional<std::vector<double>> MinlpSolverQueue::toFactoredSolution(const std::vector<std::uint64_t>& map,
                                                                        const std::vector<double>& dffValues) {
  if (fastSolve()) return std::nullopt;
  const bool talk = traceLevel() >= 2;
  const auto refuse = [&](const char* line) -> std::optional<std::vector<double>> {
    if (talk) trace(std::string(line) + "\n");
    return std::nullopt;
  };
  const DffObjectiveContext& objective = *objective_;
  if (objective.nbLiftedNodes != 0 || objective.nbRelaxedNodes != 0) {
    return refuse("Dual search not complete : no solution in the FM");
  }
  const LightDff& dff = *objective.dff;
  // Must precede the copy below, which indexes dffValues by node number.
  if (dffValues.size() != dff.nbNodes) return refuse("No solution in the DFF");
  DffSolution& working = *working_;
  // Only the decision variables are taken over; what dffValues holds for other nodes is ignored.
  for (const std::uint64_t node : dff.variables) working.values[node] = dffValues[node];
  DffEvaluator evaluator(context_->parameters, working);
  evaluator.evaluate();
  evaluator.computeStatistics(ObjectiveLevel(dff, objective.objectiveIndex));
  // An infinite objective is judged below, on its own.
  if (evaluator.integralityViolations + evaluator.undefinedCount + evaluator.unsatisfiedCount != 0) {
    return refuse("DFF solution has NaN or feasibility violations : no solution in FM");
  }
  // Covers every objective of the DFF, not just the one being solved.
  for (std::uint64_t i = 0; i < dff.nbObjectives; ++i) {
    if (std::isinf(working.values[dff.objectives[i]])) return refuse("DFF solution has degenerate obj : no solution in FM");
  }
  if (talk) {
    trace("Solution feasible in DFF with value " +
          minlp_solver_queue::formatValue(working.values[objective.objectiveNode]) + "\n");
  }
  // A factored variable without a DFF node keeps NaN, so the receiver can tell it from a real
  // value.
  std::vector<double> values(map.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t j = 0; j < map.size(); ++j) {
    if (map[j] == kNoDffNode) continue;
    const double v = working.values[map[j]];
    // Has to come before the clamp, which would turn an infinity into an ordinary looking 1e32.
    // Only finite values are cut, such as 5e40 to 1e32.
    if (std::isinf(v)) return refuse("DFF solution has degenerate node : no solution in FM");
    values[j] = std::clamp(v, -minlp_solver_queue::kLargestValue, minlp_solver_queue::kLargestValue);
  }
  return values;
}

// --- Configurations ------------------------------------------------------------

bool MinlpSolverQueue::isActive(const Configuration* configuration) const {
  return std::find(active_.begin(), active_.end(), configuration) != active_.end();
}

void MinlpSolverQueue::removeFromActive(const Configuration* configuration) {
  const auto it = std::find(active_.begin(), active_.end(), configuration);
  if (it != active_.end()) active_.erase(it);
}

// Enable a configuration once at a time: the list is not searched for duplicates, and
// removeFromActive takes out a single entry.
void MinlpSolverQueue::enableConfiguration(Configuration* configuration) {
  if (traceLevel() >= 2) trace("Enabling " + configuration->name() + " config\n");
  active_.push_back(configuration);
}

// Only takes the configuration off the list. The object stays alive, which matters because the
// call can come from a callback while that configuration is still running;
// deleteInactiveConfigurations frees it later.
void MinlpSolverQueue::dropConfiguration(Configuration* configuration, const std::string& reason) {
  if (traceLevel() >= 2) trace("Disabling " + configuration->name() + " config : " + reason + "\n");
  removeFromActive(configuration);
}

void MinlpSolverQueue::disableConfiguration(Configuration* configuration, const std::string& reason,
                                            std::uint32_t code) {
  dropConfiguration(configuration, reason);
  // The stop goes out only with the last active configuration: of two, the first to retire leaves
  // its code unreported. `code` is already a queue reason.
  if (active_.empty()) notifyStop(code);
}

// Sends no stop even when the list empties: runMinlpConfigurations reads the flag afterwards and
// chooses between a second search and a stop.
void MinlpSolverQueue::rejectPresolvePoint(Configuration* configuration) {
  presolvePointRejected_ = true;
  dropConfiguration(configuration, "presolve point rejected by the model check");
}

// Destroys the owned configurations that have left the active list. Nobody may still be running
// inside one of them or hold a pointer to it.
void MinlpSolverQueue::deleteInactiveConfigurations() {
  if (mip_ && !isActive(mip_.get())) mip_.reset();
  if (linear_ && !isActive(linear_.get())) linear_.reset();
  if (quadratic_ && !isActive(quadratic_.get())) quadratic_.reset();
}

void MinlpSolverQueue::setMipConfiguration(std::unique_ptr<Configuration> configuration) {
  // The old configuration leaves the list before the assignment destroys it, or active_ would keep
  // a dangling pointer. The new one is not active until enableConfiguration is called; the two
  // setters below follow the same rule.
  if (mip_) removeFromActive(mip_.get());
  mip_ = std::move(configuration);
}

void MinlpSolverQueue::setLinearConfiguration(std::unique_ptr<MinlpConfiguration> configuration) {
  if (linear_) removeFromActive(linear_.get());
  linear_ = std::move(configuration);
}

void MinlpSolverQueue::setQuadraticConfiguration(std::unique_ptr<MinlpConfiguration> configuration) {
  if (quadratic_) removeFromActive(quadratic_.get());
  quadratic_ = std::move(configuration);
}

// --- The run ---------------------------------------------------------------------

void MinlpSolverQueue::runMinlpConfigurations() {
  const std::int64_t start = statisticsClockMicroseconds();
  runStages();
  // A second search needs all three conditions: with another configuration still active, or a stop
  // requested, the first run stands. Its time is counted in the same total.
  if (presolvePointRejected_ && active_.empty() && !shouldStop()) searchWithoutPresolve();
  context_->statistics.time.minlp += statisticsClockMicroseconds() - start;
}

// A presolve point the model refuses tells which reductions to distrust
// only as a whole: the objective is searched again from the unreduced
// model, whose points the search itself finds.
void MinlpSolverQueue::searchWithoutPresolve() {
  NlpParameters& parameters = context_->parameters;
  // With presolve already off, a second search would run on the same unreduced model, so the
  // objective ends with reason 4.
  if (!parameters.minlpPresolveEnabled) {
    notifyStop(4);
    return;
  }
  if (traceLevel() >= 1) trace("Presolve point rejected by the model check: searching again without presolve\n");
  presolvePointRejected_ = false;
  // Every configuration has left active_ by now, so freeing them leaves no pointer behind there.
  mip_.reset();
  linear_.reset();
  quadratic_.reset();
  struct PresolveSwitch {
    bool& enabled;
    // Runs on leaving the function, by exception too. Restoring plain true is right because the
    // function has already returned if the switch was off.
    ~PresolveSwitch() { enabled = true; }
  } restore{parameters.minlpPresolveEnabled};
  parameters.minlpPresolveEnabled = false;
  runStages();
  // A second rejection ends the objective; there is no third search.
  if (presolvePointRejected_ && active_.empty() && !shouldStop()) notifyStop(4);
}

void MinlpSolverQueue::runStages() {
  // Between two stages: a stop ends the run with reason 1 (the first
  // reason recorded stays the status), an empty list ends it silently.
  const auto goOn = [this] {
    if (shouldStop()) {
      notifyStop(1);
      return false;
    }
    return !active_.empty();
  };
  if (stages_ != nullptr) stages_->buildConfigurations(*this);
  if (!goOn()) return;

  // A configuration may leave the list while it runs: walk a snapshot and
  // skip those no longer active when their turn comes.
  bool complete = true;
  for (Configuration* configuration : std::vector<Configuration*>(active_)) {
    if (!isActive(configuration)) continue;
    {
      // Carries the configuration's events to the queue during initialize() and unhooks itself at
      // the closing brace, before the stop is polled.
      ConfigurationCallback link(*configuration, *this);
      configuration->initialize();
    }
    if (shouldStop()) {
      // Some configurations may not be initialized, so classification is skipped; goOn then polls
      // again and reports the stop.
      complete = false;
      break;
    }
  }
  if (complete && stages_ != nullptr) stages_->classifyAfterInit(*this);
  if (!goOn()) return;

  complete = true;
  for (Configuration* configuration : std::vector<Configuration*>(active_)) {
    if (!isActive(configuration)) continue;
    configuration->build();
    if (shouldStop()) {
      complete = false;
      break;
    }
  }
  if (complete && stages_ != nullptr) stages_->classifyAfterBuild(*this);
  if (!goOn()) return;

  crossoverToMilp();
  // Can be empty without any stop: the crossover drops the linear configuration, and the
  // conversion may give nothing in its place.
  if (active_.empty()) return;
  // Roots come first because the tree search starts from a processed root.
  if (stages_ != nullptr) stages_->solveRoots(*this);
  if (!goOn()) return;
  if (stages_ != nullptr) stages_->runBranchAndBound(*this);
}

// Replaces the linear configuration by a MIP one when the whole factored model can be written as a
// MIP. Each early return leaves the linear configuration active and untouched.
void MinlpSolverQueue::crossoverToMilp() {
  const NlpParameters& parameters = context_->parameters;
  const DffObjectiveContext& objective = *objective_;
  if (fastSolve() || stages_ == nullptr) return;
  if (parameters.dualStrategy != 3 && parameters.dualStrategy != 0) return;
  if (objective.nbLiftedNodes != 0 || objective.nbRelaxedNodes != 0) return;
  // A quadratic configuration rules the crossover out, and there must be a linear one to convert.
  if (quadratic_ || !linear_) return;
  const FactoredModel* model = linear_->factoredModel();
  if (model == nullptr || !model->isMipRepresentable()) return;
  // One such comparison is enough to keep the model with the linear configuration; its place and
  // reason go to the trace.
  if (const std::optional<UndecidedComparison> undecided = comparisonOnlyTheOwnSearchDecides(*model)) {
    if (traceLevel() >= 2) trace("No crossover to MILP : " + undecided->where + ": " + undecided->why + "\n");
    return;
  }
  // Must come before the move, after which linear_ is null and its entry in active_ could no
  // longer be found. Dropping rather than disabling also keeps a briefly empty list from sending a
  // stop.
  dropConfiguration(linear_.get(), "crossover to MILP");
  std::unique_ptr<Configuration> mip = stages_->convertToMipConfiguration(std::move(linear_));
  setMipConfiguration(std::move(mip));
  if (mip_) enableConfiguration(mip_.get());
}

// --- Callbacks ---------------------------------------------------------------------

MinlpSolverQueueCallback::MinlpSolverQueueCallback(MinlpSolverQueue& queue, MinlpSolver& solver)
    : queue_(&queue), solver_(&solver) {
  // The destructor unregisters through the same pointer, so the queue must outlive this link.
  queue_->addCallback(this);
}

MinlpSolverQueueCallback::~MinlpSolverQueueCallback() { queue_->removeCallback(this); }

bool MinlpSolverQueueCallback::shouldStop() { return solver_->shouldStop(); }

void MinlpSolverQueueCallback::stop(std::uint32_t reason) {
  // Queue reasons 0 to 6 are stored as internal stops 1 to 7, and larger ones are ignored. A stop
  // seen between two stages, reason 1, is thus stored as 2.
  if (reason <= 6) solver_->setInternalStop(static_cast<std::uint16_t>(reason + 1));
}

double MinlpSolverQueueCallback::bestValue() { return solver_->primalBound(); }

double MinlpSolverQueueCallback::cutoff() { return solver_->cutoff(); }

void MinlpSolverQueueCallback::newDualBound(double x) {
  // Loosened by the feasibility tolerance before the solver sees it: with 1e-6, a bound of 100
  // arrives as 99.9999.
  solver_->raiseDualBound(relaxedDualBound(x, solver_->parameters().epsilonFeas));
}

void MinlpSolverQueueCallback::copyBestObjectiveValues(std::vector<double>* values) {
  if (values == nullptr) return;
  const std::vector<double>& selected = solver_->selectedBestObjectives();
  // The caller may pass the solver's own vector, which then needs no copy.
  if (values != &selected) *values = selected;
}

bool MinlpSolverQueueCallback::hasPrimal() { return solver_->hasAnySolution(); }

void MinlpSolverQueueCallback::newIncumbent() { solver_->onNewIncumbent(); }

void MinlpSolverQueueCallback::requestSolution(const std::vector<double>& targets,
                                               std::optional<std::vector<double>>& out) {
  solver_->requestSolution(targets, out);
}

// Hooks one object into the configuration, its factored model and its solution handler, either of
// which may be null. Both pointers are read once here and used again for the removal, so model and
// handler must stay in place while the link lives.
ConfigurationCallback::ConfigurationCallback(Configuration& configuration, MinlpSolverQueue& queue)
    : Stoppable::Callback(configuration.factoredModel()),
      Traceable::Callback(configuration.factoredModel()),
      configuration_(&configuration),
      queue_(&queue),
      model_(configuration.factoredModel()),
      handler_(configuration.solutionHandler()) {
  configuration_->addCallback(this);
  if (model_ != nullptr) {
    model_->primalCallbacks.push_back(this);
    model_->dualCallbacks.push_back(this);
  }
  if (handler_ != nullptr) handler_->addCallback(this);
}

ConfigurationCallback::~ConfigurationCallback() {
  // The class has several bases named Callback, and the model several removeCallback functions;
  // the qualified call and the cast pick the matching pair.
  if (model_ != nullptr) model_->Stoppable::removeCallback(static_cast<Stoppable::Callback*>(this));
  configuration_->removeCallback(this);
  if (model_ != nullptr) {
    model_->removePrimalCallback(this);
    model_->removeDualCallback(this);
  }
  if (handler_ != nullptr) handler_->removeCallback(this);
  if (model_ != nullptr) model_->Traceable::removeCallback(static_cast<Traceable::Callback*>(this));
}

// Translates a configuration's end code into a queue reason. The numberings differ, so a code must
// pass through here exactly once: code 3 becomes reason 1, while code 1 becomes reason 2. Any code
// above 3 becomes 4.
std::uint32_t ConfigurationCallback::queueReason(std::uint32_t code) noexcept {
  switch (code) {
    case 0:
      return 0;
    case 1:
      return 2;
    case 2:
      return 5;
    case 3:
      return 1;
    default:
      return 4;
  }
}

// Carries a stop inward, from the queue's callbacks to the owner; onStop carries one outward.
void ConfigurationCallback::check() {
  if (queue_->shouldStop()) stopOwner();
}

void ConfigurationCallback::trace(const std::string& text) { queue_->trace(text); }

void ConfigurationCallback::trace(const char* text) { queue_->trace(text); }

void ConfigurationCallback::onStop(std::uint32_t code) { queue_->notifyStop(queueReason(code)); }

// Passes no end code, since the queue decides later whether the rejection ends the objective.
void ConfigurationCallback::onPresolvePointRejected(Configuration& configuration) {
  queue_->rejectPresolvePoint(&configuration);
}

// The translated code reaches the solver only if this was the last active configuration.
void ConfigurationCallback::onRetire(Configuration& configuration, const std::string& reason, std::uint32_t code) {
  queue_->disableConfiguration(&configuration, reason, queueReason(code));
}

// Gives the same answer as bestValue() below, asked through another of the base interfaces.
double ConfigurationCallback::bestPrimalValue() { return queue_->bestValue(); }

double ConfigurationCallback::objectiveCutoff() { return queue_->cutoff(); }

void ConfigurationCallback::onObjectiveLowerBound(double bound) { queue_->updateBound(bound); }

double ConfigurationCallback::bestValue() { return queue_->bestValue(); }

bool ConfigurationCallback::hasPrimal() { return queue_->hasPrimal(); }

void ConfigurationCallback::bestObjectiveValues(std::vector<double>& values) { queue_->bestObjectiveValues(&values); }

void ConfigurationCallback::onNewIncumbent() { queue_->onNewIncumbent(); }

// Works in two steps: the queue delivers values for the factored variables, then the postsolve
// stack carries them forward through the presolve reductions, rewriting them in place. `out` holds
// a value only if both steps succeed.
void ConfigurationCallback::requestSolution(double x, std::optional<std::vector<double>>* out) {
  if (out == nullptr) return;
  queue_->requestSolution(x, *out);
  if (!out->has_value()) return;
  // Without a model or a postsolve stack the values cannot be presolved.
  if (model_ == nullptr || handler_ == nullptr || handler_->postsolve == nullptr ||
      !handler_->postsolve->pushForward(*model_, **out, true)) {
    out->reset();
    return;
  }
  queue_->trace("External solution successfully presolved as FM solution\n");
}

}  // namespace vorlan
