// The repartitioner's operations, and the two move-structure services built
// on them (the free values of an array, the forced values of a collection).
//
// Every read of a collection is of its tentative value, so that one call
// sees the edits an earlier call of the same move made. Family counts and
// holders come from the family node's committed state only while the move
// has changed no decision yet; afterwards they are recounted from the
// children.
//
// Not built here: the packing placement of repairCoverage (it needs the
// collection packing utilities, which this engine does not have), the best
// insertion of a value into a list along routing distances (no dimensions
// listener yet: lists are appended to), and the per-family table of
// required and forbidden values (no detector fills one: every query over it
// answers "no entry").
#include "localsearch/collections/editing/CollectionRepartitioner.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace repartition_detail {

constexpr std::uint32_t kMaxReceiverTries = 50;

// The tentative position of v in a list, -1 when absent.
std::int64_t listPositionOf(const Dag& dag, NodeIndex list, std::uint32_t v) {
  return static_cast<const NodeListVar&>(dag.handler(list)).tentativePositionOf(v);
}

// Puts v (absent from the list) at `position`: appended, then carried
// forward by swaps, which the collection listeners need not hear of.
void insertListElementAt(Dag& dag, NodeIndex list, std::uint32_t position, std::uint32_t v) {
  if (!dag.appendListElement(list, v)) return;
  auto p = static_cast<std::uint32_t>(static_cast<const NodeListVar&>(dag.handler(list)).tentativeLength() - 1);
  for (; p > position; --p) dag.swapListElements(list, p, p - 1);
}

// A value is pending while it lies in the active prefix; without a pending
// set every value is.
bool isPending(const IndexedPermutation* pending, std::uint32_t v) {
  if (pending == nullptr) return true;
  return v < pending->size() && pending->contains(v);
}

void settle(IndexedPermutation* pending, std::uint32_t v) {
  if (pending != nullptr && v < pending->size()) pending->remove(v);
}

// A partition or disjoint node is above the family.
bool isExclusiveFamily(const KernelDag& kernel, NodeIndex family) {
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    if (kernel.kind[parent] == kind::kPartition || kernel.kind[parent] == kind::kDisjoint) return true;
  }
  return false;
}

// The family handler of the node, null for any other node.
const NodeCollectionFamily* familyHandler(const Dag& dag, NodeIndex node) {
  if (dag.kernel().kind[node] != kind::kCollectionFamily) return nullptr;
  return dynamic_cast<const NodeCollectionFamily*>(dag.handlerOrNull(node));
}

bool moveHasChanges(const Dag& dag) { return !dag.commitEngine().modifiedDecisions().empty(); }

// How often a value may occur over the family's children: the range the
// partition (exactly once), cover (at least once) and disjoint (at most
// once) nodes above it impose, narrowed by the occurrence range the
// family's descriptor keeps when that one is known.
DoubleInterval occurrenceRange(const KernelDag& kernel, NodeIndex family) {
  DoubleInterval range{0, std::numeric_limits<double>::infinity()};
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    const NodeKind k = kernel.kind[parent];
    if (k == kind::kPartition || k == kind::kCover) range.lo = std::max(range.lo, 1.0);
    if (k == kind::kPartition || k == kind::kDisjoint) range.hi = std::min(range.hi, 1.0);
  }
  const auto* descriptor = dynamic_cast<const NodeCollectionFamilyStructure*>(kernel.structure(family));
  if (descriptor != nullptr && !descriptor->globalOccurrence.isEmpty()) {
    range.lo = std::max(range.lo, descriptor->globalOccurrence.lo);
    range.hi = std::min(range.hi, descriptor->globalOccurrence.hi);
  }
  return range;
}

}  // namespace repartition_detail

namespace rpt = repartition_detail;

// --- Children and rooms ---

namespace repartition_detail {

std::span<const NodeIndex> childrenToWalk(const CollectionVarMoveStructure& structure, NodeIndex node) {
  if (node == structure.focusNode) return structure.openCandidates();
  return structure.dag().kernel().childrenOf(node);
}

// Below the value count and below the count node's upper bound.
bool hasRoom(const CollectionVarMoveStructure& structure, NodeIndex collection) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const auto size = static_cast<std::int64_t>(collectionSize(structure.dag(), collection));
  if (size >= static_cast<std::int64_t>(fields.valueCount(collection))) return false;
  const std::int32_t count = fields.countNode(collection);
  if (count < 0) return true;
  return size < toInt64Saturated(fields.kernel().maxBound[static_cast<std::size_t>(count)]);
}

}  // namespace repartition_detail

// --- Detaching and inserting ---

void CollectionRepartitioner::detachFromExclusiveFamilies(NodeIndex collection, std::uint32_t value) {
  const Dag& dag = structure_->dag();
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t position = fixedFields_->positionOf(collection);
  if (position == Category::kNone) return;
  const ValueGroup* group = fixedFields_->valueGroupOf(value, collection);
  // The membership rows live in the record, which no edit touches.
  for (const CollectionMembership& membership : fixedFields_->familyMemberships(position)) {
    const NodeIndex family = membership.node;
    if (!rpt::isExclusiveFamily(kernel, family)) continue;
    const NodeCollectionFamily* handler = rpt::familyHandler(dag, family);
    const std::uint32_t n = familyDomainSize(kernel, family);
    const std::span<const NodeIndex> children = kernel.childrenOf(family);
    auto holderOf = [&](std::uint32_t v) -> std::int64_t {
      if (v >= n) return -1;
      if (handler == nullptr || rpt::moveHasChanges(dag)) {
        for (const NodeIndex child : children) {
          if (child != collection && structure_->holds(child, v)) return child;
        }
        return -1;
      }
      const std::int32_t owner = handler->ownerOf(v);
      return owner < 0 ? -1 : static_cast<std::int64_t>(children[static_cast<std::size_t>(owner)]);
    };
    if (group != nullptr) {
      for (const std::uint32_t v : group->values) {
        const std::int64_t h = holderOf(v);
        if (h >= 0 && static_cast<NodeIndex>(h) != collection && structure_->holds(static_cast<NodeIndex>(h), v)) {
          structure_->removeValue(static_cast<NodeIndex>(h), v);
        }
      }
      continue;
    }
    const std::int64_t h = holderOf(value);
    if (h >= 0 && static_cast<NodeIndex>(h) != collection && structure_->holds(static_cast<NodeIndex>(h), value)) {
      structure_->removeValue(static_cast<NodeIndex>(h), value);
    }
  }
}

void CollectionRepartitioner::insertValue(NodeIndex collection, std::uint32_t value, IndexedPermutation* pending) {
  if (const ValueGroup* group = fixedFields_->valueGroupOf(value, collection)) {
    const std::uint32_t n = fixedFields_->valueCount(collection);
    for (const std::uint32_t v : group->values) {
      if (v < n && rpt::isPending(pending, v) && !structure_->holds(collection, v)) {
        structure_->addValue(collection, v);
        rpt::settle(pending, v);
      }
    }
    return;
  }
  structure_->addValue(collection, value);
  rpt::settle(pending, value);
}

bool CollectionRepartitioner::insertNeededValues(NodeIndex collection, IndexedPermutation* pending) {
  const std::span<const CollectionVarFixedFields::FixedValueEntry> source =
      fixedFields_->fixedValueEntries(collection);
  const std::vector<CollectionVarFixedFields::FixedValueEntry> entries(source.begin(), source.end());
  bool inserted = false;
  for (const auto& entry : entries) {
    if (!entry.required || !rpt::isPending(pending, entry.value) || structure_->holds(collection, entry.value)) continue;
    detachFromExclusiveFamilies(collection, entry.value);
    insertValue(collection, entry.value, pending);
    inserted = true;
  }
  return inserted;
}

void CollectionRepartitioner::insertNeededValuesOfChildren(NodeIndex node, IndexedPermutation* pending) {
  const std::span<const NodeIndex> children = rpt::childrenToWalk(*structure_, node);
  const std::vector<NodeIndex> copy(children.begin(), children.end());
  for (const NodeIndex child : copy) insertNeededValues(child, pending);
}

void CollectionRepartitioner::insertGroupMembers(NodeIndex collection, const ValueGroup& group,
                                                 IndexedPermutation& pending) {
  const std::uint32_t n = fixedFields_->valueCount(collection);
  for (const std::uint32_t v : group.values) {
    if (v < n && rpt::isPending(&pending, v) && !structure_->holds(collection, v)) {
      structure_->addValue(collection, v);
      rpt::settle(&pending, v);
    }
  }
}

// --- Coverage ---

void CollectionRepartitioner::reduceOverCoverage(NodeIndex family) {
  const Dag& dag = structure_->dag();
  const std::uint32_t n = familyDomainSize(dag.kernel(), family);
  const std::span<const NodeIndex> children = rpt::childrenToWalk(*structure_, family);
  std::vector<std::int32_t> counts(n, 0);
  const NodeCollectionFamily* handler = rpt::familyHandler(dag, family);
  if (handler != nullptr && !rpt::moveHasChanges(dag) && family != structure_->focusNode) {
    for (std::uint32_t v = 0; v < n; ++v) counts[v] = handler->committedCount(v);
  } else {
    for (const NodeIndex child : children) {
      forEachCollectionMember(dag, child, [&](std::uint32_t v) {
        if (v < n) ++counts[v];
      });
    }
  }
  for (std::uint32_t b = 0; b < n; ++b) {
    if (counts[b] < 2) continue;
    for (const NodeIndex h : rankHolders(family, b, static_cast<std::uint32_t>(counts[b]))) {
      structure_->removeValue(h, b);
      --counts[b];
      const ValueGroup* group = fixedFields_->valueGroupOf(b, h);
      if (group == nullptr) continue;
      for (const std::uint32_t u : group->values) {
        if (u == b || u >= n || !structure_->holds(h, u)) continue;
        structure_->removeValue(h, u);
        --counts[u];
      }
    }
  }
}

void CollectionRepartitioner::repairCoverage(NodeIndex family) {
  const KernelDag& kernel = structure_->dag().kernel();
  IndexedPermutation pending;
  pending.reset(familyDomainSize(kernel, family));
  const DoubleInterval range = rpt::occurrenceRange(kernel, family);
  const double b1 = range.lo;
  const double b2 = range.hi;
  if (b1 <= b2 && (b1 >= 1 || b2 <= 1)) {
    markUncovered(family, pending);
  } else {
    markUncoveredNeeded(family, pending);
  }
  if (pending.top() > 0) insertNeededValuesOfChildren(family, &pending);
  // The packing placement would run here; see the file comment.
  if (pending.top() > 0 && fixedFields_->hasUnorderedGroups()) {
    for (std::uint32_t p = 0; p < pending.top();) {
      const std::uint32_t value = pending.item(p);
      const std::int64_t receiver = pickReceiver(family, value);
      const ValueGroup* group =
          receiver < 0 ? nullptr : fixedFields_->unorderedGroupOf(value, static_cast<NodeIndex>(receiver));
      if (group == nullptr) {
        ++p;
        continue;
      }
      const std::uint32_t before = pending.top();
      insertGroupMembers(static_cast<NodeIndex>(receiver), *group, pending);
      if (pending.top() == before) ++p;  // nothing settled: the same value would come back
    }
  }
  for (std::uint32_t p = 0; p < pending.top();) {
    const std::uint32_t value = pending.item(p);
    const std::int64_t receiver = pickReceiver(family, value);
    if (receiver < 0) {
      ++p;
      continue;
    }
    const auto r = static_cast<NodeIndex>(receiver);
    if (const ValueGroup* group = fixedFields_->orderedGroupOf(value, r)) {
      insertGroupMembers(r, *group, pending);
    } else {
      structure_->addValue(r, value);
    }
    rpt::settle(&pending, value);  // a value still pending here would be examined forever
  }
  distributePending(family, pending, -1);
}

void CollectionRepartitioner::distributePending(NodeIndex node, IndexedPermutation& pending, std::int64_t receiver) {
  const std::span<const NodeIndex> children = rpt::childrenToWalk(*structure_, node);
  const auto m = static_cast<std::uint32_t>(children.size());
  // A value excluded from every child tried stays pending and the walk goes
  // on with the next one: it is never put where it may not be.
  for (std::uint32_t p = 0; p < pending.top();) {
    const std::uint32_t value = pending.item(p);
    NodeIndex target = 0;
    if (receiver >= 0) {
      target = static_cast<NodeIndex>(receiver);
    } else {
      if (m == 0) return;
      const std::uint32_t start = random_->below(m);
      const std::uint32_t tries = std::min(m, rpt::kMaxReceiverTries);
      std::uint32_t i = 0;
      const auto refuses = [&](NodeIndex c) {
        return structure_->isClosedCollection(c) || value >= fixedFields_->valueCount(c) ||
               !fixedFields_->valueNotForced(value, c);
      };
      while (i < tries && refuses(children[(start + i) % m])) ++i;
      if (i == tries) {
        ++p;
        continue;
      }
      target = children[(start + i) % m];
    }
    structure_->addValue(target, value);
    rpt::settle(&pending, value);
  }
}

void CollectionRepartitioner::markUncovered(NodeIndex family, IndexedPermutation& pending) {
  const Dag& dag = structure_->dag();
  const std::uint32_t n = familyDomainSize(dag.kernel(), family);
  if (pending.size() != n) pending.reset(n);
  pending.setTop(n);
  for (const NodeIndex child : rpt::childrenToWalk(*structure_, family)) {
    forEachCollectionMember(dag, child, [&](std::uint32_t v) { rpt::settle(&pending, v); });
  }
  pending.shuffle(*random_);
}

void CollectionRepartitioner::markUncoveredNeeded(NodeIndex family, IndexedPermutation& pending) {
  const Dag& dag = structure_->dag();
  const std::uint32_t n = familyDomainSize(dag.kernel(), family);
  if (pending.size() != n) pending.reset(n);
  pending.setTop(0);
  // Without a family table the family's required values are those of its
  // children: a value required in a child must be held somewhere.
  const std::span<const NodeIndex> children = rpt::childrenToWalk(*structure_, family);
  std::vector<char> held(n, 0);
  for (const NodeIndex child : children) {
    forEachCollectionMember(dag, child, [&](std::uint32_t v) {
      if (v < n) held[v] = 1;
    });
  }
  for (const NodeIndex child : children) {
    for (const auto& entry : fixedFields_->fixedValueEntries(child)) {
      if (entry.required && entry.value < n && held[entry.value] == 0) pending.insert(entry.value);
    }
  }
  pending.shuffle(*random_);
}

// --- Lists ---

void CollectionRepartitioner::completeListGroups(IndexedPermutation& pending) {
  Dag& dag = structure_->dag();
  const NodeCategory& lists = dag.kernel().category(KernelCategory::ListDecisions);
  for (std::uint32_t i = 0; i < lists.count(); ++i) {
    const NodeIndex list = lists.at(i);
    std::vector<std::uint32_t> elements;
    forEachCollectionMember(dag, list, [&](std::uint32_t v) { elements.push_back(v); });
    for (const std::uint32_t e : elements) {
      const ValueGroup* group = fixedFields_->valueGroupOf(e, list);
      if (group == nullptr) continue;
      std::int64_t p = -1;
      for (const std::uint32_t v : group->values) {
        if (!structure_->holds(list, v) && rpt::isPending(&pending, v)) {
          if (group->ordered) {
            rpt::insertListElementAt(dag, list, static_cast<std::uint32_t>(p + 1), v);
          } else {
            dag.appendListElement(list, v);
          }
          rpt::settle(&pending, v);
        }
        p = rpt::listPositionOf(dag, list, v);
      }
    }
  }
}

namespace repartition_detail {

// The values of the list at positions `first` onwards equal `ends` (from the
// back when `fromBack`).
bool endsInPlace(const Dag& dag, NodeIndex list, std::span<const std::uint32_t> ends, bool fromBack) {
  const auto& handler = static_cast<const NodeListVar&>(dag.handler(list));
  const std::uint32_t length = handler.tentativeLength();
  if (ends.size() > length) return false;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const std::uint32_t p = fromBack ? length - 1 - static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(i);
    if (handler.tentativeElementAt(p) != static_cast<double>(ends[i])) return false;
  }
  return true;
}

}  // namespace repartition_detail

namespace repartition_detail {

// The fixed ends of a list: its prefix (first value first), its suffix
// (last element's value first) and membership tests over both; both empty
// when the record holds no fixed ends.
struct FixedEnds {
  const ListFixedEnds* ends = nullptr;
  std::uint32_t index = 0;
  std::span<const std::uint32_t> prefix;
  std::span<const std::uint32_t> suffix;
  bool inPrefix(std::uint32_t v) const { return ends != nullptr && ends->inPrefix(index, v); }
  bool inSuffix(std::uint32_t v) const { return ends != nullptr && ends->inSuffix(index, v); }
};

FixedEnds fixedEndsOf(const CollectionVarFixedFields& fields, NodeIndex list) {
  FixedEnds out;
  const ListFixedEnds* ends = fields.listFixedEnds;
  if (ends == nullptr) return out;
  const std::uint32_t index = fields.kernel().category(KernelCategory::ListDecisions).indexOf(list);
  if (index >= ends->nbLists()) return out;
  out.ends = ends;
  out.index = index;
  out.prefix = ends->prefix(index);
  out.suffix = ends->suffix(index);
  return out;
}

}  // namespace repartition_detail

bool CollectionRepartitioner::repairListPrefix(NodeIndex list) {
  Dag& dag = structure_->dag();
  if (!dag.kernel().isList(list)) return false;
  const rpt::FixedEnds ends = rpt::fixedEndsOf(*fixedFields_, list);
  const std::span<const std::uint32_t> prefix = ends.prefix;
  if (prefix.empty() || rpt::endsInPlace(dag, list, prefix, false)) return false;
  for (const std::uint32_t v : prefix) dag.removeListElement(list, v);
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    rpt::insertListElementAt(dag, list, static_cast<std::uint32_t>(i), prefix[i]);
  }
  for (const std::uint32_t v : prefix) {
    const ValueGroup* group = fixedFields_->valueGroupOf(v, list);
    if (group == nullptr) continue;
    for (const std::uint32_t u : group->values) {
      if (!structure_->holds(list, u) && !ends.inSuffix(u)) dag.appendListElement(list, u);
    }
  }
  return true;
}

bool CollectionRepartitioner::repairListSuffix(NodeIndex list) {
  Dag& dag = structure_->dag();
  if (!dag.kernel().isList(list)) return false;
  const rpt::FixedEnds ends = rpt::fixedEndsOf(*fixedFields_, list);
  const std::span<const std::uint32_t> suffix = ends.suffix;
  if (suffix.empty() || rpt::endsInPlace(dag, list, suffix, true)) return false;
  for (const std::uint32_t v : suffix) {
    const ValueGroup* group = fixedFields_->valueGroupOf(v, list);
    if (group == nullptr) continue;
    for (const std::uint32_t u : group->values) {
      if (!structure_->holds(list, u) && !ends.inPrefix(u) && !ends.inSuffix(u)) dag.appendListElement(list, u);
    }
  }
  for (const std::uint32_t v : suffix) dag.removeListElement(list, v);
  // The suffix is kept from the last element backwards: append it reversed.
  for (std::size_t i = suffix.size(); i-- > 0;) dag.appendListElement(list, suffix[i]);
  return true;
}

// --- Receivers and holders ---

std::int64_t CollectionRepartitioner::pickReceiver(NodeIndex node, std::uint32_t value) {
  const std::span<const NodeIndex> children = rpt::childrenToWalk(*structure_, node);
  const auto m = static_cast<std::uint32_t>(children.size());
  if (m == 0) return -1;
  const std::uint32_t start = m > 1 ? random_->below(m) : 0;
  const std::uint32_t tries = std::min(m, rpt::kMaxReceiverTries);
  for (std::uint32_t i = 0; i < tries; ++i) {
    const NodeIndex c = children[(start + i) % m];
    if (structure_->isClosedCollection(c) || !rpt::hasRoom(*structure_, c)) continue;
    if (value >= fixedFields_->valueCount(c) || !fixedFields_->valueNotForced(value, c)) continue;
    return c;
  }
  return -1;
}

std::vector<NodeIndex> CollectionRepartitioner::rankHolders(NodeIndex node, std::uint32_t value,
                                                            std::uint32_t count) {
  std::vector<std::pair<std::int64_t, NodeIndex>> ranked;
  for (const NodeIndex h : rpt::childrenToWalk(*structure_, node)) {
    if (!structure_->holds(h, value)) continue;
    const ValueGroup* group = fixedFields_->valueGroupOf(value, h);
    const std::span<const std::uint32_t> members =
        group != nullptr ? std::span<const std::uint32_t>(group->values) : std::span<const std::uint32_t>(&value, 1);
    const std::uint32_t n = fixedFields_->valueCount(h);
    std::int64_t score = 0;
    for (const std::uint32_t u : members) {
      if (u < n && !fixedFields_->valueAllowed(u, h)) ++score;
    }
    ranked.emplace_back(score, h);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NodeIndex> holders;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) holders.push_back(ranked[i].second);
  return holders;
}

// --- Move-structure services ---

void CollectionVarMoveStructure::freeValueSet(NodeIndex array, IndexedPermutation& out) {
  const std::uint32_t n = familyDomainSize(dag_->kernel(), array);
  out.reset(n);
  out.setTop(n);
  for (const NodeIndex collection : dag_->kernel().childrenOf(array)) {
    forEachCollectionMember(*dag_, collection, [&](std::uint32_t v) { rpt::settle(&out, v); });
  }
  out.shuffle(*random_);
}

void CollectionVarMoveStructure::placeForcedValues(NodeIndex collection, IndexedPermutation* pending) {
  repartitioner_.insertNeededValues(collection, pending);
}

}  // namespace vorlan
