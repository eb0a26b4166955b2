#include "solver/monitors/LimitMonitors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace limit_monitors_test {

using namespace monitortest;

TEST(LimitMonitorsTest, ZeroLimitStopsTheGroupBeforeAnyTaskRuns) {
  ScriptedClock clock;
  TimeLimitMonitor noTime(0);
  IterationLimitMonitor noIterations(0);
  FloatsRepairIterationLimitMonitor noRepairIterations(0);
  for (TaskMonitor* monitor : std::vector<TaskMonitor*>{&noTime, &noIterations, &noRepairIterations}) {
    MonitoredTask task;
    TaskGroup group(1, SchedulerKind::TickSlices, 10, clock.source());
    group.addTask(task);
    group.addMonitor(*monitor);
    runGroup(group);
    EXPECT_TRUE(group.stopRequested());
    EXPECT_EQ(task.runs, 0);
  }
}

TEST(LimitMonitorsTest, TimeLimitStopsEveryTaskOnceReached) {
  ScriptedClock clock;
  TimeLimitMonitor monitor(5);
  std::vector<std::int32_t> stopsSeen;  // the time at which the task saw its stop
  MonitoredTask timed([&](MonitoredTask& self) {
    for (std::int32_t seconds = 0; seconds <= 8 && self.stops == 0; ++seconds) {
      clock.set(seconds);
      self.yield();
      if (self.stops > 0) stopsSeen.push_back(seconds);
    }
  });
  PlainTask other([](PlainTask& self) { self.yieldUntilStopped(); });
  TaskGroup group(2, SchedulerKind::TickSlices, 10, clock.source());
  group.addTask(timed);
  group.addTask(other);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(stopsSeen, (std::vector<std::int32_t>{5}));
  EXPECT_GT(other.stops, 0);
}

// A yield without the clock checks the limit against the time read by the
// last full yield, so that the limit is seen at the next full yield; a
// stop request is seen at once.
TEST(LimitMonitorsTest, YieldWithoutClockSeesTheTimeOfTheLastFullYield) {
  enum class Step { SetSixSeconds, Light, Full, RequestStop };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<bool> stopped;  // after each yield
  };
  using enum Step;
  const std::vector<Case> cases = {
      {"the limit waits for a full yield", {SetSixSeconds, Light, Light, Full}, {false, false, true}},
      {"a full yield reads the clock", {Full, SetSixSeconds, Full}, {false, true}},
      {"a stop is seen at once", {Light, RequestStop, Light}, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClock clock;
    TimeLimitMonitor monitor(5);
    TaskGroup group(1, SchedulerKind::TickSlices, 10, clock.source());
    std::vector<bool> stopped;
    MonitoredTask task([&](MonitoredTask& self) {
      self.yield();  // reads 0 s
      for (const Step step : c.steps) {
        if (step == SetSixSeconds) clock.set(6);
        if (step == RequestStop) group.requestStop();
        if (step != Light && step != Full) continue;
        if (step == Light) {
          self.yieldWithoutClock();
        } else {
          self.yield();
        }
        stopped.push_back(self.stops > 0);
      }
    });
    group.addTask(task);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(stopped, c.stopped);
  }
}

// A limit of N seconds is reached once N whole seconds of the group's clock
// have passed since the run started, wherever in a second it started: one
// microsecond earlier it is not.
TEST(LimitMonitorsTest, TimeLimitIsNeverReachedEarly) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  struct Case {
    std::int32_t limit;
    microseconds runStart;  // on the group's clock
  };
  const std::vector<Case> cases = {
      {1, microseconds(0)}, {1, microseconds(700'000)}, {5, microseconds(999'999)}, {60, microseconds(300'000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " s from " << c.runStart.count() << " us");
    ScriptedClock clock;
    clock.set(c.runStart);
    TimeLimitMonitor monitor(c.limit);
    const std::vector<microseconds> times = {seconds(c.limit - 1), seconds(c.limit) - microseconds(1),
                                             seconds(c.limit)};
    std::vector<bool> stopped;  // after each time
    MonitoredTask task([&](MonitoredTask& self) {
      for (const microseconds sinceStart : times) {
        clock.set(c.runStart + sinceStart);
        self.yield();
        stopped.push_back(self.stops > 0);
      }
    });
    TaskGroup group(1, SchedulerKind::TickSlices, 10, clock.source());
    group.addTask(task);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(stopped, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(group.elapsedSeconds(), c.limit);
  }
}

// The group's clock may count from before the run (the set-up of a solve):
// the limit then counts that time too, and a limit already reached when the
// run starts stops the group before any task runs.
TEST(LimitMonitorsTest, TimeLimitCountsFromTheOriginOfTheGroupsClock) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  struct Case {
    std::int32_t limit;
    microseconds origin;
    microseconds runStart;
    std::vector<microseconds> times;  // of the task's polls, on the clock
    std::vector<bool> stopped;        // after each poll
    bool runs;                        // the task runs at all
  };
  const std::vector<Case> cases = {
      // 1.5 s of set-up, a 2-second limit: reached 0.5 s into the run.
      {2, microseconds(0), microseconds(1'500'000),
       {microseconds(1'600'000), microseconds(1'999'999), seconds(2)}, {false, false, true}, true},
      // The origin mid-second: never early.
      {1, microseconds(700'000), microseconds(900'000),
       {microseconds(1'699'999), microseconds(1'700'000)}, {false, true}, true},
      // The set-up took the whole limit, or more.
      {2, microseconds(0), seconds(2), {}, {}, false},
      {2, microseconds(300'000), seconds(7), {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " s from " << c.origin.count() << " us, run at "
                                    << c.runStart.count() << " us");
    ScriptedClock clock;
    clock.set(c.runStart);
    TimeLimitMonitor monitor(c.limit);
    std::vector<bool> stopped;
    int runs = 0;
    MonitoredTask task([&](MonitoredTask& self) {
      ++runs;
      for (const microseconds time : c.times) {
        clock.set(time);
        self.yield();
        stopped.push_back(self.stops > 0);
      }
    });
    TaskGroup group(1, SchedulerKind::TickSlices, 10, clock.source());
    group.countTimeFrom(SteadyTimePoint(c.origin));
    group.addTask(task);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(stopped, c.stopped);
    EXPECT_EQ(runs, c.runs ? 1 : 0);
    EXPECT_TRUE(group.stopRequested());
    EXPECT_GE(group.elapsedSeconds(), c.limit);
  }
}

struct IterationCase {
  const char* name;
  bool counting;       // the task's countsIterations()
  bool floatsRepairer;  // for the local-search task
  std::int64_t expectedStop;  // iteration at which the task saw its stop; -1: never
};

TEST(LimitMonitorsTest, IterationLimitWatchesTasksThatCountIterations) {
  const std::vector<IterationCase> cases = {
      {"counting task stops at the limit", true, false, 100},
      {"task that does not count is not watched", false, false, -1},
  };
  for (const IterationCase& c : cases) {
    SCOPED_TRACE(c.name);
    IterationLimitMonitor monitor(100);
    std::int64_t stoppedAt = -1;
    MonitoredTask task([&](MonitoredTask& self) {
      while (self.iterations < 150 && self.stops == 0) self.step();
      if (self.stops > 0) stoppedAt = self.iterations;
    });
    task.counting = c.counting;
    PlainTask plain;  // no IteratedAction: no token, runs to its end
    TaskGroup group(2, SchedulerKind::TickSlices, 10);
    group.addTask(task);
    group.addTask(plain);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(stoppedAt, c.expectedStop);
    EXPECT_EQ(plain.runs, 1);
  }
}

TEST(LimitMonitorsTest, FloatsRepairLimitWatchesLocalSearchTasksWithARepairer) {
  const std::vector<IterationCase> cases = {
      {"with a floats repairer", false, true, 30},
      {"without a floats repairer", false, false, -1},
  };
  for (const IterationCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    FloatsRepairIterationLimitMonitor monitor(30);
    std::int64_t stoppedAt = -1;
    ScriptedLsTask task(fixture, c.floatsRepairer, [&](ScriptedLsTask& self) {
      while (self.iterations < 50 && self.stops == 0) self.step();
      if (self.stops > 0) stoppedAt = self.iterations;
    });
    MonitoredTask counting([](MonitoredTask& self) {
      for (int i = 0; i < 50; ++i) self.step();
    });  // counts iterations but is no local-search task
    TaskGroup group(2, SchedulerKind::TickSlices, 10);
    group.addTask(task);
    group.addTask(counting);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(stoppedAt, c.expectedStop);
  }
}

}  // namespace
}  // namespace vorlan
