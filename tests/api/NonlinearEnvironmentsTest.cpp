// The nonlinear environments after a close: what they keep of the model
// (the light DFF, the node map), which of them takes part in a solve, and
// the tasks the continuous one plans and builds.
#include "api/CheckedOptimizers.h"
#include "api/EngineRegistration.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/OperatorCodes.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/MinlpSearchTask.h"
#include "nonlinear/NlpEnvironment.h"
#include "nonlinear/NlpSearchTask.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/Environment.h"
#include "solver/tasks/SolverTask.h"

namespace vorlan {
namespace nonlinear_environments_test {

// HS071 (see the close test of the C interface), its objective's model
// expression in `objective`; with `integer`, an integer in [0, 3] is added
// to the objective.
void buildHs071(BModel& m, std::uint32_t& objective, bool integer) {
  std::vector<std::uint32_t> x;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t v = m.createExpression(op::kFloat);
    m.addOperand(v, m.doubleConstant(1));
    m.addOperand(v, m.doubleConstant(5));
    x.push_back(v);
  }
  const std::uint32_t partial = m.createExpression(op::kSum);
  for (int i = 0; i < 3; ++i) m.addOperand(partial, x[i]);
  const std::uint32_t product = m.createExpression(op::kProd);
  for (const std::uint32_t o : {x[0], x[3], partial}) m.addOperand(product, o);
  objective = m.createExpression(op::kSum);
  m.addOperand(objective, product);
  m.addOperand(objective, x[2]);
  if (integer) {
    const std::uint32_t k = m.createExpression(op::kInt);
    m.addOperand(k, m.intConstant(0));
    m.addOperand(k, m.intConstant(3));
    m.addOperand(objective, k);
  }
  const std::uint32_t all = m.createExpression(op::kProd);
  for (int i = 0; i < 4; ++i) m.addOperand(all, x[i]);
  const std::uint32_t geq = m.createExpression(op::kGeq);
  m.addOperand(geq, all);
  m.addOperand(geq, m.doubleConstant(25));
  m.addConstraint(geq);
  const std::uint32_t squares = m.createExpression(op::kSum);
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t p = m.createExpression(op::kPow);
    m.addOperand(p, x[i]);
    m.addOperand(p, m.doubleConstant(2));
    m.addOperand(squares, p);
  }
  const std::uint32_t eq = m.createExpression(op::kEq);
  m.addOperand(eq, squares);
  m.addOperand(eq, m.doubleConstant(40));
  m.addConstraint(eq);
  m.addObjective(objective, ObjectiveDirection::Minimize);
}

template <typename E>
E& environmentOf(BCorvane& solver) {
  for (const std::unique_ptr<Environment>& owned : solver.environments()) {
    if (auto* e = dynamic_cast<E*>(owned.get())) return *e;
  }
  throw std::logic_error("no such environment");
}

// No task, no reserved thread, and no say in the thread budget.
void expectNoPartInTheSolve(Environment& environment) {
  EXPECT_FALSE(environment.isApplicable());
  EXPECT_EQ(environment.reservedTasks(), 0u);
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  environment.createTasks(tasks, progress, 4, 4);
  EXPECT_TRUE(tasks.empty());
}

// The mixed-integer engine in a solve: no reserved thread, and one task
// whatever the budget.
void expectTheMixedIntegerTaskInTheSolve(MinlpEnvironment& environment) {
  EXPECT_TRUE(environment.isApplicable());
  EXPECT_EQ(environment.reservedTasks(), 0u);
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  environment.createTasks(tasks, progress, 4, 4);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_NE(dynamic_cast<MinlpSearchTask*>(tasks[0].get()), nullptr);
}

// The continuous engine in a solve: no reserved thread, and for a budget of
// four the tasks it plans.
void expectTheContinuousTasksInTheSolve(NlpEnvironment& environment) {
  EXPECT_TRUE(environment.isApplicable());
  EXPECT_EQ(environment.reservedTasks(), 0u);
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  environment.createTasks(tasks, progress, 4, 4);
  std::vector<std::int32_t> algorithms;
  for (const std::unique_ptr<SolverTask>& task : tasks) {
    const auto* t = dynamic_cast<const NlpSearchTask*>(task.get());
    ASSERT_NE(t, nullptr);
    algorithms.push_back(t->algorithm());
  }
  EXPECT_EQ(algorithms, environment.plannedAlgorithms(4));
  EXPECT_FALSE(algorithms.empty());
}

TEST(NonlinearEnvironmentsTest, BothEnvironmentsKeepTheDffOfAContinuousModel) {
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  registerEngines();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  std::uint32_t objective = 0;
  buildHs071(solver.model(), objective, false);
  solver.close();

  auto& nlp = environmentOf<NlpEnvironment>(solver);
  auto& minlp = environmentOf<MinlpEnvironment>(solver);
  // The mixed-integer engine's preprocessing states the bounds presolve
  // found for the product (>= 24.9999) and the sum of squares ([39.9998,
  // 40.0002]) as three more constraints, over three more constants.
  struct Expected {
    const LightDff* dff;
    std::uint32_t nodes;
    std::size_t operands;
    std::uint32_t constraints;
  };
  for (const Expected& e : {Expected{nlp.dff(), 18, 28, 2}, Expected{minlp.dff(), 24, 34, 5}}) {
    const LightDff* dff = e.dff;
    ASSERT_NE(dff, nullptr);
    EXPECT_EQ(dff->nbNodes, e.nodes);
    EXPECT_EQ(dff->operands.size(), e.operands);
    EXPECT_EQ(dff->nbVariables, 4u);
    EXPECT_EQ(dff->nbConstraints, e.constraints);
    EXPECT_EQ(dff->nbObjectives, 1u);
    EXPECT_EQ(dff->invariantViolation(), "");
  }
  // The node map leads from the objective's expression to the DFF's
  // objective node.
  ASSERT_GT(nlp.nodeMap().size(), objective);
  EXPECT_EQ(nlp.nodeMap()[objective], nlp.dff()->objectives[0]);
  ASSERT_GT(minlp.nodeMap().size(), objective);
  EXPECT_EQ(minlp.nodeMap()[objective], minlp.dff()->objectives[0]);
  EXPECT_TRUE(nlp.dffApplicable());
  EXPECT_TRUE(minlp.dffApplicable());
  expectTheContinuousTasksInTheSolve(nlp);
  expectTheMixedIntegerTaskInTheSolve(minlp);

  // The engines' own answers follow their parameters.
  solver.parameters().setInt("nlp", 0);
  solver.parameters().setInt("minlp", 0);
  EXPECT_FALSE(nlp.dffApplicable());
  EXPECT_FALSE(minlp.dffApplicable());
  solver.parameters().setInt("nlp", 1);
  solver.parameters().setInt("minlp", 1);
  solver.parameters().setInt("nlpSizeLimit", 45);
  solver.parameters().setInt("minlpSizeLimit", 57);
  EXPECT_FALSE(nlp.dffApplicable());
  EXPECT_FALSE(minlp.dffApplicable());
  solver.parameters().setInt("nlpSizeLimit", 46);
  solver.parameters().setInt("minlpSizeLimit", 58);
  EXPECT_TRUE(nlp.dffApplicable());
  EXPECT_TRUE(minlp.dffApplicable());
  // "nlp" 2 ignores the size limit.
  solver.parameters().setInt("nlpSizeLimit", 45);
  solver.parameters().setInt("nlp", 2);
  EXPECT_TRUE(nlp.dffApplicable());
  EXPECT_EQ(nlp.plannedAlgorithms(2), (std::vector<std::int32_t>{1, 2}));
}

// The continuous engine's tasks, by "nlp", "nlpPrimalSolver" and budget,
// on HS071 (nonlinear, two constraints).
struct PlanCase {
  std::int32_t nlp;
  std::int32_t primalSolver;
  std::uint32_t budget;
  std::vector<std::int32_t> algorithms;
};

TEST(NonlinearEnvironmentsTest, TheContinuousEngineCreatesItsTasksByParametersAndBudget) {
  const std::vector<PlanCase> cases = {
      {1, 0, 0, {}},  {1, 0, 1, {1}}, {1, 0, 2, {1, 2}}, {1, 0, 8, {1, 2}},
      {1, 3, 8, {3}}, {1, 2, 1, {2}}, {0, 0, 4, {}},      {2, 0, 2, {1, 2}},
  };
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  registerEngines();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  std::uint32_t objective = 0;
  buildHs071(solver.model(), objective, false);
  solver.close();
  auto& nlp = environmentOf<NlpEnvironment>(solver);
  ASSERT_NE(nlp.dff(), nullptr);
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "nlp " << c.nlp << " nlpPrimalSolver " << c.primalSolver << " budget "
                                    << c.budget);
    solver.parameters().setInt("nlp", c.nlp);
    solver.parameters().setInt("nlpPrimalSolver", c.primalSolver);
    EXPECT_EQ(nlp.dffApplicable(), c.nlp != 0);
    std::vector<std::unique_ptr<SolverTask>> tasks;
    ActionProgress progress;
    nlp.appendTasks(tasks, progress, c.budget);
    std::vector<std::int32_t> algorithms;
    for (const std::unique_ptr<SolverTask>& task : tasks) {
      const auto* t = dynamic_cast<const NlpSearchTask*>(task.get());
      ASSERT_NE(t, nullptr);
      algorithms.push_back(t->algorithm());
    }
    EXPECT_EQ(algorithms, c.algorithms);
    EXPECT_EQ(progress.total, c.algorithms.size());
    EXPECT_EQ(progress.done, c.algorithms.size());
  }
}

// A linear model: one task whatever the budget, of the LP solver code
// ("lpPrimalSolver" 0 stands for 1).
TEST(NonlinearEnvironmentsTest, ALinearModelGetsOneTask) {
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  registerEngines();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  BModel& m = solver.model();
  const std::uint32_t x = m.createExpression(op::kFloat);
  m.addOperand(x, m.doubleConstant(0));
  m.addOperand(x, m.doubleConstant(4));
  const std::uint32_t y = m.createExpression(op::kFloat);
  m.addOperand(y, m.doubleConstant(0));
  m.addOperand(y, m.doubleConstant(4));
  const std::uint32_t total = m.createExpression(op::kSum);
  m.addOperand(total, x);
  m.addOperand(total, y);
  const std::uint32_t geq = m.createExpression(op::kGeq);
  m.addOperand(geq, total);
  m.addOperand(geq, m.doubleConstant(3));
  m.addConstraint(geq);
  m.addObjective(total, ObjectiveDirection::Minimize);
  solver.close();
  auto& nlp = environmentOf<NlpEnvironment>(solver);
  ASSERT_NE(nlp.dff(), nullptr);
  ASSERT_NE(nlp.dff()->isLinear, 0);
  // A linear program goes to the mixed-integer engine's simplex; asked
  // for, the continuous engine plans one task.
  EXPECT_EQ(nlp.plannedAlgorithms(4), (std::vector<std::int32_t>{}));
  solver.parameters().setInt("nlp", 2);
  EXPECT_EQ(nlp.plannedAlgorithms(4), (std::vector<std::int32_t>{1}));
  solver.parameters().setInt("lpPrimalSolver", 3);
  EXPECT_EQ(nlp.plannedAlgorithms(4), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(nlp.plannedAlgorithms(0), (std::vector<std::int32_t>{}));
}

// An integer decision that is not fixed: the continuous engine refuses the
// model, the mixed-integer one keeps its DFF with the integer in it.
TEST(NonlinearEnvironmentsTest, AnUnfixedIntegerIsOnlyForTheMixedIntegerEngine) {
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  registerEngines();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  std::uint32_t objective = 0;
  buildHs071(solver.model(), objective, true);
  solver.close();

  EXPECT_EQ(environmentOf<NlpEnvironment>(solver).dff(), nullptr);
  EXPECT_FALSE(environmentOf<NlpEnvironment>(solver).dffApplicable());
  const LightDff* dff = environmentOf<MinlpEnvironment>(solver).dff();
  ASSERT_NE(dff, nullptr);
  EXPECT_EQ(dff->nbIntegers, 1u);
  EXPECT_EQ(dff->nbFloats, 4u);
  expectNoPartInTheSolve(environmentOf<NlpEnvironment>(solver));
  expectTheMixedIntegerTaskInTheSolve(environmentOf<MinlpEnvironment>(solver));
}

// x in [0, 1] with x >= 2: the presolve proves the model inconsistent, and
// neither environment builds a DFF of it; with x >= 0.5 both do.
TEST(NonlinearEnvironmentsTest, AnInconsistentModelHasNoDff) {
  for (const double rhs : {2.0, 0.5}) {
    SCOPED_TRACE(rhs);
    std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
    registerEngines();
    auto& solver = dynamic_cast<BCorvane&>(*optimizer);
    BModel& m = solver.model();
    const std::uint32_t x = m.createExpression(op::kFloat);
    m.addOperand(x, m.doubleConstant(0));
    m.addOperand(x, m.doubleConstant(1));
    const std::uint32_t geq = m.createExpression(op::kGeq);
    m.addOperand(geq, x);
    m.addOperand(geq, m.doubleConstant(rhs));
    m.addConstraint(geq);
    m.addObjective(x, ObjectiveDirection::Minimize);
    solver.close();
    // The continuous engine asked for: it would leave this linear program
    // to the simplex otherwise.
    solver.parameters().setInt("nlp", 2);

    const bool consistent = rhs < 1;
    EXPECT_EQ(environmentOf<NlpEnvironment>(solver).dff() != nullptr, consistent);
    EXPECT_EQ(environmentOf<MinlpEnvironment>(solver).dff() != nullptr, consistent);
    // A linear model: one task of the continuous engine is planned.
    EXPECT_EQ(environmentOf<NlpEnvironment>(solver).plannedAlgorithms(4).size(), consistent ? 1u : 0u);
    if (consistent) {
      expectTheContinuousTasksInTheSolve(environmentOf<NlpEnvironment>(solver));
      expectTheMixedIntegerTaskInTheSolve(environmentOf<MinlpEnvironment>(solver));
    } else {
      expectNoPartInTheSolve(environmentOf<NlpEnvironment>(solver));
      expectNoPartInTheSolve(environmentOf<MinlpEnvironment>(solver));
    }
  }
}

// The mixed-integer engine on count(S) <= 3, maximised, with S a set over 5
// values, and on the same model over an interval's length and over 5
// booleans. The set is linearized into element literals and the interval
// into its two ends (the restriction on its length orders them), so the
// engine keeps each model and plans its task, with the bound 3.
enum class Shape { Set, Interval, Integer };

TEST(NonlinearEnvironmentsTest, CollectionsAndIntervalsAreLinearizedAndKeepTheirObjectiveBound) {
  for (const Shape shape : {Shape::Set, Shape::Interval, Shape::Integer}) {
    SCOPED_TRACE(shape == Shape::Set ? "set" : shape == Shape::Interval ? "interval" : "integer");
    std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
    registerEngines();
    auto& solver = dynamic_cast<BCorvane&>(*optimizer);
    BModel& m = solver.model();
    std::uint32_t value = 0;
    if (shape == Shape::Set) {
      const std::uint32_t s = m.createExpression(op::kSet);
      m.addOperand(s, m.intConstant(5));
      value = m.createExpression(op::kCount);
      m.addOperand(value, s);
    } else if (shape == Shape::Interval) {
      const std::uint32_t interval = m.createExpression(op::kInterval);
      m.addOperand(interval, m.intConstant(0));
      m.addOperand(interval, m.intConstant(5));
      value = m.createExpression(op::kLength);
      m.addOperand(value, interval);
    } else {
      value = m.createExpression(op::kSum);
      for (int i = 0; i < 5; ++i) m.addOperand(value, m.createExpression(op::kBool));
    }
    const std::uint32_t leq = m.createExpression(op::kLeq);
    m.addOperand(leq, value);
    m.addOperand(leq, m.intConstant(3));
    m.addConstraint(leq);
    m.addObjective(value, ObjectiveDirection::Maximize);
    solver.close();

    auto& minlp = environmentOf<MinlpEnvironment>(solver);
    EXPECT_EQ(minlp.hasCollectionOrIntervalDecisions(), shape != Shape::Integer);
    EXPECT_NE(minlp.dff(), nullptr);
    EXPECT_FALSE(minlp.nodeMap().empty());
    BDualBounds bounds(m);
    minlp.dualBounds(bounds);
    EXPECT_EQ(bounds.infeasibility(), 0u);
    EXPECT_EQ(bounds.intCell(0), 3);
    expectTheMixedIntegerTaskInTheSolve(minlp);
  }
}

}  // namespace nonlinear_environments_test
}  // namespace vorlan
