// The optimizer's life-cycle exports through libvorlan.so: the state each
// allows, the moves between states, and the solve of a model no engine
// takes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace life_cycle_test {

// Pins the C signatures at compile time, then drives optimizers through the library and checks
// what each call returns, the state it leaves and the error it records. Calls with different
// return types are wrapped in lambdas that yield one bool, so a single loop can check many
// refusals. Each test builds its own optimizers, and the order of calls within a test is what puts
// an optimizer in the state being tested.
static_assert(std::is_same_v<decltype(&vn_close), void (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_solve), void (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_stop), void (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_open), void (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_is_closed), bool (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_best_solution), VnSolution* (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_to_string), int (*)(VnOptimizer*, char*, int)>);

class LifeCycleTest : public ApiTest {};

// A call that must fail: its name as recorded, and whether it returned the
// failure value.
struct RefusedCall {
  // Checked against the function name recorded with the error, and also printed when an assertion
  // fails.
  const char* function;
  // A void function has no failure value, so its lambda uses the comma operator to make the call
  // and yield true; for those rows only the recorded error can reveal a missing refusal.
  std::function<bool(VnOptimizer*)> returnsFailure;
};

// The table is a function-local static, built on the first call, so the returned reference stays
// valid. For vn_is_closed the failure value is false, which is also its answer for a model still
// open; the recorded error tells the two apart.
const std::vector<RefusedCall>& everyLifeCycleCall() {
  static const std::vector<RefusedCall> calls = {
      {"vn_close", [](VnOptimizer* o) { return vn_close(o), true; }},
      {"vn_solve", [](VnOptimizer* o) { return vn_solve(o), true; }},
      {"vn_stop", [](VnOptimizer* o) { return vn_stop(o), true; }},
      {"vn_open", [](VnOptimizer* o) { return vn_open(o), true; }},
      {"vn_is_closed", [](VnOptimizer* o) { return !vn_is_closed(o); }},
      {"vn_params", [](VnOptimizer* o) { return vn_params(o) == nullptr; }},
      {"vn_stats", [](VnOptimizer* o) { return vn_stats(o) == nullptr; }},
      {"vn_best_solution", [](VnOptimizer* o) { return vn_best_solution(o) == nullptr; }},
      {"vn_to_string", [](VnOptimizer* o) { return vn_to_string(o, nullptr, 0) == -1; }},
  };
  return calls;
}

TEST_F(LifeCycleTest, ANullOptimizerIsRefusedByEveryCall) {
  for (const RefusedCall& call : everyLifeCycleCall()) {
    EXPECT_TRUE(call.returnsFailure(nullptr)) << call.function;
    expectError(VN_ERROR_API, kOptimizerNull, call.function);
  }
}

// The table covers the modeling state; the second vn_close below covers the stopped one.
TEST_F(LifeCycleTest, EachCallIsRefusedOutsideItsStates) {
  struct Case {
    const char* function;
    std::function<bool(VnOptimizer*)> returnsFailure;
    const char* message;
  };
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  const Case modeling[] = {
      {"vn_solve", [](VnOptimizer* p) { return vn_solve(p), true; }, kStoppedOnly},
      {"vn_open", [](VnOptimizer* p) { return vn_open(p), true; }, kStoppedOnly},
      {"vn_stats", [](VnOptimizer* p) { return vn_stats(p) == nullptr; }, kPausedOrStoppedOnly},
      {"vn_best_solution", [](VnOptimizer* p) { return vn_best_solution(p) == nullptr; }, kPausedOrStoppedOnly},
  };
  for (const Case& c : modeling) {
    EXPECT_TRUE(c.returnsFailure(o.get())) << c.function;
    expectError(VN_ERROR_API, c.message, c.function);
    // A refused call must not move the optimizer, or the remaining rows would run in a different
    // state from the one they describe.
    EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING) << c.function;
  }

  vn_close(o.get());
  expectNoError();
  vn_close(o.get());
  expectError(VN_ERROR_API, kModelingOnly, "vn_close");
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
}

TEST_F(LifeCycleTest, CloseSolveAndOpenMoveThroughTheStates) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  EXPECT_FALSE(vn_is_closed(o.get()));

  vn_close(o.get());
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
  EXPECT_TRUE(vn_is_closed(o.get()));
  // Statistics and a solution object are available as soon as the model is closed, before any
  // solve.
  EXPECT_NE(vn_stats(o.get()), nullptr);
  EXPECT_NE(vn_best_solution(o.get()), nullptr);
  EXPECT_NE(vn_params(o.get()), nullptr);

  // The second round solves again straight from the stopped state, without reopening the model.
  for (int round = 0; round < 2; ++round) {
    vn_solve(o.get());
    expectNoError();
    EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
    EXPECT_TRUE(vn_is_closed(o.get()));
  }

  vn_open(o.get());
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING);
  EXPECT_FALSE(vn_is_closed(o.get()));
  // Reopening went back to modeling, where vn_solve is refused, so the model has to be closed
  // again first.
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
}

// The stops come while modeling, between close and solve, and after the solve, so none of them has
// a running solve to interrupt.
TEST_F(LifeCycleTest, StopIsAllowedInEveryStateAndLeavesTheNextSolveAlone) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  vn_stop(o.get());
  vn_close(o.get());
  vn_stop(o.get());
  vn_solve(o.get());
  vn_stop(o.get());
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
}

TEST_F(LifeCycleTest, ASolveNoEngineTakesEndsAtOnceDespiteItsTimeLimit) {
  constexpr int kTimeLimit = 30;
  OptimizerPtr o = createOptimizer();
  // The local search is off, and no other engine of this build searches
  // list decisions (kept lists: nothing reads the order, and the presolve
  // would make the list a set).
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  vn_attrs_set_int(vn_params(o.get()), "listSetifierEnabled", 0);
  vn_attrs_set_int(vn_params(o.get()), "ls", 0);
  const int list = vn_create_expression_1(o.get(), VN_OPERATOR_LIST, vn_create_int_constant(o.get(), 5));
  vn_add_objective(o.get(), vn_create_expression_1(o.get(), VN_OPERATOR_COUNT, list), VN_OBJECTIVE_MAXIMIZE);
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", kTimeLimit);
  vn_close(o.get());

  // A steady clock never jumps with system time changes, so the measured duration is reliable.
  // With a limit of 30 the solve has to return in under 15 seconds.
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o.get());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  expectNoError();
  // Waiting for the limit would take all of it.
  EXPECT_LT(elapsed, std::chrono::seconds(kTimeLimit / 2));
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
  EXPECT_EQ(vn_attrs_get_int(vn_stats(o.get()), "runningTime"), 0);
}

TEST_F(LifeCycleTest, TheDescriptionFollowsTheCallerBufferRule) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  // The returned length excludes the terminator: a full copy needs length + 1 bytes, yet still
  // returns length.
  const int length = vn_to_string(o.get(), nullptr, 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(vn_to_string(o.get(), nullptr, 100), length);  // a null buffer only measures

  // Filling with 'x' proves that the '\0' found at index length was written by the call.
  std::string whole(static_cast<std::size_t>(length) + 1, 'x');
  EXPECT_EQ(vn_to_string(o.get(), whole.data(), length + 1), length);
  EXPECT_EQ(whole[static_cast<std::size_t>(length)], '\0');
  // Drops the terminator so that the searches and the prefix comparison below see only text.
  whole.resize(static_cast<std::size_t>(length));
  EXPECT_NE(whole.find("Param"), std::string::npos) << whole;
  EXPECT_EQ(whole.find('\x1b'), std::string::npos) << "no colour sequences";

  char shortBuffer[6] = {'y', 'y', 'y', 'y', 'y', 'y'};
  // A truncated copy still returns the full length, so a caller can detect the cut. All five bytes
  // hold text with no terminator, hence the explicit count when the string is built; the sixth
  // byte is a guard.
  EXPECT_EQ(vn_to_string(o.get(), shortBuffer, 5), length);
  EXPECT_EQ(std::string(shortBuffer, 5), whole.substr(0, 5));
  EXPECT_EQ(shortBuffer[5], 'y');  // nothing past the given size

  EXPECT_EQ(vn_to_string(o.get(), shortBuffer, -1), -1);
  expectError(VN_ERROR_API, "bufferSize must be positive.", "vn_to_string");

  // Phases join the description.
  vn_add_phase(o.get());
  // The length is measured again because the phase changes the text. The buffer has no room for a
  // terminator, which is fine since a full buffer receives text only.
  std::string withPhase(static_cast<std::size_t>(vn_to_string(o.get(), nullptr, 0)), '\0');
  vn_to_string(o.get(), withPhase.data(), static_cast<int>(withPhase.size()));
  EXPECT_NE(withPhase.find("Phases"), std::string::npos) << withPhase;
  expectNoError();
}

TEST_F(LifeCycleTest, DeletingAnOptimizerWithRegistrationsReleasesThem) {
  // Run under the sanitizers: every record of the host's functions goes
  // with its optimizer.
  for (int i = 0; i < 3; ++i) {
    // A raw pointer keeps the deletion explicit, at the end of each round, while the callback is
    // still registered.
    VnOptimizer* o = vn_create_optimizer();
    vn_add_callback(o, VN_CALLBACK_SOLVE_ENDED, [](VnOptimizer*, VnCallbackType, void*) {}, nullptr);
    vn_set_log_writer(o, [](VnOptimizer*, const char*, int, void*) {}, nullptr, 0);
    // Passes a null writer with non-null user data after a real writer was set, so deletion also
    // follows that sequence.
    vn_set_log_writer(o, nullptr, &i, 0);
    vn_delete_optimizer(o);
  }
  expectNoError();
}

}  // namespace
}  // namespace vorlan::test
