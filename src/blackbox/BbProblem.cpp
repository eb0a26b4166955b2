/*
 * Splits a model around its one expensive call: the constructor finds the call, turns the
 * expressions that use its results into constraint nodes, and strips those from a private copy
 * that can be solved without the call. Points then flow from argument coordinates to a full set of
 * decisions, either directly or through an inner solve, and on to assessment against the copy and
 * the nodes. Assessments share one scratch solution, so each one overwrites the last. After an
 * evaluation, noteEvaluation ranks the new point against the least violating one so far and passes
 * its objective values to the function's own record.
 */
#include "blackbox/BbProblem.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "blackbox/BbInnerSolverSetup.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/BSolution.h"
#include "model/ExprType.h"
#include "model/ObjectiveComparator.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// Serves three purposes: when two operands count as equal, when a violation counts as zero, and
// how much smaller an amount must be to count as an improvement.
constexpr double kBbViolationTolerance = 1e-6;
// Iterations allowed to the inner solve that completes the decisions that
// are not arguments of the call.
constexpr std::int64_t kCompletionIterationLimit = 250;

// The host function data of an externalFunction expression, when it uses
// surrogates.
BNativeFunctionData* surrogateFunction(const BModel& model, std::uint32_t f) {
  if (model.op(f) != op::kExternalFunction) return nullptr;
  auto* data = dynamic_cast<BNativeFunctionData*>(model.data(f));
  if (data == nullptr || !data->nativeFunctionUsesSurrogate()) return nullptr;
  return data;
}

// The operand count is tested first because operand 0, the called function, is read next.
bool isSurrogateCall(const BModel& model, std::uint32_t e) {
  return model.op(e) == op::kCall && model.operandCount(e) > 0 &&
         surrogateFunction(model, model.operandAt(e, 0)) != nullptr;
}

}  // namespace

// Nodes with fewer than two values keep r = 0. For example, geq at (1.5, 2) gives 2 - 1.5 = 0.5,
// while geq at (2, 1.5) gives max(-0.5, 0) = 0.
double violation(const BbConstraintNode& node, const std::vector<double>& values) {
  double r = 0.0;
  if (values.size() >= 2) {
    const double x = values[0];
    const double y = values[1];
    // max(d, 0) that keeps a NaN difference.
    const auto shortfall = [](double d) { return std::isnan(d) ? d : std::max(d, 0.0); };
    switch (node.operatorCode) {
      case op::kEq: r = std::fabs(x - y); break;
      case op::kNeq: r = approxEqual(x, y, kBbViolationTolerance) ? 1.0 : 0.0; break;
      case op::kGeq: r = shortfall(y - x); break;
      case op::kLeq: r = shortfall(x - y); break;
      // A strict comparison between equal values is violated by more than
      // the zero tolerance.
      case op::kGt: r = approxEqual(x, y, kBbViolationTolerance) ? 3 * kBbViolationTolerance : shortfall(y - x); break;
      case op::kLt: r = approxEqual(x, y, kBbViolationTolerance) ? 3 * kBbViolationTolerance : shortfall(x - y); break;
      default: r = 0.0; break;
    }
  }
  return approxEqual(r, 0.0, kBbViolationTolerance) ? 0.0 : r;
}

// A scalar call is its own return value. An array call is not one: only the element accesses whose
// first operand is the call are, and each such access can get a return slot of its own.
bool BbProblem::isReturnValue(const BModel& model, std::uint32_t e) const {
  if (function_ == nullptr) return false;
  const std::uint32_t call = function_->callExpression;
  const bool arrayCall = inMask(masks::kArray, model.type(call));
  if (e == call) return !arrayCall;
  return arrayCall && model.op(e) == op::kAt && model.operandCount(e) > 0 && model.operandAt(e, 0) == call;
}

// memo: 0 unknown, 1 known not to depend on the call, 2 known to depend.
bool BbProblem::dependsOnCall(const BModel& model, std::uint32_t e, std::vector<std::uint8_t>& memo) const {
  // Only operands are tested for being return values, not e itself. An element access of an array
  // call therefore does not become a constraint node merely by reading the call. The memo must
  // have one entry per expression and is shared between queries, so expressions settled by one
  // query are not walked again by the next.
  if (function_ == nullptr) return false;
  if (memo[e] != 0) return memo[e] == 2;
  // An explicit stack: models can be deep. Each frame is an expression and
  // the next operand to look at.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{e, 0}};
  std::unordered_set<std::uint32_t> onStack{e};
  while (!stack.empty()) {
    auto& [x, next] = stack.back();
    const std::uint32_t n = model.operandCount(x);
    bool pushed = false;
    bool found = false;
    while (next < n) {
      // The increment is stored in the frame before any push, so when this expression is on top
      // again the walk resumes at the following operand.
      const std::uint32_t o = model.operandAt(x, next++);
      // The return-value test must come before the test for memo 1: an element access of the call
      // can itself be marked 1, yet whatever uses it depends on the call.
      if (isReturnValue(model, o) || memo[o] == 2) {
        found = true;
        break;
      }
      // Skipping operands that are already on the stack keeps a cycle from being walked forever.
      if (memo[o] == 1 || onStack.count(o) != 0) continue;
      stack.emplace_back(o, 0);
      onStack.insert(o);
      pushed = true;
      break;
    }
    // The push may have moved the stack's storage, so x and next may no longer be used; the loop
    // fetches the new top frame instead.
    if (pushed) continue;
    if (found) {
      // Everything on the stack reaches the call through this operand.
      for (const auto& frame : stack) memo[frame.first] = 2;
      return true;
    }
    memo[x] = 1;
    onStack.erase(x);
    stack.pop_back();
  }
  return memo[e] == 2;
}

// The order of the steps matters: the call must be known before dependence can be tested, return
// slots are registered before the copy is stripped, and readDecisions needs the finished nodes and
// the argument list. The scratch solution is created last, on the closed copy.
BbProblem::BbProblem(const BModel& userModel) {
  modelCopy_ = std::make_unique<BModel>(userModel);
  BModel& copy = *modelCopy_;

  // The call is found first: an expression may have been given the call as
  // an operand after its own creation, and it depends on the call all the
  // same.
  for (std::uint32_t e = 0; e < userModel.expressionCount() && function_ == nullptr; ++e) {
    if (!isSurrogateCall(userModel, e)) continue;
    // The descriptor calls the user model's host function; the copy must
    // never call it, so its calls give the undefined value from now on.
    function_ = std::make_unique<BbFunction>(userModel, e);
    // Operand 0 is the called function, so argument i of the call is operand i + 1.
    for (std::uint32_t j = 1; j < userModel.operandCount(e); ++j) {
      argumentExpressions_.push_back(userModel.operandAt(e, j));
    }
    if (auto* data = surrogateFunction(copy, copy.operandAt(e, 0))) {
      data->detachFunction();
      // The user's points are the optimizer's to import; the inner solves
      // narrow the copy's decisions, and a point outside them would fail the
      // check every solve makes of the points against the calls.
      data->discardEvaluationPoints();
    }
  }

  std::vector<std::uint8_t> memo(userModel.expressionCount(), 0);
  std::vector<std::uint32_t> nodeExpressions;
  // Without a surrogate call this loop does not run, and the problem has no constraint nodes.
  for (std::uint32_t e = 0; e < userModel.expressionCount() && function_ != nullptr; ++e) {
    if (e == function_->callExpression) continue;
    if (!dependsOnCall(userModel, e, memo)) continue;
    auto node = std::make_unique<BbConstraintNode>();
    node->operatorCode = userModel.op(e);
    for (std::uint32_t j = 0; j < userModel.operandCount(e); ++j) {
      const std::uint32_t o = userModel.operandAt(e, j);
      const bool returnValue = isReturnValue(userModel, o);
      if (returnValue) {
        const std::uint32_t slot = function_->registerReturnSlot(copy, o);
        function_->slotOfExpressionMap[o] = slot;
      }
      // The second field is fromModel: 0 makes later code take the value from the evaluated point,
      // 1 from the solution of the copy.
      node->operands.push_back({o, returnValue ? 0u : 1u});
    }
    constraintNodes_.push_back(std::move(node));
    nodeExpressions.push_back(e);
  }

  objectiveCount_ = static_cast<std::uint32_t>(userModel.objectives().size());
  for (std::uint32_t i = 0; i < objectiveCount_; ++i) {
    const std::uint32_t e = userModel.objectives()[i];
    objectives_.push_back(e);
    if (function_ == nullptr) continue;
    // An objective that is a return value is linked to its slot in both directions. The others
    // keep no slot, and objectiveValues computes them from the copy.
    if (isReturnValue(userModel, e)) {
      const std::uint32_t slot = function_->registerReturnSlot(copy, e);
      function_->objectiveSlot[i] = slot;
      function_->objectiveOfSlotMap[slot] = i;
    }
    function_->minimizeObjective[i] = userModel.objectiveDirection(i) == ObjectiveDirection::Minimize ? 1u : 0u;
  }

  finishModelCopy(userModel, nodeExpressions);
  readDecisions();

  solution_ = std::make_unique<BSolution>(copy);
  // The starting record is the worst possible: everything violated, by an infinite amount, with
  // status 2. When there are no constraints and no nodes the count starts at 0, which
  // noteEvaluation takes as feasibility already reached.
  bestViolationCount_ = static_cast<std::uint32_t>(constraintNodes_.size() + copy.constraints().size());
  bestViolationAmount_ = std::numeric_limits<double>::infinity();
  bestViolationStatus_ = 2;
  bestChanged_ = false;
}

BbProblem::~BbProblem() = default;

void BbProblem::finishModelCopy(const BModel& userModel, const std::vector<std::uint32_t>& nodeExpressions) {
  BModel& copy = *modelCopy_;
  if (copy.closed()) copy.reopen();
  for (std::uint32_t e : nodeExpressions) {
    const auto& constraints = copy.constraints();
    // Walking from the back keeps the positions still to be visited valid after a removal, and it
    // also removes an expression that was added as a constraint more than once.
    for (std::size_t p = constraints.size(); p-- > 0;) {
      if (constraints[p] == e) copy.removeConstraintAt(static_cast<std::uint32_t>(p));
    }
  }
  bool anyReturnValue = false;
  for (std::uint32_t e : objectives_) anyReturnValue = anyReturnValue || isReturnValue(userModel, e);
  // If any objective is a return value, the whole list is rebuilt from the ordinary ones in their
  // original order. Positions in the copy can then differ from the user's: with objectives (call,
  // cost), cost moves from 1 to 0. Later code therefore looks objectives up by expression, not by
  // position in the copy.
  if (anyReturnValue) {
    while (!copy.objectives().empty()) {
      copy.removeObjectiveAt(static_cast<std::uint32_t>(copy.objectives().size() - 1));
    }
    for (std::uint32_t i = 0; i < objectiveCount_; ++i) {
      if (!isReturnValue(userModel, objectives_[i])) copy.addObjective(objectives_[i], userModel.objectiveDirection(i));
    }
    // With no ordinary objective left, a constant 0 stands in, and its threshold of 0 is already
    // met by every assignment.
    if (copy.objectives().empty()) {
      copy.addObjective(copy.intConstant(0), ObjectiveDirection::Minimize);
      copy.setIntObjectiveThreshold(0, 0);
    }
  }
  copy.close();
}

// Besides recording positions, this decides whether completing a point can change once the
// function's values are known. That is so when the model side of some node reaches a decision that
// is not an argument: for call <= z + 1 with z free, the returned value limits z.
void BbProblem::readDecisions() {
  const BModel& copy = *modelCopy_;
  const std::unordered_set<std::uint32_t> arguments(argumentExpressions_.begin(), argumentExpressions_.end());
  std::vector<std::uint32_t> freeDecisions;
  const auto& decisions = copy.decisions();
  for (std::uint32_t p = 0; p < decisions.size(); ++p) {
    decisionPosition_[decisions[p]] = p;
    if (arguments.count(decisions[p]) == 0) freeDecisions.push_back(decisions[p]);
  }
  allDecisionsAreArguments_ = freeDecisions.empty();
  if (allDecisionsAreArguments_) return;
  for (const auto& node : constraintNodes_) {
    for (const BbNodeOperand& operand : node->operands) {
      if (operand.fromModel == 0) continue;
      for (std::uint32_t d : freeDecisions) {
        if (copy.reaches(operand.expression, d)) {
          recompleteAfterEvaluation_ = true;
          return;
        }
      }
    }
  }
}

std::uint32_t BbProblem::decisionPosition(std::uint32_t argument) const {
  if (argument >= argumentExpressions_.size()) {
    throw VorlanError("Argument " + std::to_string(argument) + " does not exist: the black-box call has " +
                      std::to_string(argumentExpressions_.size()) + " arguments.");
  }
  const auto it = decisionPosition_.find(argumentExpressions_[argument]);
  if (it == decisionPosition_.end()) {
    throw VorlanError("Argument " + std::to_string(argument) + " of the black-box call (expression " +
                      std::to_string(argumentExpressions_[argument]) + ") is not a decision.");
  }
  return it->second;
}

// Arguments are looked up by decision position, because the call's argument order need not match
// the decision order. A coordinate list that is too short throws from at().
FunctionPoint BbProblem::toFunctionPoint(const SolutionPoint& point) const {
  FunctionPoint result;
  result.coordinates.reserve(argumentExpressions_.size());
  for (std::uint32_t i = 0; i < argumentExpressions_.size(); ++i) {
    result.coordinates.push_back(point.coordinates.at(decisionPosition(i)));
  }
  return result;
}

SolutionPoint BbProblem::toSolutionPoint(const FunctionPoint& point) const {
  SolutionPoint result;
  result.status = 0;
  if (allDecisionsAreArguments_) {
    // The zeros are only placeholders: in this branch every decision is an argument, so the loop
    // overwrites each entry. If a decision is passed to the call twice, the later coordinate wins.
    result.coordinates.assign(modelCopy_->decisions().size(), 0.0);
    for (std::uint32_t i = 0; i < argumentExpressions_.size(); ++i) {
      result.coordinates[decisionPosition(i)] = point.coordinates.at(i);
    }
    return result;
  }

  // The other decisions are completed by an inner solve with the arguments
  // fixed (and, once the function has been evaluated there, the constraint
  // nodes written on the returned values).
  BCorvane inner(nullptr, modelCopy_.get());
  BModel& model = inner.model();
  if (model.closed()) model.reopen();
  // Expression indices of the copy are used directly in the inner model, which relies on both
  // numbering expressions alike.
  for (std::uint32_t i = 0; i < argumentExpressions_.size(); ++i) {
    const std::uint32_t eq = model.createExpression(op::kEq);
    model.addOperand(eq, argumentExpressions_[i]);
    model.addOperand(eq, model.doubleConstant(point.coordinates.at(i)));
    model.addConstraint(eq);
  }
  // A point without return values is completed from its arguments alone. After evaluation each
  // node is rebuilt with the returned numbers as constants: call <= z with a returned 3.5 becomes
  // 3.5 <= z.
  if (!constraintNodes_.empty() && !point.returnValues.empty()) {
    for (const auto& node : constraintNodes_) {
      const std::uint32_t c = model.createExpression(static_cast<std::uint8_t>(node->operatorCode));
      for (const BbNodeOperand& operand : node->operands) {
        if (operand.fromModel != 0) {
          model.addOperand(c, operand.expression);
        } else {
          const std::uint32_t slot = function_->slotOfExpression(operand.expression).position;
          model.addOperand(c, model.doubleConstant(point.returnValues.at(slot)));
        }
      }
      model.addConstraint(c);
    }
  }
  applyBaseSetup(inner.parameters());
  // Set after the base setup, so this limit holds whatever the setup chose.
  inner.parameters().setLlong("iterationLimit", kCompletionIterationLimit);
  interrupt_->close(inner);
  interrupt_->solve(inner);
  BSolution* solution = inner.solution();
  // The values are read whatever the outcome of the solve, and the status stays 0. Judging
  // feasibility is left to toAssessedSolutionPoint or assessViolations.
  for (std::uint32_t d : model.decisions()) result.coordinates.push_back(solution->doubleValue(d));
  return result;
}

std::int32_t BbProblem::pointStatus(BSolution& solution) {
  solution.ensureStatus();
  const SolutionStatus status = solution.comparator().status(0.0);
  return status == SolutionStatus::Feasible || status == SolutionStatus::Optimal ? 1 : 2;
}

SolutionPoint BbProblem::toAssessedSolutionPoint(const FunctionPoint& point) {
  SolutionPoint result = toSolutionPoint(point);
  result.status = pointStatus(assess(result));
  return result;
}

// Returns the shared scratch solution, so the reference shows this point only until the next
// assess, including those made inside assessViolations and objectiveValues. Coordinates must be in
// the copy's decision order.
BSolution& BbProblem::assess(const SolutionPoint& point) {
  BSolution& s = *solution_;
  s.clear();
  const auto& decisions = modelCopy_->decisions();
  for (std::uint32_t p = 0; p < decisions.size(); ++p) {
    const std::uint32_t e = decisions[p];
    const double x = point.coordinates.at(p);
    if (modelCopy_->op(e) == op::kFloat) {
      s.setDoubleChecked(e, x);
    } else {
      // The cast drops any fraction, so 2.9 would be stored as 2; coordinates of non-float
      // decisions are meant to hold whole numbers.
      s.setIntChecked(e, static_cast<std::int64_t>(x));
    }
    s.setAssigned(e, true);
  }
  return s;
}

BbViolationAssessment BbProblem::assessViolations(const FunctionPoint& functionPoint,
                                                  const SolutionPoint& solutionPoint,
                                                  const OperandValue& operandValue) {
  BSolution& s = assess(solutionPoint);
  s.ensureStatus();
  std::uint32_t a = 0;
  for (std::uint32_t c : modelCopy_->constraints()) {
    if (s.isViolated(c)) ++a;
  }
  std::uint32_t n = 0;
  double m = 0.0;
  std::vector<double> values;
  for (const auto& node : constraintNodes_) {
    values.clear();
    for (std::uint32_t j = 0; j < node->operands.size(); ++j) {
      const BbNodeOperand& operand = node->operands[j];
      values.push_back(operand.fromModel != 0 ? s.doubleValue(operand.expression)
                                              : operandValue(functionPoint, *node, j));
    }
    const double v = violation(*node, values);
    if (approxEqual(v, 0.0, kBbViolationTolerance)) continue;
    ++n;
    // The maximum moves only on a clear increase, and a NaN never raises it because v > m is then
    // false.
    if (v > m && !approxEqual(v, m, kBbViolationTolerance)) m = v;
  }
  // The amount covers constraint nodes only, while the count covers both kinds. One violated model
  // constraint plus nodes violated by 0.5 and 0.2 gives count 3, amount 0.5 and status 2.
  return {a + n, m, a != 0 ? 2 : (n != 0 ? 1 : 0)};
}

std::vector<double> BbProblem::objectiveValues(const FunctionPoint& point) {
  // Completes the point again, which can run an inner solve, and replaces the contents of the
  // scratch solution.
  BSolution& s = assess(toSolutionPoint(point));
  std::vector<double> values;
  values.reserve(objectiveCount_);
  for (std::uint32_t i = 0; i < objectiveCount_; ++i) {
    const std::uint32_t slot = function_ != nullptr ? function_->objectiveSlot[i] : kBbNone;
    values.push_back(slot != kBbNone ? point.returnValues.at(slot) : s.doubleValue(objectives_[i]));
  }
  return values;
}

void BbProblem::noteEvaluation(const SolutionPoint& point) {
  // Cleared before the early return, so an invalid evaluation does not leave the previous change
  // reported.
  bestChanged_ = false;
  if (function_ == nullptr || function_->lastInvalid) return;
  const FunctionPoint& last = *function_->validPoints.back();
  const BbFunction& function = *function_;
  const BbViolationAssessment r =
      assessViolations(last, point, [&function](const FunctionPoint& fp, const BbConstraintNode& node, std::uint32_t j) {
        return fp.returnValues.at(function.slotOfExpression(node.operands[j].expression).position);
      });
  // Once a point without violations has been recorded the count is 0, and this ranking stops for
  // good.
  if (bestViolationCount_ != 0) {
    // Status is compared first, then count, then amount. Four violated nodes (status 1) therefore
    // beat a single violated model constraint (status 2), and the amount only breaks ties when it
    // is smaller by more than the tolerance.
    const bool better = r.status < bestViolationStatus_ ||
                        (r.status == bestViolationStatus_ && r.count < bestViolationCount_) ||
                        (r.status == bestViolationStatus_ && r.count == bestViolationCount_ &&
                         bestViolationAmount_ > r.amount &&
                         !approxEqual(r.amount, bestViolationAmount_, kBbViolationTolerance));
    if (better) {
      bestViolationStatus_ = r.status;
      bestViolationCount_ = r.count;
      bestViolationAmount_ = r.amount;
      if (r.count != 0) {
        bestInfeasiblePoint_ = std::make_unique<FunctionPoint>(last);
        bestChanged_ = true;
      } else {
        // A feasible point ends the need for a least violating one, so the stored point is dropped
        // and bestChanged_ stays false.
        bestInfeasiblePoint_.reset();
      }
    }
  }
  // Runs for every valid evaluation, even when the ranking above was skipped; the flag tells the
  // function whether the point violates anything.
  function_->updateBestFeasible(r.count != 0, objectiveValues(last));
}

}  // namespace vorlan
