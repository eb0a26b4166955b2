#include "api/CheckedOperations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/Errors.h"
#include "model/DecisionTestModel.h"
#include "solver/BCorvane.h"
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

std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const ApiError& e) {
    return e.what();
  }
  return "";
}

// A solver whose model is closed and whose state is set by each case, as a
// solve would leave it (states RUNNING and PAUSED cannot be reached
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
    // Messages in RUNNING, PAUSED and STOPPED ("" passes).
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
  const std::vector<VnState> states = {VnState::RUNNING, VnState::PAUSED, VnState::STOPPED};
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < states.size(); ++i) {
      solver().exchangeState(states[i]);
      EXPECT_EQ(refusal(c.call), c.messages[i]) << c.what << " in state " << static_cast<int>(states[i]);
    }
  }
}

TEST_F(CheckedOperationsTest, StatisticsAreReadOnlyForHosts) {
  solver().exchangeState(VnState::STOPPED);
  ASSERT_EQ(apiCheckedStatistics(&solver()), stats());
  for (const char* name : {"nbMoves", "runningTime", "percentAcceptedMoves", "nbFailableConstraintsAndObjectives"}) {
    EXPECT_EQ(refusal([&] { apiCheckedSetIntAttribute(stats(), name, 1); }),
              std::string("The attribute or parameter '") + name + "' is read-only and can't be modified.");
  }
  EXPECT_EQ(apiCheckedGetLlongAttribute(stats(), "nbMoves"), 0);
  EXPECT_EQ(apiCheckedAttributeType(stats(), "runningTime"), static_cast<std::int32_t>(AttributeType::Int));
}

TEST_F(CheckedOperationsTest, AskingForAMissingNameIsNoted) {
  solver().exchangeState(VnState::STOPPED);
  EXPECT_FALSE(apiCheckedIsAttributeDefined(params(), "noSuchParameter"));
  EXPECT_FALSE(apiCheckedIsAttributeDefined(params(), "noSuchParameter"));
  EXPECT_TRUE(apiCheckedIsAttributeDefined(params(), "nbThreads"));
  EXPECT_EQ(solver().parameters().undefinedNames(), (std::set<std::string>{"noSuchParameter"}));
}

}  // namespace
}  // namespace vorlan
