// The black-box environment and its task on closed models, without a solve:
// what the environment records from presolve, the task's imports of the
// initial solution and of the user's evaluation points (budget, imported
// count, duplicates), its publications (feasible records only, strictly
// better only) and its statistics. Here because the assessments of imported
// points may run inner solves, which need the registered engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/EngineRegistration.h"
#include "blackbox/BbEngineTask.h"
#include "blackbox/BbEnvironment.h"
#include "blackbox/BbFunction.h"
#include "blackbox/BbOptimizer.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbTestModel.h"
#include "model/BArguments.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BAttributes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/Environment.h"
#include "solver/tasks/SolverTask.h"
#include "core/ActionProgress.h"

namespace vorlan {
namespace bb_engine_task_test {

using bb_test::BbTestModel;
using bb_test::HostKind;

BbEnvironment& bbEnvironmentOf(BCorvane& solver) {
  for (const std::unique_ptr<Environment>& owned : solver.environments()) {
    if (auto* e = dynamic_cast<BbEnvironment*>(owned.get())) return *e;
  }
  throw std::logic_error("no black-box environment");
}

// x float in [0, 10] and y int in [0, 5], the call f(x, y) = (x - 3)^2 + y
// minimized under f(x, y) >= 1; an evaluation limit of 10.
struct CallModel {
  explicit CallModel(bool initialKept = true) {
    registerEngines();
    t.settings().setBool("surrogateEnabled", true);
    t.settings().setInt("evaluationLimit", 10);
    t.solver.parameters().setBool("bbInitialSolutionKept", initialKept);
    t.solver.parameters().setInt("verbosity", 0);
    x = t.floatDecision(0, 10);
    y = t.intDecision(0, 5);
    t.makeCall({x, y});
    t.host.real = [](const BArguments& a) {
      const double d = a.getDouble(0) - 3;
      return d * d + static_cast<double>(a.getInt(1));
    };
    const int floor = t.node(op::kGeq, {t.call, t.intConstant(1)});
    t.model().addConstraint(BbTestModel::u(floor));
  }

  // Minimizes the call and closes the solver (building its environments).
  void close() {
    t.model().addObjective(BbTestModel::u(t.call), ObjectiveDirection::Minimize);
    t.solver.close();
  }

  BbEnvironment& environment() { return bbEnvironmentOf(t.solver); }
  BSolution& solution() { return *t.solver.solution(); }

  // The solver's initial solution at (a, b).
  void setInitial(double a, std::int64_t b) {
    solution().setDoubleChecked(BbTestModel::u(x), a);
    solution().setIntChecked(BbTestModel::u(y), b);
  }

  void addEvaluationPoint(double a, std::int64_t b, double value) {
    BEvaluationPoint& p = t.data().newEvaluationPoint();
    p.addDoubleArgument(a);
    p.addIntArgument(b);
    p.setDoubleReturn(value);
  }

  BbTestModel t{HostKind::Real};
  int x = -1;
  int y = -1;
};

// Imports `point` as the task imports a user's evaluation point.
void importEvaluated(BbEngineTask& task, const FunctionPoint& point) {
  BbFunction& f = task.optimizer().function();
  task.optimizer().importPoint(point, [&f](const FunctionPoint& p) {
    f.checkImportedPoint(p);
    f.importedCount += 1;
    return f.lastInvalid != 0 ? BbFunctionEvaluationResult::INVALID : BbFunctionEvaluationResult::VALID;
  });
}

std::int64_t statistic(BbEngineTask& task, const std::string& name) { return task.statistics().getLlong(name); }

TEST(BbEnvironmentTest, RecordsTheSurrogateCallAndThePresolvedDecisionBounds) {
  CallModel m;
  // Presolve narrows x to [0, 4] and y to [2, 5].
  m.t.model().addConstraint(BbTestModel::u(m.t.node(op::kLeq, {m.x, m.t.intConstant(4)})));
  m.t.model().addConstraint(BbTestModel::u(m.t.node(op::kGeq, {m.y, m.t.intConstant(2)})));
  m.close();
  BbEnvironment& env = m.environment();
  EXPECT_TRUE(env.hasSurrogateCall());
  EXPECT_TRUE(env.inconsistentNodes().empty());
  EXPECT_TRUE(env.isApplicable());
  // Float bounds come back with presolve's outward tolerance.
  ASSERT_EQ(env.decisionBounds().size(), 2u);
  EXPECT_EQ(env.decisionBounds()[0].first, 0.0);
  EXPECT_GE(env.decisionBounds()[0].second, 4.0);
  EXPECT_LT(env.decisionBounds()[0].second, 4.001);
  EXPECT_EQ(env.decisionBounds()[1], (std::pair<double, double>{2.0, 5.0}));

  BbEngineTask task(env);
  BbFunction& f = task.optimizer().function();
  EXPECT_EQ(f.argumentUpper, (std::vector<double>{10.0, 5.0}));
  task.restrictArguments();
  EXPECT_EQ(f.argumentLower, (std::vector<double>{0.0, 2.0}));
  EXPECT_EQ(f.argumentUpper, (std::vector<double>{env.decisionBounds()[0].second, 5.0}));
}

// Presolve's bounds never widen an argument beyond its decision's domain:
// a point outside it could not be assessed.
TEST(BbEnvironmentTest, PresolvedBoundsOnlyNarrowTheArguments) {
  CallModel m;
  m.close();
  BbEngineTask task(m.environment());
  BbFunction& f = task.optimizer().function();
  std::vector<std::pair<double, double>>& bounds =
      const_cast<std::vector<std::pair<double, double>>&>(m.environment().decisionBounds());
  ASSERT_EQ(bounds.size(), 2u);
  bounds[0] = {-1e-5, 10.00001};  // wider than [0, 10]
  bounds[1] = {1.0, -1.0};        // nothing proved
  task.restrictArguments();
  EXPECT_EQ(f.argumentLower, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(f.argumentUpper, (std::vector<double>{10.0, 5.0}));
}

TEST(BbEnvironmentTest, AnInconsistentModelGetsNoTask) {
  CallModel m;
  m.t.model().addConstraint(BbTestModel::u(m.t.node(op::kGeq, {m.x, m.t.intConstant(12)})));
  m.close();
  BbEnvironment& env = m.environment();
  EXPECT_TRUE(env.hasSurrogateCall());
  EXPECT_FALSE(env.inconsistentNodes().empty());
  EXPECT_FALSE(env.isApplicable());
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  env.createTasks(tasks, progress, 4, 4);
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(m.t.host.calls, 0);
}

TEST(BbEnvironmentTest, AModelWithoutCallLeavesTheEnvironmentInactive) {
  BbTestModel t(HostKind::Real);
  registerEngines();
  t.solver.parameters().setInt("verbosity", 0);
  t.settings().setBool("surrogateEnabled", true);
  const int x = t.floatDecision(0, 1);
  t.model().addObjective(BbTestModel::u(x), ObjectiveDirection::Minimize);
  t.solver.close();
  BbEnvironment& env = bbEnvironmentOf(t.solver);
  EXPECT_FALSE(env.hasSurrogateCall());
  EXPECT_FALSE(env.isApplicable());
  EXPECT_TRUE(env.decisionBounds().empty());
}

TEST(BbEnvironmentTest, WithBbZeroThereIsNoEnvironment) {
  CallModel m;
  m.t.solver.parameters().setInt("bb", 0);
  m.close();
  for (const std::unique_ptr<Environment>& owned : m.t.solver.environments()) {
    EXPECT_EQ(dynamic_cast<BbEnvironment*>(owned.get()), nullptr);
  }
  EXPECT_FALSE(m.t.solver.environments().empty()) << "the other engines are there";
}

// The budget is "evaluationLimit" - 1, raised by one for a kept initial
// solution whose point is new. The solver's solution is evaluated once
// whatever the setting (a task reads its objective when it is built); a
// kept point takes that evaluation's value and calls the host no more.
TEST(BbEngineTaskTest, TheInitialSolutionKeptOrNot) {
  struct Case {
    bool kept;
    std::uint32_t budget;
    std::uint32_t evaluated;
  };
  for (const Case& c : {Case{false, 9, 0}, Case{true, 10, 1}}) {
    SCOPED_TRACE(c.kept ? "kept" : "not kept");
    CallModel m(c.kept);
    m.close();
    m.setInitial(1.0, 2);
    BbEngineTask task(m.environment());
    task.receiveInitialSolution(m.solution());
    const BbFunction& f = task.optimizer().function();
    EXPECT_EQ(f.evaluationBudget, c.budget);
    EXPECT_EQ(f.evaluatedCount(), c.evaluated);
    EXPECT_EQ(f.importedCount, 0u);
    EXPECT_EQ(m.t.host.calls, 1);
    EXPECT_EQ(statistic(task, "nbEvaluations"), c.evaluated);
    EXPECT_EQ(statistic(task, "nbIterations"), 0);
    if (!c.kept) {
      EXPECT_EQ(task.optimizer().record().violationCount, -1);
      EXPECT_EQ(task.publishedCount(), 0u);
      continue;
    }
    // (1 - 3)^2 + 2 = 6, feasible: the task published it.
    ASSERT_EQ(f.validPoints.size(), 1u);
    EXPECT_EQ(f.validPoints[0]->coordinates, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(f.validPoints[0]->returnValues, (std::vector<double>{6.0}));
    EXPECT_EQ(task.optimizer().record().violationCount, 0);
    EXPECT_EQ(task.publishedCount(), 1u);
    EXPECT_EQ(task.primal().getDouble(0), 6.0);
  }
}

// The user's points cost no evaluation: each raises importedCount instead;
// the one that repeats the initial point within 1e-6 is skipped, a NaN one
// goes to the invalid store, and the host is only called for the initial
// point.
TEST(BbEngineTaskTest, EvaluationPointsAreImportedWithoutSpendingTheBudget) {
  CallModel m(true);
  m.t.settings().setBool("surrogateEnabled", true);
  m.addEvaluationPoint(1.0 + 5e-7, 2, 6.0);  // the initial point again
  m.addEvaluationPoint(4.0, 0, 1.0);
  m.addEvaluationPoint(3.0, 0, 0.0);  // below the floor of 1: infeasible
  m.addEvaluationPoint(5.0, 1, std::numeric_limits<double>::quiet_NaN());
  m.close();
  m.setInitial(1.0, 2);
  BbEngineTask task(m.environment());
  task.receiveInitialSolution(m.solution());
  const BbFunction& f = task.optimizer().function();
  EXPECT_EQ(m.t.host.calls, 1);
  EXPECT_EQ(f.evaluationBudget, 10u);
  EXPECT_EQ(f.importedCount, 3u);
  ASSERT_EQ(f.validPoints.size(), 3u);
  EXPECT_EQ(f.validPoints[1]->coordinates, (std::vector<double>{4.0, 0.0}));
  EXPECT_EQ(f.validPoints[2]->coordinates, (std::vector<double>{3.0, 0.0}));
  EXPECT_EQ(f.invalidPoints.size(), 1u);
  EXPECT_EQ(statistic(task, "nbEvaluations"), 4);
  // The best feasible point is (4, 0) with 1; one publication at the end.
  EXPECT_EQ(task.optimizer().record().violationCount, 0);
  EXPECT_EQ(task.optimizer().record().objectiveValues, (std::vector<double>{1.0}));
  EXPECT_EQ(task.publishedCount(), 1u);
  EXPECT_EQ(task.primal().getDouble(0), 1.0);
}

// Only a feasible record is published, only when it is strictly better
// than the last publication, and the published decisions are the record's
// point (integers as integers).
TEST(BbEngineTaskTest, PublishesFeasibleRecordsThatImprove) {
  CallModel m(false);
  m.t.settings().setBool("surrogateEnabled", true);
  m.close();
  BbEngineTask task(m.environment());
  EXPECT_FALSE(task.publish()) << "no solution yet";

  struct Step {
    FunctionPoint point;
    bool published;
    double bound;  // of the last publication
  };
  const Step steps[] = {
      {FunctionPoint({3.0, 0.0}, {0.0}), false, 0},  // infeasible only
      {FunctionPoint({0.0, 0.0}, {9.0}), true, 9.0},
      {FunctionPoint({3.5, 0.0}, {0.25}), false, 9.0},  // infeasible after a feasible one
      {FunctionPoint({1.0, 1.0}, {5.0}), true, 5.0},
      {FunctionPoint({0.0, 1.0}, {10.0}), false, 5.0},  // worse
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.point.toString());
    importEvaluated(task, s.point);
    EXPECT_EQ(task.publish(), s.published);
    EXPECT_FALSE(task.publish()) << "the same bounds again";
    if (s.bound != 0) {
      EXPECT_EQ(task.primal().getDouble(0), s.bound);
    }
  }
  EXPECT_EQ(task.publishedCount(), 2u);
  EXPECT_EQ(task.optimizer().record().violationCount, 0);
  const BDecisions& published = task.outbox().decisions();
  EXPECT_EQ(published.doubleAt(0), 1.0);
  EXPECT_EQ(published.intAt(1), 1);
  EXPECT_EQ(task.outbox().bounds.getDouble(0), 5.0);
}

// A host that throws at its fourth call of the run ends the run with its
// own error; what was evaluated before is kept, and the best of it was
// published before the error left the task. (A point the solver evaluated
// before the run, the unkept initial solution, is answered from the value
// remembered then if the optimizer proposes it again: that costs no call.)
TEST(BbEngineTaskTest, AThrowingHostEndsTheRunWithItsErrorAndKeepsTheBest) {
  CallModel m(false);
  m.t.solver.parameters().setInt("bbInnerSolverChoiceForReproducibility", 3);
  m.t.solver.parameters().setInt("bbMaxIterForReproducibleSolver", 50);
  int callsInRun = -1;  // counting starts with the run
  std::vector<double> values;
  m.t.host.real = [&](const BArguments& a) {
    if (callsInRun >= 0 && ++callsInRun == 4) throw std::runtime_error("the simulation crashed");
    const double d = a.getDouble(0) - 3;
    values.push_back(d * d + static_cast<double>(a.getInt(1)));
    return values.back();
  };
  m.close();
  BbEngineTask task(m.environment());
  task.receiveInitialSolution(m.solution());
  const std::size_t valuesBefore = values.size();
  callsInRun = 0;
  try {
    task.run();
    ADD_FAILURE() << "the run ended normally";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the simulation crashed");
  }
  EXPECT_EQ(callsInRun, 4);
  EXPECT_EQ(values.size() - valuesBefore, 3u);
  const BbFunction& f = task.optimizer().function();
  // The three calls of the run, and at most the remembered initial point.
  ASSERT_GE(f.evaluatedCount(), 3u);
  ASSERT_LE(f.evaluatedCount(), 4u);
  EXPECT_EQ(statistic(task, "nbEvaluations"), static_cast<std::int64_t>(f.evaluatedCount()));
  // Every stored value is one the host returned; the best feasible one (at
  // least 1) is the published one.
  double best = std::numeric_limits<double>::infinity();
  for (const auto& p : f.validPoints) {
    const double v = p->returnValues.at(0);
    EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << v;
    if (v >= 1) best = std::min(best, v);
  }
  ASSERT_LT(best, std::numeric_limits<double>::infinity()) << "no feasible evaluation: the case proves nothing";
  EXPECT_EQ(task.primal().getDouble(0), best);
  EXPECT_EQ(task.outbox().bounds.getDouble(0), best);
}

}  // namespace bb_engine_task_test
}  // namespace vorlan
