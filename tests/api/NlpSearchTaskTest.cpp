// The continuous engine's task on closed models, run on the test's thread:
// its bounds of integer objectives, the user's initial solution it keeps,
// its parameter overrides and its statistics.
#include "api/CheckedOptimizers.h"
#include "api/EngineRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpEnvironment.h"
#include "nonlinear/NlpSearchTask.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/pipeline/NlpPipeline.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/messaging/MessageBus.h"
#include "solver/messaging/MessageClient.h"
#include "solver/checked/CheckedSolutions.h"
#include "solver/Environment.h"

namespace vorlan {
namespace nlp_search_task_test {

NlpEnvironment& nlpEnvironmentOf(BCorvane& solver) {
  for (const std::unique_ptr<Environment>& owned : solver.environments()) {
    if (auto* e = dynamic_cast<NlpEnvironment*>(owned.get())) return *e;
  }
  throw std::logic_error("no continuous environment");
}

std::uint32_t floatIn(BModel& m, double lower, double upper) {
  const std::uint32_t v = m.createExpression(op::kFloat);
  m.addOperand(v, m.doubleConstant(lower));
  m.addOperand(v, m.doubleConstant(upper));
  return v;
}

// HS071; its decisions in `x`.
void buildHs071(BModel& m, std::vector<std::uint32_t>& x) {
  for (int i = 0; i < 4; ++i) x.push_back(floatIn(m, 1, 5));
  const std::uint32_t partial = m.createExpression(op::kSum);
  for (int i = 0; i < 3; ++i) m.addOperand(partial, x[i]);
  const std::uint32_t product = m.createExpression(op::kProd);
  for (const std::uint32_t o : {x[0], x[3], partial}) m.addOperand(product, o);
  const std::uint32_t objective = m.createExpression(op::kSum);
  m.addOperand(objective, product);
  m.addOperand(objective, x[2]);
  const std::uint32_t all = m.createExpression(op::kProd);
  for (int i = 0; i < 4; ++i) m.addOperand(all, x[i]);
  const std::uint32_t geq = m.createExpression(op::kGeq);
  m.addOperand(geq, all);
  m.addOperand(geq, m.doubleConstant(25));
  m.addConstraint(geq);
  const std::uint32_t squares = m.createExpression(op::kSum);
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t p = m.createExpression(op::kProd);
    m.addOperand(p, x[i]);
    m.addOperand(p, x[i]);
    m.addOperand(squares, p);
  }
  const std::uint32_t eq = m.createExpression(op::kEq);
  m.addOperand(eq, squares);
  m.addOperand(eq, m.doubleConstant(40));
  m.addConstraint(eq);
  m.addObjective(objective, ObjectiveDirection::Minimize);
}

struct RoundingCase {
  ObjectiveDirection direction;
  double best;
  std::int64_t primal;
  double bound;
  std::int64_t dual;
};

// An integer objective: primal bounds round towards the feasible side of
// the value, dual bounds towards the proven side, both with a 1e-6 margin.
TEST(NlpSearchTaskTest, IntegerObjectiveBoundsAreRoundedTowardsTheirSide) {
  const std::vector<RoundingCase> cases = {
      {ObjectiveDirection::Minimize, 4.9999999, 5, 4.3, 5},
      {ObjectiveDirection::Minimize, 5.4, 5, 4.0000001, 4},
      {ObjectiveDirection::Maximize, 5.0000001, 5, 5.7, 5},
      {ObjectiveDirection::Maximize, 4.6, 5, 6.0000002, 6},
  };
  for (const RoundingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "best " << c.best << " bound " << c.bound);
    std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
    registerEngines();
    auto& solver = dynamic_cast<BCorvane&>(*optimizer);
    BModel& m = solver.model();
    const std::uint32_t x = floatIn(m, 0, 10);
    const std::uint32_t k = m.createExpression(op::kInt);
    m.addOperand(k, m.intConstant(0));
    m.addOperand(k, m.intConstant(0));
    const std::uint32_t geq = m.createExpression(op::kGeq);
    m.addOperand(geq, x);
    m.addOperand(geq, m.doubleConstant(0.5));
    m.addConstraint(geq);
    const std::uint32_t objective = m.createExpression(op::kSum);
    m.addOperand(objective, k);
    m.addOperand(objective, m.intConstant(1));
    m.addObjective(objective, c.direction);
    solver.close();
    NlpSearchTask task(nlpEnvironmentOf(solver), 2);
    const BPrimalBounds primal = task.primalBoundsOf(c.best);
    EXPECT_EQ(primal.infeasibility(), 0u);
    ASSERT_TRUE(primal.isIntObjective(0));
    EXPECT_EQ(primal.intCell(0), c.primal);
    const BDualBounds dual = task.dualBoundsOf(c.bound);
    EXPECT_EQ(dual.infeasibility(), 0u);
    EXPECT_EQ(dual.intCell(0), c.dual);
    // No best value: no solution.
    const double none = c.direction == ObjectiveDirection::Minimize ? INFINITY : -INFINITY;
    EXPECT_EQ(task.primalBoundsOf(none).infeasibility(), BObjectiveBounds::kNoSolution);
  }
}

class NlpSearchTaskHs071Test : public ::testing::Test {
protected:
  void SetUp() override {
    optimizer_.reset(apiCheckedCreateOptimizer());
    registerEngines();
    solver_ = &dynamic_cast<BCorvane&>(*optimizer_);
    buildHs071(solver_->model(), x_);
    solver_->parameters().setBool("nlpMultistart", false);
    solver_->close();
  }

  std::uint64_t variableOf(std::uint32_t expression) {
    NlpEnvironment& environment = nlpEnvironmentOf(*solver_);
    return environment.dff()->variableOfNode[environment.nodeMap()[expression]];
  }

  std::unique_ptr<BSolver> optimizer_;
  BCorvane* solver_ = nullptr;
  std::vector<std::uint32_t> x_;
};

// A partial initial solution marks only the variables it sets; a second
// one changes nothing; the run reports that it had one and starts from the
// task's own overrides of the parameters.
TEST_F(NlpSearchTaskHs071Test, KeepsTheFirstInitialSolutionAndReportsIt) {
  NlpSearchTask task(nlpEnvironmentOf(*solver_), 2);
  BSolution first(solver_->model());
  first.setDoubleChecked(x_[1], 4.5);
  task.receiveInitialSolution(first);
  BSolution second(solver_->model());
  second.setDoubleChecked(x_[0], 2.0);
  second.setDoubleChecked(x_[1], 3.0);
  task.receiveInitialSolution(second);

  const InitialSolution& initial = task.initialSolution();
  ASSERT_TRUE(initial.present);
  ASSERT_EQ(initial.values.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(initial.given[variableOf(x_[i])], i == 1) << "x" << i + 1;
  }
  EXPECT_EQ(initial.values[variableOf(x_[1])], 4.5);

  task.run();
  ASSERT_NE(task.pipeline(), nullptr);
  EXPECT_NEAR(task.pipeline()->bestValue(), 17.0140173, 1e-6);
  ASSERT_NE(task.context(), nullptr);
  EXPECT_EQ(task.context()->parameters.nlpPenInit, 1000.0);
  EXPECT_EQ(task.context()->parameters.boxStrategy, 1);
  EXPECT_EQ(task.context()->parameters.alLinearScaling, 0);
  EXPECT_EQ(task.context()->parameters.alQuadraticScaling, 0);
  EXPECT_EQ(task.context()->parameters.alNonlinearScaling, 0);
  BAttributes& statistics = task.statistics();
  EXPECT_EQ(statistics.getLlong("nlp.builderInitialSolutionExists"), 1);
  EXPECT_EQ(statistics.getLlong("minlp.dff.nvar"), 4);
  // The task's own published bounds are those of its best point, whose
  // values the model checks itself; a local optimum of a non-convex model
  // proves no bound.
  EXPECT_EQ(task.ownPrimal().infeasibility(), 0u);
  EXPECT_NEAR(task.ownPrimal().getDouble(0), 17.0140173, 1e-6);
  EXPECT_TRUE(task.outbox().checkWithModel);
  const std::vector<double> expected{1.0, 4.74299964, 3.82114998, 1.37940829};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(task.outbox().decisions().doubleAt(i), expected[i], 1e-6) << "x" << i + 1;
  }
  EXPECT_EQ(task.announcedDualBounds().getDouble(0), -INFINITY);
}

// The solver counters under "minlp.primaldff" are those of the pipeline's
// last primal run, field by field.
TEST_F(NlpSearchTaskHs071Test, ReportsThePipelinesLastSolverRunUnderPrimaldff) {
  NlpSearchTask task(nlpEnvironmentOf(*solver_), 2);
  task.run();
  ASSERT_NE(task.pipeline(), nullptr);
  const SolverRunStatistics& run = task.pipeline()->primalStatistics();
  EXPECT_GT(run.iterations, 0);
  EXPECT_GT(run.solveWork, 0);
  BAttributes& statistics = task.statistics();
  EXPECT_EQ(statistics.getString("minlp.primaldff.name"), run.solverName);
  EXPECT_EQ(statistics.getString("minlp.primaldff.name"), "ipm");
  EXPECT_EQ(statistics.getLlong("minlp.primaldff.iters"), run.iterations);
  const char* evaluations[] = {"minlp.primaldff.feval", "minlp.primaldff.geval", "minlp.primaldff.heval",
                               "minlp.primaldff.hveval"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(statistics.getLlong(evaluations[i]), run.counters[i]) << evaluations[i];
  EXPECT_EQ(statistics.getLlong("minlp.primaldff.linsolve"), run.solveWork);
  EXPECT_EQ(statistics.getLlong("minlp.primaldff.fails"), run.failedRuns);
  const char* checks[] = {"minlp.primaldff.fd.grad", "minlp.primaldff.fd.grad.norm1", "minlp.primaldff.fd.jac",
                          "minlp.primaldff.fd.jac.norm1", "minlp.primaldff.fd.hess", "minlp.primaldff.fd.hess.norm1"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(statistics.getDouble(checks[i]), run.measures[i]) << checks[i];
}

// With restarts asked for, the run ends on the solve's iteration limit: as
// many restarts as it allows, then the stop status, the best point kept.
TEST_F(NlpSearchTaskHs071Test, RestartsEndOnTheSolvesIterationLimit) {
  solver_->parameters().setBool("nlpMultistart", true);
  solver_->parameters().setLlong("iterationLimit", 3);
  NlpSearchTask task(nlpEnvironmentOf(*solver_), 2);
  task.run();
  ASSERT_NE(task.pipeline(), nullptr);
  EXPECT_EQ(task.pipeline()->iterationLimit(), 3);
  EXPECT_EQ(task.pipeline()->restarts(), 3);
  EXPECT_EQ(task.pipeline()->status(), kPipelineTime);
  EXPECT_NEAR(task.pipeline()->bestValue(), 17.0140173, 1e-6);
}

// "nlpPrimalSolver" 3 on a budget of 8: one task, running SLEQP alone; its
// pipeline, its run counters and its best point are SLEQP's.
TEST_F(NlpSearchTaskHs071Test, PrimalSolverThreeOnEightThreadsPlansOneSleqpTask) {
  solver_->parameters().setInt("nlpPrimalSolver", 3);
  NlpEnvironment& environment = nlpEnvironmentOf(*solver_);
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  environment.appendTasks(tasks, progress, 8);
  ASSERT_EQ(tasks.size(), 1u);
  auto* task = dynamic_cast<NlpSearchTask*>(tasks[0].get());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->algorithm(), 3);
  task->run();
  ASSERT_NE(task->pipeline(), nullptr);
  EXPECT_EQ(task->pipeline()->solverName(), "NLP SLEQP");
  EXPECT_EQ(task->statistics().getString("minlp.primaldff.name"), "sleqp");
  EXPECT_LE(std::fabs(task->pipeline()->bestValue() - 17.0140173) / 17.0140173, 1e-6)
      << task->pipeline()->bestValue();
}

// "nlpPrimalSolver" 0 on a nonlinear model without external functions: a
// budget of 1 gives one augmented-Lagrangian task, a budget of 2 gives the
// augmented Lagrangian and the interior point side by side, each task's
// pipeline and run record naming its own solver, each reaching HS071's value.
TEST_F(NlpSearchTaskHs071Test, PrimalSolverZeroPlansTheAugmentedLagrangianFirst) {
  solver_->parameters().setInt("nlpPrimalSolver", 0);
  NlpEnvironment& environment = nlpEnvironmentOf(*solver_);
  struct Expected {
    std::int32_t algorithm;
    const char* solver;
    const char* record;
  };
  const std::vector<Expected> expected = {{1, "Augmented Lagrangian", "al"}, {2, "NLP IPM", "ipm"}};
  for (std::uint32_t budget : {1u, 2u}) {
    std::vector<std::unique_ptr<SolverTask>> tasks;
    ActionProgress progress;
    environment.appendTasks(tasks, progress, budget);
    ASSERT_EQ(tasks.size(), budget);
    for (std::uint32_t i = 0; i < budget; ++i) {
      auto* task = dynamic_cast<NlpSearchTask*>(tasks[i].get());
      ASSERT_NE(task, nullptr);
      SCOPED_TRACE("budget " + std::to_string(budget) + " task " + std::to_string(i));
      EXPECT_EQ(task->algorithm(), expected[i].algorithm);
      task->run();
      ASSERT_NE(task->pipeline(), nullptr);
      EXPECT_EQ(task->pipeline()->solverName(), expected[i].solver);
      EXPECT_EQ(task->statistics().getString("minlp.primaldff.name"), expected[i].record);
      EXPECT_LE(std::fabs(task->pipeline()->bestValue() - 17.0140173) / 17.0140173, 1e-6)
          << task->pipeline()->bestValue();
    }
  }
}

TEST_F(NlpSearchTaskHs071Test, AUserPenaltyIsKeptAndAStopBeforeTheRunOnlyRaisesTheFlag) {
  solver_->parameters().setDouble("nlpPenInit", 1.2);
  NlpSearchTask task(nlpEnvironmentOf(*solver_), 2);
  task.stop();
  EXPECT_TRUE(task.stopRequested());
  EXPECT_EQ(task.pipeline(), nullptr);
  task.run();
  ASSERT_NE(task.context(), nullptr);
  EXPECT_EQ(task.context()->parameters.nlpPenInit, 1.2);
  EXPECT_EQ(task.statistics().getLlong("nlp.builderInitialSolutionExists"), 0);
}

std::unique_ptr<BSolver> closedSolver() {
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  registerEngines();
  return optimizer;
}

// An integer presolve fixes is no DFF variable: its value comes back in the
// published solution all the same.
TEST(NlpSearchTaskTest, AnIntegerFixedByPresolveComesBackInThePublishedSolution) {
  std::unique_ptr<BSolver> optimizer = closedSolver();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  BModel& m = solver.model();
  const std::uint32_t k = m.createExpression(op::kInt);
  m.addOperand(k, m.intConstant(3));
  m.addOperand(k, m.intConstant(3));
  const std::uint32_t x = floatIn(m, -10, 10);
  const std::uint32_t y = floatIn(m, 1, 10);
  const std::uint32_t d = m.createExpression(op::kSub);
  m.addOperand(d, x);
  m.addOperand(d, k);
  const std::uint32_t square = m.createExpression(op::kProd);
  m.addOperand(square, d);
  m.addOperand(square, d);
  const std::uint32_t objective = m.createExpression(op::kSum);
  m.addOperand(objective, square);
  m.addOperand(objective, y);
  m.addObjective(objective, ObjectiveDirection::Minimize);
  solver.parameters().setBool("nlpMultistart", false);
  solver.close();
  NlpEnvironment& environment = nlpEnvironmentOf(solver);
  ASSERT_NE(environment.dff(), nullptr);
  ASSERT_FALSE(environment.fixedScalarValues().empty());
  NlpSearchTask task(environment, 2);
  task.run();
  ASSERT_EQ(task.ownPrimal().infeasibility(), 0u);
  EXPECT_EQ(task.outbox().decisions().intAt(0), 3);
  EXPECT_NEAR(task.outbox().decisions().doubleAt(1), 3.0, 1e-6);
  EXPECT_NEAR(task.outbox().decisions().doubleAt(2), 1.0, 1e-6);
  EXPECT_NEAR(task.ownPrimal().getDouble(0), 1.0, 1e-6);
}

// x0 = x2 merges two decisions, x0 + x1 = 4 then bounds x0 to [1, 1.5]
// and x1 to [2.5, 3]; minimising x0 + 3 x1 + 0.5 x2 reaches 9.75 at
// (1.5, 2.5, 1.5). Its decisions in `x`, its objective last.
std::uint32_t buildMergedLp(BModel& m, std::vector<std::uint32_t>& x) {
  x = {floatIn(m, 0, 1.5), floatIn(m, 0, 3), floatIn(m, 0, 1.5)};
  const auto equal = [&m](std::uint32_t a, std::uint32_t b) {
    const std::uint32_t eq = m.createExpression(op::kEq);
    m.addOperand(eq, a);
    m.addOperand(eq, b);
    m.addConstraint(eq);
  };
  const auto sum = [&m](std::vector<std::uint32_t> terms) {
    const std::uint32_t s = m.createExpression(op::kSum);
    for (const std::uint32_t t : terms) m.addOperand(s, t);
    return s;
  };
  const auto scaled = [&m](double c, std::uint32_t v) {
    const std::uint32_t p = m.createExpression(op::kProd);
    m.addOperand(p, m.doubleConstant(c));
    m.addOperand(p, v);
    return p;
  };
  equal(x[0], x[2]);
  equal(sum({x[0], x[1]}), m.doubleConstant(4));
  equal(sum({x[1], x[2]}), m.doubleConstant(4));
  const std::uint32_t objective = sum({x[0], scaled(3, x[1]), scaled(0.5, x[2])});
  m.addObjective(objective, ObjectiveDirection::Minimize);
  return objective;
}

// The decision presolve merged into another takes the other's value from
// the engine's point, not the bound its removed node had: the model
// accepts the published point. Its bounds are the engine's claim until the
// model checked them, so the task itself announces no primal bounds.
TEST(NlpSearchTaskTest, AMergedDecisionFollowsItsReplacementAndTheClaimStaysTheTasks) {
  std::unique_ptr<BSolver> optimizer = closedSolver();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  BModel& m = solver.model();
  std::vector<std::uint32_t> x;
  buildMergedLp(m, x);
  solver.close();
  MessageClient observer(solver.messageBus());
  observer.record().subscribe(messageTypeId<BPrimalBounds>());
  NlpSearchTask task(nlpEnvironmentOf(solver), 0);
  task.run();
  ASSERT_EQ(task.ownPrimal().infeasibility(), 0u);
  EXPECT_NEAR(task.ownPrimal().getDouble(0), 9.75, 1e-5);
  const BDecisions& published = task.outbox().decisions();
  const std::vector<double> expected{1.5, 2.5, 1.5};
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(published.doubleAt(i), expected[i], 1e-5) << "x" << i;
  BSolution checked(m);
  checked.importDecisions(published);
  checked.computeInfeasibility();
  EXPECT_EQ(checked.infeasibility(), 0) << "x = " << published.doubleAt(0) << ", " << published.doubleAt(1) << ", "
                                        << published.doubleAt(2);
  EXPECT_EQ(observer.record().pendingCount(), 0u);
}

// The whole solve on one thread: the solution is feasible and optimal. The
// local search is off: a point of its own within the comparison tolerance,
// published first, would leave the continuous task's optimum no improvement.
TEST(NlpSearchTaskTest, ASolveWithMergedDecisionsEndsOnTheOptimum) {
  std::unique_ptr<BSolver> optimizer = closedSolver();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  BModel& m = solver.model();
  std::vector<std::uint32_t> x;
  const std::uint32_t objective = buildMergedLp(m, x);
  solver.parameters().setInt("nbThreads", 1);
  solver.parameters().setInt("ls", 0);
  solver.parameters().setLlong("iterationLimit", 300);
  solver.close();
  solver.solve();
  BSolution& solution = *solver.solution();
  EXPECT_EQ(apiCheckedSolutionStatus(&solution), SolutionStatus::Optimal) << solver.statusText();
  EXPECT_NEAR(solution.doubleValue(objective), 9.75, 1e-5);
}

// HS035, a convex QP: the task announces a dual bound within "gapLimit" of
// its optimum 1/9, never above the value it publishes.
TEST(NlpSearchTaskTest, AConvexModelGetsADualBoundAtItsOptimum) {
  std::unique_ptr<BSolver> optimizer = closedSolver();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  BModel& m = solver.model();
  std::vector<std::uint32_t> x;
  for (int i = 0; i < 3; ++i) x.push_back(floatIn(m, 0, 100));
  // 9 - 8x1 - 6x2 - 4x3 + 2x1^2 + 2x2^2 + x3^2 + 2x1x2 + 2x1x3
  const auto term = [&m](double c, std::vector<std::uint32_t> factors) {
    const std::uint32_t p = m.createExpression(op::kProd);
    m.addOperand(p, m.doubleConstant(c));
    for (const std::uint32_t f : factors) m.addOperand(p, f);
    return p;
  };
  const std::uint32_t objective = m.createExpression(op::kSum);
  m.addOperand(objective, m.doubleConstant(9));
  for (const std::uint32_t t : {term(-8, {x[0]}), term(-6, {x[1]}), term(-4, {x[2]}), term(2, {x[0], x[0]}),
                                term(2, {x[1], x[1]}), term(1, {x[2], x[2]}), term(2, {x[0], x[1]}),
                                term(2, {x[0], x[2]})}) {
    m.addOperand(objective, t);
  }
  const std::uint32_t lhs = m.createExpression(op::kSum);
  m.addOperand(lhs, x[0]);
  m.addOperand(lhs, x[1]);
  m.addOperand(lhs, term(2, {x[2]}));
  const std::uint32_t leq = m.createExpression(op::kLeq);
  m.addOperand(leq, lhs);
  m.addOperand(leq, m.doubleConstant(3));
  m.addConstraint(leq);
  m.addObjective(objective, ObjectiveDirection::Minimize);
  solver.parameters().setBool("nlpMultistart", false);
  solver.close();
  NlpSearchTask task(nlpEnvironmentOf(solver), 2);
  task.run();
  ASSERT_EQ(task.ownPrimal().infeasibility(), 0u);
  const double value = task.ownPrimal().getDouble(0);
  EXPECT_NEAR(value, 1.0 / 9.0, 1e-6);
  const double bound = task.announcedDualBounds().getDouble(0);
  EXPECT_LE(bound, value);
  EXPECT_LE(value - bound, solver.parameters().getDouble("gapLimit") * std::fmax(1.0, std::fabs(value)));
}

}  // namespace nlp_search_task_test
}  // namespace vorlan
