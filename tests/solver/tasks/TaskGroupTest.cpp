/*
 * Runs groups of scripted tasks and checks how a group shares its workers, parks tasks for
 * monitors, stops, fails and starts again. Each task runs on its own thread, and its yields and
 * sleeps are the points where it gives way to others, meets monitors and hears of stops. Which
 * task is granted first is not fixed, so order checks take the first logged id as their origin.
 * Scripts report trouble by throwing, which the group turns into a stop of the other tasks and a
 * rethrow to the caller.
 */
#include "solver/tasks/TaskGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/FakeClock.h"
#include "core/TraceContext.h"
#include "solver/SolverTaskTestSupport.h"

namespace vorlan {
namespace task_group_test {

using namespace std::chrono_literals;
using State = TaskContext::State;

// Only matters when a test fails: a correct run never comes near it.
constexpr auto kTimeout = 10s;

// Spins until `done()` holds; false after the timeout.
template <typename Done>
bool waitUntil(Done done) {
  // The steady clock is immune to changes of the system time. The condition is tested before the
  // deadline, so one that already holds succeeds at once.
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50us);
  }
  return true;
}

// The pointer must not be null. An exception that does not derive from std::exception is not
// caught here and leaves the function.
std::string messageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A task whose whole search is the test's script; counts its stop requests.
class ScriptTask : public Task {
public:
  explicit ScriptTask(std::function<void(ScriptTask&)> body = {}) : body_(std::move(body)) {}

  void run() override {
    // Recorded before the script starts, so that updates, pre-execution work and post-run actions
    // can compare their own thread with it.
    threadId = std::this_thread::get_id();
    ++runs;
    if (body_) body_(*this);
  }
  // Counting is all a stop does: a script that does not look at the counter runs on, so each
  // script has to decide how it reacts.
  void stop() override { ++stops; }

  // Yields until the group stops the task; throws if it never does.
  void yieldUntilStopped() {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (stops == 0) {
      // Throwing turns a stop that never arrives into a failure of the group, with a message,
      // where a plain loop would hang the test.
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never stopped");
      yield();
    }
  }

  int id = 0;  // position given by makeTasks
  std::atomic<int> runs{0};
  std::atomic<int> stops{0};
  std::thread::id threadId;  // the thread of the last run

private:
  std::function<void(ScriptTask&)> body_;
};

// Every operation scripted by the test; counts the group-side calls.
class ScriptMonitor : public TaskMonitor {
public:
  // Hides the base class's type of the same name, hence the qualified TaskMonitor::Token in the
  // signatures below.
  struct Token : TaskMonitor::Token {
    explicit Token(ScriptTask& t) : task(t) {}
    ScriptTask& task;
  };
  struct Work : PreExecWork {
    explicit Work(ScriptMonitor& m) : monitor(m) {}
    void run(Task& task) override {
      ++monitor.preExecRuns;
      // Mismatches are counted and not asserted on the spot; the test checks for zero once the run
      // is over.
      if (std::this_thread::get_id() != static_cast<ScriptTask&>(task).threadId) ++monitor.wrongThreads;
    }
    ScriptMonitor& monitor;
  };

  void onStart(TaskGroup& group) override {
    ++starts;
    if (onStartScript) onStartScript(group);
  }
  void onEnd(TaskGroup&) override { ++ends; }
  void onFailure(TaskGroup&) override { ++failures; }
  std::unique_ptr<TaskMonitor::Token> makeToken(TaskContext& context) override {
    auto& task = static_cast<ScriptTask&>(context.task());
    // A null token leaves the task out of this monitor. Without a script nobody takes part, so a
    // monitor used as it stands sees its start and end but no check.
    if (!takesPart || !takesPart(task)) return nullptr;
    return std::make_unique<Token>(task);
  }
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext&) override {
    return std::make_unique<Work>(*this);
  }
  bool check(TaskContext& context, TaskMonitor::Token& token) override {
    ++checks;
    // The downcast relies on makeToken creating no other token type. Without a script the monitor
    // is never due.
    return checkScript && checkScript(context, static_cast<Token&>(token).task);
  }
  void synchronise(TaskGroup& group) override {
    // Counted before the script runs, so the script sees the number of the current
    // synchronisation, starting at 1.
    ++syncs;
    if (syncScript) syncScript(group);
  }

  std::function<void(TaskGroup&)> onStartScript;
  std::function<bool(ScriptTask&)> takesPart;
  std::function<bool(TaskContext&, ScriptTask&)> checkScript;
  std::function<void(TaskGroup&)> syncScript;
  int starts = 0;
  int ends = 0;
  int failures = 0;
  int syncs = 0;
  std::atomic<int> checks{0};
  // The work runs on the participants' own threads, and two of them may be counting at the same
  // moment.
  std::atomic<int> preExecRuns{0};
  std::atomic<int> wrongThreads{0};
};

// Counts the starts and ends of task threads, and the calls made on the
// thread that runs the group.
class CountingCallback : public ThreadCallback {
public:
  void onThreadStart() override {
    if (std::this_thread::get_id() == caller) ++onCaller;
    ++started;
  }
  void onThreadEnd() override {
    if (std::this_thread::get_id() == caller) ++onCaller;
    ++ended;
  }
  // Taken on the thread that builds the callback, so onCaller tells something about the group when
  // that same thread calls run.
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::atomic<int> onCaller{0};
};

// Collects trace text from any thread.
class RecordingHandler : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override {
    std::lock_guard lock(mutex_);
    text_.append(text, static_cast<std::size_t>(length));
  }
  std::string text() const {
    // Returns a copy made under the lock, so the caller can search it while other threads go on
    // writing.
    std::lock_guard lock(mutex_);
    return text_;
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Installs a trace context on task threads, as a solver does.
class TraceInstaller : public ThreadCallback {
public:
  explicit TraceInstaller(TraceContext& context) : context_(context) {}
  // The thread keeps a bare pointer, so the context has to outlive the thread's work; onThreadEnd
  // takes the pointer away again.
  void onThreadStart() override { setCurrentTraceContext(&context_); }
  void onThreadEnd() override { setCurrentTraceContext(nullptr); }

private:
  TraceContext& context_;
};

// Holds every caller until `count` of them arrived; throws after the timeout.
class Gate {
public:
  explicit Gate(int count) : count_(count) {}
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    // The predicate covers spurious wake-ups and lets the last arrival through without waiting:
    // with a count of 3, the third caller finds 3 >= 3 and goes on.
    if (!cv_.wait_for(lock, kTimeout, [this] { return arrived_ >= count_; })) {
      throw std::runtime_error("gate timed out");
    }
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
  const int count_;
};

// Each task gets its own copy of the body, but whatever the body captured by reference is shared
// by all of them and needs its own protection.
std::vector<std::unique_ptr<ScriptTask>> makeTasks(int count, const std::function<void(ScriptTask&)>& body) {
  std::vector<std::unique_ptr<ScriptTask>> tasks;
  for (int i = 0; i < count; ++i) {
    tasks.push_back(std::make_unique<ScriptTask>(body));
    tasks.back()->id = i;
  }
  return tasks;
}

// The group is handed references while the vector keeps ownership, so the tasks must stay alive
// for the run. They are added in index order, which fixes their launch order.
void addAll(TaskGroup& group, const std::vector<std::unique_ptr<ScriptTask>>& tasks) {
  for (const auto& task : tasks) group.addTask(*task);
}

TEST(TaskGroupTest, GroupWithoutTasksStartsAndEndsItsMonitors) {
  TaskGroup group(2, SchedulerKind::TimeSlices, 50000);
  ScriptMonitor monitor;
  group.addMonitor(monitor);
  runGroup(group);
  EXPECT_EQ(monitor.starts, 1);
  EXPECT_EQ(monitor.ends, 1);
  EXPECT_EQ(monitor.failures, 0);
  EXPECT_FALSE(group.running());
}

TEST(TaskGroupTest, StopInOnStartLaunchesNoTask) {
  TaskGroup group(2, SchedulerKind::TimeSlices, 50000);
  ScriptMonitor monitor;
  // The request comes before any task is launched, so no thread may start; the monitor still gets
  // its matching end.
  monitor.onStartScript = [](TaskGroup& g) { g.requestStop(); };
  CountingCallback threads;
  ScriptTask task;
  group.addMonitor(monitor);
  group.addThreadCallback(threads);
  group.addTask(task);
  runGroup(group);
  EXPECT_EQ(task.runs, 0);
  EXPECT_EQ(threads.started, 0);
  EXPECT_EQ(monitor.ends, 1);
  // The group must leave no link to itself in the task, which may outlive it or join another run.
  EXPECT_TRUE(task.callbacks().empty());
}

TEST(TaskGroupTest, StopRequestedBeforeRunIsCleared) {
  TaskGroup group(1, SchedulerKind::TimeSlices, 50000);
  ScriptTask task([](ScriptTask& t) {
    t.runStarting();
    // Three polls give a leftover stop ample chance to arrive; stops staying at 0 shows that the
    // start of the run cleared it.
    for (int i = 0; i < 3; ++i) t.yield();
    t.runEnding();
  });
  group.addTask(task);
  group.requestStop();
  runGroup(group);
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(task.stops, 0);
}

// The group keeps the moment of the first stop of its run: a second request
// leaves it, and the next run starts without one.
TEST(TaskGroupTest, TheFirstStopsMomentIsKeptForTheRun) {
  TaskGroup group(1, SchedulerKind::TimeSlices, 50000);
  int run = 0;
  std::optional<SteadyTimePoint> before;
  std::optional<SteadyTimePoint> first;
  std::optional<SteadyTimePoint> later;
  std::optional<SteadyTimePoint> nextRun;
  SteadyTimePoint asked;
  SteadyTimePoint answered;
  ScriptTask task([&](ScriptTask& t) {
    t.runStarting();
    // The same task serves both runs: the first asks for a stop and notes its moment, the second
    // notes what is left of it.
    if (++run == 1) {
      before = group.stopRequestedAt();
      asked = std::chrono::steady_clock::now();
      group.requestStop();
      first = group.stopRequestedAt();
      answered = std::chrono::steady_clock::now();
      // Puts time between the two requests, so that a moment overwritten by the second one would
      // differ from the first.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      group.requestStop();
      later = group.stopRequestedAt();
    } else {
      nextRun = group.stopRequestedAt();
    }
    t.runEnding();
  });
  group.addTask(task);
  // Made outside the run: the reading taken at the start of the first run must not show it.
  group.requestStop();
  runGroup(group);
  EXPECT_FALSE(before.has_value());
  ASSERT_TRUE(first.has_value());
  // The two clock readings around the request enclose the moment the group recorded, so it cannot
  // stem from the request made before the run.
  EXPECT_GE(*first, asked);
  EXPECT_LE(*first, answered);
  EXPECT_EQ(later, first);
  runGroup(group);
  EXPECT_EQ(run, 2);
  EXPECT_FALSE(nextRun.has_value());
}

// Once stopped, the group lets its tasks wind down side by side: on one
// worker, the task that asked for the stop keeps its grant without a poll
// (a long call into a dependency) while the other, waiting for the worker,
// is granted and ends.
TEST(TaskGroupTest, AfterTheStopTasksWindDownSideBySide) {
  TaskGroup group(1, SchedulerKind::TimeSlices, 50000);
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::atomic<bool> otherEndedMeanwhile{false};
  const auto body = [&](ScriptTask& t) {
    // fetch_add returns the old count, so exactly one task sees 0 and plays the one that asks for
    // the stop, whichever was granted first.
    if (started.fetch_add(1) == 0) {
      group.requestStop();
      const auto deadline = std::chrono::steady_clock::now() + kTimeout;
      // The loop does not yield, so on the single worker the other task can end only if the group
      // grants it beside this one. The deadline keeps a failure from hanging.
      while (ended.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Exactly 1, since this task adds itself only afterwards: the one counted is the other task.
      otherEndedMeanwhile = ended.load() == 1;
    }
    ++ended;
    (void)t;
  };
  ScriptTask first(body);
  ScriptTask second(body);
  group.addTask(first);
  group.addTask(second);
  runGroup(group);
  EXPECT_EQ(ended.load(), 2);
  EXPECT_TRUE(otherEndedMeanwhile.load());
}

TEST(TaskGroupTest, ZeroWorkersFailBeforeAnythingRuns) {
  TaskGroup group(0, SchedulerKind::TimeSlices, 50000);
  ScriptMonitor monitor;
  ScriptTask task;
  group.addMonitor(monitor);
  group.addTask(task);
  // The constructor accepts zero workers and the error comes from the run, before the monitor's
  // onStart.
  try {
    runGroup(group);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Number of workers must be positive");
  }
  EXPECT_EQ(monitor.starts, 0);
  EXPECT_EQ(task.runs, 0);
}

// Tasks log their index between yields. With one worker the log shows each
// slice as a run of entries, the slices going round the tasks in launch
// order from whichever task was granted first.
TEST(TaskGroupTest, SlicesGoRoundTheTasks) {
  struct Case {
    const char* name;
    std::uint64_t nbWorkers;
    int nbTasks;
    SchedulerKind kind;
    std::uint64_t slice;
    int steps;     // log entries per task
    int perSlice;  // entries per slice with one worker; 0: order not checked
  };
  // With three ticks and 6 steps the log holds two rounds, such as 000111222 twice. A slice of
  // zero still lets a task make one step per turn, and an hour or endless ticks let it finish all
  // 5 steps in one turn.
  const Case cases[] = {
      {"three ticks", 1, 3, SchedulerKind::TickSlices, 3, 6, 3},
      {"one tick", 1, 3, SchedulerKind::TickSlices, 1, 4, 1},
      {"zero ticks", 1, 3, SchedulerKind::TickSlices, 0, 4, 1},
      {"zero microseconds", 1, 3, SchedulerKind::TimeSlices, 0, 4, 1},
      {"an hour", 1, 3, SchedulerKind::TimeSlices, 3'600'000'000ULL, 5, 5},
      {"endless ticks", 1, 3, SchedulerKind::TickSlices, ~0ULL, 5, 5},
      {"two workers, ticks", 2, 4, SchedulerKind::TickSlices, 2, 20, 0},
      {"two workers, time", 2, 4, SchedulerKind::TimeSlices, 0, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskGroup group(c.nbWorkers, c.kind, c.slice);
    CountingCallback threads;
    group.addThreadCallback(threads);
    std::mutex logMutex;
    std::vector<int> log;
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    std::vector<std::unique_ptr<ScriptTask>> tasks;
    for (int id = 0; id < c.nbTasks; ++id) {
      // The id is captured by value because it is a loop variable. The other captures live in the
      // case's scope, which outlasts the run.
      tasks.push_back(std::make_unique<ScriptTask>([&, id](ScriptTask& t) {
        // Every thread has started before the first slice ends, so that no
        // turn is skipped.
        if (!waitUntil([&] { return threads.started == c.nbTasks; })) throw std::runtime_error("threads");
        for (int k = 0; k < c.steps; ++k) {
          const int now = ++active;
          int most = mostActive;
          // Raises the maximum without a lock: a failed exchange reloads most, so the loop ends
          // once this count is stored or a count at least as high is already there.
          while (now > most && !mostActive.compare_exchange_weak(most, now)) {
          }
          {
            std::lock_guard lock(logMutex);
            log.push_back(id);
          }
          // Has to come before the yield. A task that gave up its worker while still counted would
          // make two look active on one worker.
          --active;
          t.yield();
        }
      }));
    }
    addAll(group, tasks);
    runGroup(group);
    EXPECT_LE(mostActive, static_cast<int>(c.nbWorkers));
    for (int id = 0; id < c.nbTasks; ++id) EXPECT_EQ(std::count(log.begin(), log.end(), id), c.steps);
    if (c.perSlice == 0) continue;
    ASSERT_FALSE(log.empty());
    std::vector<int> expected;
    for (int round = 0; round < c.steps / c.perSlice; ++round) {
      // Rotates from whoever came first: with three tasks and a first entry of 2, each round is
      // expected as 2, 0, 1.
      for (int j = 0; j < c.nbTasks; ++j) expected.insert(expected.end(), c.perSlice, (log[0] + j) % c.nbTasks);
    }
    EXPECT_EQ(log, expected);
  }
}

// Time slices end on the group's clock: a task keeps its worker however
// often it yields until a slice's worth of that clock has passed.
TEST(TaskGroupTest, TimeSlicesEndOnTheGroupClock) {
  test::FakeClock clock;
  TaskGroup group(1, SchedulerKind::TimeSlices, 1000, clock.source());
  CountingCallback threads;
  group.addThreadCallback(threads);
  std::mutex logMutex;
  std::vector<int> log;
  auto tasks = makeTasks(2, [&](ScriptTask& t) {
    if (!waitUntil([&] { return threads.started == 2; })) throw std::runtime_error("threads");
    for (int k = 1; k <= 6; ++k) {
      {
        std::lock_guard lock(logMutex);
        // Logged before the clock moves, so the third entry still belongs to the slice that the
        // following yield ends.
        log.push_back(t.id);
      }
      // Every third step the slice's thousand microseconds pass.
      if (k % 3 == 0) clock.advance(1000us);
      // Steps 1 and 2 come back to the same task because the clock has not moved. At step 3 it has
      // moved by 1000 microseconds, the whole slice, and the worker changes hands.
      t.yield();
    }
  });
  addAll(group, tasks);
  runGroup(group);
  ASSERT_EQ(log.size(), 12u);
  const int first = log[0];
  const int second = 1 - first;
  // Six steps at three per slice give each task two turns, taken alternately.
  const std::vector<int> expected = {first,  first,  first,  second, second, second,
                                     first,  first,  first,  second, second, second};
  EXPECT_EQ(log, expected);
}

TEST(TaskGroupTest, EnoughWorkersNeverShareThem) {
  constexpr int kTasks = 3;
  TaskGroup group(kTasks, SchedulerKind::TickSlices, 1);
  Gate gate(kTasks);
  std::atomic<int> shared{0};
  // Blocking in the gate needs every task on a worker at once.
  auto tasks = makeTasks(kTasks, [&](ScriptTask& t) {
    gate.arriveAndWait();
    for (int i = 0; i < 5; ++i) {
      t.yield();
      // Asked after a yield with a slice of one tick, the point where a group short of workers
      // would be switching tasks.
      if (group.timeSharing()) ++shared;
    }
  });
  addAll(group, tasks);
  runGroup(group);
  EXPECT_EQ(shared, 0);
  for (const auto& task : tasks) EXPECT_EQ(task->runs, 1);
}

TEST(TaskGroupTest, PostRunActionsRunInOrderOnTheTaskThread) {
  struct Record : Task::PostRunAction {
    Record(std::vector<int>& o, int i) : order(o), id(i) {}
    void run(Task& task) override {
      // The actions run after the body has returned but still on its thread, so the id recorded by
      // run must match.
      EXPECT_EQ(std::this_thread::get_id(), static_cast<ScriptTask&>(task).threadId);
      order.push_back(id);
    }
    std::vector<int>& order;
    int id;
  };
  TaskGroup group(1, SchedulerKind::TimeSlices, 50000);
  std::vector<int> order;
  ScriptTask task([](ScriptTask& t) { t.yield(); });
  // The task owns its actions; they hold a reference to the vector, which therefore stands above
  // the task and outlives it.
  task.postRunActions().push_back(std::make_unique<Record>(order, 1));
  task.postRunActions().push_back(std::make_unique<Record>(order, 2));
  group.addTask(task);
  runGroup(group);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Wherever a failure comes from, every task is stopped, every thread ends,
// the monitors hear of it and `run` rethrows it.
TEST(TaskGroupTest, FailureStopsEveryTaskAndIsRethrown) {
  enum class Source { TaskRun, PostRunAction, ThreadStart, ThreadEnd, EventQueue, Synchronise, MakeToken };
  struct Case {
    const char* name;
    Source source;
  };
  const Case cases[] = {
      {"task run", Source::TaskRun},         {"post-run action", Source::PostRunAction},
      {"thread start", Source::ThreadStart}, {"thread end", Source::ThreadEnd},
      {"event queue", Source::EventQueue},   {"synchronise", Source::Synchronise},
      {"make token", Source::MakeToken},
  };
  struct Thrower : Task::PostRunAction {
    void run(Task&) override { throw std::runtime_error("boom"); }
  };
  struct FailingCallback : ThreadCallback {
    explicit FailingCallback(bool s) : atStart(s) {}
    void onThreadStart() override {
      // exchange hands false to a single caller, so one thread throws however many start together.
      // More throws would show up as later failures, which the test expects to be empty.
      if (atStart && !thrown.exchange(true)) throw std::runtime_error("boom");
    }
    void onThreadEnd() override {
      if (!atStart && !thrown.exchange(true)) throw std::runtime_error("boom");
    }
    bool atStart;
    std::atomic<bool> thrown{false};
  };
  struct FailingQueue : EventQueue {
    void processEvents() override {
      if (!thrown) {
        // Set before the throw, so that a further drain while the group winds down does not fail a
        // second time.
        thrown = true;
        throw std::runtime_error("boom");
      }
    }
    bool thrown = false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskGroup group(2, SchedulerKind::TickSlices, 1);
    ScriptMonitor monitor;
    group.addMonitor(monitor);
    FailingCallback callback(c.source == Source::ThreadStart);
    // Added just for its own two cases: in any other case it would throw at the first thread's end
    // and blur the source under test.
    if (c.source == Source::ThreadStart || c.source == Source::ThreadEnd) group.addThreadCallback(callback);
    FailingQueue queue;
    if (c.source == Source::EventQueue) group.addEventQueue(queue);
    if (c.source == Source::Synchronise) {
      monitor.takesPart = [](ScriptTask&) { return true; };
      // Due at every poll, so the first synchronisation comes early in the run and its script
      // throws.
      monitor.checkScript = [](TaskContext&, ScriptTask&) { return true; };
      monitor.syncScript = [](TaskGroup&) { throw std::runtime_error("boom"); };
    }
    int tokens = 0;
    if (c.source == Source::MakeToken) {
      monitor.takesPart = [&tokens](ScriptTask&) {
        // The first task passes and the second throws, so the failure strikes with the tokens
        // partly made. Returning false keeps the earlier task out of the monitor.
        if (++tokens == 2) throw std::runtime_error("boom");
        return false;
      };
    }
    ScriptTask failing([&c](ScriptTask& t) {
      if (c.source == Source::TaskRun) throw std::runtime_error("boom");
      // A post-run action and a thread's end come after the body, so there the body must return at
      // once. In the remaining cases the task stays until the failure stops it.
      if (c.source != Source::PostRunAction && c.source != Source::ThreadEnd) t.yieldUntilStopped();
    });
    if (c.source == Source::PostRunAction) failing.postRunActions().push_back(std::make_unique<Thrower>());
    auto others = makeTasks(2, [](ScriptTask& t) { t.yieldUntilStopped(); });
    group.addTask(failing);
    addAll(group, others);
    try {
      runGroup(group);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "boom");
    }
    EXPECT_TRUE(group.laterFailures().empty());
    // A failed run ends in onFailure and not in onEnd: a monitor hears exactly one of the two.
    EXPECT_EQ(monitor.failures, 1);
    EXPECT_EQ(monitor.ends, 0);
    EXPECT_TRUE(failing.callbacks().empty());
  }
}

// A second failure is usually a consequence of the first: the first one is
// rethrown, the second is kept and written to the builder trace channel.
TEST(TaskGroupTest, FirstFailureIsRethrownAndLaterOnesLogged) {
  TaskGroup group(2, SchedulerKind::TimeSlices, 50000);
  RecordingHandler handler;
  TraceContext trace;
  trace.channel(TraceChannel::Builder) = {1, &handler};
  TraceInstaller installer(trace);
  // The later failure is written through the trace context of the thread it happens on, so the
  // task threads need this one installed.
  group.addThreadCallback(installer);
  ScriptTask first([](ScriptTask&) { throw std::runtime_error("first"); });
  ScriptTask second([](ScriptTask& t) {
    // Waiting for the stop fixes the order of the failures: the stop can come only from the first
    // task's exception.
    t.yieldUntilStopped();  // stopped because the first one failed
    throw std::runtime_error("second");
  });
  group.addTask(first);
  group.addTask(second);
  try {
    runGroup(group);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  // An assertion and not an expectation, because the next line reads element 0.
  ASSERT_EQ(group.laterFailures().size(), 1u);
  EXPECT_EQ(messageOf(group.laterFailures()[0]), "second");
  EXPECT_NE(handler.text().find("Task failure after an earlier one, not rethrown: second\n"), std::string::npos)
      << handler.text();
}

// Nothing but the stop request can wake these tasks: it must end the run.
TEST(TaskGroupTest, StopRequestEndsARunWhereEveryTaskSleeps) {
  struct Case {
    std::uint64_t nbWorkers;
    int nbTasks;
  };
  // One worker for three tasks, a worker for each, and a spare worker beside a single task.
  for (const Case& c : {Case{1, 3}, Case{3, 3}, Case{2, 1}}) {
    SCOPED_TRACE(testing::Message() << c.nbWorkers << " workers, " << c.nbTasks << " tasks");
    TaskGroup group(c.nbWorkers, SchedulerKind::TimeSlices, 0);
    std::atomic<int> evaluations{0};
    std::atomic<int> returned{0};
    auto tasks = makeTasks(c.nbTasks, [&](ScriptTask& t) {
      t.sleep([&] {
        ++evaluations;
        // The predicate never holds, so being woken is not enough to get out of the sleep; the
        // stop has to end it.
        return false;
      });
      ++returned;
    });
    addAll(group, tasks);
    std::thread stopper([&] {
      // Once a task evaluated its predicate every context exists.
      if (waitUntil([&] { return evaluations >= c.nbTasks; }) && waitUntil([&] {
            // The contexts are inspected from outside the group. Waiting until each one is asleep
            // makes sure that the stop meets sleepers and not tasks still on their way.
            const auto& contexts = group.contexts();
            return std::all_of(contexts.begin(), contexts.end(),
                               [](const auto& ctx) { return ctx->state() == State::Sleeping; });
          })) {
        group.requestStop();
        return;
      }
      ADD_FAILURE() << "the tasks never all slept";
      // The stop is made even after a failed wait: otherwise runGroup would not return and the
      // join below would not be reached.
      group.requestStop();
    });
    runGroup(group);
    stopper.join();
    EXPECT_EQ(returned, c.nbTasks);
    // At least one and not exactly one, because a poll after a stop may call stop again.
    for (const auto& task : tasks) EXPECT_GE(task->stops, 1);
  }
}

TEST(TaskGroupTest, MessageWakesASleepingTask) {
  TaskGroup group(2, SchedulerKind::TimeSlices, 50000);
  std::atomic<bool> delivered{false};
  std::atomic<int> evaluations{0};
  ScriptTask sleeper([&](ScriptTask& t) {
    t.sleep([&] {
      ++evaluations;
      return delivered.load();
    });
  });
  ScriptTask sender([&](ScriptTask&) {
    // The sleeper was added first, so its context is the first one.
    TaskContext& target = *group.contexts()[0];
    if (!waitUntil([&] { return target.state() == State::Sleeping; })) throw std::runtime_error("never slept");
    // Must be set before the notification. The other way round, the sleeper could wake, still find
    // false and sleep again with no one left to wake it.
    delivered = true;
    static_cast<MessageListener&>(target).notify();
  });
  group.addTask(sleeper);
  group.addTask(sender);
  runGroup(group);
  // Once before going to sleep and once more after the message; a wake-up for another reason may
  // add to that.
  EXPECT_GE(evaluations, 2);
  EXPECT_EQ(sleeper.stops, 0);
}

// A task waiting until it is the last one left is woken when the others
// end, on one worker or several; alone in its group it is last at once.
TEST(TaskGroupTest, ASleeperWaitingForTheOthersWakesWhenTheyEnd) {
  for (const std::uint64_t nbWorkers : {1u, 3u}) {
    // With no other task the predicate holds at its first evaluation, so the sleeper must return
    // without anybody to wake it.
    for (const int nbOthers : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << nbWorkers << " workers, " << nbOthers << " other tasks");
      TaskGroup group(nbWorkers, SchedulerKind::TimeSlices, 50000);
      std::atomic<int> ended{0};
      std::atomic<bool> sawOthersRunning{false};
      ScriptTask sleeper([&](ScriptTask& t) {
        if (!t.othersFinished()) sawOthersRunning = true;
        t.sleep([&] { return t.othersFinished(); });
        // The others count themselves just before they return, so once they have all finished the
        // sum is complete: 2 for two other tasks.
        EXPECT_EQ(ended.load(), nbOthers);
      });
      group.addTask(sleeper);
      auto others = makeTasks(nbOthers, [&](ScriptTask& t) {
        // Each other task ends only once the sleeper sleeps; it yields
        // meanwhile, so that one worker runs both.
        TaskContext& target = *group.contexts()[0];
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        // Yields between looks because with one worker the sleeper needs that worker to get as far
        // as its sleep.
        while (target.state() != State::Sleeping) {
          if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never slept");
          t.yield();
        }
        ++ended;
      });
      addAll(group, others);
      runGroup(group);
      EXPECT_EQ(sleeper.stops, 0);
      EXPECT_EQ(sawOthersRunning.load(), nbOthers > 0);
    }
  }
}

// Tasks post events and sleep until the queue handled them; the queue is
// drained on the caller's thread, the last time after every task ended.
TEST(TaskGroupTest, EventQueuesAreDrainedOnTheCallersThread) {
  class Queue : public EventQueue {
  public:
    explicit Queue(TaskGroup& g) : group_(g) {}
    void post(int event) {
      {
        std::lock_guard lock(mutex_);
        pending_.push_back(event);
      }
      // Called after the lock is released, so a drain that starts at once on another thread is not
      // held up by this one.
      notifyListeners();
    }
    bool handled(int event) {
      std::lock_guard lock(mutex_);
      return handled_.count(event) != 0;
    }
    void processEvents() override {
      // Touched without the mutex: drains are expected on a single thread, and the set is there to
      // show it, since a second thread would add a second id.
      drainers.insert(std::this_thread::get_id());
      {
        std::lock_guard lock(mutex_);
        handled_.insert(pending_.begin(), pending_.end());
        pending_.clear();
      }
      // The queue does not know who waits for which event, so it wakes every context and lets each
      // predicate decide. This comes after the events were moved, or a sleeper could look too
      // early.
      for (const auto& context : group_.contexts()) static_cast<MessageListener&>(*context).notify();
    }
    std::set<int> all() {
      std::lock_guard lock(mutex_);
      return handled_;
    }
    std::set<std::thread::id> drainers;

  private:
    TaskGroup& group_;
    std::mutex mutex_;
    std::vector<int> pending_;
    std::set<int> handled_;
  };
  TaskGroup group(2, SchedulerKind::TickSlices, 1);
  Queue queue(group);
  // Both registrations are needed: this one lets a post wake the group, the next one gives the
  // group the queue to drain.
  queue.addListener(group);
  group.addEventQueue(queue);
  std::vector<std::unique_ptr<ScriptTask>> tasks;
  for (int id = 0; id < 3; ++id) {
    tasks.push_back(std::make_unique<ScriptTask>([&queue, id](ScriptTask& t) {
      for (int k = 0; k < 3; ++k) {
        queue.post(10 * id + k);
        // The sleep ends once the caller's thread has handled this very event, so the events of
        // one task go through strictly one after the other.
        t.sleep([&] { return queue.handled(10 * id + k); });
      }
      // The task ends without waiting for this event, so 9, 19 and 29 are complete only if the
      // group drains once more after the last task.
      queue.post(10 * id + 9);  // left to the last drain
    }));
  }
  addAll(group, tasks);
  // Run directly on this thread, because the drainers are compared with its id below.
  group.run();
  EXPECT_EQ(queue.all(), (std::set<int>{0, 1, 2, 9, 10, 11, 12, 19, 20, 21, 22, 29}));
  EXPECT_EQ(queue.drainers, (std::set<std::thread::id>{std::this_thread::get_id()}));
  for (const auto& task : tasks) EXPECT_EQ(task->stops, 0);
}

// Two of three tasks take part in a monitor that fires every third step:
// they park together, the monitor synchronises while they are parked, and
// its updates reach each participant on its own thread.
TEST(TaskGroupTest, MonitorSynchronisesParkedParticipants) {
  constexpr int kSteps = 10;
  TaskGroup group(2, SchedulerKind::TickSlices, 1);
  std::array<std::atomic<int>, 3> steps{};
  std::atomic<int> target{3};
  ScriptMonitor monitor;
  ScriptMonitor idle;  // no participant: never checked, never synchronised
  struct Applied : TaskUpdate {
    Applied(std::vector<int>& l, int s) : log(l), sync(s) {}
    void apply(Task& task) override {
      EXPECT_EQ(std::this_thread::get_id(), static_cast<ScriptTask&>(task).threadId);
      log.push_back(sync);
    }
    std::vector<int>& log;
    int sync;
  };
  std::vector<std::vector<int>> applied(3);
  int notParked = 0;
  // Neither an index nor the -1 that stands for no monitor, so a script that never ran cannot pass
  // for either.
  std::int64_t indexDuringSync = -2;
  auto tasks = makeTasks(3, [&](ScriptTask& t) {
    for (int k = 0; k < kSteps; ++k) {
      ++steps[t.id];
      t.yield();
    }
  });
  monitor.takesPart = [](ScriptTask& t) { return t.id != 2; };
  // Each participant is due by its own step count. With 10 steps the targets 3, 6 and 9 are
  // reached and 12 is not, hence three synchronisations.
  monitor.checkScript = [&](TaskContext&, ScriptTask& t) { return steps[t.id] >= target; };
  monitor.syncScript = [&](TaskGroup& g) {
    indexDuringSync = g.currentMonitor();
    for (const auto& context : g.contexts()) {
      // Index 0 is the monitor added first. The third task got no token for it, so it is neither
      // checked for parking nor sent an update.
      if (!context->token(0)) continue;
      // A participant that has already finished cannot park and counts as out of the way.
      if (context->state() != State::Synchronising && context->state() != State::Finished) ++notParked;
      const int id = static_cast<ScriptTask&>(context->task()).id;
      g.postUpdate(*context, std::make_unique<Applied>(applied[id], monitor.syncs));
    }
    // Without the higher target both checks would still hold after the synchronisation and the
    // monitor would be due again at once.
    target += 3;
  };
  group.addMonitor(monitor);
  group.addMonitor(idle);
  addAll(group, tasks);
  runGroup(group);
  EXPECT_EQ(monitor.syncs, 3);
  EXPECT_EQ(notParked, 0);
  EXPECT_EQ(indexDuringSync, 0);
  EXPECT_EQ(group.currentMonitor(), -1);
  // Two participants times three synchronisations.
  EXPECT_EQ(monitor.preExecRuns, 6);  // once per participant and synchronisation
  EXPECT_EQ(monitor.wrongThreads, 0);
  EXPECT_EQ(applied[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(applied[1], (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(applied[2].empty());
  EXPECT_EQ(idle.checks, 0);
  EXPECT_EQ(idle.syncs, 0);
  EXPECT_EQ(idle.ends, 1);
}

// An update whose apply polls (through yield) does not apply the updates
// after it first.
TEST(TaskGroupTest, UpdatesApplyInOrderWithoutReentrantDrain) {
  struct Step : TaskUpdate {
    Step(std::vector<std::string>& l, std::string n, bool y) : log(l), name(std::move(n)), yields(y) {}
    void apply(Task& task) override {
      log.push_back(name + " begins");
      // This yield polls while the first update is still being applied; if it drained the queue,
      // "second begins" would come before "first ends".
      if (yields) task.yield();
      log.push_back(name + " ends");
    }
    std::vector<std::string>& log;
    std::string name;
    bool yields;
  };
  TaskGroup group(1, SchedulerKind::TimeSlices, 50000);
  std::vector<std::string> log;
  std::atomic<int> steps{0};
  ScriptMonitor monitor;
  monitor.takesPart = [](ScriptTask&) { return true; };
  // Due once: after the first synchronisation the count is no longer 0, so the two updates are
  // posted a single time.
  monitor.checkScript = [&](TaskContext&, ScriptTask&) { return steps >= 1 && monitor.syncs == 0; };
  monitor.syncScript = [&](TaskGroup& g) {
    g.postUpdate(*g.contexts()[0], std::make_unique<Step>(log, "first", true));
    g.postUpdate(*g.contexts()[0], std::make_unique<Step>(log, "second", false));
  };
  ScriptTask task([&](ScriptTask& t) {
    for (int k = 0; k < 3; ++k) {
      ++steps;
      t.yield();
    }
  });
  group.addMonitor(monitor);
  group.addTask(task);
  runGroup(group);
  EXPECT_EQ(log, (std::vector<std::string>{"first begins", "first ends", "second begins", "second ends"}));
}

TEST(TaskGroupTest, YieldFromInsideASynchronisationIsRejected) {
  TaskGroup group(1, SchedulerKind::TimeSlices, 50000);
  ScriptMonitor monitor;
  monitor.takesPart = [](ScriptTask&) { return true; };
  monitor.checkScript = [](TaskContext&, ScriptTask&) { return true; };
  // Yielding a context from inside the synchronisation would enter the monitors a second time; the
  // group answers with an exception, which then takes the usual way of a failure.
  monitor.syncScript = [](TaskGroup& g) { g.contexts()[0]->yield(); };
  ScriptTask task([](ScriptTask& t) { t.yieldUntilStopped(); });
  group.addMonitor(monitor);
  group.addTask(task);
  EXPECT_THROW(runGroup(group), ReentrantMonitorException);
  EXPECT_EQ(monitor.failures, 1);
  EXPECT_GE(task.stops, 1);
}

TEST(TaskGroupTest, MonitorStopsTheGroupAndLaterPollsStopAgain) {
  TaskGroup group(2, SchedulerKind::TimeSlices, 50000);
  std::array<std::atomic<int>, 2> steps{};
  ScriptMonitor monitor;
  monitor.takesPart = [](ScriptTask&) { return true; };
  monitor.checkScript = [&](TaskContext&, ScriptTask& t) { return steps[t.id] >= 5; };
  monitor.syncScript = [](TaskGroup& g) { g.requestStop(); };
  std::atomic<int> stopsAtStart{-1};
  std::atomic<int> extraStops{0};
  auto tasks = makeTasks(2, [&](ScriptTask& t) {
    t.runStarting();
    // runStarting polls too, and at that point no monitor can be due, because the steps are still
    // at 0.
    stopsAtStart = t.stops.load();
    while (t.stops == 0) {
      ++steps[t.id];
      t.yield();
    }
    const int before = t.stops;
    // Polls once more after the stop has been seen, which calls stop again: one extra stop for
    // each of the two tasks makes 2.
    t.runEnding();
    extraStops += t.stops - before;
  });
  group.addMonitor(monitor);
  addAll(group, tasks);
  runGroup(group);
  EXPECT_EQ(stopsAtStart, 0);
  EXPECT_EQ(extraStops, 2);
  EXPECT_EQ(monitor.syncs, 1);
  EXPECT_EQ(monitor.ends, 1);
  // The request outlives the run, so a caller can still tell a stopped run from one that ended by
  // itself; the next run clears it.
  EXPECT_TRUE(group.stopRequested());
}

TEST(TaskGroupTest, GroupRunsAgainWithFreshContexts) {
  TaskGroup group(1, SchedulerKind::TickSlices, 2);
  ScriptMonitor monitor;
  auto tasks = makeTasks(2, [&group](ScriptTask& t) {
    // Exactly one callback means the link of the previous run was removed before this run added
    // its own. Throwing carries the finding to the test's thread.
    if (t.callbacks().size() != 1 || !group.running()) throw std::runtime_error("not in one group run");
    for (int k = 0; k < 5; ++k) t.yield();
  });
  addAll(group, tasks);
  group.addMonitor(monitor);
  for (int run = 1; run <= 2; ++run) {
    runGroup(group);
    for (const auto& task : tasks) {
      EXPECT_EQ(task->runs, run);
      EXPECT_TRUE(task->callbacks().empty());
    }
    // The contexts belong to one run and are gone after it, whereas tasks and monitors stay
    // registered for the next.
    EXPECT_TRUE(group.contexts().empty());
    EXPECT_EQ(monitor.ends, run);
    // The run is over: its length no longer moves.
    EXPECT_GE(group.elapsedSeconds(), 0);
    EXPECT_EQ(group.elapsedSeconds(), group.elapsedSeconds());
  }
}

// Elapsed time counts whole seconds of the group's clock since the run
// started (here 0.7 s past a second), freezes when the run ends and starts
// again from 0 with the next run.
TEST(TaskGroupTest, ElapsedTimeCountsWholeSecondsOfTheGroupClock) {
  struct Reading {
    std::chrono::microseconds sinceStart;
    std::int32_t seconds;
  };
  const std::vector<Reading> readings = {
      {0us, 0}, {300'000us, 0}, {999'999us, 0}, {1'000'000us, 1}, {2'999'999us, 2}, {3'000'000us, 3},
  };
  test::FakeClock clock;
  TaskGroup group(1, SchedulerKind::TickSlices, 10, clock.source());
  // Starting between two whole seconds exposes a difference of rounded times: 0.3 s into the run
  // the clock shows 11.0, and 11 - 10 would give 1 where 0 is expected.
  std::chrono::microseconds runStart = 10'700'000us;
  std::vector<std::int32_t> seconds;
  std::vector<std::int64_t> micros;
  ScriptTask task([&](ScriptTask& t) {
    for (const Reading& r : readings) {
      clock.set(runStart + r.sinceStart);
      // The poll comes between moving the clock and reading it, so the values are taken after the
      // group has had its turn.
      t.yield();
      seconds.push_back(group.elapsedSeconds());
      micros.push_back(group.elapsedMicroseconds());
    }
  });
  group.addTask(task);
  clock.set(runStart);
  EXPECT_EQ(group.elapsedSeconds(), 0);  // no run yet
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    seconds.clear();
    micros.clear();
    runGroup(group);
    ASSERT_EQ(seconds.size(), readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
      EXPECT_EQ(seconds[i], readings[i].seconds) << i;
      EXPECT_EQ(micros[i], readings[i].sinceStart.count()) << i;
    }
    clock.advance(100s);
    // The last reading was 3 s after the start, and the 100 s that pass after the end must not be
    // added.
    EXPECT_EQ(group.elapsedSeconds(), 3);
    EXPECT_EQ(group.elapsedMicroseconds(), 3'000'000);
    // The task holds this variable by reference, so its second run counts from the new start, 10.7
    // + 3 + 100 = 113.7 s, and the clock does not go back.
    runStart = clock.sinceOrigin();
  }
}

TEST(TaskGroupTest, ThreadCallbacksFrameEveryTaskThread) {
  TaskGroup group(2, SchedulerKind::TimeSlices, 50000);
  RecordingHandler callerHandler;
  TraceContext callerTrace;
  callerTrace.channel(TraceChannel::Builder) = {2, &callerHandler};
  // Applies to the current thread, which is why the run below stays on it; the task threads get
  // their own context from the installer.
  ScopedTraceContext scoped(&callerTrace);
  TraceContext workerTrace;
  TraceInstaller installer(workerTrace);
  CountingCallback counting;
  group.addThreadCallback(installer);
  group.addThreadCallback(counting);
  std::atomic<int> sawWorkerTrace{0};
  auto tasks = makeTasks(3, [&](ScriptTask&) {
    // The body runs after onThreadStart, so the installer's context must already be current here.
    if (currentTraceContext() == &workerTrace) ++sawWorkerTrace;
  });
  addAll(group, tasks);
  // On this thread, so that the launch trace reaches `callerTrace`.
  group.run();
  EXPECT_EQ(sawWorkerTrace, 3);
  EXPECT_EQ(counting.started, 3);
  EXPECT_EQ(counting.ended, 3);
  // The callbacks belong on the task threads. Run on this one, the installer would replace the
  // caller's trace context.
  EXPECT_EQ(counting.onCaller, 0);
  const std::string text = callerHandler.text();
  std::size_t lines = 0;
  // Resumes one character after each hit, so every occurrence is counted once and the loop ends
  // when find gives npos.
  for (std::size_t at = text.find("Adding context for "); at != std::string::npos;
       at = text.find("Adding context for ", at + 1)) {
    ++lines;
    EXPECT_NE(text.find("ScriptTask", at), std::string::npos);
  }
  EXPECT_EQ(lines, 3u) << text;
}

}  // namespace
}  // namespace vorlan
