#include "core/Stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "core/FakeClock.h"

namespace vorlan {
namespace stopwatch_test {

using std::chrono::microseconds;
using std::chrono::seconds;
using test::FakeClock;

TEST(StopwatchTest, CountsWholeSecondsSinceItsStart) {
  struct Case {
    microseconds start;
    microseconds now;
    std::int32_t seconds;
    std::int64_t micros;
  };
  // The start lies mid-second: only whole seconds since it count, not the
  // second boundaries crossed.
  const std::vector<Case> cases = {
      {microseconds(700'000), microseconds(700'000), 0, 0},
      {microseconds(700'000), microseconds(1'040'000), 0, 340'000},
      {microseconds(700'000), microseconds(1'699'999), 0, 999'999},
      {microseconds(700'000), microseconds(1'700'000), 1, 1'000'000},
      {microseconds(700'000), microseconds(10'699'999), 9, 9'999'999},
      {microseconds(700'000), microseconds(10'700'000), 10, 10'000'000},
      {seconds(5), seconds(2), 0, 0},  // a clock that went back counts nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now.count());
    FakeClock clock;
    Stopwatch watch(clock.source());
    clock.set(c.start);
    watch.start();
    clock.set(c.now);
    EXPECT_EQ(watch.elapsedSeconds(), c.seconds);
    EXPECT_EQ(watch.elapsedMicroseconds(), c.micros);
  }
}

TEST(StopwatchTest, StopFreezesAndStartRestarts) {
  FakeClock clock;
  Stopwatch watch(clock.source());
  EXPECT_FALSE(watch.running());
  clock.setSeconds(4);
  EXPECT_EQ(watch.elapsedMicroseconds(), 0);  // never started
  watch.stop();                               // nothing to stop
  EXPECT_EQ(watch.elapsedSeconds(), 0);

  watch.start();
  EXPECT_TRUE(watch.running());
  clock.advance(microseconds(2'500'000));
  watch.stop();
  EXPECT_FALSE(watch.running());
  clock.advance(seconds(100));
  EXPECT_EQ(watch.elapsedSeconds(), 2);
  EXPECT_EQ(watch.elapsedMicroseconds(), 2'500'000);
  watch.stop();  // a second stop keeps the first one's time
  EXPECT_EQ(watch.elapsedMicroseconds(), 2'500'000);

  watch.start();
  EXPECT_EQ(watch.elapsedMicroseconds(), 0);
  clock.advance(seconds(1));
  EXPECT_EQ(watch.elapsedSeconds(), 1);
}

// startAt counts from a given time point, which may lie before the call;
// a start again forgets it.
TEST(StopwatchTest, StartAtCountsFromTheGivenOrigin) {
  FakeClock clock;
  Stopwatch watch(clock.source());
  clock.set(microseconds(3'400'000));
  watch.startAt(SteadyTimePoint(microseconds(1'000'000)));
  EXPECT_TRUE(watch.running());
  EXPECT_EQ(watch.elapsedSeconds(), 2);
  EXPECT_EQ(watch.elapsedMicroseconds(), 2'400'000);
  clock.advance(microseconds(600'000));
  EXPECT_EQ(watch.elapsedSeconds(), 3);
  watch.stop();
  clock.advance(seconds(10));
  EXPECT_EQ(watch.elapsedMicroseconds(), 3'000'000);
  watch.start();
  EXPECT_EQ(watch.elapsedMicroseconds(), 0);
  // An origin after now counts nothing until it is reached.
  watch.startAt(clock.now() + seconds(1));
  EXPECT_EQ(watch.elapsedMicroseconds(), 0);
}

TEST(StopwatchTest, SecondsSaturateAtTheLargest32BitValue) {
  FakeClock clock;
  Stopwatch watch(clock.source());
  watch.start();
  clock.setSeconds(std::int64_t{1} << 32);
  EXPECT_EQ(watch.elapsedSeconds(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(watch.elapsedMicroseconds(), (std::int64_t{1} << 32) * 1'000'000);
}

TEST(StopwatchTest, WithoutASourceItReadsTheSteadyClock) {
  Stopwatch watch;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_GE(watch.now(), before);
  watch.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t micros = watch.elapsedMicroseconds();
  EXPECT_GE(micros, 20'000);
  EXPECT_LT(micros, 60'000'000);
  // Read in this order on a clock that only moves forward.
  const std::int64_t wholeSeconds = watch.elapsedSeconds();
  EXPECT_LE(wholeSeconds * 1'000'000, watch.elapsedMicroseconds());
}

}  // namespace
}  // namespace vorlan
