/*
 * Checks the progress lines of an inconsistency search, both their schedule and their wording. The
 * monitor tests run a scripted calculator in a group: the script sets the clock and the progress,
 * yields, and then reads the next display time that the monitor has set. The calculator tests need
 * no group; they fix a start and a current time on a fake clock and compare the text itself. The
 * remaining cases cover a silent search, a period below one second and an error thrown by a host
 * callback.
 */
#include "solver/monitors/IisDisplayMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/FakeClock.h"
#include "solver/local/InconsistencyCalculator.h"
#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace iis_display_monitor_test {

using namespace monitortest;

// An inconsistency search whose progress is the test's script, measured on
// the scripted clock.
class ScriptedCalculator final : public InconsistencyCalculator {
public:
  using Script = std::function<void(ScriptedCalculator&)>;

  // The base class measures time on the scripted clock, so the seconds in a line are those the
  // script sets.
  ScriptedCalculator(const ScriptedClock& clock, Script script)
      : InconsistencyCalculator(clock.source()), script_(std::move(script)) {}

  void run() override {
    // Marks the start before the script moves the clock, so elapsed seconds count from the time at
    // which the run began.
    markStart();
    script_(*this);
  }
  void stop() override {}
  void display() override { ++displays; }

  using InconsistencyCalculator::markStart;
  using InconsistencyCalculator::setFoundSet;
  using InconsistencyCalculator::setStepCount;

  int displays = 0;  // the group's thread, while the task is parked

private:
  Script script_;
};

// One point of a scripted search: the time, the progress at that time.
struct Step {
  std::int32_t seconds;
  std::int64_t steps;
  // -1 leaves the found set as it was; it doesn't clear it.
  std::int32_t setSize = -1;
  std::int32_t necessary = 0;
};

// A scripted search and its expected output. Printed lines match the callbacks, while the
// synchronisations also include stops that print nothing.
struct ScheduleCase {
  const char* name;
  std::int32_t period;
  std::vector<Step> steps;
  std::vector<std::int32_t> nextDisplays;  // as the task sees it after each step
  std::string log;
  std::vector<std::int32_t> displayCallbacks;  // the seconds at which DISPLAY fired
  int synchronisations;                        // each asks the task to display itself
};

TEST(IisDisplayMonitorTest, PrintsTheSearchProgressOncePerPeriod) {
  // With period 5, the late stop at 12 s prints and moves the next display to 15. The stop at 15 s
  // comes 3 s after that line, so it prints nothing but still moves the next one to 20. In the
  // last row the second step at 2 s comes before the next display at 3, so its step count 3 shows
  // up in no line. The wording is singular for 0 or 1 necessary causes and plural from 2.
  const std::vector<ScheduleCase> cases = {
      {"period 1, display at 7 s", 1, {{7, 12}}, {8}, "[  7 sec,  12 steps]: Searching for inconsistency set...\n", {7}, 1},
      {"period 5, late synchronisation at 12 s",
       5,
       {{3, 1}, {12, 40}, {15, 50}, {20, 60, 4, 2}},
       {5, 15, 20, 25},
       "[ 12 sec,  40 steps]: Searching for inconsistency set...\n"
       "[ 20 sec,  60 steps]: Found inconsistency set with 4 causes (at least 2 of which are necessary).\n",
       {12, 20},
       3},
      {"period 1, every second",
       1,
       {{1, 1, 3, 1}, {2, 2, 3, 0}, {2, 3}, {4, 4, 2, 2}},
       {2, 3, 3, 5},
       "[  1 sec,   1 steps]: Found inconsistency set with 3 causes (at least 1 of which is necessary).\n"
       "[  2 sec,   2 steps]: Found inconsistency set with 3 causes (at least 0 of which is necessary).\n"
       "[  4 sec,   4 steps]: Found inconsistency set with 2 causes (at least 2 of which are necessary).\n",
       {1, 2, 4},
       3},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    fixture.solver.parameters().setInt("timeBetweenDisplays", c.period);
    CallbackRecorder callbacks(fixture.clock);
    callbacks.add(fixture.solver, VnCallbackType::Display);
    // The monitor takes the calculator in its constructor, while the calculator's script needs the
    // monitor. The pointer breaks that circle: it is filled in below, before the group runs the
    // script.
    IisDisplayMonitor* monitorSeen = nullptr;
    std::vector<std::int32_t> nextDisplays;
    ScriptedCalculator calculator(fixture.clock, [&](ScriptedCalculator& self) {
      for (const Step& step : c.steps) {
        fixture.clock.set(step.seconds);
        self.setStepCount(step.steps);
        // Has to happen before the yield, like the step count, because the line is built from
        // these values while the task is parked.
        if (step.setSize >= 0) self.setFoundSet(step.setSize, step.necessary);
        self.yield();
        nextDisplays.push_back(monitorSeen->nextDisplay());
      }
    });
    IisDisplayMonitor monitor(fixture.solver, calculator);
    monitorSeen = &monitor;
    TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
    group.addTask(calculator);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(nextDisplays, c.nextDisplays);
    EXPECT_EQ(fixture.log.joined(), c.log);
    EXPECT_EQ(callbacks.secondsOf(VnCallbackType::Display), c.displayCallbacks);
    // The task displays itself at every synchronisation, printed or not.
    EXPECT_EQ(calculator.displays, c.synchronisations);
  }
}

TEST(IisDisplayMonitorTest, SilentSearchNeverStopsForTheMonitor) {
  MonitorFixture fixture;
  fixture.solver.parameters().setInt("verbosity", 0);
  CallbackRecorder callbacks(fixture.clock);
  callbacks.add(fixture.solver, VnCallbackType::Display);
  ScriptedCalculator calculator(fixture.clock, [&](ScriptedCalculator& self) {
    // Far enough for a display to be due by default, so only the verbosity can keep the log empty.
    fixture.clock.set(7);
    self.setStepCount(3);
    self.yield();
  });
  IisDisplayMonitor monitor(fixture.solver, calculator);
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(calculator);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_FALSE(monitor.enabled());
  // 0 shows that the task wasn't even stopped for a display, not just that no line was printed.
  EXPECT_EQ(calculator.displays, 0);
  EXPECT_TRUE(callbacks.records.empty());
  EXPECT_EQ(fixture.log.joined(), "");
}

TEST(IisDisplayMonitorTest, PeriodBelowOneCountsAsOneSecond) {
  MonitorFixture fixture;
  // Past the parameter check, as a corrupted setting would be.
  fixture.solver.parameters().BMapAttributes::setInt("timeBetweenDisplays", 0);
  std::vector<std::int32_t> nextDisplays;
  IisDisplayMonitor* monitorSeen = nullptr;
  ScriptedCalculator calculator(fixture.clock, [&](ScriptedCalculator& self) {
    // The jump from 1 to 3 shows that the next display follows from the current time: 1 gives 2,
    // and 3 gives 4 rather than 3.
    for (std::int32_t seconds : {1, 3}) {
      fixture.clock.set(seconds);
      self.yield();
      nextDisplays.push_back(monitorSeen->nextDisplay());
    }
  });
  IisDisplayMonitor monitor(fixture.solver, calculator);
  monitorSeen = &monitor;
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(calculator);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(monitor.periodSeconds(), 1);
  EXPECT_EQ(nextDisplays, (std::vector<std::int32_t>{2, 4}));
}

TEST(IisDisplayMonitorTest, HostCallbackErrorLeavesTheRun) {
  MonitorFixture fixture;
  // Throws from within the display, which the yield at 2 s below brings about.
  fixture.solver.addCallback(
      VnCallbackType::Display, [](BSolver*, VnCallbackType, void*) { throw std::runtime_error("host failure"); },
      nullptr);
  ScriptedCalculator calculator(fixture.clock, [&](ScriptedCalculator& self) {
    fixture.clock.set(2);
    self.yield();
  });
  IisDisplayMonitor monitor(fixture.solver, calculator);
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(calculator);
  group.addMonitor(monitor);
  // The error must come out of the run with its type kept, not be swallowed by the group.
  EXPECT_THROW(runGroup(group), std::runtime_error);
}

// A search frozen at one moment and the exact text for it; a set size of -1 means that nothing has
// been found yet.
struct TextCase {
  std::chrono::microseconds start;  // of the search, on the fake clock
  std::chrono::microseconds now;
  std::int64_t steps;
  std::int32_t setSize;
  std::int32_t necessary;
  const char* expected;
};

// A search started at `start` of a fake clock that now reads `now`.
class FixedCalculator final : public InconsistencyCalculator {
public:
  // Creates the clock first and hands it to the private constructor, because the base class needs
  // its source before any member of this class exists.
  FixedCalculator(std::chrono::microseconds start, std::chrono::microseconds now)
      : FixedCalculator(std::make_unique<test::FakeClock>(), start, now) {}
  void run() override {}
  void stop() override {}
  void display() override {}
  using InconsistencyCalculator::setFoundSet;
  using InconsistencyCalculator::setStepCount;

private:
  // The base is initialised before clock_, so the parameter still owns the clock when source() is
  // called. The move that follows passes on ownership only; the clock object stays where it is.
  FixedCalculator(std::unique_ptr<test::FakeClock> clock, std::chrono::microseconds start,
                  std::chrono::microseconds now)
      : InconsistencyCalculator(clock->source()), clock_(std::move(clock)) {
    // The order counts: the clock shows the start time when markStart reads it and moves to the
    // current time only afterwards.
    clock_->set(start);
    markStart();
    clock_->set(now);
  }

  std::unique_ptr<test::FakeClock> clock_;
};

TEST(InconsistencyCalculatorTest, ProgressLineTexts) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  // Both numbers are padded to three places and grow beyond that, as with 1234 sec. Elapsed time
  // is cut to whole seconds after the subtraction: from 100.9 s to 101.1 s is 0.2 s and shows 0,
  // although the clock passed a full second, and 6.999999 s shows 6.
  const std::vector<TextCase> cases = {
      {seconds(100), seconds(107), 12, -1, 0, "[  7 sec,  12 steps]: Searching for inconsistency set..."},
      {seconds(0), seconds(1234), 56789, 5, 2,
       "[1234 sec, 56789 steps]: Found inconsistency set with 5 causes (at least 2 of which are necessary)."},
      {seconds(5), seconds(5), 0, 3, 1,
       "[  0 sec,   0 steps]: Found inconsistency set with 3 causes (at least 1 of which is necessary)."},
      {seconds(5), seconds(6), 7, 1, 0,
       "[  1 sec,   7 steps]: Found inconsistency set with 1 causes (at least 0 of which is necessary)."},
      // Whole seconds since the start, not second boundaries crossed.
      {microseconds(100'900'000), microseconds(101'100'000), 3, -1, 0,
       "[  0 sec,   3 steps]: Searching for inconsistency set..."},
      {microseconds(100'900'000), microseconds(107'899'999), 3, -1, 0,
       "[  6 sec,   3 steps]: Searching for inconsistency set..."},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.expected);
    FixedCalculator calculator(c.start, c.now);
    calculator.setStepCount(c.steps);
    calculator.setFoundSet(c.setSize, c.necessary);
    // The same text is checked twice, as a returned string here and as logger output below, so the
    // two ways can't drift apart.
    EXPECT_EQ(calculator.progressText(calculator.elapsedSeconds()), c.expected);
    std::stringbuf out;
    ConsoleLogger logger(1, 1);
    logger.addTarget(&out, ColourMode::None);
    calculator.printProgress(logger);
    EXPECT_EQ(out.str(), c.expected);  // no line end
  }
}

TEST(InconsistencyCalculatorTest, InactiveLoggerReceivesNothing) {
  FixedCalculator calculator(std::chrono::seconds(0), std::chrono::seconds(3));
  std::stringbuf out;
  // The first argument is 0 here and 1 in the test above, and that alone makes this logger
  // inactive; the target is attached in both.
  ConsoleLogger logger(0, 1);
  logger.addTarget(&out, ColourMode::None);
  calculator.printProgress(logger);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace vorlan
