/*
 * Edits memberships on the tentative solution and searches for a collection that can take a value.
 * An edit first compares the current membership with the committed one, so that insertValue and
 * removeValue refuse to reverse what the same move did; it then changes the Dag, updates the
 * packing checker if there is one, and ends by asking the enforcer about the super groups of that
 * membership. The searches pass their candidates through canReceive, from closed and forbidden
 * collections down to packing, and change no membership. The packing checkers, created on demand
 * by that chain and kept by collection position, are state that edits and searches share.
 */
#include "localsearch/collections/groups/SuperGroupPlacement.h"

#include <algorithm>
#include <span>

#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingStructure.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace placement_detail {

// Looks at direct parents only; a tie that sits higher up in the graph does not count.
bool underTie(const KernelDag& kernel, NodeIndex family) {
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    const NodeKind k = kernel.kind[parent];
    if (k == kind::kPartition || k == kind::kDisjoint || k == kind::kCover) return true;
  }
  return false;
}

bool listed(const std::vector<NodeIndex>& nodes, NodeIndex node) {
  return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// Callers run this before narrowing a value to 32 bits: without it, 2^32 + 3 would be taken for 3.
// With n = 5, 4 passes while -1 and 5 do not.
bool inDomain(std::int64_t value, std::uint32_t n) { return value >= 0 && value < static_cast<std::int64_t>(n); }

}  // namespace placement_detail

namespace pld = placement_detail;

SuperGroupPlacement::SuperGroupPlacement(CollectionVarMoveStructure& structure, const SuperGroupFixedFields* superGroups,
                                         SuperGroupEnforcer* enforcer, ListMoveStructure* lists)
    : structure_(&structure),
      fields_(&structure.fixedFields()),
      superGroups_(superGroups),
      enforcer_(enforcer),
      lists_(lists) {}

SuperGroupPlacement::~SuperGroupPlacement() = default;

// A checker follows the changes made through insertValue and removeValue and no others, so call
// this once collections have changed by another route; the next canAccept then builds a new
// checker.
void SuperGroupPlacement::reset() { checkers_.clear(); }

// The range test comes first because `kind` is indexed by node.
bool SuperGroupPlacement::isFamilyNode(NodeIndex node) const {
  return node < fields_->kernel().nbNodes && fields_->kernel().kind[node] == kind::kCollectionFamily;
}

std::uint32_t SuperGroupPlacement::familyIndex(NodeIndex family) const {
  return fields_->kernel().category(KernelCategory::CollectionFamilies).indexOf(family);
}

// A family is searched child by child up to the first holder, so one without children holds
// nothing. For a single collection, a value outside its domain is simply not held.
bool SuperGroupPlacement::currentMembership(std::int64_t value, NodeIndex collection) const {
  const Dag& dag = structure_->dag();
  if (isFamilyNode(collection)) {
    for (const NodeIndex child : fields_->kernel().childrenOf(collection)) {
      if (currentMembership(value, child)) return true;
    }
    return false;
  }
  if (!pld::inDomain(value, fields_->valueCount(collection))) return false;
  return collectionHolds(dag, collection, static_cast<std::uint32_t>(value));
}

bool SuperGroupPlacement::committedMembership(std::int64_t value, NodeIndex collection) const {
  const Dag& dag = structure_->dag();
  const KernelDag& kernel = fields_->kernel();
  if (isFamilyNode(collection)) {
    if (!pld::inDomain(value, familyDomainSize(kernel, collection))) return false;
    const auto* handler = dynamic_cast<const NodeCollectionFamily*>(dag.handlerOrNull(collection));
    // A family handler answers in one lookup, a negative owner meaning that no child holds the
    // value. Without such a handler the children are asked one by one.
    if (handler != nullptr) return handler->ownerOf(static_cast<std::uint32_t>(value)) >= 0;
    for (const NodeIndex child : kernel.childrenOf(collection)) {
      if (committedMembership(value, child)) return true;
    }
    return false;
  }
  if (!pld::inDomain(value, fields_->valueCount(collection))) return false;
  const auto v = static_cast<std::uint32_t>(value);
  if (kernel.isSet(collection)) return static_cast<const NodeSetVar&>(dag.handler(collection)).isCommittedMember(v);
  if (kernel.isList(collection)) {
    return static_cast<const NodeListVar&>(dag.handler(collection)).committedPositionOf(value) >= 0;
  }
  return false;
}

// Stops at the first super group that cannot be enforced. Those enforced before it are not undone
// here, so a false may leave a partly changed solution for the caller to give up. Without a table
// or an enforcer there is nothing to follow, and the change counts as enforced.
bool SuperGroupPlacement::enforceAll(std::int64_t value, NodeIndex collection, bool present) {
  if (superGroups_ == nullptr || enforcer_ == nullptr) return true;
  const std::uint32_t count = superGroups_->superGroupCount(value, collection);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!enforcer_->enforce(superGroups_->superGroupAt(value, collection, i), present)) return false;
  }
  return true;
}

CollectionPackingChecker* SuperGroupPlacement::checkerOf(NodeIndex collection, bool create) {
  const std::uint32_t position = fields_->positionOf(collection);
  if (position == Category::kNone) return nullptr;
  // The table grows on demand to the position asked for. It holds pointers, so growing it does not
  // move the checkers themselves, but the reference below must be taken after the resize.
  if (checkers_.size() <= position) {
    if (!create) return nullptr;
    checkers_.resize(std::size_t{position} + 1);
  }
  std::unique_ptr<CollectionPackingChecker>& checker = checkers_[position];
  if (checker == nullptr && create) {
    checker = std::make_unique<CollectionPackingChecker>();
    checker->reset(*structure_, collection, CollectionPackingChecker::kStartFromContent);
  }
  return checker.get();
}

// A value held now but absent from the committed solution was inserted by the current move, and
// its removal is refused. Testing the current membership first lets a value already gone give
// kNotPresent, which a caller can tell from a conflict.
int SuperGroupPlacement::removeValue(std::int64_t value, NodeIndex collection) {
  if (!currentMembership(value, collection)) return kNotPresent;
  if (!committedMembership(value, collection)) return kFailed;
  CollectionCandidatePicker& picker = structure_->picker();
  if (picker.isFree(collection)) picker.activate(collection);
  Dag& dag = structure_->dag();
  const auto x = static_cast<double>(value);
  const bool removed = fields_->kernel().isSet(collection) ? dag.removeSetElement(collection, x)
                                                           : dag.removeListElement(collection, x);
  if (!removed) return kFailed;
  // No checker is created here: one built later starts from the content the collection has by
  // then, so it needs no replay of this removal.
  if (CollectionPackingChecker* checker = checkerOf(collection, false)) checker->remove(static_cast<std::uint32_t>(value));
  // Comes last: should the enforcer call back into this class, it finds the value already gone,
  // and a cycle of implications ends with kNotPresent. A failure here leaves the value removed.
  return enforceAll(value, collection, false) ? kRemoved : kFailed;
}

// Mirror of removeValue: held now means success without any change, while committed but no longer
// held means that the current move took the value out. A value already held does not have its
// super groups enforced again, so implications that lead back to it end here.
bool SuperGroupPlacement::insertValue(std::int64_t value, NodeIndex collection) {
  if (currentMembership(value, collection)) return true;
  if (committedMembership(value, collection)) return false;
  if (!pld::inDomain(value, fields_->valueCount(collection))) return false;
  CollectionCandidatePicker& picker = structure_->picker();
  if (picker.isFree(collection)) picker.activate(collection);
  const bool inserted = fields_->kernel().isSet(collection)
                            ? structure_->dag().addSetElement(collection, static_cast<double>(value))
                            : insertIntoList(value, collection);
  if (!inserted) return false;
  if (CollectionPackingChecker* checker = checkerOf(collection, false)) checker->add(static_cast<std::uint32_t>(value));
  return enforceAll(value, collection, true);
}

// Changes the list alone. The packing checker and the super groups are left to insertValue, so a
// direct caller has to deal with both.
bool SuperGroupPlacement::insertIntoList(std::int64_t value, NodeIndex list) {
  if (!fields_->kernel().isList(list) || !pld::inDomain(value, fields_->valueCount(list))) return false;
  const auto v = static_cast<std::uint32_t>(value);
  if (lists_ != nullptr && lists_->routing().distances().hasDistance(list)) {
    // The packing of the list was checked before it was chosen.
    ListBestInsertion insertion(*lists_, list, 0, ListBestInsertion::kNoLevelLimit, true);
    BestInsertionState state(insertion);
    return insertion.evaluate(v, state);
  }
  Dag& dag = structure_->dag();
  const auto& handler = static_cast<const NodeListVar&>(dag.handler(list));
  const std::uint32_t size = handler.tentativeLength();
  // A list of `size` elements has size + 1 places, the end included: with 3 elements the draw
  // gives 0 to 3. An empty list needs no draw.
  const std::uint32_t position = size == 0 ? 0 : structure_->random().below(size + 1);
  if (!dag.appendListElement(list, static_cast<double>(v))) return false;
  // The appended value stands at index `size`, read before the append, and is swapped down to its
  // place, which keeps the others in order. With [a, b, c] and position 1: [a, b, c, v], then [a,
  // b, v, c], then [a, v, b, c].
  for (std::uint32_t p = size; p > position; --p) dag.swapListElements(list, p, p - 1);
  return true;
}

std::int64_t SuperGroupPlacement::groupOf(NodeIndex collection) const {
  const KernelDag& kernel = fields_->kernel();
  if (isFamilyNode(collection)) {
    const std::uint32_t index = familyIndex(collection);
    if (index == Category::kNone) return -1;
    const Category& families = kernel.category(KernelCategory::CollectionFamilies);
    for (const std::uint32_t j : fields_->familySupersets(index)) {
      const NodeIndex other = families.at(j);
      // A family is passed over if it appears among its own supersets, so the group returned for a
      // family is another node.
      if (other != collection && pld::underTie(kernel, other)) return other;
    }
    return -1;
  }
  const std::uint32_t position = fields_->positionOf(collection);
  if (position == Category::kNone) return -1;
  for (const CollectionMembership& m : fields_->familyMemberships(position)) {
    if (pld::underTie(kernel, m.node)) return m.node;
  }
  return -1;
}

bool SuperGroupPlacement::belongsTo(NodeIndex collection, NodeIndex family) const {
  if (isFamilyNode(collection)) {
    const std::uint32_t a = familyIndex(collection);
    const std::uint32_t b = familyIndex(family);
    // Both indices are tested before the inclusion lookup, so a node without a family index yields
    // false.
    return a != Category::kNone && b != Category::kNone && fields_->familyIncludedIn(a, b);
  }
  const std::uint32_t position = fields_->positionOf(collection);
  if (position == Category::kNone) return false;
  for (const CollectionMembership& m : fields_->familyMemberships(position)) {
    if (m.node == family) return true;
  }
  return false;
}

// The one place that creates a packing checker. A value already held is accepted without
// consulting it, since nothing would be added.
bool SuperGroupPlacement::canAccept(NodeIndex collection, std::int64_t value) {
  if (!pld::inDomain(value, fields_->valueCount(collection))) return false;
  if (currentMembership(value, collection)) return true;
  CollectionPackingChecker* checker = checkerOf(collection, true);
  return checker != nullptr && checker->canAdd(static_cast<std::uint32_t>(value));
}

// The packing test comes last, as it may have to build a checker from the collection's content.
// Forbidding a family rules out each collection that belongs to it.
bool SuperGroupPlacement::canReceive(const PlacementRequest& request, NodeIndex collection) {
  if (structure_->isClosedCollection(collection)) return false;
  const std::uint32_t position = fields_->positionOf(collection);
  if (position == Category::kNone) return false;
  for (const CollectionMembership& m : fields_->familyMemberships(position)) {
    if (pld::listed(request.forbiddenFamilies, m.node)) return false;
  }
  if (pld::listed(request.forbiddenCollections, collection)) return false;
  return canAccept(collection, request.value);
}

std::int64_t SuperGroupPlacement::chooseCollection(const PlacementRequest& request, std::int64_t family) {
  RandomGenerator& random = structure_->random();
  const std::int64_t g = request.group;
  const auto fits = [&](NodeIndex c) {
    // A negative group or family sets no condition.
    return (g < 0 || belongsTo(c, static_cast<NodeIndex>(g))) &&
           (family < 0 || belongsTo(c, static_cast<NodeIndex>(family)));
  };
  // 1. The value's free collections; a value beyond the table has none.
  if (superGroups_ != nullptr) {
    const auto& table = superGroups_->freeCollectionsByValue();
    if (request.value >= 0 && static_cast<std::uint64_t>(request.value) < table.size()) {
      const std::vector<std::uint32_t>& free = table[static_cast<std::size_t>(request.value)];
      const auto n = static_cast<std::uint32_t>(free.size());
      // The walk wraps around from its start and meets each entry once: with n = 4 and start = 2
      // it visits 2, 3, 0, 1. Nothing is drawn when there is no choice.
      const std::uint32_t start = n < 2 ? 0 : random.below(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        // The table holds collection positions, not nodes. Being free of super groups is not
        // enough to receive the value, so closing, bans and packing are still tested.
        const NodeIndex c = fields_->collectionAt(free[(start + i) % n]);
        if (fits(c) && canReceive(request, c)) return c;
      }
    }
  }
  // 2. Near the value along the routing neighbours.
  const std::int64_t near = chooseNearCollection(request, family);
  if (near >= 0) return near;
  // 3. The children of the family (of the group without one), the empty
  // ones last.
  const std::int64_t node = family >= 0 ? family : g;
  if (node < 0) return -1;
  const std::span<const NodeIndex> children = fields_->kernel().childrenOf(static_cast<NodeIndex>(node));
  const auto n = static_cast<std::uint32_t>(children.size());
  const std::uint32_t start = n < 2 ? 0 : random.below(n);
  aside_.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    const NodeIndex child = children[(start + i) % n];
    // An empty collection is tried after the walk, in the order met, so the value goes to a
    // collection already in use when one can receive it. The position test keeps collectionSize to
    // nodes that have a collection position.
    if (fields_->positionOf(child) != Category::kNone && collectionSize(structure_->dag(), child) == 0) {
      aside_.push_back(child);
      continue;
    }
    if (canReceive(request, child)) return child;
  }
  for (const NodeIndex child : aside_) {
    if (canReceive(request, child)) return child;
  }
  return -1;
}

// Needs both a family and a group: the holders of the neighbours are looked up among the group's
// children, then filtered by the family. A -1 makes chooseCollection go on to the children.
std::int64_t SuperGroupPlacement::chooseNearCollection(const PlacementRequest& request, std::int64_t family) {
  const std::int64_t g = request.group;
  if (family < 0 || g < 0 || lists_ == nullptr) return -1;
  const KernelDag& kernel = fields_->kernel();
  const std::span<const NodeIndex> children = kernel.childrenOf(static_cast<NodeIndex>(family));
  // The first child stands for the whole family, both for being a list and, below, for the
  // candidate lists that serve it.
  if (children.empty() || !kernel.isList(children[0])) return -1;
  const CandidateListsSet* candidates = lists_->routing().candidateLists();
  if (candidates == nullptr || candidates->lists().empty()) return -1;
  const std::uint32_t listIndex = kernel.category(KernelCategory::ListDecisions).indexOf(children[0]);
  const std::vector<std::uint32_t>& serving = candidates->listsOfListDecision(listIndex);
  if (serving.empty()) return -1;
  RandomGenerator& random = structure_->random();
  const auto s = static_cast<std::uint32_t>(serving.size());
  const CandidateLists& lists = *candidates->lists()[serving[s < 2 ? 0 : random.below(s)]];
  if (request.value < 0 || static_cast<std::uint64_t>(request.value) >= lists.nbItems()) return -1;
  const auto item = static_cast<std::uint64_t>(request.value);
  // Outgoing or incoming neighbours, with equal chance.
  const NeighborView view = random.below(2) == 1 ? lists.outView(item, CandidateLists::kBoth)
                                                 : lists.inView(item, CandidateLists::kBoth);
  const std::uint32_t size = view.size();
  if (size == 0) return -1;
  // The walk is cut at the lists' limit, a negative one counting as 0, and at the size, so that no
  // entry comes twice. With size 10, limit 4 and start 8 it looks at 8, 9, 0 and 1.
  const std::uint32_t steps = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(std::max(lists.limit(), 0)));
  const std::uint32_t start = size < 2 ? 0 : random.below(size);
  const auto* groupHandler =
      dynamic_cast<const NodeCollectionFamily*>(structure_->dag().handlerOrNull(static_cast<NodeIndex>(g)));
  if (groupHandler == nullptr) return -1;
  const std::span<const NodeIndex> groupChildren = kernel.childrenOf(static_cast<NodeIndex>(g));
  seen_.clear();
  for (std::uint32_t i = 0; i < steps; ++i) {
    const std::uint64_t u = view.at((start + i) % size).item;
    // ownerOf takes 32 bits, so a larger neighbour is skipped rather than truncated to another
    // value.
    if (u == item || u > 0xFFFFFFFFu) continue;
    const std::int32_t owner = groupHandler->ownerOf(static_cast<std::uint32_t>(u));
    // The owner is an index among the group's children, negative when no child holds the
    // neighbour.
    if (owner < 0 || static_cast<std::size_t>(owner) >= groupChildren.size()) continue;
    const NodeIndex holder = groupChildren[static_cast<std::size_t>(owner)];
    // Several neighbours may share a holder; one already refused is not tested again, which spares
    // its packing check.
    if (pld::listed(seen_, holder)) continue;
    seen_.push_back(holder);
    if (belongsTo(holder, static_cast<NodeIndex>(family)) && canReceive(request, holder)) return holder;
  }
  return -1;
}

}  // namespace vorlan
