/*
 * Sorts the parents of a set or list decision into tables keyed by the constant they depend on,
 * and after a move marks those whose key was affected. The shared base handles count, contains and
 * intersection parents; the list variant adds index-of parents keyed by value and at parents keyed
 * by position. acceptParent fills the tables one parent at a time, and a false result means the
 * parent was not recorded. Marking then walks the decision's change records and looks each key up,
 * so its cost follows the size of the move and not the number of parents.
 */
#include "localsearch/kernel/propagation/CollectionVarPropagator.h"

#include <cmath>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The parent reads the decision as its first child and, when `arity` is
// not 0, has exactly that many children.
bool readsAsFirstChild(const KernelDag& kernel, std::uint32_t parent, std::uint32_t node, std::uint32_t arity) {
  const std::uint32_t count = kernel.nbChildren(parent);
  return count > 0 && (arity == 0 || count == arity) && kernel.child(parent, 0) == node;
}

}  // namespace

// The single result -1 covers both a child that is not constant and a constant outside [0,
// domainSize_), so callers need one sign test before they index a table.
std::int64_t CollectionVarPropagator::constantIndex(const KernelDag& kernel, std::uint32_t child) const noexcept {
  if (kernel.kind[child] != kind::kConstant) return -1;
  const std::int64_t v = toInt64Saturated(kernel.extraAsDouble(child));
  return v >= 0 && v < static_cast<std::int64_t>(domainSize_) ? v : -1;
}

bool CollectionVarPropagator::record(std::vector<std::int32_t>& table, std::int64_t v, std::uint32_t parent) {
  const auto i = static_cast<std::size_t>(v);
  // Tables grow only as far as the largest key seen. Recording parent 17 under key 4 in an empty
  // table makes five entries, of which the first four stay -1. The key must not be negative, or
  // the cast would turn it into a huge index.
  if (i >= table.size()) table.resize(i + 1, -1);
  if (table[i] >= 0) return false;
  table[i] = static_cast<std::int32_t>(parent);
  return true;
}

bool CollectionVarPropagator::acceptParent(const KernelDag& kernel, const PropagatorSettings& settings,
                                           std::uint32_t, std::uint32_t parent) {
  switch (kernel.kind[parent]) {
    case kind::kCount:
      // Only one count parent can be held; a further one is refused.
      if (!settings.collectionCount || countParent_ >= 0 || !readsAsFirstChild(kernel, parent, node(), 1)) {
        return false;
      }
      countParent_ = static_cast<std::int32_t>(parent);
      return true;
    case kind::kContains: {
      if (!settings.collectionContainsConstant || !readsAsFirstChild(kernel, parent, node(), 2)) return false;
      const std::int64_t v = constantIndex(kernel, kernel.child(parent, 1));
      // The sign test must come first, as record indexes with v.
      return v >= 0 && record(contains_, v, parent);
    }
    case kind::kIntersection:
      return settings.collectionIntersectionConstArray && acceptIntersection(kernel, parent);
    default:
      return false;
  }
}

// The values of the constant array are the only ones the set operation can
// hold, so only their changes reach it; values outside the domain never
// do, and such a parent is tracked without entry.
bool CollectionVarPropagator::acceptIntersection(const KernelDag& kernel, std::uint32_t parent) {
  const std::uint32_t count = kernel.nbChildren(parent);
  // The constant array may be either of the first two children; the first one found settles the
  // parent and ends the search.
  for (std::uint32_t position = 0; position < 2 && position < count; ++position) {
    const std::uint32_t array = kernel.child(parent, position);
    if (kernel.kind[array] == kind::kConstArray) {
      for (double w : kernel.coefficientsOf(array)) appendToIntersectionList(toInt64Saturated(w), parent);
      return true;
    }
    if (kernel.kind[array] == kind::kCompactArray) {
      const auto* s = dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(array));
      if (s != nullptr && !s->runs.empty()) {
        // The last run is the closing pair, at the array's length.
        for (std::size_t r = 0; r + 1 < s->runs.size(); ++r) {
          appendToIntersectionList(toInt64Saturated(s->runs[r].value), parent);
        }
      }
      return true;
    }
  }
  return false;
}

void CollectionVarPropagator::appendToIntersectionList(std::int64_t w, std::uint32_t parent) {
  if (w < 0 || w >= static_cast<std::int64_t>(domainSize_)) return;
  const auto i = static_cast<std::size_t>(w);
  // Two steps lead from a value to its parents: intersectionIndex_ gives a list number, and that
  // list holds the parents. Lists are created only for values that occur. For the first parent, an
  // array 4, 9, 4 gives value 4 list 0 and value 9 list 1.
  if (i >= intersectionIndex_.size()) intersectionIndex_.resize(i + 1, -1);
  if (intersectionIndex_[i] < 0) {
    intersectionIndex_[i] = static_cast<std::int32_t>(intersectionLists_.size());
    intersectionLists_.emplace_back();
  }
  // The reference is taken after emplace_back, which may move the lists in memory.
  std::vector<std::uint32_t>& list = intersectionLists_[static_cast<std::size_t>(intersectionIndex_[i])];
  // A value repeated in the array needs no second entry.
  if (list.empty() || list.back() != parent) list.push_back(parent);
}

void CollectionVarPropagator::markValue(Dag& dag, CommitEngine& engine, std::int64_t v, std::uint32_t first,
                                        std::uint32_t last, bool& pending) const {
  // A value has at most one contains parent but may have several intersection parents, hence a
  // single entry here and a list below.
  markEntry(dag, engine, lookup(contains_, v), first, last, pending);
  const std::int32_t list = lookup(intersectionIndex_, v);
  if (list < 0) return;
  for (std::uint32_t parent : intersectionLists_[static_cast<std::size_t>(list)]) {
    markParent(dag, engine, parent, first, last, pending);
  }
}

void CollectionVarPropagator::markListChanges(Dag& dag, CommitEngine& engine, const NodeListVar& list,
                                              const std::vector<std::int32_t>& indexOfTable, std::uint32_t first,
                                              std::uint32_t last, bool& pending) const {
  for (const ListChangeEntry& change : list.changes()) {
    // The value the move found at the position, and the one it leaves there.
    for (double x : {list.committedElementAt(change.position), list.tentativeElementAt(change.position)}) {
      // An undefined side has no value to look up.
      if (std::isnan(x)) continue;
      const std::int64_t v = toInt64Saturated(x);
      markEntry(dag, engine, lookup(indexOfTable, v), first, last, pending);
      markValue(dag, engine, v, first, last, pending);
    }
  }
}

// May be true although every value was toggled back; markAffectedParents then finds nothing to
// mark.
bool SetVarPropagator::hasChanges(const Dag& dag) const { return !static_cast<const NodeSetVar&>(dag.handler(node())).touchedValues().empty(); }

bool SetVarPropagator::markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) {
  const auto& set = static_cast<const NodeSetVar&>(dag.handler(node()));
  bool pending = false;
  for (std::uint64_t c : set.touchedValues()) {
    // A value toggled back within the move left its parents as they were.
    if (!set.toggles().test(static_cast<std::uint32_t>(c))) continue;
    markValue(dag, engine, static_cast<std::int64_t>(c), first, last, pending);
  }
  // Adding one value and removing another leaves the size as it was, so the count parent is not
  // marked.
  if (set.tentativeCount() != set.committedCount()) markCount(dag, engine, first, last, pending);
  return pending;
}

bool ListVarPropagator::acceptParent(const KernelDag& kernel, const PropagatorSettings& settings, std::uint32_t k,
                                     std::uint32_t parent) {
  // The shared kinds are tried first; one refused there matches neither test below and ends as
  // false.
  if (CollectionVarPropagator::acceptParent(kernel, settings, k, parent)) return true;
  const std::uint8_t parentKind = kernel.kind[parent];
  if (parentKind == kind::kIndexOf && settings.listIndexOfConstant && readsAsFirstChild(kernel, parent, node(), 2)) {
    const std::int64_t v = constantIndex(kernel, kernel.child(parent, 1));
    return v >= 0 && record(indexOf_, v, parent);
  }
  if (parentKind == kind::kAt && settings.listAtConstant && readsAsFirstChild(kernel, parent, node(), 2)) {
    // Positions go through the same range test as values, so an index of domainSize_ or more is
    // not recorded.
    const std::int64_t i = constantIndex(kernel, kernel.child(parent, 1));
    return i >= 0 && record(at_, i, parent);
  }
  return false;
}

bool ListVarPropagator::hasChanges(const Dag& dag) const {
  // Cutting off committed undefined positions leaves no change record (the
  // cut positions read undefined before and after), yet the length moved.
  const auto& list = static_cast<const NodeListVar&>(dag.handler(node()));
  return !list.changes().empty() || list.tentativeLength() != list.committedLength();
}

bool ListVarPropagator::markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first,
                                            std::uint32_t last) {
  const auto& list = static_cast<const NodeListVar&>(dag.handler(node()));
  bool pending = false;
  for (const ListChangeEntry& change : list.changes()) {
    // at_ is keyed by position, so the change record's position finds the parent directly;
    // indexOf_ is keyed by value and needs the elements read in markListChanges.
    markEntry(dag, engine, lookup(at_, change.position), first, last, pending);
  }
  markListChanges(dag, engine, list, indexOf_, first, last, pending);
  // The length is compared separately because it can move with an empty change list, in which case
  // only the count parent is marked.
  if (list.tentativeLength() != list.committedLength()) markCount(dag, engine, first, last, pending);
  return pending;
}

}  // namespace vorlan
