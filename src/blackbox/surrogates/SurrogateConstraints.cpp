/*
 * Builds inner optimization models in which each return-value operand of a black-box constraint is
 * replaced by its current surrogate's prediction plus a margin shift, and runs the two inner
 * solves that put distance from the evaluated points ahead of the problem's analytic objectives.
 * Predictions come through the manager, so the sets concerned must be fitted before constraints
 * are written or operands predicted. The margin is read at that moment, so a later change affects
 * only models built afterwards. Objectives count in the order they are added, which is why the
 * sequence of calls in each solve matters.
 */
#include "blackbox/surrogates/SurrogateConstraints.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "blackbox/BbFunction.h"
#include "blackbox/BbInnerSolve.h"
#include "blackbox/BbProblem.h"
#include "blackbox/surrogates/Surrogate.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// The narrowest argument range; an unordered pair of bounds counts as
// [1, -1], width -2. Zero without arguments.
double narrowestWidth(const BbFunction& function) {
  // Without this return the infinite starting width would come out for a function without
  // arguments.
  if (function.argumentLower.empty()) return 0.0;
  double width = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < function.argumentLower.size(); ++i) {
    const double lo = function.argumentLower[i];
    const double hi = function.argumentUpper[i];
    // Ranges [0, 10] and [2, 5] give 3. A NaN bound fails hi >= lo and so counts as unordered too.
    width = std::min(width, hi >= lo ? hi - lo : -2.0);
  }
  return width;
}

// Operands are added in the order x, y, which matters for kSub: it stands for x - y.
std::uint32_t constraintBinary(BModel& model, std::uint8_t code, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t e = model.createExpression(code);
  model.addOperand(e, x);
  model.addOperand(e, y);
  return e;
}

// The violation of a comparison between x and y as an expression to
// minimize.
std::uint32_t violationObjective(BModel& model, std::uint32_t code, std::uint32_t x, std::uint32_t y) {
  switch (code) {
    case op::kEq: {
      const std::uint32_t e = model.createExpression(op::kAbs);
      model.addOperand(e, constraintBinary(model, op::kSub, x, y));
      return e;
    }
    case op::kNeq: return constraintBinary(model, op::kEq, x, y);
    case op::kGeq:
    // For x >= y at x = 3, y = 5 this is max(5 - 3, 0) = 2. The clamp at 0 stops the search from
    // gaining anything by satisfying the comparison with more slack than needed.
    case op::kGt: return constraintBinary(model, op::kMax, constraintBinary(model, op::kSub, y, x), model.doubleConstant(0.0));
    case op::kLeq:
    case op::kLt: return constraintBinary(model, op::kMax, constraintBinary(model, op::kSub, x, y), model.doubleConstant(0.0));
    default: return model.doubleConstant(0.0);
  }
}

// The objectives of the problem that are no return values of the function,
// in order, with their directions.
void addAnalyticObjectives(BModel& model, const BbProblem& problem) {
  const BbFunction& function = *problem.function();
  const std::vector<std::uint32_t>& objectives = problem.objectives();
  for (std::size_t i = 0; i < objectives.size(); ++i) {
    // Only objectives without a return slot can be added as they stand; the others would need a
    // surrogate, which these solves do without.
    if (function.objectiveSlot.at(i) != kBbNone) continue;
    model.addObjective(objectives[i], function.minimizeObjective.at(i) == 1 ? ObjectiveDirection::Minimize
                                                                             : ObjectiveDirection::Maximize);
  }
}

}  // namespace

SurrogateConstraints::SurrogateConstraints(BbProblem& problem, BbSearchBox& searchBox, SurrogateManager& manager,
                                           const BParameters& parameters)
    : problem(&problem), searchBox(&searchBox), manager(&manager), parameters(&parameters) {
  const BbFunction& function = *problem.function();
  // With a narrowest range of [0, 10] the margin is 0.01. When the parameter is off, it keeps its
  // initial 0 and shift adds nothing.
  if (parameters.getBool("bbUseConstraintsMargin")) margin = 0.001 * narrowestWidth(function);
  initialMargin = margin;
  // Five arguments give 2 * sqrt(5) = 4.47, rounded up to 5.
  period = static_cast<std::int64_t>(std::ceil(2.0 * std::sqrt(static_cast<double>(function.argumentKinds.size()))));
}

// Both operands move against the comparison, so when both are return values the gap required
// between the predictions is twice the margin: with margin 0.5, x >= y asks for s(x) - s(y) >= 1.
double SurrogateConstraints::shift(const BbConstraintNode& node, std::uint32_t operand) const {
  switch (node.operatorCode) {
    case op::kGeq:
    case op::kGt: return operand == 0 ? -margin : margin;
    case op::kLeq:
    case op::kLt: return operand == 0 ? margin : -margin;
    default: return 0.0;
  }
}

std::uint32_t SurrogateConstraints::operandExpression(BCorvane& inner, const BbConstraintNode& node,
                                                      std::uint32_t operand) const {
  const BbNodeOperand& o = node.operands.at(operand);
  // An analytic operand is computed exactly by the inner model, so it gets no shift; a constraint
  // against one is tightened by a single margin.
  if (o.fromModel != 0) return o.expression;
  BModel& model = inner.model();
  const std::uint32_t prediction = manager->currentSurrogate(o.expression).buildExpression(inner);
  return constraintBinary(model, op::kSum, prediction, model.doubleConstant(shift(node, operand)));
}

void SurrogateConstraints::addBbConstraints(BCorvane& inner, bool soft) const {
  BModel& model = inner.model();
  for (const auto& node : problem->constraintNodes()) {
    std::vector<std::uint32_t> operands;
    for (std::uint32_t j = 0; j < node->operands.size(); ++j) operands.push_back(operandExpression(inner, *node, j));
    if (soft) {
      // The pair of operands is needed for a violation; a node with fewer adds the constant 0, so
      // there is still one objective per node.
      const std::uint32_t objective = operands.size() >= 2
                                          ? violationObjective(model, node->operatorCode, operands[0], operands[1])
                                          : model.doubleConstant(0.0);
      model.addObjective(objective, ObjectiveDirection::Minimize);
    } else {
      const std::uint32_t c = model.createExpression(static_cast<std::uint8_t>(node->operatorCode));
      for (std::uint32_t e : operands) model.addOperand(c, e);
      model.addConstraint(c);
    }
  }
}

double SurrogateConstraints::violation(const BbConstraintNode& node, const std::vector<double>& values) {
  // The qualification is needed: a plain call to violation would find this member function again
  // and recurse without end.
  return vorlan::violation(node, values);
}

double SurrogateConstraints::predictedOperand(const FunctionPoint& point, const BbConstraintNode& node,
                                              std::uint32_t operand) const {
  const BbReturnSlot& slot = problem->function()->slotOfExpression(node.operands.at(operand).expression);
  // Uses the same shift as operandExpression, so at an unchanged margin the number matches what
  // the inner model compared. A prediction of 10 with margin 0.5 on operand 0 of a geq node gives
  // 9.5.
  return manager->currentSurrogate(slot.expression).predict(point) + shift(node, operand);
}

SolutionPoint SurrogateConstraints::constrainedOptimize(bool soft) const {
  BbInnerSolve inner(*problem, searchBox);
  // Comes before the other objectives so that soft violations outrank the distance, and the
  // distance in turn outranks the analytic objectives.
  addBbConstraints(inner.solver(), soft);
  addMaxMinDistanceObjective(inner.model(), *problem, 2);
  addAnalyticObjectives(inner.model(), *problem);
  inner.configure(*parameters);
  return inner.solve();
}

// Needs no manager and reads no surrogate, so it can run before any set is fitted.
SolutionPoint randomDiversifyInner(BbProblem& problem, const BbSearchBox& searchBox, const BParameters& parameters) {
  BbInnerSolve inner(problem, &searchBox);
  addMaxMinDistanceObjective(inner.model(), problem, 2);
  addAnalyticObjectives(inner.model(), problem);
  inner.configure(parameters);
  return inner.solve();
}

}  // namespace vorlan
