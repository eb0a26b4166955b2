/*
 * Turns the problem's model copy into a private optimization model and reads its solution back as
 * a point. Construction strips the objectives, callers add their own and configure, and solve
 * hands the solver to the problem's interrupt for closing and solving. The free functions build
 * distance expressions inside such a model, and the max-min objective combines one of them per
 * evaluated point.
 */
#include "blackbox/BbInnerSolve.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbInnerSolverSetup.h"
#include "blackbox/BbInterrupt.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

BbInnerSolve::BbInnerSolve(const BbProblem& problem, const BbSearchBox* searchBox)
    : problem_(&problem), solver_(std::make_unique<BCorvane>(nullptr, &problem.modelCopy())) {
  BModel& inner = solver_->model();
  // Objectives and bounds are edited next, which needs an open model; the copy may arrive closed.
  if (inner.closed()) inner.reopen();
  while (!inner.objectives().empty()) {
    // Taking the last index leaves the remaining indices unchanged, and the size is read again on
    // each pass.
    inner.removeObjectiveAt(static_cast<std::uint32_t>(inner.objectives().size() - 1));
  }
  if (searchBox != nullptr) searchBox->applyTo(inner);
}

BbInnerSolve::~BbInnerSolve() = default;

BModel& BbInnerSolve::model() noexcept { return solver_->model(); }

BParameters& BbInnerSolve::parameters() noexcept { return solver_->parameters(); }

// Passes the model along because its decisions, constraints and objectives can steer the setup;
// anything added later is not taken into account.
void BbInnerSolve::configure(const BParameters& outer) {
  configureInner(solver_->parameters(), outer, solver_->model());
}

// Call after configure: the interrupt caps the time limit and thread count found in the parameters
// at that moment, so configuring later would overwrite the caps.
SolutionPoint BbInnerSolve::solve() {
  problem_->interrupt().close(*solver_);
  problem_->interrupt().solve(*solver_);
  BSolution& solution = *solver_->solution();
  SolutionPoint point;
  const std::vector<std::uint32_t>& decisions = solver_->model().decisions();
  point.coordinates.reserve(decisions.size());
  for (std::uint32_t d : decisions) point.coordinates.push_back(solution.doubleValue(d));
  point.status = BbProblem::pointStatus(solution);
  return point;
}

// For arguments at (3, 1) and a point (1, 4) the expression evaluates to 4 + 9 = 13. No square
// root is taken, which leaves the order of distances unchanged. The point needs at least one
// coordinate per argument, otherwise the checked access throws; without arguments the sum has no
// operands.
std::uint32_t squaredDistanceExpression(BModel& model, const std::vector<std::uint32_t>& arguments,
                                        const Point& point) {
  const std::uint32_t sum = model.createExpression(op::kSum);
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::uint32_t difference = model.createExpression(op::kSub);
    model.addOperand(difference, arguments[k]);
    model.addOperand(difference, model.doubleConstant(point.coordinates.at(k)));
    const std::uint32_t square = model.createExpression(op::kPow);
    model.addOperand(square, difference);
    model.addOperand(square, model.intConstant(2));
    model.addOperand(sum, square);
  }
  return sum;
}

// With arguments (3, 1) and point (1, 4), norm 0 gives 2, norm 1 gives 2 + 3 = 5, and other norms
// give 13.
std::uint32_t distanceExpression(BModel& model, const std::vector<std::uint32_t>& arguments, const Point& point,
                                 std::uint32_t norm) {
  if (norm != 0 && norm != 1) return squaredDistanceExpression(model, arguments, point);
  const std::uint32_t sum = model.createExpression(op::kSum);
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::uint32_t p = model.doubleConstant(point.coordinates.at(k));
    if (norm == 0) {
      const std::uint32_t differs = model.createExpression(op::kNeq);
      model.addOperand(differs, arguments[k]);
      model.addOperand(differs, p);
      model.addOperand(sum, differs);
    } else {
      const std::uint32_t difference = model.createExpression(op::kSub);
      model.addOperand(difference, arguments[k]);
      model.addOperand(difference, p);
      const std::uint32_t magnitude = model.createExpression(op::kAbs);
      model.addOperand(magnitude, difference);
      model.addOperand(sum, magnitude);
    }
  }
  return sum;
}

std::uint32_t addMaxMinDistanceObjective(BModel& model, const BbProblem& problem, std::uint32_t norm) {
  const BbFunction* function = problem.function();
  std::uint32_t objective;
  if (function == nullptr || function->evaluatedCount() == 0) {
    // A constant stands in for a minimum that would have no operands, so the model still receives
    // an objective.
    objective = model.doubleConstant(0.0);
  } else {
    objective = model.createExpression(op::kMin);
    const std::vector<std::uint32_t>& arguments = problem.argumentExpressions();
    for (const FunctionPointStore* store : {&function->validPoints, &function->invalidPoints}) {
      // The model grows with the evaluated points: 50 points and 3 arguments under the squared
      // norm add 50 sums, 150 differences and 150 powers.
      for (const auto& point : *store) model.addOperand(objective, distanceExpression(model, arguments, *point, norm));
    }
  }
  model.addObjective(objective, ObjectiveDirection::Maximize);
  return objective;
}

}  // namespace vorlan
