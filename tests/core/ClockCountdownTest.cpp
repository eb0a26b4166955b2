#include "core/ClockCountdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/FakeClock.h"

namespace vorlan {
namespace clock_countdown_test {

using namespace std::chrono_literals;

// Runs `iterations` iterations of `cost` each on the fake clock and returns
// the iterations at which the clock was due (1-based).
std::vector<std::uint64_t> dueIterations(ClockCountdown& countdown, test::FakeClock& clock, std::uint64_t from,
                                         std::uint64_t iterations, std::chrono::nanoseconds cost) {
  std::vector<std::uint64_t> due;
  for (std::uint64_t i = from; i < from + iterations; ++i) {
    clock.advance(std::chrono::duration_cast<std::chrono::microseconds>(cost));
    if (countdown.due()) due.push_back(i + 1);
  }
  return due;
}

TEST(ClockCountdownTest, ThePeriodDoublesUpToTheTargetsWorthOfIterations) {
  // 1 microsecond per iteration, a target of 100: the periods run 1, 2, 4,
  // ..., 64, then settle at 100.
  test::FakeClock clock;
  ClockCountdown countdown(100us, clock.source());
  const std::vector<std::uint64_t> due = dueIterations(countdown, clock, 0, 528, 1us);
  const std::vector<std::uint64_t> expected = {1, 3, 7, 15, 31, 63, 127, 227, 327, 427, 527};
  EXPECT_EQ(due, expected);
  EXPECT_EQ(countdown.period(), 100u);
}

TEST(ClockCountdownTest, SlowerIterationsShortenThePeriodAtOnce) {
  test::FakeClock clock;
  ClockCountdown countdown(100us, clock.source());
  dueIterations(countdown, clock, 0, 527, 1us);
  ASSERT_EQ(countdown.period(), 100u);
  // The next 100 iterations cost 10 microseconds each: one period of 1 ms,
  // after which 10 iterations make the target.
  const std::vector<std::uint64_t> due = dueIterations(countdown, clock, 527, 120, 10us);
  EXPECT_EQ(due, (std::vector<std::uint64_t>{627, 637, 647}));
  EXPECT_EQ(countdown.period(), 10u);
}

TEST(ClockCountdownTest, ThePeriodStaysWithinItsBounds) {
  struct Case {
    const char* name;
    std::chrono::microseconds cost;  // of one iteration
    std::uint64_t period;            // once settled
  };
  const std::vector<Case> cases = {
      {"iterations longer than the target", 1000us, 1},
      {"a clock that never moves", 0us, ClockCountdown::kMaxPeriod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeClock clock;
    ClockCountdown countdown(100us, clock.source());
    dueIterations(countdown, clock, 0, 3 * ClockCountdown::kMaxPeriod, c.cost);
    EXPECT_EQ(countdown.period(), c.period);
  }
}

}  // namespace
}  // namespace vorlan
