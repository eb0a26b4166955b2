// The search loop of one local search.
//
// A run repairs the solution the context holds (the repair phase), builds
// first solutions with the initializers, then draws one pool element at a
// time, applies it, lets the ordered strategies decide its outcome, commits
// or rolls back, and keeps the best solution and the optimized priority
// level up to date, until it is stopped (stop(), usually from a callback)
// or the pool has nothing to draw.
//
// The loop judges nothing itself: the first strategy, in registration
// order, whose decide operation handles the case gives the outcome, and an
// attempt nobody handles is rejected. Every strategy is then told the
// outcome before and after the commit or rollback.
//
// Solution layers: the context's base transaction records every commit of
// the loop and its parent is the best solution; when the current layer
// beats the best one (violations first, then the objectives in priority
// order) its changes are committed into it. The repair phase and every
// initializer pass work inside a transaction pushed on top, which their
// outcome commits into the layer below or rolls back.
//
// Interruptions: long modifiers call the pulsar, which ticks the loop and
// throws HeuristicPulsar::InterruptedException when a stop is requested or
// the context changed under them. The exception never leaves the loop: the
// attempt that was running rolls back what is pending and ends.
//
// Reproducibility: the loop's only draw is the pool entry, made from the
// task's generator, and none when the draw list holds a single entry.
//
// Threads: the loop runs on one thread; stop() may come from any thread,
// and the counters (iterations, attempts, runs) may be read from any
// thread while the loop runs, then a few steps old at worst.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/EraseFirst.h"
#include "core/RelaxedCounter.h"
#include "localsearch/moves/repair/Initializer.h"
#include "localsearch/moves/Modifier.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/repair/Repairer.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

class Dag;
class HeuristicCallback;
class HeuristicStrategy;
class LoadableSolution;
class Move;
class RandomGenerator;
class Transaction;

// One repairer application: violated constraints of the committed solution
// before and after it.
struct RepairReport {
  const Repairer* repairer = nullptr;
  std::int32_t before = 0;
  std::int32_t after = 0;

  // "<name> : <before> nodes was violated, now there are <after>".
  std::string text() const;
};

// One initializer pass.
struct InitializerReport {
  const Initializer* initializer = nullptr;
  bool fromInitialSolution = false;
  bool applied = false;   // false when the pass was interrupted
  bool feasible = false;  // no violated constraint after the initializer
  std::string objectives;
  std::string measure;
  std::vector<RepairReport> repairs;  // of the repairers run after an infeasible pass
  MoveOutcome outcome = MoveOutcome::Infeasible;

  // Empty when not applied; else "<name> from <empty solution|infeasible
  // initial solution> : dag is feasible, Obj = <objectives>" (or "dag is
  // infeasible, Measure = <measure>"), a newline, one tab-led line per
  // repair, and "\tDecision : <outcome name>".
  std::string text() const;
};

class Heuristic {
public:
  // `dag` is the search context, whose base transaction has `bestSolution`
  // as parent (build the context with it); `random` is the task's
  // generator. All three must outlive the heuristic. The target objective
  // is the last one.
  Heuristic(Dag& dag, RandomGenerator& random, LoadableSolution& bestSolution);
  virtual ~Heuristic();
  Heuristic(const Heuristic&) = delete;
  Heuristic& operator=(const Heuristic&) = delete;

  // One run: repair phase, initializers, then the main loop until stop()
  // or until the pool has nothing to draw. A pool whose draw list is empty
  // while it has elements gets its initial weights back first. At the end
  // writes the "Move stats" table on the "ls" channel at level 4.
  virtual void run();
  // Requests the end of the run; safe from any thread.
  virtual void stop() noexcept { stopRequested_.store(true, std::memory_order_relaxed); }

  // One more iteration, and onTick of every callback.
  void tick();
  // Commits the current layer into its parent when it beats the best
  // solution (then bestIteration() becomes nbIterations() and every
  // callback hears onNewBest), then updateOptimizedPriority.
  void updateBestSolution();
  // Feasible at level 0: raises the level to the target objective's (capped
  // at the model's highest); infeasible above level 0 once initialized:
  // lowers it to 0.
  void updateOptimizedPriority();
  // Asks the strategies (the first that handles the request answers;
  // ChangeOnly when none does). Keep changes nothing. Otherwise writes
  // "Change optimized priority to <level> (dag is feasible|infeasible)" on
  // the "ls" channel at level 2 and sets the level; a change of level tells
  // the priority listeners and starts a new period for every pool element;
  // ChangeAndReload once initialized loads the best solution.
  void changeOptimizedPriority(std::uint32_t level);
  // The repair phase: runs the repairers in a pushed transaction when the
  // committed solution violates a constraint, lets the strategies decide,
  // and at level 3 traces "Repair dag : ", one tab-led line per repairer
  // and "\tDecision : <outcome name>".
  void repairDag();
  // When enabled and from firstCheckedIteration(): every evaluated node up
  // to the optimized priority must be correctly committed, else it dumps
  // itself and KernelError "Error in check of node." is thrown; then the
  // violation state is checked.
  void checkNodes();
  // "Obj = <committed objectives>", "Measure = <measure>", "NbIter = <n>",
  // one line each, then every strategy's own lines.
  void print(std::ostream& os) const;

  // Set-up. Strategies and callbacks are held, not owned, and consulted in
  // the order added.
  void addStrategy(HeuristicStrategy* strategy) { strategies_.push_back(strategy); }
  const std::vector<HeuristicStrategy*>& strategies() const noexcept { return strategies_; }
  void addCallback(HeuristicCallback* callback) { callbacks_.push_back(callback); }
  // Removes the first occurrence of `callback`; the others keep their order.
  void removeCallback(HeuristicCallback* callback) { eraseFirst(callbacks_, callback); }
  Pool& pool() noexcept { return pool_; }
  std::vector<std::unique_ptr<Initializer>>& initializers() noexcept { return initializers_; }
  std::vector<std::unique_ptr<Repairer>>& repairers() noexcept { return repairers_; }
  void setTargetObjective(std::uint32_t objective) noexcept { targetObjective_ = objective; }
  void setCheckEnabled(bool enabled) noexcept { checkEnabled_ = enabled; }
  void setFirstCheckedIteration(std::uint64_t iteration) noexcept { firstCheckedIteration_ = iteration; }
  void setStartFromInitialSolution(bool start) noexcept { startFromInitialSolution_ = start; }

  Dag& dag() const noexcept { return dag_; }
  RandomGenerator& random() const noexcept { return random_; }
  LoadableSolution& bestSolution() const noexcept { return bestSolution_; }
  HeuristicPulsar& pulsar() noexcept { return *pulsar_; }
  std::uint32_t targetObjective() const noexcept { return targetObjective_; }
  bool checkEnabled() const noexcept { return checkEnabled_; }
  std::uint64_t firstCheckedIteration() const noexcept { return firstCheckedIteration_; }
  bool startFromInitialSolution() const noexcept { return startFromInitialSolution_; }
  bool isStopRequested() const noexcept { return stopRequested_.load(std::memory_order_relaxed); }
  bool isInitialized() const noexcept { return initialized_; }

  // Iterations of the current run (ticks included) and the one at which
  // the best solution last improved; both restart with every run.
  std::uint64_t nbIterations() const noexcept { return nbIterations_; }
  std::uint64_t bestIteration() const noexcept { return bestIteration_; }
  // A solution loaded from outside becomes the best one as of now.
  void markBestIteration() noexcept { bestIteration_ = nbIterations(); }
  // Attempts over the heuristic's life.
  std::uint64_t nbMoveAttempts() const noexcept { return nbMoveAttempts_; }
  std::uint64_t nbSequenceAttempts() const noexcept { return nbSequenceAttempts_; }
  std::uint64_t nbInitializerRuns() const noexcept { return nbInitializerRuns_; }
  std::uint64_t nbRepairerRuns() const noexcept { return nbRepairerRuns_; }

private:
  // The element to apply, or null when the draw list stays empty.
  PoolElement* draw();
  void applyMove(Move& move);
  void applySequence(PoolElement& sequence);
  std::vector<RepairReport> applyRepairers();
  void initialize();
  InitializerReport applyInitializer(Initializer& initializer, bool fromInitialSolution);
  // Pushes the phase transaction on the context.
  Transaction& pushTransaction();
  // Evaluates up to the optimized priority, commits, updates the level.
  void commitChange();
  void rollbackPending();

  std::vector<HeuristicStrategy*> strategies_;
  std::vector<HeuristicCallback*> callbacks_;
  std::unique_ptr<HeuristicPulsar> pulsar_;
  Pool pool_;
  std::vector<std::unique_ptr<Initializer>> initializers_;
  std::vector<std::unique_ptr<Repairer>> repairers_;
  Dag& dag_;
  RandomGenerator& random_;
  LoadableSolution& bestSolution_;
  std::unique_ptr<Transaction> phaseTransaction_;  // the repair phase's and every initializer pass's
  std::uint32_t targetObjective_ = 0;
  std::uint64_t firstCheckedIteration_ = 0;
  std::atomic<bool> stopRequested_{false};
  bool initialized_ = false;
  bool checkEnabled_ = false;
  bool startFromInitialSolution_ = false;
  RelaxedCounter nbIterations_;
  RelaxedCounter nbMoveAttempts_;
  RelaxedCounter nbSequenceAttempts_;
  RelaxedCounter nbInitializerRuns_;
  RelaxedCounter nbRepairerRuns_;
  std::uint64_t bestIteration_ = 0;
};

}  // namespace vorlan
