// One scheduling task of a solve: the engine's search master driven step
// by step on one engine model of the environment.
//
// The task turns the master's findings into solutions of the user's model
// (each checked by the model's own evaluation before it is published) and
// into proven dual bounds, exchanges solutions with the other tasks over
// the message bus, and stops on request. The engine model and its initial
// solution belong to the environment; at the end of every run the engine
// model is back in its root state, with no callback and no stop request,
// so that a later solve can build new tasks over it.
//
// Threads: everything runs on the task's thread, except `stop` (any thread:
// two atomic flags), `receiveInitialSolution` (the solver's thread before
// the run) and the statistics getters, which read only copied values and
// one atomic counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RepeatedLine.h"
#include "model/BObjectiveBounds.h"
#include "scheduling/SchedulingParameters.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "solver/tasks/SchedulingTask.h"

namespace vorlan {

class BDecisions;
class BFunctionalAttributes;
class BSolution;
class SModel;
class SchedulingEnvironment;

namespace scheduling {
class SSearchMaster;
}

class SchedulingSearchTask final : public SchedulingTask {
public:
  // Built by the environment's createTasks only; the environment, the
  // engine model and the initial solution outlive the task. `restricted`:
  // the engine model enforces more than the user's model (a no-overlap in
  // place of a capacity), so that its schedules are solutions and nothing
  // it proves (a bound, optimality, infeasibility) is published.
  SchedulingSearchTask(SchedulingEnvironment& environment, std::uint32_t index, std::uint32_t seed, SModel& model,
                       SSolution& initialSolution, scheduling::SchedulingSearchMode mode, bool restricted = false);
  ~SchedulingSearchTask() override;

  // Task
  void run() override;
  void stop() override;

  // SolutionAction
  void receiveInitialSolution(BSolution& solution) override;
  void receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) override;
  void publishSolution() override;

  // StatsAction
  BAttributes& statistics() override;

  // SolverTask: the environment's translation lifted constraints and the
  // task does not search the restricted model.
  bool solvesRelaxation() const override;
  // The task searches the restricted model: it publishes solutions only.
  bool solvesRestriction() const noexcept { return restricted_; }

  // "scheduling" followed by the task index.
  std::string statisticsPrefix() const;

  // --- the steps of the run and of the exchange (public for the tests) ---

  // Publishes the snapshot's proven bounds (nothing when the environment is
  // over-constrained or the task searches the restricted model; an
  // infeasibility only with schedulingStopOnInconsistency).
  void publishDualBounds(const SObjectiveValues& values, bool infeasible);
  // A solution of the task's own search, in the initial-solution record:
  // published when the model accepts it and it improves the task's best.
  // True when the model accepts it.
  bool onNewSolution(const SSolution& solution);
  // An accepted schedule's value of a single minimised integer term, for
  // the other tasks' bound searches.
  void shareBestTerm(const SObjectiveValues& values);
  // The search master's stored solution after a step that improved it,
  // through onNewSolution; a schedule the model refuses stops being the
  // master's incumbent (the store and the objective cut go back to the
  // accepted best, or to none). True when the model accepts it.
  bool takeStoredSolution();
  // A schedule the model refused lies below the task's accepted best: the
  // search's proofs show no more than that nothing beats its value.
  bool restsOnRefusedSchedule() const noexcept { return refusedPending_; }
  // The best refused value since then (meaningful while the above holds).
  const SObjectiveValues& lowestRefusedValues() const noexcept { return lowestRefused_; }
  // Makes a received complete solution the task's best, without publishing.
  void adoptSolution(const SSolution& solution);
  // Writes the values of `decisions` into `out` as engine domains.
  void toEngineDomains(const BDecisions& decisions, SSolution& out) const;
  // Imposes `decisions` on the engine model and captures the propagated
  // result into `out`; false on a conflict. The engine model ends in its
  // root state.
  bool loadExternalSolution(const BDecisions& decisions, SSolution& out);
  // The decisions the presolve fixed, then the engine solution's values of
  // the decisions the engine model keeps.
  void fillFixedDecisions(BSolution& solution) const;
  void fillMappedDecisions(const SSolution& engineSolution, BSolution& solution) const;
  // Fills `bounds` from the solution's model check (the published bounds)
  // and answers whether the model accepts it.
  bool checkSolution(BSolution& solution, BPrimalBounds& bounds) const;

  std::uint32_t index() const noexcept { return index_; }
  std::uint32_t seed() const noexcept { return seed_; }
  scheduling::SchedulingSearchMode mode() const noexcept { return mode_; }
  const scheduling::SchedulingTaskParameters& taskParameters() const noexcept { return parameters_; }
  SchedulingEnvironment& environment() const noexcept { return environment_; }
  SModel& engineModel() const noexcept { return model_; }
  scheduling::SSearchMaster& master() const noexcept { return *master_; }
  const SSolution& hintSolution() const noexcept { return hintSolution_; }
  const SSolution& bestSolution() const noexcept { return bestSolution_; }
  std::uint64_t solutionCount() const noexcept { return solutionCount_; }
  const SObjectiveValues& objectiveValues() const noexcept { return objectiveValues_; }
  const BDualBounds& publishedDualBounds() const noexcept { return dualBounds_; }
  // The master's iteration count, mirrored after every step.
  std::int64_t iterationCount() const noexcept { return iterations_.load(std::memory_order_relaxed); }
  bool exchangesSolutions() const noexcept { return parameters_.exchangesSolutions(mode_); }

private:
  void registerStatistics();
  // The engine model's periodic callback during a run.
  void engineCallback();
  // The master's steps up to the iteration limit, with what each reports.
  void searchLoop();
  // The relaxations' bounds at the root, published before the search
  // starts (first task only).
  void boundAtRoot();
  // Leaves the objective cut without a reference, so that it restricts
  // nothing once the run is over.
  void switchOffObjectiveCut();
  // Takes the refused stored schedule out of the master's store and the
  // cut, and keeps its value as the limit of what proofs show.
  void refuseStoredSolution();
  // An accepted schedule of these engine values ends the refusal when it
  // is at least as good as the lowest refused value.
  void noteAccepted(const SObjectiveValues& values);
  // While a refused schedule lies below the accepted best, the bounds of
  // the last step are cut back to the lowest refused value when they go
  // beyond it or when the step claims an exhaustion (optimal or
  // infeasible); `before`: the bounds before the step.
  void boundBelowRefused(const SObjectiveValues& before);
  // A stop ended the last step: the bounds it improved are published,
  // capped as above while a refused schedule lies below the best; an
  // exhaustion it claimed is dropped and the bounds go back to `before`.
  void publishBoundsAtStop(const SObjectiveValues& before);
  // An exhaustion proof that rests on a refused schedule: its bound is
  // published and the search goes on, on a new master when the old one
  // has no work left.
  void goOnAfterRefusedProof(bool more);
  // The master's runs over every master of the run.
  std::int64_t runCount() const noexcept;
  // Publishes `solution` with its checked bounds when they beat the task's
  // own best (SolverTask::ownPrimal), and sends it over the bus.
  void publishNewBest(BSolution& solution, const BPrimalBounds& bounds);

  SchedulingEnvironment& environment_;
  std::uint32_t index_;
  std::uint32_t seed_;
  SModel& model_;
  SSolution& initialSolution_;
  scheduling::SchedulingSearchMode mode_;
  bool restricted_;
  scheduling::SchedulingTaskParameters parameters_;
  BDualBounds dualBounds_;
  std::unique_ptr<BFunctionalAttributes> statistics_;
  std::int64_t externalRequestCountdown_ = 0;
  SObjectiveValues objectiveValues_;
  SSolution hintSolution_;
  SSolution bestSolution_;
  // Solutions the task's search has reported so far (numbers the dumps).
  std::uint64_t solutionCount_ = 0;
  // A dump that fails fails for every solution: its errors are written at
  // most once a second.
  RepeatedLine dumpErrorLine_;
  // The lowest value of a refused incumbent while refusedPending_ (see
  // restsOnRefusedSchedule); refusedProofTraced_: the trace said once
  // since the last refusal that a proof rests on it.
  SObjectiveValues lowestRefused_;
  bool refusedPending_ = false;
  bool refusedProofTraced_ = false;
  // Refusals and proofs may alternate at the rate of the search: the line
  // is written at most once a second, with its count.
  RepeatedLine refusedProofLine_;
  // Runs of the masters a refused proof replaced.
  std::int64_t replacedRuns_ = 0;
  std::unique_ptr<scheduling::SSearchMaster> master_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::int64_t> iterations_{0};
};

}  // namespace vorlan
