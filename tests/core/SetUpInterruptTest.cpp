/*
 * Checks when a set-up interrupt counts as raised and how soon a poller reacts to it. The
 * interrupt combines an optional stop flag with a deadline, and either one is enough. The poller
 * is ticked in a loop and looks at the interrupt once per period, while its check looks at once;
 * both throw SetUpInterrupted.
 */
#include "core/SetUpInterrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {
namespace set_up_interrupt_test {

using Clock = std::chrono::steady_clock;

TEST(SetUpInterruptTest, RaisedByTheStopFlagOrThePassedDeadline) {
  struct Case {
    const char* label;
    bool withFlag;
    bool flag;
    std::chrono::hours deadlineFromNow;  // 0: no deadline
    bool raised;
  };
  const std::vector<Case> cases = {
      {"neither", false, false, std::chrono::hours(0), false},
      {"flag down", true, false, std::chrono::hours(0), false},
      {"flag up", true, true, std::chrono::hours(0), true},
      {"deadline ahead", false, false, std::chrono::hours(1), false},
      {"deadline passed", false, false, std::chrono::hours(-1), true},
      {"flag up, deadline ahead", true, true, std::chrono::hours(1), true},
      {"flag down, deadline passed", true, false, std::chrono::hours(-1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::atomic<bool> flag{c.flag};
    // An offset of zero becomes the latest time point, which is never reached. The other offsets
    // are a whole hour, so the running time of the test cannot change the answer.
    const Clock::time_point deadline =
        c.deadlineFromNow.count() == 0 ? Clock::time_point::max() : Clock::now() + c.deadlineFromNow;
    const SetUpInterrupt interrupt(c.withFlag ? &flag : nullptr, deadline);
    EXPECT_EQ(interrupt.raised(), c.raised);
    EXPECT_EQ(interrupt.deadline(), deadline);
  }
  EXPECT_FALSE(SetUpInterrupt().raised());
}

// The number of ticks after which the poller threw, or -1.
std::int64_t ticksUntilThrow(SetUpPoller& poller, std::int64_t maxTicks) {
  // Counting from 1 makes the result the number of the tick that threw.
  for (std::int64_t i = 1; i <= maxTicks; ++i) {
    try {
      poller.tick();
    } catch (const SetUpInterrupted& e) {
      EXPECT_EQ(std::string(e.what()), "The set-up of the solve was interrupted.");
      return i;
    }
  }
  return -1;
}

TEST(SetUpInterruptTest, ThePollerLooksAtTheInterruptEveryPeriod) {
  std::atomic<bool> stop{false};
  const SetUpInterrupt interrupt(&stop, Clock::time_point::max());
  SetUpPoller poller(&interrupt);
  EXPECT_EQ(ticksUntilThrow(poller, 3 * kSetUpPollPeriod), -1);
  EXPECT_NO_THROW(poller.check());
  // Raised a few ticks into a period: the throw waits for the period's end.
  for (std::uint32_t i = 0; i < 5; ++i) poller.tick();
  stop = true;
  // The three full periods above ended on a boundary, so five ticks of the new period are already
  // used up.
  EXPECT_EQ(ticksUntilThrow(poller, 3 * kSetUpPollPeriod), kSetUpPollPeriod - 5);
  EXPECT_THROW(poller.check(), SetUpInterrupted);
  // The count starts again after each look.
  EXPECT_EQ(ticksUntilThrow(poller, 3 * kSetUpPollPeriod), kSetUpPollPeriod);
}

TEST(SetUpInterruptTest, APollerWithoutInterruptNeverThrows) {
  // With a null interrupt there is nothing to look at, so neither ticks nor a direct check throw.
  SetUpPoller poller(nullptr);
  EXPECT_EQ(ticksUntilThrow(poller, 3 * kSetUpPollPeriod), -1);
  EXPECT_NO_THROW(poller.check());
}

}  // namespace
}  // namespace vorlan
