/*
 * Calls the checked operations for callbacks, the log writer and phases directly on a solver and
 * compares what they register, return or refuse. The free functions below play the host: they cast
 * their user data to a vector and append what they received, so a test learns about a call from
 * its own vectors. No model is solved; exchangeState sets the wanted state, and fireCallbacks or
 * the logger triggers the host functions. Registration and removal are refused in Running and
 * Paused, so they have to happen outside those states.
 */
#include "api/CheckedCallbacksAndPhases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "solver/checked/CheckedOperations.h"
#include "api/CheckedTestSupport.h"
#include "api/ErrorGuard.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "solver/local/BCorvane.h"
#include "solver/local/BPhase.h"

namespace vorlan {
namespace checked_callbacks_and_phases_test {

using test::kModelingOrStoppedOnly;
using test::kNotWhileRunning;
using test::refusal;

// What a host callback or writer received.
struct HostCall {
  char tag = '?';
  VnOptimizer* optimizer = nullptr;
  int type = -1;
  std::string text;
  ::VnState state = VN_STATE_MODELING;
};

// The user data must point to a vector of HostCall. The state is read through the handle during
// the call, not afterwards, which is how a test can see that the solver was paused while host code
// ran.
void recordCall(char tag, VnOptimizer* o, ::VnCallbackType type, void* data) {
  auto* calls = static_cast<std::vector<HostCall>*>(data);
  calls->push_back({tag, o, type, "", static_cast<::VnState>(reinterpret_cast<BSolver*>(o)->state())});
}
void hostCallback(VnOptimizer* o, ::VnCallbackType type, void* data) { recordCall('A', o, type, data); }
void otherCallback(VnOptimizer* o, ::VnCallbackType type, void* data) { recordCall('B', o, type, data); }
// Only leaves a request and returns normally; the exception the test waits for comes out of
// fireCallbacks. The callback's user data becomes the data of the interrupt.
void interruptingCallback(VnOptimizer*, ::VnCallbackType, void* data) { requestInterrupt("host interrupt", data); }
// Copies exactly length characters, so the record does not depend on a terminating zero. The state
// is a fixed filler here, not read from the solver.
void hostWriter(VnOptimizer* o, const char* text, int length, void* data) {
  auto* calls = static_cast<std::vector<HostCall>*>(data);
  calls->push_back({'W', o, -1, std::string(text, static_cast<std::size_t>(length)), VN_STATE_MODELING});
}

VnOptimizer* handleOf(BSolver& solver) { return reinterpret_cast<VnOptimizer*>(&solver); }

class CheckedCallbacksAndPhasesTest : public ::testing::Test {
protected:
  // Refusals reach these tests as exceptions, so the error record must still be unset even after a
  // test that provokes them.
  void TearDown() override { EXPECT_FALSE(lastErrorRecord().pending) << "a checked operation recorded an error"; }

  BCorvane solver_;
};

TEST_F(CheckedCallbacksAndPhasesTest, OptionsAreKeptForTheirOwnTypeOnly) {
  struct Case {
    int type;
    const VnCallbackOptions* options;
    std::int32_t time;
    std::int64_t iterations;
    bool flag;
  };
  // By the expected rows, a time callback takes the 7 and leaves iterations at -1, an iteration
  // callback takes the 250 and leaves time at -1, and a display callback drops all three values,
  // the flag included.
  const VnCallbackOptions options{250, 7, true};
  const Case cases[] = {
      {VN_CALLBACK_TIME_TICKED, &options, 7, -1, true},
      {VN_CALLBACK_ITERATION_TICKED, &options, -1, 250, true},
      {VN_CALLBACK_DISPLAY, &options, -1, -1, false},
      {VN_CALLBACK_TIME_TICKED, nullptr, -1, -1, false},
  };
  for (const Case& c : cases) {
    // The same function with the same null data is registered in every round, twice for the time
    // type; the final size of 4 shows that duplicates are kept as separate entries.
    const CallbackEntry& entry = apiCheckedAddCallbackWithOptions(&solver_, c.type, hostCallback, c.options, nullptr);
    EXPECT_EQ(entry.timeBetweenTicks, c.time) << c.type;
    EXPECT_EQ(entry.iterationBetweenTicks, c.iterations) << c.type;
    EXPECT_EQ(entry.option, c.flag) << c.type;
    EXPECT_EQ(entry.lastTimeTick, 0);
    EXPECT_EQ(entry.lastIterationTick, 0);
  }
  EXPECT_EQ(solver_.callbacks().size(), 4u);
}

TEST_F(CheckedCallbacksAndPhasesTest, HostCallbacksRunPausedWithTheirHandleTypeAndDataInOrder) {
  std::vector<HostCall> calls;
  std::vector<HostCall> others;
  apiCheckedAddCallback(&solver_, VN_CALLBACK_DISPLAY, hostCallback, &calls);
  apiCheckedAddCallback(&solver_, VN_CALLBACK_DISPLAY, otherCallback, &calls);
  apiCheckedAddCallback(&solver_, VN_CALLBACK_PHASE_ENDED, hostCallback, &others);
  apiCheckedAddCallback(&solver_, VN_CALLBACK_DISPLAY, hostCallback, &calls);
  // Starting from Running makes the pause visible: the recorded calls say Paused, and the state is
  // Running again once fireCallbacks returns.
  solver_.exchangeState(VnState::Running);
  solver_.fireCallbacks(VnCallbackType::Display);
  EXPECT_EQ(solver_.state(), VnState::Running);
  ASSERT_EQ(calls.size(), 3u);
  const char tags[] = {'A', 'B', 'A'};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].tag, tags[i]);
    EXPECT_EQ(calls[i].optimizer, handleOf(solver_));
    EXPECT_EQ(calls[i].type, VN_CALLBACK_DISPLAY);
    EXPECT_EQ(calls[i].state, VN_STATE_PAUSED);
  }
  EXPECT_TRUE(others.empty());
  solver_.exchangeState(VnState::Modeling);

  // Removal by user data leaves the other registrations in their order.
  EXPECT_FALSE(apiCheckedRemoveCallback(&solver_, VN_CALLBACK_DISPLAY, hostCallback, &others));
  // Two registrations match, and one call removes only the earlier: A, B, A becomes B, A.
  EXPECT_TRUE(apiCheckedRemoveCallback(&solver_, VN_CALLBACK_DISPLAY, hostCallback, &calls));
  EXPECT_TRUE(apiCheckedRemoveCallbackAnyData(&solver_, VN_CALLBACK_PHASE_ENDED, hostCallback));
  calls.clear();
  solver_.fireCallbacks(VnCallbackType::Display);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].tag, 'B');
  EXPECT_EQ(calls[1].tag, 'A');
  EXPECT_EQ(solver_.callbacks().size(), 2u);
}

TEST_F(CheckedCallbacksAndPhasesTest, AnInterruptInAHostCallbackLeavesAsInterruptionError) {
  int marker = 0;
  apiCheckedAddCallback(&solver_, VN_CALLBACK_SOLVE_ENDED, interruptingCallback, &marker);
  try {
    solver_.fireCallbacks(VnCallbackType::SolveEnded);
    FAIL() << "the interruption was lost";
  } catch (const InterruptionError& e) {
    EXPECT_STREQ(e.what(), "host interrupt");
    EXPECT_EQ(e.data(), &marker);
  }
  // The pause is undone and the request used up although the callbacks ended in an exception, so a
  // later call does not meet a stale interrupt.
  EXPECT_EQ(solver_.state(), VnState::Modeling);
  EXPECT_FALSE(interruptRequest().requested);
}

TEST_F(CheckedCallbacksAndPhasesTest, TheHostWriterReceivesEachBlockUntilReplaced) {
  std::vector<HostCall> first;
  std::vector<HostCall> second;
  apiCheckedSetLogWriter(&solver_, hostWriter, &first, 0);
  solver_.logger().print("one");
  solver_.logger().endLine();
  apiCheckedSetLogWriter(&solver_, hostWriter, &second, 0);
  solver_.logger().print("two");
  solver_.logger().endLine();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].text, "one\n");
  EXPECT_EQ(first[0].optimizer, handleOf(solver_));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].text, "two\n");

  VnLogWriter writer = nullptr;
  void* data = nullptr;
  // Starts at -1 so that finding 0 afterwards proves the mode was written.
  std::int32_t mode = -1;
  EXPECT_TRUE(apiCheckedLogWriter(&solver_, &writer, &data, &mode));
  EXPECT_EQ(writer, hostWriter);
  EXPECT_EQ(data, &second);
  EXPECT_EQ(mode, 0);
}

TEST_F(CheckedCallbacksAndPhasesTest, EachOperationRefusesTheStatesItDoesNotAllow) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* running;  // message in Running, then in Paused ("" passes)
    const char* paused;
  };
  // Added while the solver is still Modeling, since the phase reads below need an existing phase;
  // it is also the single phase counted at the end.
  BPhase* phase = apiCheckedAddPhase(&solver_);
  char buffer[8];
  const std::vector<Case> cases = {
      {"add callback", [&] { apiCheckedAddCallback(&solver_, 9, hostCallback, nullptr); }, kModelingOrStoppedOnly,
       kModelingOrStoppedOnly},
      {"remove callback", [&] { apiCheckedRemoveCallbackAnyData(&solver_, 0, hostCallback); }, kModelingOrStoppedOnly,
       kModelingOrStoppedOnly},
      {"set log writer", [&] { apiCheckedSetLogWriter(&solver_, hostWriter, nullptr, 0); }, kModelingOrStoppedOnly,
       kModelingOrStoppedOnly},
      {"log writer", [&] { apiCheckedLogWriter(&solver_, nullptr, nullptr, nullptr); }, kModelingOrStoppedOnly,
       kModelingOrStoppedOnly},
      {"add phase", [&] { apiCheckedAddPhase(&solver_); }, kModelingOrStoppedOnly, kModelingOrStoppedOnly},
      {"phase", [&] { apiCheckedPhase(&solver_, 0); }, kNotWhileRunning, ""},
      {"phase count", [&] { apiCheckedPhaseCount(&solver_); }, kNotWhileRunning, ""},
      {"phase parameters", [&] { apiCheckedPhaseParameters(phase); }, kNotWhileRunning, ""},
      {"phase text", [&] { apiCheckedPhaseToString(phase, buffer, 8); }, kNotWhileRunning, ""},
      {"is closed", [&] { apiCheckedIsClosed(&solver_); }, kNotWhileRunning, ""},
      {"description", [&] { apiCheckedOptimizerToString(&solver_, buffer, 8); }, kNotWhileRunning, ""},
  };
  for (const Case& c : cases) {
    solver_.exchangeState(VnState::Running);
    EXPECT_EQ(refusal(c.call), c.running) << c.what;
    solver_.exchangeState(VnState::Paused);
    EXPECT_EQ(refusal(c.call), c.paused) << c.what;
  }
  solver_.exchangeState(VnState::Stopped);
  // The additions in the table were refused in both states, so no callback and no second phase may
  // be left behind.
  EXPECT_EQ(solver_.callbacks().size(), 0u);
  EXPECT_EQ(solver_.nbPhases(), 1);
}

TEST_F(CheckedCallbacksAndPhasesTest, ThePhaseLimitIsABuilderError) {
  for (std::int32_t i = 0; i < BSolver::kMaxPhases; ++i) apiCheckedAddPhase(&solver_);
  // The loop has used up all 20000 places, indices 0 to 19999; the refused addition must leave
  // that count alone.
  EXPECT_EQ(refusal<BuilderError>([&] { apiCheckedAddPhase(&solver_); }), "Number of phases cannot exceed 20000.");
  EXPECT_EQ(apiCheckedPhaseCount(&solver_), 20000);
  EXPECT_EQ(apiCheckedPhase(&solver_, 19999), &solver_.phase(19999));
}

}  // namespace
}  // namespace vorlan
