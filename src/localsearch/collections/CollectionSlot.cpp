// The sparse-set slots of the collection move structure and the size reads
// of collection decisions they rest on.
#include "localsearch/collections/CollectionSlot.h"

#include <utility>

#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/NodeClassification.h"
#include "localsearch/kernel/NodeListVar.h"
#include "localsearch/kernel/NodeSetVar.h"

namespace vorlan {

// Restores the identity permutation with nothing active. The arrays are resized only when n
// changes, but the refill runs each time because earlier swaps may have shuffled them.
void CollectionSlot::reset(std::uint32_t n) {
  if (n != size) {
    items.resize(n);
    positions.resize(n);
    size = n;
  }
  for (std::uint32_t i = 0; i < n; ++i) items[i] = positions[i] = i;
  activeCount = 0;
}

// Active positions fill items[0..activeCount), and positions is the inverse of items. Activation
// swaps the position with the first inactive item, then moves the boundary over it. From items 0 1
// 2 3 with none active, activate(2) gives items 2 1 0 3 and activeCount 1. An already active
// position returns early, which also keeps items[activeCount] in range when all are active.
void CollectionSlot::activate(std::uint32_t position) noexcept {
  const std::uint32_t at = positions[position];
  if (at < activeCount) return;
  const std::uint32_t other = items[activeCount];
  std::swap(items[at], items[activeCount]);
  positions[other] = at;
  positions[position] = activeCount;
  ++activeCount;
}

// The mirror of activate: the position trades places with the last active item and the boundary
// steps back over it. The order of the active items is therefore not stable, so a forward loop
// that deactivates its current item must look at the same index again.
void CollectionSlot::deactivate(std::uint32_t position) noexcept {
  const std::uint32_t at = positions[position];
  if (at >= activeCount) return;
  const std::uint32_t last = activeCount - 1;
  const std::uint32_t other = items[last];
  std::swap(items[at], items[last]);
  positions[other] = at;
  positions[position] = last;
  activeCount = last;
}

// Keeps the active items: the old entries are a permutation of 0..size-1, so an identity tail
// extends it validly, and the new positions start inactive.
void CollectionSlot::growTo(std::uint32_t positionCount) {
  if (positionCount <= size) return;
  items.resize(positionCount);
  positions.resize(positionCount);
  for (std::uint32_t i = size; i < positionCount; ++i) items[i] = positions[i] = i;
  size = positionCount;
}

// The slot grows here but does not shrink. Setting activeCount to 0 is enough to empty it, since
// activate works from whatever permutation is left.
void CollectionSlot::refresh(const Dag& dag) {
  const std::uint32_t count = category != nullptr ? category->countAt(dag.optimizedPriority()) : 0;
  if (size < count) reset(count);
  activeCount = 0;
  // Positions at or above the current count hold no member at this level:
  // they stay inactive.
  for (std::uint32_t p = 0; p < count; ++p) {
    if (collectionSize(dag, category->at(p)) > 0) activate(p);
  }
}

// The kernel's kind test must come before each cast, as it alone justifies the handler type. Nodes
// that are neither set nor list count as size 0.
std::uint64_t collectionSize(const Dag& dag, NodeIndex collection) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.isSet(collection)) {
    return static_cast<std::uint64_t>(static_cast<const NodeSetVar&>(dag.handler(collection)).tentativeCount());
  }
  if (kernel.isList(collection)) return static_cast<const NodeListVar&>(dag.handler(collection)).tentativeLength();
  return 0;
}

std::uint64_t committedCollectionSize(const Dag& dag, NodeIndex collection) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.isSet(collection)) {
    return static_cast<std::uint64_t>(static_cast<const NodeSetVar&>(dag.handler(collection)).committedCount());
  }
  if (kernel.isList(collection)) return static_cast<const NodeListVar&>(dag.handler(collection)).committedLength();
  return 0;
}

// A negative list position means the value is absent. The value is not checked against the domain
// size here.
bool collectionHolds(const Dag& dag, NodeIndex collection, std::uint32_t value) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.isSet(collection)) {
    return static_cast<const NodeSetVar&>(dag.handler(collection)).isTentativeMember(value);
  }
  if (kernel.isList(collection)) {
    return static_cast<const NodeListVar&>(dag.handler(collection)).tentativePositionOf(value) >= 0;
  }
  return false;
}

std::uint32_t collectionValueCount(const Dag& dag, NodeIndex collection) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.isSet(collection)) return static_cast<const NodeSetVar&>(dag.handler(collection)).domainSize();
  if (kernel.isList(collection)) return static_cast<const NodeListVar&>(dag.handler(collection)).domainSize();
  return 0;
}

}  // namespace vorlan
