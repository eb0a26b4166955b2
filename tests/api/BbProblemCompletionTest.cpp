// The black-box problem's completion of the decisions that are not
// arguments of the call: an inner solve with the arguments fixed, and with
// the constraints on the call written on the returned values once there are
// some. Here because the inner solves need every registered engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "api/EngineRegistration.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace bb_problem_completion_test {

double countedSum(BSolver*, const BArguments* args, void* user) {
  ++*static_cast<int*>(user);
  double total = 0;
  for (std::uint32_t i = 0; i < args->count(); ++i) total += args->getDouble(i);
  return total;
}

// x in [0, 10] the only argument, w in [0, 10] free, x + 2 <= w <= x + 4,
// and the call at most w; the call is the objective.
struct CompletionModel {
  CompletionModel() {
    x = node(op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    w = node(op::kInt, {model.intConstant(0), model.intConstant(10)});
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f = model.createDoubleExternalFunction(nullptr, countedSum, &calls, std::move(settings));
    c = node(op::kCall, {f, x});
    model.addConstraint(node(op::kGeq, {w, node(op::kSum, {x, model.doubleConstant(2)})}));
    model.addConstraint(node(op::kLeq, {w, node(op::kSum, {x, model.doubleConstant(4)})}));
    model.addConstraint(node(op::kLeq, {c, w}));
    model.addObjective(c, ObjectiveDirection::Minimize);
    model.close();
  }
  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t o : operands) model.addOperand(e, o);
    return e;
  }

  int calls = 0;
  BModel model;
  std::uint32_t x = 0, w = 0, c = 0;
};

TEST(BbProblemCompletionTest, FreeDecisionsComeFromAnInnerSolve) {
  registerEngines();
  CompletionModel t;
  BbProblem problem(t.model);
  EXPECT_FALSE(problem.allDecisionsAreArguments());
  EXPECT_TRUE(problem.recompleteAfterEvaluation());
  ASSERT_EQ(problem.decisionPosition(0), 0u);

  // Not evaluated yet: x = 3 leaves w in {5, 6, 7}.
  const SolutionPoint open = problem.toSolutionPoint(FunctionPoint({3.0}));
  ASSERT_EQ(open.coordinates.size(), 2u);
  EXPECT_EQ(open.status, 0);
  EXPECT_EQ(open.coordinates[0], 3.0);
  EXPECT_GE(open.coordinates[1], 5.0);
  EXPECT_LE(open.coordinates[1], 7.0);
  EXPECT_EQ(std::trunc(open.coordinates[1]), open.coordinates[1]);

  // Returned 6.5: the call's constraint leaves w = 7.
  const FunctionPoint evaluated({3.0}, {6.5});
  const SolutionPoint completed = problem.toAssessedSolutionPoint(evaluated);
  EXPECT_EQ(completed.coordinates, (std::vector<double>{3.0, 7.0}));
  EXPECT_EQ(completed.status, 1);
  EXPECT_EQ(problem.objectiveValues(evaluated), (std::vector<double>{6.5}));
  // Neither the copy nor the inner solvers call the user function.
  EXPECT_EQ(t.calls, 0);
}

// A returned value no w can reach: the completion still answers with the
// inner solver's values (no error), and they are assessed as infeasible.
TEST(BbProblemCompletionTest, CompletionWithoutAFeasibleSolutionStillAnswers) {
  registerEngines();
  CompletionModel t;
  BbProblem problem(t.model);
  const SolutionPoint completed = problem.toAssessedSolutionPoint(FunctionPoint({3.0}, {20.0}));
  ASSERT_EQ(completed.coordinates.size(), 2u);
  EXPECT_EQ(completed.status, 2);
  EXPECT_EQ(t.calls, 0);
}

}  // namespace bb_problem_completion_test
}  // namespace vorlan
