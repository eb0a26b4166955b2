// What the group does on its own clock, whatever its tasks do: clock-driven
// monitors are served while a task does not poll, tasks that do not answer
// a stop are reported, and shared workers are cut by the tasks' shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/FakeClock.h"
#include "solver/SolverTaskTestSupport.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/monitors/LimitMonitors.h"

namespace vorlan {
namespace task_group_clock_test {

using namespace std::chrono_literals;

// Spins until `done()` holds, without ever yielding to the group, as a task
// deep inside a dependency does; false after the timeout.
template <typename Done>
bool spinUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

class BodyTask : public Task {
public:
  BodyTask(const char* name, double share, std::function<void(BodyTask&)> body)
      : name_(name), share_(share), body_(std::move(body)) {}

  void run() override { body_(*this); }
  void stop() override { ++stops; }
  double timeShare() const noexcept override { return share_; }
  const char* displayName() const noexcept override { return name_; }

  std::atomic<int> stops{0};

private:
  const char* name_;
  double share_;
  std::function<void(BodyTask&)> body_;
};

// Due at once (forced time 0) until its first synchronisation; records the
// participants it was given and whether the synchronisation was forced.
class DueMonitor : public TaskMonitor {
public:
  void onStart(TaskGroup&) override {}
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  std::unique_ptr<Token> makeToken(TaskContext&) override { return std::make_unique<Token>(); }
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext&) override { return nullptr; }
  bool check(TaskContext&, Token&) override { return syncs.load() == 0; }
  void synchronise(TaskGroup& group) override {
    participants = group.participants();
    forced = group.forcedSynchronisation();
    ++syncs;
  }
  std::int64_t forcedTime() const override { return syncs.load() == 0 ? 0 : kNoForcedTime; }

  std::atomic<int> syncs{0};
  std::vector<Task*> participants;
  bool forced = false;
};

TEST(TaskGroupClockTest, ADueMonitorIsServedWhileATaskDoesNotPoll) {
  TaskGroup group(2, SchedulerKind::TimeSlices, 50'000);
  DueMonitor monitor;
  group.addMonitor(monitor);
  BodyTask polling("polling", 1.0, [&](BodyTask& task) {
    while (monitor.syncs.load() == 0 && task.stops.load() == 0) task.yield();
  });
  bool sawSync = false;
  BodyTask busy("busy", 1.0, [&](BodyTask&) { sawSync = spinUntil([&] { return monitor.syncs.load() > 0; }); });
  group.addTask(polling);
  group.addTask(busy);
  runGroup(group);
  EXPECT_TRUE(sawSync) << "the monitor waited for the task that never polls";
  EXPECT_EQ(monitor.syncs.load(), 1);
  EXPECT_TRUE(monitor.forced);
  // The busy task was running: a forced synchronisation never hands it over.
  EXPECT_EQ(std::count(monitor.participants.begin(), monitor.participants.end(), &busy), 0);
}

TEST(TaskGroupClockTest, TheTimeLimitStopsAGroupWhoseOnlyTaskNeverPolls) {
  test::FakeClock clock;
  TaskGroup group(1, SchedulerKind::TimeSlices, 50'000, clock.source());
  TimeLimitMonitor limit(5);
  group.addMonitor(limit);
  bool sawStop = false;
  BodyTask busy("busy", 1.0, [&](BodyTask&) {
    clock.advance(6s);
    sawStop = spinUntil([&] { return group.stopRequested(); });
  });
  group.addTask(busy);
  runGroup(group);
  EXPECT_TRUE(sawStop) << "the time limit waited for the task to poll";
}

TEST(TaskGroupClockTest, ATaskThatDoesNotAnswerTheStopIsReportedByName) {
  TaskGroup group(2, SchedulerKind::TimeSlices, 50'000);
  std::mutex mutex;
  std::vector<std::string> reported;
  std::atomic<bool> anyReport{false};
  group.setUnresponsiveTaskReporter([&](const std::string& name) {
    std::lock_guard lock(mutex);
    reported.push_back(name);
    anyReport = true;
  });
  BodyTask quick("quick", 1.0, [&](BodyTask& task) {
    group.requestStop();
    while (task.stops.load() == 0) task.yield();
  });
  bool sawReport = false;
  BodyTask deaf("deaf", 1.0, [&](BodyTask&) { sawReport = spinUntil([&] { return anyReport.load(); }); });
  group.addTask(quick);
  group.addTask(deaf);
  runGroup(group);
  EXPECT_TRUE(sawReport);
  EXPECT_EQ(reported, std::vector<std::string>{"deaf"});
}

// Counts the task threads that started, before any of them is granted.
class StartCounter : public ThreadCallback {
public:
  void onThreadStart() override { ++started; }
  void onThreadEnd() override {}
  std::atomic<int> started{0};
};

// Tick slices make the turns exact: each task gets its share of the slice.
TEST(TaskGroupClockTest, SharedWorkersAreCutByTheTasksShares) {
  struct Case {
    double shareA;
    double shareB;
    int runA;  // steps of A in one turn
    int runB;
  };
  const Case cases[] = {{1.0, 0.25, 40, 10}, {0.5, 1.0, 20, 40}, {1.0, 2.0, 40, 40}, {1.0, 0.0, 40, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shares " << c.shareA << " and " << c.shareB);
    TaskGroup group(1, SchedulerKind::TickSlices, 40);
    std::mutex logMutex;
    std::vector<int> log;
    StartCounter threads;
    group.addThreadCallback(threads);
    auto body = [&](int id, int steps) {
      return [&, id, steps](BodyTask& task) {
        // Both threads are under way before the first turn ends.
        if (!spinUntil([&] { return threads.started.load() == 2; })) throw std::runtime_error("threads");
        for (int k = 0; k < steps; ++k) {
          {
            std::lock_guard lock(logMutex);
            log.push_back(id);
          }
          task.yield();
        }
      };
    };
    BodyTask a("a", c.shareA, body(0, 2 * c.runA));
    BodyTask b("b", c.shareB, body(1, 2 * c.runB));
    group.addTask(a);
    group.addTask(b);
    runGroup(group);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(2 * (c.runA + c.runB)));
    std::vector<int> expected;
    const int first = log[0];
    for (int round = 0; round < 2; ++round) {
      for (int id : {first, 1 - first}) expected.insert(expected.end(), id == 0 ? c.runA : c.runB, id);
    }
    EXPECT_EQ(log, expected);
  }
}

// A task that keeps its worker far past its slice pays for it: on one
// worker, the others get their share of the time all the same. On a fake
// clock the accounts are exact: the hog keeps the worker for 10 slices in
// one turn, so the steady task, which yields at the end of each slice, runs
// 10 turns before the hog's next one.
TEST(TaskGroupClockTest, ATaskThatOverrunsItsSliceWaitsForTheOthersToCatchUp) {
  test::FakeClock clock;
  TaskGroup group(1, SchedulerKind::TimeSlices, 1000, clock.source());
  StartCounter threads;
  group.addThreadCallback(threads);
  std::mutex logMutex;
  std::vector<int> log;
  const auto note = [&](int id) {
    std::lock_guard lock(logMutex);
    log.push_back(id);
  };
  BodyTask hog("hog", 1.0, [&](BodyTask& task) {
    if (!spinUntil([&] { return threads.started.load() == 2; })) throw std::runtime_error("threads");
    for (int turn = 0; turn < 2; ++turn) {
      note(0);
      clock.advance(10ms);
      task.yield();
    }
  });
  BodyTask steady("steady", 1.0, [&](BodyTask& task) {
    if (!spinUntil([&] { return threads.started.load() == 2; })) throw std::runtime_error("threads");
    for (int k = 0; k < 30; ++k) {
      note(1);
      clock.advance(1ms);
      task.yield();
    }
  });
  group.addTask(hog);
  group.addTask(steady);
  runGroup(group);
  const auto first = std::find(log.begin(), log.end(), 0);
  ASSERT_NE(first, log.end());
  const auto second = std::find(first + 1, log.end(), 0);
  ASSERT_NE(second, log.end());
  EXPECT_GE(std::count(first, second, 1), 9) << "the hog's overrun was not charged";
}

}  // namespace task_group_clock_test
}  // namespace vorlan
