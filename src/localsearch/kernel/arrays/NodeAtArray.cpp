/*
 * Evaluates at nodes whose result is itself a collection. NodeAtArray follows the indices through
 * views of node identifiers and keeps only a pointer to the view it ends on, which its own alias
 * view reads, while NodeAtFunArray copies the chosen vector into its own storage. Both keep a
 * tentative and a committed state, which evaluate, commit and rollback move between; init must run
 * first, as it fills both states and builds the view over them. Inside function bodies, the
 * registered steps make the same selection from slots. A null target or an undefined vector is the
 * undefined value, and it violates a node that is not failable.
 */
#include "localsearch/kernel/arrays/NodeAtArray.h"

#include <cmath>
#include <optional>
#include <string>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/arrays/NodeArrays.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace node_at_array_detail {

// Depends on the kinds from kAtScalarArray to kAtSet being consecutive. designatedCost stops at
// these nodes, because their children are an operand and indices, not elements.
bool isAtKind(NodeKind k) noexcept {
  return (k >= kind::kAtScalarArray && k <= kind::kAtSet) || k == kind::kAtInterval || k == kind::kAtIntervalArray;
}

bool isNodeArrayOperand(NodeKind k) noexcept {
  return k == kind::kArrayOfArrays || k == kind::kCollectionFamily || k == kind::kAtArrayOfArrays ||
         k == kind::kIntervalArray || k == kind::kAtIntervalArray;
}

// Where a walk of the indices ends: the view designated by the last index,
// or null (undefined value). `viewOf` gives the view of a node as the
// caller reads it (the Dag's, or the one seen from an evaluation frame),
// `indexValue(j)` the value of index j (1 to k).
template <class T, class ViewOf, class IndexValue>
const CollectionDataBase* walk(NodeIndex first, const CollectionDataBase* firstView, std::uint32_t k,
                               const ViewOf& viewOf, const IndexValue& indexValue, NodeId& designated) {
  // Tells the caller how far the walk got. If a view on the way is missing, undefined or of the
  // wrong element type, this keeps the node whose view stopped the walk; an undefined or unmatched
  // index leaves kNoNodeId.
  designated = first;
  const CollectionDataBase* view = firstView;
  for (std::uint32_t j = 1; j <= k; ++j) {
    // Only views of node identifiers have positions designating nodes.
    if (view == nullptr || view->elementType() != CollectionElementType::NodeIds || ValueSource::isUndefined(*view)) {
      return nullptr;
    }
    const double x = indexValue(j);
    if (std::isnan(x)) {
      designated = kNoNodeId;
      return nullptr;
    }
    designated = ValueSource::indexRangeAtDouble(*view, x);
    if (designated == kNoNodeId) return nullptr;
    // This may be null; the test at the top of the next round, or the one after the loop, turns
    // that into an undefined value.
    view = viewOf(designated);
  }
  // A designated collection of other elements than the node's is no value
  // of the node.
  return view != nullptr && view->elementType() == kCollectionElementType<T> ? view : nullptr;
}

// The membership cost (count, known) of the collections an at node of
// `nbChildren` children may designate, from child 0 at depth 1.
std::optional<std::int64_t> designatedCost(const Dag& dag, NodeIndex n, std::uint32_t depth,
                                           std::uint32_t nbChildren) {
  const KernelDag& kernel = dag.kernel();
  // Goes down one level per index and keeps the largest known cost. With one index, nbChildren is
  // 2, so the elements of child 0 are reached at depth 2 and read directly: costs 4, unknown and 9
  // give 9. The cost is unknown only if no branch has a known one.
  if (depth != nbChildren && !isAtKind(kernel.kind[n])) {
    std::optional<std::int64_t> best;
    for (const NodeIndex c : kernel.childrenOf(n)) {
      const std::optional<std::int64_t> cost = designatedCost(dag, c, depth + 1, nbChildren);
      if (cost && (!best || *cost > *best)) best = cost;
    }
    return best;
  }
  const Node* handler = dag.handlerOrNull(n);
  if (handler == nullptr || !(handler->holdsNumbers() || handler->holdsNodeIds())) return std::nullopt;
  const CollectionData<double>* numbers = collectionDataOf<double>(dag, n);
  return numbers != nullptr ? numbers->containsCost() : std::nullopt;
}

// The cell an alias record of the evaluation context reads its target from.
template <class T>
const CollectionDataBase*& aliasCellOf(const ValueSlot& record) noexcept {
  // The record must be an alias view of element type T, since the cast checks nothing. Its field
  // points to the cell that holds the target, and const_cast allows the step to write that cell,
  // which redirects the alias without touching the record.
  const auto& view = *static_cast<const CollectionData<T>*>(record.collection());
  return *const_cast<const CollectionDataBase**>(view.aliasFields().tentativeTarget);
}

// Slots: child 0, the k indices, the output storage, the node's record.
template <class T>
void atArrayStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t count = frame.model->nbChildren(node);
  NodeId designated = kNoNodeId;
  const CollectionDataBase* target = walk<T>(
      frame.model->child(node, 0), slots[0].collection(), count - 1,
      [&](NodeId n) { return EvaluationFrame::collectionValue(&frame, n); },
      [&](std::uint32_t j) { return slots[j].scalar(); }, designated);
  // For one index the count is 2, so slots[2] is the output storage and slots[3] the record. Only
  // the record's cell is written: the result refers to the target and copies no elements. A null
  // target makes the value undefined.
  aliasCellOf<T>(slots[count + 1]) = target;
}

// The vector an array of vectors holds at x, into `out`.
void selectVector(const CollectionDataBase* operand, double x, UndefinableVector<double>& out) {
  // The output is reused between evaluations, so the old contents go first and an undefined result
  // is left with no values. For the same reason, out must not be one of the vectors of the
  // operand, or it would be emptied before it is read.
  out.values.clear();
  out.undefined = false;
  if (operand == nullptr || operand->elementType() != CollectionElementType::Vectors ||
      ValueSource::isUndefined(*operand)) {
    out.undefined = true;
    return;
  }
  const auto& view = static_cast<const CollectionData<UndefinableVector<double>>&>(*operand);
  const std::vector<UndefinableVector<double>>* vectors = currentVectorsOf(view);
  if (vectors == nullptr || std::isnan(x) || x < 0 || x >= static_cast<double>(vectors->size())) {
    out.undefined = true;
    return;
  }
  const UndefinableVector<double>& chosen = (*vectors)[static_cast<std::size_t>(toInt64Saturated(x))];
  // A copy, so later changes to the operand do not show in out until the next selection. An
  // undefined vector passes its flag on.
  out.values = chosen.values;
  out.undefined = chosen.undefined;
}

// Slots: the array of vectors, the index, the output vector, the record.
void atFunArrayStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  // Fills the output storage in slots[2] directly; the record in slots[3] is not written.
  selectVector(slots[0].collection(), slots[1].scalar(), *static_cast<UndefinableVector<double>*>(slots[2].value));
}

}  // namespace node_at_array_detail

// The result points into storage the view refers to and is not owned by the caller. For a pair,
// the flag decides which side is current. Other representations give null, which the callers turn
// into an undefined value.
const std::vector<UndefinableVector<double>>* currentVectorsOf(
    const CollectionData<UndefinableVector<double>>& view) noexcept {
  switch (view.representation()) {
    case CollectionRepresentation::VectorPair: {
      const auto& f = view.vectorPairFields();
      return *f.tentativeDiffers ? f.tentative : f.committed;
    }
    case CollectionRepresentation::Vector: return &view.vectorFields().vector->values;
    default: return nullptr;
  }
}

// --- NodeAtArray

template <class T>
void NodeAtArray<T>::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t count = kernel.nbChildren(node);
  // This has to come before child 0 is read at the end of the checks.
  if (count < 2) throw KernelError("Node " + kernel.describeNode(node) + " must have at least two children.");
  for (std::uint32_t p = 1; p < count; ++p) {
    if (!isIntegerScalar(kernel, kernel.child(node, p))) {
      throw KernelError("Child #" + std::to_string(p + 1) + " of " + kernel.describeNode(node) +
                        " must be an integer.");
    }
  }
  if (!node_at_array_detail::isNodeArrayOperand(kernel.kind[kernel.child(node, 0)])) {
    throw KernelError("Child #1 of " + kernel.describeNode(node) + " must be a non variadic multi dimensional array.");
  }
}

template <class T>
void NodeAtArray<T>::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const NodeIndex first = kernel.child(node, 0);
  // Stores the address of a view that belongs to the designated node, so evaluation costs one step
  // per index, whatever the length of the collection.
  tentativeTarget_ = node_at_array_detail::walk<T>(
      first, collectionViewOf(dag, first), kernel.nbChildren(node) - 1,
      [&](NodeId n) { return collectionViewOf(dag, n); },
      [&](std::uint32_t j) { return dag.tValue(kernel.child(node, j)); }, designated_);
}

template <class T>
void NodeAtArray<T>::commit(Dag&, NodeIndex) {
  // Only the pointer is taken over; no elements are copied here or in rollback.
  committedTarget_ = tentativeTarget_;
}

template <class T>
void NodeAtArray<T>::rollback(Dag&, NodeIndex) {
  tentativeTarget_ = committedTarget_;
}

template <class T>
bool NodeAtArray<T>::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  // An undefined value is a violation unless the node is failable. The committed version applies
  // the same rule to the other pointer.
  return tentativeTarget_ == nullptr && !dag.kernel().isFailable(node);
}

template <class T>
bool NodeAtArray<T>::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return committedTarget_ == nullptr && !dag.kernel().isFailable(node);
}

template <class T>
void NodeAtArray<T>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

template <class T>
void NodeAtArray<T>::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The order of registration fixes the slot numbers that atArrayStep uses: the children first,
  // then the output. Registering the output earlier would shift the indices it reads.
  compiler.beginStep(node, node_at_array_detail::atArrayStep<T>);
  for (const NodeIndex child : kernel.childrenOf(node)) compiler.registerNode(child);
  compiler.registerCollectionOutput(node);
}

template <class T>
void NodeAtArray<T>::init(Dag& dag, NodeIndex node) {
  evaluate(dag, node);
  // Both pointers start equal, so a rollback before the first commit returns to the initial
  // target.
  committedTarget_ = tentativeTarget_;
  const KernelDag& kernel = dag.kernel();
  const std::optional<std::int64_t> cost =
      node_at_array_detail::designatedCost(dag, kernel.child(node, 0), 1, kernel.nbChildren(node));
  // The alias holds the addresses of the two members, not their values, so evaluate, commit and
  // rollback change what the view reads without rebuilding it. An unknown cost is passed as 0
  // together with a false flag, so the 0 must not be read as a cost.
  this->view_.copyFrom(
      CollectionData<T>::ofAlias(AliasFields{&tentativeTarget_, &committedTarget_, cost.value_or(0), cost.has_value()}));
}

template <class T>
std::uint32_t NodeAtArray<T>::dimension(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t operand = dimensionOf(dag, kernel.child(node, 0));
  const std::uint32_t indices = kernel.nbChildren(node) - 1;
  // Each index uses up one level: an operand of dimension 3 with one index leaves 2. The
  // comparison keeps the unsigned subtraction from wrapping around when there are at least as many
  // indices as levels.
  return operand > indices ? operand - indices : 0;
}

// The template bodies are in this source file, so another element type has to be instantiated
// here.
template class NodeAtArray<double>;
template class NodeAtArray<NodeId>;

// --- NodeAtFunArray

void NodeAtFunArray::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  // One index selects a whole vector, and both evaluate and the step read exactly one, so further
  // indices would be ignored.
  if (kernel.nbChildren(node) != 2) {
    throw KernelError("Node " + kernel.describeNode(node) + " must have exactly two children.");
  }
  if (kernel.kind[kernel.child(node, 0)] != kind::kArrayFunArray) {
    throw KernelError("Child #1 of " + kernel.describeNode(node) + " must be a multi dimensional array.");
  }
  if (!isIntegerScalar(kernel, kernel.child(node, 1))) {
    throw KernelError("Child #2 of " + kernel.describeNode(node) + " must be an integer.");
  }
}

void NodeAtFunArray::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  // Unlike NodeAtArray, this copies the vector, so the cost of an evaluation grows with its
  // length.
  node_at_array_detail::selectVector(collectionViewOf(dag, kernel.child(node, 0)), dag.tValue(kernel.child(node, 1)),
                                     tentative_);
}

// Copies the whole vector and its undefined flag, as rollback does in the other direction.
void NodeAtFunArray::commit(Dag&, NodeIndex) { committed_ = tentative_; }

void NodeAtFunArray::rollback(Dag&, NodeIndex) { tentative_ = committed_; }

bool NodeAtFunArray::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return tentative_.undefined && !dag.kernel().isFailable(node);
}

bool NodeAtFunArray::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return committed_.undefined && !dag.kernel().isFailable(node);
}

void NodeAtFunArray::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeAtFunArray::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The children are registered as array, then index, which puts the output storage at slots[2],
  // where atFunArrayStep writes.
  compiler.beginStep(node, node_at_array_detail::atFunArrayStep);
  for (const NodeIndex child : kernel.childrenOf(node)) compiler.registerNode(child);
  compiler.registerCollectionOutput(node);
}

void NodeAtFunArray::init(Dag& dag, NodeIndex node) {
  evaluate(dag, node);
  commit(dag, node);
  // The view refers to the two members by address, so it follows later evaluations; both have been
  // filled by the evaluate and commit above.
  view_.copyFrom(CollectionData<double>::ofUndefinableVectorPair(UndefinableVectorPairFields<double>{&tentative_, &committed_}));
}

// The single index leaves one vector of numbers, whatever the operand.
std::uint32_t NodeAtFunArray::dimension(const Dag&, NodeIndex) const { return 1; }

}  // namespace vorlan
