// Shared support of the monitor tests: a solver over a closed model with a
// solution, statistics and a captured log; a clock the tests script; tasks
// whose search is the test's script and that record what the monitors ask
// of them; a group runner that turns a hang into a failure.
//
// The model: decisions x and y in [0, 100], the constraint x >= 1, and one
// or two minimised objectives (x, then y). Its initial solution (x = y = 0)
// is infeasible.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/FakeClock.h"
#include "core/TraceContext.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/reports/BStatistics.h"
#include "solver/tasks/LsTask.h"
#include "solver/messaging/MessageBus.h"
#include "solver/local/SolverReducers.h"
#include "solver/SolverTaskTestSupport.h"
#include "solver/SolverTestSupport.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {
namespace monitortest {

// Elapsed time as the test sets it: a fake steady clock for the test's
// group (TaskGroup(..., clock.source())), whose runs start at its origin, so
// that `set(s)` puts the run at s seconds. Read from any thread.
class ScriptedClock {
public:
  void set(std::int32_t seconds) { clock_.setSeconds(seconds); }
  void set(std::chrono::microseconds sinceOrigin) { clock_.set(sinceOrigin); }
  // Whole seconds since the origin.
  std::int32_t seconds() const {
    return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(clock_.sinceOrigin()).count());
  }
  TimeSource source() const { return clock_.source(); }

private:
  test::FakeClock clock_;
};

// Statistics of the fixture's solver: the running time is the scripted
// clock's whole seconds since its origin, where the tests' runs start; no
// task statistics are listed by name.
class ClockSource final : public StatisticsSource {
public:
  explicit ClockSource(const ScriptedClock& clock) : clock_(clock) {}
  void taskStatistics(std::vector<BAttributes*>& containers) const override { containers.clear(); }
  std::int32_t runningTime() const override { return clock_.seconds(); }

private:
  const ScriptedClock& clock_;
};

// Records the callbacks fired, with the scripted time of each.
struct CallbackRecord {
  VnCallbackType type;
  std::int32_t seconds;
  int id;
  bool operator==(const CallbackRecord&) const = default;
};

class CallbackRecorder {
public:
  explicit CallbackRecorder(const ScriptedClock& clock) : clock_(clock) {}

  // Registers a callback of `type` that records `id`.
  CallbackEntry& add(BSolver& solver, VnCallbackType type, int id = 0) {
    auto& slot = slots_.emplace_back(std::make_unique<Slot>(Slot{this, id}));
    return solver.addCallback(type, &CallbackRecorder::fire, slot.get());
  }
  // The records of one type, as (seconds, id).
  std::vector<std::pair<std::int32_t, int>> of(VnCallbackType type) const {
    std::vector<std::pair<std::int32_t, int>> result;
    for (const CallbackRecord& r : records) {
      if (r.type == type) result.emplace_back(r.seconds, r.id);
    }
    return result;
  }

  // The scripted times at which the callbacks of one type fired.
  std::vector<std::int32_t> secondsOf(VnCallbackType type) const {
    std::vector<std::int32_t> result;
    for (const auto& [seconds, id] : of(type)) result.push_back(seconds);
    return result;
  }

  std::vector<CallbackRecord> records;  // written on the group's thread, read after the run

private:
  struct Slot {
    CallbackRecorder* recorder;
    int id;
  };
  static void fire(BSolver*, VnCallbackType type, void* data) {
    auto* slot = static_cast<Slot*>(data);
    slot->recorder->records.push_back({type, slot->recorder->clock_.seconds(), slot->id});
  }

  const ScriptedClock& clock_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

class FixtureSolver : public TestSolver {
public:
  using BSolver::setSolution;
};

// A solver whose model is the one above, closed, with a solution, the
// statistics of a local solve and its log captured; the bus carries the
// solver's reducers.
class MonitorFixture {
public:
  explicit MonitorFixture(int objectives = 1) {
    BModel& m = solver.model();
    x = decision(0, 100);
    y = decision(0, 100);
    const std::uint32_t atLeastOne = m.createExpression(op::kGeq);
    m.addOperand(atLeastOne, x);
    m.addOperand(atLeastOne, m.intConstant(1));
    m.addConstraint(atLeastOne);
    m.addObjective(x, ObjectiveDirection::Minimize);
    if (objectives > 1) m.addObjective(y, ObjectiveDirection::Minimize);
    m.close();
    solver.setSolution(std::make_unique<BSolution>(m));
    solver.setStatistics(std::make_unique<BStatistics>(solver, &source));
    solver.setLogWriter(&RecordingWriter::write, &log, static_cast<std::int32_t>(ColourMode::None));
    addSolverReducers(bus);
  }

  BModel& model() { return solver.model(); }
  BSolution& solution() { return *solver.solution(); }
  BStatistics& statistics() { return static_cast<BStatistics&>(*solver.statistics()); }

  // Primal bounds of a feasible solution with these objective values.
  BPrimalBounds feasible(std::int64_t xValue, std::int64_t yValue = 0) {
    BPrimalBounds bounds(model());
    bounds.setInfeasibility(0);
    bounds.setInt(0, xValue);
    if (bounds.objectiveCount() > 1) bounds.setInt(1, yValue);
    return bounds;
  }
  // Dual bounds proving objective values of at least these.
  BDualBounds lowerBounds(std::int64_t xValue, std::int64_t yValue = 0) {
    BDualBounds bounds(model());
    bounds.setInt(0, xValue);
    if (bounds.objectiveCount() > 1) bounds.setInt(1, yValue);
    return bounds;
  }
  BDualBounds inconsistent() {
    BDualBounds bounds(model());
    bounds.setInfeasibility(1);
    return bounds;
  }
  // Makes the solver's solution feasible with x = value.
  void makeFeasible(std::int64_t value) { solution().setIntChecked(x, value); }

  ScriptedClock clock;
  ClockSource source{clock};
  RecordingWriter log;
  FixtureSolver solver;
  MessageBus bus;  // after the solver: clients go before both
  std::uint32_t x = 0;
  std::uint32_t y = 0;

private:
  std::uint32_t decision(std::int64_t lo, std::int64_t hi) {
    const std::uint32_t e = solver.model().createExpression(op::kInt);
    solver.model().addOperand(e, solver.model().intConstant(lo));
    solver.model().addOperand(e, solver.model().intConstant(hi));
    return e;
  }
};

// Yields `task` until the group stops it (its `stops` count turns
// positive); throws if it never does. On the task's thread.
inline void yieldUntilStoppedOn(Task& task, const std::atomic<int>& stops) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (stops == 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never stopped");
    task.yield();
  }
}

// A task that counts iterations, follows phases, displays itself and
// publishes statistics; its search is the test's script. Calls made on it
// are recorded; the records are read once the run ended.
class MonitoredTask : public Task, public PhasedAction, public DisplayableAction, public StatsAction {
public:
  using Script = std::function<void(MonitoredTask&)>;
  struct ObjectiveCall {
    std::int32_t index;
    bool onTaskThread;
    bool operator==(const ObjectiveCall&) const = default;
  };

  explicit MonitoredTask(Script script = {}) : stats_(nullptr), script_(std::move(script)) {
    stats_.addLlong("nbIterations", 0);
  }

  void run() override {
    threadId_ = std::this_thread::get_id();
    ++runs;
    if (script_) script_(*this);
  }
  void stop() override { ++stops; }

  std::int64_t iterationCount() const override { return iterations.load(); }
  bool countsIterations() const override { return counting; }
  void setOptimizedObjective(std::int32_t index) override {
    objectiveCalls.push_back({index, std::this_thread::get_id() == threadId_});
  }
  bool isAutoPhase() const override { return autoPhase; }
  void display() override { ++displays; }
  BAttributes& statistics() override { return stats_; }
  BMapAttributes& stats() { return stats_; }

  // One iteration of the search: counts it, publishes the count and yields.
  void step() {
    stats_.setLlong("nbIterations", ++iterations);
    yield();
  }
  // Yields until the group stops the task; throws if it never does.
  void yieldUntilStopped() { yieldUntilStoppedOn(*this, stops); }

  bool counting = true;
  bool autoPhase = false;
  std::atomic<std::int64_t> iterations{0};
  std::atomic<int> runs{0};
  std::atomic<int> stops{0};
  std::atomic<int> displays{0};
  std::vector<ObjectiveCall> objectiveCalls;

private:
  BMapAttributes stats_;
  Script script_;
  std::thread::id threadId_;
};

// A task with none of the monitors' interfaces.
class PlainTask final : public Task {
public:
  explicit PlainTask(std::function<void(PlainTask&)> script = {}) : script_(std::move(script)) {}
  void run() override {
    ++runs;
    if (script_) script_(*this);
  }
  void stop() override { ++stops; }
  void yieldUntilStopped() { yieldUntilStoppedOn(*this, stops); }

  std::atomic<int> runs{0};
  std::atomic<int> stops{0};

private:
  std::function<void(PlainTask&)> script_;
};

// A local-search task whose search is the test's script; its own solution
// is x = `found`. Records the solutions it receives and the tasks it was
// synchronised with.
class ScriptedLsTask final : public LsTask {
public:
  using Script = std::function<void(ScriptedLsTask&)>;
  struct Received {
    std::int64_t x;
    BPrimalBounds bounds;
  };

  ScriptedLsTask(MonitorFixture& fixture, bool floatsRepairer, Script script = {})
      : LsTask(fixture.solver, fixture.bus),
        fixture_(fixture),
        stats_(nullptr),
        floatsRepairer_(floatsRepairer),
        script_(std::move(script)) {}

  void run() override {
    if (script_) script_(*this);
  }
  void stop() override { ++stops; }
  void receiveInitialSolution(BSolution&) override {}
  void receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) override {
    received.push_back({decisions.intAt(0), bounds});
    setOwnPrimal(bounds);
  }
  void publishSolution() override { ++publishCalls; }

  std::int64_t iterationCount() const override { return iterations.load(); }
  bool countsIterations() const override { return false; }
  void setOptimizedObjective(std::int32_t) override {}
  bool isAutoPhase() const override { return false; }
  void display() override {}
  BAttributes& statistics() override { return stats_; }
  bool hasFloatsRepairer() const override { return floatsRepairer_; }
  // The better own solution, then the more iterations.
  int compare(const LsTask& other) const override {
    const auto& that = static_cast<const ScriptedLsTask&>(other);
    if (const int byBounds = ownPrimal().compare(that.ownPrimal()); byBounds != 0) return byBounds;
    return (iterations > that.iterations) - (iterations < that.iterations);
  }
  void synchronise(LsTask& best) override { synchronisedWith.push_back(&best); }

  // The search's own solution is feasible with x = value.
  void find(std::int64_t value) { setOwnPrimal(fixture_.feasible(value)); }
  void step() {
    ++iterations;
    yield();
  }
  void yieldUntilStopped() { yieldUntilStoppedOn(*this, stops); }

  std::atomic<std::int64_t> iterations{0};
  std::atomic<int> stops{0};
  std::atomic<int> publishCalls{0};
  std::vector<Received> received;
  std::vector<LsTask*> synchronisedWith;  // the best task of each synchronisation

private:
  MonitorFixture& fixture_;
  BMapAttributes stats_;
  bool floatsRepairer_;
  Script script_;
};

// Collects trace text from the builder channel of its own context.
class TraceRecorder final : public RecordingTrace {
public:
  TraceRecorder() { context.channel(TraceChannel::Builder) = {1, this}; }

  TraceContext context;
};

}  // namespace monitortest
}  // namespace vorlan
