/*
 * Takes candidate points from solvers and heuristics, checks them on the expression graph and
 * announces the feasible ones to the registered callbacks. A point of the factored model is
 * postsolved, fitted to the graph's variables and evaluated; if it fits badly, its floats are
 * nudged across rounding steps. A point still violating constraints may go through the repair
 * function before it is rejected. The steps share one solution vector and one evaluator, so each
 * change of the values must be followed by a new evaluation before violations or objective are
 * read.
 */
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

// Objectives before the current one count as earlier ones as far as their optima are known, and
// each gets its reference value if the context stores one. With objective index 2 and one known
// objective, one reference is set.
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
  // Once stored, a NaN stays, because no later candidate compares greater than it.
  if (candidate > maximum || std::isnan(candidate)) maximum = candidate;
}

// A value of a DFF variable node: clamped into the node bounds, rounded on
// an Int node.
double fitToNode(const LightDff& dff, std::uint64_t node, double v) {
  v = clampToBounds(v, dff.lower[node], dff.upper[node]);
  // The slack rounds values just below one half up: 2.4999995 becomes 3.
  if (static_cast<DffNodeType>(dff.nodeType(node)) == DffNodeType::Int) v = std::floor(v + 0.500001);
  return v;
}

// How far, relative to max(1, |x|), a float is moved across a rounding
// step: past the widening of the rounding rows (1e-12 relative) and the
// solvers' placement on them, far inside the band between two steps.
constexpr double kRoundingStepMove = 1e-9;

bool roundsAFloat(const LightDff& dff, std::uint64_t node) {
  const auto type = static_cast<DffNodeType>(dff.nodeType(node));
  // The type test comes first because the operand is read on the right-hand side; callers make
  // sure the node has one.
  return (type == DffNodeType::Floor || type == DffNodeType::Ceil || type == DffNodeType::Round) &&
         !dff.isIntegerNode(dff.firstOperand(node));
}

// The Float variables (positions in dff.variables) that reach the operand
// of a floor, ceil or round of a float.
std::vector<std::uint64_t> roundedFloatVariables(const LightDff& dff) {
  // Walks down from the rounded operands with an explicit stack, so deep expressions do not use up
  // the call stack.
  std::vector<std::uint64_t> found;
  std::vector<bool> visited(dff.nbNodes, false);
  std::vector<std::uint64_t> pending;
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    if (dff.nbOperands(node) > 0 && roundsAFloat(dff, node)) pending.push_back(dff.firstOperand(node));
  }
  while (!pending.empty()) {
    const std::uint64_t node = pending.back();
    pending.pop_back();
    // Nodes can be shared between expressions; the mark keeps each from being expanded, and its
    // variable from being listed, twice.
    if (node >= dff.nbNodes || visited[node]) continue;
    visited[node] = true;
    if (static_cast<DffNodeType>(dff.nodeType(node)) == DffNodeType::Float) {
      if (dff.variableOfNode[node] != kDffNone) found.push_back(dff.variableOfNode[node]);
      continue;
    }
    // Every operand is followed, whatever the operator, so a float counts even when it reaches the
    // rounding through sums, products or another rounding.
    for (std::uint64_t k = 0; k < dff.nbOperands(node); ++k) pending.push_back(dff.operand(node, k));
  }
  // Makes the order independent of how the stack was unwound.
  std::sort(found.begin(), found.end());
  return found;
}

// Whether an evaluation (violations, objective) beats another: fewer
// violations, then a lower objective, a NaN objective beaten by any other.
bool evaluationBeats(std::uint64_t violations, double objective, std::uint64_t otherViolations,
                     double otherObjective) {
  // Zero violations with objective 5 beat one violation with objective -100. Equal evaluations do
  // not beat each other, so the earlier candidate is kept on a tie.
  if (violations != otherViolations) return violations < otherViolations;
  if (std::isnan(objective)) return false;
  return std::isnan(otherObjective) || objective < otherObjective;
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
      evaluator(*model.parameters, solution),
      roundedFloats_(context.dff != nullptr ? solution_handler::roundedFloatVariables(*context.dff)
                                            : std::vector<std::uint64_t>()) {}

// Drops each occurrence of the pointer and does nothing if it is absent. The callback itself is
// not deleted.
void SolutionHandler::removeCallback(const Callback* callback) {
  callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), callback), callbacks.end());
}

std::vector<double> SolutionHandler::mapToDffVariables(const std::vector<double>& x) const {
  std::vector<double> y = x;
  postsolve->postsolve(*model, y);
  // The postsolved vector is cut or padded with zeros to one entry per graph variable, so the loop
  // below can index it by position.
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

// Runs the full check and publication without returning figures; a caller can still read them from
// the evaluator.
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
  // When the size already matches, x below refers to the caller's vector and nothing is copied.
  if (point.size() != model->nbVariables) {
    fitted.assign(point.begin(), point.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min<std::size_t>(point.size(), model->nbVariables)));
    fitted.resize(model->nbVariables, std::numeric_limits<double>::quiet_NaN());
  }
  const std::vector<double>& x = point.size() == model->nbVariables ? point : fitted;
  const CompensatedPair terms = model->objective.evaluate(x);
  const double constant = model->objective.constant;
  // Adds the constant while recovering the rounding error of the sum. With terms.sum = 1e16 and
  // constant = 1, d is 1e16, back is 0 and roundingError is 1, the part that d lost. The order of
  // operations matters: algebraic simplification would reduce the error term to zero.
  const double d = terms.sum + constant;
  const double back = d - terms.sum;
  const double roundingError = (terms.sum - (d - back)) + (constant - back);
  const double factoredObjective = (terms.error + roundingError) + d;
  const ViolationStatistics factored = model->computeViolationStats(x);

  const std::vector<double> y = mapToDffVariables(x);
  for (std::uint64_t i = 0; i < dff->nbVariables; ++i) solution->values[dff->variables[i]] = y[i];
  evaluateSolution();

  // Without lifted or relaxed nodes the two models should agree on a feasible point, so
  // differences are recorded as translation errors. This has to come before the rounding steps and
  // the repair, which change the point being compared. A NaN violation fails the test and records
  // nothing.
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
  if (factored.maxViolation <= model->parameters->epsilonFeas) crossRoundingSteps(factoredObjective);
  // Set just for the publication call, where the repair test reads it. Resetting it to NaN
  // afterwards keeps a later point given directly on the graph from being judged by this point's
  // relaxation.
  relaxedObjective_ = factoredObjective;
  publishIfFeasible();
  relaxedObjective_ = std::numeric_limits<double>::quiet_NaN();
  // The first two results describe the point as received; the graph's objective and violations
  // describe the point after any nudge or repair.
  if (objective != nullptr) *objective = factoredObjective;
  if (violationStatistics != nullptr) *violationStatistics = factored;
  if (dffObjective != nullptr) *dffObjective = evaluator.objective;
  if (violations != nullptr) *violations = evaluator.violationCount;
}

// Takes values already in the graph's variable order, so there is no postsolve and no move across
// rounding steps. Missing entries count as 0 before the fit, and surplus ones are ignored.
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

void SolutionHandler::crossRoundingSteps(double factoredObjective) {
  if (roundedFloats_.empty()) return;
  const double objective = evaluator.objective;
  const double scale = std::max({1.0, std::fabs(objective), std::fabs(factoredObjective)});
  // The difference is signed: a graph objective below the factored one is no reason to move. For
  // 16111 against 7359 the ratio is 8752 / 16111, about 0.54. A NaN objective fails the
  // comparison, so the moves are tried.
  if (evaluator.violationCount == 0 && (objective - factoredObjective) / scale <= model->parameters->gapLimit) return;
  std::vector<double> start(roundedFloats_.size());
  // Both directions start from these saved values, so the second move does not build on the first,
  // and direction 0 puts the point back.
  for (std::size_t k = 0; k < roundedFloats_.size(); ++k) start[k] = solution->values[dff->variables[roundedFloats_[k]]];
  const auto place = [&](int direction) {
    for (std::size_t k = 0; k < roundedFloats_.size(); ++k) {
      const std::uint64_t node = dff->variables[roundedFloats_[k]];
      const double x = start[k];
      // For example 2.9999999995 moves up by about 3e-9 to 3.0000000025, which takes its floor
      // from 2 to 3. Below magnitude 1 the move is a flat 1e-9.
      const double moved = x + direction * solution_handler::kRoundingStepMove * std::max(1.0, std::fabs(x));
      solution->values[node] = clampToBounds(moved, dff->lower[node], dff->upper[node]);
    }
  };
  std::uint64_t bestViolations = evaluator.violationCount;
  double bestObjective = objective;
  int best = 0;
  // The floats move together in one direction; mixed directions are not tried.
  for (const int direction : {1, -1}) {
    place(direction);
    evaluateSolution();
    if (solution_handler::evaluationBeats(evaluator.violationCount, evaluator.objective, bestViolations,
                                          bestObjective)) {
      bestViolations = evaluator.violationCount;
      bestObjective = evaluator.objective;
      best = direction;
    }
  }
  // The solution and evaluator still describe direction -1 here. Any other winner, including the
  // unmoved point, has to be placed and evaluated again.
  if (best == -1) return;  // the point evaluated last
  place(best);
  evaluateSolution();
}

bool SolutionHandler::repairRejected() {
  if (repair == nullptr || !*repair || model->parameters->fastBoundsMode) return false;
  // Only a point that would improve an incumbent is worth the LP.
  // On a graph that is not linear the check's objective reads each
  // comparison at the point, the relaxation's at its indicator: in
  // `f (load > 0)` a site left at 2.000004e-6 pays its charge in the first
  // (16111 for a relaxation's 7359), while the repair, which keeps the
  // comparison on the side the point sits next to, does not.
  double objective = evaluator.objective;
  // Written as a negated comparison so that a NaN graph objective is replaced too. With an
  // incumbent of 10000, a point checked at 16111 but relaxed at 7359 is still worth repairing.
  if (dff->isLinear == 0 && std::isfinite(relaxedObjective_) && !(objective <= relaxedObjective_)) {
    objective = relaxedObjective_;
  }
  // With no callbacks registered none_of is true, so no repair is attempted.
  if (std::isnan(objective) ||
      std::none_of(callbacks.begin(), callbacks.end(), [objective](Callback* c) { return c->bestValue() > objective; })) {
    return false;
  }
  // Kept for the trace line, since evaluating the repaired point overwrites the evaluator's
  // figures.
  const std::uint64_t violations = evaluator.violationCount;
  const double maxViolation = evaluator.maxViolation;
  std::optional<std::vector<double>> moved = (*repair)(solution->values);
  // The solution holds one value per graph node, so a result of another size cannot replace it.
  if (!moved || moved->size() != solution->values.size()) return false;
  // A repair that still violates leaves the point and its evaluation as
  // they were: the caller reads them.
  std::vector<double> rejected = std::move(solution->values);
  solution->values = std::move(*moved);
  evaluateSolution();
  if (evaluator.violationCount != 0) {
    solution->values = std::move(rejected);
    // Restoring the values is not enough, as the evaluator still holds the figures of the failed
    // repair.
    evaluateSolution();
    return false;
  }
  ++nbRepaired;
  if (model->traceLevel() >= solution_handler::kRejectionTraceLevel) {
    std::ostringstream line;
    line << "Solution repaired by the LP of its integers : " << violations << " violations, max " << maxViolation
         << "\n";
    model->trace(line.str());
  }
  return true;
}

void SolutionHandler::publishIfFeasible() {
  // The repair runs just for violating points. When it succeeds, the solution and evaluator
  // already hold the repaired point, so the code below publishes that one.
  if (evaluator.violationCount != 0 && !repairRejected()) {
    ++nbRejected;
    if (model->traceLevel() >= solution_handler::kRejectionTraceLevel) {
      std::ostringstream line;
      line << "Solution rejected by the model check : " << evaluator.violationCount << " violations, max "
           << evaluator.maxViolation << "\n";
      model->trace(line.str());
    }
    return;
  }
  // Counts feasible points, whether or not a callback finds them better than its incumbent.
  ++nbPublished;
  ++statistics->bb.feasible;
  const bool fastMode = model->parameters->fastBoundsMode;
  std::vector<double> best;
  for (Callback* callback : callbacks) {
    bool improves = false;
    if (fastMode) {
      // The buffer is reused across callbacks and must not carry over the previous one's values.
      best.clear();
      callback->bestObjectiveValues(best);
      improves = isLexicographicallyBetter(solution->values, best);
    } else {
      // The strict comparison rejects an equal objective, and also a NaN one.
      improves = callback->bestValue() > evaluator.objective;
    }
    if (!improves) continue;
    callback->onNewIncumbent();
    model->setObjectiveUpperBound(model->minTrackedValue());
  }
}

// Compares from the current objective onwards, first with a tolerance and then exactly. Values
// (5.0000001, 3) beat (5, 4), because the first pair counts as equal and the second decides.
bool SolutionHandler::isLexicographicallyBetter(const std::vector<double>& y, const std::vector<double>& best) const {
  const std::uint64_t first = context->objectiveIndex;
  const std::uint64_t count = dff->nbObjectives;
  const auto compared = [&](std::uint64_t j, double& a, double& b) {
    // Maximized objectives are negated, so smaller is better in both passes.
    const double s = dff->minimizeObjective[j] ? 1.0 : -1.0;
    a = s * y[dff->objectives[j]];
    b = s * best[j];
  };
  for (std::uint64_t j = first; j < count; ++j) {
    // An incumbent without a value for this objective loses, which covers an empty one. It also
    // means the second pass is reached only when every index fits in best.
    if (j >= best.size()) return true;
    double a = 0.0;
    double b = 0.0;
    compared(j, a, b);
    if (approxEqual(a, b, 1e-6)) continue;
    if (a > b) return false;
    if (a < b) return true;
  }
  // All objectives tied within the tolerance, so the first exact difference decides: (4.9999999,
  // 4) beats (5, 4), while identical values give false.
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
