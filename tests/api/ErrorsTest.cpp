/*
 * Checks the payloads of the exception types and the deferred interrupt: requestInterrupt marks a
 * request for the calling thread, and callHost clears any older one, runs the host code, then
 * throws InterruptionError if a request was made meanwhile.
 */
#include "api/Errors.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorlan {
namespace {

TEST(ErrorsTest, MessagesAndPayloads) {
  EXPECT_STREQ(ApiError("Argument optimizer cannot be null.").what(), "Argument optimizer cannot be null.");
  BuilderError original("The operator 99 is not recognized");
  BuilderError copy(original);
  EXPECT_STREQ(copy.what(), "The operator 99 is not recognized");
  EXPECT_EQ(CloudError("down").code(), 8);
  EXPECT_EQ(CloudError("quota", 42).code(), 42);
  int token = 0;
  InterruptionError e("stop now", &token);
  InterruptionError e2(e);
  EXPECT_STREQ(e2.what(), "stop now");
  EXPECT_EQ(e2.data(), &token);
}

TEST(ErrorsTest, InterruptRaisedInsideHostCodeSurfacesAfterIt) {
  int token = 7;
  try {
    callHost([&] { requestInterrupt("host asked to stop", &token); });
    FAIL() << "no InterruptionError";
  } catch (const InterruptionError& e) {
    EXPECT_STREQ(e.what(), "host asked to stop");
    EXPECT_EQ(e.data(), &token);
  }
  // The request is consumed: the next host call runs through.
  EXPECT_EQ(callHost([] { return 5; }), 5);
}

TEST(ErrorsTest, StaleRequestIsClearedBeforeHostCode) {
  // Without the clearing on entry, this request would make the empty call below throw.
  requestInterrupt("left over", nullptr);
  EXPECT_NO_THROW(callHost([] {}));
}

TEST(ErrorsTest, RequestsArePerThread) {
  requestInterrupt("main thread", nullptr);
  // Starts true so that false proves the thread saw no request; join orders its write before the
  // read.
  bool otherSawRequest = true;
  std::thread([&] { otherSawRequest = interruptRequest().requested; }).join();
  EXPECT_FALSE(otherSawRequest);
  EXPECT_TRUE(interruptRequest().requested);
  clearInterrupt();
}

}  // namespace
}  // namespace vorlan
