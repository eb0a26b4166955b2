/*
 * Runs the phase monitors inside small task groups with a scripted clock, and checks which
 * objective each task is given and when the group stops. A fixture supplies the solver, bus, clock
 * and log; a test sets up that solver, builds the monitor from it and the bus, and adds tasks and
 * monitor to a group. Task bodies move the clock, count iterations or publish bounds, then yield
 * or step so that the monitor can react, and record what they see. The sums of limits and the
 * update objects are checked by direct calls instead, without a run.
 */
#include "solver/monitors/PhaseMonitors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "solver/local/BPhase.h"
#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace phase_monitors_test {

using namespace monitortest;
using Call = MonitoredTask::ObjectiveCall;
using Type = VnCallbackType;

// The largest value stands for no limit. Sums of limits have to saturate at it, since adding even
// 1 would overflow the signed type.
constexpr std::int32_t kNoTime = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kNoIterations = std::numeric_limits<std::int64_t>::max();

// One configured phase, in the order of its initialiser: {true, 5, 10, 0} is enabled, has 5 s and
// 10 iterations, and optimises objective 0. Both limits are the phase's own share; the monitor
// reports them summed over the enabled phases so far.
struct PhaseSetting {
  bool enabled;
  std::int32_t timeLimit;
  std::int64_t iterationLimit;
  std::int32_t optimizedObjective;
};

// The position in the list is the index that monitor.phase() reports, and a disabled entry keeps
// its place: with phase 1 disabled, the monitor goes from 0 to 2.
void addPhases(MonitorFixture& fixture, const std::vector<PhaseSetting>& phases) {
  for (const PhaseSetting& setting : phases) {
    BPhaseParameters& params = fixture.solver.addPhase().params();
    params.setBool("enabled", setting.enabled);
    params.setInt("timeLimit", setting.timeLimit);
    params.setLlong("iterationLimit", setting.iterationLimit);
    params.setInt("optimizedObjective", setting.optimizedObjective);
  }
}

// Here x belongs to objective 0 and y to objective 1. An objective is done when its primal and
// dual values meet: primal (1, 3) with dual (1, 0) closes objective 0 and leaves objective 1 open
// between 0 and 3.
void publishPrimal(MonitorFixture& f, std::int64_t x, std::int64_t y) {
  f.bus.publish(nullptr, TypedMessage<PublishedPrimalBounds>({f.feasible(x, y)}));
}
void publishDual(MonitorFixture& f, std::int64_t x, std::int64_t y) {
  f.bus.publish(nullptr, TypedMessage<BDualBounds>(f.lowerBounds(x, y)));
}

// One recorder takes all three kinds, so the records also show their order relative to each other.
void addPhaseCallbacks(CallbackRecorder& recorder, BSolver& solver) {
  recorder.add(solver, Type::PhaseStarted);
  recorder.add(solver, Type::PhaseEnded);
  recorder.add(solver, Type::Display);
}

TEST(PhaseMonitorsTest, MultiPhaseRunsTheEnabledPhasesInTurn) {
  MonitorFixture fixture(2);
  fixture.makeFeasible(5);
  // Phase 0 ends at 5 s. The 1 s of the disabled phase 1 is not counted, so phase 2 ends at 5 + 3
  // = 8 s.
  addPhases(fixture, {{true, 5, kNoIterations, 0}, {false, 1, 1, 1}, {true, 3, kNoIterations, 1}});
  CallbackRecorder callbacks(fixture.clock);
  addPhaseCallbacks(callbacks, fixture.solver);
  MultiPhaseMonitor monitor(fixture.solver, fixture.bus);
  std::vector<std::int32_t> phasesSeen;
  MonitoredTask phased([&](MonitoredTask& self) {
    // The switch happens within the yield: at 5 s, phase() already answers 2 when the yield
    // returns. At 8 s the run is over, but the phase stays 2 because no other follows.
    for (const std::int32_t second : {1, 5, 6, 8}) {
      fixture.clock.set(second);
      self.yield();
      phasesSeen.push_back(monitor.phase());
    }
    self.yieldUntilStopped();
  });
  // This task has no end of its own, so the run can finish only if the end of the last phase stops
  // the whole group.
  PlainTask plain([](PlainTask& self) { self.yieldUntilStopped(); });
  TaskGroup group(2, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(phased);
  group.addTask(plain);
  group.addMonitor(monitor);
  runGroup(group);

  EXPECT_EQ(phasesSeen, (std::vector<std::int32_t>{0, 2, 2, 2}));
  // The flag is false for the objective set at the start and true for the change made while the
  // task is running.
  EXPECT_EQ(phased.objectiveCalls, (std::vector<Call>{{0, false}, {1, true}}));
  EXPECT_EQ(monitor.timeLimit(), 8);
  EXPECT_EQ(fixture.solution().objectiveCount(), 2u);
  // At 5 s the old phase is reported and ended before the new one starts, so a listener never sees
  // two phases open together.
  const std::vector<CallbackRecord> expected = {
      {Type::PhaseStarted, 0, 0}, {Type::Display, 0, 0},       // start of phase 0
      {Type::Display, 5, 0},       {Type::PhaseEnded, 5, 0},   // end of phase 0
      {Type::PhaseStarted, 5, 0}, {Type::Display, 5, 0},       // start of phase 2
      {Type::Display, 8, 0},       {Type::PhaseEnded, 8, 0},   // end of the run
  };
  EXPECT_EQ(callbacks.records, expected);
  // Objectives after the one being optimised are cut to dots: phase 0 shows the first value alone,
  // phase 2 shows both.
  const std::string phase0 = "           5 | ...";
  const std::string phase2 = "           5 |            0";
  EXPECT_EQ(fixture.log.joined(), "Phase 0:\n"
                                  "[  0 sec,       0 itr]: " + phase0 + "\n"
                                  "[ optimality gaps    ]:      100.00% | ...\n"
                                  "[  5 sec,       0 itr]: " + phase0 + "\n"
                                  "[ optimality gaps    ]:      100.00% | ...\n"
                                  "Phase 2:\n"
                                  "[  5 sec,       0 itr]: " + phase2 + "\n"
                                  "[ optimality gaps    ]:      100.00% |      100.00%\n"
                                  "[  8 sec,       0 itr]: " + phase2 + "\n"
                                  "[ optimality gaps    ]:      100.00% |      100.00%\n");
}

// The stop has to come from the monitor's start, before the task could run or be given an
// objective.
TEST(PhaseMonitorsTest, NoEnabledPhaseStopsTheGroupAtItsStart) {
  MonitorFixture fixture(2);
  addPhases(fixture, {{false, 5, 5, 0}, {false, 5, 5, 1}});
  CallbackRecorder callbacks(fixture.clock);
  addPhaseCallbacks(callbacks, fixture.solver);
  MultiPhaseMonitor monitor(fixture.solver, fixture.bus);
  MonitoredTask task;
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(task);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_TRUE(group.stopRequested());
  EXPECT_EQ(task.runs, 0);
  EXPECT_TRUE(task.objectiveCalls.empty());
  // Nothing started, so nothing ends.
  EXPECT_TRUE(callbacks.records.empty());
  EXPECT_EQ(fixture.log.joined(), "");
}

struct LimitCase {
  const char* name;
  std::vector<PhaseSetting> phases;
  // (phase, time limit, iteration limit) after the start and after each
  // synchronisation that starts a phase.
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int64_t>> limits;
};

// The monitor is driven by hand: each synchronise moves to the next enabled phase although no
// limit has been reached. In the first case the limits become 5 + 3 = 8 s and 10 + 20 = 30
// iterations. In the second, the 1 s of phase 2 added to no limit is still no limit.
TEST(PhaseMonitorsTest, PhaseLimitsAddUpOverTheEnabledPhases) {
  const std::vector<LimitCase> cases = {
      {"cumulative, a disabled phase left out",
       {{true, 5, 10, 0}, {false, 7, 7, 0}, {true, 3, 20, 1}},
       {{0, 5, 10}, {2, 8, 30}}},
      {"saturated at no limit",
       {{true, 5, 10, 0}, {true, kNoTime, kNoIterations, 1}, {true, 1, 1, 1}},
       {{0, 5, 10}, {1, kNoTime, kNoIterations}, {2, kNoTime, kNoIterations}}},
      {"first phase disabled", {{false, 1, 1, 0}, {true, 2, 3, 1}}, {{1, 2, 3}}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture(2);
    addPhases(fixture, c.phases);
    MultiPhaseMonitor monitor(fixture.solver, fixture.bus);
    TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
    monitor.onStart(group);
    for (std::size_t i = 0; i < c.limits.size(); ++i) {
      // The start has already entered the first enabled phase, so the first entry is checked
      // without a synchronisation.
      if (i > 0) monitor.synchronise(group);
      EXPECT_FALSE(group.stopRequested());
      EXPECT_EQ(monitor.phase(), std::get<0>(c.limits[i]));
      EXPECT_EQ(monitor.timeLimit(), std::get<1>(c.limits[i]));
      EXPECT_EQ(monitor.iterationLimit(), std::get<2>(c.limits[i]));
      // Disabled phases count in the index, so it can be used directly on the configured list.
      EXPECT_EQ(monitor.optimizedObjective(), c.phases[static_cast<std::size_t>(monitor.phase())].optimizedObjective);
    }
    // After the last enabled phase the group is stopped.
    monitor.synchronise(group);
    EXPECT_TRUE(group.stopRequested());
  }
}

TEST(PhaseMonitorsTest, IterationLimitsEndThePhases) {
  MonitorFixture fixture(2);
  addPhases(fixture, {{true, kNoTime, 10, 0}, {true, kNoTime, 5, 1}});
  MultiPhaseMonitor monitor(fixture.solver, fixture.bus);
  std::int64_t stoppedAt = -1;
  std::int64_t switchedAt = -1;
  MonitoredTask task([&](MonitoredTask& self) {
    // The cap of 100 ends the loop even if no stop arrives; the expectations then fail instead of
    // the test hanging.
    while (self.stops == 0 && self.iterations < 100) {
      self.step();
      // The first objective call is made at the start, so the second marks the phase change. The
      // check on switchedAt keeps the earliest iteration at which it is seen.
      if (switchedAt < 0 && self.objectiveCalls.size() == 2) switchedAt = self.iterations;
    }
    stoppedAt = self.iterations;
  });
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(task);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(switchedAt, 10);
  // The second limit is added to the first: 10 + 5 = 15.
  EXPECT_EQ(stoppedAt, 15);
  EXPECT_EQ(task.objectiveCalls, (std::vector<Call>{{0, false}, {1, true}}));
  EXPECT_EQ(fixture.statistics().getLlong("nbIterations"), 15);
}

// The phases' time limits (2 s, then 3 s more) count whole seconds of the
// group's clock since the run started, which starts mid-second here.
TEST(PhaseMonitorsTest, PhaseTimeLimitsAreNeverReachedEarly) {
  using std::chrono::microseconds;
  MonitorFixture fixture(2);
  addPhases(fixture, {{true, 2, kNoIterations, 0}, {true, 3, kNoIterations, 1}});
  MultiPhaseMonitor monitor(fixture.solver, fixture.bus);
  const microseconds runStart(400'000);
  fixture.clock.set(runStart);
  // One microsecond before and exactly at each limit. The first poll falls at 2,399,999 us on the
  // clock, past its second 2, yet only 1,999,999 us after the start, so phase 0 must still be
  // active.
  const std::vector<microseconds> times = {microseconds(1'999'999), microseconds(2'000'000),
                                           microseconds(4'999'999), microseconds(5'000'000)};
  std::vector<std::pair<std::int32_t, bool>> seen;  // phase and stop after each time
  MonitoredTask task([&](MonitoredTask& self) {
    for (const microseconds sinceStart : times) {
      fixture.clock.set(runStart + sinceStart);
      self.yield();
      seen.emplace_back(monitor.phase(), self.stops > 0);
    }
  });
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(task);
  group.addMonitor(monitor);
  runGroup(group);
  const std::vector<std::pair<std::int32_t, bool>> expected = {{0, false}, {1, false}, {1, false}, {1, true}};
  EXPECT_EQ(seen, expected);
}

// Neither phase has a limit, so the published bounds alone can end them.
TEST(PhaseMonitorsTest, DoneObjectivesEndThePhaseEarly) {
  MonitorFixture fixture(2);
  addPhases(fixture, {{true, kNoTime, kNoIterations, 0}, {true, kNoTime, kNoIterations, 1}});
  MultiPhaseMonitor monitor(fixture.solver, fixture.bus);
  std::vector<std::int32_t> phases;
  MonitoredTask task([&](MonitoredTask& self) {
    publishPrimal(fixture, 1, 3);
    publishDual(fixture, 1, 0);  // objective 0 done, objective 1 open
    self.step();
    phases.push_back(monitor.phase());
    // A second step shows that the open objective 1 keeps its phase alive.
    self.step();
    phases.push_back(monitor.phase());
    publishDual(fixture, 1, 3);  // both done
    self.yieldUntilStopped();
  });
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(task);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(phases, (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(task.objectiveCalls, (std::vector<Call>{{0, false}, {1, true}}));
}

// Inconsistent bounds end the run within phase 0: one phase start is recorded, and the task is
// never given objective 1.
TEST(PhaseMonitorsTest, InconsistentModelStopsBeforeTheNextPhase) {
  MonitorFixture fixture(2);
  addPhases(fixture, {{true, kNoTime, kNoIterations, 0}, {true, kNoTime, kNoIterations, 1}});
  CallbackRecorder callbacks(fixture.clock);
  callbacks.add(fixture.solver, Type::PhaseStarted);
  MultiPhaseMonitor monitor(fixture.solver, fixture.bus);
  MonitoredTask task([&](MonitoredTask& self) {
    fixture.bus.publish(nullptr, TypedMessage<BDualBounds>(fixture.inconsistent()));
    self.yieldUntilStopped();
  });
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(task);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(monitor.phase(), 0);
  EXPECT_EQ(callbacks.records.size(), 1u);
  EXPECT_EQ(task.objectiveCalls, (std::vector<Call>{{0, false}}));
}

// The auto task starts on objective 0 and moves on when that is done, while the other tasks carry
// on. Finishing the last objective stops the group, which is what lets the two waiting tasks end.
TEST(PhaseMonitorsTest, AutoPhaseWalksTheAutoTaskThroughTheObjectives) {
  MonitorFixture fixture(2);
  CallbackRecorder callbacks(fixture.clock);
  callbacks.add(fixture.solver, Type::Display);
  callbacks.add(fixture.solver, Type::PhaseEnded);
  AutoPhaseMonitor monitor(fixture.solver, fixture.bus);
  std::vector<std::int32_t> objectivesSeen;
  MonitoredTask autoTask([&](MonitoredTask& self) {
    publishPrimal(fixture, 1, 3);
    publishDual(fixture, 1, 0);  // objective 0 done
    // The other task's checks may fold the bounds in: the change comes at
    // one of the next polls, and the update is applied right after it. On
    // a loaded machine those polls may take many of this task's turns (10,000
    // were once not enough); the cap only keeps a broken monitor from
    // hanging the test.
    while (monitor.currentObjective() == 0 && self.iterations < 10000000) self.step();
    objectivesSeen.push_back(monitor.currentObjective());
    // Read from the task itself, to show that the update has reached it and not just changed the
    // monitor's state.
    objectivesSeen.push_back(self.objectiveCalls.back().index);
    publishDual(fixture, 1, 3);  // objective 1 done: the last one
    self.yieldUntilStopped();
  });
  autoTask.autoPhase = true;
  MonitoredTask other([](MonitoredTask& self) { self.yieldUntilStopped(); });
  PlainTask plain([](PlainTask& self) { self.yieldUntilStopped(); });
  TraceRecorder trace;
  TaskGroup group(3, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(other);
  group.addTask(autoTask);
  group.addTask(plain);
  group.addMonitor(monitor);
  runGroup(group, &trace.context);

  EXPECT_EQ(monitor.autoTask(), &autoTask);
  EXPECT_EQ(objectivesSeen, (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(monitor.currentObjective(), 1);
  EXPECT_EQ(autoTask.objectiveCalls, (std::vector<Call>{{0, false}, {1, true}}));
  // A task outside the auto phase gets the last objective from the start and is not touched by the
  // later change.
  EXPECT_EQ(other.objectiveCalls, (std::vector<Call>{{1, false}}));
  const std::string line = "Changing optimized objective of auto-phase task to 1\n";
  const std::string text = trace.text();
  // With a shorter text the unsigned subtraction below would wrap around and substr would throw.
  ASSERT_GE(text.size(), line.size());
  EXPECT_EQ(text.substr(text.size() - line.size()), line);
  // A report at the start and at the end, none at the objective change, and
  // no phase end.
  EXPECT_EQ(callbacks.records, (std::vector<CallbackRecord>{{Type::Display, 0, 0}, {Type::Display, 0, 0}}));
  // The number of steps differs between runs, so the line is built from the real count, padded to
  // seven characters: 42 gets five spaces in front.
  const std::string end =
      "[  0 sec, " + std::string(7 - std::to_string(autoTask.iterations).size(), ' ') +
      std::to_string(autoTask.iterations) + " itr]: No feasible solution found (infeas = 1)\n";
  EXPECT_EQ(fixture.log.joined(), "[  0 sec,       0 itr]: No feasible solution found (infeas = 1)\n" + end);
}

// With no auto task to walk through the objectives, even bounds that close them all do not stop
// the group, and the task finishes its five steps undisturbed.
TEST(PhaseMonitorsTest, WithoutAnAutoTaskNobodyWaits) {
  MonitorFixture fixture(2);
  AutoPhaseMonitor monitor(fixture.solver, fixture.bus);
  MonitoredTask task([&](MonitoredTask& self) {
    publishPrimal(fixture, 1, 0);
    publishDual(fixture, 1, 0);  // every objective done
    for (int i = 0; i < 5; ++i) self.step();
  });
  TaskGroup group(1, SchedulerKind::TickSlices, 10, fixture.clock.source());
  group.addTask(task);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(monitor.autoTask(), nullptr);
  EXPECT_FALSE(group.stopRequested());
  EXPECT_EQ(task.stops, 0);
  EXPECT_EQ(task.objectiveCalls, (std::vector<Call>{{1, false}}));
}

// The updates are applied without a group. The different indices, 3 and 2, tell which update
// caused a call: the auto-phase update must skip the ordinary task, and the plain tasks must
// accept both without effect.
TEST(PhaseMonitorsTest, UpdatesReachOnlyTheTasksTheyAreFor) {
  MonitoredTask plainPhased;
  MonitoredTask autoPhased;
  autoPhased.autoPhase = true;
  PlainTask plain;
  MultiPhaseMonitorUpdate(3).apply(plainPhased);
  MultiPhaseMonitorUpdate(3).apply(plain);
  AutoPhaseMonitorUpdate(2).apply(plainPhased);
  AutoPhaseMonitorUpdate(2).apply(autoPhased);
  AutoPhaseMonitorUpdate(2).apply(plain);
  EXPECT_EQ(plainPhased.objectiveCalls, (std::vector<Call>{{3, false}}));
  EXPECT_EQ(autoPhased.objectiveCalls, (std::vector<Call>{{2, false}}));
}

}  // namespace
}  // namespace vorlan
