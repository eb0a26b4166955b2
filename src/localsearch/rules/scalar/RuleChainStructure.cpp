/*
 * Holds the working state of one chain rule during a propagation pass and answers where an element
 * stands in the order. positionOf fills a per-element cache from the collection view on first use,
 * updatePositions corrects it after the chain exchanges two positions, and resetForPass clears the
 * queues, the current term and the cache. With the cache off, queries go straight to the view.
 */
#include "localsearch/rules/scalar/RuleChainStructure.h"

#include <algorithm>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"

namespace vorlan {

namespace rule_chain_structure_detail {

// The number of elements of the order node: a list decision's domain; for
// a constant array its length.
std::uint32_t elementCount(const KernelDag& kernel, const CollectionData<double>* view, NodeIndex listId) {
  // A node that is neither gives 0 elements, and positionOf then answers -1 for any element.
  if (const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(listId))) return s->domainSize;
  if (view != nullptr && view->representation() == CollectionRepresentation::ConstArray) {
    return static_cast<std::uint32_t>(view->constArrayFields().count);
  }
  return 0;
}

}  // namespace rule_chain_structure_detail

RuleChainStructure::RuleChainStructure(const RulesNetwork& network, NodeIndex listId, std::int32_t level)
    : RuleStructure(kKind, level), dag_(&network.dag()), listId_(listId) {
  view_ = collectionDataOf<double>(*dag_, listId);
  domainSize_ = rule_chain_structure_detail::elementCount(dag_->kernel(), view_, listId);
  positions_.assign(domainSize_, kNoPosition);
  cacheOff_ = network.fixedFields().watchersOf(listId).size() > 1;
  // With the cache on it starts clean: the table was just filled with kNoPosition, so a first
  // reset has nothing to wipe.
  cacheDirty_ = cacheOff_;
}

std::int64_t RuleChainStructure::lookUp(std::int64_t element) const noexcept {
  if (view_ == nullptr) return -1;
  const std::int64_t p = view_->positionOf(element);
  return p < 0 ? -1 : p;  // no positions at all reads as absent
}

std::int64_t RuleChainStructure::positionOf(std::int64_t element) {
  if (element < 0 || element >= static_cast<std::int64_t>(domainSize_)) return -1;
  if (cacheOff_) return lookUp(element);
  std::int64_t& cached = positions_[static_cast<std::size_t>(element)];
  // The -1 of an absent element is cached too. It differs from kNoPosition, so the miss is not
  // looked up again before the next wipe.
  if (cached == kNoPosition) {
    cached = lookUp(element);
    cacheDirty_ = true;
  }
  return cached;
}

std::int64_t RuleChainStructure::elementAtPosition(std::uint32_t p) const noexcept {
  if (view_ == nullptr) return -1;
  switch (view_->representation()) {
    case CollectionRepresentation::ListDecision:
    case CollectionRepresentation::ConstArray: {
      const std::int64_t e = view_->elementAt(p);
      return e >= 0 && e < static_cast<std::int64_t>(domainSize_) ? e : -1;
    }
    default: return -1;  // no known element to refresh
  }
}

void RuleChainStructure::updatePositions(std::uint32_t p, std::uint32_t q) {
  if (cacheOff_) return;
  // Must run after the exchange, as it reads who stands there now: with element 7 now at p = 2 and
  // element 4 at q = 5, entries 7 and 4 become 2 and 5.
  for (const std::uint32_t position : {p, q}) {
    const std::int64_t e = elementAtPosition(position);
    if (e < 0) continue;
    cacheDirty_ = true;
    positions_[static_cast<std::size_t>(e)] = position;
  }
}

void RuleChainStructure::resetForPass() {
  while (!pendingRanges.empty()) pendingRanges.pop_front();
  while (!skipTerms.empty()) skipTerms.pop_front();
  currentTerm = -1;
  if (cacheDirty_ && !cacheOff_) {
    cacheDirty_ = false;
    std::fill(positions_.begin(), positions_.end(), kNoPosition);
  }
}

}  // namespace vorlan
