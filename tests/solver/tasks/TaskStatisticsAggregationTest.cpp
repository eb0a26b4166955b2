/*
 * Runs small task groups under a monitor that folds the tasks' counters into a solver's
 * statistics, and compares the result with totals worked out by hand. Scripted tasks publish
 * counters and one of them raises the monitor's `due` flag; `check` reports the flag, and
 * `synchronise` then folds, takes a snapshot and requests the stop that ends the waiting scripts.
 * Snapshots are taken inside the monitor's callbacks and compared once `runGroup` has returned.
 * The last test calls the aggregation directly, without a run.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "solver/reports/BStatistics.h"
#include "solver/MonitorTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace task_statistics_aggregation_test {

using namespace monitortest;
using Counters = std::map<std::string, std::int64_t>;

// Both sides of the map comparisons are built from this list, so a counter used in a test must be
// listed here: one that is only published would go unnoticed, and one that is only expected would
// make the maps differ.
constexpr std::array<const char*, 6> kCounters = {"nbIterations",     "nbMoves",           "nbAcceptedMoves",
                                                  "nbImprovingMoves", "nbInfeasibleMoves", "nbRejectedMoves"};

Counters solverCounters(BStatistics& statistics) {
  Counters values;
  for (const char* name : kCounters) values[name] = statistics.getLlong(name);
  return values;
}

// Folds the statistics when a task asks for it, at the start and at the end
// of the run; `takesPart` chooses the tasks that get a token.
class AggregatingMonitor final : public TaskMonitor {
public:
  explicit AggregatingMonitor(MonitorFixture& fixture) : fixture_(fixture) {}

  void onStart(TaskGroup& group) override {
    if (aggregateAtStart) {
      group.aggregateStatistics(fixture_.solver);
      atStart = solverCounters(fixture_.statistics());
    }
  }
  void onEnd(TaskGroup& group) override {
    group.aggregateStatistics(fixture_.solver);
    atEnd = solverCounters(fixture_.statistics());
  }
  void onFailure(TaskGroup&) override {}
  std::unique_ptr<Token> makeToken(TaskContext& context) override {
    // An empty `takesPart` gives every task a token, which is what the tests that leave it unset
    // rely on.
    if (takesPart && !takesPart(context.task())) return nullptr;
    return std::make_unique<StatelessTaskMonitorToken>();
  }
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext&) override { return nullptr; }
  // The answer depends on neither the context nor the token, so a check for any token holder can
  // report the request.
  bool check(TaskContext&, Token&) override { return due.load(); }
  // The snapshot is written before `syncs` goes up, because another thread may wait on `syncs` and
  // then let a busy task go on. Clearing `due` keeps later checks from asking for a second
  // synchronisation.
  void synchronise(TaskGroup& group) override {
    group.aggregateStatistics(fixture_.solver);
    atSync = solverCounters(fixture_.statistics());
    due = false;
    ++syncs;
    group.requestStop();
  }

  bool aggregateAtStart = false;
  std::function<bool(Task&)> takesPart;
  // Atomic because task scripts set it while `check` reads it, and `syncs` because a test thread
  // polls it during the run.
  std::atomic<bool> due{false};
  std::atomic<int> syncs{0};
  Counters atStart;
  Counters atSync;
  Counters atEnd;

private:
  MonitorFixture& fixture_;
};

// Publishes `counters` as the task's statistics, then waits for the stop.
MonitoredTask::Script publishing(Counters counters, AggregatingMonitor& monitor, bool asksForSync) {
  return [counters, &monitor, asksForSync](MonitoredTask& task) {
    for (const auto& [name, value] : counters) task.stats().addLlong(name, value);
    if (asksForSync) monitor.due = true;
    task.yieldUntilStopped();
  };
}

// Builds a complete map to compare with a snapshot: `{{"nbMoves", 17}}` becomes six entries, with
// nbMoves at 17 and the other five at 0.
Counters zeroCountersWith(const Counters& changes) {
  Counters all;
  for (const char* name : kCounters) all[name] = 0;
  for (const auto& [name, value] : changes) all[name] = value;
  return all;
}

struct AggregationCase {
  const char* name;
  std::vector<Counters> tasks;  // the statistics each task publishes (MonitoredTask also has nbIterations 0)
  Counters before;              // the solver's counters before the run
  Counters expected;            // counters not listed stay at 0
};

// Iterations combine by maximum (100 and 250 give 250), moves by sum (40 and 60 give 100). The
// result only raises the solver's value: two tasks with 5 moves give 10, so a solver already at 11
// keeps 11.
TEST(TaskStatisticsAggregationTest, FoldsTheParticipantsCountersIntoTheSolversOnes) {
  const std::vector<AggregationCase> cases = {
      {"largest iteration count", {{{"nbIterations", 100}}, {{"nbIterations", 250}}}, {}, {{"nbIterations", 250}}},
      {"summed moves",
       {{{"nbAcceptedMoves", 10}, {"nbMoves", 40}}, {{"nbAcceptedMoves", 20}, {"nbMoves", 60}}},
       {},
       {{"nbAcceptedMoves", 30}, {"nbMoves", 100}}},
      {"every move counter",
       {{{"nbImprovingMoves", 1}, {"nbInfeasibleMoves", 2}, {"nbRejectedMoves", 3}},
        {{"nbImprovingMoves", 4}, {"nbInfeasibleMoves", 5}, {"nbRejectedMoves", 6}}},
       {},
       {{"nbImprovingMoves", 5}, {"nbInfeasibleMoves", 7}, {"nbRejectedMoves", 9}}},
      {"a counter no task reports stays",
       {{{"nbAcceptedMoves", 10}}, {{"nbAcceptedMoves", 20}}},
       {{"nbMoves", 7}},
       {{"nbAcceptedMoves", 30}, {"nbMoves", 7}}},
      {"smaller totals leave the solver's values",
       {{{"nbIterations", 100}, {"nbMoves", 5}}, {{"nbIterations", 250}, {"nbMoves", 5}}},
       {{"nbIterations", 500}, {"nbMoves", 11}},
       {{"nbIterations", 500}, {"nbMoves", 11}}},
      {"only the tasks that report a counter", {{{"nbMoves", 8}}, {}, {{"nbMoves", 9}}}, {}, {{"nbMoves", 17}}},
  };
  for (const AggregationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps the counters of one case out of the next.
    MonitorFixture fixture;
    for (const auto& [name, value] : c.before) fixture.statistics().raiseCounter(name, value);
    AggregatingMonitor monitor(fixture);
    std::vector<std::unique_ptr<MonitoredTask>> tasks;
    for (std::size_t i = 0; i < c.tasks.size(); ++i) {
      // Only the first task asks for a synchronisation, which is why exactly one is expected
      // below.
      tasks.push_back(std::make_unique<MonitoredTask>(publishing(c.tasks[i], monitor, i == 0)));
    }
    // Adds a participant with no counters of its own; the expected totals must come out the same
    // with it in the group.
    PlainTask withoutStatistics([](PlainTask& t) { t.yieldUntilStopped(); });
    TaskGroup group(c.tasks.size() + 1, SchedulerKind::TickSlices, 10);
    for (auto& task : tasks) group.addTask(*task);
    group.addTask(withoutStatistics);
    group.addMonitor(monitor);
    runGroup(group);
    EXPECT_EQ(monitor.syncs, 1);
    EXPECT_EQ(monitor.atSync, zeroCountersWith(c.expected));
  }
}

TEST(TaskStatisticsAggregationTest, WhileRunningReadsOnlyParkedAndFinishedTasks) {
  MonitorFixture fixture;
  AggregatingMonitor monitor(fixture);
  std::atomic<bool> released{false};
  MonitoredTask finished([](MonitoredTask& t) { t.stats().addLlong("nbMoves", 1); });
  MonitoredTask running([&released](MonitoredTask& t) {
    t.stats().addLlong("nbMoves", 100);
    // Busy on its own thread, without a token: the aggregation must not read it.
    while (!released) std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  // The script of `parkedA` needs the group, which is built after the tasks, so it goes through
  // this pointer; it must be set before `runGroup` starts the scripts.
  TaskGroup* groupSeen = nullptr;
  MonitoredTask parkedA([&](MonitoredTask& t) {
    t.stats().addLlong("nbMoves", 10);
    // The finished task must be Finished when the monitor synchronises.
    while (groupSeen->contexts()[0]->state() != TaskContext::State::Finished) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    monitor.due = true;
    t.yieldUntilStopped();
  });
  MonitoredTask parkedB([](MonitoredTask& t) {
    t.stats().addLlong("nbMoves", 1000);
    t.yieldUntilStopped();
  });
  // `running` must stay without a token: it leaves its loop only after a synchronisation, so one
  // that waited for it to park would never happen.
  monitor.takesPart = [&](Task& task) { return &task == &parkedA || &task == &parkedB; };
  TaskGroup group(4, SchedulerKind::TickSlices, 10);
  groupSeen = &group;
  // Must be added first, since `parkedA` looks up its state as `contexts()[0]`.
  group.addTask(finished);
  group.addTask(running);
  group.addTask(parkedA);
  group.addTask(parkedB);
  group.addMonitor(monitor);
  // Started before `runGroup`, which cannot return until `running` ends, and `running` ends only
  // once this thread sets `released`.
  std::thread releaser([&] {
    while (monitor.syncs == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    released = true;
  });
  runGroup(group);
  releaser.join();
  // Each task publishes a different power of ten, so a wrong total shows which task was missed or
  // added: 1011 lacks just the 100 of `running`. The later fold at the end gives 1111, not 1011 +
  // 1111 = 2122, so folding again does not count moves twice.
  EXPECT_EQ(monitor.atSync.at("nbMoves"), 1 + 10 + 1000);
  // After the run every task of the group counts.
  EXPECT_EQ(monitor.atEnd.at("nbMoves"), 1 + 100 + 10 + 1000);
}

TEST(TaskStatisticsAggregationTest, BeforeTheRunReadsEveryTask) {
  MonitorFixture fixture;
  AggregatingMonitor monitor(fixture);
  monitor.aggregateAtStart = true;
  MonitoredTask first;
  MonitoredTask second;
  // The counters are filled before the run so that the fold in `onStart` finds them: the larger of
  // 40 and 30 is 40, and the 3 rejected moves come from `second` alone.
  first.stats().addLlong("nbIterations", 40);
  second.stats().addLlong("nbIterations", 30);
  second.stats().addLlong("nbRejectedMoves", 3);
  TaskGroup group(2, SchedulerKind::TickSlices, 10);
  group.addTask(first);
  group.addTask(second);
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(monitor.atStart, zeroCountersWith({{"nbIterations", 40}, {"nbRejectedMoves", 3}}));
}

TEST(TaskStatisticsAggregationTest, SolverWithoutLocalStatisticsIsLeftAlone) {
  TestSolver solver;
  // Checks the precondition first, as the final expectation would mean nothing if the solver
  // already had statistics.
  ASSERT_EQ(solver.statistics(), nullptr);
  MonitoredTask task;
  task.stats().addLlong("nbMoves", 5);
  TaskGroup group(1, SchedulerKind::TickSlices, 10);
  group.addTask(task);
  // The task does have moves to report, so the fold has input but no destination; it must return
  // without creating statistics on the solver.
  group.aggregateStatistics(solver);
  EXPECT_EQ(solver.statistics(), nullptr);
}

}  // namespace
}  // namespace vorlan
