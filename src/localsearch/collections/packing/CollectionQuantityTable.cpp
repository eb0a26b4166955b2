/*
 * Finds, on the presolve graph, the constant upper bounds on a sum of array elements over a list
 * or set, and serves them per collection. findCollectionQuantitySums returns the matches as
 * parallel vectors keyed by node index; fill moves them into tables keyed by the collection's
 * position among the kernel's list and set decisions. The lookups go through positionOf, so before
 * fill they give their "none" values.
 */
#include "localsearch/collections/packing/CollectionQuantityTable.h"

#include <algorithm>

#include "localsearch/kernel/dag/NodeClassification.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace collection_quantity_table_detail {

bool isDecisionOrConstant(const PNode& node) {
  const NodeKind k = node.type();
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kConstant;
}

// fun_sum(C, f) with f = arg => array[arg] over an array of decisions or
// constants: C, the array.
bool quantitySum(const PNode& sum, PNode& collection, PNode& array) {
  // The outputs are written while matching proceeds, so they are meaningful only when the result
  // is true.
  if (sum.type() != kind::kFunSum || sum.operandCount() != 2) return false;
  collection = sum.operand(0);
  if (collection.type() != kind::kList && collection.type() != kind::kSet) return false;
  const PNode lambda = sum.operand(1);
  const NodeKind lk = lambda.type();
  if ((lk != kind::kFunction && lk != kind::kArrayFunction && lk != kind::kIntervalFunction) ||
      lambda.operandCount() != 2) {
    return false;
  }
  const PNode arg = lambda.operand(0);
  const PNode at = lambda.operand(1);
  if (arg.type() != kind::kFunArg || at.type() != kind::kAt || at.operandCount() != 2) return false;
  // The index must be the lambda's own argument: v => q[v] matches, v => q[v + 1] does not, since
  // entry v of the table must be the quantity of value v.
  if (at.operand(1).index != arg.index) return false;
  array = at.operand(0);
  if (array.type() != kind::kArray) return false;
  for (std::uint32_t i = 0; i < array.operandCount(); ++i) {
    if (!isDecisionOrConstant(array.operand(i))) return false;
  }
  return true;
}

}  // namespace collection_quantity_table_detail

QuantitySumMatches findCollectionQuantitySums(PDag& graph) {
  namespace d = collection_quantity_table_detail;
  QuantitySumMatches out;
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const PNode node = graph.node(i);
    if (node.isMarkedForRemoval() || node.operandCount() != 2) continue;
    const DoubleInterval b = node.getBounds();
    // A comparison that is not a constraint counts only with bounds [1, 1]; with [0, 1] it may
    // turn out false and then bounds nothing.
    if (!node.isConstraint() && !(b.lo == 1 && b.hi == 1)) continue;
    const NodeKind k = node.type();
    PNode sum;
    PNode bound;
    if (k == kind::kLeq || k == kind::kDoubleLeq) {
      sum = node.operand(0);
      bound = node.operand(1);
    } else if (k == kind::kGeq || k == kind::kDoubleGeq) {
      bound = node.operand(0);
      sum = node.operand(1);
    } else {
      continue;
    }
    // This also drops the lower bound sum >= K, whose sum was taken as the bound above.
    if (bound.type() != kind::kConstant) continue;
    PNode collection;
    PNode array;
    if (!d::quantitySum(sum, collection, array)) continue;
    // An array of 5 over a domain of 3 values gives 3 elements. Clamping at 0 keeps a negative
    // size from becoming a huge unsigned count below.
    const std::int64_t domain = std::max<std::int64_t>(0, collectionDomainSizeOf(collection));
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(array.operandCount(), domain));
    std::vector<std::int32_t> elements(count);
    for (std::uint32_t v = 0; v < count; ++v) elements[v] = static_cast<std::int32_t>(array.operand(v).index);
    out.capacities.push_back(bound.value());
    out.collections.push_back(collection.index);
    out.elementNodes.push_back(std::move(elements));
  }
  return out;
}

void CollectionQuantityTable::fill(const KernelDag& kernel, QuantitySumMatches matches) {
  kernel_ = &kernel;
  for (std::size_t i = 0; i < matches.collections.size(); ++i) {
    const std::uint32_t p = positionOf(matches.collections[i]);
    if (p == Category::kNone) continue;
    // Both tables grow together: if the first match is at position 4 they get 5 entries, and 0 to
    // 3 stay empty with capacity 0.
    if (p >= elementNodes_.size()) {
      elementNodes_.resize(p + 1);
      capacities_.resize(p + 1, 0);
    }
    elementNodes_[p] = std::move(matches.elementNodes[i]);
    capacities_[p] = matches.capacities[i];
  }
}

std::uint32_t CollectionQuantityTable::positionOf(NodeIndex collection) const noexcept {
  // The indices found on the presolve graph are looked up here unchanged as kernel indices.
  if (kernel_ == nullptr || collection >= kernel_->nbNodes) return Category::kNone;
  return kernel_->aggregate(KernelAggregate::ListAndSetDecisions).indexOf(collection);
}

std::int32_t CollectionQuantityTable::elementNodeOf(NodeIndex collection, std::uint32_t value) const noexcept {
  const std::uint32_t p = positionOf(collection);
  // The size test also has to turn away kNone, which is not tested separately.
  if (p >= elementNodes_.size() || value >= elementNodes_[p].size()) return -1;
  return elementNodes_[p][value];
}

bool CollectionQuantityTable::hasElements(NodeIndex collection) const noexcept {
  const std::uint32_t p = positionOf(collection);
  return p < elementNodes_.size() && !elementNodes_[p].empty();
}

double CollectionQuantityTable::capacityOf(NodeIndex collection) const noexcept {
  const std::uint32_t p = positionOf(collection);
  return p < capacities_.size() ? capacities_[p] : 0;
}

}  // namespace vorlan
