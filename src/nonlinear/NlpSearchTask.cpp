/*
 * Runs a continuous nonlinear solve as one task on the message bus. run() builds the pipeline from
 * the environment's DFF, the parameters and any starting values taken earlier, then stays inside
 * the solve until it returns. Meanwhile the pipeline calls back through the listener, which
 * handles messages, publishes points and announces dual bounds. A point's objective value becomes
 * primal bounds, and its node values become model decisions. stop() leaves its request in an
 * atomic flag, so that run() can hand it to a pipeline built later.
 */
#include "nonlinear/NlpSearchTask.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "nonlinear/MinlpSolutionMapping.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpEnvironment.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/pipeline/ContinuousCallback.h"
#include "nonlinear/pipeline/NlpPipeline.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

bool floatObjective(const BModel& model) {
  return !model.objectives().empty() && model.type(model.objectives()[0]) == ExprType::Double;
}

bool minimised(const BModel& model) {
  return model.objectives().empty() || model.objectiveDirection(0) == ObjectiveDirection::Minimize;
}

// The counters of the pipeline's last primal solver run, in the record the
// statistics report under "primaldff": the four evaluation counters, the
// linear solves, the failures and the finite-difference checks.
void copyRunStatistics(const SolverRunStatistics& run, DffSolverStatistics& record) {
  record.name = run.solverName;
  record.iters = run.iterations;
  record.feval = run.counters[0];
  record.geval = run.counters[1];
  record.heval = run.counters[2];
  record.hveval = run.counters[3];
  record.linsolve = run.solveWork;
  record.fails = run.failedRuns;
  record.fdGrad = run.measures[0];
  record.fdGradNorm1 = run.measures[1];
  record.fdJac = run.measures[2];
  record.fdJacNorm1 = run.measures[3];
  record.fdHess = run.measures[4];
  record.fdHessNorm1 = run.measures[5];
}

// Casting a double outside the 64-bit range, or NaN, is undefined behaviour, so large values are
// clamped: 9.2e18 lies just under 2^63, about 9.223e18. NaN slips past both tests, so callers must
// filter it first, as both bound conversions below do.
std::int64_t toInt64(double x) {
  if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

}  // namespace

// What the pipeline tells its owner, on the task's thread.
class NlpSearchTask::PipelineListener final : public ContinuousCallback {
public:
  explicit PipelineListener(NlpSearchTask& task) : task_(task) {}
  PipelineListener(const PipelineListener&) = delete;
  PipelineListener& operator=(const PipelineListener&) = delete;

  // The solve holds the task's thread inside run(), so ticks are where the task yields and handles
  // its messages while the solve lasts.
  void onTick() override {
    task_.yield();
    task_.processMessages();
  }
  void onMessage(const std::string& text) override {
    if (auto* os = trace(TraceChannel::Nlp, 1)) *os << text << std::flush;
  }
  void onNewSolution() override {
    if (auto* os = trace(TraceChannel::Nlp, 2)) {
      *os << "New solution found: " << task_.pipeline_->bestValue() << std::endl;
    }
    task_.publishSolution();
  }
  void onNewBound() override { task_.announceDualBound(); }

private:
  NlpSearchTask& task_;
};

NlpSearchTask::NlpSearchTask(NlpEnvironment& environment, std::int32_t algorithm)
    : NlpTask(environment.solver(), environment.solver().messageBus()),
      environment_(environment),
      algorithm_(algorithm),
      statistics_(&environment.solver()),
      publishedDual_(environment.model()) {
  publishedDual_.resetToInfinity();
  publishedDual_.setInfeasibility(0);
  // A published solution is one whose values the model itself accepts: the
  // pipeline judges its points on the presolved graph, in doubles.
  setCheckedWithModel(true);
  subscribeSolutionRequests();
}

// Defined here, where the types held by the unique_ptr members are complete; the header only
// forward-declares them.
NlpSearchTask::~NlpSearchTask() = default;

BPrimalBounds NlpSearchTask::primalBoundsOf(double x) const {
  const BModel& model = environment_.model();
  BPrimalBounds bounds(model);
  bounds.resetToInfinity();
  const bool min = minimised(model);
  // Only the infinity on the worse side means that no point was found: +inf when minimising, -inf
  // when maximising. NaN compares false and so counts as no solution too.
  const bool found = min ? x < std::numeric_limits<double>::infinity() : x > -std::numeric_limits<double>::infinity();
  bounds.setInfeasibility(found && !std::isnan(x) ? 0 : BObjectiveBounds::kNoSolution);
  if (!found || std::isnan(x) || bounds.objectiveCount() == 0) return bounds;
  if (floatObjective(model)) {
    bounds.setDouble(0, x);
  } else {
    // The 1e-6 absorbs solver noise around an integer: a minimised 6.9999999 becomes
    // floor(7.0000009) = 7 instead of 6, and a maximised 7.0000003 becomes ceil(6.9999993) = 7
    // instead of 8.
    bounds.setInt(0, toInt64(min ? std::floor(x + 1e-6) : std::ceil(x - 1e-6)));
  }
  return bounds;
}

BDualBounds NlpSearchTask::dualBoundsOf(double x) const {
  const BModel& model = environment_.model();
  BDualBounds bounds(model);
  bounds.resetToInfinity();
  bounds.setInfeasibility(0);
  if (bounds.objectiveCount() == 0 || std::isnan(x)) return bounds;
  if (floatObjective(model)) {
    bounds.setDouble(0, x);
  } else if (std::isfinite(x)) {
    // An integer objective cannot lie strictly between integers, so a minimised bound of 6.2
    // tightens to 7. The 1e-6 keeps noise from tightening too far: 7.0000003 gives 7, not 8. A
    // non-finite bound leaves the integer objective at its reset value.
    bounds.setInt(0, toInt64(minimised(model) ? std::ceil(x - 1e-6) : std::floor(x + 1e-6)));
  }
  return bounds;
}

void NlpSearchTask::run() {
  if (auto* os = trace(TraceChannel::Nlp, 1)) *os << "Task started" << std::endl;
  runStarting();
  const BParameters& parameters = environment_.parameters();
  context_ = std::make_unique<MinlpContext>();
  readMinlpParameters(parameters, context_->parameters);
  NlpParameters& record = context_->parameters;
  // These overrides come after the parameters are read and before the pipeline receives the
  // record. The comparison is exact, so any penalty other than 1.1 stays as it was read.
  if (record.nlpPenInit == 1.1) record.nlpPenInit = 1000.0;
  record.boxStrategy = 1;
  record.alLinearScaling = 0;
  record.alQuadraticScaling = 0;
  record.alNonlinearScaling = 0;
  // The seed is fixed, so each run starts from the same random state.
  random_ = std::make_unique<RandomGenerator>(0u);
  const LightDff* dff = environment_.dff();
  // Without a DFF no pipeline is created, but the task still goes through its starting and ending
  // steps.
  if (dff != nullptr) {
    pipeline_ = std::make_unique<NlpPipeline>(*dff, context_->parameters, *random_, initialSolution_);
    pipeline_->setVerbosity(parameters.get(param::nlpVerbosity));
    pipeline_->setIterationLimit(environment_.solver().effectiveIterationLimit());
    // A stop() that found no pipeline left only the flag behind; it is passed on here, before
    // solving begins.
    if (stopRequested_.load()) pipeline_->requestStop();
    // The listener outlives the pipeline that points to it (members go in
    // reverse order of declaration).
    listener_ = std::make_unique<PipelineListener>(*this);
    pipeline_->addCallback(listener_.get());
    {
      if (dff->isLinear != 0) {
        pipeline_->solveLpWithDff(algorithm_ >= 1 && algorithm_ <= 5 ? algorithm_ - 1 : 0);
      } else if (algorithm_ >= 1 && algorithm_ <= 3) {
        pipeline_->solveNlpWithDff(algorithm_ - 1);
      } else {
        // With code 0, three constraints select mode 1 and two select mode 0.
        pipeline_->solveNlpWithDff(dff->nbConstraints > 2 ? 1 : 0);
      }
      // Publishes the final best point once more, in addition to those sent from the listener;
      // nothing is sent if the solve found no point.
      publishSolution();
    }
    writeStatistics();
  }
  runEnding();
  if (auto* os = trace(TraceChannel::Nlp, 1)) *os << "Task stopped" << std::endl;
}

void NlpSearchTask::stop() {
  // The flag is raised before the pipeline is looked at, so the request is kept even when there is
  // none. The exchange also tells whether this is the first request, so the message is broadcast
  // at most once.
  const bool already = stopRequested_.exchange(true);
  if (pipeline_ == nullptr) return;
  pipeline_->requestStop();
  if (!already && pipeline_->verbosity() != 0) pipeline_->broadcast("External stop received\n");
}

void NlpSearchTask::receiveInitialSolution(BSolution& solution) {
  // The flag is set only when a value is actually taken. A solution that assigns no mapped
  // decision therefore does not count, and the next one is tried with freshly reset vectors.
  if (initialSolution_.present) return;
  const LightDff* dff = environment_.dff();
  if (dff == nullptr) return;
  const BModel& model = environment_.model();
  const std::vector<std::uint32_t>& nodeMap = environment_.nodeMap();
  initialSolution_.values.assign(dff->nbVariables, 0.0);
  initialSolution_.given.assign(dff->nbVariables, false);
  const std::vector<std::uint32_t>& decisions = model.decisions();
  for (const std::uint32_t expression : decisions) {
    if (expression >= nodeMap.size()) continue;
    const std::uint32_t node = nodeMap[expression];
    // The largest 32-bit value marks an expression that has no node in the DFF.
    if (node == std::numeric_limits<std::uint32_t>::max() || node >= dff->nbNodes) continue;
    const std::uint64_t variable = dff->variableOfNode[node];
    if (variable >= dff->nbVariables || !solution.isAssigned(expression)) continue;
    initialSolution_.values[variable] = solution.doubleValue(expression);
    // Tells a supplied 0.0 apart from the 0.0 the vector was filled with.
    initialSolution_.given[variable] = true;
    initialSolution_.present = true;
  }
}

void NlpSearchTask::writeDecisions(BDecisions& decisions) const {
  const BModel& model = environment_.model();
  const std::vector<std::uint32_t>& nodeMap = environment_.nodeMap();
  const std::vector<double>& best = pipeline_->bestSolution();
  const std::vector<std::uint32_t>& expressions = model.decisions();
  // Three numberings meet here: i is the position among the decisions, expression the model's id,
  // and node the DFF's id. The best point is indexed by node, unlike the initial values, which are
  // indexed by variable.
  for (std::uint32_t i = 0; i < expressions.size() && i < decisions.count(); ++i) {
    const std::uint32_t expression = expressions[i];
    if (expression >= nodeMap.size()) continue;
    const std::uint32_t node = nodeMap[expression];
    // This also skips expressions without a node, whose marker exceeds the vector's size.
    if (node >= best.size()) continue;
    decisions.setNumber(i, best[node]);
  }
  // The values presolve fixed are written last: they are exact, whatever
  // the solver's point holds at their nodes.
  applyFixedDecisions(environment_, decisions);
}

void NlpSearchTask::publishSolution() {
  if (pipeline_ == nullptr) return;
  const BPrimalBounds bounds = primalBoundsOf(pipeline_->bestValue());
  // Non-zero infeasibility is how primalBoundsOf reports that there is no point to send.
  if (bounds.infeasibility() != 0) return;
  if (auto* os = trace(TraceChannel::Nlp, 2)) *os << "Send new primal bounds: " << bounds.toString() << std::endl;
  // The bounds are the pipeline's claim, not yet the model's verdict: they
  // stay the task's own. The synchronizer announces them to the solve once
  // the model accepted the point, so that no gap is closed on a refused one.
  // The interior point's converged KKT point is exact within the solver's
  // tolerances: it is kept over points that look better only by what the
  // model's tolerances allow (SolutionSlot::exact).
  const auto write = [this](BDecisions& decisions) { writeDecisions(decisions); };
  const bool published = pipeline_->bestIsKktPoint() ? publishExact(bounds, write) : publishCandidate(bounds, write);
  // The task's own primal bounds move only when the point was accepted for publishing, so a
  // refused point leaves them unchanged.
  if (published) setOwnPrimal(bounds);
}

void NlpSearchTask::announceDualBound() {
  const double x = pipeline_->dualBound();
  if (auto* os = trace(TraceChannel::Nlp, 2)) *os << "New bound found: " << x << std::endl;
  // Stored before it is sent, so announcedDualBounds() keeps returning the latest bound after the
  // call.
  publishedDual_ = dualBoundsOf(x);
  if (auto* os = trace(TraceChannel::Nlp, 2)) {
    *os << "Send new dual bounds: " << publishedDual_.toString() << std::endl;
  }
  publishBounds(publishedDual_);
}

void NlpSearchTask::writeStatistics() {
  // The run's counters must be in the context before the writers below read it. The pipeline is
  // dereferenced unchecked, so this may be called only once run() has created it.
  copyRunStatistics(pipeline_->primalStatistics(), context_->statistics.primaldff);
  writeMinlpStatistics(*context_, statistics_);
  writeDffSolverStatistics(context_->statistics.primaldff, statistics_, "primaldff");
  writeDffStatistics(statistics_, pipeline_->dff());
  // An entry that is already defined keeps its value.
  if (!statistics_.isDefined("nlp.builderInitialSolutionExists")) {
    AttributeCategoryRegistrar(statistics_, "nlp", true)
        .addLlong("nlp.builderInitialSolutionExists", initialSolution_.present ? 1 : 0);
  }
}

}  // namespace vorlan
