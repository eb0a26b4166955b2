/*
 * Repairs collections and families by moving values between holders, mostly through the move
 * structure and its repartitioner. Needed values are inserted only after detachForInsertion has
 * freed them from competing holders, and it can refuse. Duplicates in a family are indexed by
 * value first and removed afterwards, while placeValues hands leftover values to the filler. The
 * vectors holders_, counts_, starts_ and fill_ are scratch space that is overwritten by each use,
 * so their contents mean nothing between calls.
 */
#include "localsearch/collections/editing/CollectionRepairHelper.h"

#include <algorithm>
#include <span>

#include "localsearch/collections/editing/CollectionRepartitioner.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace repair_helper_detail {

// Only a partition or disjoint parent forbids two children to share a value; under any other
// parent, several holders may stay.
bool isExclusive(const KernelDag& kernel, NodeIndex family) {
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    if (kernel.kind[parent] == kind::kPartition || kernel.kind[parent] == kind::kDisjoint) return true;
  }
  return false;
}

bool inFilter(const IndexedPermutation* filter, std::uint32_t value) {
  return filter == nullptr || (value < filter->size() && filter->contains(value));
}

}  // namespace repair_helper_detail

CollectionRepairHelper::CollectionRepairHelper(CollectionVarMoveStructure& structure)
    : structure_(&structure), fields_(&structure.fixedFields()), filler_(structure) {}

bool CollectionRepairHelper::addValue(NodeIndex collection, std::uint32_t value) {
  return structure_->addValue(collection, value);
}

// Works in two phases: it collects the holders to clear across all exclusive families, then
// removes the value from them. A refusal therefore returns before anything has changed. The
// collection must have a valid position, which insertNeededValues checks beforehand.
bool CollectionRepairHelper::detachForInsertion(NodeIndex collection, std::uint32_t value) {
  const KernelDag& kernel = fields_->kernel();
  const std::uint32_t position = fields_->positionOf(collection);
  holders_.clear();
  for (const CollectionMembership& membership : fields_->familyMemberships(position)) {
    if (!repair_helper_detail::isExclusive(kernel, membership.node)) continue;
    // Marks where this family's holders begin, so that they can be counted or dropped without
    // touching those gathered from earlier families.
    std::size_t first = holders_.size();
    bool required = false;
    for (const NodeIndex child : kernel.childrenOf(membership.node)) {
      if (child == collection || value >= fields_->valueCount(child) || !structure_->holds(child, value)) continue;
      holders_.push_back(child);
      required = required || !fields_->valueAllowed(value, child);
    }
    if (!required) continue;
    // A holder needs the value too: with a single holder the family holds
    // it as it must and the insertion would break that; with several the
    // family is broken already and keeps its holders.
    if (holders_.size() - first == 1) return false;
    holders_.resize(first);
  }
  for (const NodeIndex holder : holders_) structure_->removeValue(holder, value);
  return true;
}

bool CollectionRepairHelper::insertNeededValues(NodeIndex collection, const IndexedPermutation* filter) {
  if (fields_->positionOf(collection) == Category::kNone) return false;
  const std::uint32_t n = fields_->valueCount(collection);
  const std::span<const CollectionVarFixedFields::FixedValueEntry> source = fields_->fixedValueEntries(collection);
  // The loop edits collections as it goes, so it walks its own copy and does not depend on the
  // span staying valid across those edits.
  const std::vector<CollectionVarFixedFields::FixedValueEntry> entries(source.begin(), source.end());
  bool inserted = false;
  for (const auto& entry : entries) {
    const std::uint32_t v = entry.value;
    if (!entry.required || v >= n || !repair_helper_detail::inFilter(filter, v)) continue;
    // An entry both required and excluded ends excluded: not a needed value.
    if (!fields_->valueNotForced(v, collection) || structure_->holds(collection, v)) continue;
    // A refused value is passed over and the remaining entries are still tried, so the result is
    // true as soon as one insertion was made.
    if (!detachForInsertion(collection, v)) continue;
    structure_->repartitioner().insertValue(collection, v, nullptr);
    inserted = true;
  }
  return inserted;
}

void CollectionRepairHelper::insertNeededValuesOfFamily(NodeIndex family, const IndexedPermutation* filter) {
  const std::span<const NodeIndex> children = fields_->kernel().childrenOf(family);
  const std::vector<NodeIndex> copy(children.begin(), children.end());
  for (const NodeIndex child : copy) insertNeededValues(child, filter);
}

void CollectionRepairHelper::fillFamily(NodeIndex family) { structure_->repartitioner().repairCoverage(family); }

// Leaves one holder for each duplicated value, except where two or more holders require it. All
// holders are recorded before the first removal, because removing during the walks would change
// the collections being read and upset the counts.
void CollectionRepairHelper::removeFamilyDuplicates(NodeIndex family) {
  const Dag& dag = structure_->dag();
  const std::uint32_t n = familyDomainSize(dag.kernel(), family);
  // The holders of every value, in child order, from one walk over the
  // children's current values.
  counts_.assign(n, 0);
  const std::span<const NodeIndex> children = dag.kernel().childrenOf(family);
  for (const NodeIndex child : children) {
    forEachCollectionMember(dag, child, [&](std::uint32_t v) {
      if (v < n) ++counts_[v];
    });
  }
  starts_.assign(n + 1, 0);
  // Only values held at least twice get room. Counts 1, 2, 0, 3 give starts 0, 0, 2, 2, 5, so
  // value 1 owns slots 0 and 1 and value 3 owns slots 2 to 4.
  for (std::uint32_t v = 0; v < n; ++v) starts_[v + 1] = starts_[v] + (counts_[v] >= 2 ? counts_[v] : 0);
  holders_.assign(starts_[n], 0);
  // These are write cursors that advance as holders are stored, while starts_ keeps the slice
  // limits for the loop below.
  fill_.assign(starts_.begin(), starts_.end() - 1);
  for (const NodeIndex child : children) {
    forEachCollectionMember(dag, child, [&](std::uint32_t v) {
      if (v < n && counts_[v] >= 2) holders_[fill_[v]++] = child;
    });
  }
  for (std::uint32_t b = 0; b < n; ++b) {
    if (counts_[b] < 2) continue;
    // The holder requiring the value keeps it: it goes last, the others in
    // child order before it.
    const auto first = holders_.begin() + starts_[b];
    const auto last = holders_.begin() + starts_[b + 1];
    std::uint32_t requiring = 0;
    for (auto it = first; it != last; ++it) {
      if (!fields_->valueAllowed(b, *it)) ++requiring;
    }
    // Two holders requiring the value: no choice keeps both requirements.
    if (requiring >= 2) continue;
    std::stable_partition(first, last, [&](NodeIndex h) { return fields_->valueAllowed(b, h); });
    // Stops one short of the end, so the last holder keeps the value. Holders A, B, C with B
    // requiring it become A, C, B, and A and C lose it; if none requires it, C keeps it.
    for (auto it = first; it + 1 != last; ++it) structure_->removeValue(*it, b);
  }
}

bool CollectionRepairHelper::repairListPrefix(NodeIndex collection) {
  if (!fields_->isList(collection)) return false;
  return structure_->repartitioner().repairListPrefix(collection);
}

bool CollectionRepairHelper::repairListSuffix(NodeIndex collection) {
  if (!fields_->isList(collection)) return false;
  return structure_->repartitioner().repairListSuffix(collection);
}

// Offers the values in present to the node's children from a random start, each child taking what
// it can. Taken values leave present, so whatever is still active on return found no place.
void CollectionRepairHelper::placeValues(NodeIndex node, IndexedPermutation& present) {
  const std::span<const NodeIndex> children = fields_->kernel().childrenOf(node);
  const auto m = static_cast<std::uint32_t>(children.size());
  filler_.setSharing(std::max<std::uint32_t>(m, 1));
  if (m == 0) return;
  // With a single child there is nothing to choose, so no random draw is made.
  const std::uint32_t start = m < 2 ? 0 : structure_->random().below(m);
  for (std::uint32_t i = 0; i < m && present.top() > 0; ++i) {
    const NodeIndex child = children[(start + i) % m];
    if (structure_->isClosedCollection(child) || fields_->positionOf(child) == Category::kNone) continue;
    filler_.fill(child, present, nullptr, -1);
  }
}

}  // namespace vorlan
