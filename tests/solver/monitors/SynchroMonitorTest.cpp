#include "solver/monitors/SynchroMonitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "solver/tasks/LsTask.h"
#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskContext.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace synchro_monitor_test {

using namespace monitortest;

bool withoutRepair(const LsTask& task) { return !task.hasFloatsRepairer(); }

TEST(SynchroMonitorTest, TokensGoToTheClusterOnlyWhenAPeriodIsSet) {
  for (const std::int64_t period : {0, 1000}) {
    SCOPED_TRACE(period);
    MonitorFixture f;
    f.solver.parameters().setLlong("syncIterations", period);
    SynchroMonitor<LsTask> monitor(f.solver, withoutRepair);
    TaskGroup group(1, SchedulerKind::TickSlices, 10);
    monitor.onStart(group);
    EXPECT_EQ(monitor.period(), period);
    EXPECT_EQ(monitor.nextPoint(), period);

    ScriptedLsTask plain(f, false);
    ScriptedLsTask repairing(f, true);
    MonitoredTask other;
    TaskContext plainContext(group, plain, SchedulerKind::TickSlices);
    TaskContext repairingContext(group, repairing, SchedulerKind::TickSlices);
    TaskContext otherContext(group, other, SchedulerKind::TickSlices);
    EXPECT_EQ(monitor.makeToken(plainContext) != nullptr, period > 0);
    EXPECT_EQ(monitor.makeToken(repairingContext), nullptr);
    EXPECT_EQ(monitor.makeToken(otherContext), nullptr);
  }
}

// Three local-search tasks without floats repair stop every 1000
// iterations, counted from the largest count of the last synchronisation;
// each time all of them take over the best solution. A task with floats
// repair runs on untouched.
TEST(SynchroMonitorTest, TheClusterMeetsEveryPeriodAndTakesOverTheBestSolution) {
  MonitorFixture f;
  f.solver.parameters().setLlong("syncIterations", 1000);
  SynchroMonitor<LsTask> monitor(f.solver, withoutRepair);
  std::vector<std::int64_t> pointsSeen;  // by the first task after each of its synchronisations
  const auto searchTo = [](std::int64_t total, ScriptedLsTask& task) {
    while (task.iterations < total) task.step();
  };
  ScriptedLsTask first(f, false, [&](ScriptedLsTask& task) {
    task.find(5);
    while (task.iterations < 2500) {
      const std::size_t before = task.synchronisedWith.size();
      task.step();
      if (task.synchronisedWith.size() != before) pointsSeen.push_back(monitor.nextPoint());
    }
  });
  ScriptedLsTask best(f, false, [&](ScriptedLsTask& task) {
    task.find(3);
    searchTo(1500, task);
  });
  ScriptedLsTask third(f, false, [&](ScriptedLsTask& task) {
    task.find(7);
    searchTo(2200, task);
  });
  ScriptedLsTask repairing(f, true, [&](ScriptedLsTask& task) {
    task.find(1);
    searchTo(5000, task);
  });
  TaskGroup group(4, SchedulerKind::TickSlices, 10);
  for (ScriptedLsTask* task : {&first, &best, &third, &repairing}) group.addTask(*task);
  group.addMonitor(monitor);

  runGroup(group);

  // At 1000 all three meet; at 2000 the first and third meet, the best one
  // (finished at 1500) still counting.
  EXPECT_EQ(pointsSeen, (std::vector<std::int64_t>{2000, 3000}));
  for (ScriptedLsTask* task : {&first, &best, &third}) {
    EXPECT_EQ(task->synchronisedWith, (std::vector<LsTask*>{&best, &best}));
  }
  EXPECT_TRUE(repairing.synchronisedWith.empty());
  EXPECT_EQ(repairing.iterations, 5000);
}

// The first task is the best until a later one compares better; equal
// solutions are told apart by the iteration counts.
TEST(SynchroMonitorTest, TheBestTaskIsTheFirstUnlessALaterOneComparesBetter) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> found;  // each task's objective value, minimised
    std::vector<std::int64_t> iterations;
    std::size_t best;
  };
  const std::vector<Case> cases = {
      {"the better solution", {4, 2, 3}, {1000, 1000, 1000}, 1},
      {"equal solutions: more iterations", {4, 4, 4}, {1000, 1200, 1100}, 1},
      {"all equal: the first", {4, 4, 4}, {1000, 1000, 1000}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture f;
    f.solver.parameters().setLlong("syncIterations", 1000);
    SynchroMonitor<LsTask> monitor(f.solver, withoutRepair);
    std::vector<std::unique_ptr<ScriptedLsTask>> tasks;
    for (std::size_t i = 0; i < c.found.size(); ++i) {
      const std::int64_t found = c.found[i];
      const std::int64_t total = c.iterations[i];
      tasks.push_back(std::make_unique<ScriptedLsTask>(f, false, [found, total](ScriptedLsTask& task) {
        task.find(found);
        task.iterations = total - 1;
        task.step();  // reaches the point, and ends after the synchronisation
      }));
    }
    TaskGroup group(c.found.size(), SchedulerKind::TickSlices, 10);
    for (const auto& task : tasks) group.addTask(*task);
    group.addMonitor(monitor);

    runGroup(group);

    for (const auto& task : tasks) {
      ASSERT_EQ(task->synchronisedWith.size(), 1u);
      EXPECT_EQ(task->synchronisedWith[0], tasks[c.best].get());
    }
  }
}

}  // namespace
}  // namespace vorlan
