/*
 * Runs a compound move as a chain of stages and settles its fate as one unit. Control goes from
 * apply through the stages to single inner moves, and each applied move is judged and settled
 * before the next one is drawn. These inner commits gather in the sequence's own transaction,
 * which apply leaves on the context whether it succeeds or fails. A matching onOutcome therefore
 * has to follow, to commit or roll back the whole run and pop that layer. The subclasses hook in
 * between stages and at the end of a run, to steer later stages through the shared picker.
 */
#include "localsearch/search/Sequence.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/solution/NodeSolution.h"
#include "localsearch/moves/Move.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicPulsar.h"
#include "localsearch/search/StrategySupport.h"

namespace vorlan {

namespace sequence_detail {

// Whether the commits of the current run already changed `decision`.
bool changedInRun(const Dag& dag, const Transaction& transaction, NodeIndex decision) {
  const KernelDag& kernel = dag.kernel();
  const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
  // Scalar decisions and collections are recorded under separate indexings, so both have to be
  // asked. The membership test comes first because indexOf is meant for nodes of the aggregate.
  if (decisions.containsNode(decision) && transaction.isDecisionRecorded(decisions.indexOf(decision))) return true;
  if (kernel.isList(decision) || kernel.isSet(decision) || kernel.isInterval(decision)) {
    return transaction.isCollectionRecorded(collectionPosition(kernel, decision));
  }
  return false;
}

// The objectives a run is compared over: up to the search's target one.
std::uint32_t comparedObjectives(const Heuristic& heuristic, const Dag& dag) {
  const auto count = static_cast<std::uint32_t>(dag.kernel().objectives.size());
  // The target is a zero-based index, hence the + 1: target 1 among 4 objectives compares 2, while
  // target 3 among 3 is capped at 3.
  return std::min(heuristic.targetObjective() + 1, count);
}

}  // namespace sequence_detail

SequenceStage::SequenceStage(Sequence& owner, StageDescription description)
    : owner_(&owner),
      dag_(&owner.dag()),
      random_(&owner.heuristic().random()),
      transaction_(&owner.transaction()),
      attempts_(description.attempts),
      minSuccesses_(description.minSuccesses),
      toleratedCount_(description.toleratedCount),
      infeasibleAllowed_(description.infeasibleAllowed),
      runLimit_(description.attempts) {
  for (std::unique_ptr<Move>& move : description.moves) pool_.add(std::move(move));
  for (std::size_t i = 0; i < pool_.size(); ++i) pool_.at(i).resetPeriod();
  pool_.rebuildDrawList();
  selector_ = std::make_unique<AdaptiveSelector>(pool_, *random_, true);
}

const std::vector<PoolElement*>& SequenceStage::selection() {
  // Without this reset a stage whose rates all dropped to zero could not draw again, in this run
  // or a later one.
  if (pool_.drawList().empty() && !pool_.empty()) {
    for (std::size_t i = 0; i < pool_.size(); ++i) {
      MoveStatistics& statistics = pool_.at(i).statistics();
      statistics.rate = statistics.initialRate;
    }
    pool_.rebuildDrawList();
  }
  return pool_.drawList();
}

MoveOutcome SequenceStage::tolerate() {
  // The budget covers one stage within one run, as runStage zeroes the counter. With
  // toleratedCount 2, the first two worsening attempts are accepted and count as successes; the
  // third is rejected.
  if (runTolerated_ < toleratedCount_) {
    ++runTolerated_;
    return MoveOutcome::Accepted;
  }
  return MoveOutcome::Rejected;
}

MoveOutcome SequenceStage::judge() {
  Dag& dag = *dag_;
  // A decision may change only once per run, so a later attempt cannot undo or rework what an
  // earlier one committed. Testing this first spares the evaluation of such attempts.
  for (NodeIndex decision : dag.commitEngine().modifiedDecisions()) {
    if (sequence_detail::changedInRun(dag, *transaction_, decision)) return MoveOutcome::Rejected;
  }
  const bool committedFeasible = isCommittedFeasible(dag);
  // Feasibility is demanded only when there is some to lose and the stage may not give it up. From
  // an infeasible committed state, an attempt goes on to the comparisons below.
  if (!dag.evaluateUpToLevel({0, committedFeasible && !infeasibleAllowed_})) return MoveOutcome::Infeasible;
  if (dag.optimizedPriority() == 0) return MoveOutcome::Accepted;
  // The snapshot holds the state committed before this attempt.
  const StateSnapshot& snapshot = transaction_->snapshot();
  const bool snapshotFeasible = snapshot.summary.violatedCount <= 0;
  // When the stage allows infeasible attempts, one that loses feasibility passes the first
  // evaluation and fails here, so it uses up a tolerated slot instead of counting as infeasible.
  if (!dag.evaluateUpToLevel({0, snapshotFeasible})) return tolerate();
  if (dag.isWorseThanSnapshot(snapshot)) return tolerate();
  if (dag.isBetterThanSnapshot(snapshot)) return MoveOutcome::Improved;
  if (!committedFeasible) return MoveOutcome::Accepted;
  const std::uint32_t last = owner_->heuristic().targetObjective();
  const auto objectiveCount = static_cast<std::uint32_t>(snapshot.objectiveValues.size());
  // Objectives are evaluated one level at a time, in priority order, so an early verdict spares
  // the cost of the later levels. Those beyond the search's target are not looked at.
  for (std::uint32_t i = 0; i <= last && i < objectiveCount; ++i) {
    dag.evaluateUpToLevel({objectiveLevel(dag.kernel(), i), snapshotFeasible});
    const double x = snapshot.objectiveValues[i];
    if (dag.isValueStrictlyBetter(i, x)) return tolerate();
    if (dag.isObjectiveSignificantlyBetter(i, x)) return MoveOutcome::Improved;
  }
  return MoveOutcome::Accepted;
}

Sequence::Sequence(std::string baseName, std::uint32_t initialRate, Heuristic& heuristic)
    : transaction_(heuristic.dag()),
      baseName_(std::move(baseName)),
      fullName_("0-" + baseName_),
      heuristic_(&heuristic),
      dag_(&heuristic.dag()),
      statistics_(initialRate) {}

Sequence::~Sequence() = default;

void Sequence::addStage(StageDescription description) {
  if (description.attempts == 0 || description.attempts < description.toleratedCount ||
      description.moves.empty()) {
    return;  // the description's moves die with it
  }
  // Attempts add up over the stages: adding 30 and then 20 gives the prefix "50-" and a ratio of
  // 0.02. The count is read before the description is moved from.
  totalStageAttempts_ += description.attempts;
  stages_.push_back(std::make_unique<SequenceStage>(*this, std::move(description)));
  fullName_ = std::to_string(totalStageAttempts_) + "-" + baseName_;
  ratio_ = 1.0 / static_cast<double>(totalStageAttempts_);
}

bool Sequence::apply(HeuristicPulsar* pulsar) {
  transaction_.saveObjectiveValues();
  // The parent must be read before the transaction becomes the current solution; in the reverse
  // order the transaction would become its own parent.
  transaction_.setParent(dag_->currentSolution());
  dag_->setCurrentSolution(&transaction_);
  beforeRun();
  return runStages(pulsar);
}

bool Sequence::runStages(HeuristicPulsar* pulsar) {
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    if (i > 0) betweenStages();
    SequenceStage& stage = *stages_[i];
    bool improved = false;
    // runStage returns false only after setting `improved`, so an improving run succeeds even if
    // this stage has not reached its minimum of successes.
    if (!runStage(stage, pulsar, improved)) return improved;
    if (stage.runSuccesses_ < stage.minSuccesses_) return false;
  }
  return true;
}

bool Sequence::runStage(SequenceStage& stage, HeuristicPulsar* pulsar, bool& improved) {
  stage.runAttempts_ = 0;
  stage.runSuccesses_ = 0;
  stage.runTolerated_ = 0;
  const Solution* parent = transaction_.parent();
  const std::uint32_t objectives = sequence_detail::comparedObjectives(*heuristic_, *dag_);
  while (stage.runAttempts_ < stage.runLimit_) {
    const std::vector<PoolElement*>& entries = stage.selection();
    if (entries.empty()) break;  // every initial rate is zero: no attempt
    const auto n = static_cast<std::uint32_t>(entries.size());
    // With a single entry no random number is drawn, so the generator does not advance. Changing
    // that would alter the runs a given seed replays.
    auto& move = static_cast<Move&>(*entries[n <= 1 ? 0 : stage.random_->below(n)]);
    const bool applied = move.apply(pulsar);
    ++stage.runAttempts_;
    ++stage.totalAttempts_;
    if (applied) {
      const MoveOutcome outcome = stage.judge();
      if (keepsChange(outcome)) ++stage.runSuccesses_;
      move.onOutcome(outcome, true);
    } else {
      move.onOutcome(MoveOutcome::Infeasible, true);
    }
    // totalAttempts_ is kept across runs, so short runs also add up to a reweighting. The check
    // follows onOutcome, so the latest outcome is already recorded.
    if (stage.totalAttempts_ >= stage.lastReweighting_ + kReweightingPeriod) {
      stage.selector_->reset();
      stage.lastReweighting_ = stage.totalAttempts_;
    }
    // This has to come after move.onOutcome, which settles the attempt; the comparison is between
    // the run's committed state and the one saved below it.
    if (parent != nullptr && transaction_.isBetterThan(parent->snapshot(), objectives) > 0) {
      improved = true;
      return false;
    }
    // The counter belongs to the sequence and is not reset per run, so the 16 attempts between
    // pulses may span several stages or runs.
    if (pulsar != nullptr && ++pulseCounter_ >= kPulsePeriod) {
      pulseCounter_ = 0;
      pulsar->pulse();
    }
  }
  return true;
}

void Sequence::onOutcome(MoveOutcome outcome, bool record) {
  // The hook comes before the early returns below, so the picker's restriction is lifted even when
  // there is no layer to pop.
  onEnd(outcome);
  if (record) statistics_.record(outcome);
  if (dag_->currentSolution() != &transaction_) return;
  if (discardsChange(outcome)) {
    transaction_.rollbackChanges();
  } else if (keepsChange(outcome)) {
    transaction_.commitChanges();
  } else {
    return;
  }
  dag_->popTransaction();
}

void Sequence::printStatistics(std::ostream& os) {
  const MoveCounters& period = statistics_.period;
  os << "Sequence :" << fullName_ << '\n';
  os << "NbImprovements : " << period.improved << '\n';
  os << "NbAccepted : " << period.accepted << '\n';
  os << "NbRejected : " << period.rejected << '\n';
  os << "NbInfeasibles : " << period.infeasible << '\n';
  os << "NbAttempted : " << period.attempts << '\n';
  os.flush();
}

RoutingSequence::RoutingSequence(std::string baseName, std::uint32_t initialRate, Heuristic& heuristic,
                                 CollectionCandidatePicker* picker)
    : Sequence(std::move(baseName), initialRate, heuristic), picker_(picker) {}

void RoutingSequence::betweenStages() {
  const KernelDag& kernel = dag().kernel();
  for (std::uint32_t position : transaction().collectionChanges()) {
    const NodeIndex node = kernel.collectionVariables[position];
    if (kernel.isInterval(node) || kernel.isSet(node)) continue;
    // The transaction lists the changes of the whole run, so lists already in focus turn up again
    // at later stages. Changes to A, B, A leave the focus A, B.
    if (std::find(focus_.begin(), focus_.end(), node) == focus_.end()) focus_.push_back(node);
  }
  if (picker_ != nullptr) picker_->allowed = focus_;
}

void RoutingSequence::onEnd(MoveOutcome) {
  focus_.clear();
  if (picker_ != nullptr) picker_->allowed.clear();
}

RoutingSequenceAdaptative::RoutingSequenceAdaptative(std::string baseName, std::uint32_t initialRate,
                                                     Heuristic& heuristic, CollectionCandidatePicker* picker,
                                                     std::uint32_t factor)
    : RoutingSequence(std::move(baseName), initialRate, heuristic, picker), factor_(factor) {}

void RoutingSequenceAdaptative::betweenStages() {
  // beforeRun sets the counter to 0, so after this step it is the index of the stage about to run.
  // The first stage keeps its configured attempts.
  ++stageCounter_;
  RoutingSequence::betweenStages();
  if (stageCounter_ >= stageCount()) return;
  std::uint64_t sizes = 0;
  for (NodeIndex list : focus_) sizes += collectionSize(dag(), list);
  SequenceStage& next = stage(stageCounter_);
  // With factor 3 and focus lists of sizes 4 and 6 the product is 30: a stage configured for 50
  // attempts gets 30, one configured for 20 keeps 20. An empty focus gives 0 attempts, which fails
  // the run if the stage needs a success.
  const std::uint64_t limit = std::min<std::uint64_t>(next.configuredAttempts(), factor_ * sizes);
  next.setRunLimit(static_cast<std::uint32_t>(limit));
}

LocationSequence::LocationSequence(std::string baseName, std::uint32_t initialRate, Heuristic& heuristic,
                                   CollectionCandidatePicker* picker)
    : Sequence(std::move(baseName), initialRate, heuristic), picker_(picker) {}

void LocationSequence::betweenStages() {
  if (picker_ == nullptr) return;
  const KernelDag& kernel = dag().kernel();
  // Refilled from scratch, because the transaction's changes already include those of the earlier
  // stages.
  picker_->allowed.clear();
  for (std::uint32_t position : transaction().collectionChanges()) {
    const NodeIndex node = kernel.collectionVariables[position];
    if (!kernel.isInterval(node)) picker_->allowed.push_back(node);
  }
}

void LocationSequence::onEnd(MoveOutcome) {
  if (picker_ != nullptr) picker_->allowed.clear();
}

}  // namespace vorlan
