/*
 * Drives the display monitor through short scripted searches on a fake clock and compares the log,
 * the callbacks and the next display time with fixed expectations. A script moves the clock,
 * changes the progress and then yields; the display happens inside that yield, so whatever the
 * script reads afterwards is already updated. Further tests cover the reset at the start, a silent
 * solve, and the order in which tasks publish and display before the line is printed.
 */
#include "solver/monitors/DisplayMonitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace display_monitor_test {

using namespace monitortest;

// One point of a scripted search: the time, the task's iterations, and
// whether the solver's solution becomes feasible (x = 5) just before.
struct Step {
  // Absolute time on the fixture's clock, not the time since the previous step.
  std::int32_t seconds;
  std::int64_t iterations;
  bool becomesFeasible = false;
};

// A scripted search with all that is expected of it. The number of synchronisations can exceed the
// number of callbacks, since a stop doesn't always print a line.
struct DisplayCase {
  const char* name;
  std::int32_t period;
  // Counted in displays, not seconds; 0 or a negative value turns the gap line off.
  std::int32_t gapDisplayPeriod;
  std::vector<Step> steps;
  std::vector<std::int32_t> nextDisplays;  // as the task sees it after each step
  std::string log;
  std::vector<std::int32_t> displayCallbacks;  // seconds at which DISPLAY fired
  int synchronisations;
};

constexpr const char* kInfeasible = "No feasible solution found (infeas = 1)";

// Builds one full log line: the prefix "[  3 sec,    1234 itr]" and kInfeasible give "[  3 sec,
// 1234 itr]: No feasible solution found (infeas = 1)" and a line end.
std::string progress(const char* prefix, const char* status) { return std::string(prefix) + ": " + status + "\n"; }

TEST(DisplayMonitorTest, ShowsProgressAndGapLinesOnSchedule) {
  const std::string gapLine = "[ optimality gap     ]:      100.00%\n";
  // The status of a feasible solution is its padded value, here the 5 that makeFeasible(5) sets
  // below.
  const std::string feasibleStatus = "           5";
  // With period 5, nothing is due at 2 s. The stop at 12 s prints and sets the next one to 15, not
  // 17. At 15 s the task stops again, but only 3 s after the last line, so nothing is printed; 20
  // s prints. That makes three synchronisations and two callbacks. With a gap period of 2, the gap
  // line follows the second and fourth displays, whether or not the first display had a solution.
  const std::vector<DisplayCase> cases = {
      {"period 1, display at 3 s", 1, 10, {{3, 1234}}, {4}, progress("[  3 sec,    1234 itr]", kInfeasible), {3}, 1},
      {"period 1, display at 7 s sets the next one at 8 s",
       1,
       10,
       {{7, 10}},
       {8},
       progress("[  7 sec,      10 itr]", kInfeasible),
       {7},
       1},
      {"period 5, late synchronisation at 12 s",
       5,
       10,
       {{2, 1}, {12, 2}, {15, 3}, {20, 4}},
       {5, 15, 20, 25},
       progress("[ 12 sec,       2 itr]", kInfeasible) + progress("[ 20 sec,       4 itr]", kInfeasible),
       {12, 20},
       3},
      {"gap line at the first display after a feasible solution, then every period",
       1,
       2,
       {{1, 1}, {2, 2, true}, {3, 3}, {4, 4}, {5, 5}},
       {2, 3, 4, 5, 6},
       progress("[  1 sec,       1 itr]", kInfeasible) + progress("[  2 sec,       2 itr]", feasibleStatus.c_str()) +
           gapLine + progress("[  3 sec,       3 itr]", feasibleStatus.c_str()) +
           progress("[  4 sec,       4 itr]", feasibleStatus.c_str()) + gapLine +
           progress("[  5 sec,       5 itr]", feasibleStatus.c_str()),
       {1, 2, 3, 4, 5},
       5},
      {"feasible from the start: the gap line waits a whole period",
       1,
       2,
       {{1, 1, true}, {2, 2}, {3, 3}},
       {2, 3, 4},
       progress("[  1 sec,       1 itr]", feasibleStatus.c_str()) + progress("[  2 sec,       2 itr]", feasibleStatus.c_str()) +
           gapLine + progress("[  3 sec,       3 itr]", feasibleStatus.c_str()),
       {1, 2, 3},
       3},
      {"gap display period 0 shows no gap line",
       1,
       0,
       {{1, 1}, {2, 2, true}, {3, 3}},
       {2, 3, 4},
       progress("[  1 sec,       1 itr]", kInfeasible) + progress("[  2 sec,       2 itr]", feasibleStatus.c_str()) +
           progress("[  3 sec,       3 itr]", feasibleStatus.c_str()),
       {1, 2, 3},
       3},
      {"negative gap display period shows no gap line",
       1,
       -3,
       {{1, 1, true}, {2, 2}},
       {2, 3},
       progress("[  1 sec,       1 itr]", feasibleStatus.c_str()) + progress("[  2 sec,       2 itr]", feasibleStatus.c_str()),
       {1, 2},
       2},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    fixture.solver.parameters().setInt("timeBetweenDisplays", c.period);
    fixture.solver.parameters().setInt("gapDisplayPeriod", c.gapDisplayPeriod);
    CallbackRecorder callbacks(fixture.clock);
    callbacks.add(fixture.solver, VnCallbackType::Display);
    DisplayMonitor monitor(fixture.solver);
    std::vector<std::int32_t> nextDisplays;
    MonitoredTask task([&](MonitoredTask& self) {
      for (const Step& step : c.steps) {
        // Time, iterations and solution must all be set before the yield, since the line is built
        // while the task is parked there.
        fixture.clock.set(step.seconds);
        self.stats().setLlong("nbIterations", step.iterations);
        // The solver's solution is read only while the task is parked.
        if (step.becomesFeasible) fixture.makeFeasible(5);
        self.yield();
        // Read after the yield, so it shows the schedule as the display left it: a display at 7 s
        // with period 1 gives 8.
        nextDisplays.push_back(monitor.nextDisplay());
      }
    });
    TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
    group.addTask(task);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(nextDisplays, c.nextDisplays);
    EXPECT_EQ(fixture.log.joined(), c.log);
    EXPECT_EQ(callbacks.secondsOf(VnCallbackType::Display), c.displayCallbacks);
    // Counts the stops, printed or not, unlike the callbacks above.
    EXPECT_EQ(task.displays, c.synchronisations);
  }
}

TEST(DisplayMonitorTest, OnStartReadsTheParametersAndResetsTheCounters) {
  MonitorFixture fixture;
  fixture.solver.parameters().setInt("timeBetweenDisplays", 4);
  fixture.solver.parameters().setInt("gapDisplayPeriod", 3);
  fixture.solver.parameters().setDouble("gapLimit", 0.5);
  // These two counters live in the solver and so outlast a monitor. Nonzero values stand for the
  // remains of an earlier solve, which onStart must clear.
  fixture.solver.setLastDisplayTime(17);
  fixture.solver.setGapDisplayCount(2);
  DisplayMonitor monitor(fixture.solver);
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  monitor.onStart(group);
  EXPECT_TRUE(monitor.enabled());
  EXPECT_EQ(monitor.timeBetweenDisplays(), 4);
  EXPECT_EQ(monitor.gapDisplayPeriod(), 3);
  EXPECT_EQ(monitor.gapLimit(), 0.5);
  // The first display is due one whole period after the start, so 4 and not 0.
  EXPECT_EQ(monitor.nextDisplay(), 4);
  EXPECT_EQ(fixture.solver.lastDisplayTime(), 0);
  EXPECT_EQ(fixture.solver.gapDisplayCount(), 0);
}

TEST(DisplayMonitorTest, SilentSolveHandsOutNoToken) {
  MonitorFixture fixture;
  fixture.solver.parameters().setInt("verbosity", 0);
  CallbackRecorder callbacks(fixture.clock);
  callbacks.add(fixture.solver, VnCallbackType::Display);
  DisplayMonitor monitor(fixture.solver);
  MonitoredTask task([&](MonitoredTask& self) {
    // Well past the first display time of a default solve, so only the verbosity can explain the
    // missing line.
    fixture.clock.set(9);
    self.yield();
  });
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(task);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_FALSE(monitor.enabled());
  EXPECT_EQ(task.displays, 0);
  EXPECT_TRUE(callbacks.records.empty());
  EXPECT_EQ(fixture.log.joined(), "");
}

TEST(DisplayMonitorTest, ParticipantsPublishAndDisplayBeforeTheLine) {
  MonitorFixture fixture;
  DisplayMonitor monitor(fixture.solver);
  // Starts at -1 so that a script that never got past its yield can't be mistaken for one that saw
  // 0 publications.
  int publishedBeforeRelease = -1;
  ScriptedLsTask lsTask(fixture, false, [&](ScriptedLsTask& self) {
    fixture.clock.set(1);
    self.yield();
    // Runs only once the task is released, so a count of 1 proves that the solution was published
    // while the task was still parked.
    publishedBeforeRelease = self.publishCalls;
  });
  MonitoredTask finished;  // ends at once; a Finished task still displays
  MonitoredTask parked([&](MonitoredTask& self) {
    // Arrives after the finished task ended.
    while (fixture.clock.seconds() == 0) self.yield();
    self.yield();
  });
  TaskGroup group(3, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(lsTask);
  group.addTask(finished);
  group.addTask(parked);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(publishedBeforeRelease, 1);
  // One display each, from the task that had ended and from the one that was parked.
  EXPECT_EQ(finished.displays + parked.displays, 2);
  EXPECT_EQ(fixture.log.joined(), progress("[  1 sec,       0 itr]", kInfeasible));
}

}  // namespace
}  // namespace vorlan
