// Inner solves run for real: the search box bounds what they may return,
// the max-min distance objective drives them away from the evaluated
// points, and the local initializer proposes a feasible point far from
// everything evaluated. Here because the inner solves need every registered
// engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "api/EngineRegistration.h"
#include "blackbox/BbFunction.h"
#include "blackbox/BbInitializers.h"
#include "blackbox/BbInnerSolve.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace bb_inner_solve_run_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double countedSum(BSolver*, const BArguments* args, void* user) {
  ++*static_cast<int*>(user);
  double total = 0;
  for (std::uint32_t i = 0; i < args->count(); ++i) total += args->getDouble(i);
  return total;
}

// x, y float [0, 10], the arguments of the call, which is minimized; with
// `triangle` the copy keeps x + y <= 10; with `ownObjective` x + 2y is
// maximized after the call.
struct PlaneModel {
  explicit PlaneModel(bool triangle, bool ownObjective = false) {
    x = node(op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    y = node(op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    if (triangle) model.addConstraint(node(op::kLeq, {node(op::kSum, {x, y}), model.doubleConstant(10)}));
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f = model.createDoubleExternalFunction(nullptr, countedSum, &calls, std::move(settings));
    model.addObjective(node(op::kCall, {f, x, y}), ObjectiveDirection::Minimize);
    if (ownObjective) {
      const std::uint32_t twoY = node(op::kProd, {model.doubleConstant(2), y});
      model.addObjective(node(op::kSum, {x, twoY}), ObjectiveDirection::Maximize);
    }
    model.close();
    problem = std::make_unique<BbProblem>(model);
    // Short inner solves.
    outer.parameters().setInt("timeLimit", 2);
    outer.parameters().setInt("bbDefaultInnerSolverTimeLimit", 1);
  }
  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t o : operands) model.addOperand(e, o);
    return e;
  }
  static double squaredDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double total = 0;
    for (std::size_t k = 0; k < a.size(); ++k) total += (a[k] - b[k]) * (a[k] - b[k]);
    return total;
  }
  // The smallest squared distance from `p` to the evaluated points.
  double minSquaredDistance(const std::vector<double>& p) const {
    double best = std::numeric_limits<double>::infinity();
    const BbFunction& f = *problem->function();
    for (const FunctionPointStore* store : {&f.validPoints, &f.invalidPoints}) {
      for (const auto& q : *store) best = std::min(best, squaredDistance(p, q->coordinates));
    }
    return best;
  }

  int calls = 0;
  BModel model;
  std::uint32_t x = 0, y = 0;
  std::unique_ptr<BbProblem> problem;
  BCorvane outer;
};

TEST(BbInnerSolveRunTest, SolutionStaysInTheReducedBox) {
  registerEngines();
  PlaneModel t(false);
  std::uint32_t state = 1;
  BbSearchBox box(*t.problem, &state);
  box.lower = {6, 2.5};
  box.upper = {8, 4};
  box.reduced = true;
  BbInnerSolve inner(*t.problem, &box);
  BModel& model = inner.model();
  model.addObjective(t.node(op::kSum, {t.x, t.y}), ObjectiveDirection::Minimize);
  inner.configure(t.outer.parameters());
  const SolutionPoint p = inner.solve();
  EXPECT_EQ(p.status, kPointFeasible);
  ASSERT_EQ(p.coordinates.size(), 2u);
  EXPECT_NEAR(p.coordinates[0], 6.0, 1e-6);
  EXPECT_NEAR(p.coordinates[1], 2.5, 1e-6);
  EXPECT_EQ(t.calls, 0);
}

TEST(BbInnerSolveRunTest, NoFeasibleSolutionGivesAnInfeasiblePoint) {
  registerEngines();
  PlaneModel t(true);
  std::uint32_t state = 1;
  BbSearchBox box(*t.problem, &state);
  // x + y >= 12 in the box: no point satisfies x + y <= 10.
  box.lower = {6, 6};
  box.upper = {8, 8};
  box.reduced = true;
  BbInnerSolve inner(*t.problem, &box);
  addMaxMinDistanceObjective(inner.model(), *t.problem, 2);
  inner.configure(t.outer.parameters());
  const SolutionPoint p = inner.solve();
  EXPECT_EQ(p.status, kPointInfeasible);
  EXPECT_EQ(p.coordinates.size(), 2u);
}

// Evaluated at (0, 0) and, without a valid value, at (10, 0): the point of
// the square farthest from both is (5, 10), at squared distance 125. Solved
// by the local search alone with a fixed budget.
TEST(BbInnerSolveRunTest, MaxMinDistanceMovesAwayFromValidAndInvalidPoints) {
  registerEngines();
  PlaneModel t(false);
  t.outer.parameters().setInt("bbInnerSolverChoiceForReproducibility", 2);
  t.outer.parameters().setInt("bbMaxIterForReproducibleSolver", 3000);
  BbFunction& f = *t.problem->function();
  f.registerEvaluation(FunctionPoint({0, 0}, {0.0}));
  f.registerEvaluation(FunctionPoint({10, 0}, {kNaN}));
  BbInnerSolve inner(*t.problem, nullptr);
  addMaxMinDistanceObjective(inner.model(), *t.problem, 2);
  inner.configure(t.outer.parameters());
  const SolutionPoint p = inner.solve();
  EXPECT_EQ(p.status, kPointFeasible);
  ASSERT_EQ(p.coordinates.size(), 2u);
  EXPECT_NEAR(p.coordinates[0], 5.0, 1e-3);
  EXPECT_NEAR(p.coordinates[1], 10.0, 1e-3);
  EXPECT_NEAR(t.minSquaredDistance(p.coordinates), 125.0, 1e-2);
}

// In the triangle x + y <= 10, evaluated at (0, 0) and (5, 5) (the latter
// invalid), the farthest feasible points are the corners (10, 0) and
// (0, 10), at squared distance 50 from (5, 5).
TEST(BbInnerSolveRunTest, LsInitializerProposesAFeasiblePointFarFromTheEvaluatedOnes) {
  registerEngines();
  PlaneModel t(true);
  BbFunction& f = *t.problem->function();
  f.registerEvaluation(FunctionPoint({0, 0}, {0.0}));
  f.registerEvaluation(FunctionPoint({5, 5}, {kNaN}));
  LsInitializer init(*t.problem, t.outer.parameters());
  EXPECT_EQ(init.name, "LS");
  init.prepare();
  const SolutionPoint p = init.nextPoint();
  EXPECT_EQ(p.status, kPointFeasible);
  ASSERT_EQ(p.coordinates.size(), 2u);
  const double px = p.coordinates[0], py = p.coordinates[1];
  EXPECT_TRUE(px >= 0 && py >= 0 && px <= 10 && py <= 10 && px + py <= 10 + 1e-6) << px << ", " << py;
  EXPECT_GE(t.minSquaredDistance(p.coordinates), 45.0) << px << ", " << py;
  EXPECT_EQ(t.calls, 0);
}

// Nothing evaluated: the distance objective is the constant 0.0 and the
// problem's own objective, maximized as in the user model, decides: x + 2y
// is largest at (0, 10) in the triangle.
TEST(BbInnerSolveRunTest, LsInitializerKeepsTheProblemsOwnObjectives) {
  registerEngines();
  PlaneModel t(true, true);
  LsInitializer init(*t.problem, t.outer.parameters());
  const SolutionPoint p = init.nextPoint();
  EXPECT_EQ(p.status, kPointFeasible);
  ASSERT_EQ(p.coordinates.size(), 2u);
  EXPECT_NEAR(p.coordinates[0], 0.0, 1e-4);
  EXPECT_NEAR(p.coordinates[1], 10.0, 1e-4);
  EXPECT_EQ(t.calls, 0);
}

}  // namespace bb_inner_solve_run_test
}  // namespace vorlan
