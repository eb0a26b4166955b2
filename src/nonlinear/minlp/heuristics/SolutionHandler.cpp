#include "nonlinear/minlp/heuristics/SolutionHandler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "core/NumericHelpers.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/ViolationStatistics.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

namespace vorlan {

namespace {
namespace solution_handler {

// The trace level from which rejected points are traced.
constexpr int kRejectionTraceLevel = 2;

ObjectiveLevel levelOf(const DffObjectiveContext& context) {
  ObjectiveLevel level(*context.dff, context.objectiveIndex);
  level.nbEarlierObjectives = std::min<std::uint32_t>(context.nbKnownObjectives, context.objectiveIndex);
  for (std::uint32_t k = 0; k < level.nbEarlierObjectives && k < context.optimalValues.size(); ++k) {
    level.referenceValues[k] = context.optimalValues[k];
  }
  return level;
}

// Raises a maximum; a NaN candidate is stored too.
void raiseMaximum(double& maximum, double candidate) {
  if (candidate > maximum || std::isnan(candidate)) maximum = candidate;
}

// A value of a DFF variable node: clamped into the node bounds, rounded on
// an Int node.
double fitToNode(const LightDff& dff, std::uint64_t node, double v) {
  v = clampToBounds(v, dff.lower[node], dff.upper[node]);
  if (static_cast<DffNodeType>(dff.nodeType(node)) == DffNodeType::Int) v = std::floor(v + 0.500001);
  return v;
}

}  // namespace solution_handler
}  // namespace

SolutionHandler::SolutionHandler(FactoredModel& model, const DffObjectiveContext& context, DffSolution& solution,
                                 const PostsolveStack& postsolve, MinlpStatistics& statistics)
    : model(&model),
      dff(context.dff),
      context(&context),
      solution(&solution),
      postsolve(&postsolve),
      statistics(&statistics),
      level(solution_handler::levelOf(context)),
      evaluator(*model.parameters, solution) {}

void SolutionHandler::removeCallback(const Callback* callback) {
  callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), callback), callbacks.end());
}

std::vector<double> SolutionHandler::mapToDffVariables(const std::vector<double>& x) const {
  std::vector<double> y = x;
  postsolve->postsolve(*model, y);
  y.resize(dff->nbVariables, 0.0);
  for (std::uint64_t i = 0; i < dff->nbVariables; ++i) {
    y[i] = solution_handler::fitToNode(*dff, dff->variables[i], y[i]);
  }
  return y;
}

void SolutionHandler::evaluateSolution() {
  ++nbEvaluated;
  evaluator.evaluate();
  evaluator.computeStatistics(level);
}

void SolutionHandler::tryPoint(const std::vector<double>& point) {
  handleFactoredSolution(point, nullptr, nullptr, nullptr, nullptr);
}

void SolutionHandler::handleFactoredSolution(const std::vector<double>& point, double* objective,
                                             ViolationStatistics* violationStatistics, double* dffObjective,
                                             std::uint64_t* violations) {
  ScopedTimer timer(statistics->time.primal);
  // A solver's point may carry columns beyond the model's variables; a
  // short one gets NaN values, which no check accepts.
  std::vector<double> fitted;
  if (point.size() != model->nbVariables) {
    fitted.assign(point.begin(), point.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min<std::size_t>(point.size(), model->nbVariables)));
    fitted.resize(model->nbVariables, std::numeric_limits<double>::quiet_NaN());
  }
  const std::vector<double>& x = point.size() == model->nbVariables ? point : fitted;
  const CompensatedPair terms = model->objective.evaluate(x);
  const double constant = model->objective.constant;
  const double d = terms.sum + constant;
  const double back = d - terms.sum;
  const double roundingError = (terms.sum - (d - back)) + (constant - back);
  const double factoredObjective = (terms.error + roundingError) + d;
  const ViolationStatistics factored = model->computeViolationStats(x);

  const std::vector<double> y = mapToDffVariables(x);
  for (std::uint64_t i = 0; i < dff->nbVariables; ++i) solution->values[dff->variables[i]] = y[i];
  evaluateSolution();

  if (context->nbLiftedNodes == 0 && context->nbRelaxedNodes == 0 &&
      factored.maxViolation <= model->parameters->epsilonFeas) {
    MinlpStatistics::Errors& errors = statistics->errors;
    solution_handler::raiseMaximum(errors.reinjMax, evaluator.maxViolation);
    solution_handler::raiseMaximum(errors.reinjNb, static_cast<double>(evaluator.unsatisfiedCount));
    solution_handler::raiseMaximum(errors.reinjWeird, static_cast<double>(evaluator.integralityViolations));
    if (!std::isnan(evaluator.objective)) {
      solution_handler::raiseMaximum(errors.reinjObj, relativeAbsDifference(evaluator.objective, factoredObjective));
    }
  }
  publishIfFeasible();
  if (objective != nullptr) *objective = factoredObjective;
  if (violationStatistics != nullptr) *violationStatistics = factored;
  if (dffObjective != nullptr) *dffObjective = evaluator.objective;
  if (violations != nullptr) *violations = evaluator.violationCount;
}

void SolutionHandler::handleDffSolution(const std::vector<double>& y, double* dffObjective,
                                        std::uint64_t* violations) {
  for (std::uint64_t i = 0; i < dff->nbVariables; ++i) {
    const std::uint64_t node = dff->variables[i];
    solution->values[node] = solution_handler::fitToNode(*dff, node, i < y.size() ? y[i] : 0.0);
  }
  evaluateSolution();
  publishIfFeasible();
  if (dffObjective != nullptr) *dffObjective = evaluator.objective;
  if (violations != nullptr) *violations = evaluator.violationCount;
}

void SolutionHandler::publishIfFeasible() {
  if (evaluator.violationCount != 0) {
    ++nbRejected;
    if (model->traceLevel() >= solution_handler::kRejectionTraceLevel) {
      std::ostringstream line;
      line << "Solution rejected by the model check : " << evaluator.violationCount << " violations, max "
           << evaluator.maxViolation << "\n";
      model->trace(line.str());
    }
    return;
  }
  ++nbPublished;
  ++statistics->bb.feasible;
  const bool fastMode = model->parameters->fastBoundsMode;
  std::vector<double> best;
  for (Callback* callback : callbacks) {
    bool improves = false;
    if (fastMode) {
      best.clear();
      callback->bestObjectiveValues(best);
      improves = isLexicographicallyBetter(solution->values, best);
    } else {
      improves = callback->bestValue() > evaluator.objective;
    }
    if (!improves) continue;
    callback->onNewIncumbent();
    model->setObjectiveUpperBound(model->minTrackedValue());
  }
}

bool SolutionHandler::isLexicographicallyBetter(const std::vector<double>& y, const std::vector<double>& best) const {
  const std::uint64_t first = context->objectiveIndex;
  const std::uint64_t count = dff->nbObjectives;
  const auto compared = [&](std::uint64_t j, double& a, double& b) {
    const double s = dff->minimizeObjective[j] ? 1.0 : -1.0;
    a = s * y[dff->objectives[j]];
    b = s * best[j];
  };
  for (std::uint64_t j = first; j < count; ++j) {
    if (j >= best.size()) return true;
    double a = 0.0;
    double b = 0.0;
    compared(j, a, b);
    if (approxEqual(a, b, 1e-6)) continue;
    if (a > b) return false;
    if (a < b) return true;
  }
  for (std::uint64_t j = first; j < count; ++j) {
    double a = 0.0;
    double b = 0.0;
    compared(j, a, b);
    if (a < b) return true;
    if (a > b) return false;
  }
  return false;
}

}  // namespace vorlan
