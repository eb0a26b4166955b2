// The occurrence tracker keeps, per value, the net lists of collections and
// families that gained or lost it since the last reset. A toggle that undoes
// an earlier one removes the earlier entry instead of adding its opposite,
// so that the lists describe the move's net effect and an add followed by a
// remove leaves nothing behind.
#include "localsearch/collections/values/OccurrenceTracker.h"

#include <algorithm>

#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"

namespace vorlan {

namespace {

// Records that x joins `into`, against `opposite`: true when it cancelled
// an entry of `opposite`.
bool netToggle(std::vector<std::uint32_t>& into, std::vector<std::uint32_t>& opposite, std::uint32_t x) {
  const auto found = std::find(opposite.begin(), opposite.end(), x);
  if (found != opposite.end()) {
    *found = opposite.back();
    opposite.pop_back();
    return true;
  }
  into.push_back(x);
  return false;
}

bool listed(const std::vector<std::uint32_t>& list, std::uint32_t x) {
  return std::find(list.begin(), list.end(), x) != list.end();
}

const NodeCollectionFamily& familyHandler(const Dag& dag, NodeIndex family) {
  return static_cast<const NodeCollectionFamily&>(dag.handler(family));
}

std::uint32_t familyPosition(const KernelDag& kernel, NodeIndex family) {
  return kernel.category(KernelCategory::CollectionFamilies).indexOf(family);
}

// The family's committed holder count of v (0 beyond its values).
std::int64_t committedHolders(const Dag& dag, NodeIndex family, std::uint32_t value) {
  const NodeCollectionFamily& handler = familyHandler(dag, family);
  return value < handler.domainSize() ? handler.committedCount(value) : 0;
}

}  // namespace

void OccurrenceTracker::elementAdded(NodeIndex collection, std::int64_t value) {
  recordToggle(collection, value, true);
}

void OccurrenceTracker::elementRemoved(NodeIndex collection, std::int64_t value) {
  recordToggle(collection, value, false);
}

void OccurrenceTracker::recordToggle(NodeIndex collection, std::int64_t value, bool added) {
  if (value < 0) return;
  const auto v = static_cast<std::uint32_t>(value);
  if (v >= collectionChanges_.size()) {
    collectionChanges_.resize(v + std::size_t{1});
    familyChanges_.resize(v + std::size_t{1});
    familyCounts_.resize(v + std::size_t{1});
  }
  // The list the toggle joins and the one whose opposite entry it cancels.
  const auto net = [added](Changes& changes, std::uint32_t x) {
    return added ? netToggle(changes.added, changes.removed, x) : netToggle(changes.removed, changes.added, x);
  };
  bool cancelled = net(collectionChanges_[v], collection);
  const auto families = fixedFields_->familyMemberships(fixedFields_->positionOf(collection));
  for (const CollectionMembership& entry : families) cancelled |= net(familyChanges_[v], entry.node);
  if (!cancelled) touchedValues_.push_back(v);
  std::vector<std::int32_t>& counts = familyCounts_[v];
  const std::int32_t step = added ? 1 : -1;
  for (const CollectionMembership& entry : families) {
    const std::uint32_t p = familyPosition(dag_->kernel(), entry.node);
    if (p < counts.size() && counts[p] != -1) counts[p] += step;
  }
}

void OccurrenceTracker::reset() {
  if (collectionChanges_.empty()) {
    // The largest value count does not change: size the tables once.
    std::uint32_t largest = 0;
    for (std::uint32_t p = 0; p < fixedFields_->nbCollections(); ++p) {
      largest = std::max(largest, collectionValueCount(*dag_, fixedFields_->collectionAt(p)));
    }
    collectionChanges_.resize(largest);
    familyChanges_.resize(largest);
    familyCounts_.resize(largest);
  }
  for (const std::uint64_t v : touchedValues_) {
    collectionChanges_[v].added.clear();
    collectionChanges_[v].removed.clear();
    familyChanges_[v].added.clear();
    familyChanges_[v].removed.clear();
    std::fill(familyCounts_[v].begin(), familyCounts_[v].end(), -1);
  }
  touchedValues_.clear();
}

bool OccurrenceTracker::containsNow(NodeIndex collection, std::uint32_t value) const {
  if (value < collectionChanges_.size() && dag_->isDirty(collection)) {
    if (listed(collectionChanges_[value].added, collection)) return true;
    if (listed(collectionChanges_[value].removed, collection)) return false;
  }
  return collectionHolds(*dag_, collection, value);
}

std::uint32_t OccurrenceTracker::occurrenceCount(NodeIndex family, std::uint32_t value) {
  if (value >= familyChanges_.size() ||
      (familyChanges_[value].added.empty() && familyChanges_[value].removed.empty())) {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, committedHolders(*dag_, family, value)));
  }
  const KernelDag& kernel = dag_->kernel();
  const std::uint32_t p = familyPosition(kernel, family);
  std::vector<std::int32_t>& counts = familyCounts_[value];
  if (p >= counts.size() || counts[p] == -1) {
    touchedValues_.push_back(value);
    if (counts.size() < p + std::size_t{1}) {
      counts.resize(kernel.category(KernelCategory::CollectionFamilies).count(), -1);
    }
    const Changes& changes = familyChanges_[value];
    const auto added = std::count(changes.added.begin(), changes.added.end(), family);
    const auto removed = std::count(changes.removed.begin(), changes.removed.end(), family);
    counts[p] = static_cast<std::int32_t>(committedHolders(*dag_, family, value) + added - removed);
  }
  return static_cast<std::uint32_t>(std::max(0, counts[p]));
}

std::vector<NodeIndex> OccurrenceTracker::holdersNow(NodeIndex family, std::uint32_t value) {
  std::vector<NodeIndex> holders;
  const std::uint32_t wanted = occurrenceCount(family, value);
  if (wanted == 0) return holders;
  const Changes* changes = value < collectionChanges_.size() ? &collectionChanges_[value] : nullptr;
  if (changes != nullptr) {
    for (const std::uint32_t c : changes->added) {
      for (const CollectionMembership& entry : fixedFields_->familyMemberships(fixedFields_->positionOf(c))) {
        if (entry.node != family) continue;
        holders.push_back(c);
        if (holders.size() == wanted) return holders;
      }
    }
  }
  const NodeCollectionFamily& handler = familyHandler(*dag_, family);
  const std::int32_t owner = handler.ownerOf(value);
  if (owner < 0) return holders;
  const KernelDag& kernel = dag_->kernel();
  const std::uint32_t nbChildren = kernel.nbChildren(family);
  // Collections that gained the value in this move are collected above, and
  // those that lost it no longer hold it: only the others count here.
  const auto untouchedHolder = [&](NodeIndex child) {
    if (changes != nullptr && (listed(changes->added, child) || listed(changes->removed, child))) return false;
    return collectionHolds(*dag_, child, value);
  };
  const auto ownerIndex = static_cast<std::uint32_t>(owner);
  if (holders.size() + 1 == wanted && ownerIndex < nbChildren && untouchedHolder(kernel.child(family, ownerIndex))) {
    holders.push_back(kernel.child(family, ownerIndex));
    return holders;
  }
  for (std::uint32_t p = ownerIndex; p < nbChildren && holders.size() < wanted; ++p) {
    const NodeIndex child = kernel.child(family, p);
    if (untouchedHolder(child)) holders.push_back(child);
  }
  return holders;
}

}  // namespace vorlan
