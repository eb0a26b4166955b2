/*
 * Binds the views of fixed-shape arrays to storage held elsewhere and counts their array levels.
 * Each init picks the source: coefficient rows, children rows, the Dag's value pairs or a run
 * table. After that, reads go straight through the view, and value arrays only keep track of
 * changed positions between childModified and the next commit or rollback. Levels are found by
 * recursion between dimensionOf and the handlers' dimension methods, following the first child.
 */
#include "localsearch/kernel/arrays/NodeArrays.h"

#include <span>
#include <type_traits>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool isIntegerValued(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueType[node] == KernelDag::kBooleanType || kernel.valueType[node] == KernelDag::kIntegerType;
}

// The descriptor of a const_array or compact_array of booleans or integers
// whose integer domain the view carries; null for any other array.
const NodeConstArrayStructure* domainStructureOf(const KernelDag& kernel, NodeIndex node) noexcept {
  const std::uint8_t k = kernel.kind[node];
  if ((k != kind::kConstArray && k != kind::kCompactArray) || !isIntegerValued(kernel, node)) return nullptr;
  // The cast also gives null when the node has no descriptor or one of another class, such as the
  // run table of a compact array, so callers must test the result.
  return dynamic_cast<const NodeConstArrayStructure*>(kernel.structure(node));
}

}  // namespace

std::uint32_t dimensionOf(const Dag& dag, NodeIndex node) {
  // Asking the handler, not the node kind, lets a scalar child end the recursion with 0.
  const auto* set = dynamic_cast<const NodeSetAnyType*>(&dag.handler(node));
  return set != nullptr ? set->dimension(dag, node) : 0;
}

// --- NodeConstArray

template <class T>
void NodeConstArray<T>::checkChildren(const Dag&, NodeIndex) const {}

template <class T>
void NodeConstArray<T>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

template <class T>
void NodeConstArray<T>::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

template <class T>
void NodeConstArray<T>::init(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  if constexpr (std::is_same_v<T, double>) {
    const std::span<const double> row = kernel.coefficientsOf(node);
    // Stays null for arrays without an integer domain, such as arrays of doubles; the view then
    // carries none.
    const IntValueDomain* domain = nullptr;
    if (const NodeConstArrayStructure* s = domainStructureOf(kernel, node)) {
      // The bitset answers membership in constant time; without one the
      // constants themselves are the list of values.
      domain_ = s->members.bitCount != 0
                    ? IntValueDomain::overBitset(s->lo, s->hi, &s->members)
                    : IntValueDomain::overList(s->lo, s->hi, row.data(), static_cast<std::uint32_t>(row.size()));
      // The view receives the address of the member, so domain_ is filled first and the handler
      // must outlive the view.
      domain = &domain_;
    }
    this->view_.copyFrom(CollectionData<T>::ofConstArray({domain, static_cast<std::int64_t>(row.size()), row.data()}));
  } else {
    // For node identifiers the elements are the children themselves, and no domain applies.
    const std::span<const NodeIndex> children = kernel.childrenOf(node);
    this->view_.copyFrom(
        CollectionData<T>::ofConstArray({nullptr, static_cast<std::int64_t>(children.size()), children.data()}));
  }
}

template <class T>
std::uint32_t NodeConstArray<T>::dimension(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  const std::uint8_t k = kernel.kind[node];
  if (k == kind::kConstArray || k == kind::kCompactArray || kernel.nbChildren(node) == 0) return 1;
  // Only child 0 is consulted, so the others are taken to have the same depth. An interval_array
  // whose intervals have no collection handler gives 0 + 1 = 1.
  return dimensionOf(dag, kernel.child(node, 0)) + 1;
}

template class NodeConstArray<double>;
template class NodeConstArray<NodeId>;

std::uint32_t NodeArrayOfArrays::dimension(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  if (kernel.nbChildren(node) == 0) return 1;
  // An array_of_arrays whose first child is a const_array gives 1 + 1 = 2.
  return dimensionOf(dag, kernel.child(node, 0)) + 1;
}

// --- NodeModifiableArray, NodeValueArray

template <class T>
void NodeModifiableArray<T>::checkChildren(const Dag&, NodeIndex) const {}

template <class T>
void NodeModifiableArray<T>::childModified(Dag&, NodeIndex, std::uint32_t position, NodeIndex) {
  modified_.insert(position);
}

template <class T>
void NodeModifiableArray<T>::commit(Dag&, NodeIndex) {
  // No element needs updating on commit or rollback, since the view reads the children's cells in
  // the Dag; only the record of changed positions is dropped.
  modified_.clear();
}

template <class T>
void NodeModifiableArray<T>::rollback(Dag&, NodeIndex) {
  modified_.clear();
}

template <class T>
void NodeModifiableArray<T>::init(Dag& dag, NodeIndex node) {
  const std::span<const NodeIndex> children = dag.kernel().childrenOf(node);
  // Both lists follow child order, so index i names the same child in each. A child listed twice
  // puts the same cell addresses at both positions.
  std::vector<const double*> tentative;
  std::vector<const double*> committed;
  tentative.reserve(children.size());
  committed.reserve(children.size());
  for (const NodeIndex child : children) {
    // Taken by reference because the addresses of its two cells are kept; a local copy would leave
    // the view with dangling pointers.
    const ValuePair& pair = dag.values(child);
    tentative.push_back(&pair.tValue);
    committed.push_back(&pair.value);
  }
  // A repeated init starts with no changed positions, whatever the previous move recorded.
  modified_.clear();
  this->view_.copyFrom(CollectionData<double>::ofPointerArray(tentative, committed, &modified_));
}

template class NodeModifiableArray<double>;

void NodeValueArray::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeValueArray::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

std::uint32_t NodeValueArray::dimension(const Dag&, NodeIndex) const { return 1; }

// --- NodeCompactArray

void NodeCompactArray::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  if (kernel.nbChildren(node) != 0) {
    throw KernelError("Node " + kernel.describeNode(node) + " must have 0 children.");
  }
}

void NodeCompactArray::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeCompactArray::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeCompactArray::init(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const auto* s = dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(node));
  // Covers both a node without a descriptor and one whose descriptor is of another class; the line
  // below dereferences s.
  if (s == nullptr) throw KernelError("Node " + kernel.describeNode(node) + " has no run table.");
  // The view points at the descriptor's runs, so the descriptor must outlive it. The flag, taken
  // from the node's value type, selects integer or floating comparison.
  view_.copyFrom(CollectionData<double>::ofCompactArray({&s->runs, isIntegerValued(kernel, node)}));
}

std::uint32_t NodeCompactArray::dimension(const Dag&, NodeIndex) const { return 1; }

}  // namespace vorlan
