// The callback exports through libvorlan.so: their checks, and callbacks
// fired by a solve, run Paused, with vn_interrupt ending the solve.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace callback_test {

// Pins the exported signatures at compile time: the comparison is exact, so changing a parameter,
// a const or a return type in the header stops the build here.
static_assert(std::is_same_v<VnCallback, void (*)(VnOptimizer*, VnCallbackType, void*)>);
static_assert(std::is_same_v<decltype(&vn_add_callback), void (*)(VnOptimizer*, int, VnCallback, void*)>);
static_assert(std::is_same_v<decltype(&vn_add_callback_2),
                             void (*)(VnOptimizer*, int, VnCallback, const VnCallbackOptions*, void*)>);
// Removal answers with a bool while registration returns nothing, so a refused registration shows
// only through the last error.
static_assert(std::is_same_v<decltype(&vn_remove_callback), bool (*)(VnOptimizer*, int, VnCallback)>);
static_assert(std::is_same_v<decltype(&vn_remove_callback_2), bool (*)(VnOptimizer*, int, VnCallback, void*)>);

constexpr const char* kCallbackNull = "Argument callback cannot be null.";
constexpr const char* kBadType = "Invalid enum member for VnCallbackType.";

// What the callbacks of a solve saw, in firing order.
struct Seen {
  std::vector<std::string> calls;  // tag and type, e.g. "A5"
  // Filled together with calls, so entry i is the state read during call i.
  std::vector<VnState> states;
  std::vector<std::pair<std::string, std::string>> refusals;  // function and message of each refused call
};

// Shared recorder: data must be the Seen given at registration, and it has to outlive every solve
// that can still fire the callback. The digit is the enum value, so a solve start noted by A reads
// "A5" and a solve end "A6".
void note(const char* tag, VnOptimizer* o, VnCallbackType type, void* data) {
  auto* seen = static_cast<Seen*>(data);
  seen->calls.push_back(tag + std::to_string(static_cast<int>(type)));
  seen->states.push_back(vn_state(o));
}
// Two separate functions, because registrations are matched by function pointer; the tag tells in
// the log which one ran.
void callbackA(VnOptimizer* o, VnCallbackType type, void* data) { note("A", o, type, data); }
void callbackB(VnOptimizer* o, VnCallbackType type, void* data) { note("B", o, type, data); }
// Records the call before interrupting, and hands its own data pointer to vn_interrupt so that the
// test can recognise it in the error of the solve.
void interrupting(VnOptimizer* o, VnCallbackType type, void* data) {
  note("I", o, type, data);
  vn_interrupt("interrupted by the host", data);
}

// Tries, from inside a callback, what a Paused optimizer refuses and what it
// allows.
void probing(VnOptimizer* o, VnCallbackType type, void* data) {
  note("P", o, type, data);
  auto* seen = static_cast<Seen*>(data);
  // Takes the pending error, if there is one, and copies its texts. A call that was accepted adds
  // nothing, so it shows as a missing entry in the expected list. Run after each attempt, it keeps
  // one refusal from hiding the next.
  auto refused = [&] {
    VnLastError e{};
    if (vn_check_last_error(&e)) seen->refusals.emplace_back(e.function, e.message);
  };
  vn_add_callback(o, VN_CALLBACK_DISPLAY, callbackA, data);
  refused();
  vn_add_callback(o, 7, callbackA, data);  // the state is checked before the type
  refused();
  vn_set_log_writer(o, nullptr, nullptr, 0);
  refused();
  vn_add_phase(o);
  refused();
  vn_close(o);
  refused();
  // These reads must work while Paused; the phase count is still 0 because the vn_add_phase above
  // was refused.
  if (vn_stats(o) == nullptr || vn_best_solution(o) == nullptr || vn_params(o) == nullptr || vn_nb_phases(o) != 0) {
    seen->refusals.emplace_back("a read allowed while Paused", "failed");
  }
  // Picks up an error that one of the reads may have raised even though its value looked right.
  refused();
}

class CallbackTest : public ApiTest {};

TEST_F(CallbackTest, RegistrationsCheckTheOptimizerTheCallbackTheStateAndTheType) {
  struct Case {
    const char* function;
    // Gives the four functions one shape. The add functions return void, so their lambdas yield
    // true through the comma operator and the error check does the work; the remove functions must
    // return false, which is negated.
    std::function<bool(VnOptimizer*, int, VnCallback)> returnsFailure;
  };
  const Case calls[] = {
      {"vn_add_callback", [](VnOptimizer* o, int t, VnCallback c) { return vn_add_callback(o, t, c, nullptr), true; }},
      {"vn_add_callback_2",
       [](VnOptimizer* o, int t, VnCallback c) { return vn_add_callback_2(o, t, c, nullptr, nullptr), true; }},
      {"vn_remove_callback", [](VnOptimizer* o, int t, VnCallback c) { return !vn_remove_callback(o, t, c); }},
      {"vn_remove_callback_2",
       [](VnOptimizer* o, int t, VnCallback c) { return !vn_remove_callback_2(o, t, c, nullptr); }},
  };
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  for (const Case& c : calls) {
    // Each call leaves the later arguments wrong too, so the message shows the order of the
    // checks: optimizer first, then callback, then type.
    EXPECT_TRUE(c.returnsFailure(nullptr, 7, nullptr));
    expectError(VN_ERROR_API, kOptimizerNull, c.function);
    EXPECT_TRUE(c.returnsFailure(o.get(), 7, nullptr));
    expectError(VN_ERROR_API, kCallbackNull, c.function);
    for (const int type : {7, -1, 1000}) {
      EXPECT_TRUE(c.returnsFailure(o.get(), type, callbackA));
      // A bad type is reported as a model error, unlike the two null arguments above, which are
      // API errors.
      expectError(VN_ERROR_MODEL, kBadType, c.function);
    }
  }
  // Every type code from 0 to 6 is taken, in Modeling and in Stopped.
  Seen seen;
  for (int type = 0; type <= 6; ++type) vn_add_callback(o.get(), type, callbackA, &seen);
  vn_close(o.get());
  // Registered before the close and removed after it, so this also shows that registrations
  // survive closing.
  for (int type = 0; type <= 6; ++type) EXPECT_TRUE(vn_remove_callback(o.get(), type, callbackA));
  expectNoError();
}

TEST_F(CallbackTest, OptionsNeedAStrictlyPositivePeriodOfTheirOwnTypeOnly) {
  struct Case {
    int type;
    // In the rows below the first number is the iteration period and the second the time period.
    // {5, 0} is refused for time ticks although 5 is positive, while {0, 2} passes; for a solve
    // end even {-1, -1} passes.
    VnCallbackOptions options;
    const char* refusal;  // null: accepted
  };
  const Case cases[] = {
      {VN_CALLBACK_TIME_TICKED, {5, 0, false}, "timeBetweenTicks must be strictly positive."},
      {VN_CALLBACK_TIME_TICKED, {5, -3, true}, "timeBetweenTicks must be strictly positive."},
      {VN_CALLBACK_TIME_TICKED, {0, 2, true}, nullptr},
      {VN_CALLBACK_ITERATION_TICKED, {0, 5, false}, "iterationBetweenTicks must be strictly positive."},
      {VN_CALLBACK_ITERATION_TICKED, {100, 0, false}, nullptr},
      {VN_CALLBACK_PHASE_STARTED, {0, 0, true}, nullptr},
      {VN_CALLBACK_SOLVE_ENDED, {-1, -1, false}, nullptr},
  };
  OptimizerPtr o = createOptimizer();
  for (const Case& c : cases) {
    vn_add_callback_2(o.get(), c.type, callbackA, &c.options, nullptr);
    if (c.refusal != nullptr) {
      expectError(VN_ERROR_API, c.refusal, "vn_add_callback_2");
      EXPECT_FALSE(vn_remove_callback(o.get(), c.type, callbackA)) << "a refused registration was added";
    } else {
      expectNoError();
      // Removing the accepted registration leaves no callback behind for the next row. The
      // registration carried options, yet the plain removal finds it.
      EXPECT_TRUE(vn_remove_callback(o.get(), c.type, callbackA));
    }
  }
  expectNoError();
}

TEST_F(CallbackTest, RemovalTakesTheFirstMatchingRegistrationAndKeepsTheOrder) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  Seen first;
  Seen second;
  Seen other;
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackA, &first);
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackB, &first);
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackA, &second);
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackA, &first);

  // Function and type match three registrations, but none carries this data pointer, so nothing is
  // removed.
  EXPECT_FALSE(vn_remove_callback_2(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackA, &other));
  EXPECT_FALSE(vn_remove_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, callbackA));
  expectNoError();  // not found is no error
  EXPECT_TRUE(vn_remove_callback_2(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackA, &second));
  // The list was A/first, B/first, A/second, A/first. Without A/second, dropping the earliest A
  // leaves B then A, hence "B5", "A5" below; dropping the last A would give "A5", "B5".
  EXPECT_TRUE(vn_remove_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackA));  // the first A

  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  EXPECT_EQ(first.calls, (std::vector<std::string>{"B5", "A5"}));
  EXPECT_TRUE(second.calls.empty());
}

TEST_F(CallbackTest, CallbacksRunPausedAndTheStateComesBackAfterEach) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  Seen seen;
  // Registered first but fired last: registration order only decides among callbacks of the same
  // type.
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, callbackB, &seen);
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, probing, &seen);
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackA, &seen);
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, callbackA, &seen);  // registered twice, called twice
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();

  EXPECT_EQ(seen.calls, (std::vector<std::string>{"P5", "A5", "A5", "B6"}));
  EXPECT_EQ(seen.states, std::vector<VnState>(4, VN_STATE_PAUSED));
  using Refusal = std::pair<std::string, std::string>;
  // The second entry comes from type 7 and still carries the state message. vn_close has its own
  // message, as it is allowed in Modeling only.
  EXPECT_EQ(seen.refusals, (std::vector<Refusal>{
                               {"vn_add_callback", kModelingOrStoppedOnly},
                               {"vn_add_callback", kModelingOrStoppedOnly},
                               {"vn_set_log_writer", kModelingOrStoppedOnly},
                               {"vn_add_phase", kModelingOrStoppedOnly},
                               {"vn_close", kModelingOnly},
                           }));
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
}

TEST_F(CallbackTest, AnInterruptInACallbackFailsTheSolveWhoseEndCallbackStillFires) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  Seen seen;
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, interrupting, &seen);
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, callbackA, &seen);
  vn_close(o.get());

  vn_solve(o.get());
  // vn_solve returns normally to the host; the interruption arrives as its last error, naming
  // vn_solve rather than vn_interrupt and carrying the message and data given in the callback.
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.code, VN_ERROR_INTERRUPTED);
  EXPECT_EQ(e.message, "interrupted by the host");
  EXPECT_EQ(e.data, &seen);
  EXPECT_EQ(e.function, "vn_solve");
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"I5", "A6"}));
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);

  // The interruption was consumed: the next solve runs to its end.
  vn_remove_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, interrupting);
  // The interrupting callback has to be gone by now, or it would end this solve too. No second
  // vn_close is needed, since the failed solve left the optimizer Stopped.
  vn_solve(o.get());
  expectNoError();
  EXPECT_EQ(seen.calls.back(), "A6");
}

}  // namespace
}  // namespace vorlan::test
