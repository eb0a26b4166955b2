/*
 * Stores exclusion gauges and answers which of their values are held or could still be added. Each
 * accepted gauge sits once in a shared array, and two tables indexed by collection position hold
 * its index, one for gauges on a set or list, the other for gauges on a collection family.
 * Membership is read from the move structure passed to each query, so answers follow its state and
 * nothing is cached.
 */
#include "localsearch/collections/ExclusionGauges.h"

#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/collections/CollectionVarMoveStructure.h"
#include "model/NodeKinds.h"

namespace vorlan {

// The record's question, answered here where the holder is complete.
bool CollectionVarFixedFields::hasExclusionGauges() const noexcept {
  return exclusionGauges != nullptr && !exclusionGauges->empty();
}

ExclusionGauges::ExclusionGauges(const CollectionVarFixedFields& fields)
    : fields_(&fields), linked_(fields.nbCollections()), own_(fields.nbCollections()) {}

// Returns false, storing nothing, for a node outside the kernel, of another kind, or without a
// valid collection position.
bool ExclusionGauges::add(ExclusionGauge gauge) {
  const KernelDag& kernel = fields_->kernel();
  if (gauge.node >= kernel.nbNodes) return false;
  std::uint32_t position = 0;
  bool linked = false;
  if (kernel.isSet(gauge.node) || kernel.isList(gauge.node)) {
    position = fields_->positionOf(gauge.node);
    linked = true;
  } else if (kernel.kind[gauge.node] == kind::kCollectionFamily && !kernel.childrenOf(gauge.node).empty()) {
    // A family is filed under its first child only, so looking up another child's position does
    // not find this gauge.
    position = fields_->positionOf(kernel.childrenOf(gauge.node)[0]);
  } else {
    return false;
  }
  if (position >= linked_.size()) return false;
  // The index is taken before the push, so it names the slot the gauge is about to fill.
  const auto index = static_cast<std::uint32_t>(gauges_.size());
  gauges_.push_back(std::move(gauge));
  (linked ? linked_ : own_)[position].push_back(index);
  return true;
}

std::span<const std::uint32_t> ExclusionGauges::linkedGauges(std::uint32_t position) const noexcept {
  if (position >= linked_.size()) return {};
  return linked_[position];
}

std::span<const std::uint32_t> ExclusionGauges::ownGauges(std::uint32_t position) const noexcept {
  if (position >= own_.size()) return {};
  return own_[position];
}

// The range test comes first, so the structure is not asked about a value outside the collection's
// domain. A family holds a value as soon as one child does.
bool ExclusionGauges::nodeHolds(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge,
                                std::uint32_t value) const {
  const KernelDag& kernel = fields_->kernel();
  if (kernel.isSet(gauge.node) || kernel.isList(gauge.node)) {
    return value < fields_->valueCount(gauge.node) && structure.holds(gauge.node, value);
  }
  for (const NodeIndex child : kernel.childrenOf(gauge.node)) {
    if (value < fields_->valueCount(child) && structure.holds(child, value)) return true;
  }
  return false;
}

// Splits the gauge's values, in their order, into those held and those that could be added; a
// value that is neither lands in no list. Both outputs are cleared first, so callers can reuse
// their buffers.
void ExclusionGauges::state(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge,
                            std::vector<std::uint32_t>& members, std::vector<std::uint32_t>& candidates) const {
  members.clear();
  candidates.clear();
  const KernelDag& kernel = fields_->kernel();
  const bool decision = kernel.isSet(gauge.node) || kernel.isList(gauge.node);
  for (const std::uint32_t v : gauge.values) {
    if (nodeHolds(structure, gauge, v)) {
      members.push_back(v);
      continue;
    }
    bool possible = false;
    if (decision) {
      possible = v < fields_->valueCount(gauge.node) && fields_->valueNotForced(v, gauge.node);
    } else {
      for (const NodeIndex child : kernel.childrenOf(gauge.node)) {
        if (v < fields_->valueCount(child) && fields_->valueNotForced(v, child)) possible = true;
      }
    }
    if (possible) candidates.push_back(v);
  }
}

// Both bounds are inclusive: with fillTarget 1 and trimTarget 2, holding two of the values passes,
// while holding none or three fails.
bool ExclusionGauges::isSatisfied(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge) const {
  std::uint32_t held = 0;
  for (const std::uint32_t v : gauge.values) held += nodeHolds(structure, gauge, v) ? 1 : 0;
  return gauge.fillTarget <= held && held <= gauge.trimTarget;
}

}  // namespace vorlan
