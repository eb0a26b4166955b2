/*
 * Keeps interval decisions in step between solution layers, transactions and the Dag. A loadable
 * layer holds the current start, end and presence and tells its child layers when one really
 * changes; a transaction holds only the old side and reads the new side from the Dag when it needs
 * it. Recording therefore comes first, then either commitTo, which replays the recorded parts into
 * a target solution, or rollback, which writes them back to the Dag; both leave the transaction
 * empty.
 */
#include "localsearch/kernel/solution/IntervalSolution.h"

#include <cassert>
#include <limits>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"

namespace vorlan {

namespace {

// The cast is unchecked apart from the assert, so the caller must pass an interval decision.
const NodeIntervalVar& intervalDecisionOf(const Dag& dag, NodeIndex node) {
  assert(dag.kernel().isInterval(node));
  return static_cast<const NodeIntervalVar&>(dag.handler(node));
}

}  // namespace

IntervalSolution::~IntervalSolution() = default;

IntervalSolution* asIntervalSolution(NodeSolution* solution) noexcept {
  // IntervalSolution does not derive from NodeSolution, so this is a cross-cast between two bases
  // of the complete object; a static_cast would not compile here.
  return dynamic_cast<IntervalSolution*>(solution);
}

const LoadableIntervalSolution* asLoadableInterval(const NodeSolution* solution) noexcept {
  return dynamic_cast<const LoadableIntervalSolution*>(solution);
}

LoadableIntervalSolution* asLoadableInterval(NodeSolution* solution) noexcept {
  return dynamic_cast<LoadableIntervalSolution*>(solution);
}

// ---------------------------------------------------------------------------
// LoadableIntervalSolution

void LoadableIntervalSolution::changed() {
  // Runs after the field is written. A child gets no value, only the notice: it keeps its own
  // copy, and an incremental child merely marks itself modified.
  const NodeIndex node = intervalNode();
  for (IncrementalSolution* child : owningLayer().children()) {
    LoadableIntervalSolution* interval = asLoadableInterval(child->nodeSolution(node));
    assert(interval != nullptr);
    interval->parentChanged();
  }
  contentChanged();
}

void LoadableIntervalSolution::startChanged(double, double newValue) {
  // The caller's old value is ignored; the comparison is with what is stored, so repeating a
  // change tells nobody twice.
  if (sameIntervalBound(start_, newValue)) return;
  start_ = newValue;
  changed();
}

void LoadableIntervalSolution::endChanged(double, double newValue) {
  if (sameIntervalBound(end_, newValue)) return;
  end_ = newValue;
  changed();
}

void LoadableIntervalSolution::presenceChanged(bool, bool newValue) {
  if (present_ == newValue) return;
  present_ = newValue;
  changed();
}

void LoadableIntervalSolution::loadInto(NodeIndex node, Dag& dag) const {
  dag.setIntervalValue(node, start_, end_, present_);
}

void LoadableIntervalSolution::assignFrom(const LoadableIntervalSolution& other) {
  // Each differing part notifies on its own. Going from [0, 5) to [2, 7) with equal presence
  // notifies twice, and listeners see [2, 5) after the first.
  startChanged(start_, other.start_);
  endChanged(end_, other.end_);
  presenceChanged(present_, other.present_);
}

void LoadableIntervalSolution::store(double start, double end, bool present) noexcept {
  start_ = start;
  end_ = end;
  present_ = present;
}

// ---------------------------------------------------------------------------
// RootIntervalSolution

void RootIntervalSolution::copyFrom(const LoadableNodeSolution& other) {
  const LoadableIntervalSolution* interval = asLoadableInterval(&other);
  assert(interval != nullptr);
  assignFrom(*interval);
}

void RootIntervalSolution::loadInto(Dag& dag) const { LoadableIntervalSolution::loadInto(node(), dag); }

void RootIntervalSolution::initialize(LoadableSolution& layer, NodeIndex node) {
  bind(layer, node);
  const IntervalCell cell = clampToIntervalDomain(intervalDomainOf(layer.kernel(), node), 0, 0, false);
  store(cell.start, cell.end, cell.present);
}

LoadableSolution& RootIntervalSolution::owningLayer() noexcept { return static_cast<LoadableSolution&>(layer()); }

// ---------------------------------------------------------------------------
// IncrementalIntervalSolution

void IncrementalIntervalSolution::copyFrom(const LoadableNodeSolution& other) {
  const LoadableIntervalSolution* interval = asLoadableInterval(&other);
  assert(interval != nullptr);
  assignFrom(*interval);
}

void IncrementalIntervalSolution::loadInto(Dag& dag) const { LoadableIntervalSolution::loadInto(node(), dag); }

void IncrementalIntervalSolution::initialize(LoadableSolution& layer, NodeIndex node) {
  bind(layer, node);
  // The parent lookup takes no layer or node, so it relies on the bind above.
  const LoadableIntervalSolution* parent = asLoadableInterval(parentNodeSolution());
  assert(parent != nullptr);
  // store bypasses the notifications, so attaching a layer does not mark the decision as modified.
  if (parent != nullptr) store(parent->start(), parent->end(), parent->presence());
}

LoadableSolution& IncrementalIntervalSolution::owningLayer() noexcept {
  return static_cast<LoadableSolution&>(layer());
}

// ---------------------------------------------------------------------------
// IntervalTransaction

void IntervalTransaction::initialize(Transaction& transaction, NodeIndex node) {
  bind(transaction, node);
  clear();
}

// Does not report to the transaction by itself; rollback calls report afterwards.
void IntervalTransaction::clear() noexcept {
  startRecorded_ = endRecorded_ = presenceRecorded_ = false;
  oldStart_ = oldEnd_ = std::numeric_limits<double>::quiet_NaN();
  oldPresent_ = false;
}

void IntervalTransaction::report() { transaction().markCollection(position(), !isEmpty()); }

void IntervalTransaction::startChanged(double oldValue, double newValue) {
  // The first old value wins: after 3 to 5 and then 5 to 8, oldStart_ is still 3. Returning to 3
  // later does not remove the record.
  if (startRecorded_ || sameIntervalBound(oldValue, newValue)) return;
  oldStart_ = oldValue;
  startRecorded_ = true;
  report();
}

void IntervalTransaction::endChanged(double oldValue, double newValue) {
  if (endRecorded_ || sameIntervalBound(oldValue, newValue)) return;
  oldEnd_ = oldValue;
  endRecorded_ = true;
  report();
}

void IntervalTransaction::presenceChanged(bool oldValue, bool newValue) {
  if (presenceRecorded_ || oldValue == newValue) return;
  oldPresent_ = oldValue;
  presenceRecorded_ = true;
  report();
}

void IntervalTransaction::recordDifference(const LoadableSolution& solution, const Dag& dag) {
  const LoadableIntervalSolution* stored = asLoadableInterval(solution.nodeSolution(node()));
  assert(stored != nullptr);
  const NodeIntervalVar& interval = intervalDecisionOf(dag, node());
  startChanged(stored->start(), interval.committedStart());
  endChanged(stored->end(), interval.committedEnd());
  presenceChanged(stored->presence(), interval.committedPresent());
}

void IntervalTransaction::recordCommit(const Dag& dag) {
  // Must run while the move is still tentative, because the committed side is read as the old
  // value. Once the move is committed, both sides would agree and nothing would be recorded.
  const NodeIntervalVar& interval = intervalDecisionOf(dag, node());
  startChanged(interval.committedStart(), interval.tentativeStart());
  endChanged(interval.committedEnd(), interval.tentativeEnd());
  presenceChanged(interval.committedPresent(), interval.tentativePresent());
}

void IntervalTransaction::commitTo(const Dag& dag, NodeSolution& target) {
  IntervalSolution* parent = asIntervalSolution(&target);
  assert(parent != nullptr);
  const NodeIntervalVar& interval = intervalDecisionOf(dag, node());
  // The new side is the Dag's committed value at this moment, so the Dag has to be committed
  // before this call. A start recorded as 3 and now committed as 8 is told as (3, 8), whatever
  // steps lay between.
  if (startRecorded_) parent->startChanged(oldStart_, interval.committedStart());
  if (endRecorded_) parent->endChanged(oldEnd_, interval.committedEnd());
  if (presenceRecorded_) parent->presenceChanged(oldPresent_, interval.committedPresent());
  clear();
}

void IntervalTransaction::rollback(Dag& dag) {
  const NodeIntervalVar& interval = intervalDecisionOf(dag, node());
  // The three parts are written in one call, so unrecorded ones need a value too. With only an old
  // start of 3 recorded over a committed [8, 10), the Dag is given 3 and 10 with its presence
  // unchanged.
  dag.setIntervalValue(node(), startRecorded_ ? oldStart_ : interval.committedStart(),
                       endRecorded_ ? oldEnd_ : interval.committedEnd(),
                       presenceRecorded_ ? oldPresent_ : interval.committedPresent());
  clear();
  // Has to follow clear, so that the collection is marked as empty.
  report();
}

}  // namespace vorlan
