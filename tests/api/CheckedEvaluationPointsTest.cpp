// The checked operations on evaluation points in what the exports cannot
// reach: the owner in states Running and Paused, points without owner,
// external functions without host data, and the point answering an
// evaluation in place of the host.
#include "solver/checked/CheckedEvaluationPoints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "solver/checked/CheckedModelOperations.h"
#include "api/CheckedTestSupport.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/ModelTestSupport.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionContext.h"

namespace vorlan {
namespace checked_evaluation_points_test {

using test::kModelingOrStoppedOnly;
using test::kNotWhileRunning;
using test::refusal;

std::int64_t hostReturns100(BSolver*, const BArguments*, void*) { return 100; }

class CheckedEvaluationPointsTest : public ::testing::Test {
protected:
  // A model that closes: one objective, and the function.
  CheckedEvaluationPointsTest() {
    solver_.model().addObjective(solver_.model().createExpression(op::kBool), ObjectiveDirection::Minimize);
    function_ = apiCheckedCreateIntExternalFunction(&solver_, hostReturns100, nullptr);
    point_ = apiCheckedCreateEvaluationPoint(&solver_, function_);
    point_->addIntArgument(4);
  }

  BCorvane solver_;
  std::int32_t function_ = 0;
  BEvaluationPoint* point_ = nullptr;
};

// Reads are refused only while the owner is Running, writes also while it
// is Paused and while it is Modeling with a closed model.
TEST_F(CheckedEvaluationPointsTest, TheOwnersStateGovernsEveryOperation) {
  struct Case {
    const char* what;
    std::function<void()> call;
    bool writes;
  };
  BEvaluationPoint* p = point_;
  const std::vector<Case> cases = {
      {"create", [&] { apiCheckedCreateEvaluationPoint(&solver_, function_); }, true},
      {"count", [&] { apiCheckedEvaluationPointCount(&solver_, function_); }, false},
      {"point", [&] { apiCheckedEvaluationPoint(&solver_, function_, 0); }, false},
      {"return type", [=] { apiCheckedEvaluationPointReturnType(p); }, false},
      {"int return", [=] { apiCheckedEvaluationPointIntReturnValue(p); }, false},
      {"set int return", [=] { apiCheckedSetEvaluationPointIntReturnValue(p, 3); }, true},
      {"argument count", [=] { apiCheckedEvaluationPointArgumentCount(p); }, false},
      {"argument type", [=] { apiCheckedEvaluationPointArgumentType(p, 0); }, false},
      {"int argument", [=] { apiCheckedEvaluationPointIntArgument(p, 0); }, false},
      {"add int argument", [=] { apiCheckedAddEvaluationPointIntArgument(p, 4); }, true},
      {"set double argument", [=] { apiCheckedSetEvaluationPointDoubleArgument(p, 0, 4.0); }, true},
      // Argument 0 is an integer again for the reads of the next state.
      {"set int argument", [=] { apiCheckedSetEvaluationPointIntArgument(p, 0, 4); }, true},
      {"add double argument", [=] { apiCheckedAddEvaluationPointDoubleArgument(p, 4.0); }, true},
  };
  struct State {
    VnState state;
    bool closed;
    const char* read;
    const char* write;
  };
  const State states[] = {
      {VnState::Modeling, false, "", ""},
      {VnState::Modeling, true, "", kModelingOrStoppedOnly},
      {VnState::Running, true, kNotWhileRunning, kModelingOrStoppedOnly},
      {VnState::Paused, true, "", kModelingOrStoppedOnly},
      {VnState::Stopped, true, "", ""},
  };
  for (const State& s : states) {
    if (s.closed) solver_.model().close();
    solver_.exchangeState(s.state);
    for (const Case& c : cases) {
      EXPECT_EQ(refusal(c.call), c.writes ? s.write : s.read)
          << c.what << " in state " << static_cast<int>(s.state) << (s.closed ? " (closed)" : "");
    }
  }
}

// A refused write leaves the point as it was.
TEST_F(CheckedEvaluationPointsTest, ARefusedWriteChangesNothing) {
  apiCheckedSetEvaluationPointIntReturnValue(point_, 7);
  solver_.exchangeState(VnState::Paused);
  const std::int64_t values[] = {1, 2};
  const std::vector<std::function<void()>> writes = {
      [&] { apiCheckedSetEvaluationPointIntReturnValue(point_, 8); },
      [&] { apiCheckedSetEvaluationPointIntArrayReturnValue(point_, values, 2); },
      [&] { apiCheckedAddEvaluationPointIntArgument(point_, 8); },
      [&] { apiCheckedSetEvaluationPointDoubleArgument(point_, 0, 8.5); },
  };
  for (const auto& write : writes) EXPECT_EQ(refusal(write), kModelingOrStoppedOnly);
  EXPECT_EQ(point_->intReturn(), 7);
  EXPECT_EQ(point_->argumentTypes(), std::vector<ExprType>{ExprType::Int});
  EXPECT_EQ(point_->intArgument(0), 4);
}

// A function made without an optimizer gives points without owner, which
// no state refuses; its own lookup still follows the solver's state.
TEST_F(CheckedEvaluationPointsTest, APointWithoutOwnerPassesEveryStateCheck) {
  const auto f = static_cast<std::int32_t>(
      solver_.model().createIntExternalFunction(nullptr, hostReturns100, nullptr, nullptr));
  BEvaluationPoint* p = apiCheckedCreateEvaluationPoint(&solver_, f);
  EXPECT_EQ(p->optimizer(), nullptr);
  solver_.model().close();
  solver_.exchangeState(VnState::Running);
  apiCheckedAddEvaluationPointIntArgument(p, 9);
  apiCheckedSetEvaluationPointIntReturnValue(p, 5);
  EXPECT_EQ(apiCheckedEvaluationPointIntReturnValue(p), 5);
  EXPECT_EQ(apiCheckedEvaluationPointIntArgument(p, 0), 9);
  EXPECT_EQ(refusal([&] { apiCheckedEvaluationPoint(&solver_, f, 0); }), kNotWhileRunning);
}

// An externalFunction expression whose data is not a host function's has no
// evaluation points.
TEST_F(CheckedEvaluationPointsTest, AFunctionWithoutHostDataIsRefused) {
  const auto f = static_cast<std::int32_t>(
      solver_.model().addFunctionExpression(std::make_unique<TestFunctionData>(ExprType::Int)));
  const std::string message = "Cannot use this method. The expression is not a externalFunction.";
  EXPECT_EQ(refusal([&] { apiCheckedCreateEvaluationPoint(&solver_, f); }), message);
  EXPECT_EQ(refusal([&] { apiCheckedEvaluationPointCount(&solver_, f); }), message);
  EXPECT_EQ(refusal([&] { apiCheckedEvaluationPoint(&solver_, f, 0); }), message);
}

// Points never move: a handle taken first is still the first point after
// many more were created.
TEST_F(CheckedEvaluationPointsTest, HandlesStayValidWhilePointsAreAdded) {
  for (int i = 0; i < 1000; ++i) apiCheckedCreateEvaluationPoint(&solver_, function_);
  EXPECT_EQ(apiCheckedEvaluationPoint(&solver_, function_, 0), point_);
  EXPECT_EQ(apiCheckedEvaluationPointIntArgument(point_, 0), 4);
  EXPECT_EQ(apiCheckedEvaluationPointCount(&solver_, function_), 1001);
}

// With surrogate use on, a point written through these operations answers
// a call with its arguments instead of the host.
TEST_F(CheckedEvaluationPointsTest, APointAnswersForTheHostWhenSurrogatesAreOn) {
  apiCheckedSetEvaluationPointIntReturnValue(point_, 42);
  apiCheckedSetEvaluationPointIntArgument(point_, 0, 6);
  auto& data = dynamic_cast<BNativeFunctionData&>(*solver_.model().data(static_cast<std::uint32_t>(function_)));
  BDynamicArguments call;
  call.addInt(6);
  EXPECT_EQ(data.evaluateInt(&call), 100);
  data.functionContext()->setBool("surrogateEnabled", true);
  EXPECT_EQ(data.evaluateInt(&call), 42);
  BDynamicArguments other;
  other.addInt(5);
  EXPECT_EQ(data.evaluateInt(&other), 100);
}

}  // namespace
}  // namespace vorlan
