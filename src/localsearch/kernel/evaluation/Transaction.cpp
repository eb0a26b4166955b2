/*
 * Keeps an undo record of a block of commits and closes it in one of two directions. Commits feed
 * old values into change lists through the record functions, with one bitset per list to keep
 * positions unique; collection contents go to one node transaction per collection. Closing walks
 * those lists, either to report to the parent or to write old values back into the context, and
 * leaves lists and bitsets empty together. The snapshot travels with the layer and is what the
 * comparison at the end ranks.
 */
#include "localsearch/kernel/evaluation/Transaction.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/IntervalSolution.h"
#include "localsearch/kernel/solution/ListSolution.h"
#include "localsearch/kernel/solution/SetSolution.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"

namespace vorlan {

namespace {

// Appends (position, oldValue) unless the position is already recorded.
void recordOnce(KernelBitset& recorded, std::vector<Transaction::Change>& changes, std::uint32_t position,
                double oldValue) {
  // The first old value wins: for 5 -> 7 -> 9 the second call brings 7 and is dropped, so a
  // rollback returns to 5.
  if (recorded.test(position)) return;
  recorded.set(position);
  changes.push_back({position, oldValue});
}

// Restores the recording flag when the rollback's commit leaves early.
class RecordingPause {
public:
  explicit RecordingPause(bool& flag) : flag_(flag) { flag_ = false; }
  // Runs also when the commit throws, so that later commits are recorded again.
  ~RecordingPause() { flag_ = true; }
  RecordingPause(const RecordingPause&) = delete;
  RecordingPause& operator=(const RecordingPause&) = delete;

private:
  bool& flag_;
};

}  // namespace

Transaction::Transaction(Dag& dag) : Solution(dag.kernel()), dag_(&dag) {
  recordedDecisions_.resize(nbDecisions());
  recordedTracked_.resize(nbTracked());
  recordedCollections_.resize(nbCollections());
  nodeTransactions_.reserve(nbCollections());
  // Filled in collection position order, because nodeSolution and the closing loops index this
  // vector by position.
  for (std::uint32_t c = 0; c < nbCollections(); ++c) {
    if (kernel().isSet(collectionNode(c))) {
      nodeTransactions_.push_back(std::make_unique<SetTransaction>());
    } else if (kernel().isInterval(collectionNode(c))) {
      nodeTransactions_.push_back(std::make_unique<IntervalTransaction>());
    } else {
      nodeTransactions_.push_back(std::make_unique<ListTransaction>());
    }
    // This layer is handed over while its own constructor still runs: dag_ and the bitsets are set
    // by now, but the node transactions of later positions do not exist yet.
    nodeTransactions_.back()->initialize(*this, collectionNode(c));
  }
}

Transaction::~Transaction() = default;

void Transaction::initialize(LoadableSolution* solution) {
  parent_ = solution;
  if (solution != nullptr) {
    // The solution's value is passed as the old one: if it holds 3 and the context 0, the change
    // (p, 3) is recorded and a rollback writes 3.
    for (std::uint32_t p = 0; p < nbDecisions(); ++p) {
      recordDecision(p, solution->decisionValue(p), dag_->value(decisionNode(p)));
    }
    for (std::uint32_t p = 0; p < nbTracked(); ++p) {
      recordTracked(p, solution->trackedValue(p), dag_->value(trackedNode(p)));
    }
    for (const std::unique_ptr<NodeTransaction>& t : nodeTransactions_) t->recordDifference(*solution, *dag_);
  }
  saveObjectiveValues();
}

void Transaction::recordDecision(std::uint32_t position, double oldValue, double newValue) {
  const bool same =
      isFloatDecision(position) ? sameFloatValue(oldValue, newValue) : sameIntegerValue(oldValue, newValue);
  if (!same) recordOnce(recordedDecisions_, decisionChanges_, position, oldValue);
}

void Transaction::recordTracked(std::uint32_t position, double oldValue, double newValue) {
  const bool same =
      isFloatTracked(position) ? sameFloatValue(oldValue, newValue) : sameIntegerValue(oldValue, newValue);
  if (!same) recordOnce(recordedTracked_, trackedChanges_, position, oldValue);
}

void Transaction::forEachChangedDecision(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  // A position recorded here and in a parent transaction reaches f twice, so f has to tolerate
  // repeats.
  for (const Change& change : decisionChanges_) f(change.position);
  if (parent_ != nullptr) parent_->forEachChangedDecision(ancestor, f);
}

void Transaction::forEachChangedTracked(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  for (const Change& change : trackedChanges_) f(change.position);
  if (parent_ != nullptr) parent_->forEachChangedTracked(ancestor, f);
}

void Transaction::forEachChangedCollection(const Solution* ancestor, PositionCallback f) const {
  if (ancestor == this) return;
  for (std::uint32_t c : collectionChanges_) f(c);
  if (parent_ != nullptr) parent_->forEachChangedCollection(ancestor, f);
}

NodeTransaction* Transaction::nodeSolution(NodeIndex node) {
  return nodeTransactions_[collectionPosition(kernel(), node)].get();
}

const NodeTransaction* Transaction::nodeSolution(NodeIndex node) const {
  return nodeTransactions_[collectionPosition(kernel(), node)].get();
}

void Transaction::markCollection(std::uint32_t position, bool changed) {
  if (!changed || recordedCollections_.test(position)) return;
  recordedCollections_.set(position);
  collectionChanges_.push_back(position);
}

void Transaction::saveObjectiveValues() {
  StateSnapshot& saved = snapshot();
  const std::vector<NodeIndex>& objectives = kernel().objectives;
  // Written by index: the snapshot must already have one slot per objective.
  for (std::size_t i = 0; i < objectives.size(); ++i) saved.objectiveValues[i] = dag_->value(objectives[i]);
  saved.summary = dag_->commitEngine().committedSummary();
}

void Transaction::commitChanges() {
  assert(parent_ != nullptr);
  // The new value is read from the context now, not stored per commit. After 0 -> 1 -> 0 the
  // parent is told old 0, new 0, and a parent transaction drops it as unchanged.
  for (const Change& change : decisionChanges_) {
    parent_->decisionChanged(change.position, change.oldValue, dag_->value(decisionNode(change.position)));
    // Bits are cleared one by one from the list, which keeps the cost tied to the number of
    // changes, not of positions.
    recordedDecisions_.reset(change.position);
  }
  for (const Change& change : trackedChanges_) {
    parent_->trackedChanged(change.position, change.oldValue, dag_->value(trackedNode(change.position)));
    recordedTracked_.reset(change.position);
  }
  for (std::uint32_t c : collectionChanges_) {
    const NodeIndex node = collectionNode(c);
    nodeTransactions_[c]->commitTo(*dag_, *parent_->nodeSolution(node));
    recordedCollections_.reset(c);
  }
  decisionChanges_.clear();
  trackedChanges_.clear();
  collectionChanges_.clear();
  // The parent now describes the state after the block, so a comparison with its earlier snapshot
  // has to come before this call.
  parent_->snapshot() = snapshot();
}

void Transaction::rollbackChanges() {
  CommitEngine& engine = dag_->commitEngine();
  assert(engine.modifiedDecisions().empty() && dag_->currentSolution() == this);
  for (const Change& change : decisionChanges_) {
    const NodeIndex node = decisionNode(change.position);
    // Float decisions and those with a nonzero value class go through the engine's setter. The
    // others get their tentative value written directly, and only when it differs.
    if (isFloatDecision(change.position) || kernel().valueClass[node] != 0) {
      engine.setDecisionValue(*dag_, node, change.oldValue);
    } else if (!(dag_->tValue(node) == change.oldValue)) {
      dag_->values(node).tValue = change.oldValue;
      // The direct write bypasses the setter, so the engine must be told about the node for the
      // commit below.
      engine.markModified(*dag_, node);
    }
    recordedDecisions_.reset(change.position);
  }
  // No old tracked value is written back here; only the marks go.
  for (const Change& change : trackedChanges_) recordedTracked_.reset(change.position);
  for (std::uint32_t c : collectionChanges_) {
    nodeTransactions_[c]->rollback(*dag_);
    recordedCollections_.reset(c);
  }
  {
    // The scope limits the pause to this commit. Were recording on, the restoring commit could add
    // entries to a record that is being closed.
    const RecordingPause pause(recording_);
    dag_->commit();
  }
  decisionChanges_.clear();
  trackedChanges_.clear();
  collectionChanges_.clear();
}

int Transaction::isBetterThan(const StateSnapshot& other, std::uint32_t objectiveCount) const {
  return compareSnapshots(snapshot(), other, dag_->settings().feasibilityComparatorType, objectiveCount);
}

int compareSnapshots(const StateSnapshot& mine, const StateSnapshot& other, std::int32_t comparatorType,
                     std::uint32_t objectiveCount) {
  const int c = ViolationSummary::compare(mine.summary, other.summary, comparatorType);
  if (c > 0) return 1;
  if (c < 0) return -1;
  // The summaries tie here. While constraints are violated, the objectives do not break the tie.
  if (mine.summary.violatedCount > 0) return 0;
  const KernelDag& k = *mine.kernel;
  // Clamped to the model: asking for 10 objectives when there are 3 compares 3.
  const std::uint32_t count = std::min<std::uint32_t>(objectiveCount, static_cast<std::uint32_t>(k.objectives.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    const double b = mine.objectiveValues[i];
    const double a = other.objectiveValues[i];
    const NodeIndex objective = k.objectives[i];
    // NaN makes both < and > false, so without this test a NaN would tie with a number. Two NaN
    // values still tie and the next objective decides.
    if (k.valueClass[objective] == 0 && k.valueType[objective] == KernelDag::kFloatType) {
      if (std::isnan(b) && !std::isnan(a)) return -1;
      if (!std::isnan(b) && std::isnan(a)) return 1;
    }
    const std::int32_t direction = k.objectiveDirections[i];
    // Direction 1 prefers the larger value and 0 the smaller: with b = 5 and a = 3 the result is 1
    // for direction 1 and -1 for direction 0. An objective with another direction is passed over.
    if (direction == 1) {
      if (b > a) return 1;
      if (b < a) return -1;
    } else if (direction == 0) {
      if (b < a) return 1;
      if (b > a) return -1;
    }
  }
  return 0;
}

}  // namespace vorlan
