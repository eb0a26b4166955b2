#include "localsearch/collections/values/ExclusionGauges.h"

#include "core/RandomGenerator.h"

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "model/NodeKinds.h"

namespace vorlan {

// The record's question, answered here where the holder is complete.
bool CollectionVarFixedFields::hasExclusionGauges() const noexcept {
  return exclusionGauges != nullptr && !exclusionGauges->empty();
}

ExclusionGauges::ExclusionGauges(const CollectionVarFixedFields& fields)
    : fields_(&fields), linked_(fields.nbCollections()), own_(fields.nbCollections()) {}

bool ExclusionGauges::add(ExclusionGauge gauge) {
  const KernelDag& kernel = fields_->kernel();
  if (gauge.node >= kernel.nbNodes) return false;
  std::uint32_t position = 0;
  bool linked = false;
  if (kernel.isSet(gauge.node) || kernel.isList(gauge.node)) {
    position = fields_->positionOf(gauge.node);
    linked = true;
  } else if (kernel.kind[gauge.node] == kind::kCollectionFamily && !kernel.childrenOf(gauge.node).empty()) {
    position = fields_->positionOf(kernel.childrenOf(gauge.node)[0]);
  } else {
    return false;
  }
  if (position >= linked_.size()) return false;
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

bool ExclusionGauges::isSatisfied(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge) const {
  std::uint32_t held = 0;
  for (const std::uint32_t v : gauge.values) held += nodeHolds(structure, gauge, v) ? 1 : 0;
  return gauge.fillTarget <= held && held <= gauge.trimTarget;
}

const ExclusionGauge& ExclusionGauges::drawGauge(const CollectionVarMoveStructure& structure, RandomGenerator& random,
                                                 std::vector<std::uint32_t>& held,
                                                 std::vector<std::uint32_t>& free) const {
  const ExclusionGauge& gauge = gauges_[random.below(static_cast<std::uint32_t>(gauges_.size()))];
  for (const std::uint32_t v : gauge.values) (nodeHolds(structure, gauge, v) ? held : free).push_back(v);
  return gauge;
}

void ExclusionGauges::drawExchange(const ExclusionGauge& gauge, const std::vector<std::uint32_t>& held,
                                   const std::vector<std::uint32_t>& free, RandomGenerator& random,
                                   std::uint32_t& valueIn, std::uint32_t& valueOut) {
  valueIn = kNoValue;
  valueOut = kNoValue;
  const std::uint64_t count = held.size();
  if (gauge.trimTarget >= count && !free.empty()) valueIn = free[random.below(static_cast<std::uint32_t>(free.size()))];
  if (count >= gauge.fillTarget && !held.empty()) valueOut = held[random.below(static_cast<std::uint32_t>(held.size()))];
  // One value in without one out stays within the maximum, one out without
  // one in within the minimum.
  if (valueIn != kNoValue && valueOut == kNoValue && count + 1 > gauge.trimTarget) valueIn = kNoValue;
  if (valueOut != kNoValue && valueIn == kNoValue && count < std::uint64_t{gauge.fillTarget} + 1) valueOut = kNoValue;
}

}  // namespace vorlan
