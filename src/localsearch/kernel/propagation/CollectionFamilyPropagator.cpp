/*
 * Gives a find parent with a constant element its own table entry, then uses the family's list of
 * changed owners to mark just the parents whose entry is listed. Parents are accepted first, since
 * marking relies on the filled table.
 */
#include "localsearch/kernel/propagation/CollectionFamilyPropagator.h"

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "model/NodeKinds.h"

namespace vorlan {

bool CollectionFamilyPropagator::acceptParent(const KernelDag& kernel, const PropagatorSettings& settings,
                                              std::uint32_t, std::uint32_t parent) {
  if (!settings.collectionFamilyFindConstant || kernel.kind[parent] != kind::kFind ||
      kernel.nbChildren(parent) != 2 || kernel.child(parent, 0) != node()) {
    return false;
  }
  const NodeIndex element = kernel.child(parent, 1);
  if (kernel.kind[element] != kind::kConstant) return false;
  // NaN converts to a negative code.
  const std::int64_t e = toInt64Saturated(kernel.extraAsDouble(element));
  // Checked before indexing: with a domain of 3, elements 0 to 2 have an entry and 3 is refused.
  if (e < 0 || e >= static_cast<std::int64_t>(domainSize_)) return false;
  std::int32_t& entry = find_[static_cast<std::size_t>(e)];
  // An entry holds one parent, so the first one keeps it.
  if (entry >= 0) return false;
  entry = static_cast<std::int32_t>(parent);
  return true;
}

bool CollectionFamilyPropagator::markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first,
                                                     std::uint32_t last) {
  const auto& family = static_cast<const NodeCollectionFamily&>(dag.handler(node()));
  bool pending = false;
  for (std::uint32_t v : family.ownerChangedValues()) {
    // A listed value beyond the table has no recorded parent and must not index it.
    if (v >= find_.size()) continue;
    if (const std::int32_t p = find_[v]; p >= 0) markParent(dag, engine, static_cast<std::uint32_t>(p), first, last, pending);
  }
  return pending;
}

}  // namespace vorlan
