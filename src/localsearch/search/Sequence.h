// Compound moves: a Sequence runs stages of ordinary moves inside a nested
// transaction, and the search loop judges the whole run as one attempt.
//
// One run (apply) saves the committed state into the sequence's
// transaction, pushes it on the context and runs the stages in order. A
// stage draws a move from its own pool a bounded number of times, judges
// each applied move against the state committed before it (judge) and
// commits or rolls it back at once, so the transaction records everything
// the run kept. A stage that ends with fewer successes than its minimum
// fails the run (apply false); a run whose committed state becomes strictly
// better than the state before it ends at once with success. The loop then
// calls onOutcome, which keeps the run's changes (accepted, improved) or
// takes all of them back (rejected, infeasible) and pops the transaction.
//
// The routing and location sequences narrow the stages after the first to
// the collections the earlier stages changed, through the focus list (the
// allowed list) of the collection candidate picker.
//
// A sequence runs on the thread of its search, like every move; it draws
// from the search's generator only, so a seed replays the same runs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/moves/AdaptiveSelector.h"
#include "localsearch/moves/Modifier.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/Pool.h"

namespace vorlan {

class CollectionCandidatePicker;
class Dag;
class Heuristic;
class Move;
class RandomGenerator;

// What Sequence::addStage receives: the stage's attempts per run, the
// successes it needs, how many worsening attempts a run may accept, whether
// attempts may leave a feasible solution infeasible, and its moves.
struct StageDescription {
  std::uint32_t attempts = 0;
  std::uint32_t minSuccesses = 0;
  std::uint32_t toleratedCount = 0;
  bool infeasibleAllowed = false;
  std::vector<std::unique_ptr<Move>> moves;
};

class Sequence;

class SequenceStage {
public:
  // Moves the description's moves into the stage's pool, starts their
  // statistics periods and builds the draw list and the adaptive selector.
  SequenceStage(Sequence& owner, StageDescription description);
  SequenceStage(const SequenceStage&) = delete;
  SequenceStage& operator=(const SequenceStage&) = delete;

  // The outcome of the attempt the stage just applied (uncommitted changes
  // on the context), against the state committed before it.
  MoveOutcome judge();

  Pool& pool() noexcept { return pool_; }
  const Pool& pool() const noexcept { return pool_; }
  std::uint32_t configuredAttempts() const noexcept { return attempts_; }
  std::uint32_t minSuccesses() const noexcept { return minSuccesses_; }
  std::uint32_t toleratedCount() const noexcept { return toleratedCount_; }
  bool infeasibleAllowed() const noexcept { return infeasibleAllowed_; }
  // The attempt limit of the current run; the configured attempts unless a
  // hook lowers it.
  std::uint32_t runLimit() const noexcept { return runLimit_; }
  void setRunLimit(std::uint32_t limit) noexcept { runLimit_ = limit; }
  std::uint32_t runAttempts() const noexcept { return runAttempts_; }
  std::uint32_t runSuccesses() const noexcept { return runSuccesses_; }
  std::uint32_t runTolerated() const noexcept { return runTolerated_; }
  std::uint64_t totalAttempts() const noexcept { return totalAttempts_; }

private:
  friend class Sequence;
  // The draw list, rebuilt from the initial rates when every rate fell to
  // zero; empty only when every initial rate is zero too.
  const std::vector<PoolElement*>& selection();
  MoveOutcome tolerate();

  Sequence* owner_;
  Dag* dag_;
  RandomGenerator* random_;
  Transaction* transaction_;
  Pool pool_;
  std::unique_ptr<AdaptiveSelector> selector_;
  std::uint64_t lastReweighting_ = 0;
  std::uint32_t attempts_;
  std::uint32_t minSuccesses_;
  std::uint32_t toleratedCount_;
  bool infeasibleAllowed_;
  std::uint32_t runLimit_;
  std::uint32_t runAttempts_ = 0;
  std::uint32_t runSuccesses_ = 0;
  std::uint32_t runTolerated_ = 0;
  std::uint64_t totalAttempts_ = 0;
};

class Sequence : public PoolElement {
public:
  // Stage attempts between two adaptations of a stage's inner rates.
  static constexpr std::uint64_t kReweightingPeriod = 1000;
  // Stage attempts between two pulses of the search loop.
  static constexpr std::uint32_t kPulsePeriod = 16;

  // Named "0-<baseName>" until stages are added; `initialRate` entries in
  // the main pool's draw list.
  Sequence(std::string baseName, std::uint32_t initialRate, Heuristic& heuristic);
  ~Sequence() override;
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // Adds a stage when attempts > 0, attempts >= tolerated count and the
  // description holds a move; otherwise destroys its moves and adds nothing.
  // The name becomes "<total stage attempts>-<base name>".
  void addStage(StageDescription description);

  bool apply(HeuristicPulsar* pulsar) override;
  std::string name() const override { return fullName_; }
  const std::string& baseName() const noexcept { return baseName_; }
  ModifierKind kind() const override { return ModifierKind::Sequence; }
  void resetPeriod() override { statistics_.resetPeriod(); }
  MoveStatistics& statistics() override { return statistics_; }
  bool isSuspendable() const override { return false; }
  // 1 / total stage attempts (1 before any stage).
  double ratio() const override { return ratio_; }
  double bonus() const override { return 1.0; }
  std::uint64_t minAttemptsToDecrease() const override { return 10; }
  std::uint64_t minAttemptsToSuspend() const override { return 0; }
  // Tells onEnd, records the outcome when `record` is set, keeps the run's
  // changes (accepted, improved) or takes them back (rejected, infeasible),
  // and pops the transaction; any other value records only. Nothing but
  // the record when the transaction is not the context's current layer.
  void onOutcome(MoveOutcome outcome, bool record) override;
  // "Sequence :<name>", then the period's counts, one line each.
  void printStatistics(std::ostream& os) override;

  std::size_t stageCount() const noexcept { return stages_.size(); }
  SequenceStage& stage(std::size_t index) noexcept { return *stages_[index]; }
  std::uint32_t totalStageAttempts() const noexcept { return totalStageAttempts_; }
  Transaction& transaction() noexcept { return transaction_; }
  Heuristic& heuristic() const noexcept { return *heuristic_; }
  Dag& dag() const noexcept { return *dag_; }

protected:
  virtual void beforeRun() {}
  virtual void betweenStages() {}
  virtual void onEnd(MoveOutcome) {}

private:
  bool runStages(HeuristicPulsar* pulsar);
  // Runs one stage; false when it ends the run (improved: `improved` set).
  bool runStage(SequenceStage& stage, HeuristicPulsar* pulsar, bool& improved);

  Transaction transaction_;
  std::string baseName_;
  std::string fullName_;
  double ratio_ = 1.0;
  Heuristic* heuristic_;
  Dag* dag_;
  MoveStatistics statistics_;
  std::vector<std::unique_ptr<SequenceStage>> stages_;
  std::uint32_t totalStageAttempts_ = 0;
  std::uint32_t pulseCounter_ = 0;
};

// Narrows the stages after the first to the lists the earlier stages
// changed: between stages the focus list collects, without repetition and
// in recording order, the list decisions of the transaction's changes, and
// becomes the picker's allowed list; the end of a run empties both.
class RoutingSequence : public Sequence {
public:
  // A null picker leaves the focus to the sequence alone.
  RoutingSequence(std::string baseName, std::uint32_t initialRate, Heuristic& heuristic,
                  CollectionCandidatePicker* picker);
  const std::vector<NodeIndex>& focus() const noexcept { return focus_; }

protected:
  void betweenStages() override;
  void onEnd(MoveOutcome outcome) override;

  CollectionCandidatePicker* picker_;
  std::vector<NodeIndex> focus_;
};

// A routing sequence that also limits the stage about to run to `factor`
// times the summed current sizes of the focus lists.
class RoutingSequenceAdaptative : public RoutingSequence {
public:
  RoutingSequenceAdaptative(std::string baseName, std::uint32_t initialRate, Heuristic& heuristic,
                            CollectionCandidatePicker* picker, std::uint32_t factor);
  std::uint32_t factor() const noexcept { return factor_; }

protected:
  void beforeRun() override { stageCounter_ = 0; }
  void betweenStages() override;

private:
  std::uint32_t factor_;
  std::uint32_t stageCounter_ = 0;
};

// Narrows the stages after the first to the list and set decisions of the
// transaction's changes (interval decisions skipped, repeats kept).
class LocationSequence : public Sequence {
public:
  LocationSequence(std::string baseName, std::uint32_t initialRate, Heuristic& heuristic,
                   CollectionCandidatePicker* picker);

protected:
  void betweenStages() override;
  void onEnd(MoveOutcome outcome) override;

private:
  CollectionCandidatePicker* picker_;
};

}  // namespace vorlan
