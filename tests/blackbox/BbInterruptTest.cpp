// The bounds the run's interrupt puts on inner solves: the time limit
// capped by the whole seconds left before the deadline, the thread count
// never above the run's, and the stop that is kept for good and includes a
// passed deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>

#include "blackbox/BbInterrupt.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace bb_interrupt_test {

using Clock = BbInterrupt::Clock;

struct LimitsCase {
  const char* name;
  std::int32_t runThreads;    // the interrupt's threads (-1: not set)
  std::int32_t innerThreads;  // "nbThreads" the inner solver asked for
  std::int32_t secondsLeft;   // -1: no deadline; else the deadline is this many seconds (plus half of one) away
  std::int32_t innerLimit;    // "timeLimit" the inner solver asked for
  std::int32_t expectedThreads;
  std::int32_t expectedLimit;
};

std::ostream& operator<<(std::ostream& os, const LimitsCase& c) { return os << c.name; }

class BbInterruptLimitsTest : public ::testing::TestWithParam<LimitsCase> {};

// applyLimits writes the inner "nbThreads" and "timeLimit" as the table
// says; a deadline half a second past a whole number of seconds leaves
// that whole number.
TEST_P(BbInterruptLimitsTest, BoundsTheInnerParameters) {
  const LimitsCase& c = GetParam();
  BbInterrupt interrupt;
  interrupt.setThreads(c.runThreads);
  if (c.secondsLeft >= 0) {
    interrupt.setDeadline(Clock::now() + std::chrono::seconds(c.secondsLeft) + std::chrono::milliseconds(500));
  } else if (c.secondsLeft == -2) {
    interrupt.setDeadline(Clock::now() - std::chrono::seconds(1));
  }
  BParameters inner(nullptr);
  inner.registerParameters();
  inner.setInt("nbThreads", c.innerThreads);
  inner.setInt("timeLimit", c.innerLimit);
  interrupt.applyLimits(inner);
  EXPECT_EQ(inner.getInt("nbThreads"), c.expectedThreads);
  EXPECT_EQ(inner.getInt("timeLimit"), c.expectedLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BbInterruptLimitsTest,
    ::testing::Values(
        // threads: the inner solver's default (every core) takes the run's count
        LimitsCase{"CoresBecomeTheRunsFour", 4, 0, -1, 5, 4, 5},
        LimitsCase{"MoreThanTheRunIsCut", 2, 13, -1, 5, 2, 5},
        LimitsCase{"FewerThanTheRunStay", 4, 1, -1, 5, 1, 5},
        LimitsCase{"RunOnEveryCoreLeavesTheInnerOwn", 0, 3, -1, 5, 3, 5},
        LimitsCase{"UnsetThreadsLeaveTheInnerOwn", -1, 0, -1, 5, 0, 5},
        // time: capped by the whole seconds left
        LimitsCase{"ThreeSecondsLeftCapFive", 2, 0, 3, 5, 2, 3},
        LimitsCase{"ThreeSecondsLeftKeepOne", 2, 0, 3, 1, 2, 1},
        LimitsCase{"UnderOneSecondLeftGivesZero", 2, 0, 0, 5, 2, 0},
        LimitsCase{"PassedDeadlineGivesZero", 2, 0, -2, 5, 2, 0},
        LimitsCase{"NoDeadlineKeepsTheLargestLimit", 2, 0, -1, 2147483647, 2, 2147483647}),
    [](const ::testing::TestParamInfo<LimitsCase>& info) { return std::string(info.param.name); });

// A stop is kept for good; a passed deadline raises the interrupt without
// being a stop request.
TEST(BbInterruptTest, StopAndDeadlineRaiseIt) {
  BbInterrupt stopped;
  EXPECT_FALSE(stopped.raised());
  stopped.stop();
  stopped.stop();
  EXPECT_TRUE(stopped.stopRequested());
  EXPECT_TRUE(stopped.raised());

  BbInterrupt late;
  late.setDeadline(Clock::now() + std::chrono::hours(1));
  EXPECT_FALSE(late.raised());
  late.setDeadline(Clock::now() - std::chrono::milliseconds(1));
  EXPECT_TRUE(late.raised());
  EXPECT_FALSE(late.stopRequested());
}

}  // namespace bb_interrupt_test
}  // namespace vorlan
