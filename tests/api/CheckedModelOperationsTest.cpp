// The checked operations of model building and model queries in the states
// and on the objects the exports cannot reach yet: closed models, every
// solver state, names, and what the model keeps of the host's data.
#include "solver/checked/CheckedModelOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "api/CheckedTestSupport.h"
#include "api/EveryOperatorModel.h"
#include "core/Errors.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionContext.h"

namespace vorlan {
namespace checked_model_operations_test {

using test::kModelingOnly;
using test::kNotWhileRunning;
using test::kPausedOrStoppedOnly;
using test::refusal;

// These callbacks serve as addresses only: the tests register them and compare the stored
// pointers, and no test here starts a solve that would evaluate them.
std::int64_t intFunction(BSolver*, const BArguments*, void*) { return 0; }
double doubleFunction(BSolver*, const BArguments*, void*) { return 0.0; }
// Shares its signature with doubleArrayFunction, so the compiler cannot tell a gradient from an
// array function. Only the argument position and the operation called decide which role the
// pointer gets.
void gradient(BSolver*, const BArguments*, BDoubleDynamicArray*, void*) {}
void intArrayFunction(BSolver*, const BArguments*, BIntDynamicArray*, void*) {}
void doubleArrayFunction(BSolver*, const BArguments*, BDoubleDynamicArray*, void*) {}

// Builds through the checked operations, choosing the operation by the
// number of operands.
class CheckedBuilder {
public:
  // Keeps a pointer and owns nothing, so the solver has to outlive the builder.
  explicit CheckedBuilder(BSolver& solver) : s_(&solver) {}

  // Like the other methods, returns the expression index the operation hands back, which can go
  // straight in as an operand of a later node() call.
  int integer(std::int64_t value) { return apiCheckedCreateIntConstant(s_, value); }
  int real(double value) { return apiCheckedCreateDoubleConstant(s_, value); }
  // The operation takes a pointer and a 32-bit count, hence the narrowing of size(). An empty
  // vector arrives as count 0, with a data pointer that may be null.
  int intArray(const std::vector<std::int64_t>& values) {
    return apiCheckedCreateIntConstArray(s_, values.data(), static_cast<std::int32_t>(values.size()));
  }
  int doubleArray(const std::vector<double>& values) {
    return apiCheckedCreateDoubleConstArray(s_, values.data(), static_cast<std::int32_t>(values.size()));
  }
  // The member hides the callback of the same name, so the callback has to be spelled with its
  // full namespace; the bare name would mean this method.
  int doubleFunction() { return apiCheckedCreateDoubleExternalFunction(s_, vorlan::checked_model_operations_test::doubleFunction, nullptr); }
  // Operands in braces are evaluated from left to right, so in node(op, {integer(0), integer(9)})
  // the constant 0 is created before 9, and both before the node that uses them.
  int node(int op, const std::vector<int>& operands) {
    switch (operands.size()) {
      // An empty list selects the form without operands, which is how node(VN_OPERATOR_BOOL, {})
      // makes a boolean decision.
      case 0: return apiCheckedCreateExpression(s_, op);
      case 1: return apiCheckedCreateExpression1(s_, op, operands[0]);
      case 2: return apiCheckedCreateExpression2(s_, op, operands[0], operands[1]);
      case 3: return apiCheckedCreateExpression3(s_, op, operands[0], operands[1], operands[2]);
      // Reached from four operands on. Shorter lists take the fixed forms above, so the counted
      // form with two operands has to be called directly, as ClosedModelTest does.
      default: return apiCheckedCreateExpressionN(s_, op, operands.data(), static_cast<std::int32_t>(operands.size()));
    }
  }

private:
  BSolver* s_;
};

// Types can be asked for only once the model is closed and the solver is Paused or Stopped, so the
// test builds everything first, shows one refusal, then closes the model and compares each known
// type in both states.
TEST(CheckedModelOperationsTest, EveryOperatorHasItsTypeOnceClosed) {
  BCorvane solver;
  CheckedBuilder builder(solver);
  const test::EveryOperatorModel m = test::buildEveryOperatorModel(builder);
  // Constraints and objectives have to go in before close(), because the building operations
  // refuse a closed model. That each boolean expression is accepted here is part of what is
  // tested.
  for (int e : m.booleans()) apiCheckedAddConstraint(&solver, e);
  // The last argument is the direction: 0 minimises the expression.
  apiCheckedAddObjective(&solver, m.cost, 0);
  apiCheckedAddObjective(&solver, m.profit, 1);
  // Asked while the model is still open and the state untouched; an expression that exists is
  // refused all the same.
  EXPECT_EQ(refusal([&] { apiCheckedExpressionType(&solver, m.cost); }), kPausedOrStoppedOnly);

  // Closes the model directly instead of through a solve, so the solver's state does not follow by
  // itself and is set by hand in the loop.
  solver.model().close();
  for (VnState state : {VnState::Stopped, VnState::Paused}) {
    solver.exchangeState(state);
    for (const test::BuiltExpression& e : m.expressions) {
      // Such an entry carries a marker instead of a type, so there is nothing fixed to compare the
      // answer with.
      if (e.type == test::kTypeOfTheCall) continue;
      EXPECT_EQ(apiCheckedExpressionType(&solver, e.index), e.type) << e.label;
    }
  }
}

// A closed model of an int decision x, the constant 3, the sum x + 3, the
// constraint x == 3 and the objective to minimise the sum; each case sets
// the solver's state.
class ClosedModelTest : public ::testing::Test {
protected:
  // Everything is created through the checked operations while the model is open; close() has to
  // come last or the calls before it would be refused. The decision x gets the bounds 0 and 9 as
  // two constant operands.
  ClosedModelTest() {
    CheckedBuilder b(solver_);
    three_ = b.integer(3);
    x_ = b.node(VN_OPERATOR_INT, {b.integer(0), b.integer(9)});
    sum_ = b.node(VN_OPERATOR_SUM, {x_, three_});
    same_ = b.node(VN_OPERATOR_EQ, {x_, three_});
    function_ = apiCheckedCreateIntExternalFunction(&solver_, intFunction, nullptr);
    apiCheckedAddConstraint(&solver_, same_);
    apiCheckedAddObjective(&solver_, sum_, 0);
    // Only the model is closed here. The solver's state is left to each test, which sets it with
    // exchangeState before its calls.
    solver_.model().close();
  }

  BCorvane solver_;
  // The start value -1 is no valid expression index, so a member left unset would lead to a
  // refusal and not to expression 0.
  int three_ = -1, x_ = -1, sum_ = -1, same_ = -1, function_ = -1;
};

// Runs every operation in all four states and compares the refusal with a table. The arguments
// name things that exist (constraint 0, objective 0, operand 1 of the sum), so the state of solver
// and model is the one reason left for a refusal.
TEST_F(ClosedModelTest, BuildingNeedsAnOpenModelReadingAnyStateButRunning) {
  BSolver* s = &solver_;
  const std::int64_t values[] = {1, 2};
  const double doubles[] = {1.5};
  const int operands[] = {x_, three_};
  // Refused even in state Modeling, since the model is closed: an open model is needed as well as
  // the right state.
  const char* const building[] = {kModelingOnly, kModelingOnly, kModelingOnly, kModelingOnly};
  // Position i of this and the neighbouring arrays belongs to position i of the states array
  // below, so a change of order there has to be made in all of them.
  const char* const reading[] = {"", kNotWhileRunning, "", ""};
  // Stricter than the other queries: in state Modeling a count can be read but a type cannot,
  // although the model is closed.
  const char* const typing[] = {kPausedOrStoppedOnly, kPausedOrStoppedOnly, "", ""};
  const char* const always[] = {"", "", "", ""};
  struct Case {
    const char* what;
    // Stored and run later, once per state. The lambdas refer to the locals above, which have to
    // stay alive until the loop ends.
    std::function<void()> call;
    // Points at the first of four texts in one of the arrays above; an empty text means that the
    // call passes.
    const char* const* messages;  // closed model in Modeling, Running, Paused, Stopped
  };
  const std::vector<Case> cases = {
      {"int constant", [&] { apiCheckedCreateIntConstant(s, 4); }, building},
      {"double constant", [&] { apiCheckedCreateDoubleConstant(s, 4.5); }, building},
      {"int array", [&] { apiCheckedCreateIntConstArray(s, values, 2); }, building},
      {"double array", [&] { apiCheckedCreateDoubleConstArray(s, doubles, 1); }, building},
      {"int function", [&] { apiCheckedCreateIntExternalFunction(s, intFunction, nullptr); }, building},
      {"double function", [&] { apiCheckedCreateDoubleExternalFunction(s, doubleFunction, nullptr); }, building},
      {"function with gradient",
       [&] { apiCheckedCreateDoubleExternalFunctionWithGradient(s, doubleFunction, gradient, nullptr); }, building},
      {"int array function", [&] { apiCheckedCreateIntArrayExternalFunction(s, intArrayFunction, nullptr); },
       building},
      {"double array function", [&] { apiCheckedCreateDoubleArrayExternalFunction(s, doubleArrayFunction, nullptr); },
       building},
      {"expression", [&] { apiCheckedCreateExpression(s, VN_OPERATOR_BOOL); }, building},
      {"expression 1", [&] { apiCheckedCreateExpression1(s, VN_OPERATOR_NOT, same_); }, building},
      {"expression 2", [&] { apiCheckedCreateExpression2(s, VN_OPERATOR_SUM, x_, x_); }, building},
      {"expression 3", [&] { apiCheckedCreateExpression3(s, VN_OPERATOR_SUM, x_, x_, x_); }, building},
      {"expression n", [&] { apiCheckedCreateExpressionN(s, VN_OPERATOR_SUM, operands, 2); }, building},
      {"add constraint", [&] { apiCheckedAddConstraint(s, same_); }, building},
      {"remove constraint", [&] { apiCheckedRemoveConstraint(s, 0); }, building},
      {"remove constraint by expression", [&] { apiCheckedRemoveConstraintWithExpression(s, same_); }, building},
      {"add objective", [&] { apiCheckedAddObjective(s, x_, 1); }, building},
      {"remove objective", [&] { apiCheckedRemoveObjective(s, 0); }, building},
      {"expression count", [&] { apiCheckedExpressionCount(s); }, reading},
      {"decision count", [&] { apiCheckedDecisionCount(s); }, reading},
      {"constraint count", [&] { apiCheckedConstraintCount(s); }, reading},
      {"objective count", [&] { apiCheckedObjectiveCount(s); }, reading},
      {"operand total", [&] { apiCheckedOperandTotal(s); }, reading},
      {"decision", [&] { apiCheckedDecision(s, 0); }, reading},
      {"constraint", [&] { apiCheckedConstraint(s, 0); }, reading},
      {"objective", [&] { apiCheckedObjective(s, 0); }, reading},
      {"direction", [&] { apiCheckedObjectiveDirection(s, 0); }, reading},
      {"is objective", [&] { apiCheckedIsObjective(s, sum_); }, reading},
      {"is constraint", [&] { apiCheckedIsConstraint(s, same_); }, reading},
      {"is decision", [&] { apiCheckedIsDecision(s, x_); }, reading},
      {"operator", [&] { apiCheckedExpressionOperator(s, x_); }, reading},
      {"operand", [&] { apiCheckedOperand(s, sum_, 1); }, reading},
      {"type", [&] { apiCheckedExpressionType(s, sum_); }, typing},
      {"operand count", [&] { apiCheckedOperandCount(s, sum_); }, always},
  };
  const VnState states[] = {VnState::Modeling, VnState::Running, VnState::Paused, VnState::Stopped};
  const BModel& model = solver_.model();
  // Taken before the first refusal, so that the checks after the loop can show that nothing was
  // added on the way.
  const std::uint32_t expressions = model.expressionCount();
  const std::uint32_t operandTotal = model.operandTotal();
  // The bound 4 is the length of the states array and of each message array; a fifth state would
  // need an entry in all of them.
  for (int i = 0; i < 4; ++i) {
    solver_.exchangeState(states[i]);
    // The same calls are repeated in each state. This works because no building call gets through,
    // so a later state finds the same expressions and positions.
    for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.messages[i]) << c.what << " in state " << i;
  }
  // The 19 building calls are refused in four states, 76 times in all, and none may leave an
  // expression behind, not even one without operands.
  EXPECT_EQ(model.expressionCount(), expressions);
  // Catches an operation that writes operands before it notices the refusal, which the expression
  // count alone would not show.
  EXPECT_EQ(model.operandTotal(), operandTotal);
  // Either of the two removals would have emptied this list had it taken effect.
  EXPECT_EQ(model.constraints(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(same_)});
  // An accepted "add objective" would have appended x, and an accepted removal would have dropped
  // the sum.
  EXPECT_EQ(model.objectives(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(sum_)});
}

// Null and empty arguments come before the state check, counts and values
// after it.
TEST_F(ClosedModelTest, ArgumentChecksComeBeforeTheStateCheck) {
  // In this state each building call on valid arguments is refused with kModelingOnly. A different
  // text from a building call therefore comes from a check made earlier.
  solver_.exchangeState(VnState::Stopped);
  BSolver* s = &solver_;
  // Not accepted as an integer constant, whose lowest value is one higher. Here the state message
  // wins, which places the value check after the state check.
  const std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
  // The building calls with a null function or gradient report that argument. The others with bad
  // arguments, such as a null array with count -1 or expression -1 with direction 7, report the
  // state instead.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { apiCheckedCreateIntExternalFunction(s, nullptr, nullptr); }, "Argument func cannot be null."},
      {[&] { apiCheckedCreateDoubleExternalFunctionWithGradient(s, doubleFunction, nullptr, nullptr); },
       "Argument grad cannot be null."},
      {[&] { apiCheckedExpressionWithName(s, ""); }, "Argument name cannot be an empty string."},
      {[&] { apiCheckedCreateIntConstArray(s, nullptr, -1); }, kModelingOnly},
      {[&] { apiCheckedCreateIntConstant(s, smallest); }, kModelingOnly},
      {[&] { apiCheckedCreateExpression(s, 66); }, kModelingOnly},
      {[&] { apiCheckedCreateExpressionN(s, VN_OPERATOR_SUM, nullptr, -1); }, kModelingOnly},
      {[&] { apiCheckedAddObjective(s, -1, 7); }, kModelingOnly},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(refusal(call), message);
}

// The operand count is the one query here that also answers in state Running; the other model
// queries are refused then.
TEST_F(ClosedModelTest, AnOperandCountIsReadWhileRunning) {
  solver_.exchangeState(VnState::Running);
  // The operands are x and the constant 3.
  EXPECT_EQ(apiCheckedOperandCount(&solver_, sum_), 2);
  // A constant is a leaf, so the answer is 0 and not a refusal.
  EXPECT_EQ(apiCheckedOperandCount(&solver_, three_), 0);
}

// Names are given by the model (the exports that set them come later).
TEST(CheckedModelQueriesTest, NamedExpressionsAreFoundAndShownByName) {
  // The model stays open and the solver's state untouched until the end of the test: looking up a
  // name does not need a closed model.
  BCorvane solver;
  CheckedBuilder b(solver);
  const int x = b.node(VN_OPERATOR_INT, {b.integer(0), b.integer(9)});
  const int cost = b.node(VN_OPERATOR_SUM, {x, b.integer(2)});
  // Set on the model itself, which takes an unsigned index, while the checked operations hand out
  // and accept signed ones; hence the casts.
  solver.model().setName(static_cast<std::uint32_t>(cost), "cost");
  const int list = b.node(VN_OPERATOR_LIST, {b.integer(3)});
  solver.model().setName(static_cast<std::uint32_t>(list), "tour");

  EXPECT_EQ(apiCheckedExpressionWithName(&solver, "cost"), cost);
  EXPECT_EQ(apiCheckedExpressionWithName(&solver, "tour"), list);
  // Names are matched by case, so "Cost" does not find "cost", and the message repeats the name as
  // it was asked for.
  EXPECT_EQ(refusal([&] { apiCheckedExpressionWithName(&solver, "Cost"); }), "No operator found with name 'Cost'.");
  // The sum of an integer decision and 2 is an integer and so cannot be a constraint. The message
  // shows the given name in place of the expression, and the template argument is the exception
  // type expected.
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedAddConstraint(&solver, cost); }),
            "Cannot constraint cost: only boolean expressions can be constrained (such as 0, 1, bool, and, or, xor, "
            "not, eq, neq, geq, leq, gt, lt or if and at with boolean terms).");
  // A list is a collection, which has no single value to minimise, so it is refused whatever the
  // direction.
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedAddObjective(&solver, list, 0); }),
            "Cannot add tour to the objective list: only boolean, integer or double expressions can be objectives.");
  // The name exists and was found above, so the refusal that follows comes from the state alone.
  solver.exchangeState(VnState::Running);
  EXPECT_EQ(refusal([&] { apiCheckedExpressionWithName(&solver, "cost"); }), kNotWhileRunning);
}

// The model reads a function's settings from the context hosts edit, and a
// copied model gets its own copy of them.
TEST(CheckedModelOperationsTest, FunctionSettingsAreTheFunctionContext) {
  BCorvane solver;
  const int ints = apiCheckedCreateIntExternalFunction(&solver, intFunction, nullptr);
  // The solver's address doubles as user data here: any recognisable pointer would do to show that
  // it is stored as given.
  const int doubles =
      apiCheckedCreateDoubleExternalFunctionWithGradient(&solver, doubleFunction, gradient, &solver);
  BModel& model = solver.model();
  // Returns a reference into the model's own data, so each call sees the latest settings. The cast
  // to a reference throws for an expression that is not a native function, which fails the test
  // and cannot yield a null.
  auto settingsOf = [](const BModel& m, int e) -> const BFunctionSettings& {
    return dynamic_cast<const BNativeFunctionData&>(*m.data(static_cast<std::uint32_t>(e))).settings();
  };
  // The pointer casts give null if the element type is wrong; the two assertions stop the test
  // before such a pointer is used.
  auto* intData = dynamic_cast<BExternalFunctionData<std::int64_t>*>(model.data(static_cast<std::uint32_t>(ints)));
  auto* doubleData = dynamic_cast<BExternalFunctionData<double>*>(model.data(static_cast<std::uint32_t>(doubles)));
  ASSERT_NE(intData, nullptr);
  ASSERT_NE(doubleData, nullptr);
  EXPECT_EQ(intData->function(), &intFunction);
  EXPECT_EQ(doubleData->gradient(), &gradient);
  EXPECT_EQ(doubleData->userData(), &solver);
  // The owner was not passed on its own: it is the solver the function was created on.
  EXPECT_EQ(doubleData->optimizer(), &solver);

  // Kept for the whole test, because the same container is written again after the model has been
  // copied.
  BAttributes* intContext = apiCheckedExpressionAttributes(&solver, ints);
  apiCheckedSetLlongAttribute(intContext, "intLowerBound", 3);
  apiCheckedSetLlongAttribute(intContext, "intUpperBound", 7);
  apiCheckedSetBoolAttribute(intContext, "surrogateEnabled", true);
  apiCheckedSetBoolAttribute(apiCheckedExpressionAttributes(&solver, doubles), "nanable", false);
  // Read through the model's data and not through the container, which shows that the written
  // values 3 and 7 reach what the model uses.
  EXPECT_EQ(settingsOf(model, ints).getIntBounds(), (std::pair<std::int64_t, std::int64_t>{3, 7}));
  EXPECT_TRUE(settingsOf(model, ints).surrogateEnabled());
  // Nothing was written for this function, so false is what an int function reports by itself,
  // while the double function below reports the value written above.
  EXPECT_FALSE(settingsOf(model, ints).isNanable());
  EXPECT_FALSE(settingsOf(model, doubles).isNanable());
  const double infinity = std::numeric_limits<double>::infinity();
  // No bounds were written for the double function, so its range is the whole line from minus to
  // plus infinity.
  EXPECT_EQ(settingsOf(model, doubles).getDoubleBounds(), (std::pair<double, double>{-infinity, infinity}));
  // The bounds of the other kind are the unbounded defaults.
  EXPECT_EQ(settingsOf(model, ints).getDoubleBounds(), (std::pair<double, double>{-infinity, infinity}));
  // One above the smallest 64-bit integer, which matches the lowest integer constant the model
  // accepts, -9223372036854775807.
  EXPECT_EQ(settingsOf(model, doubles).getIntBounds().first, std::numeric_limits<std::int64_t>::min() + 1);

  // The copy has to be made between the two writes: it takes the bounds 3 and 7, and the next line
  // then changes the original's upper bound to 5.
  const BModel copy(model);
  apiCheckedSetLlongAttribute(intContext, "intUpperBound", 5);
  EXPECT_EQ(settingsOf(model, ints).getIntBounds().second, 5);
  // Settings shared between the two models would give an upper bound of 5 here.
  EXPECT_EQ(settingsOf(copy, ints).getIntBounds(), (std::pair<std::int64_t, std::int64_t>{3, 7}));
  EXPECT_TRUE(settingsOf(copy, ints).surrogateEnabled());
}

TEST(CheckedModelOperationsTest, ConstantArraysHoldACopyOfTheValues) {
  BCorvane solver;
  std::vector<std::int64_t> values = {4, 0, -2};
  std::vector<double> doubles = {0.5};
  // The count is passed apart from the pointer and has to match the vector's length.
  const int ints = apiCheckedCreateIntConstArray(&solver, values.data(), 3);
  const int reals = apiCheckedCreateDoubleConstArray(&solver, doubles.data(), 1);
  // Three values fit into the storage the vector already has, so a model that had kept the host's
  // pointer would now read 9, 9, 9.
  values.assign({9, 9, 9});
  doubles[0] = 9.0;
  const BModel& model = solver.model();
  const auto& intData = dynamic_cast<const BIntConstArrayData&>(*model.data(static_cast<std::uint32_t>(ints)));
  const auto& doubleData = dynamic_cast<const BDoubleConstArrayData&>(*model.data(static_cast<std::uint32_t>(reals)));
  // Rebuilt from pointer and size, so a wrong length shows up as well as a wrong value.
  EXPECT_EQ(std::vector<std::int64_t>(intData.data(), intData.data() + intData.size()),
            (std::vector<std::int64_t>{4, 0, -2}));
  EXPECT_EQ(doubleData[0], 0.5);
}

// The listener sees each expression before its operands are written, and a
// constraint added twice once.
TEST(CheckedModelOperationsTest, TheListenerSeesTheExpressionBeforeItsOperands) {
  // The callbacks capture nothing and reach this record through the user data pointer. It is
  // declared before the solver, hence destroyed after it, and stays valid for as long as the
  // solver's model can call back.
  struct Seen {
    BModel* model = nullptr;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> created;  // (expression, operand count then)
    std::vector<std::uint32_t> constraints;
  } seen;
  BCorvane solver;
  seen.model = &solver.model();
  ModelListenerCallbacks listener;
  // Asks the model for the operand count during the call itself; asked after the build it would
  // give the final number.
  listener.expressionCreated = [](std::int32_t e, void* data) {
    auto* s = static_cast<Seen*>(data);
    const auto index = static_cast<std::uint32_t>(e);
    s->created.emplace_back(index, s->model->operandCount(index));
  };
  listener.constraintAdded = [](std::int32_t e, void* data) {
    static_cast<Seen*>(data)->constraints.push_back(static_cast<std::uint32_t>(e));
  };
  listener.userData = &seen;
  // Has to be installed before the first node is built, or that creation would go unreported.
  solver.model().setListener(listener);

  CheckedBuilder b(solver);
  const int flag = b.node(VN_OPERATOR_BOOL, {});
  // The same operand three times is allowed and counts as three operands.
  const int both = b.node(VN_OPERATOR_AND, {flag, flag, flag});
  apiCheckedAddConstraint(&solver, both);
  // Accepted without a refusal, but the constraint is already there, so the listener is not told
  // again.
  apiCheckedAddConstraint(&solver, both);
  using Created = std::pair<std::uint32_t, std::uint32_t>;
  // The conjunction is reported with 0 operands although three were passed in the same call, so a
  // listener cannot read operands at that point.
  EXPECT_EQ(seen.created, (std::vector<Created>{{flag, 0}, {both, 0}}));
  EXPECT_EQ(seen.constraints, std::vector<std::uint32_t>{static_cast<std::uint32_t>(both)});
  // The operands are there once the creating call has returned.
  EXPECT_EQ(solver.model().operandCount(static_cast<std::uint32_t>(both)), 3u);
}

}  // namespace
}  // namespace vorlan
