// The floats repairer on hand-built kernel models: the repair the Dag's
// evaluation triggers, the verdict of each outcome and its counter, the
// unchanged LP, the stop request, the report text.
#include "localsearch/floatsrepair/FloatsRepairer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/BuiltKernel.h"
#include "model/NodeKinds.h"
#include "presolve/graph/FloatsNlpRepairRegistry.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace floats_repairer_test {

using testing_moves::KernelSpec;
using testing_moves::Row;
using State = FloatsRepairState;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
constexpr double kInf = 1e300;

// A kernel model, its floats-repair LP model, an evaluation context from
// zero decisions and the repairer over both.
class RepairScene {
public:
  explicit RepairScene(const KernelSpec& spec) : kernel_(testing_moves::buildKernel(spec)), parameters_(nullptr) {
    parameters_.registerParameters();
    bundle_ = createFloatsRepairModel(kernel_, parameters_);
    dag_ = std::make_unique<Dag>(kernel_, nullptr, DagSettings{});
    dag_->evaluateUpToLevel(request());
    dag_->commit();
  }

  bool activated() const { return bundle_.model != nullptr && bundle_.model->isActivated(); }
  std::string report() const { return bundle_.model != nullptr ? bundle_.model->report() : "no model"; }
  // `graph` is handed to the nonlinear side (null: none).
  FloatsRepairer& repairer(const PDag* graph = nullptr) {
    if (repairer_ == nullptr) {
      repairer_ = std::make_unique<FloatsRepairer>(*bundle_.model, *dag_, parameters_, graph);
    }
    return *repairer_;
  }
  Dag& dag() { return *dag_; }
  EvaluationRequest request() const { return EvaluationRequest{kernel_.nbPriorities, false}; }

  // Sets the decisions and evaluates: the evaluation triggers the repair.
  void move(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, x] : values) dag_->setScalarValue(node, x);
    dag_->evaluateUpToLevel(request());
  }

private:
  KernelDag kernel_;
  BParameters parameters_;
  FloatsRepairModelBundle bundle_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<FloatsRepairer> repairer_;
};

// Fixed charge: f1 + f2 + f3 = 10, f1 <= 6 b1, f2 <= 6 b2, f3 in [0, 10];
// a boolean b3 with b2 + b3 <= 1 that the LP does not see; minimise
// 2 f1 + 3 f2 + 5 f3 + 10 b1 + 4 b2.
namespace fixed_charge {
constexpr NodeIndex b1 = 0, b2 = 1, b3 = 2, f1 = 3, f2 = 4, f3 = 5, cost = 16;

KernelSpec spec() {
  KernelSpec s;
  s.rows = {
      {kind::kBoolean, kBool, 0, 1},                                    // 0 b1
      {kind::kBoolean, kBool, 0, 1},                                    // 1 b2
      {kind::kBoolean, kBool, 0, 1},                                    // 2 b3
      {kind::kFloat, kFloat, 0, 100},                                   // 3 f1
      {kind::kFloat, kFloat, 0, 100},                                   // 4 f2
      {kind::kFloat, kFloat, 0, 10},                                    // 5 f3
      {kind::kProduct, kFloat, 0, 6, {b1}, {}, 6},                      // 6 6 b1
      {kind::kProduct, kFloat, 0, 6, {b2}, {}, 6},                      // 7 6 b2
      {kind::kDoubleLeq, kBool, 1, 1, {f1, 6}, {}, 0, true},            // 8
      {kind::kDoubleLeq, kBool, 1, 1, {f2, 7}, {}, 0, true},            // 9
      {kind::kSum, kFloat, 0, 210, {f1, f2, f3}},                       // 10
      {kind::kConstant, kFloat, 10, 10, {}, {}, 10},                    // 11
      {kind::kDoubleEq, kBool, 1, 1, {10, 11}, {}, 0, true},            // 12
      {kind::kSum, kInt, 0, 2, {b2, b3}},                               // 13
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},                         // 14
      {kind::kLeq, kBool, 1, 1, {13, 14}, {}, 0, true},                 // 15
      {kind::kScalarSum, kFloat, -kInf, kInf, {f1, f2, f3, b1, b2}, {2, 3, 5, 10, 4}},  // 16
  };
  s.constraints = {8, 9, 12, 15};
  s.objectives = {cost};
  s.directions = {0};
  s.nbPriorities = 1;
  return s;
}
}  // namespace fixed_charge

TEST(FloatsRepairerTest, AFreshRepairerIsReadyAndHasNotRepaired) {
  RepairScene scene(fixed_charge::spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  EXPECT_EQ(repairer.state(), State::Ready);
  EXPECT_EQ(repairer.counters().nbAttempts, 0u);
  EXPECT_EQ(repairer.statisticsText(), "No floats repair.\n");
}

// Every opening of the two capacities: the repair writes the floats that
// are optimal for it.
struct OpeningCase {
  double b1, b2;
  double f1, f2, f3, cost;
};

class FloatsRepairerOpeningTest : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(FloatsRepairerOpeningTest, TheRepairWritesTheOptimalFloatsOfTheMove) {
  const OpeningCase& c = GetParam();
  using namespace fixed_charge;
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  // From b = (0, 0), committed with every float at 0 (the demand violated).
  scene.move({{b1, c.b1}, {b2, c.b2}});
  Dag& dag = scene.dag();
  EXPECT_EQ(repairer.state(), State::SolverFeasible);
  EXPECT_EQ(repairer.counters().nbSolverFeasible, 1u);
  EXPECT_NEAR(dag.tValue(f1), c.f1, 1e-6);
  EXPECT_NEAR(dag.tValue(f2), c.f2, 1e-6);
  EXPECT_NEAR(dag.tValue(f3), c.f3, 1e-6);
  EXPECT_NEAR(dag.tValue(cost), c.cost, 1e-6);
  dag.commit();
  EXPECT_TRUE(dag.isFeasible());
  EXPECT_EQ(repairer.state(), State::Ready);
  EXPECT_EQ(repairer.previousState(), State::SolverFeasible);
}

INSTANTIATE_TEST_SUITE_P(Openings, FloatsRepairerOpeningTest,
                         ::testing::Values(OpeningCase{1, 1, 6, 4, 0, 38}, OpeningCase{1, 0, 6, 0, 4, 42},
                                           OpeningCase{0, 1, 0, 6, 4, 42}));

TEST(FloatsRepairerTest, ASecondTriggerOfTheSameMoveReturnsTheFirstVerdictAndCountsNothing) {
  using namespace fixed_charge;
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  scene.move({{b1, 1}});
  ASSERT_EQ(repairer.state(), State::SolverFeasible);
  const FloatsRepairCounters before = repairer.counters();
  EXPECT_TRUE(repairer.repair());
  EXPECT_EQ(repairer.counters().nbAttempts, before.nbAttempts);
  EXPECT_EQ(repairer.counters().nbSolverFeasible, before.nbSolverFeasible);
  scene.dag().rollback();
  // b2 + b3 = 2 breaks a constraint without floats: no solve.
  scene.dag().setScalarValue(b2, 1);
  scene.dag().commit();
  scene.move({{b3, 1}});
  ASSERT_EQ(repairer.state(), State::CombinatorialInfeasible);
  EXPECT_FALSE(repairer.repair());
  EXPECT_EQ(repairer.counters().nbCombinatorialInfeasible, 1u);
}

TEST(FloatsRepairerTest, AnUnchangedLpAfterASuccessWritesThePreviousSolutionAgain) {
  using namespace fixed_charge;
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  Dag& dag = scene.dag();
  // The first repair starts from a violated state, which leaves its rows
  // unchecked (so pending); the second checks them.
  scene.move({{b1, 1}});
  dag.commit();
  scene.move({{b2, 1}});
  ASSERT_EQ(repairer.state(), State::SolverFeasible);
  dag.commit();
  const FloatsRepairCounters before = repairer.counters();
  // A move of f1 alone: nothing the LP reads changed, the floats of the
  // last solve are written again over the move's own f1.
  scene.move({{f1, 0}});
  EXPECT_EQ(repairer.counters().nbAttempts, before.nbAttempts + 1);
  EXPECT_EQ(repairer.counters().nbUnchangedBounds, before.nbUnchangedBounds + 1);
  EXPECT_EQ(repairer.counters().nbSolverFeasible, before.nbSolverFeasible);
  EXPECT_EQ(repairer.state(), State::Ready);
  EXPECT_NEAR(dag.tValue(f1), 6, 1e-6);
  EXPECT_NEAR(dag.tValue(f2), 4, 1e-6);
  EXPECT_NEAR(dag.tValue(cost), 38, 1e-6);
}

TEST(FloatsRepairerTest, AnUnchangedLpBeforeAnySolveReturnsFalseAndCountsOnlyTheSkip) {
  using namespace fixed_charge;
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  Dag& dag = scene.dag();
  // After the load nothing was solved: the previous verdict is no success.
  scene.move({{b3, 1}});
  EXPECT_EQ(repairer.counters().nbAttempts, 1u);
  EXPECT_EQ(repairer.counters().nbUnchangedBounds, 1u);
  EXPECT_EQ(repairer.counters().nbSolverFeasible + repairer.counters().nbSolverInfeasible, 0u);
  EXPECT_EQ(repairer.state(), State::Ready);
  EXPECT_EQ(dag.tValue(f3), 0);
}

TEST(FloatsRepairerTest, AStopRequestEndsEveryLaterRepairWithoutCountingOrWriting) {
  using namespace fixed_charge;
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  repairer.requestStop();
  scene.move({{b1, 1}, {b2, 1}});
  EXPECT_EQ(repairer.counters().nbAttempts, 0u);
  EXPECT_EQ(repairer.state(), State::Ready);
  EXPECT_TRUE(repairer.rebuildRequested());
  EXPECT_EQ(scene.dag().tValue(fixed_charge::f1), 0);
  EXPECT_EQ(repairer.statisticsText(), "No floats repair.\n");
}

TEST(FloatsRepairerTest, TheReportListsTheCountersOnThreeLines) {
  using namespace fixed_charge;
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  Dag& dag = scene.dag();
  scene.move({{b1, 1}, {b2, 1}});  // solver feasible
  dag.commit();
  scene.move({{b3, 1}});  // b2 + b3 = 2: combinatorial infeasible
  dag.rollback();
  scene.move({{b1, 0}});  // solver feasible
  dag.rollback();
  EXPECT_EQ(repairer.statisticsText(),
            "Floats repairer stats:  nb repair attempts: 3, nb combinatorial infeasible: 1,\n"
            "  nb update infeasible: 0, nb constraint check fails: 0,\n"
            "  nb unchanged bounds: 0,  nb high bounds infeasible: 0, nb solver infeasible: 0, nb solver "
            "feasible: 2.");
}

// A float f with very wide static bounds, bounded below by an integer x;
// f + h <= limit, h in [0, 10]; minimise f + h. From a feasible state the
// repair keeps the violation at 0: a move that leaves no room for that
// fails in the solver; one that pushes f beyond the bound limit fails
// before any solve.
namespace wide_bound {
constexpr NodeIndex x = 0, f = 1, h = 2;

KernelSpec spec(double limit) {
  KernelSpec s;
  s.rows = {
      {kind::kInteger, kInt, 0, 2e8},                                    // 0 x
      {kind::kFloat, kFloat, -1e9, 1e9},                                 // 1 f
      {kind::kFloat, kFloat, 0, 10},                                     // 2 h
      {kind::kDoubleGeq, kBool, 1, 1, {f, x}, {}, 0, true},              // 3 f >= x
      {kind::kSum, kFloat, -1e9, 1e9 + 10, {f, h}},                      // 4
      {kind::kConstant, kFloat, limit, limit, {}, {}, limit},            // 5
      {kind::kDoubleLeq, kBool, 1, 1, {4, 5}, {}, 0, true},              // 6 f + h <= limit
      {kind::kScalarSum, kFloat, -kInf, kInf, {f, h}, {1, 1}},           // 7
  };
  s.constraints = {3, 6};
  s.objectives = {7};
  s.directions = {0};
  s.nbPriorities = 1;
  return s;
}
}  // namespace wide_bound

struct WideCase {
  const char* label;
  double limit;
  double x;
  State state;
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.label; }

class FloatsRepairerWideBoundTest : public ::testing::TestWithParam<WideCase> {};

TEST_P(FloatsRepairerWideBoundTest, TheCheapTestsRefuseBeforeAnySolve) {
  const WideCase& c = GetParam();
  RepairScene scene(wide_bound::spec(c.limit));
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  EXPECT_FALSE(repairer.highBoundColumns().empty());
  scene.move({{wide_bound::x, c.x}});
  EXPECT_EQ(repairer.state(), c.state);
  const FloatsRepairCounters& n = repairer.counters();
  EXPECT_EQ(n.nbAttempts, 1u);
  EXPECT_EQ(n.nbSolverInfeasible, c.state == State::SolverInfeasible ? 1u : 0u);
  EXPECT_EQ(n.nbHighBoundsInfeasible, c.state == State::HighBoundsInfeasible ? 1u : 0u);
  EXPECT_EQ(n.nbSolverFeasible, c.state == State::SolverFeasible ? 1u : 0u);
  if (c.state == State::SolverFeasible) {
    EXPECT_NEAR(scene.dag().tValue(wide_bound::f), c.x, 1e-6);
  } else {
    EXPECT_EQ(scene.dag().tValue(wide_bound::f), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FloatsRepairerWideBoundTest,
    ::testing::Values(WideCase{"NoRoomWithoutViolation", 5, 10, State::SolverInfeasible},
                      WideCase{"PushedBeyondTheBoundLimit", 1e9, 1.5e8, State::HighBoundsInfeasible},
                      WideCase{"WithinTheLimit", 1e9, 10, State::SolverFeasible}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return std::string(info.param.label); });

// Once a solve held the violation at 0, the row of f + h sees its violation
// columns fixed at 0: a move that leaves the row no room fails the check,
// before any solve.
TEST(FloatsRepairerTest, ARowWithoutRoomFailsTheCheckOnceTheViolationIsHeldAtZero) {
  RepairScene scene(wide_bound::spec(5));
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  scene.move({{wide_bound::x, 1}});
  ASSERT_EQ(repairer.state(), State::SolverFeasible);
  scene.dag().rollback();
  scene.move({{wide_bound::x, 10}});
  EXPECT_EQ(repairer.state(), State::ConstraintCheckFailed);
  EXPECT_EQ(repairer.counters().nbConstraintCheckFails, 1u);
  EXPECT_EQ(repairer.counters().nbSolverInfeasible, 0u);
  EXPECT_EQ(scene.dag().tValue(wide_bound::f), 0);
}

// The constraint b3 / b2 = 1 is undefined while b2 and b3 are 0: an
// undefined constraint without floats counts as violated, not as the
// integer its bits would convert to.
TEST(FloatsRepairerTest, AnUndefinedConstraintWithoutFloatsCountsAsViolated) {
  using namespace fixed_charge;
  KernelSpec s = spec();
  s.rows.push_back({kind::kDoubleDivide, kFloat, 1, 1, {b3, b2}, {}, 0, true});  // 17
  s.constraints.push_back(17);
  RepairScene scene(s);
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  scene.move({{b1, 1}});
  ASSERT_TRUE(std::isnan(scene.dag().tValue(17)));
  EXPECT_EQ(repairer.state(), State::CombinatorialInfeasible);
  EXPECT_EQ(repairer.counters().nbCombinatorialInfeasible, 1u);
}

// Minimising f * g over floats f, g and a boolean b with f <= 5 + b: the
// objective is not linear, so the model takes the nonlinear path, whose
// floats sub-model cannot be solved in this layer.
TEST(FloatsRepairerTest, ANonlinearModelWhoseSubModelIsNotUsableDeactivatesTheRepairer) {
  KernelSpec s;
  s.rows = {
      {kind::kBoolean, kBool, 0, 1},                               // 0 b
      {kind::kFloat, kFloat, 0, 10},                               // 1 f
      {kind::kScalarSum, kFloat, 5, 6, {0}, {1}, 5},               // 2 5 + b
      {kind::kDoubleLeq, kBool, 1, 1, {1, 2}, {}, 0, true},        // 3
      {kind::kFloat, kFloat, 1, 10},                               // 4 g
      {kind::kProduct, kFloat, 0, 100, {1, 4}, {}, 1},             // 5 f * g
  };
  s.constraints = {3};
  s.objectives = {5};
  s.directions = {0};
  s.nbPriorities = 1;
  RepairScene scene(s);
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  EXPECT_EQ(repairer.state(), State::Deactivated);
  scene.move({{0, 1}});
  EXPECT_FALSE(repairer.repair());
  EXPECT_EQ(repairer.counters().nbAttempts, 0u);
  EXPECT_EQ(repairer.statisticsText(), "Floats repairer deactivated.\n");
}


// ---- The nonlinear side with a registered solver -----------------------------

namespace nonlinear_side {

// Minimising f * g over floats f, g and a boolean b with f <= 5 + b, as
// above.
constexpr NodeIndex b = 0, f = 1, g = 4, cost = 5;

KernelSpec spec() {
  KernelSpec s;
  s.rows = {
      {kind::kBoolean, kBool, 0, 1},                         // 0 b
      {kind::kFloat, kFloat, 0, 10},                         // 1 f
      {kind::kScalarSum, kFloat, 5, 6, {0}, {1}, 5},         // 2 5 + b
      {kind::kDoubleLeq, kBool, 1, 1, {1, 2}, {}, 0, true},  // 3
      {kind::kFloat, kFloat, 1, 10},                         // 4 g
      {kind::kProduct, kFloat, 0, 100, {1, 4}, {}, 1},       // 5 f * g
  };
  s.constraints = {3};
  s.objectives = {cost};
  s.directions = {0};
  s.nbPriorities = 1;
  return s;
}

// What the registered solver was asked, and what it answers: `result` and
// `floats`, after running `during` (a stop request from the search, say).
struct Script {
  FloatsNlpRepairResult result = FloatsNlpRepairResult::Optimal;
  std::vector<FloatsNlpRepairSolver::Entry> floats;
  std::function<void()> during;
  int nbCalls = 0;
  std::vector<FloatsNlpRepairSolver::Entry> fixings;
  double objectiveLower = 0.0, objectiveUpper = 0.0;
  bool stopSeen = false;
};

class ScriptedSolver final : public FloatsNlpRepairSolver {
public:
  explicit ScriptedSolver(Script& script) : script_(script) {}
  FloatsNlpRepairResult repair(const std::vector<Entry>& fixings, double objectiveLower, double objectiveUpper,
                               const std::function<bool()>& stop, std::vector<Entry>& floats) override {
    ++script_.nbCalls;
    script_.fixings = fixings;
    script_.objectiveLower = objectiveLower;
    script_.objectiveUpper = objectiveUpper;
    if (script_.during) script_.during();
    script_.stopSeen = stop && stop();
    floats = script_.floats;
    return script_.result;
  }

private:
  Script& script_;
};

// Registers a factory of scripted solvers for the test's duration.
class ScriptedFactory {
public:
  explicit ScriptedFactory(Script& script) {
    registerFloatsNlpRepairFactory([&script](const PDag&, const BParameters&) {
      return std::make_unique<ScriptedSolver>(script);
    });
  }
  ~ScriptedFactory() { registerFloatsNlpRepairFactory({}); }
  ScriptedFactory(const ScriptedFactory&) = delete;
  ScriptedFactory& operator=(const ScriptedFactory&) = delete;
};

// Without the graph the kernel model was built from, a registered solver
// is not asked: the repairer deactivates itself.
TEST(FloatsRepairerNonlinearTest, WithoutAGraphARegisteredSolverIsNotUsed) {
  Script script;
  const ScriptedFactory factory(script);
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer();
  EXPECT_EQ(repairer.state(), State::Deactivated);
  scene.move({{b, 1}});
  EXPECT_EQ(script.nbCalls, 0);
}

// The solver gets the boolean fixed at the move's value and the committed
// objective as the upper end; its floats become the move's.
TEST(FloatsRepairerNonlinearTest, TheSolvedFloatsAreWrittenIntoTheMove) {
  Script script;
  script.floats = {{f, 5.5}, {g, 1.0}};
  const ScriptedFactory factory(script);
  const PDag graph;
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer(&graph);
  ASSERT_EQ(repairer.state(), State::Ready);
  Dag& dag = scene.dag();
  const double committed = dag.value(cost);
  scene.move({{b, 1}});
  ASSERT_EQ(script.nbCalls, 1);
  bool bFixed = false;
  for (const auto& [node, value] : script.fixings) {
    EXPECT_NE(node, f);
    EXPECT_NE(node, g);
    if (node == b) bFixed = value == 1.0;
  }
  EXPECT_TRUE(bFixed);
  EXPECT_EQ(script.objectiveUpper, committed);
  EXPECT_EQ(script.objectiveLower, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(repairer.state(), State::SolverFeasible);
  EXPECT_EQ(repairer.counters().nbSolverFeasible, 1u);
  EXPECT_EQ(dag.tValue(f), 5.5);
  EXPECT_EQ(dag.tValue(g), 1.0);
  EXPECT_EQ(dag.tValue(cost), 5.5);
}

// A failed repair (no floats for these fixings, nothing computed, a stop,
// or a value that is not finite) counts as a solver failure and leaves
// every float of the move as it was.
struct FailureCase {
  const char* label;
  FloatsNlpRepairResult result;
  std::vector<FloatsNlpRepairSolver::Entry> floats;
  bool stopDuring;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class FloatsRepairerNonlinearFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FloatsRepairerNonlinearFailureTest, AFailedRepairWritesNothingAndIsCounted) {
  const FailureCase& c = GetParam();
  Script script;
  script.result = c.result;
  script.floats = c.floats;
  const ScriptedFactory factory(script);
  const PDag graph;
  RepairScene scene(spec());
  ASSERT_TRUE(scene.activated()) << scene.report();
  FloatsRepairer& repairer = scene.repairer(&graph);
  if (c.stopDuring) script.during = [&repairer] { repairer.requestStop(); };
  Dag& dag = scene.dag();
  const double f0 = dag.value(f);
  const double g0 = dag.value(g);
  scene.move({{b, 1}});
  ASSERT_EQ(script.nbCalls, 1);
  EXPECT_EQ(script.stopSeen, c.stopDuring);
  EXPECT_EQ(repairer.state(), State::SolverInfeasible);
  EXPECT_EQ(repairer.counters().nbSolverInfeasible, 1u);
  EXPECT_EQ(repairer.counters().nbSolverFeasible, 0u);
  EXPECT_EQ(dag.tValue(f), f0);
  EXPECT_EQ(dag.tValue(g), g0);
  EXPECT_EQ(dag.tValue(b), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FloatsRepairerNonlinearFailureTest,
    ::testing::Values(FailureCase{"Infeasible", FloatsNlpRepairResult::Infeasible, {}, false},
                      FailureCase{"NotDone", FloatsNlpRepairResult::NotDone, {}, false},
                      FailureCase{"Stopped", FloatsNlpRepairResult::NotDone, {}, true},
                      FailureCase{"NaNValue",
                                  FloatsNlpRepairResult::Optimal,
                                  {{f, 2.0}, {g, std::numeric_limits<double>::quiet_NaN()}},
                                  false},
                      FailureCase{"NotAFloat", FloatsNlpRepairResult::Optimal, {{f, 2.0}, {b, 0.0}}, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

}  // namespace nonlinear_side

}  // namespace floats_repairer_test
}  // namespace vorlan
