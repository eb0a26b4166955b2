// One local-search worker of a solve.
//
// The environment creates one task per planned thread; the task group runs
// each on its own thread. A task drives one search loop over its private
// evaluation context, layered on the environment's root solution, and
// exchanges solutions and bounds with the other tasks between two
// iterations: it starts from the solver's initial solution, loads better
// solutions handed to it, publishes its best solution, announces its
// primal bounds on every new best, sends its best solution to the solution
// box when it shares (floats repair, collection decreasing, automatic
// phases), changes the objective it optimises when a phase monitor asks,
// and takes over the best task's solution at a synchronisation.
//
// Threads: everything runs on the task's thread except `stop` (any thread;
// it only sets flags), `setOptimizedObjective` (a monitor; one atomic
// word), `receiveInitialSolution` (the solver's thread before the run) and
// the monitor operations (`compare`, `synchronise`, `display`,
// `statistics`, the iteration queries), which run while the task is parked
// at a monitor point or finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "localsearch/LsEnvironment.h"
#include "localsearch/kernel/collections/CollectionEvalThresholds.h"
#include "solver/tasks/LsTask.h"

namespace vorlan {

class BCollection;
class BDecisions;
class BSolutionDescriptor;
class BFunctionalAttributes;
class Dag;
class DagCollectionContents;
class FeasRestartStrategy;
class FloatsRepairer;
class FeasibilityStrategy;
class FilterStrategy;
class FullRestartStrategy;
class Heuristic;
class HeuristicStrategy;
class IncrementalSolution;
struct MoveStructures;
class Pool;
class RandomGenerator;
class RestartStrategy;
class AnnealingStrategy;
class AmplifyStrategy;
class CollectionDecreasingStrategy;
class RulesNetwork;
class SchedulingFixedFields;
class SetUpInterrupt;
class PreviousObjectivesStrategy;
class CurrentObjectiveStrategy;
struct MoveFactory;
struct InitializerFactory;

// The set operators' strategy limits, from "maxSizeIterableBitSet",
// "maxNbChildrenUnionContainsEval" and "containsComplexityThreshold": each
// setting read as an unsigned 32-bit value and widened to 64 bits.
CollectionEvalThresholds readCollectionEvalThresholds(const BParameters& parameters);

class LsSearchTask final : public LsTask {
public:
  // Builds the whole search from the parameters; the environment must have
  // preprocessed an applicable model and outlive the task. The set-up polls
  // the solver's set-up interrupt (a stop or the time limit of the solve)
  // and throws SetUpInterrupted, having released what it built, once it is
  // raised.
  LsSearchTask(LsEnvironment& environment, const LsTaskSettings& settings);
  ~LsSearchTask() override;

  // Task
  void run() override;
  void stop() override;

  // SolutionAction
  void receiveInitialSolution(BSolution& solution) override;
  void receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) override;
  void publishSolution() override;

  // IteratedAction / PhasedAction
  std::int64_t iterationCount() const override;
  bool countsIterations() const override { return !hasFloatsRepairer(); }
  void setOptimizedObjective(std::int32_t index) override;
  bool isAutoPhase() const override { return autoPhaseEnabled_; }
  // The objective the search optimises.
  std::int32_t currentPhase() const;

  // DisplayableAction: the progress report on the "ls" channel.
  void display() override;
  // StatsAction
  BAttributes& statistics() override;

  // SynchronizableAction
  int compare(const LsTask& other) const override;
  void synchronise(LsTask& best) override;

  bool hasFloatsRepairer() const override { return floatsRepairer_ != nullptr; }
  // Null unless the task's settings enable the floats repair.
  FloatsRepairer* floatsRepairer() const noexcept { return floatsRepairer_.get(); }

  // "ls" followed by the task's index.
  std::string statisticsPrefix() const;
  // Publishes the statistics of every element of `pool` under the task's
  // prefix and "moves.<poolName>." (see the free registerMoveStatistics).
  void registerMoveStatistics(const Pool& pool, const std::string& poolName);

  // What the exchange works on, for the tests and the statistics.
  std::int32_t index() const noexcept { return index_; }
  LsEnvironment& environment() const noexcept { return environment_; }
  Heuristic& heuristic() const noexcept { return *heuristic_; }
  Dag& dag() const noexcept { return *dag_; }
  RulesNetwork& rulesNetwork() const noexcept { return *rulesNetwork_; }
  IncrementalSolution& bestSolution() const noexcept { return *bestSolution_; }
  MoveStructures& moveStructures() const noexcept { return *moveStructures_; }
  AmplifyStrategy* amplifyStrategy() const noexcept { return amplifyStrategy_.get(); }
  FilterStrategy& filterStrategy() const noexcept { return *filterStrategy_; }
  RestartStrategy& restartStrategy() const noexcept { return *restartStrategy_; }
  FeasRestartStrategy& feasRestartStrategy() const noexcept { return *feasRestartStrategy_; }
  AnnealingStrategy& annealingStrategy() const noexcept { return *annealingStrategy_; }
  FullRestartStrategy* fullRestartStrategy() const noexcept { return fullRestartStrategy_.get(); }
  // Built, first in the strategy list, for a task whose settings enable it
  // over a model whose collections it can work on; null otherwise.
  CollectionDecreasingStrategy* collectionDecreasingStrategy() const noexcept {
    return collectionDecreasingStrategy_.get();
  }
  // The task families of the task's move structures; null for a model
  // without list decisions.
  const SchedulingFixedFields* schedulingFixedFields() const noexcept;
  bool hasPendingSolution() const noexcept { return pendingSolution_ != nullptr; }
  // Whether the task sends its best solutions to the solution box.
  bool sharesBestSolutions() const;

  // Loads the pending received solution when it beats the task's bounds.
  void loadPendingSolution();
  // Applies the phase a monitor asked for, once.
  void applyPendingPhase();
  // The task's primal bounds from its best solution.
  void refreshPrimalBounds();
  // Writes the values the presolve fixed, then the best solution's values
  // of the decisions the kernel model keeps.
  void writeFixedValues(BDecisions& decisions) const;
  void writeDecisionValues(BDecisions& decisions) const;
  // Loads `decisions` into the task's evaluation context (not evaluated).
  void loadDecisions(const BDecisions& decisions);
  // Sends the best solution to the solution box.
  void sendBestSolution();

private:
  class HeurCallback;
  class RulesNetworkCallback;
  class FloatsRepairCallback;

  // The kernel node standing for model decision `decision`, or
  // kNoKernelNode when the presolve left none.
  static constexpr std::uint32_t kNoKernelNode = 0xFFFFFFFF;
  std::uint32_t kernelNodeOf(std::uint32_t decision) const;
  // Makes the tentative membership of set decision `node` the values of
  // `value` that lie in its domain.
  void loadSetValue(std::uint32_t node, const BCollection& value);
  // Makes the tentative list of list decision `node` the values of `value`
  // in their order, leaving out those outside its domain and the repeats.
  void loadListValue(std::uint32_t node, const BCollection& value);

  void setUpHeuristic();
  void setUpRulesNetwork(const SetUpInterrupt& interrupt);
  void setUpStrategies();
  void setUpMovePool();
  void registerStatistics();
  // The bounds of the best solution: its violated constraints and objective
  // values.
  void fillBestBounds(BPrimalBounds& bounds) const;

  LsEnvironment& environment_;
  std::unique_ptr<IncrementalSolution> bestSolution_;
  std::int32_t index_;
  bool autoPhaseEnabled_;
  std::int32_t fullRestartLevel_;
  bool floatsRepairEnabled_;
  bool collectionDecreasingEnabled_;
  std::unique_ptr<BFunctionalAttributes> statistics_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<Heuristic> heuristic_;
  std::unique_ptr<RandomGenerator> random_;
  std::unique_ptr<FeasRestartStrategy> feasRestartStrategy_;
  std::unique_ptr<FeasibilityStrategy> feasibilityStrategy_;
  std::unique_ptr<PreviousObjectivesStrategy> previousObjectivesStrategy_;
  std::unique_ptr<CurrentObjectiveStrategy> currentObjectiveStrategy_;
  std::unique_ptr<RestartStrategy> restartStrategy_;
  std::unique_ptr<AnnealingStrategy> annealingStrategy_;
  std::unique_ptr<FilterStrategy> filterStrategy_;
  std::unique_ptr<FullRestartStrategy> fullRestartStrategy_;
  std::unique_ptr<AmplifyStrategy> amplifyStrategy_;
  std::unique_ptr<CollectionDecreasingStrategy> collectionDecreasingStrategy_;
  std::unique_ptr<MoveStructures> moveStructures_;
  std::unique_ptr<MoveFactory> moveFactory_;
  std::unique_ptr<InitializerFactory> initializerFactory_;
  std::unique_ptr<FloatsRepairer> floatsRepairer_;
  // What the rules network reads of the collections, to attach the rules
  // that follow their members; it outlives the network.
  std::unique_ptr<DagCollectionContents> collectionContents_;
  std::unique_ptr<RulesNetwork> rulesNetwork_;
  std::unique_ptr<BSolutionDescriptor> pendingSolution_;
  // The phase a monitor asked for: bit 32 set when pending, the phase in
  // the low 32 bits; written and taken as one word.
  std::atomic<std::uint64_t> pendingPhase_{0};
};

}  // namespace vorlan
