/*
 * Puts a solver by hand into the states a solve would pass through and checks which attribute,
 * parameter, statistics and inconsistency operations pass and with which text the others are
 * refused. Most tests keep their calls as lambdas in a table, set the state and only then run
 * them, because the state is read at the time of the call. One fixture works on a closed model and
 * the solver's own containers. The other leaves its model open and looks up the attribute
 * container of an external function. A state lasts until the next exchangeState, so the order of
 * the calls within a test matters.
 */
#include "solver/checked/CheckedOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/CheckedTestSupport.h"
#include "core/Errors.h"
#include "model/DecisionTestModel.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionContext.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace checked_operations_test {

using test::kModelingOrStoppedOnly;
using test::kNotWhileRunning;
using test::kPausedOrStoppedOnly;
using test::refusal;

// A solver whose model is closed and whose state is set by each case, as a
// solve would leave it (states Running and Paused cannot be reached
// through the exports yet).
class CheckedOperationsTest : public ::testing::Test {
protected:
  // The objective has to be added before the model is closed; the inconsistency test later uses it
  // as its only cause.
  CheckedOperationsTest() {
    DecisionTestModel t;
    t.objective(ExprType::Int, ObjectiveDirection::Minimize);
    solver_ = std::make_unique<BCorvane>(nullptr, &t.model);
    solver_->model().close();
  }

  BCorvane& solver() { return *solver_; }
  // Takes the container straight from the solver, without the state check of apiCheckedStatistics,
  // so the tests still get hold of it while the solver is Running.
  BAttributes* stats() { return solver_->statistics(); }
  BAttributes* params() { return &solver_->parameters(); }

  std::unique_ptr<BCorvane> solver_;
};

// Crosses each operation with three states. Both containers follow the solver that owns them,
// although only the container is passed to the call.
TEST_F(CheckedOperationsTest, AttributeAccessFollowsTheOwnersState) {
  struct Case {
    const char* what;
    std::function<void()> call;
    // Messages in Running, Paused and Stopped ("" passes).
    std::vector<std::string> messages;
  };
  // Only the refusal matters in this test, so four characters are enough and the text itself is
  // not looked at.
  char buffer[4];
  // Paused is the state that splits the table: single values can be read, while writing a
  // parameter or rendering a container as text has to wait until the solver is Stopped.
  const std::vector<Case> cases = {
      {"read a statistic", [&] { apiCheckedGetLlongAttribute(stats(), "nbMoves"); }, {kNotWhileRunning, "", ""}},
      {"defined test", [&] { apiCheckedIsAttributeDefined(stats(), "nbMoves"); }, {kNotWhileRunning, "", ""}},
      {"statistics text", [&] { apiCheckedAttributesToString(stats(), buffer, 4); },
       {kModelingOrStoppedOnly, kModelingOrStoppedOnly, ""}},
      {"read a parameter", [&] { apiCheckedGetIntAttribute(params(), "nbThreads"); }, {kNotWhileRunning, "", ""}},
      {"write a parameter", [&] { apiCheckedSetIntAttribute(params(), "nbThreads", 2); },
       {kModelingOrStoppedOnly, kModelingOrStoppedOnly, ""}},
      {"write a string parameter", [&] { apiCheckedSetStringAttribute(params(), "dumpFile", "x"); },
       {kModelingOrStoppedOnly, kModelingOrStoppedOnly, ""}},
      {"the parameters", [&] { apiCheckedParameters(&solver()); }, {kNotWhileRunning, "", ""}},
      {"the statistics", [&] { apiCheckedStatistics(&solver()); }, {kPausedOrStoppedOnly, "", ""}},
  };
  // The order is that of the messages in each case, as one index runs through both.
  const std::vector<VnState> states = {VnState::Running, VnState::Paused, VnState::Stopped};
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < states.size(); ++i) {
      // Writes that pass in Stopped do change the parameters, but only those of this test's
      // solver, as the fixture is built anew for each test.
      solver().exchangeState(states[i]);
      EXPECT_EQ(refusal(c.call), c.messages[i]) << c.what << " in state " << static_cast<int>(states[i]);
    }
  }
}

TEST_F(CheckedOperationsTest, StatisticsAreReadOnlyForHosts) {
  // Stopped is the state in which a parameter may be written, so a refusal below cannot come from
  // the state.
  solver().exchangeState(VnState::Stopped);
  // An assertion, because the checks below go through stats() and mean something only if hosts are
  // handed that same container.
  ASSERT_EQ(apiCheckedStatistics(&solver()), stats());
  // The int setter is used for all four names, and each time the answer is that the name is
  // read-only.
  for (const char* name : {"nbMoves", "runningTime", "percentAcceptedMoves", "nbFailableConstraintsAndObjectives"}) {
    EXPECT_EQ(refusal([&] { apiCheckedSetIntAttribute(stats(), name, 1); }),
              std::string("The attribute or parameter '") + name + "' is read-only and can't be modified.");
  }
  // Still 0 after the refused attempt to write 1.
  EXPECT_EQ(apiCheckedGetLlongAttribute(stats(), "nbMoves"), 0);
  EXPECT_EQ(apiCheckedAttributeType(stats(), "runningTime"), static_cast<std::int32_t>(AttributeType::Int));
}

// The parameters remember names that were asked for and do not exist, so a host's misspelling can
// be found afterwards.
TEST_F(CheckedOperationsTest, AskingForAMissingNameIsNoted) {
  solver().exchangeState(VnState::Stopped);
  EXPECT_FALSE(apiCheckedIsAttributeDefined(params(), "noSuchParameter"));
  // Asked twice on purpose: the names are kept as a set, so a repeated question adds no second
  // entry.
  EXPECT_FALSE(apiCheckedIsAttributeDefined(params(), "noSuchParameter"));
  EXPECT_TRUE(apiCheckedIsAttributeDefined(params(), "nbThreads"));
  // The exact comparison also shows that "nbThreads", which exists, was not recorded.
  EXPECT_EQ(solver().parameters().undefinedNames(), (std::set<std::string>{"noSuchParameter"}));
}

// The argument checks come before the owner's state: a null name (and a
// null string value) is reported even while the owner is Running.
TEST_F(CheckedOperationsTest, NamesAndStringValuesAreCheckedBeforeTheOwnersState) {
  constexpr const char* kNameNull = "Argument attrName cannot be null.";
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  // A usable buffer, so that the null name is the only bad argument of the "get string" case.
  char buffer[4];
  const std::vector<Case> cases = {
      {"defined test", [&] { apiCheckedIsAttributeDefined(params(), nullptr); }, kNameNull},
      {"type", [&] { apiCheckedAttributeType(params(), nullptr); }, kNameNull},
      {"get bool", [&] { apiCheckedGetBoolAttribute(params(), nullptr); }, kNameNull},
      {"get int", [&] { apiCheckedGetIntAttribute(params(), nullptr); }, kNameNull},
      {"get llong", [&] { apiCheckedGetLlongAttribute(params(), nullptr); }, kNameNull},
      {"get double", [&] { apiCheckedGetDoubleAttribute(params(), nullptr); }, kNameNull},
      {"get string", [&] { apiCheckedGetStringAttribute(params(), nullptr, buffer, 4); }, kNameNull},
      {"set bool", [&] { apiCheckedSetBoolAttribute(params(), nullptr, true); }, kNameNull},
      {"set int", [&] { apiCheckedSetIntAttribute(params(), nullptr, 1); }, kNameNull},
      {"set llong", [&] { apiCheckedSetLlongAttribute(params(), nullptr, 1); }, kNameNull},
      {"set double", [&] { apiCheckedSetDoubleAttribute(params(), nullptr, 1.0); }, kNameNull},
      {"set string", [&] { apiCheckedSetStringAttribute(params(), nullptr, "x"); }, kNameNull},
      {"null string value", [&] { apiCheckedSetStringAttribute(params(), "logFile", nullptr); },
       "Argument value cannot be null."},
  };
  // With a valid name these accesses would be refused for the state, so the text about the
  // argument shows which check runs first.
  solver().exchangeState(VnState::Running);
  for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.message) << c.what;
}

// Inside a callback (owner Paused) every read of a container succeeds and
// every write, and its text, is refused.
TEST_F(CheckedOperationsTest, APausedOwnerServesReadsAndRefusesWrites) {
  struct Case {
    const char* what;
    std::function<void()> call;
    // Chooses between two outcomes: true expects kModelingOrStoppedOnly, false expects the call to
    // pass. The text counts as a write here although it only reads.
    bool writes;
  };
  char buffer[4];
  // Each typed getter and setter is paired with a parameter of its own type, so a type refusal
  // cannot be mistaken for the state refusal under test.
  const std::vector<Case> cases = {
      {"defined test", [&] { apiCheckedIsAttributeDefined(params(), "nbThreads"); }, false},
      {"type", [&] { apiCheckedAttributeType(params(), "nbThreads"); }, false},
      {"get bool", [&] { apiCheckedGetBoolAttribute(params(), "preprocessingEnabled"); }, false},
      {"get int", [&] { apiCheckedGetIntAttribute(params(), "nbThreads"); }, false},
      {"get llong", [&] { apiCheckedGetLlongAttribute(params(), "iterationLimit"); }, false},
      {"get double", [&] { apiCheckedGetDoubleAttribute(params(), "gapLimit"); }, false},
      {"get string", [&] { apiCheckedGetStringAttribute(params(), "logFile", buffer, 4); }, false},
      {"set bool", [&] { apiCheckedSetBoolAttribute(params(), "preprocessingEnabled", false); }, true},
      {"set int", [&] { apiCheckedSetIntAttribute(params(), "nbThreads", 2); }, true},
      {"set llong", [&] { apiCheckedSetLlongAttribute(params(), "iterationLimit", 5); }, true},
      {"set double", [&] { apiCheckedSetDoubleAttribute(params(), "gapLimit", 0.5); }, true},
      {"set string", [&] { apiCheckedSetStringAttribute(params(), "logFile", "x"); }, true},
      {"text", [&] { apiCheckedAttributesToString(params(), buffer, 4); }, true},
  };
  // Set once for all cases. The refused writes leave the parameters as they were, so the order of
  // the table does not matter.
  solver().exchangeState(VnState::Paused);
  for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.writes ? kModelingOrStoppedOnly : "") << c.what;
}

// The causes need state Stopped, even when a core was computed before;
// the text only a solver that is not running.
TEST_F(CheckedOperationsTest, TheInconsistencyCoreIsReadWhenStoppedAndItsTextUnlessRunning) {
  // The index is signed because the core and the checked operations work with signed indices,
  // while the model lists its objectives unsigned.
  const auto objective = static_cast<std::int32_t>(solver().model().objectives()[0]);
  // Plants a core of one cause instead of computing it, which gives the reading operations
  // something to return in every state.
  solver().inconsistency().expressions = {objective};
  struct Case {
    const char* what;
    std::function<void()> call;
    // Messages in Running, Paused and Stopped ("" passes).
    std::vector<std::string> messages;
  };
  char buffer[4];
  // The expectations inside the lambdas are reached only if the call is not refused, so in Running
  // and Paused only the message is compared. The "compute" case passes a null solver and is
  // refused alike in all three rows, as the state belongs to a solver it was not given.
  const std::vector<Case> cases = {
      {"cause", [&] { EXPECT_EQ(apiCheckedInconsistencyCause(&solver(), 0), objective); },
       {test::kStoppedOnly, test::kStoppedOnly, ""}},
      {"count", [&] { EXPECT_EQ(apiCheckedInconsistencyCauseCount(&solver()), 1); },
       {test::kStoppedOnly, test::kStoppedOnly, ""}},
      {"text", [&] { apiCheckedInconsistencyToString(&solver(), buffer, 4); }, {kNotWhileRunning, "", ""}},
      {"compute", [&] { apiCheckedComputeInconsistency(nullptr); },
       {test::kOptimizerNull, test::kOptimizerNull, test::kOptimizerNull}},
  };
  // Stopped comes last on purpose: the checks after the loop rely on the state it leaves behind.
  const VnState states[] = {VnState::Running, VnState::Paused, VnState::Stopped};
  for (std::size_t s = 0; s < 3; ++s) {
    solver().exchangeState(states[s]);
    for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.messages[s]) << c.what << " in state " << s;
  }
  // One cause means index 0 alone is valid, so 1 is the first index out of range and the message
  // names the range 0 to 0.
  EXPECT_EQ(refusal([&] { apiCheckedInconsistencyCause(&solver(), 1); }),
            "Cause with index 1 does not exist. Only indices from 0 to 0 are currently allowed.");
  // An objective cause is named as such; the text is returned whole,
  // whatever the buffer.
  const std::string expected =
      "1 causes in inconsistency core: \n  expression #0: objective " +
      solver().model().expressionToString(static_cast<std::uint32_t>(objective), 100) + "\n";
  // A null buffer of size 0 is a way to ask for the length: the full number of characters comes
  // back although nothing can be written.
  EXPECT_EQ(apiCheckedInconsistencyToString(&solver(), nullptr, 0), static_cast<std::int32_t>(expected.size()));
  // Exactly the length returned, with no room for a terminating zero.
  std::string text(expected.size(), '\0');
  // The buffer is filled to its last character. A terminator written inside the given size would
  // replace the final line break and fail the comparison.
  apiCheckedInconsistencyToString(&solver(), text.data(), static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(text, expected);
}

// A container without the parameters' bookkeeping answers an unknown name
// with false and records nothing; its setters report the name as unknown,
// never as read-only.
TEST_F(CheckedOperationsTest, UnknownStatisticNamesAreUnknownNotReadOnly) {
  solver().exchangeState(VnState::Stopped);
  // Unlike the parameters, the statistics leave no trace of the question, and the next line checks
  // that it did not end up among the parameters' undefined names either.
  EXPECT_FALSE(apiCheckedIsAttributeDefined(stats(), "noSuchStatistic"));
  EXPECT_TRUE(solver().parameters().undefinedNames().empty());
  const std::string unknown = "The attribute or parameter 'noSuchStatistic' doesn't exist.";
  // Two setters of different types give the same answer, so existence is looked at before the
  // value's type plays a part.
  EXPECT_EQ(refusal([&] { apiCheckedSetLlongAttribute(stats(), "noSuchStatistic", 1); }), unknown);
  EXPECT_EQ(refusal([&] { apiCheckedSetIntAttribute(stats(), "noSuchStatistic", 1); }), unknown);
  // The counterpart: a name that exists is reported as read-only, which shows that the two
  // refusals are told apart.
  EXPECT_EQ(refusal([&] { apiCheckedSetLlongAttribute(stats(), "nbMoves", 1); }),
            "The attribute or parameter 'nbMoves' is read-only and can't be modified.");
}

// One text for every expression without a context, whether it is a sum, a decision or a plain
// external function.
constexpr const char* kNoAttributes = "Cannot use this method. The expression doesn't support attributes.";

// An external function whose data owns a function context, as the host
// functions' data does.
class ContextFunctionData final : public BFunctionData {
public:
  // The return type goes to the context as well, because it decides which attributes exist: a
  // double function has "doubleUpperBound" but no "intLowerBound".
  ContextFunctionData(BSolver* owner, ExprType returnType) : returnType_(returnType), context_(owner, returnType) {}
  ExprType returnType() const override { return returnType_; }
  // Points at a member, so the pointer is valid only as long as this data object lives.
  BFunctionContext* functionContext() noexcept override { return &context_; }
  void validate() override {}
  // Builds a second object with a context of its own, on the same owner, and then takes over the
  // entries. Passing on a pointer to this context would tie the copy's settings to the original's.
  std::unique_ptr<BExpressionData> clone() const override {
    auto copy = std::make_unique<ContextFunctionData>(context_.getOwner(), returnType_);
    copy->context_.assignEntries(context_);
    return copy;
  }

private:
  ExprType returnType_;
  BFunctionContext context_;
};

// An open model on a solver: a sum, an external function without context
// and one with a context owned by the solver.
class ExpressionAttributesTest : public ::testing::Test {
protected:
  ExpressionAttributesTest() {
    BModel& model = solver_.model();
    // The first expression of the model, so its index is 0; the "bool decision" case below relies
    // on that.
    const std::uint32_t x = model.createExpression(op::kBool);
    const std::uint32_t y = model.createExpression(op::kBool);
    sum_ = static_cast<std::int32_t>(model.createExpression(op::kSum));
    model.addOperand(static_cast<std::uint32_t>(sum_), x);
    model.addOperand(static_cast<std::uint32_t>(sum_), y);
    // Its data has no function context, which makes it the counterpart of the function created
    // next.
    plain_ = static_cast<std::int32_t>(model.addFunctionExpression(std::make_unique<TestFunctionData>(ExprType::Int)));
    auto data = std::make_unique<ContextFunctionData>(&solver_, ExprType::Double);
    // Has to be fetched before the data is moved into the model, as the local pointer is null
    // afterwards. The object itself stays where it is on the heap, so the address remains good.
    context_ = data->functionContext();
    // Created last on purpose: withContext_ + 1 is then the first index that does not exist.
    withContext_ = static_cast<std::int32_t>(model.addFunctionExpression(std::move(data)));
  }

  BCorvane solver_;
  std::int32_t sum_ = 0;
  std::int32_t plain_ = 0;
  std::int32_t withContext_ = 0;
  // Borrowed: the context belongs to the function's data inside the model and goes away with it.
  BFunctionContext* context_ = nullptr;
};

// Two kinds of refusal are kept apart: an index outside the model does not exist, while a valid
// index without a context does not support attributes. The null solver is paired with a valid
// expression, so nothing else can be at fault.
TEST_F(ExpressionAttributesTest, OnlyAnExternalFunctionWithAContextHasAttributes) {
  const struct Case {
    const char* what;
    BSolver* optimizer;
    std::int32_t expression;
    std::string message;
  } cases[] = {
      {"null optimizer", nullptr, withContext_, "Argument optimizer cannot be null."},
      {"sum", &solver_, sum_, kNoAttributes},
      {"bool decision", &solver_, 0, kNoAttributes},
      {"function without context", &solver_, plain_, kNoAttributes},
      {"past the last expression", &solver_, withContext_ + 1,
       "The given expression does not exist in this instance of Vorlan Optimizer."},
      {"negative index", &solver_, -1, "The given expression does not exist in this instance of Vorlan Optimizer."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { apiCheckedExpressionAttributes(c.optimizer, c.expression); }), c.message) << c.what;
  }
  // Compares addresses: the caller gets the very container inside the function's data and not a
  // copy, so what it writes takes effect there.
  EXPECT_EQ(apiCheckedExpressionAttributes(&solver_, withContext_), static_cast<BAttributes*>(context_));
}

TEST_F(ExpressionAttributesTest, TheContextIsRefusedWhileRunning) {
  // The texts are those expected for the function with a context; the expectation for the sum is
  // derived from them below.
  const struct Case {
    VnState state;
    std::string message;
  } cases[] = {
      {VnState::Modeling, ""},
      {VnState::Running, kNotWhileRunning},
      {VnState::Paused, ""},
      {VnState::Stopped, ""},
  };
  for (const Case& c : cases) {
    // Only the state changes. The model stays open throughout, which does not stand in the way of
    // reaching a function's attributes.
    solver_.exchangeState(c.state);
    EXPECT_EQ(refusal([&] { apiCheckedExpressionAttributes(&solver_, withContext_); }), c.message)
        << static_cast<int>(c.state);
    // The state check comes before the operator check.
    EXPECT_EQ(refusal([&] { apiCheckedExpressionAttributes(&solver_, sum_); }),
              c.message.empty() ? kNoAttributes : c.message)
        << static_cast<int>(c.state);
  }
}

// Through the attribute operations: the container's owner is the solver,
// and a refusal of the context's own setter passes unchanged.
TEST_F(ExpressionAttributesTest, TheContextIsReadAndWrittenAsAttributes) {
  // No state is set first: a new solver with an open model lets the host read and write a
  // function's settings while building.
  BAttributes* attrs = apiCheckedExpressionAttributes(&solver_, withContext_);
  EXPECT_EQ(attrs->getOwner(), &solver_);
  // The default is the largest 32-bit integer, so the number of evaluations is in effect not
  // limited.
  EXPECT_EQ(apiCheckedGetIntAttribute(attrs, "evaluationLimit"), 2147483647);
  EXPECT_TRUE(apiCheckedGetBoolAttribute(attrs, "nanable"));
  apiCheckedSetIntAttribute(attrs, "evaluationLimit", 20);
  // Read through the fixture's own pointer, to show that the write arrived in the context itself.
  EXPECT_EQ(context_->getInt("evaluationLimit"), 20);
  // The smallest limit accepted is 1, so 0 is the nearest refused value. The exception type is the
  // one of the context's setter.
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedSetIntAttribute(attrs, "evaluationLimit", 0); }),
            "Cannot use this number as evaluation limit. (Must be greater than or equal to 1).");
  // NaN compares false with every number and would make a bound without meaning, so it is turned
  // away by name.
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedSetDoubleAttribute(attrs, "doubleUpperBound", std::nan("")); }),
            "Cannot use NaN (Not a Number) as upper bound.");
  // Still 20: the refused 0 has not replaced the earlier value.
  EXPECT_EQ(context_->getInt("evaluationLimit"), 20);
  // The function returns a double, and the bounds of the other kind are missing from its container
  // altogether.
  EXPECT_EQ(refusal([&] { apiCheckedGetLlongAttribute(attrs, "intLowerBound"); }),
            "The attribute or parameter 'intLowerBound' doesn't exist.");
}

}  // namespace
}  // namespace vorlan
