#include "api/CheckedOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "model/DecisionTestModel.h"
#include "solver/BCorvane.h"
#include "solver/BFunctionContext.h"
#include "solver/BParameters.h"

namespace vorlan {
namespace {

constexpr const char* kModelingOrStopped =
    "This method is only allowed in states Modeling or Stopped (the model must not be closed or the solver must "
    "be stopped).";
constexpr const char* kNotRunning =
    "This method cannot be called in state Running (the model must not be closed or the solver must be paused or "
    "stopped).";
constexpr const char* kPausedOrStopped =
    "This method is only allowed in states Paused or Stopped (the model must be closed and the solver must be "
    "paused or stopped).";

template <typename Error = ApiError>
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// A solver whose model is closed and whose state is set by each case, as a
// solve would leave it (states Running and Paused cannot be reached
// through the exports yet).
class CheckedOperationsTest : public ::testing::Test {
protected:
  CheckedOperationsTest() {
    DecisionTestModel t;
    t.objective(ExprType::Int, ObjectiveDirection::Minimize);
    solver_ = std::make_unique<BCorvane>(nullptr, &t.model);
    solver_->model().close();
  }

  BCorvane& solver() { return *solver_; }
  BAttributes* stats() { return solver_->statistics(); }
  BAttributes* params() { return &solver_->parameters(); }

  std::unique_ptr<BCorvane> solver_;
};

TEST_F(CheckedOperationsTest, AttributeAccessFollowsTheOwnersState) {
  struct Case {
    const char* what;
    std::function<void()> call;
    // Messages in Running, Paused and Stopped ("" passes).
    std::vector<std::string> messages;
  };
  char buffer[4];
  const std::vector<Case> cases = {
      {"read a statistic", [&] { apiCheckedGetLlongAttribute(stats(), "nbMoves"); }, {kNotRunning, "", ""}},
      {"defined test", [&] { apiCheckedIsAttributeDefined(stats(), "nbMoves"); }, {kNotRunning, "", ""}},
      {"statistics text", [&] { apiCheckedAttributesToString(stats(), buffer, 4); },
       {kModelingOrStopped, kModelingOrStopped, ""}},
      {"read a parameter", [&] { apiCheckedGetIntAttribute(params(), "nbThreads"); }, {kNotRunning, "", ""}},
      {"write a parameter", [&] { apiCheckedSetIntAttribute(params(), "nbThreads", 2); },
       {kModelingOrStopped, kModelingOrStopped, ""}},
      {"write a string parameter", [&] { apiCheckedSetStringAttribute(params(), "dumpFile", "x"); },
       {kModelingOrStopped, kModelingOrStopped, ""}},
      {"the parameters", [&] { apiCheckedParameters(&solver()); }, {kNotRunning, "", ""}},
      {"the statistics", [&] { apiCheckedStatistics(&solver()); }, {kPausedOrStopped, "", ""}},
  };
  const std::vector<VnState> states = {VnState::Running, VnState::Paused, VnState::Stopped};
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < states.size(); ++i) {
      solver().exchangeState(states[i]);
      EXPECT_EQ(refusal(c.call), c.messages[i]) << c.what << " in state " << static_cast<int>(states[i]);
    }
  }
}

TEST_F(CheckedOperationsTest, StatisticsAreReadOnlyForHosts) {
  solver().exchangeState(VnState::Stopped);
  ASSERT_EQ(apiCheckedStatistics(&solver()), stats());
  for (const char* name : {"nbMoves", "runningTime", "percentAcceptedMoves", "nbFailableConstraintsAndObjectives"}) {
    EXPECT_EQ(refusal([&] { apiCheckedSetIntAttribute(stats(), name, 1); }),
              std::string("The attribute or parameter '") + name + "' is read-only and can't be modified.");
  }
  EXPECT_EQ(apiCheckedGetLlongAttribute(stats(), "nbMoves"), 0);
  EXPECT_EQ(apiCheckedAttributeType(stats(), "runningTime"), static_cast<std::int32_t>(AttributeType::Int));
}

TEST_F(CheckedOperationsTest, AskingForAMissingNameIsNoted) {
  solver().exchangeState(VnState::Stopped);
  EXPECT_FALSE(apiCheckedIsAttributeDefined(params(), "noSuchParameter"));
  EXPECT_FALSE(apiCheckedIsAttributeDefined(params(), "noSuchParameter"));
  EXPECT_TRUE(apiCheckedIsAttributeDefined(params(), "nbThreads"));
  EXPECT_EQ(solver().parameters().undefinedNames(), (std::set<std::string>{"noSuchParameter"}));
}

constexpr const char* kNoAttributes = "Cannot use this method. The expression doesn't support attributes.";

// An external function whose data owns a function context, as the host
// functions' data does.
class ContextFunctionData final : public BFunctionData {
public:
  ContextFunctionData(BSolver* owner, ExprType returnType) : returnType_(returnType), context_(owner, returnType) {}
  ExprType returnType() const override { return returnType_; }
  BFunctionContext* functionContext() noexcept override { return &context_; }
  void validate() override {}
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
    const std::uint32_t x = model.createExpression(op::kBool);
    const std::uint32_t y = model.createExpression(op::kBool);
    sum_ = static_cast<std::int32_t>(model.createExpression(op::kSum));
    model.addOperand(static_cast<std::uint32_t>(sum_), x);
    model.addOperand(static_cast<std::uint32_t>(sum_), y);
    plain_ = static_cast<std::int32_t>(model.addFunctionExpression(std::make_unique<TestFunctionData>(ExprType::Int)));
    auto data = std::make_unique<ContextFunctionData>(&solver_, ExprType::Double);
    context_ = data->functionContext();
    withContext_ = static_cast<std::int32_t>(model.addFunctionExpression(std::move(data)));
  }

  BCorvane solver_;
  std::int32_t sum_ = 0;
  std::int32_t plain_ = 0;
  std::int32_t withContext_ = 0;
  BFunctionContext* context_ = nullptr;
};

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
  EXPECT_EQ(apiCheckedExpressionAttributes(&solver_, withContext_), static_cast<BAttributes*>(context_));
}

TEST_F(ExpressionAttributesTest, TheContextIsRefusedWhileRunning) {
  const struct Case {
    VnState state;
    std::string message;
  } cases[] = {
      {VnState::Modeling, ""},
      {VnState::Running, kNotRunning},
      {VnState::Paused, ""},
      {VnState::Stopped, ""},
  };
  for (const Case& c : cases) {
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
  BAttributes* attrs = apiCheckedExpressionAttributes(&solver_, withContext_);
  EXPECT_EQ(attrs->getOwner(), &solver_);
  EXPECT_EQ(apiCheckedGetIntAttribute(attrs, "evaluationLimit"), 2147483647);
  EXPECT_TRUE(apiCheckedGetBoolAttribute(attrs, "nanable"));
  apiCheckedSetIntAttribute(attrs, "evaluationLimit", 20);
  EXPECT_EQ(context_->getInt("evaluationLimit"), 20);
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedSetIntAttribute(attrs, "evaluationLimit", 0); }),
            "Cannot use this number as evaluation limit. (Must be greater than or equal to 1).");
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedSetDoubleAttribute(attrs, "doubleUpperBound", std::nan("")); }),
            "Cannot use NaN (Not a Number) as upper bound.");
  EXPECT_EQ(context_->getInt("evaluationLimit"), 20);
  EXPECT_EQ(refusal([&] { apiCheckedGetLlongAttribute(attrs, "intLowerBound"); }),
            "The attribute or parameter 'intLowerBound' doesn't exist.");
}

}  // namespace
}  // namespace vorlan
