/*
 * Tests and carries out the insertion of values into several collections at once. A caller asks
 * canInsertInAll about a candidate, books an accepted one with reserveInAll, and passes the chosen
 * values to insertAll. The first two work on the packing checkers alone, so no collection changes
 * before insertAll. All three go through expand, so a value is tested, counted and inserted
 * together with its group.
 */
#include "localsearch/collections/values/CollectionValueInserter.h"

#include <algorithm>

#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace value_inserter_detail {

// A partition, disjoint or cover node is above the family.
bool isTiedFamily(const KernelDag& kernel, NodeIndex family) {
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    const std::uint8_t k = kernel.kind[parent];
    if (k == kind::kPartition || k == kind::kDisjoint || k == kind::kCover) return true;
  }
  return false;
}

// A partition or disjoint node is above the family: a value is held once.
bool isExclusiveFamily(const KernelDag& kernel, NodeIndex family) {
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    const std::uint8_t k = kernel.kind[parent];
    if (k == kind::kPartition || k == kind::kDisjoint) return true;
  }
  return false;
}

}  // namespace value_inserter_detail

std::vector<std::uint32_t> CollectionValueInserter::expand(NodeIndex collection,
                                                           std::span<const std::uint32_t> values) const {
  std::vector<std::uint32_t> out;
  moveStructure_->expandAbsentGroups(collection, values, out);
  return out;
}

bool CollectionValueInserter::canInsertInAll(const IntersectionFixedFields& intersection, std::uint32_t value,
                                             const std::vector<CollectionPackingChecker>& checkers) const {
  for (std::size_t i = 0; i < intersection.collections.size(); ++i) {
    const NodeIndex c = intersection.collections[i];
    if (moveStructure_->holds(c, value)) continue;
    const std::uint32_t one[] = {value};
    // A missing checker refuses the value instead of skipping the limits, but only for a
    // collection that lacks it: a holder has already passed above. Each collection is tested on
    // its own checker.
    if (i >= checkers.size() || !checkers[i].canAddAll(expand(c, one))) return false;
  }
  return true;
}

void CollectionValueInserter::reserveInAll(const IntersectionFixedFields& intersection, std::uint32_t value,
                                           std::vector<CollectionPackingChecker>& checkers) const {
  // Meant to be called once per accepted value: a second call for the same value would pass it to
  // each checker again.
  for (std::size_t i = 0; i < intersection.collections.size() && i < checkers.size(); ++i) {
    const std::uint32_t one[] = {value};
    for (std::uint32_t v : expand(intersection.collections[i], one)) checkers[i].add(v);
  }
}

void CollectionValueInserter::releaseFromFamilies(NodeIndex collection, std::uint32_t v,
                                                   std::span<const NodeIndex> targets,
                                                   std::span<const NodeIndex> keep) const {
  const auto kept = [&](NodeIndex m) {
    return std::find(targets.begin(), targets.end(), m) != targets.end() ||
           std::find(keep.begin(), keep.end(), m) != keep.end();
  };
  const CollectionVarFixedFields& fields = moveStructure_->fixedFields();
  const KernelDag& kernel = dag_->kernel();
  const std::uint32_t position = fields.positionOf(collection);
  for (const CollectionMembership& membership : fields.familyMemberships(position)) {
    const NodeIndex family = membership.node;
    if (!value_inserter_detail::isTiedFamily(kernel, family)) continue;
    if (v >= familyDomainSize(kernel, family)) continue;
    // Under a cover alone the collections the insertion fills, and those the
    // caller keeps, may go on sharing the value.
    const bool shared = !value_inserter_detail::isExclusiveFamily(kernel, family);
    // The committed owner answers unless the move already changed the
    // family's members; then the members are asked in child order.
    const std::span<const NodeIndex> members = kernel.childrenOf(family);
    const auto* handler = dynamic_cast<const NodeCollectionFamily*>(dag_->handlerOrNull(family));
    std::int64_t holder = -1;
    if (handler != nullptr) {
      const std::int32_t owner = handler->ownerOf(v);
      // The owner is a child position, not a node, and may be out of date. If the move took v from
      // child 2 to child 0, the committed owner is still 2, holds fails for it, and the scan below
      // finds child 0.
      if (owner >= 0 && static_cast<std::size_t>(owner) < members.size() &&
          moveStructure_->holds(members[static_cast<std::size_t>(owner)], v)) {
        holder = members[static_cast<std::size_t>(owner)];
      }
    }
    if (holder < 0) {
      for (const NodeIndex m : members) {
        if (m != collection && moveStructure_->holds(m, v) && !(shared && kept(m))) {
          holder = m;
          break;
        }
      }
    }
    // At most one member per family gives the value up. The scan's tests are repeated because an
    // owner taken from the handler has not gone through them; a kept owner under a cover ends the
    // matter with no removal.
    if (holder >= 0 && static_cast<NodeIndex>(holder) != collection &&
        !(shared && kept(static_cast<NodeIndex>(holder)))) {
      moveStructure_->removeValue(static_cast<NodeIndex>(holder), v);
    }
  }
}

void CollectionValueInserter::insertAll(std::span<const NodeIndex> collections,
                                        std::span<const std::uint32_t> values) const {
  insertAll(collections, values, {});
}

void CollectionValueInserter::insertAll(std::span<const NodeIndex> collections, std::span<const std::uint32_t> values,
                                        std::span<const NodeIndex> keep) const {
  // Collections are filled one after another, and expand runs for each on the state the previous
  // ones left. If two of them lie in one partitioned family, the later one takes the value from
  // the earlier. The release comes before the addition, so an exclusive family does not hold the
  // value twice in between, and the holds test skips a value that has already arrived.
  for (const NodeIndex a : collections) {
    for (const std::uint32_t v : expand(a, values)) {
      if (moveStructure_->holds(a, v)) continue;
      releaseFromFamilies(a, v, collections, keep);
      moveStructure_->addValue(a, v);
    }
  }
}

}  // namespace vorlan
