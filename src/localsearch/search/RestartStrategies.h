// Strategies that let the search leave a region where it stopped
// improving.
//
// RestartStrategy watches the target objective over a "run" of decisions
// (a run restarts whenever the target objective or the feasibility status
// of the optimized priority changes, and after every restart phase). When
// more than minIterationsBetweenRestarts decisions were made and the last
// improvement of the run's best value came within the first `ratio`
// percent of them, it opens a restart phase: every move that keeps the
// state feasible (as far as the strategies before it allow) is accepted
// until restartingSize moves were accepted, a random walk away from the
// current solution.
//
// FeasRestartStrategy does the same on the violation measure while the
// committed state is infeasible; it keeps its counts of phases over runs.
//
// FullRestartStrategy periodically sends the search back to the empty
// solution (at level 2 and above every scalar decision goes to the value
// of its domain nearest to 0) while the loop keeps the best solution; it
// also freezes the optimized priority.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/search/HeuristicStrategy.h"

namespace vorlan {

class Dag;
class Heuristic;

class RestartStrategy final : public AttemptDecidingStrategy {
public:
  // Both must outlive the strategy.
  RestartStrategy(Heuristic& heuristic, Dag& dag);

  // Percent of the run within which the last improvement must lie for a
  // phase to open; 0 never opens one.
  void setRatio(std::uint32_t ratio) noexcept { ratio_ = ratio; }
  void setMinIterationsBetweenRestarts(std::uint64_t count) noexcept { minIterationsBetweenRestarts_ = count; }
  // Accepted decisions that close a phase; a negative size counts as 0.
  void setRestartingSize(std::int64_t size) noexcept;

  std::uint32_t ratio() const noexcept { return ratio_; }
  std::uint64_t minIterationsBetweenRestarts() const noexcept { return minIterationsBetweenRestarts_; }
  std::uint64_t restartingSize() const noexcept { return restartingSize_; }
  bool isRestarting() const noexcept { return restarting_; }
  std::uint64_t runIterations() const noexcept { return runIterations_; }
  std::uint64_t lastImprovementInRun() const noexcept { return lastImprovementInRun_; }
  std::uint64_t acceptedInRestart() const noexcept { return acceptedInRestart_; }
  std::uint64_t restartCount() const noexcept { return restartCount_; }
  std::uint64_t restartingIterations() const noexcept { return restartingIterations_; }
  double runBestValue() const noexcept { return runBestValue_; }

  void startRun() override;
  void startIteration() override;
  void afterMove(Move& /*move*/, MoveOutcome outcome) override { afterDecision(outcome); }
  void afterSequence(PoolElement& /*sequence*/, MoveOutcome outcome) override { afterDecision(outcome); }
  void afterInitializer(Initializer& /*initializer*/, MoveOutcome outcome) override { afterDecision(outcome); }
  void afterRepair(MoveOutcome outcome) override { afterDecision(outcome); }
  // Settings, the run's counts, the phases and the last climbing path, one
  // line each.
  void print(std::ostream& os) override;

protected:
  // While a phase is open: "infeasible" on a failed evaluation, else
  // "improvement" on a significant gain of the target objective, else
  // "accepted". Unhandled otherwise.
  bool decide(AttemptKind kind, MoveOutcome& outcome) override;

private:
  void resetRun();
  void afterDecision(MoveOutcome outcome);
  void openPhase(double value);
  // "last climbing path: <from> --> <to>" in the objective's value type.
  std::string climbingPath() const;

  Heuristic& heuristic_;
  Dag& dag_;
  std::uint32_t ratio_ = 5;
  std::uint64_t minIterationsBetweenRestarts_ = 100000;
  std::uint64_t restartingSize_ = 20;
  std::uint64_t runIterations_ = 0;
  std::uint64_t lastImprovementInRun_ = 0;  // runIterations_ at the run's last improvement
  bool restarting_ = false;
  std::uint64_t acceptedInRestart_ = 0;
  double runBestValue_;                // NaN until a feasible run starts
  std::uint32_t trackedObjective_ = 0;  // target objective when the run started
  bool trackedInfeasible_ = false;      // optimized priority 0 when the run started
  std::uint64_t restartCount_ = 0;
  std::uint64_t restartingIterations_ = 0;
  double pathFrom_ = 0;
  double pathTo_ = 0;
  std::uint32_t pathObjective_ = 0;
  std::uint64_t lastRunBestIteration_ = 0;
  std::uint64_t lastRunLength_ = 0;
};

class FeasRestartStrategy final : public AttemptDecidingStrategy {
public:
  // The context must outlive the strategy; the run's best measure starts as
  // the committed one.
  explicit FeasRestartStrategy(Dag& dag);

  void setRatio(std::uint32_t ratio) noexcept { ratio_ = ratio; }
  void setMinIterationsBetweenRestarts(std::uint64_t count) noexcept { minIterationsBetweenRestarts_ = count; }
  // Accepted decisions that close a phase; a negative size counts as 0.
  void setRestartingSize(std::int64_t size) noexcept;

  std::uint32_t ratio() const noexcept { return ratio_; }
  bool isRestarting() const noexcept { return restarting_; }
  std::uint64_t runIterations() const noexcept { return runIterations_; }
  std::uint64_t lastImprovementInRun() const noexcept { return lastImprovementInRun_; }
  std::uint64_t acceptedInRestart() const noexcept { return acceptedInRestart_; }
  std::uint64_t restartCount() const noexcept { return restartCount_; }
  std::uint64_t restartingIterations() const noexcept { return restartingIterations_; }

  void startRun() override;
  void afterMove(Move& /*move*/, MoveOutcome outcome) override { afterDecision(outcome); }
  void afterSequence(PoolElement& /*sequence*/, MoveOutcome outcome) override { afterDecision(outcome); }
  void afterInitializer(Initializer& /*initializer*/, MoveOutcome outcome) override { afterDecision(outcome); }
  void afterRepair(MoveOutcome outcome) override { afterDecision(outcome); }
  void print(std::ostream& os) override;

protected:
  // While a phase is open: "infeasible" on a failed evaluation, else
  // "improvement" when the violation measure gets better, else "accepted".
  bool decide(AttemptKind kind, MoveOutcome& outcome) override;

private:
  void resetRun();
  void afterDecision(MoveOutcome outcome);
  std::string climbingPath() const;

  Dag& dag_;
  std::uint32_t ratio_ = 5;
  std::uint64_t minIterationsBetweenRestarts_ = 100000;
  std::uint64_t restartingSize_ = 20;
  std::uint64_t runIterations_ = 0;
  std::uint64_t lastImprovementInRun_ = 0;
  std::uint64_t acceptedInRestart_ = 0;
  bool restarting_ = false;
  ViolationSummary runBestMeasure_;
  std::uint64_t restartCount_ = 0;
  std::uint64_t restartingIterations_ = 0;
  ViolationSummary pathFrom_;
  ViolationSummary pathTo_;
  std::uint64_t lastRunBestIteration_ = 0;
  std::uint64_t lastRunLength_ = 0;
};

class FullRestartStrategy final : public HeuristicStrategy {
public:
  // Both must outlive the strategy. `level` 0 never restarts, 1 empties
  // the collection decisions, 2 and above also resets the scalar ones;
  // `period` 0 never restarts.
  FullRestartStrategy(Heuristic& heuristic, Dag& dag, std::int32_t level, std::uint64_t period);

  // Iterations that must pass since the best solution was last improved
  // before the first full restart.
  static constexpr std::uint64_t kMinIterationsSinceBest = 40000;

  bool restartedOnce() const noexcept { return restartedOnce_; }
  std::uint32_t fullRestartCount() const noexcept { return fullRestartCount_; }

  // At every multiple of the period (past the wait of the first one),
  // restarts from the empty solution and lets the heuristic update its
  // best solution.
  void startIteration() override;
  // Keeps the current level.
  bool decidePriorityChange(std::uint32_t current, std::uint32_t next, PriorityAnswer& answer) override;
  void print(std::ostream& os) override;

private:
  void restart();

  Heuristic& heuristic_;
  Dag& dag_;
  std::int32_t level_;
  std::uint64_t period_;
  std::uint64_t minIterationsSinceBest_ = kMinIterationsSinceBest;
  bool restartedOnce_ = false;
  std::uint32_t fullRestartCount_ = 0;
};

}  // namespace vorlan
