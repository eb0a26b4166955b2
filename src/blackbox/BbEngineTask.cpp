#include "blackbox/BbEngineTask.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "blackbox/BbEnvironment.h"
#include "blackbox/BbFunction.h"
#include "blackbox/BbInterrupt.h"
#include "blackbox/BbOptimizer.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionalAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"
#include "solver/tasks/TaskContext.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {

namespace bb_engine_task {

BbFunctionEvaluationResult resultOf(const BbFunction& function) {
  return function.lastInvalid != 0 ? BbFunctionEvaluationResult::INVALID : BbFunctionEvaluationResult::VALID;
}

// The first external function of the model with surrogate modeling enabled.
BNativeFunctionData* firstSurrogateFunction(const BModel& model) {
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    if (model.op(e) != op::kExternalFunction) continue;
    auto* data = dynamic_cast<BNativeFunctionData*>(model.data(e));
    if (data != nullptr && data->nativeFunctionUsesSurrogate()) return data;
  }
  return nullptr;
}

bool isIntegral(std::uint8_t code) { return code == op::kBool || code == op::kInt; }

// Whether the solve running `task` wants it to end: a stop of a group
// running it (a host stop, a limit, another task's proof or failure) or a
// stop the solver kept for the solve. Safe on any thread while the task
// runs.
std::function<bool()> outerEndOf(Task& task, const BCorvane& solver) {
  std::vector<const TaskContext*> contexts;
  for (TaskCallback* callback : task.callbacks()) {
    if (const auto* context = dynamic_cast<const TaskContext*>(callback)) contexts.push_back(context);
  }
  const SetUpInterrupt* kept = &solver.setUpInterrupt();
  return [contexts = std::move(contexts), kept] {
    for (const TaskContext* context : contexts) {
      if (context->stopped() || context->group().stopRequested() || context->group().failed()) return true;
    }
    return kept->raised();
  };
}

}  // namespace bb_engine_task

BbEngineTask::BbEngineTask(BbEnvironment& environment)
    : BbTask(environment.solver(), environment.solver().messageBus()), environment_(environment) {
  subscribeSolutionRequests();
  optimizer_ = std::make_unique<BbOptimizer>(environment.model(), environment.parameters());
  statistics_ = std::make_unique<BFunctionalAttributes>(&environment.solver());
  statistics_->define<std::int64_t>("nbIterations",
                                    [this] { return std::int64_t{iterations_.load(std::memory_order_acquire)}; });
  statistics_->define<std::int64_t>("nbEvaluations",
                                    [this] { return std::int64_t{evaluations_.load(std::memory_order_acquire)}; });
  noteProgress();
}

BbEngineTask::~BbEngineTask() = default;

void BbEngineTask::noteProgress() {
  iterations_.store(optimizer_->iteration(), std::memory_order_release);
  evaluations_.store(optimizer_->function().evaluatedCount(), std::memory_order_release);
}

void BbEngineTask::run() {
  if (auto* os = trace(TraceChannel::Bb, 1)) *os << "Task started" << std::endl;
  publish();
  runStarting();
  // The solve's time limit counts from its start: the inner solves get no
  // more than what is left of it, and the loop ends when it passes.
  BbInterrupt& interrupt = optimizer_->interrupt();
  interrupt.setDeadline(environment_.solver().setUpInterrupt().deadline());
  // The task's thread is mostly inside inner solves, where it cannot poll:
  // the end of the solve reaches them through the watch.
  interrupt.watch(bb_engine_task::outerEndOf(*this, environment_.solver()));
  struct Unwatch {
    BbInterrupt& interrupt;
    ~Unwatch() { interrupt.unwatch(); }
  } unwatch{interrupt};
  restrictArguments();
  optimizer_->addIterationCallback([this] {
    noteProgress();
    publish();
    yield();
  });
  try {
    optimizer_->run();
  } catch (...) {
    // Nothing evaluated before the failure is lost: the best record is
    // published before the error ends the solve.
    noteProgress();
    publish();
    throw;
  }
  noteProgress();
  publish();
  runEnding();
  if (auto* os = trace(TraceChannel::Bb, 1)) *os << "Task ended" << std::endl;
}

void BbEngineTask::stop() { optimizer_->stop(); }

void BbEngineTask::restrictArguments() {
  BbProblem& problem = optimizer_->problem();
  BbFunction& function = optimizer_->function();
  const std::vector<std::pair<double, double>>& bounds = environment_.decisionBounds();
  for (std::uint32_t i = 0; i < function.argumentKinds.size(); ++i) {
    const std::uint32_t position = problem.decisionPosition(i);
    if (position >= bounds.size()) continue;
    // An empty pair: presolve proved nothing, the bounds stay.
    if (!(bounds[position].second >= bounds[position].first)) continue;
    // Presolve widens float bounds by its tolerance; a point beyond the
    // decision's own domain could not be assessed, so the bounds only
    // narrow.
    const double lo = std::max(function.argumentLower[i], bounds[position].first);
    const double hi = std::min(function.argumentUpper[i], bounds[position].second);
    if (hi < lo) continue;
    function.argumentLower[i] = lo;
    function.argumentUpper[i] = hi;
  }
}

void BbEngineTask::receiveInitialSolution(BSolution& solution) {
  using bb_engine_task::resultOf;
  BbFunction& function = optimizer_->function();
  if (environment_.parameters().get(param::bbInitialSolutionKept)) {
    const FunctionPoint initial = function.pointOfSolution(solution);
    optimizer_->importPoint(initial, [&function](const FunctionPoint& point) {
      function.checkImportedPoint(point);
      // The host evaluated this point outside the search: it costs the user
      // no evaluation of the budget.
      function.evaluationBudget += 1;
      return resultOf(function);
    });
    optimizer_->logIteration("Initial point");
  }
  if (BNativeFunctionData* data = bb_engine_task::firstSurrogateFunction(environment_.model())) {
    for (std::uint32_t k = 0; k < data->evaluationPointCount(); ++k) {
      const FunctionPoint evaluated = function.pointOfEvaluation(data->evaluationPointAt(k));
      optimizer_->importPoint(evaluated, [&function](const FunctionPoint& point) {
        function.checkImportedPoint(point);
        function.importedCount += 1;
        return resultOf(function);
      });
      optimizer_->logIteration("Evaluated point");
    }
  }
  noteProgress();
  publish();
}

void BbEngineTask::receiveSolution(const BDecisions& /*decisions*/, const BPrimalBounds& /*bounds*/) {}

bool BbEngineTask::publish() {
  const BbSolutionRecord& record = optimizer_->record();
  // No solution yet, or only an infeasible one.
  if (record.violationCount != 0) return false;
  const BModel& model = environment_.model();
  BPrimalBounds bounds(model);
  bounds.resetToInfinity();
  bounds.setInfeasibility(0);
  for (std::uint32_t i = 0; i < bounds.objectiveCount() && i < record.objectiveValues.size(); ++i) {
    const double value = record.objectiveValues[i];
    if (bounds.isIntObjective(i)) {
      bounds.setInt(i, toInt64Saturated(value));
    } else {
      bounds.setDouble(i, value);
    }
  }
  const std::vector<double>& point = record.point.coordinates;
  const bool published = publishCandidate(bounds, [&model, &point](BDecisions& out) {
    const std::vector<std::uint32_t>& decisions = model.decisions();
    for (std::uint32_t i = 0; i < decisions.size() && i < out.count() && i < point.size(); ++i) {
      if (bb_engine_task::isIntegral(model.op(decisions[i]))) {
        out.setIntClamped(i, toInt64Saturated(point[i]));
      } else {
        out.setDoubleClamped(i, point[i]);
      }
    }
  });
  if (!published) return false;
  setOwnPrimal(bounds);
  ++publishedCount_;
  return true;
}

BAttributes& BbEngineTask::statistics() { return *statistics_; }

std::int64_t BbEngineTask::iterationCount() const { return iterations_.load(std::memory_order_acquire); }

}  // namespace vorlan
