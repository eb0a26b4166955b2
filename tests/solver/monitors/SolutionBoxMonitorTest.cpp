/*
 * Solutions published on the bus as shared handles that can be taken once are collected into one
 * box per local-search task, and the tests check what a box keeps and who receives it. The first
 * test drives the monitor by hand through makeToken and check; the next two let a TaskGroup run it
 * beside scripted tasks that search, send and wait. The last applies a BoxMonitorUpdate straight
 * to a task, with no monitor. A smaller x is better.
 */
#include "solver/monitors/SolutionBoxMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskContext.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace solution_box_monitor_test {

using namespace monitortest;
using SharedSolution = SelfDestruct<BSolutionDescriptor>;

// A feasible solution with x = value, as another engine sends it.
SharedSolution solutionWithX(MonitorFixture& fixture, std::int64_t value) {
  auto descriptor = std::make_shared<BSolutionDescriptor>(fixture.model());
  descriptor->decisions.setIntClamped(0, value);
  // The bounds are stated by hand, not computed from the decisions, so both need the same value;
  // otherwise a solution would be compared by one x and read back with another.
  descriptor->bounds = fixture.feasible(value);
  return SharedSolution(std::move(descriptor));
}

// The message shares the solution with the caller's handle: once a monitor has taken it from the
// bus, the caller sees taken() as well.
void send(MonitorFixture& fixture, const SharedSolution& solution) {
  fixture.bus.publish(nullptr, TypedMessage<SharedSolution>(solution));
}

// sent and boxX are read with the same index, so they must have the same length.
struct BoxCase {
  const char* name;
  std::vector<std::int64_t> sent;  // x of each solution sent before a check; -1: one taken already
  std::vector<std::int64_t> boxX;  // x in the box after each check; -1: empty
};

TEST(SolutionBoxMonitorTest, BoxKeepsTheBestSolutionTheTaskTook) {
  const std::vector<BoxCase> cases = {
      {"first solution fills the empty box", {10}, {10}},
      {"a better one replaces it", {10, 7}, {10, 7}},
      {"a worse one is dropped", {10, 12}, {10, 10}},
      {"an equal one is dropped", {10, 10}, {10, 10}},
      {"one taken by another reader is not seen", {-1, 9}, {-1, 9}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    SolutionBoxMonitor monitor(fixture.solver, fixture.bus);
    ScriptedLsTask task(fixture, false);
    PlainTask plain;
    TaskGroup group(1, SchedulerKind::TickSlices, 10);
    TaskContext context(group, task, SchedulerKind::TickSlices);
    TaskContext plainContext(group, plain, SchedulerKind::TickSlices);
    EXPECT_EQ(monitor.makeToken(plainContext), nullptr);
    const std::unique_ptr<TaskMonitor::Token> token = monitor.makeToken(context);
    ASSERT_NE(token, nullptr);
    ASSERT_EQ(monitor.boxCount(), 1u);
    EXPECT_FALSE(monitor.check(context, *token));
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      // An entry of -1 is built with x = 3, which would beat the later 9. If the monitor saw it,
      // the box would hold 3; emptied by take() before it is sent, it leaves the box null, and 9
      // then fills it.
      SharedSolution solution = solutionWithX(fixture, c.sent[i] < 0 ? 3 : c.sent[i]);
      if (c.sent[i] < 0) {
        ASSERT_NE(solution.take(), nullptr);
      }
      send(fixture, solution);
      // True does not mean that this solution was kept: with 10 then 12, the second check still
      // returns true while the box stays at 10.
      const bool changed = monitor.check(context, *token);
      const BSolutionDescriptor* box = monitor.box(0);
      if (c.boxX[i] < 0) {
        EXPECT_FALSE(changed);
        EXPECT_EQ(box, nullptr);
      } else {
        EXPECT_TRUE(changed);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->decisions.intAt(0), c.boxX[i]);
      }
      EXPECT_TRUE(solution.taken());  // whoever read it, nobody else can
    }
  }
}

TEST(SolutionBoxMonitorTest, BestBoxGoesToTheLocalSearchTasksThatAreBehind) {
  MonitorFixture fixture;
  SolutionBoxMonitor monitor(fixture.solver, fixture.bus);
  // Keeps the better task stepping until the delivery has happened, so its empty received list is
  // not just the result of ending early. Atomic because the tasks can run on different workers.
  std::atomic<bool> done{false};
  ScriptedLsTask behind(fixture, false, [&](ScriptedLsTask& self) {
    self.find(50);
    send(fixture, solutionWithX(fixture, 10));
    while (self.received.empty() && self.iterations < 10000000) self.step();
    done = true;
  });
  ScriptedLsTask ahead(fixture, false, [&](ScriptedLsTask& self) {
    self.find(3);
    while (!done && self.iterations < 10000000) self.step();
  });
  PlainTask plain;
  TaskGroup group(3, SchedulerKind::TickSlices, 10);
  group.addTask(behind);
  group.addTask(ahead);
  group.addTask(plain);
  group.addMonitor(monitor);
  runGroup(group);
  ASSERT_EQ(behind.received.size(), 1u);
  EXPECT_EQ(behind.received[0].x, 10);
  EXPECT_EQ(behind.received[0].bounds.intCell(0), 10);
  EXPECT_TRUE(ahead.received.empty());
  // The plain task gets no box, hence two for three tasks. Both are empty again once the solution
  // has been handed on.
  EXPECT_EQ(monitor.boxCount(), 2u);
  EXPECT_FALSE(monitor.changed());
  EXPECT_EQ(monitor.box(0), nullptr);
  EXPECT_EQ(monitor.box(1), nullptr);
}

TEST(SolutionBoxMonitorTest, OneSolutionIsTakenByOneReaderOnly) {
  MonitorFixture fixture;
  SolutionBoxMonitor first(fixture.solver, fixture.bus);
  SolutionBoxMonitor second(fixture.solver, fixture.bus);
  const SharedSolution solution = solutionWithX(fixture, 8);
  ScriptedLsTask task(fixture, false, [&](ScriptedLsTask& self) {
    self.find(60);
    send(fixture, solution);
    while (self.received.empty() && self.iterations < 10000000) self.step();
    // One more step after the receipt gives the second monitor the chance to deliver too, which
    // would make the received list longer than one.
    self.step();
  });
  TaskGroup group(1, SchedulerKind::TickSlices, 10);
  group.addTask(task);
  group.addMonitor(first);
  group.addMonitor(second);
  runGroup(group);
  ASSERT_EQ(task.received.size(), 1u);
  EXPECT_EQ(task.received[0].x, 8);
  EXPECT_FALSE(second.changed());
  EXPECT_EQ(second.box(0), nullptr);
}

struct ApplyCase {
  const char* name;
  std::int64_t ownX;  // -1: the task has no solution yet
  std::int64_t boxX;
  bool received;
};

TEST(SolutionBoxMonitorTest, UpdateReplacesOnlyAStrictlyWorseOwnSolution) {
  const std::vector<ApplyCase> cases = {
      {"worse own solution", 20, 10, true},
      {"no own solution", -1, 10, true},
      {"equal own solution", 10, 10, false},
      {"better own solution", 5, 10, false},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    ScriptedLsTask task(fixture, false);
    // Without a call to find the task has no solution to compare with, and the box is then
    // expected to be taken over.
    if (c.ownX >= 0) task.find(c.ownX);
    auto box = std::make_shared<BSolutionDescriptor>(fixture.model());
    box->decisions.setIntClamped(0, c.boxX);
    box->bounds = fixture.feasible(c.boxX);
    BoxMonitorUpdate(box, 1e-4).apply(task);
    EXPECT_EQ(task.received.size(), c.received ? 1u : 0u);
    PlainTask plain;
    BoxMonitorUpdate(box, 1e-4).apply(plain);  // not a local-search task: nothing
  }
}

}  // namespace
}  // namespace vorlan
