/*
 * Recognises an objective that sums tests of whether list or set decisions are non-empty, and
 * bounds how many of those collections may be empty at once. The constructor finds the sum among
 * the objectives, gathers the tested collections and looks for one family node that is a parent of
 * them all. Only then does it call computeMaxEmpty, which reads both the collections and the
 * family. A step that finds nothing leaves the later fields at their initial values.
 */
#include "localsearch/collections/structure/UsedCollectionsObjective.h"

#include <algorithm>
#include <functional>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace used_collections_detail {

// The comparison is exact: a constant of 0.5 matches neither 0 nor 1.
bool isConstantOf(const KernelDag& kernel, NodeIndex node, double value) noexcept {
  return kernel.kind[node] == kind::kConstant && kernel.extraAsDouble(node) == value;
}

// The collection decision counted by a count node, -1 otherwise.
std::int64_t countedCollection(const KernelDag& kernel, NodeIndex node) noexcept {
  if (kernel.kind[node] != kind::kCount || kernel.nbChildren(node) != 1) return -1;
  const NodeIndex c = kernel.child(node, 0);
  return kernel.kind[c] == kind::kList || kernel.kind[c] == kind::kSet ? static_cast<std::int64_t>(c) : -1;
}

}  // namespace used_collections_detail

// A count is a non-negative integer, so > 0, >= 1 and != 0 all say that the collection is
// non-empty. The constant must be on the side each case names: 0 > count is not matched. Only kNeq
// tries both sides.
std::int64_t usedCollectionOf(const KernelDag& kernel, NodeIndex operand) noexcept {
  namespace d = used_collections_detail;
  // The index is tested first, because the lookups after it use it.
  if (operand >= kernel.nbNodes || kernel.nbChildren(operand) != 2) return -1;
  const NodeIndex a = kernel.child(operand, 0);
  const NodeIndex b = kernel.child(operand, 1);
  switch (kernel.kind[operand]) {
    case kind::kGt:  // count > 0
      return d::isConstantOf(kernel, b, 0) ? d::countedCollection(kernel, a) : -1;
    case kind::kGeq:  // count >= 1
      return d::isConstantOf(kernel, b, 1) ? d::countedCollection(kernel, a) : -1;
    case kind::kLt:  // 0 < count
      return d::isConstantOf(kernel, a, 0) ? d::countedCollection(kernel, b) : -1;
    case kind::kLeq:  // 1 <= count
      return d::isConstantOf(kernel, a, 1) ? d::countedCollection(kernel, b) : -1;
    case kind::kNeq:  // count != 0, either way round
      if (d::isConstantOf(kernel, b, 0)) return d::countedCollection(kernel, a);
      return d::isConstantOf(kernel, a, 0) ? d::countedCollection(kernel, b) : -1;
    default:
      return -1;
  }
}

UsedCollectionsObjective::UsedCollectionsObjective(const CollectionVarFixedFields& structure, NodeIndex sum)
    : structure(&structure) {
  const KernelDag& kernel = structure.kernel();
  const auto found = std::find(kernel.objectives.begin(), kernel.objectives.end(), sum);
  if (found == kernel.objectives.end()) return;
  objective = static_cast<std::uint32_t>(found - kernel.objectives.begin());
  for (const NodeIndex operand : kernel.childrenOf(sum)) {
    const std::int64_t c = usedCollectionOf(kernel, operand);
    // Operands of another shape are skipped, so the sum may hold further terms and collections may
    // be shorter than its operand list.
    if (c >= 0) collections.push_back(static_cast<NodeIndex>(c));
  }
  if (collections.empty()) return;
  // A family shared by all must be a parent of the first collection, so scanning its parents is
  // enough. The first match in parent order is kept; with a single collection there is nothing
  // more to check and its first family is taken.
  for (const NodeIndex parent : kernel.parentsOf(collections.front())) {
    if (kernel.kind[parent] != kind::kCollectionFamily) continue;
    const bool holdsAll = std::all_of(collections.begin() + 1, collections.end(), [&](NodeIndex c) {
      const std::span<const NodeIndex> parents = kernel.parentsOf(c);
      return std::find(parents.begin(), parents.end(), parent) != parents.end();
    });
    if (!holdsAll) continue;
    family = parent;
    computeMaxEmpty();
    return;
  }
}

void UsedCollectionsObjective::computeMaxEmpty() {
  const KernelDag& kernel = structure->kernel();
  const auto counted = static_cast<std::uint32_t>(collections.size());
  maxEmpty = counted;
  if (family == kNone || counted == 0) return;
  // When the family is a recorded partition or cover and has as many children as there are counted
  // collections, at least one of them is taken to be used, hence counted - 1. Otherwise the bound
  // stays at all of them.
  const bool tied = structure->partitionFamilies.containsNode(family) || structure->coverFamilies.containsNode(family);
  if (!tied || kernel.nbChildren(family) != counted) return;
  maxEmpty = counted - 1;
  const PackingWeightRecords& packing = structure->packingWeights();
  for (const auto& w : packing.intWeights) maxEmpty = std::min(maxEmpty, emptiableCollectionsBound(kernel, *w));
  for (const auto& w : packing.floatWeights) maxEmpty = std::min(maxEmpty, emptiableCollectionsBound(kernel, *w));
}

// Greedy bound: the fewest collections that can carry the weight are those of largest capacity.
// For a total of 25 and capacities 10, 10, 8 and 5, what is left goes 15, 5, -3, so 3 are needed
// and 1 of the 4 may be empty.
template <class T>
std::uint32_t UsedCollectionsObjective::emptiableCollectionsBound(const KernelDag& kernel,
                                                                  const PackingWeights<T>& weights) const {
  const PackingWeightFunction* f = weights.function;
  if (f == nullptr || family == kNone || f->rangeNode != static_cast<std::int32_t>(family) ||
      f->collections.size() != kernel.nbChildren(family)) {
    return 0;
  }
  double total = 0;
  for (const T w : weights.weights) total += static_cast<double>(w);
  std::vector<double> capacities;
  for (std::size_t i = 0; i < f->collections.size(); ++i) {
    const double capacity = i < weights.capacities.size() ? static_cast<double>(weights.capacities[i]) : 0;
    if (std::find(collections.begin(), collections.end(), f->collections[i]) == collections.end()) {
      // A collection outside the objective is assumed filled to capacity, which leaves the least
      // weight for the counted ones. If the total drops to 0 or below here, none of them is
      // needed.
      total -= capacity;
    } else {
      capacities.push_back(capacity);
    }
  }
  std::sort(capacities.begin(), capacities.end(), std::greater<>());
  std::uint32_t needed = 0;
  // If the capacities run out first, needed stops at their number.
  for (std::size_t i = 0; i < capacities.size() && !(total <= 0); ++i) {
    ++needed;
    total -= capacities[i];
  }
  const auto counted = static_cast<std::uint32_t>(collections.size());
  // The subtraction is unsigned and would wrap if needed were larger.
  return counted > needed ? counted - needed : 0;
}

// The template body is in this file, so the weight types it serves are instantiated here.
template std::uint32_t UsedCollectionsObjective::emptiableCollectionsBound<long long>(
    const KernelDag&, const PackingWeights<long long>&) const;
template std::uint32_t UsedCollectionsObjective::emptiableCollectionsBound<double>(
    const KernelDag&, const PackingWeights<double>&) const;

}  // namespace vorlan
