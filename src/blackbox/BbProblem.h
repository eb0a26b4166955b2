// The black-box optimizer's view of the user model.
//
// The model calls one expensive host function (an external function with
// surrogate use enabled) exactly once. BbProblem finds that call and its
// argument decisions, the objectives that are return values of the call, and
// the expressions that depend on the call (the constraint nodes). It keeps a
// copy of the model without anything that involves the call and with the host
// function detached, so that the rest of the model can be evaluated and
// optimized without ever calling the user function.
//
// It converts points between function space (one coordinate per argument of
// the call) and solution space (one coordinate per decision of the copy),
// assesses a point's feasibility and violations, computes its objective
// values, and keeps the least violating point while no feasible one exists.
//
// Expression indices are the same in the user model and in its copy.
//
// Every inner solve over the problem (the completion here, those of the
// surrogates, initializers and diversifiers) runs through the problem's
// interrupt, so that a stop or the deadline of the run reaches it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbInterrupt.h"
#include "blackbox/BbPoints.h"

namespace vorlan {

class BModel;
class BSolution;

// One operand of a constraint node: fromModel is 1 for an ordinary model
// expression, 0 for a return value of the function.
struct BbNodeOperand {
  std::uint32_t expression;
  std::uint32_t fromModel;
};

// An expression of the user model that depends on the call. In a checked
// model it is a comparison that is a constraint; any other operator has
// violation 0.
struct BbConstraintNode {
  std::uint32_t operatorCode;
  std::vector<BbNodeOperand> operands;
};

// Violations of a point: their number, the largest constraint-node
// violation, and 0 feasible, 1 only constraint nodes violated, 2 model
// constraints violated.
struct BbViolationAssessment {
  std::uint32_t count;
  double amount;
  std::int32_t status;
};

// The violation of a node at operand values `values` (x, y the first two):
// |x - y| for eq, 1 for neq between equal values, the shortfall for geq and
// leq, 3e-6 for a strict comparison between equal values; anything within
// 1e-6 of 0 is 0. Any other operator gives 0.
double violation(const BbConstraintNode& node, const std::vector<double>& values);

class BbProblem {
public:
  // The value of return-value operand j of a node at a point.
  using OperandValue = std::function<double(const FunctionPoint&, const BbConstraintNode&, std::uint32_t)>;

  // From the closed user model, which must outlive the problem: the
  // function's descriptor calls the user model's host function.
  explicit BbProblem(const BModel& userModel);
  ~BbProblem();
  BbProblem(const BbProblem&) = delete;
  BbProblem& operator=(const BbProblem&) = delete;

  // Position in the copy's decision list of argument i's decision;
  // VorlanError naming the argument when there is no such argument or it is
  // not a decision.
  std::uint32_t decisionPosition(std::uint32_t argument) const;

  // The argument coordinates of a solution point (no return values).
  FunctionPoint toFunctionPoint(const SolutionPoint& point) const;
  // All decisions of the copy, status 0: the arguments from the point, the
  // others (when there are any) completed by an inner solve.
  SolutionPoint toSolutionPoint(const FunctionPoint& point) const;
  // toSolutionPoint, then assessed: status 1 when the copy is feasible at
  // those values, else 2.
  SolutionPoint toAssessedSolutionPoint(const FunctionPoint& point);
  // The scratch solution with the point's decision values; the model's error
  // for a value outside a decision's bounds.
  BSolution& assess(const SolutionPoint& point);
  // Violated constraints of the copy plus violated constraint nodes, whose
  // return-value operands come from `operandValue`.
  BbViolationAssessment assessViolations(const FunctionPoint& functionPoint, const SolutionPoint& solutionPoint,
                                         const OperandValue& operandValue);
  // One value per objective of the user model.
  std::vector<double> objectiveValues(const FunctionPoint& point);
  // The best-point bookkeeping after an evaluation of the function's last
  // valid point, whose solution point is `point`.
  void noteEvaluation(const SolutionPoint& point);

  // The status rule of a solution of the copy (or of an inner solver): 1
  // when feasible or optimal, else 2.
  static std::int32_t pointStatus(BSolution& solution);

  const std::unordered_map<std::uint32_t, std::uint32_t>& decisionPositions() const noexcept {
    return decisionPosition_;
  }
  const std::vector<std::uint32_t>& argumentExpressions() const noexcept { return argumentExpressions_; }
  const std::vector<std::uint32_t>& objectives() const noexcept { return objectives_; }
  bool allDecisionsAreArguments() const noexcept { return allDecisionsAreArguments_; }
  bool recompleteAfterEvaluation() const noexcept { return recompleteAfterEvaluation_; }
  // Null when the model calls no surrogate-enabled function.
  BbFunction* function() noexcept { return function_.get(); }
  const BbFunction* function() const noexcept { return function_.get(); }
  const BModel& modelCopy() const noexcept { return *modelCopy_; }
  BSolution& solution() noexcept { return *solution_; }
  const std::vector<std::unique_ptr<BbConstraintNode>>& constraintNodes() const noexcept { return constraintNodes_; }
  const FunctionPoint* bestInfeasiblePoint() const noexcept { return bestInfeasiblePoint_.get(); }
  bool bestChanged() const noexcept { return bestChanged_; }
  std::uint32_t bestViolationCount() const noexcept { return bestViolationCount_; }
  double bestViolationAmount() const noexcept { return bestViolationAmount_; }
  std::int32_t bestViolationStatus() const noexcept { return bestViolationStatus_; }
  std::uint32_t objectiveCount() const noexcept { return objectiveCount_; }
  // The run's interrupt; not part of the problem's value, so reachable
  // from const views (the inner solves of const surrogates use it).
  BbInterrupt& interrupt() const noexcept { return *interrupt_; }

private:
  bool isReturnValue(const BModel& model, std::uint32_t e) const;
  bool dependsOnCall(const BModel& model, std::uint32_t e, std::vector<std::uint8_t>& memo) const;
  void finishModelCopy(const BModel& userModel, const std::vector<std::uint32_t>& nodeExpressions);
  void readDecisions();

  std::unordered_map<std::uint32_t, std::uint32_t> decisionPosition_;
  std::vector<std::uint32_t> argumentExpressions_;
  std::vector<std::uint32_t> objectives_;
  bool allDecisionsAreArguments_ = false;
  bool recompleteAfterEvaluation_ = false;
  std::unique_ptr<BbFunction> function_;
  std::unique_ptr<BModel> modelCopy_;
  std::unique_ptr<BSolution> solution_;
  std::vector<std::unique_ptr<BbConstraintNode>> constraintNodes_;
  std::unique_ptr<FunctionPoint> bestInfeasiblePoint_;
  bool bestChanged_ = false;
  std::uint32_t bestViolationCount_ = 0;
  double bestViolationAmount_ = 0.0;
  std::int32_t bestViolationStatus_ = 2;
  std::uint32_t objectiveCount_ = 0;
  std::unique_ptr<BbInterrupt> interrupt_ = std::make_unique<BbInterrupt>();
};

}  // namespace vorlan
