// Draws of collection decisions for the set and list moves.
//
// A slot member index i stands for the node slot.category->at(i); the
// slot's permutation keeps the non-empty members in front. A slot may cover
// more indices than its category has members (it never shrinks): those
// indices name no collection and are skipped. Collections are tracked by
// their position in the record (index among the list and set decisions),
// which is what the picker's activity permutation and the move structure's
// closed mask are indexed by.
#include "localsearch/collections/editing/CollectionCandidatePicker.h"

#include <algorithm>
#include <cstddef>

#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan {

namespace {

constexpr int kPickerRandomTries = 5;
constexpr int kPickerTargetedTries = 5;
constexpr std::uint32_t kPickerMaxFamilyScan = 300;
constexpr std::int64_t kNoPick = -1;

// The slot member index of a collection, Category::kNone when the slot does
// not hold it (not in its category, or beyond the indices it covers).
std::uint32_t slotIndexOf(const CandidateSlot& slot, NodeIndex collection) {
  if (slot.category == nullptr || !slot.category->containsNode(collection)) return Category::kNone;
  const std::uint32_t index = slot.category->indexOf(collection);
  return index < slot.memberCount ? index : Category::kNone;
}

// The collection at a slot member index, Category::kNone when the index
// names no member.
NodeIndex slotMemberAt(const CandidateSlot& slot, std::uint32_t index) {
  if (slot.category == nullptr || index >= slot.category->count()) return Category::kNone;
  return slot.category->at(index);
}

bool inSlot(const CandidateSlot& slot, NodeIndex collection) {
  return slotIndexOf(slot, collection) != Category::kNone;
}

bool inNonEmptyPart(const CandidateSlot& slot, NodeIndex collection) {
  const std::uint32_t index = slotIndexOf(slot, collection);
  return index != Category::kNone && slot.memberPositions[index] < slot.nonEmptyCount;
}

bool inEmptyPart(const CandidateSlot& slot, NodeIndex collection) {
  const std::uint32_t index = slotIndexOf(slot, collection);
  return index != Category::kNone && slot.memberPositions[index] >= slot.nonEmptyCount;
}

std::uint32_t emptyPartSize(const CandidateSlot& slot) { return slot.memberCount - slot.nonEmptyCount; }

bool listHolds(std::span<const NodeIndex> list, NodeIndex node) {
  return std::find(list.begin(), list.end(), node) != list.end();
}

}  // namespace

// The number of member indices of a part of the slot.
std::uint32_t CollectionCandidatePicker::partSize(const CandidateSlot& slot, SlotPart part) noexcept {
  switch (part) {
    case SlotPart::Whole: return slot.memberCount;
    case SlotPart::NonEmpty: return slot.nonEmptyCount;
    case SlotPart::Empty: return emptyPartSize(slot);
  }
  return 0;
}

bool CollectionCandidatePicker::inPart(const CandidateSlot& slot, SlotPart part, NodeIndex collection) noexcept {
  switch (part) {
    case SlotPart::Whole: return inSlot(slot, collection);
    case SlotPart::NonEmpty: return inNonEmptyPart(slot, collection);
    case SlotPart::Empty: return inEmptyPart(slot, collection);
  }
  return false;
}

// A uniform member index of the part (not empty): the whole slot is drawn
// over the indices themselves, a part over its run of the permutation.
std::uint32_t CollectionCandidatePicker::drawInPart(const CandidateSlot& slot, SlotPart part) {
  switch (part) {
    case SlotPart::Whole: return rng_->below(slot.memberCount);
    case SlotPart::NonEmpty: return slot.members[rng_->below(slot.nonEmptyCount)];
    case SlotPart::Empty: return slot.members[slot.nonEmptyCount + rng_->below(emptyPartSize(slot))];
  }
  return 0;
}

template <class Accept>
bool CollectionCandidatePicker::drawFromPart(const CandidateSlot& slot, SlotPart part, Accept accept) {
  for (int t = 0; t < kPickerRandomTries; ++t) {
    const NodeIndex c = slotMemberAt(slot, drawInPart(slot, part));
    if (c != Category::kNone && isFree(c) && accept(c)) {
      activate(c);
      return true;
    }
  }
  return false;
}

bool CollectionCandidatePicker::pickFromPart(const CandidateSlot& slot, SlotPart part) {
  if (partSize(slot, part) == 0) return false;
  if (allowed.empty()) return drawFromPart(slot, part, [](NodeIndex) { return true; });
  const auto k = static_cast<std::uint32_t>(allowed.size());
  const std::uint32_t start = rng_->below(k);
  for (std::uint32_t j = 0; j < k; ++j) {
    const NodeIndex c = allowed[(start + j) % k];
    if (isFree(c) && inPart(slot, part, c)) {
      activate(c);
      return true;
    }
  }
  return false;
}


void CollectionCandidatePicker::resize(std::uint32_t nbCollections) {
  active_.reset(nbCollections);
  allowed.clear();
  picked.clear();
}

void CollectionCandidatePicker::reset() {
  targetValue = kNoTargetValue;
  sizeKind = 0;
  linkage = 0;
  targeted = false;
  active_.setTop(0);
  picked.clear();
}

void CollectionCandidatePicker::activate(NodeIndex collection) {
  picked.push_back(collection);
  const std::uint32_t position = fixedFields_->positionOf(collection);
  if (position < active_.size()) active_.insert(position);
}

bool CollectionCandidatePicker::isFree(NodeIndex collection) const noexcept {
  const std::uint32_t position = fixedFields_->positionOf(collection);
  if (position >= active_.size()) return false;  // not a collection decision
  return !active_.contains(position) && !structure_->isClosed(position);
}

bool CollectionCandidatePicker::isAllowed(NodeIndex collection) const noexcept {
  return allowed.empty() || listHolds(allowed, collection);
}

const CandidateSlot& CollectionCandidatePicker::currentSetSlot() const noexcept {
  return structure_->setSlot(3 * linkage + sizeKind);
}

const CandidateSlot& CollectionCandidatePicker::currentListSlot() const noexcept {
  return structure_->listSlot(3 * linkage + sizeKind);
}

bool CollectionCandidatePicker::pickForSlot(const CandidateSlot& slot) {
  if (slot.memberCount == 0) return false;
  if (targeted && pickTargeted(slot)) return true;
  return pickFromPart(slot, SlotPart::Whole);
}

bool CollectionCandidatePicker::pickNonEmpty(const CandidateSlot& slot) {
  return pickFromPart(slot, SlotPart::NonEmpty);
}

bool CollectionCandidatePicker::pickEmpty(const CandidateSlot& slot) { return pickFromPart(slot, SlotPart::Empty); }

namespace {

// Up to kPickerTargetedTries requests to the targeting manager; the first yielded
// collection that `accept` takes is returned, Category::kNone otherwise.
template <class Accept>
NodeIndex askTargeting(TargetingManager* targeting, std::int64_t& targetValue, Accept accept) {
  if (targeting == nullptr) return Category::kNone;
  for (int t = 0; t < kPickerTargetedTries; ++t) {
    targetValue = CollectionCandidatePicker::kNoTargetValue;
    NodeIndex decision = 0;
    if (targeting->targetCollectionValue(decision, targetValue) && accept(decision)) return decision;
  }
  return Category::kNone;
}

}  // namespace

template <class Accept>
bool CollectionCandidatePicker::pickTargetedInPart(const CandidateSlot& slot, SlotPart part, Accept accept) {
  if (slot.memberCount == 0 || partSize(slot, part) == 0) return false;
  const NodeIndex c = askTargeting(targeting_, targetValue, [&](NodeIndex d) {
    return isFree(d) && inPart(slot, part, d) && isAllowed(d) && accept(d);
  });
  if (c == Category::kNone) return false;
  activate(c);
  return true;
}

bool CollectionCandidatePicker::pickTargeted(const CandidateSlot& slot) {
  return pickTargetedInPart(slot, SlotPart::Whole, [](NodeIndex) { return true; });
}

bool CollectionCandidatePicker::pickTargetedNonEmpty(const CandidateSlot& slot, std::uint64_t minSize,
                                                     std::uint64_t maxSize) {
  return pickTargetedInPart(slot, SlotPart::NonEmpty, [&](NodeIndex d) { return sizeWithin(d, minSize, maxSize); });
}

bool CollectionCandidatePicker::pickTargetedEmpty(const CandidateSlot& slot) {
  return pickTargetedInPart(slot, SlotPart::Empty, [](NodeIndex) { return true; });
}

bool CollectionCandidatePicker::hasCandidate() {
  const CandidateSlot& slot = currentSetSlot();
  if (slot.nonEmptyCount == 0) return false;
  if (targeted && pickTargetedNonEmpty(slot, 1, kNoMaxSize)) return true;
  return pickNonEmpty(slot);
}

bool CollectionCandidatePicker::hasCandidateInGroup() {
  const CandidateSlot& slot = currentListSlot();
  if (slot.nonEmptyCount == 0) return false;
  if (targeted && pickTargetedNonEmpty(slot, 1, kNoMaxSize)) return true;
  return pickNonEmpty(slot);
}

bool CollectionCandidatePicker::pickEmptyList() {
  const CandidateSlot& slot = currentListSlot();
  if (emptyPartSize(slot) == 0) return false;
  if (targeted && pickTargetedEmpty(slot)) return true;
  return pickEmpty(slot);
}

bool CollectionCandidatePicker::pickListBySize(std::uint64_t minSize, std::uint64_t maxSize) {
  const CandidateSlot& slot = currentListSlot();
  if (minSize == 0) return pickForSlot(slot);
  if (slot.nonEmptyCount == 0) return false;
  if (targeted && pickTargetedNonEmpty(slot, minSize, maxSize)) return true;
  return drawFromPart(slot, SlotPart::NonEmpty,
                      [&](NodeIndex c) { return isAllowed(c) && sizeWithin(c, minSize, maxSize); });
}

bool CollectionCandidatePicker::sizeWithin(NodeIndex collection, std::uint64_t minSize,
                                           std::uint64_t maxSize) const {
  const std::uint64_t size = collectionSize(structure_->dag(), collection);
  return size >= minSize && size <= maxSize;
}

namespace {

bool collectionHasParent(const KernelDag& kernel, NodeIndex collection, NodeIndex node) {
  const std::span<const NodeIndex> parents = kernel.parentsOf(collection);
  return std::find(parents.begin(), parents.end(), node) != parents.end();
}

}  // namespace

bool CollectionCandidatePicker::pickForValueInPart(std::int64_t node, const CandidateSlot& slot, SlotPart part) {
  if (node < 0 || partSize(slot, part) == 0) return false;
  const KernelDag& kernel = fixedFields_->kernel();
  return drawFromPart(slot, part, [&](NodeIndex c) {
    return isAllowed(c) && collectionHasParent(kernel, c, static_cast<NodeIndex>(node));
  });
}

bool CollectionCandidatePicker::pickForValue(std::int64_t node, const CandidateSlot& slot) {
  return pickForValueInPart(node, slot, SlotPart::NonEmpty);
}

bool CollectionCandidatePicker::pickEmptyForValue(std::int64_t node, const CandidateSlot& slot) {
  return pickForValueInPart(node, slot, SlotPart::Empty);
}

namespace {

// The family operand (first child) of a partition, disjoint or cover node.
std::int64_t familyOfEntry(const KernelDag& kernel, const CollectionMembership& entry) {
  if (kernel.nbChildren(entry.node) == 0) return kNoPick;
  return kernel.child(entry.node, 0);
}

// The family of a random entry of a membership row, kNoPick for an empty row.
std::int64_t familyOfRandomEntry(RandomGenerator& random, const KernelDag& kernel,
                                 std::span<const CollectionMembership> row) {
  if (row.empty()) return kNoPick;
  return familyOfEntry(kernel, row[random.below(static_cast<std::uint32_t>(row.size()))]);
}

}  // namespace

std::int64_t CollectionCandidatePicker::pickLinkingFamily(NodeIndex collection) {
  const std::uint32_t position = fixedFields_->positionOf(collection);
  if (position == Category::kNone) return kNoPick;
  const auto partitions = fixedFields_->partitionMemberships(position);
  const auto disjoints = fixedFields_->disjointMemberships(position);
  const auto covers = fixedFields_->coverMemberships(position);
  const auto p = static_cast<std::uint32_t>(partitions.size());
  const auto d = static_cast<std::uint32_t>(disjoints.size());
  const auto k = static_cast<std::uint32_t>(covers.size());
  if (p + d + k == 0) return kNoPick;
  const std::uint32_t i = rng_->below(p + d + k);
  const KernelDag& kernel = fixedFields_->kernel();
  if (i < p) return familyOfEntry(kernel, partitions[i]);
  if (i < p + d) return familyOfEntry(kernel, disjoints[i - p]);
  return familyOfEntry(kernel, covers[i - p - d]);
}

std::int64_t CollectionCandidatePicker::pickFromFirstList(NodeIndex collection) {
  const std::uint32_t position = fixedFields_->positionOf(collection);
  if (position == Category::kNone) return kNoPick;
  return familyOfRandomEntry(*rng_, fixedFields_->kernel(), fixedFields_->partitionMemberships(position));
}

std::int64_t CollectionCandidatePicker::pickFromThirdList(NodeIndex collection) {
  const std::uint32_t position = fixedFields_->positionOf(collection);
  if (position == Category::kNone) return kNoPick;
  return familyOfRandomEntry(*rng_, fixedFields_->kernel(), fixedFields_->coverMemberships(position));
}

NodeIndex CollectionCandidatePicker::pickRandomFamily() {
  const NodeCategory& families = fixedFields_->kernel().category(KernelCategory::CollectionFamilies);
  return families.at(rng_->below(families.count()));
}

std::int64_t CollectionCandidatePicker::pickFromNeighbors(NodeIndex family, const CandidateSlot& slot,
                                                          std::span<const NodeIndex> exclude,
                                                          std::uint32_t minSize) {
  // The focus node's members are its open children, not its operands.
  const std::span<const NodeIndex> members = family == structure_->focusNode
                                                 ? std::span<const NodeIndex>(structure_->openCandidates())
                                                 : fixedFields_->kernel().childrenOf(family);
  const auto n = static_cast<std::uint32_t>(members.size());
  if (n == 0) return kNoPick;
  const Dag& dag = structure_->dag();
  std::uint32_t at = rng_->below(n);
  const std::uint32_t visits = std::min(n, kPickerMaxFamilyScan);
  for (std::uint32_t v = 0; v < visits; ++v, at = at + 1 == n ? 0 : at + 1) {
    const NodeIndex c = members[at];
    if (!isFree(c)) continue;
    if (static_cast<std::int64_t>(collectionSize(dag, c)) < static_cast<std::int64_t>(minSize)) continue;
    if (!inSlot(slot, c) || !isAllowed(c) || listHolds(exclude, c)) continue;
    return c;
  }
  return kNoPick;
}

std::int64_t CollectionCandidatePicker::pickNearInFamily(NodeIndex family, const CandidateSlot& slot,
                                                         std::int64_t around, std::span<const NodeIndex> exclude,
                                                         std::uint32_t minSize) {
  if (around < 0 || fixedFields_->kernel().nbChildren(family) <= 1) return kNoPick;
  const std::vector<NodeIndex>* order = structure_->familyOrder(family);
  if (order == nullptr) return kNoPick;
  const auto found = std::find(order->begin(), order->end(), static_cast<NodeIndex>(around));
  if (found == order->end()) return kNoPick;
  // The window is taken over the order record, whose entries are the
  // family's collections in order.
  const auto n = static_cast<std::int64_t>(order->size());
  const std::int64_t i = found - order->begin();
  const std::int64_t r = structure_->familyRadius(family);
  const std::int64_t lo = i >= r ? i - r : 0;
  const std::int64_t hi = std::min(n - 1, i + r);
  const Dag& dag = structure_->dag();
  std::int64_t at = rng_->inRange(lo, hi);
  for (std::int64_t v = 0; v < hi - lo + 1; ++v, at = at == hi ? lo : at + 1) {
    const NodeIndex g = (*order)[static_cast<std::size_t>(at)];
    if (!isFree(g) || !inSlot(slot, g) || !isAllowed(g)) continue;
    if (static_cast<std::int64_t>(collectionSize(dag, g)) < static_cast<std::int64_t>(minSize)) continue;
    if (g == static_cast<NodeIndex>(around) || listHolds(exclude, g)) continue;
    return g;
  }
  return kNoPick;
}

bool CollectionCandidatePicker::useNearPick(NodeIndex family) {
  if (structure_->familyOrder(family) == nullptr) return false;
  const std::uint32_t s = rng_->next();
  const auto u = static_cast<float>(static_cast<double>((std::uint64_t{s} * 2147483647u) >> 32) / 2147483647.0);
  const std::uint32_t base = structure_->minWindow;
  const std::uint32_t radius = std::max(base, structure_->familyRadius(family));
  if (radius == 0) return false;
  return static_cast<float>(base) / (2.0f * static_cast<float>(radius)) > u;
}

bool CollectionCandidatePicker::pickNeighbor(NodeIndex collection, const CandidateSlot& slot,
                                             std::span<const NodeIndex> exclude, std::uint32_t minSize) {
  const std::int64_t family = pickLinkingFamily(collection);
  if (family == kNoPick) return false;
  const std::int64_t n = pickFromNeighbors(static_cast<NodeIndex>(family), slot, exclude, minSize);
  if (n == kNoPick || n == collection) return false;
  activate(static_cast<NodeIndex>(n));
  return true;
}

bool CollectionCandidatePicker::pickNearNeighbor(NodeIndex collection, const CandidateSlot& slot,
                                                 std::span<const NodeIndex> exclude, std::uint32_t minSize) {
  const std::int64_t family = pickLinkingFamily(collection);
  if (family == kNoPick || structure_->familyOrder(static_cast<NodeIndex>(family)) == nullptr) return false;
  const std::int64_t n = pickNearInFamily(static_cast<NodeIndex>(family), slot, collection, exclude, minSize);
  if (n == kNoPick || n == collection) return false;
  activate(static_cast<NodeIndex>(n));
  return true;
}

bool CollectionCandidatePicker::pickListNeighbor(NodeIndex collection, std::uint32_t minSize) {
  return pickNeighbor(collection, currentListSlot(), std::span<const NodeIndex>(&collection, 1), minSize);
}

bool CollectionCandidatePicker::pickSetNeighbor(NodeIndex collection) {
  return pickNeighbor(collection, currentSetSlot(), std::span<const NodeIndex>(&collection, 1), 0);
}

bool CollectionCandidatePicker::pickSizedSetNeighbor(NodeIndex collection, std::uint32_t minSize) {
  return pickNeighbor(collection, currentSetSlot(), std::span<const NodeIndex>(&collection, 1), minSize);
}

bool CollectionCandidatePicker::pickNearSetNeighbor(NodeIndex collection, std::uint32_t minSize) {
  return pickNearNeighbor(collection, currentSetSlot(), std::span<const NodeIndex>(&collection, 1), minSize);
}

bool CollectionCandidatePicker::pickInFamily(std::int64_t family, std::span<const NodeIndex> exclude,
                                             std::uint32_t minSize) {
  if (family < 0) return false;
  const std::int64_t n = pickFromNeighbors(static_cast<NodeIndex>(family), currentSetSlot(), exclude, minSize);
  if (n == kNoPick) return false;
  activate(static_cast<NodeIndex>(n));
  return true;
}

bool CollectionCandidatePicker::pickSetNeighborPreferNear(NodeIndex collection, std::uint32_t minSize) {
  const std::int64_t family = pickLinkingFamily(collection);
  if (family != kNoPick && useNearPick(static_cast<NodeIndex>(family)) && pickNearSetNeighbor(collection, minSize)) {
    return true;
  }
  return pickSizedSetNeighbor(collection, minSize);
}

bool CollectionCandidatePicker::pickInFamilyPreferNear(std::int64_t family, std::int64_t around,
                                                       std::span<const NodeIndex> exclude, std::uint32_t minSize) {
  if (family >= 0) {
    const auto f = static_cast<NodeIndex>(family);
    if (useNearPick(f) && structure_->familyOrder(f) != nullptr) {
      const std::int64_t n = pickNearInFamily(f, currentSetSlot(), around, exclude, minSize);
      if (n != kNoPick) {
        activate(static_cast<NodeIndex>(n));
        return true;
      }
    }
  }
  return pickInFamily(family, exclude, minSize);
}

bool CollectionCandidatePicker::pickNeighborPreferNear(NodeIndex collection, std::span<const NodeIndex> exclude,
                                                       std::uint32_t minSize) {
  const std::int64_t family = pickLinkingFamily(collection);
  if (family != kNoPick && useNearPick(static_cast<NodeIndex>(family)) &&
      pickNearNeighbor(collection, currentSetSlot(), exclude, minSize)) {
    return true;
  }
  return pickNeighbor(collection, currentSetSlot(), exclude, minSize);
}

bool CollectionCandidatePicker::pickInGroup(NodeIndex collection, std::span<const std::uint32_t> group) {
  std::vector<NodeIndex> saved;
  saved.swap(allowed);
  for (const std::uint32_t member : group) {
    if (saved.empty() || listHolds(saved, member)) allowed.push_back(member);
  }
  // An empty restriction would lift the allowed list: nothing of the group
  // may be picked then.
  bool found = false;
  if (!allowed.empty()) {
    found = pickNeighborPreferNear(collection, std::span<const NodeIndex>(&collection, 1), 0);
  }
  allowed.swap(saved);
  return found;
}

}  // namespace vorlan
