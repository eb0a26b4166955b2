/*
 * Scripted tasks move a settable clock or an iteration counter forward and yield, and the tick
 * monitor attached to their TaskGroup fires the solver's callbacks when a period has passed. The
 * tests register callbacks and periods on the solver, build the monitor, run the group and then
 * compare the points of firing with lists worked out by hand. Time comes from the fixture's clock,
 * so nothing waits for real seconds.
 */
#include "solver/monitors/TickMonitors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace tick_monitors_test {

using namespace monitortest;
using Fires = std::map<int, std::vector<std::int64_t>>;  // by callback id

struct TimeTickCase {
  const char* name;
  std::int32_t parameter;                  // "timeBetweenTicks"
  std::vector<std::int32_t> ownPeriods;    // one TIME_TICKED callback each (-1: the parameter's)
  std::int32_t lastSecond;                 // the task synchronises at every second from 0
  Fires fires;                             // seconds at which each callback fired
  std::vector<std::int32_t> nextTicks;     // as the task sees it after each second
};

// The expected nextTicks are the earliest due second over all callbacks. With periods 2, 5 and 3,
// firing at second 0 leaves 2, 5 and 3 due, so the first value is 2; at second 2 the first
// callback moves on to 4 and the minimum becomes 3. After second 10 the due seconds are 12, 15 and
// 12, which gives 12.
TEST(TickMonitorsTest, TimeTicksFireEachCallbackOncePerItsPeriod) {
  const std::vector<TimeTickCase> cases = {
      {"periods 2 s, 5 s and the parameter's 3 s",
       3,
       {2, 5, -1},
       10,
       {{0, {0, 2, 4, 6, 8, 10}}, {1, {0, 5, 10}}, {2, {0, 3, 6, 9}}},
       {2, 2, 3, 4, 5, 6, 8, 8, 9, 10, 12}},
      {"an own period of 0 counts as 1 s", 4, {0, -1}, 4, {{0, {0, 1, 2, 3, 4}}, {1, {0, 4}}}, {1, 2, 3, 4, 5}},
  };
  for (const TimeTickCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    fixture.solver.parameters().setInt("timeBetweenTicks", c.parameter);
    CallbackRecorder callbacks(fixture.clock);
    for (std::size_t i = 0; i < c.ownPeriods.size(); ++i) {
      callbacks.add(fixture.solver, VnCallbackType::TimeTicked, static_cast<int>(i)).timeBetweenTicks =
          c.ownPeriods[i];
    }
    TimeTickMonitor monitor(fixture.solver);
    std::vector<std::int32_t> nextTicks;
    MonitoredTask task([&](MonitoredTask& self) {
      for (std::int32_t second = 0; second <= c.lastSecond; ++second) {
        fixture.clock.set(second);
        self.yield();
        // Read after the yield, in which the monitor ran with the clock at this second; before it,
        // the value would still belong to the previous second.
        nextTicks.push_back(monitor.nextTick());
      }
    });
    TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
    group.addTask(task);
    group.addMonitor(monitor);
    runGroup(group);
    Fires fires;
    for (const CallbackRecord& r : callbacks.records) fires[r.id].push_back(r.seconds);
    EXPECT_EQ(fires, c.fires);
    EXPECT_EQ(nextTicks, c.nextTicks);
  }
}

TEST(TickMonitorsTest, WithoutTimeTickCallbacksNoTaskTakesPart) {
  MonitorFixture fixture;
  CallbackRecorder callbacks(fixture.clock);
  callbacks.add(fixture.solver, VnCallbackType::Display);
  callbacks.add(fixture.solver, VnCallbackType::IterationTicked);
  TimeTickMonitor timeTicks(fixture.solver);
  EXPECT_FALSE(timeTicks.enabled());
  MonitoredTask task([&](MonitoredTask& self) {
    fixture.clock.set(3);
    self.yield();
  });
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(task);
  group.addMonitor(timeTicks);
  runGroup(group);
  EXPECT_TRUE(callbacks.records.empty());
  EXPECT_EQ(timeTicks.nextTick(), 0);
}

// Records the tick of an ITERATION_TICKED callback when it fires.
struct IterationFire {
  Fires* fires;
  int id;
  std::size_t index;  // in the solver's registry
  // The callback gets no tick as an argument, so it looks it up in the registry through index.
  // This relies on lastIterationTick being updated before the callback is called.
  static void record(BSolver* solver, VnCallbackType, void* data) {
    auto* self = static_cast<IterationFire*>(data);
    (*self->fires)[self->id].push_back(solver->callbacks()[self->index].lastIterationTick);
  }
};

struct IterationTickCase {
  const char* name;
  std::int64_t parameter;               // "iterationBetweenTicks"
  std::vector<std::int64_t> ownPeriods;  // -1: the parameter's
  std::int64_t lastIteration;            // the task yields after each iteration from 1
  Fires fires;                           // the ticks at which each callback fired
};

// In the first case the callback on the parameter's period does not fire every 4 iterations: after
// 4 it fires at 10, 16 and 22, each 4 after a tick of the other callback at 6, 12 and 18. The
// other one keeps its own spacing of 6.
TEST(TickMonitorsTest, IterationTicksFireWhenTheirOwnPeriodHasPassed) {
  const std::vector<IterationTickCase> cases = {
      {"the parameter's 4 and an own 6", 4, {-1, 6}, 24, {{0, {0, 4, 10, 16, 22}}, {1, {0, 6, 12, 18, 24}}}},
      {"the parameter's period alone", 5, {-1}, 21, {{0, {0, 5, 10, 15, 20}}}},
      {"an own period of 0 counts as 1", 100, {0}, 3, {{0, {0, 1, 2, 3}}}},
  };
  for (const IterationTickCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    fixture.solver.parameters().setLlong("iterationBetweenTicks", c.parameter);
    Fires fires;
    // Sized once up front: the solver is given the addresses of the elements, and growing the
    // vector could move them.
    std::vector<IterationFire> records(c.ownPeriods.size());
    for (std::size_t i = 0; i < c.ownPeriods.size(); ++i) {
      // The registry's size before addCallback is the index the new entry will get.
      records[i] = {&fires, static_cast<int>(i), fixture.solver.callbacks().size()};
      fixture.solver.addCallback(VnCallbackType::IterationTicked, &IterationFire::record, &records[i])
          .iterationBetweenTicks = c.ownPeriods[i];
    }
    IterationTickMonitor monitor(fixture.solver);
    MonitoredTask task([&](MonitoredTask& self) {
      while (self.iterations < c.lastIteration) self.step();
    });
    // Runs beside the counting task with counting switched off; a tick caused by its step would
    // show up as an extra entry in fires.
    MonitoredTask notCounting([](MonitoredTask& self) { self.step(); });
    notCounting.counting = false;
    TaskGroup group(2, SchedulerKind::TickSlices, 10);
    group.addTask(task);
    group.addTask(notCounting);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(fires, c.fires);
  }
}

}  // namespace
}  // namespace vorlan
