/*
 * Collects the LP terms whose factor is a node value or a collection element, so that one object
 * per source carries the (row, column) entries it scales. Both add methods look the source up in
 * their own index, fold a repeated term into the existing object and otherwise append a new one,
 * whose position in coefficients becomes its index. finalize then walks the finished list and
 * records, under each source and each decision it depends on, which sources to look at. A source
 * first added after that walk would be missing from dependentSources.
 */
#include "localsearch/floatsrepair/CoefficientsContainer.h"

#include <algorithm>

#include "localsearch/floatsrepair/FloatsRepairClassification.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"

namespace vorlan {

namespace repair_coefficients {

// One set for the whole program, so dependentSourcesOf can return a reference for a node whose
// pointer is null without allocating.
const std::set<std::int32_t>& emptySources() noexcept {
  static const std::set<std::int32_t> empty;
  return empty;
}

}  // namespace repair_coefficients

// --- CoefficientsContainer ---

template <class T>
CoefficientsContainer<T>::CoefficientsContainer(const KernelDag& kernel) : kernel_(&kernel) {
  dependentSources.resize(kernel.nbNodes);
  marked.resize(kernel.nbNodes);
}

template <class T>
const std::set<std::int32_t>& CoefficientsContainer<T>::dependentSourcesOf(NodeIndex node) const noexcept {
  const std::unique_ptr<std::set<std::int32_t>>& sources = dependentSources[node];
  return sources != nullptr ? *sources : repair_coefficients::emptySources();
}

// Allocates the set on the node's first source. Inserting a source twice changes nothing, which
// matters because a variadic node has one coefficient per position and comes through here once for
// each.
template <class T>
void CoefficientsContainer<T>::addDependentSource(NodeIndex node, NodeIndex source) {
  std::unique_ptr<std::set<std::int32_t>>& sources = dependentSources[node];
  if (sources == nullptr) sources = std::make_unique<std::set<std::int32_t>>();
  sources->insert(static_cast<std::int32_t>(source));
}

template <class T>
void CoefficientsContainer<T>::indexDependentSources(const FloatsRepairClassification& classification) {
  for (const std::unique_ptr<T>& q : coefficients) {
    const NodeIndex n = q->node;
    marked.set(n);
    addDependentSource(n, n);
    // While decisionsOf is still empty, before collectDecisions, a source is listed under itself
    // alone.
    if (n >= classification.decisionsOf.size()) continue;
    for (const std::int32_t d : classification.decisionsOf[n]) {
      marked.set(static_cast<NodeIndex>(d));
      addDependentSource(static_cast<NodeIndex>(d), n);
    }
  }
}

// The member definitions above are visible in this file alone and the header declares both
// instantiations extern, so a further element type needs its own line here.
template class CoefficientsContainer<BinaryCoefficient>;
template class CoefficientsContainer<VariadicCoefficient>;

// --- BinaryCoefficientsContainer ---

BinaryCoefficientsContainer::BinaryCoefficientsContainer(const KernelDag& kernel)
    : CoefficientsContainer<BinaryCoefficient>(kernel),
      coefficientOfNode(kernel.nbNodes, kNoCoefficient),
      nodeOfCoefficient(kernel.nbNodes, -1) {}

void BinaryCoefficientsContainer::add(NodeIndex node, std::int32_t row, std::int32_t column, double factor) {
  // A second term of the same node goes to the existing object: factors 2 and 3 at one (row,
  // column) accumulate to 5.
  if (coefficientOfNode[node] != kNoCoefficient) {
    coefficients[coefficientOfNode[node]]->addEntry(row, column, factor);
    return;
  }
  marked.set(node);
  const auto index = static_cast<std::int32_t>(coefficients.size());
  auto q = std::make_unique<BinaryCoefficient>(node, index);
  q->addEntry(row, column, factor);
  coefficients.push_back(std::move(q));
  coefficientOfNode[node] = static_cast<std::uint64_t>(index);
  // One coefficient per node at most, so the index stays below the node
  // count the vector is sized to.
  nodeOfCoefficient[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(node);
}

void BinaryCoefficientsContainer::finalize(const FloatsRepairClassification& classification) {
  indexDependentSources(classification);
}

// --- VariadicCoefficientsContainer ---

VariadicCoefficientsContainer::VariadicCoefficientsContainer(const KernelDag& kernel)
    : CoefficientsContainer<VariadicCoefficient>(kernel), coefficientOfElement(kernel.nbNodes) {}

std::uint32_t VariadicCoefficientsContainer::maxCollectionSize(const KernelDag& kernel, NodeIndex node) noexcept {
  if (kernel.structure(node) != nullptr && (kernel.isList(node) || kernel.isSet(node))) {
    return collectionDomainSize(kernel, node);
  }
  if (isArrayNode(kernel, node)) return arrayLength(kernel, node);
  return 0;
}

std::int64_t VariadicCoefficientsContainer::coefficientIndexOf(NodeIndex node, std::uint32_t position) const noexcept {
  const std::vector<std::int64_t>& row = coefficientOfElement[node];
  return position < row.size() ? row[position] : kNoCoefficient;
}

void VariadicCoefficientsContainer::add(NodeIndex node, std::uint32_t position, std::int32_t row, std::int32_t column,
                                        double factor) {
  // A registered pair proves that the node's vector reaches this position and holds a real index,
  // so the lookup needs no bounds check.
  if (registeredPairs.count({node, position}) != 0) {
    coefficients[static_cast<std::size_t>(coefficientOfElement[node][position])]->addEntry(row, column, factor);
    return;
  }
  marked.set(node);
  registeredPairs.insert({node, position});
  const auto index = static_cast<std::int32_t>(coefficients.size());
  auto q = std::make_unique<VariadicCoefficient>(node, index, position);
  q->addEntry(row, column, factor);
  coefficients.push_back(std::move(q));
  std::vector<std::int64_t>& elements = coefficientOfElement[node];
  if (elements.size() < static_cast<std::size_t>(position) + 1) {
    // Sized once to the node's capacity; a position beyond it (which the
    // linearization never asks for) still gets its slot rather than a write
    // out of bounds.
    const std::size_t size = std::max<std::size_t>(maxCollectionSize(kernel(), node), std::size_t{position} + 1);
    elements.resize(size, kNoCoefficient);
  }
  // With capacity 5 and a first term at position 2 the vector has five slots: slot 2 holds the
  // index and the other four hold kNoCoefficient.
  elements[position] = index;
}

void VariadicCoefficientsContainer::finalize(const FloatsRepairClassification& classification) {
  indexDependentSources(classification);
}

}  // namespace vorlan
