// The checked solution operations in the cases a C host cannot set up: dual
// bounds proven by a search (status, objective bounds and gaps), expressions
// inside a lambda function, a solution of no optimizer, and the change count
// behind the collection setter.
#include "solver/checked/CheckedSolutions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/CheckedTestSupport.h"
#include "core/Errors.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/ModelTestSupport.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace checked_solutions_test {

using test::kStoppedOnly;
using test::refusal;

// The gap expected where no finite one makes sense: for a solution that violates a constraint and
// for an inconsistent model.
constexpr double kInf = std::numeric_limits<double>::infinity();

// x in [0, 100] minimised, y in [0, 10] maximised, the boolean decision b
// as the only constraint, a list l and a set s of domain size 5, their
// union u, and `inner`, the body of sum(range(0, 3), i => i + x).
struct SolutionModel {
  // The steps depend on each other: the objectives and the constraint go in before the model is
  // closed, and the solution is made from the closed model. Stopped is the state in which the
  // collection setter works.
  SolutionModel() {
    x = t.intDecision(0, 100);
    y = t.floatDecision(0, 10);
    b = t.boolDecision();
    l = t.list(5);
    s = t.set(5);
    u = t.node(op::kUnion, {l, s});
    // The builder runs this callback to build the lambda's body and passes the argument's index;
    // the capture of this lets the body's index be kept for the tests.
    t.node(op::kSum, {t.range(0, 3), t.lambda([this](std::uint32_t i) {
                        inner = t.node(op::kSum, {i, x});
                        return inner;
                      })});
    // Adding x first gives it objective position 0 and y position 1, the positions used in the
    // bound and gap queries.
    t.model.addObjective(x, ObjectiveDirection::Minimize);
    t.model.addObjective(y, ObjectiveDirection::Maximize);
    t.model.addConstraint(b);
    solver = std::make_unique<BCorvane>(nullptr, &t.model);
    solver->model().close();
    solver->exchangeState(VnState::Stopped);
    solution = std::make_unique<BSolution>(solver->model());
    // Ties the solution to the solver, so its operations follow the solver's state. A solution
    // without this step has no state to check.
    solution->setOptimizer(solver.get());
  }

  BSolution* sol() { return solution.get(); }
  // The builder hands out unsigned indices, the checked operations take signed ones.
  std::int32_t index(std::uint32_t e) const { return static_cast<std::int32_t>(e); }

  ModelBuilder t;
  std::uint32_t x = 0, y = 0, b = 0, l = 0, s = 0, u = 0, inner = 0;
  // Declared before the solution, so it is destroyed after the solution that points to it.
  std::unique_ptr<BCorvane> solver;
  std::unique_ptr<BSolution> solution;
};

// For x = 100 a bound of 99 leaves a gap of (100 - 99) / 100 = 0.01, which the limit 0.01 still
// accepts as optimal; a bound of 98 gives 0.02 and stays feasible. Every objective has to be close
// enough: y = 5 against a bound of 6 spoils an otherwise exact x.
TEST(CheckedSolutionsTest, StatusBoundsAndGapsFollowTheDualBoundsAndTheGapLimit) {
  struct Case {
    const char* label;
    std::int64_t xValue;
    std::int64_t bValue;
    std::int64_t xDual;
    double yDual;
    // Any number above 0 marks the model as proven inconsistent, which outweighs a small gap and
    // satisfied constraints.
    std::uint32_t inconsistencies;
    SolutionStatus status;
    // The bound reported, which can differ from the one set: for a feasible x = 100 a lower bound
    // of 105 comes back as 100. With a violated constraint it is left alone, as y shows with its
    // bound of 4 below its value 5.
    std::int64_t xBound;
    double yBound;
    double xGap;
  };
  // y holds 5 throughout; "gapLimit" is 0.01.
  const Case cases[] = {
      {"1 percent from the bound", 100, 1, 99, 5.0, 0, SolutionStatus::Optimal, 99, 5.0, 0.01},
      {"2 percent from the bound", 100, 1, 98, 5.0, 0, SolutionStatus::Feasible, 98, 5.0, 0.02},
      {"a bound above the value", 100, 1, 105, 5.0, 0, SolutionStatus::Optimal, 100, 5.0, 0.0},
      {"a double objective away from its bound", 100, 1, 100, 6.0, 0, SolutionStatus::Feasible, 100, 6.0, 0.0},
      {"a violated constraint", 100, 0, 99, 4.0, 0, SolutionStatus::Infeasible, 99, 4.0, kInf},
      {"an inconsistent model", 100, 1, 99, 5.0, 1, SolutionStatus::Inconsistent, 99, 5.0, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each case, so no value or bound of the case before is left over.
    SolutionModel m;
    m.solver->parameters().setDouble("gapLimit", 0.01);
    m.solution->setIntChecked(m.x, c.xValue);
    m.solution->setDoubleChecked(m.y, 5.0);
    m.solution->setIntChecked(m.b, c.bValue);
    BDualBounds dual(m.solver->model());
    // The first argument is the objective's position and not an expression index: 0 is x, 1 is y.
    dual.setInt(0, c.xDual);
    dual.setDouble(1, c.yDual);
    dual.setInfeasibility(c.inconsistencies);
    // Has to come before the queries below, which judge the values against these bounds.
    m.solution->setDualBounds(dual);
    EXPECT_EQ(apiCheckedSolutionStatus(m.sol()), c.status);
    EXPECT_EQ(apiCheckedSolutionIntObjectiveBound(m.sol(), 0), c.xBound);
    EXPECT_EQ(apiCheckedSolutionDoubleObjectiveBound(m.sol(), 1), c.yBound);
    // The gap is a quotient, so it is compared with a tolerance of a few rounding steps; two
    // infinities compare equal too.
    EXPECT_DOUBLE_EQ(apiCheckedSolutionObjectiveGap(m.sol(), 0), c.xGap);
  }
}

TEST(CheckedSolutionsTest, ObjectiveQueriesCheckThePositionThenTheType) {
  // No values or bounds are set, so the refusals depend on the position and the objective's type
  // alone.
  SolutionModel m;
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { apiCheckedSolutionIntObjectiveBound(m.sol(), 1); },
       "Cannot use this method. Expression of type double but boolean or integer was expected."},
      {[&] { apiCheckedSolutionDoubleObjectiveBound(m.sol(), 0); },
       "Cannot use this method. Expression of type integer but double was expected."},
      {[&] { apiCheckedSolutionObjectiveGap(m.sol(), 2); },
       "Objective with index 2 does not exist. Only indices from 0 to 1 are currently allowed."},
      {[&] { apiCheckedSolutionDoubleObjectiveBound(m.sol(), -1); },
       "Objective with index -1 does not exist. Only indices from 0 to 1 are currently allowed."},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(refusal<VorlanError>(call), message);
}

// The body i + x depends on the lambda's argument and has no single value. The two yes-or-no
// queries answer false, while reading or writing a value is refused.
TEST(CheckedSolutionsTest, AnExpressionInsideALambdaIsNeverViolatedAndHasNoValue) {
  SolutionModel m;
  EXPECT_FALSE(apiCheckedSolutionIsViolated(m.sol(), m.index(m.inner)));
  EXPECT_FALSE(apiCheckedSolutionIsUndefined(m.sol(), m.index(m.inner)));
  const std::string lambda = "This expression belongs to a lambda function and has no value.";
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedSolutionIntValue(m.sol(), m.index(m.inner)); }), lambda);
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedSetSolutionIntValue(m.sol(), m.index(m.inner), 1); }), lambda);
}

TEST(CheckedSolutionsTest, CollectionValuesAreAddedAllOrNothing) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* label;
    std::vector<std::int64_t> values;
    // Given apart from the values, so that a count of -1 can be tested with an array that is not
    // empty.
    std::int32_t count;
    std::string message;  // "" when accepted
    std::vector<std::int64_t> held;
    // One change for each value added. A refused call expects 0, even where a valid value such as
    // the 2 or the first 1 came before the bad one.
    std::int32_t changes;
  };
  const Case cases[] = {
      {"1, 3", {1, 3}, 2, "", {1, 3}, 2},
      {"nothing", {}, 0, "", {}, 0},
      {"1, 1", {1, 1}, 2, "Value 1 is already included.", {}, 0},
      {"5", {5}, 1, "Value 5 is out of range (must be in [0..5)).", {}, 0},
      {"2, smallest integer", {2, kMin}, 2,
       "Cannot use this number as an integer constant. Constants cannot be smaller than -9223372036854775807", {}, 0},
      {"a negative count", {1}, -1, "count must be positive.", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SolutionModel m;
    // Only the difference is checked, so changes counted while the model was set up do not matter.
    const std::int32_t before = m.solution->changeCount();
    const auto add = [&] { apiCheckedSetSolutionValue(m.sol(), m.index(m.s), c.values.data(), c.count); };
    EXPECT_EQ(refusal<VorlanError>(add), c.message);
    // The set exists even when nothing was assigned; after a refusal it is empty, not null.
    const BCollection* held = m.solution->collectionValue(m.s);
    ASSERT_NE(held, nullptr);
    std::vector<std::int64_t> values(held->count());
    held->copy(values.data(), 0, held->count());
    EXPECT_EQ(values, c.held);
    EXPECT_EQ(m.solution->changeCount() - before, c.changes);
    // An accepted call marks the set as assigned even if it adds nothing: the empty case has 0
    // changes and still counts as assigned.
    EXPECT_EQ(m.solution->isAssigned(m.s), c.message.empty());
  }
}

// Each call gets past one more check than the one before: solution, expression, type, decision,
// state. The union is a collection like the set but is computed from other expressions, so it
// fails only at the fourth.
TEST(CheckedSolutionsTest, CollectionSetterChecksInOrder) {
  SolutionModel m;
  const std::int64_t one[] = {1};
  const auto set = [&](BSolution* solution, std::uint32_t e) {
    return refusal<VorlanError>([&] { apiCheckedSetSolutionValue(solution, static_cast<std::int32_t>(e), one, 1); });
  };
  EXPECT_EQ(set(nullptr, m.s), "Argument solution cannot be null.");
  EXPECT_EQ(set(m.sol(), 1000), "The given expression does not exist in this instance of Vorlan Optimizer.");
  EXPECT_EQ(set(m.sol(), m.x), "Cannot use this method. Expression of type integer but collection was expected.");
  EXPECT_EQ(set(m.sol(), m.u), "Only decisions can be set.");
  // The set is a valid target, so the state is all that is left to object to.
  m.solver->exchangeState(VnState::Paused);
  EXPECT_EQ(set(m.sol(), m.s), kStoppedOnly);
}

// Without a solver the Stopped requirement does not apply, and the setter works on the closed
// model alone.
TEST(CheckedSolutionsTest, ASolutionOfNoOptimizerHasNoStateToCheck) {
  ModelBuilder t;
  const std::uint32_t l = t.list(4);
  t.model.addObjective(t.intDecision(0, 3), ObjectiveDirection::Minimize);
  t.model.close();
  BSolution solution(t.model);
  const std::int64_t values[] = {3, 0};
  apiCheckedSetSolutionValue(&solution, static_cast<std::int32_t>(l), values, 2);
  // A list keeps the order in which the values were given, so 3 stands before 0.
  EXPECT_EQ(apiCheckedSolutionCollectionValue(&solution, static_cast<std::int32_t>(l))->toString(), "{ 3, 0 }");
  // No dual bound was set, so nothing proves the solution optimal, and without constraints nothing
  // can be violated.
  EXPECT_EQ(apiCheckedSolutionStatus(&solution), SolutionStatus::Feasible);
  // The index is checked against the model, so this refusal does not need a solver either.
  EXPECT_EQ(refusal([&] { apiCheckedSolutionIntValue(&solution, 99); }),
            "The given expression does not exist in this instance of Vorlan Optimizer.");
}

}  // namespace
}  // namespace vorlan
