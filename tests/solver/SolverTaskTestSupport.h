// Shared support of the solution-exchange tests: a closed model with a
// solver, its message bus and solution; a solver task whose search is the
// test's script; a group runner that turns a hang into a failure.
//
// The model: decision x in [0, 100], minimised, with the constraint x >= 1,
// and decision `tag` in [0, 100] that says which task found a solution. The
// solver's initial solution (x = 0) is infeasible, so any solution a task
// finds is better.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"
#include "solver/messaging/MessageBus.h"
#include "solver/local/SolverReducers.h"
#include "solver/tasks/SolverTask.h"
#include "solver/SolverTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {

using namespace std::chrono_literals;

// Only matters when a test fails: a correct run never comes near it.
inline constexpr auto kTimeout = std::chrono::seconds(20);

inline constexpr std::uint32_t kXPosition = 0;    // of x among the decisions
inline constexpr std::uint32_t kTagPosition = 1;  // of `tag`

// A solver whose model is the one above, closed, with a solution; the bus
// carries the solver's reducers. `gapLimit` is set before anything reads it.
class SolveFixture {
public:
  explicit SolveFixture(double gapLimit = 1e-4) {
    solver.parameters().setDouble("gapLimit", gapLimit);
    BModel& m = solver.model();
    x = decision(0, 100);
    tag = decision(0, 100);
    const std::uint32_t atLeastOne = m.createExpression(op::kGeq);
    m.addOperand(atLeastOne, x);
    m.addOperand(atLeastOne, m.intConstant(1));
    m.addConstraint(atLeastOne);
    m.addObjective(x, ObjectiveDirection::Minimize);
    m.close();
    solver.setSolution(std::make_unique<BSolution>(m));
    addSolverReducers(bus);
  }

  BModel& model() { return solver.model(); }
  BSolution& solution() { return *solver.solution(); }

  // Primal bounds of a feasible solution with x = value.
  BPrimalBounds feasible(std::int64_t value) {
    BPrimalBounds bounds(model());
    bounds.setInfeasibility(0);
    bounds.setInt(0, value);
    return bounds;
  }
  // Primal bounds of no solution at all.
  BPrimalBounds none() { return BPrimalBounds(model()); }
  // Dual bounds proving x >= value, or an inconsistent model.
  BDualBounds lowerBound(std::int64_t value, std::uint32_t inconsistencies = 0) {
    BDualBounds bounds(model());
    bounds.setInt(0, value);
    bounds.setInfeasibility(inconsistencies);
    return bounds;
  }

  class Solver : public TestSolver {
  public:
    using BSolver::setSolution;
  };

  Solver solver;
  MessageBus bus;  // after the solver: clients go before both
  std::uint32_t x = 0;
  std::uint32_t tag = 0;

private:
  std::uint32_t decision(std::int64_t lo, std::int64_t hi) {
    const std::uint32_t e = solver.model().createExpression(op::kInt);
    solver.model().addOperand(e, solver.model().intConstant(lo));
    solver.model().addOperand(e, solver.model().intConstant(hi));
    return e;
  }
};

// A solver task whose search is the test's script. Its current solution is
// x = `found` with its own tag; it records every call the framework makes.
// The records are written on the task's thread and read once the run ended.
class ScriptedTask final : public SolverTask {
public:
  using Script = std::function<void(ScriptedTask&)>;
  struct Received {
    std::int64_t x;
    std::int64_t tag;
    BPrimalBounds bounds;
  };

  ScriptedTask(SolveFixture& fixture, std::int64_t tag, Script script = {})
      : SolverTask(fixture.solver, fixture.bus), fixture_(fixture), tag_(tag), script_(std::move(script)) {}

  void run() override {
    if (script_) script_(*this);
  }
  void stop() override { ++stops; }
  void receiveInitialSolution(BSolution&) override { ++initialSolutions; }
  void receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) override {
    received.push_back({decisions.intAt(kXPosition), decisions.intAt(kTagPosition), bounds});
  }
  void publishSolution() override {
    ++publishCalls;
    const bool published = publishCandidate(ownPrimal(), [this](BDecisions& decisions) {
      decisions.setIntClamped(kXPosition, found_);
      decisions.setIntClamped(kTagPosition, tag_);
    });
    if (published) ++publications;
  }
  void primalBoundsChanged() override { ++boundsChanges; }
  bool isEngineFailure(const std::exception_ptr& failure) const override {
    return engineFailures && engineFailures(failure);
  }

  // The search found a feasible solution with x = value.
  void find(std::int64_t value) {
    found_ = value;
    setOwnPrimal(fixture_.feasible(value));
  }
  // Yields and processes messages until `done` holds; throws when the task
  // is stopped first or the timeout passes.
  void searchUntil(const std::function<bool()>& done) {
    // Half the group runner's limit, so that the run fails before it hangs.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout / 2;
    while (!done()) {
      if (stops > 0) throw std::runtime_error("stopped before the awaited event");
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the awaited event never came");
      yield();
      processMessages();
    }
  }

  std::int64_t tag() const { return tag_; }

  std::atomic<int> stops{0};
  int initialSolutions = 0;
  int publishCalls = 0;
  int publications = 0;
  int boundsChanges = 0;
  std::vector<Received> received;
  // Which failures of the run are the engine's own (none when empty).
  std::function<bool(const std::exception_ptr&)> engineFailures;

private:
  SolveFixture& fixture_;
  std::int64_t tag_;
  std::int64_t found_ = 0;
  Script script_;
};

// Runs the group on another thread, with `trace` installed there when one is
// given, so that a hang ends the test binary with a message instead of
// blocking the suite. Rethrows the run's failure.
inline void runGroup(TaskGroup& group, TraceContext* trace = nullptr) {
  std::packaged_task<void()> job([&group, trace] {
    ScopedTraceContext scope(trace);
    group.run();
  });
  std::future<void> result = job.get_future();
  std::thread runner(std::move(job));
  if (result.wait_for(kTimeout) != std::future_status::ready) {
    std::fprintf(stderr, "TaskGroup::run did not end\n");
    std::abort();
  }
  runner.join();
  result.get();
}

// Collects trace text.
class RecordingTrace : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override {
    std::lock_guard lock(mutex_);
    text_.append(text, static_cast<std::size_t>(length));
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The builder channel of the calling thread at `verbosity`, into `handler`,
// for the lifetime of the object.
class BuilderTrace {
public:
  BuilderTrace(std::int32_t verbosity, TraceHandler& handler) : scope_(&context_) {
    context_.channel(TraceChannel::Builder) = {verbosity, &handler};
  }

private:
  TraceContext context_;
  ScopedTraceContext scope_;
};

}  // namespace vorlan
