/*
 * Checks when the bounds known about a solve are good enough to end it. Bounds reach the monitor
 * as bus messages or from the solver's solution, and collectBounds folds them in and tells whether
 * the gap limit, the threshold or an inconsistent model ends the search. The first two tests call
 * it directly after each message; the last two run a group, where the monitor must stop the tasks
 * by itself. Across the tests a task's own primal claim is kept apart from the published primal
 * bounds, and only the latter count.
 */
#include "solver/monitors/GapThresholdsMonitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace gap_thresholds_monitor_test {

using namespace monitortest;

// One bounds message: primal bounds of a feasible x, dual bounds proving
// x >= value, or an inconsistent model.
struct Bounds {
  enum Kind { Primal, Dual, Inconsistent, Correction } kind;
  std::int64_t value = 0;
};

// Turns a short table entry into the message type that the monitor listens for. Primal and
// Correction share one type and differ by the flag set in the second.
void publish(MonitorFixture& fixture, const Bounds& bounds) {
  switch (bounds.kind) {
    case Bounds::Primal: fixture.bus.publish(nullptr, TypedMessage<PublishedPrimalBounds>({fixture.feasible(bounds.value)})); break;
    case Bounds::Dual: fixture.bus.publish(nullptr, TypedMessage<BDualBounds>(fixture.lowerBounds(bounds.value))); break;
    case Bounds::Correction: {
      // A negative value stands for a correction back to no solution at all, as bounds freshly
      // made from the model are infeasible.
      BPrimalBounds corrected = bounds.value < 0 ? BPrimalBounds(fixture.model()) : fixture.feasible(bounds.value);
      fixture.bus.publish(nullptr, TypedMessage<PublishedPrimalBounds>({corrected, true}));
      break;
    }
    case Bounds::Inconsistent: fixture.bus.publish(nullptr, TypedMessage<BDualBounds>(fixture.inconsistent())); break;
  }
}

// One sequence of messages and the state it must leave: the answer of the last collectBounds and
// the primal bound kept.
struct CollectCase {
  const char* name;
  double gapLimit;
  std::int64_t threshold;  // of x; 0: none
  std::vector<Bounds> messages;
  bool reached;
  std::int64_t primalX;  // the primal bound kept; -1: still no solution
};

TEST(GapThresholdsMonitorTest, CollectBoundsFollowsTheBestBoundsOnTheBus) {
  // Order and direction both matter. With 5, 7 and then the proof 5, keeping 7 would leave a gap,
  // so the result true shows that 7 was ignored. A correction may go the other way: after 5 it
  // sets 7, and the proof 5 no longer ends the solve. Bounds 10 and 8 pass a limit of 0.25 but not
  // one of 0.1.
  const std::vector<CollectCase> cases = {
      {"nothing known", 1e-4, 0, {}, false, -1},
      {"a solution alone leaves a gap", 1e-4, 0, {{Bounds::Primal, 5}}, false, 5},
      {"solution, then a matching bound", 1e-4, 0, {{Bounds::Primal, 5}, {Bounds::Dual, 5}}, true, 5},
      {"bound, then a matching solution", 1e-4, 0, {{Bounds::Dual, 5}, {Bounds::Primal, 5}}, true, 5},
      {"a worse solution is ignored", 1e-4, 0, {{Bounds::Primal, 5}, {Bounds::Primal, 7}, {Bounds::Dual, 5}}, true, 5},
      {"a better solution replaces the kept one", 1e-4, 0, {{Bounds::Primal, 7}, {Bounds::Primal, 5}}, false, 5},
      {"a weaker bound changes nothing", 1e-4, 0, {{Bounds::Primal, 5}, {Bounds::Dual, 3}, {Bounds::Dual, 2}}, false, 5},
      {"within the gap limit", 0.25, 0, {{Bounds::Primal, 10}, {Bounds::Dual, 8}}, true, 10},
      {"outside the gap limit", 0.1, 0, {{Bounds::Primal, 10}, {Bounds::Dual, 8}}, false, 10},
      {"threshold reached without a bound", 1e-4, 10, {{Bounds::Primal, 8}}, true, 8},
      {"threshold not reached", 1e-4, 10, {{Bounds::Primal, 12}}, false, 12},
      {"inconsistent model", 1e-4, 0, {{Bounds::Inconsistent}}, true, -1},
      {"a task's own claim is not the solve's", 1e-4, 0, {{Bounds::Dual, 5}}, false, -1},
      {"a correction to no solution", 1e-4, 0, {{Bounds::Primal, 5}, {Bounds::Correction, -1}, {Bounds::Dual, 5}}, false, -1},
      {"a worse correction", 1e-4, 0, {{Bounds::Primal, 5}, {Bounds::Correction, 7}, {Bounds::Dual, 5}}, false, 7},
  };
  for (const CollectCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    fixture.solver.parameters().setDouble("gapLimit", c.gapLimit);
    // Set before the monitor is built, like the gap limit, so that it is in place from the first
    // check. A threshold of 10 is met by x = 8 and not by x = 12.
    if (c.threshold != 0) fixture.model().setIntObjectiveThreshold(0, c.threshold);
    BoundsMonitor monitor(fixture.solver, fixture.bus);
    // Nothing has been published yet, so no row may count as finished from the start.
    EXPECT_FALSE(monitor.collectBounds());
    // What a task announces of its own solution the monitor never takes.
    fixture.bus.publish(nullptr, TypedMessage<BPrimalBounds>(fixture.feasible(5)));
    for (const Bounds& message : c.messages) {
      publish(fixture, message);
      // Read one by one: the bus folds what waits together.
      monitor.collectBounds();
    }
    // No new message has come since the loop, so this also shows that the answer holds when
    // collectBounds is called again.
    EXPECT_EQ(monitor.collectBounds(), c.reached);
    const BPrimalBounds primal = monitor.primal();
    // Zero infeasibility marks a real solution, so only then is the cell of x worth comparing.
    if (c.primalX < 0) {
      EXPECT_NE(primal.infeasibility(), 0u);
    } else {
      EXPECT_EQ(primal.infeasibility(), 0u);
      EXPECT_EQ(primal.intCell(0), c.primalX);
    }
  }
}

// A task's claim that would end the solve is asked for, once, so that the
// synchronizer checks its solution at once; the claim itself ends nothing.
TEST(GapThresholdsMonitorTest, AClaimThatWouldEndTheSolveIsAskedFor) {
  struct ClaimCase {
    const char* name;
    std::vector<std::int64_t> claims;  // of x, in order, before the proof x >= 5
    std::vector<std::int64_t> requested;
  };
  // A claim is asked for only if it would close the gap to the proof x >= 5. Of 7, 5 and 8 only 5
  // does, and a second 5 brings no second request.
  const std::vector<ClaimCase> cases = {
      {"a claim at the proof", {5}, {5}},
      {"a claim above the proof", {7}, {}},
      {"the same claim twice", {5, 5}, {5}},
      {"a worse claim after the proof", {7, 5, 8}, {5}},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    BoundsMonitor monitor(fixture.solver, fixture.bus);
    MessageClient task(fixture.bus);
    std::vector<std::int64_t> requested;
    // Plays the part of the task that is asked: it only notes the x of each request.
    task.subscribe<Request<BPrimalBounds>>(
        [&requested](Request<BPrimalBounds>& request) { requested.push_back(request.bounds.intCell(0)); });
    // The proof is on the bus before the first claim, so each claim can be judged on arrival.
    publish(fixture, {Bounds::Dual, 5});
    for (const std::int64_t claim : c.claims) {
      fixture.bus.publish(nullptr, TypedMessage<BPrimalBounds>(fixture.feasible(claim)));
      // Even a claim of 5 against the proof 5 must not end the solve.
      EXPECT_FALSE(monitor.collectBounds());
      task.processMessages();
    }
    EXPECT_EQ(requested, c.requested);
    EXPECT_NE(monitor.primal().infeasibility(), 0u);
  }
}

TEST(GapThresholdsMonitorTest, BoundsDoneBeforeTheSolveStopItAtOnce) {
  struct StartCase {
    const char* name;
    std::function<void(MonitorFixture&)> beforeConstruction;
    std::function<void(MonitorFixture&)> afterConstruction;
  };
  // The first two rows put the bounds into the solver's solution before the monitor is built, so
  // it has to take them from there. The third publishes once the monitor exists but before the
  // group starts, so they are still waiting on the bus.
  const std::vector<StartCase> cases = {
      {"optimal solution",
       [](MonitorFixture& f) {
         f.makeFeasible(1);
         f.solution().setDualBounds(f.lowerBounds(1));
       },
       [](MonitorFixture&) {}},
      {"inconsistent model", [](MonitorFixture& f) { f.solution().setDualBounds(f.inconsistent()); },
       [](MonitorFixture&) {}},
      {"bounds queued before the start", [](MonitorFixture&) {},
       [](MonitorFixture& f) {
         publish(f, {Bounds::Primal, 4});
         publish(f, {Bounds::Dual, 4});
       }},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    c.beforeConstruction(fixture);
    BoundsMonitor monitor(fixture.solver, fixture.bus);
    c.afterConstruction(fixture);
    MonitoredTask task;
    TaskGroup group(1, SchedulerKind::TickSlices, 10);
    group.addTask(task);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_TRUE(group.stopRequested());
    // The stop comes before the task is run even once, not at its first check.
    EXPECT_EQ(task.runs, 0);
  }
}

TEST(GapThresholdsMonitorTest, BoundsMonitorStopsEveryTaskOnceTheObjectivesAreDone) {
  // The stop must work the same with and without the trace line, so both verbosities go through
  // the whole run.
  for (const std::int32_t builderVerbosity : {0, 1}) {
    SCOPED_TRACE(builderVerbosity);
    MonitorFixture fixture;
    BoundsMonitor monitor(fixture.solver, fixture.bus);
    // The other task's thread folds the bounds in when the scheduler gives
    // it a turn: under load that took more than 1000 of the prover's
    // yields, so the prover steps until it is stopped or the fixture's
    // timeout passes.
    std::int64_t stoppedAt = -1;
    bool timedOut = false;
    MonitoredTask prover([&](MonitoredTask& self) {
      // A solution of 6 alone leaves the gap open; the proof 6 after the next step closes it.
      publish(fixture, {Bounds::Primal, 6});
      self.step();
      publish(fixture, {Bounds::Dual, 6});
      const auto deadline = std::chrono::steady_clock::now() + kTimeout;
      while (self.stops == 0 && !timedOut) {
        self.step();
        timedOut = std::chrono::steady_clock::now() > deadline;
      }
      stoppedAt = self.iterations;
    });
    // Publishes nothing and ends only when stopped, so it shows that the stop reaches tasks that
    // had no part in the bounds.
    MonitoredTask other([](MonitoredTask& self) { self.yieldUntilStopped(); });
    TraceRecorder trace;
    trace.context.channel(TraceChannel::Builder).verbosity = builderVerbosity;
    TaskGroup group(2, SchedulerKind::TickSlices, 10);
    group.addTask(prover);
    group.addTask(other);
    group.addMonitor(monitor);
    runGroup(group, &trace.context);
    EXPECT_TRUE(monitor.reached());
    // Not before the second message; the other task's checks may fold the
    // bounds in a few polls later than the prover's own.
    EXPECT_GE(stoppedAt, 2);
    EXPECT_FALSE(timedOut);
    EXPECT_GT(other.stops, 0);
    const std::string line = "All objective stopping conditions are reached (gaps or thresholds), stop all tasks\n";
    const std::string text = trace.text();
    if (builderVerbosity == 0) {
      EXPECT_EQ(text, "");
    } else {
      // Asserted, not just expected: with a shorter text the unsigned subtraction below would wrap
      // and substr would throw.
      ASSERT_GE(text.size(), line.size());
      EXPECT_EQ(text.substr(text.size() - line.size()), line);
    }
  }
}

}  // namespace
}  // namespace vorlan
