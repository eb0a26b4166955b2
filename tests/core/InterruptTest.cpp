/*
 * Checks that an interrupt request is only recorded, per thread, when it is raised, and becomes an
 * InterruptionError later, when callHost returns from host code or a poller reaches its period.
 */
#include "core/Interrupt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace vorlan {
namespace interrupt_test {

TEST(InterruptTest, InterruptRaisedInsideHostCodeSurfacesAfterIt) {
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

TEST(InterruptTest, StaleRequestIsClearedBeforeHostCode) {
  // Raised outside callHost, so it must not be blamed on the host code that runs next.
  requestInterrupt("left over", nullptr);
  EXPECT_NO_THROW(callHost([] {}));
}

TEST(InterruptTest, RequestsArePerThread) {
  requestInterrupt("main thread", nullptr);
  bool otherSawRequest = true;
  std::thread([&] { otherSawRequest = interruptRequest().requested; }).join();
  EXPECT_FALSE(otherSawRequest);
  EXPECT_TRUE(interruptRequest().requested);
  // The request would otherwise stay set on this thread after the test.
  clearInterrupt();
}

TEST(InterruptTest, PollerThrowsAtItsPeriodOnly) {
  InterruptPoller poller;
  requestInterrupt("poll me", nullptr);
  // All ticks but the last of the period must pass, even though the request is already pending.
  for (std::uint64_t i = 1; i < kInterruptPollPeriod; ++i) ASSERT_NO_THROW(poller.tick()) << "step " << i;
  EXPECT_THROW(poller.tick(), InterruptionError);
  // Consumed: the next period passes.
  for (std::uint64_t i = 0; i < kInterruptPollPeriod; ++i) ASSERT_NO_THROW(poller.tick());
}

}  // namespace
}  // namespace vorlan
