/*
 * Makes calls fail on purpose and checks the error record they leave, read either by polling with
 * `takeLastError` or through an exception callback. A polled read clears the pending flag but
 * leaves the code, texts and line in place, so a second read returns the same fields with
 * `pending` false. With a callback installed, the failure is handed to it and a later poll finds
 * nothing pending. The record belongs to the calling thread, so the tests also fail calls on
 * several threads and inside a callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace last_error_test {

constexpr const char* kOptimizerNull = "Argument optimizer cannot be null.";

class LastErrorTest : public ApiTest {};

// Everything an exception callback received.
struct CallbackCall {
  int code;
  std::string message;
  std::string file;
  std::string function;
  int line;
  void* data;
  void* userData;
  // What `vn_check_last_error` answered from inside the callback, which shows whether the failure
  // being delivered still counted as pending.
  bool pendingDuringCall;
};

// `userData` must point to a live `std::vector<CallbackCall>`. The texts are copied into strings,
// so the entries stay readable after later failures rewrite the record.
void recordCall(int code, const char* message, const char* file, const char* function, int line, void* data,
                void* userData) {
  const bool pending = vn_check_last_error(nullptr);
  static_cast<std::vector<CallbackCall>*>(userData)->push_back(
      {code, message, file, function, line, data, userData, pending});
}

TEST_F(LastErrorTest, AFailureIsRecordedOnceWithTheExportsName) {
  EXPECT_EQ(vn_state(nullptr), VN_STATE_MODELING);  // the failure value
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.code, VN_ERROR_API);
  EXPECT_EQ(e.message, kOptimizerNull);
  EXPECT_EQ(e.file, "src/api/entrypoint");
  EXPECT_EQ(e.function, "vn_state");
  EXPECT_GT(e.line, 0);
  EXPECT_EQ(e.data, nullptr);
  // Nothing pending any more, but the fields are still handed back.
  const TakenError again = takeLastError();
  EXPECT_FALSE(again.pending);
  EXPECT_EQ(again.message, kOptimizerNull);
  EXPECT_EQ(again.function, "vn_state");
  EXPECT_EQ(again.line, e.line);
}

TEST_F(LastErrorTest, ANewFailureOverwritesEveryField) {
  vn_state(nullptr);
  // No read separates the two failures, so the record must hold this one alone, with nothing left
  // of the `vn_state` failure. The -1 is the value returned on failure.
  EXPECT_EQ(vn_attrs_get_int(vn_globals(), "nope"), -1);
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.message, "The attribute or parameter 'nope' doesn't exist.");
  EXPECT_EQ(e.function, "vn_attrs_get_int");
}

TEST_F(LastErrorTest, SuccessTouchesNeitherTheRecordNorTheCallback) {
  std::vector<CallbackCall> calls;
  vn_set_exception_callback(recordCall, &calls);
  OptimizerPtr o = createOptimizer();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING);
  EXPECT_EQ(vn_attrs_get_int(vn_globals(), "majorVersion"), 15);
  EXPECT_TRUE(calls.empty());
}

TEST_F(LastErrorTest, TheExceptionCallbackSeesTheSameRecordExactlyOnce) {
  std::vector<CallbackCall> calls;
  vn_set_exception_callback(recordCall, &calls);
  EXPECT_EQ(vn_state(nullptr), VN_STATE_MODELING);

  // An assertion that ends the test, because `calls[0]` is read next and must exist.
  ASSERT_EQ(calls.size(), 1u);
  const CallbackCall& call = calls[0];
  EXPECT_FALSE(call.pendingDuringCall);  // cleared before the callback runs
  EXPECT_EQ(call.userData, &calls);
  // Polling finds nothing pending but the same fields.
  const TakenError polled = takeLastError();
  EXPECT_FALSE(polled.pending);
  EXPECT_EQ(call.code, VN_ERROR_API);
  EXPECT_EQ(call.code, polled.code);
  EXPECT_EQ(call.message, kOptimizerNull);
  EXPECT_EQ(call.message, polled.message);
  EXPECT_EQ(call.file, polled.file);
  EXPECT_EQ(call.function, "vn_state");
  EXPECT_EQ(call.function, polled.function);
  EXPECT_EQ(call.line, polled.line);
  EXPECT_EQ(call.data, polled.data);

  vn_set_exception_callback(nullptr, nullptr);  // switched off: polling again
  // With the callback removed, this failure must stay pending for `expectError`, and the list must
  // keep its single earlier entry.
  vn_params(nullptr);
  EXPECT_EQ(calls.size(), 1u);
  expectError(VN_ERROR_API, kOptimizerNull, "vn_params");
}

// A callback that itself calls a failing export: the outer call keeps
// valid texts and every failure is reported once.
void reentrantCallback(int, const char* message, const char*, const char* function, int, void*, void* userData) {
  auto* seen = static_cast<std::vector<std::string>*>(userData);
  const std::string before = std::string(function) + ": " + message;
  // The placeholder ends the recursion: the nested failure enters this function again, finds
  // `seen` non-empty and only appends its own line. `before` was copied ahead of the nested call,
  // so a mismatch with the text built afterwards would show that the outer message had been
  // overwritten.
  if (seen->empty()) {
    seen->push_back("");
    vn_attrs_get_int(vn_globals(), "a name long enough to need a new buffer for its message");
  }
  seen->push_back(before + " | " + function + ": " + message);
}

TEST_F(LastErrorTest, ACallbackMayFailAnotherCallSafely) {
  std::vector<std::string> seen;
  vn_set_exception_callback(reentrantCallback, &seen);
  vn_state(nullptr);
  // The order is the placeholder, then the nested `vn_attrs_get_int` failure, which finishes
  // first, then the outer `vn_state` failure.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1],
            "vn_attrs_get_int: The attribute or parameter 'a name long enough to need a new buffer for its message' "
            "doesn't exist. | vn_attrs_get_int: The attribute or parameter 'a name long enough to need a new buffer "
            "for its message' doesn't exist.");
  EXPECT_EQ(seen[2], std::string("vn_state: ") + kOptimizerNull + " | vn_state: " + kOptimizerNull);
}

TEST_F(LastErrorTest, RecordsArePerThread) {
  struct Outcome {
    TakenError error;
    TakenError second;
  };
  vn_params(nullptr);  // this thread's own error, already seen
  takeLastError();
  Outcome a;
  Outcome b;
  std::thread first([&] {
    vn_state(nullptr);
    a.error = takeLastError();
    a.second = takeLastError();
  });
  std::thread second([&] {
    // Fails in a different function than the first thread, so a record shared between them would
    // show up as a wrong name or message.
    vn_attrs_set_int(vn_globals(), "platform", 1);
    b.error = takeLastError();
    b.second = takeLastError();
  });
  // Both joins must come before `a` and `b` are read, since the threads write to them without a
  // lock.
  first.join();
  second.join();

  EXPECT_TRUE(a.error.pending);
  EXPECT_EQ(a.error.function, "vn_state");
  EXPECT_EQ(a.error.message, kOptimizerNull);
  EXPECT_FALSE(a.second.pending);
  EXPECT_TRUE(b.error.pending);
  EXPECT_EQ(b.error.function, "vn_attrs_set_int");
  EXPECT_EQ(b.error.message, "The attribute or parameter 'platform' is read-only and can't be modified.");
  EXPECT_FALSE(b.second.pending);
  // The failures of other threads never reach this one.
  const TakenError mine = takeLastError();
  EXPECT_FALSE(mine.pending);
  EXPECT_EQ(mine.function, "vn_params");
}

TEST_F(LastErrorTest, UnguardedAndNullTolerantCallsRecordNothing) {
  EXPECT_EQ(vn_version_code(), 150);
  int token = 0;
  vn_interrupt(nullptr, &token);  // consumed by the next host code the library runs
  vn_interrupt("stop", nullptr);
  vn_delete_optimizer(nullptr);
  vn_set_exception_callback(nullptr, &token);
  // A failure stays pending until it is read, so one check at the end covers the calls above.
  EXPECT_FALSE(vn_check_last_error(nullptr));
}

}  // namespace
}  // namespace vorlan::test
