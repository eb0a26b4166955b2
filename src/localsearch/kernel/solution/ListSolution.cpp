/*
 * Carries list decisions between solution layers, transactions and the Dag as one length plus
 * single elements. Loadable layers store the full list and pass real changes to their child
 * layers; a transaction stores the old length and the old value of each changed position, and
 * takes the new side from the Dag. Length is handled before elements throughout, since an element
 * can only be stored at a position that exists. A transaction is filled by a record call and
 * emptied by commitTo or rollback.
 */
#include "localsearch/kernel/solution/ListSolution.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"

namespace vorlan {

namespace {

// Fills new positions when a list grows and stands for an element past the end when lists of
// different length are compared.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

LoadableListSolution& listOf(NodeSolution* solution) {
  LoadableListSolution* list = solution->asLoadableList();
  assert(list != nullptr);
  return *list;
}

const LoadableListSolution& listOf(const NodeSolution& solution) {
  const LoadableListSolution* list = solution.asLoadableList();
  assert(list != nullptr);
  return *list;
}

}  // namespace

ListSolution::~ListSolution() = default;

// ---------------------------------------------------------------------------
// LoadableListSolution

void LoadableListSolution::lengthChanged(std::uint32_t, std::uint32_t newLength) {
  const std::uint32_t old = length();
  if (newLength == old) return;
  // Growing from 2 to 4 leaves positions 2 and 3 undefined until elementChanged sets them;
  // shrinking drops the tail without an elementChanged for it.
  elements_.resize(newLength, kUndefined);
  const NodeIndex node = listNode();
  for (IncrementalSolution* child : owningLayer().children()) {
    listOf(child->nodeSolution(node)).parentLengthChanged(old, newLength);
  }
  contentChanged();
}

void LoadableListSolution::elementChanged(std::uint32_t position, double, double newValue) {
  // Not an error: after a list shrinks from 5 to 3, commitTo may still tell positions 3 and 4,
  // which no longer exist here.
  if (position >= length()) return;
  const double old = elements_[position];
  if (sameListElement(old, newValue)) return;
  elements_[position] = newValue;
  const NodeIndex node = listNode();
  for (IncrementalSolution* child : owningLayer().children()) {
    listOf(child->nodeSolution(node)).parentElementChanged(position, old, newValue);
  }
  contentChanged();
}

void LoadableListSolution::loadInto(NodeIndex node, Dag& dag) const {
  // Cuts off what the Dag holds beyond the stored length, since the loop below writes only stored
  // positions.
  dag.truncateList(node, length());
  for (std::uint32_t i = 0; i < length(); ++i) dag.setListElement(node, i, elements_[i]);
}

void LoadableListSolution::copyFrom(const LoadableListSolution& other) {
  // Resizing first makes elements_[i] valid for the whole loop. Copying [4, 9, 1] over [4, 7]
  // gives [4, 7, NaN], then changes positions 1 and 2 and leaves 0 alone.
  lengthChanged(length(), other.length());
  for (std::uint32_t i = 0; i < other.length(); ++i) elementChanged(i, elements_[i], other.elementAt(i));
}

// ---------------------------------------------------------------------------
// RootListSolution

void RootListSolution::copyFrom(const LoadableNodeSolution& other) { LoadableListSolution::copyFrom(listOf(other)); }

void RootListSolution::loadInto(Dag& dag) const { LoadableListSolution::loadInto(node(), dag); }

void RootListSolution::initialize(LoadableSolution& layer, NodeIndex node) { bind(layer, node); }

LoadableSolution& RootListSolution::owningLayer() noexcept { return static_cast<LoadableSolution&>(layer()); }

// ---------------------------------------------------------------------------
// IncrementalListSolution

void IncrementalListSolution::copyFrom(const LoadableNodeSolution& other) {
  LoadableListSolution::copyFrom(listOf(other));
}

void IncrementalListSolution::loadInto(Dag& dag) const { LoadableListSolution::loadInto(node(), dag); }

void IncrementalListSolution::initialize(LoadableSolution& layer, NodeIndex node) {
  bind(layer, node);
  const NodeSolution* parent = parentNodeSolution();
  assert(parent != nullptr);
  // Writes the storage directly, so the initial copy notifies no child and marks nothing modified.
  storage() = listOf(*parent).elements();
}

void IncrementalListSolution::parentLengthChanged(std::uint32_t, std::uint32_t) { markModified(); }

void IncrementalListSolution::parentElementChanged(std::uint32_t, double, double) { markModified(); }

LoadableSolution& IncrementalListSolution::owningLayer() noexcept {
  return static_cast<LoadableSolution&>(layer());
}

// ---------------------------------------------------------------------------
// ListTransaction

void ListTransaction::initialize(Transaction& transaction, NodeIndex node) {
  bind(transaction, node);
  clear();
}

void ListTransaction::lengthChanged(std::uint32_t oldLength, std::uint32_t newLength) {
  // Only the first old length is kept, so going from 3 to 4 to 6 leaves 3 recorded.
  if (oldLength == newLength || lengthRecorded_) return;
  recordedLength_ = oldLength;
  lengthRecorded_ = true;
  report();
}

void ListTransaction::elementChanged(std::uint32_t position, double oldValue, double newValue) {
  if (sameListElement(oldValue, newValue) || isRecorded(position)) return;
  // recorded_ is a flag per position, grown on demand: position 5 on an empty vector makes it 6
  // long. The flags keep a position from entering changes_ twice, so the oldest value stays.
  if (position >= recorded_.size()) recorded_.resize(static_cast<std::size_t>(position) + 1, 0);
  recorded_[position] = 1;
  changes_.push_back({position, oldValue});
  report();
}

void ListTransaction::report() { transaction().markCollection(position(), !isEmpty()); }

// Every position of the longer list is compared: past the end of a list
// the element reads as undefined, and a position the solution holds beyond
// the Dag's length must be recorded for the rollback to restore it.
void ListTransaction::recordDifference(const LoadableSolution& solution, const Dag& dag) {
  const LoadableListSolution& stored = listOf(*solution.nodeSolution(node()));
  const std::uint32_t current = committedListLength(dag, node());
  lengthChanged(stored.length(), current);
  const std::uint32_t n = std::max(stored.length(), current);
  for (std::uint32_t i = 0; i < n; ++i) {
    // With [1, 2, 3] stored and [1, 5] committed, this records length 3, value 2 at position 1 and
    // value 3 at position 2.
    const double old = i < stored.length() ? stored.elementAt(i) : kUndefined;
    elementChanged(i, old, committedListElement(dag, node(), i));
  }
}

void ListTransaction::recordCommit(const Dag& dag) {
  const NodeIndex list = node();
  // Reads the committed list as the old side, so it must run before the Dag commits the move.
  lengthChanged(committedListLength(dag, list), tentativeListLength(dag, list));
  forEachChangedListPosition(dag, list, [&](std::uint32_t position) {
    elementChanged(position, committedListElement(dag, list, position), tentativeListElement(dag, list, position));
  });
}

void ListTransaction::commitTo(const Dag& dag, NodeSolution& target) {
  ListSolution* parent = target.asList();
  assert(parent != nullptr);
  const NodeIndex list = node();
  const std::uint32_t current = committedListLength(dag, list);
  // A loadable target ignores elements past its end, so after growth the new positions would be
  // lost if the length came second. The Dag must already be committed, as the new values come from
  // its committed list.
  if (lengthRecorded_) parent->lengthChanged(recordedLength_, current);
  for (const Change& change : changes_) {
    parent->elementChanged(change.position, change.oldValue, committedListElement(dag, list, change.position));
  }
  clear();
}

void ListTransaction::rollback(Dag& dag) {
  const NodeIndex list = node();
  const std::uint32_t length = lengthRecorded_ ? recordedLength_ : committedListLength(dag, list);
  dag.truncateList(list, length);
  for (const Change& change : changes_) {
    // Entries at or past the restored length belong to positions the old list did not have. If a
    // list of 2 grew to 3, the entry for position 2 is skipped.
    if (change.position < length) dag.setListElement(list, change.position, change.oldValue);
  }
  clear();
  report();
}

void ListTransaction::clear() noexcept {
  // Resets only the flags that were set, so the cost follows the number of changes and recorded_
  // keeps its size. It must precede changes_.clear(), which discards the positions.
  for (const Change& change : changes_) recorded_[change.position] = 0;
  changes_.clear();
  lengthRecorded_ = false;
  recordedLength_ = 0;
}

}  // namespace vorlan
