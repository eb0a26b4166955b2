// The candidate slots of the collection move structure and the size reads
// of collection decisions they rest on.
#include "localsearch/collections/structure/CollectionSlot.h"

#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"

namespace vorlan {

void CandidateSlot::reset(std::uint32_t n) {
  if (n != memberCount) {
    members.resize(n);
    memberPositions.resize(n);
    memberCount = n;
  }
  // Runs even when the size is unchanged, since earlier swaps may have left the permutation out of
  // identity order.
  for (std::uint32_t i = 0; i < n; ++i) members[i] = memberPositions[i] = i;
  nonEmptyCount = 0;
}

// With members {0, 1, 2, 3} and one active, activating 3 swaps it with member 1, giving {0, 3, 2,
// 1} and two active. The position must be below memberCount; it is not checked here.
void CandidateSlot::activate(std::uint32_t position) noexcept {
  const std::uint32_t at = memberPositions[position];
  if (at < nonEmptyCount) return;
  // Read before the swap, because the displaced member's inverse entry has to be updated too. If
  // it is the position itself, both writes below store the same index.
  const std::uint32_t other = members[nonEmptyCount];
  std::swap(members[at], members[nonEmptyCount]);
  memberPositions[other] = at;
  memberPositions[position] = nonEmptyCount;
  ++nonEmptyCount;
}

// Mirror of activate: from {0, 3, 2, 1} with two active, deactivating 0 swaps it with 3, giving
// {3, 0, 2, 1} and one active.
void CandidateSlot::deactivate(std::uint32_t position) noexcept {
  const std::uint32_t at = memberPositions[position];
  if (at >= nonEmptyCount) return;
  const std::uint32_t last = nonEmptyCount - 1;
  const std::uint32_t other = members[last];
  std::swap(members[at], members[last]);
  memberPositions[other] = at;
  memberPositions[position] = last;
  nonEmptyCount = last;
}

void CandidateSlot::growTo(std::uint32_t positionCount) {
  if (positionCount <= memberCount) return;
  members.resize(positionCount);
  memberPositions.resize(positionCount);
  // New positions go behind all existing members, so they land in the inactive part without any
  // swap.
  for (std::uint32_t i = memberCount; i < positionCount; ++i) members[i] = memberPositions[i] = i;
  memberCount = positionCount;
}

void CandidateSlot::refresh(const Dag& dag) {
  // A slot without a category counts as having no members and ends up with an empty prefix.
  const std::uint32_t count = category != nullptr ? category->countAt(dag.optimizedPriority()) : 0;
  if (memberCount < count) reset(count);
  // Clearing the count deactivates everything at once while keeping the permutation valid; without
  // a reset, stale active positions would otherwise survive.
  nonEmptyCount = 0;
  // Positions at or above the current count hold no member at this level:
  // they stay inactive.
  for (std::uint32_t p = 0; p < count; ++p) {
    // Needs the reset above first, as activate indexes arrays that must already cover p.
    if (collectionSize(dag, category->at(p)) > 0) activate(p);
  }
}

// Reads the value as the pending move leaves it. The node kind is tested before the unchecked
// cast; a node that is neither set nor list counts as empty.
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

bool collectionHolds(const Dag& dag, NodeIndex collection, std::uint32_t value) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.isSet(collection)) {
    return static_cast<const NodeSetVar&>(dag.handler(collection)).isTentativeMember(value);
  }
  if (kernel.isList(collection)) {
    // A negative position means the list does not contain the value.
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
