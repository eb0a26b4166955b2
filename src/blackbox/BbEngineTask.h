// The one task of the black-box engine.
//
// It drives one BbOptimizer over the user's closed model. Before the run it
// narrows each argument of the expensive function to the bounds presolve
// proved on its decision; it imports the solver's initial solution (when
// "bbInitialSolutionKept" is set) and the user's evaluation points as
// already evaluated points, so that neither costs one of the user's
// evaluations; and it publishes the optimizer's solution record at the
// start, after every initialization attempt and main-loop iteration, and at
// the end: only a feasible record, and only when it beats what the task
// published before. It proves no bound.
//
// An error of the host function, or a BbError on what it returned, ends the
// run and passes to the task group, which ends the solve with it; every
// solution published before the error has already reached the solver.
//
// The task's thread spends most of a run inside inner solves, where it
// cannot poll: during `run` the optimizer's interrupt watches the groups
// running the task and the solve's deadline from a light thread of its
// own, and a stop, a limit or the end of the solve ends the inner solve
// under way at once.
//
// Threads: run, publish and the iteration callback run on the task's
// thread, receiveInitialSolution on the solver's thread before the task
// threads start. `stop`, the statistics and the iteration count are read
// from other threads: the counters they return are atomics that the task
// thread updates after every iteration, attempt and import, so no point
// store is read concurrently.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "solver/tasks/BbTask.h"
#include "solver/actions/IteratedAction.h"

namespace vorlan {

class BAttributes;
class BFunctionalAttributes;
class BbEnvironment;
class BbOptimizer;
class BDecisions;
class BPrimalBounds;
class BSolution;

class BbEngineTask final : public BbTask, public IteratedAction {
public:
  // Built by the environment, which outlives the task, over the solver's
  // closed model (which must pass the surrogate model checks).
  explicit BbEngineTask(BbEnvironment& environment);
  ~BbEngineTask() override;

  // Task
  void run() override;
  // Stops the optimizer and the inner solve it runs (any thread).
  void stop() override;

  // SolutionAction
  void receiveInitialSolution(BSolution& solution) override;
  // The other tasks' solutions mean nothing to the optimizer.
  void receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) override;
  void publishSolution() override { publish(); }

  // StatsAction: "nbIterations" and "nbEvaluations" (evaluated points,
  // imported and invalid ones included).
  BAttributes& statistics() override;

  // IteratedAction: the optimizer's completed main-loop iterations, held
  // against the iteration limits.
  std::int64_t iterationCount() const override;
  bool countsIterations() const override { return true; }

  // --- the steps of the run (public for the tests) ---

  // Narrows argument i of the function to the presolved bounds of its
  // decision, when presolve proved some.
  void restrictArguments();
  // Publishes the optimizer's record when it is feasible and strictly
  // better than what the task published before; true when it did.
  bool publish();

  BbOptimizer& optimizer() noexcept { return *optimizer_; }
  const BbOptimizer& optimizer() const noexcept { return *optimizer_; }
  // The number of publications that went through.
  std::uint64_t publishedCount() const noexcept { return publishedCount_; }

private:
  // Copies the optimizer's counters into the atomics the statistics read.
  void noteProgress();

  BbEnvironment& environment_;
  std::unique_ptr<BbOptimizer> optimizer_;
  std::unique_ptr<BFunctionalAttributes> statistics_;
  std::atomic<std::uint32_t> iterations_{0};
  std::atomic<std::uint32_t> evaluations_{0};
  std::uint64_t publishedCount_ = 0;
};

}  // namespace vorlan
