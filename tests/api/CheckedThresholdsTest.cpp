// The checked threshold operations in what the exports cannot reach: the
// states Running and Paused, and the kind the model stores with a value.
#include "solver/checked/CheckedThresholds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "api/CheckedTestSupport.h"
#include "model/DecisionTestModel.h"
#include "solver/local/BCorvane.h"

namespace vorlan {
namespace checked_thresholds_test {

using test::kPausedOrStoppedOnly;
using test::kStoppedOnly;
using test::refusal;

// A closed model with an integer objective (position 0) and a double one
// (position 1), both minimized.
class CheckedThresholdsTest : public ::testing::Test {
protected:
  CheckedThresholdsTest() {
    DecisionTestModel t;
    t.objective(ExprType::Int, ObjectiveDirection::Minimize);
    t.objective(ExprType::Double, ObjectiveDirection::Minimize);
    solver_ = std::make_unique<BCorvane>(nullptr, &t.model);
    solver_->model().close();
    solver_->exchangeState(VnState::Stopped);
  }

  std::unique_ptr<BCorvane> solver_;
};

// Readers need Paused or Stopped, setters Stopped: a callback (Paused) may
// read thresholds but not set them.
TEST_F(CheckedThresholdsTest, ReadersServePausedSolversAndSettersOnlyStoppedOnes) {
  BSolver* s = solver_.get();
  struct Case {
    const char* what;
    std::function<void()> call;
    bool sets;
  };
  const std::vector<Case> cases = {
      {"int reader", [=] { apiCheckedIntObjectiveThreshold(s, 0); }, false},
      {"double reader", [=] { apiCheckedDoubleObjectiveThreshold(s, 1); }, false},
      {"int setter", [=] { apiCheckedSetIntObjectiveThreshold(s, 0, 5); }, true},
      {"double setter", [=] { apiCheckedSetDoubleObjectiveThreshold(s, 1, 5.0); }, true},
  };
  struct State {
    VnState state;
    const char* read;
    const char* set;
  };
  const State states[] = {
      {VnState::Running, kPausedOrStoppedOnly, kStoppedOnly},
      {VnState::Paused, "", kStoppedOnly},
      {VnState::Stopped, "", ""},
  };
  for (const State& state : states) {
    solver_->exchangeState(state.state);
    for (const Case& c : cases) {
      EXPECT_EQ(refusal(c.call), c.sets ? state.set : state.read)
          << c.what << " in state " << static_cast<int>(state.state);
    }
  }
}

// The integer setter stores a boolean threshold for 0 and 1 only (compared
// unsigned: negative values are integers); the double setter a double one.
TEST_F(CheckedThresholdsTest, TheStoredKindFollowsTheValue) {
  const struct Case {
    std::int64_t value;
    std::uint8_t kind;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {-1, 2}, {-9223372036854775807, 2}};
  for (const Case& c : cases) {
    apiCheckedSetIntObjectiveThreshold(solver_.get(), 0, c.value);
    EXPECT_EQ(solver_->model().thresholdKind(0), c.kind) << c.value;
    EXPECT_EQ(apiCheckedIntObjectiveThreshold(solver_.get(), 0), c.value);
  }
  apiCheckedSetDoubleObjectiveThreshold(solver_.get(), 1, 0.0);
  EXPECT_EQ(solver_->model().thresholdKind(1), 3);
}

}  // namespace
}  // namespace vorlan
