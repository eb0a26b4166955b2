/*
 * Evaluates at nodes: it walks from the operand through the indices to one number, and NaN stands
 * for a position that does not exist. computeTValue does this with the tentative values of the
 * Dag, and the steps chosen by registerInSubDag do it with the values an evaluation frame sees.
 * Both call the same walk functions, which take their readers as callables, so a change to a walk
 * reaches both. The choice in atVariantFor and the test in checkChildren must agree on what each
 * walk can read. For NodeAt<1>, the finders locate the selected leaf and then ask its element or
 * an index to move, advancing the caller's random state.
 */
#include "localsearch/kernel/arrays/NodeAt.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/DifferenceFinders.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/arrays/NodeArrays.h"
#include "localsearch/kernel/arrays/NodeAtArray.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagStep.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace node_at_detail {

// Undefined indices and undefined results are both NaN. A comparison such as x < 0 is false for
// NaN, so the walks test std::isnan as well before they turn an index into a position.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Relies on the order of the kind constants: any kind placed between kAtScalarArray and kAtSet
// counts as an at kind here. atVariantFor uses this to keep such operands out of variant 2.
bool isAtArrayKind(NodeKind k) noexcept {
  return (k >= kind::kAtScalarArray && k <= kind::kAtSet) || k == kind::kAtInterval || k == kind::kAtIntervalArray;
}

// These leaves hold numbers instead of child nodes, so the finders have no element to ask and can
// only move the indices.
bool isConstantLeaf(NodeKind k) noexcept { return k == kind::kConstArray || k == kind::kCompactArray; }

[[noreturn]] void throwFirstChildError(const KernelDag& kernel, NodeIndex node, const char* ending) {
  throwChildError(kernel, node, "Child #0 of ", ending);
}

// Check A, shared by every variant.
void checkIndices(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t count = kernel.nbChildren(node);
  if (count < 2) throw KernelError("Node " + kernel.describeNode(node) + " must have at least two children.");
  // An operand of dimension 2 needs three children, itself and two indices. With fewer, the walk
  // would end on an array instead of a number. The count test above comes first so that child 0
  // exists when its dimension is asked for.
  if (count != dimensionOf(dag, kernel.child(node, 0)) + 1) {
    throw KernelError("Node " + kernel.describeNode(node) + " has a wrong dimension.");
  }
  for (std::uint32_t p = 1; p < count; ++p) {
    if (!isIntegerScalar(kernel, kernel.child(node, p))) {
      throw KernelError("Child #" + std::to_string(p + 1) + " of " + kernel.describeNode(node) +
                        " must be an integer.");
    }
  }
}

// The element at x of a view of numbers; NaN when there is none. A
// children array (an array node read inside a function body) gives its
// children's values as the frame sees them.
double elementAt(const EvaluationFrame* frame, const CollectionDataBase* operand, double x) {
  const CollectionData<double>* view = asNumberView(operand);
  if (view == nullptr || std::isnan(x)) return kUndefined;
  // This representation is handled before isUndefined and valueAt because its elements are nodes,
  // whose values only a frame can supply here.
  if (view->representation() == CollectionRepresentation::ChildrenArray) {
    const NodeIndex array = view->childrenArrayFields().node;
    // The range is tested on the double, so the cast below only sees positions that exist. With
    // three children, x = 2 reads child 2 and x = 3 gives NaN.
    if (frame == nullptr || x < 0 || x >= static_cast<double>(frame->model->nbChildren(array))) return kUndefined;
    return EvaluationFrame::scalarValue(frame, frame->model->child(array, static_cast<std::uint32_t>(x)));
  }
  if (view->isUndefined()) return kUndefined;
  return view->valueAt(toInt64Saturated(x));
}

// Algorithm of the single-index variants: the current element of child 0.
double singleIndexValue(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  // No frame is passed, so an operand whose view is a children array gives NaN on this path.
  return elementAt(nullptr, collectionViewOf(dag, kernel.child(node, 0)), dag.tValue(kernel.child(node, 1)));
}

// The number of elements of a leaf of the plain arrays; -1 for a node that
// is none.
std::int64_t plainLeafSize(const Dag& dag, NodeIndex leaf) {
  const KernelDag& kernel = dag.kernel();
  switch (kernel.kind[leaf]) {
    case kind::kArray: return kernel.nbChildren(leaf);
    case kind::kConstArray: return static_cast<std::int64_t>(kernel.coefficientsOf(leaf).size());
    case kind::kCompactArray: {
      // The length of a compact array comes from its view, not from the kernel's child count or
      // coefficients, so a leaf without a view is treated like a node that is no leaf.
      const CollectionData<double>* view = collectionDataOf<double>(dag, leaf);
      return view != nullptr ? view->size() : -1;
    }
    // With -1 as size, the range tests of the callers fail for every position, 0 included, so they
    // need no separate test of the kind.
    default: return -1;
  }
}

// x is a position of the leaf: a number, not negative and below its size.
bool isValidPlainPosition(const Dag& dag, NodeIndex leaf, double x) {
  if (std::isnan(x) || x < 0) return false;
  const std::int64_t p = toInt64Saturated(x);
  // The largest int64 is refused as a saturated index, whatever the size is. A node that is no
  // plain leaf has size -1 and so has no valid position.
  return p != std::numeric_limits<std::int64_t>::max() && p < plainLeafSize(dag, leaf);
}

// The array the indices but the last designate in a nest of plain arrays,
// read from the children of the arrays of arrays; kNoIndexedArray when an
// index is undefined or out of range. indexValue(j) is the value of index j.
template <class IndexValue>
NodeIndex plainLeafOf(const KernelDag& kernel, NodeIndex node, const IndexValue& indexValue) {
  const std::uint32_t count = kernel.nbChildren(node);
  NodeIndex b = kernel.child(node, 0);
  // The last index is left to the caller. For at(a, i1, i2) the count is 3, so only j = 1 runs and
  // i1 = 1 gives child 1 of a; with a single index the loop does not run and the operand itself is
  // the leaf.
  for (std::uint32_t j = 1; j + 1 < count; ++j) {
    if (b == kNoIndexedArray) return b;
    const double x = indexValue(j);
    // An index applied to anything but an array of arrays means the nest is less deep than the
    // indices ask for, which ends the walk like a bad index does.
    if (std::isnan(x) || x < 0 || kernel.kind[b] != kind::kArrayOfArrays) {
      b = kNoIndexedArray;
      continue;
    }
    const std::int64_t p = toInt64Saturated(x);
    // The comparison is made in 64 bits before narrowing. Without it, an index of 4294967296 would
    // wrap to 0 and select the first child.
    b = p < kernel.nbChildren(b) ? kernel.child(b, static_cast<std::uint32_t>(p)) : kNoIndexedArray;
  }
  return b;
}

NodeIndex plainLeafOf(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  // Uses the tentative index values, so the leaf is the one the current move designates.
  return plainLeafOf(kernel, node, [&](std::uint32_t j) { return dag.tValue(kernel.child(node, j)); });
}

// Algorithm of the nested static arrays; scalarOf(n) is the value of the
// scalar node n as the caller reads it.
template <class IndexValue, class ScalarOf>
double plainValue(const Dag& dag, NodeIndex node, const IndexValue& indexValue, const ScalarOf& scalarOf) {
  const KernelDag& kernel = dag.kernel();
  const NodeIndex b = plainLeafOf(kernel, node, indexValue);
  if (b == kNoIndexedArray) return kUndefined;
  const double x = indexValue(kernel.nbChildren(node) - 1);
  if (std::isnan(x) || x < 0) return kUndefined;
  const std::int64_t n = plainLeafSize(dag, b);
  // Comparing as doubles comes before the conversion, so infinite and very large indices end here.
  // It also stops nodes that are no plain leaf, since their size is -1 and x is at least 0.
  if (x >= static_cast<double>(n)) return kUndefined;
  const std::int64_t p = toInt64Saturated(x);
  switch (kernel.kind[b]) {
    case kind::kConstArray: return kernel.coefficientsOf(b)[static_cast<std::size_t>(p)];
    case kind::kCompactArray: return collectionDataOf<double>(dag, b)->valueAt(p);
    // Only kArray gets here, because the size test has already turned away the kinds other than
    // the three leaf kinds. Its elements are nodes, hence the caller's reader.
    default: return scalarOf(kernel.child(b, static_cast<std::uint32_t>(p)));
  }
}

// Algorithm of the general walk through the views of the designated
// nodes; viewOf(n) is the view of node n as the caller reads it.
template <class ViewOf, class IndexValue>
double generalValue(const KernelDag& kernel, NodeIndex node, const EvaluationFrame* frame,
                    const CollectionDataBase* firstView, const ViewOf& viewOf, const IndexValue& indexValue) {
  const std::uint32_t count = kernel.nbChildren(node);
  const CollectionDataBase* view = firstView;
  // Each index but the last replaces the view by that of the node it designates. For at(a, 1, 0),
  // index 1 picks a node from the view of a, and the 0 is then read as an element of that node's
  // view. With one index the loop is skipped.
  for (std::uint32_t j = 1; j + 1 < count; ++j) {
    if (view == nullptr || ValueSource::isUndefined(*view)) return kUndefined;
    const double x = indexValue(j);
    if (std::isnan(x)) return kUndefined;
    // Only NaN is filtered above; other indices that designate no node are reported by
    // indexRangeAtDouble through kNoNodeId.
    const NodeIndex b = ValueSource::indexRangeAtDouble(*view, x);
    if (b == kNoNodeId) return kUndefined;
    view = viewOf(b);
  }
  // The frame is handed on because the last view may be a children array, which cannot be read
  // without it.
  return elementAt(frame, view, indexValue(count - 1));
}

// Algorithm of the arrays of vectors: the vector, then its element. The
// vector is read in place: nothing changes it while the node evaluates.
double vectorArrayValue(const CollectionDataBase* operand, double i, double j) {
  // The static_cast below checks nothing, so the element type has to be tested first.
  if (operand == nullptr || operand->elementType() != CollectionElementType::Vectors) return kUndefined;
  const auto& view = static_cast<const CollectionData<UndefinableVector<double>>&>(*operand);
  if (view.isUndefined()) return kUndefined;
  const std::vector<UndefinableVector<double>>* vectors = currentVectorsOf(view);
  if (vectors == nullptr || std::isnan(i) || i < 0 || i >= static_cast<double>(vectors->size())) return kUndefined;
  const UndefinableVector<double>& vector = (*vectors)[static_cast<std::size_t>(toInt64Saturated(i))];
  // Undefined exists on two levels: the whole array was tested above, and here the chosen vector,
  // which can be undefined while its neighbours are not.
  if (vector.undefined) return kUndefined;
  if (std::isnan(j) || j < 0 || j >= static_cast<double>(vector.values.size())) return kUndefined;
  return vector.values[static_cast<std::size_t>(toInt64Saturated(j))];
}

// --- Steps of compiled function bodies. Slots: child 0, the indices, the
// scalar result; values are read as the frame sees them.

void singleIndexStep(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
  // Two children are assumed, the operand and one index, so the result slot is always slots[2].
  slots[2].scalarCell() = elementAt(&frame, slots[0].collection(), slots[1].scalar());
}

// The operand's slot is not read: the walk starts from the node's child 0 in the kernel and takes
// only the indices from the slots. Elements of a kArray leaf are read through the frame, so they
// have the values of the current call. With two indices the result goes to slots[3].
void plainStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t count = frame.model->nbChildren(node);
  slots[count].scalarCell() =
      plainValue(*frame.dag, node, [&](std::uint32_t j) { return slots[j].scalar(); },
                 [&](NodeIndex n) { return EvaluationFrame::scalarValue(&frame, n); });
}

// Starts from the operand's slot, then asks the frame for the view of each designated node, so
// that nodes computed inside the body are read as this call sees them.
void generalStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t count = frame.model->nbChildren(node);
  slots[count].scalarCell() =
      generalValue(*frame.model, node, &frame, slots[0].collection(),
                   [&](NodeIndex n) { return EvaluationFrame::collectionValue(&frame, n); },
                   [&](std::uint32_t j) { return slots[j].scalar(); });
}

void vectorArrayStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  slots[3].scalarCell() = vectorArrayValue(slots[0].collection(), slots[1].scalar(), slots[2].scalar());
}

// --- Decision finders of the nested static arrays.

enum class Want { Lower, Raise, Change };

// The generator is rebuilt from the caller's state and its new state is written back. Without the
// write-back, successive draws would repeat the same number, and the same starting state would no
// longer lead through a varied but repeatable sequence.
std::uint32_t draw(std::uint32_t& randomState, std::uint32_t n) {
  RandomGenerator rng(randomState);
  const std::uint32_t r = rng.below(n);
  randomState = rng.state();
  return r;
}

bool findThrough(Dag& dag, Want want, NodeIndex child, NodeIndex& decision, std::uint32_t& randomState) {
  switch (want) {
    case Want::Lower: return dag.findDecreasingDecision(child, decision, randomState);
    case Want::Raise: return dag.findIncreasingDecision(child, decision, randomState);
    case Want::Change: break;
  }
  return dag.findChangingDecision(child, decision, randomState);
}

// Asks a uniformly drawn index to change.
bool findViaRandomIndex(Dag& dag, NodeIndex node, NodeIndex& decision, std::uint32_t& randomState) {
  const KernelDag& kernel = dag.kernel();
  // The draw skips child 0, the operand. With three children, r is 0 or 1 and selects child 1 or
  // child 2.
  const std::uint32_t r = draw(randomState, kernel.nbChildren(node) - 1);
  return dag.findChangingDecision(kernel.child(node, 1 + r), decision, randomState);
}

// The last index of an at over a constant leaf, steered by the leaf's
// shape when the move framework recorded one.
bool findThroughShape(Dag& dag, Want want, NodeIndex node, NodeIndex leaf, double x, NodeIndex& decision,
                      std::uint32_t& randomState) {
  const KernelDag& kernel = dag.kernel();
  const NodeIndex index = kernel.child(node, kernel.nbChildren(node) - 1);
  const ConstArrayShape* shape = kernel.constArrayShapes != nullptr ? kernel.constArrayShapes->shapeOf(leaf) : nullptr;
  if (shape != nullptr) {
    const bool lower = want == Want::Lower;
    // On a non-decreasing leaf, the index has to move the same way as the value; on a
    // non-increasing one it moves the opposite way. Want::Change does not reach this function, so
    // everything that is not Lower means Raise.
    if (shape->nonDecreasing) return findThrough(dag, lower ? Want::Lower : Want::Raise, index, decision, randomState);
    if (shape->nonIncreasing) return findThrough(dag, lower ? Want::Raise : Want::Lower, index, decision, randomState);
    // Otherwise the index is steered towards the valley to lower the value, or the peak to raise
    // it. With a valley at 3, x = 1 asks for a larger index and x = 5 for a smaller one. At the
    // turning point itself, or with a negative turn, any change of the index will do.
    const std::int64_t turn = lower ? shape->valley : shape->peak;
    if (turn >= 0 && x < static_cast<double>(turn)) return dag.findIncreasingDecision(index, decision, randomState);
    if (turn >= 0 && x > static_cast<double>(turn)) return dag.findDecreasingDecision(index, decision, randomState);
  }
  return dag.findChangingDecision(index, decision, randomState);
}

// The element g of an array of decisions, or an index instead when g
// cannot move the wanted way.
bool findThroughElement(Dag& dag, Want want, NodeIndex node, NodeIndex g, NodeIndex& decision,
                        std::uint32_t& randomState) {
  const KernelDag& kernel = dag.kernel();
  // The bound and fixed tests are applied only to elements of value class 0. One that cannot move
  // the wanted way is not asked, and the search goes to an index without the coin toss below.
  if (kernel.valueClass[g] == 0) {
    const bool stuck = want == Want::Lower   ? isAtLowerBound(dag, g)
                       : want == Want::Raise ? isAtUpperBound(dag, g)
                                             : kernel.isFixed(g);
    if (stuck) return findViaRandomIndex(dag, node, decision, randomState);
  }
  // Half of the draws go to the element and half to an index. The outcome of the chosen side is
  // returned as it is: a failure does not try the other side.
  if (draw(randomState, 2) == 0) return findThrough(dag, want, g, decision, randomState);
  return findViaRandomIndex(dag, node, decision, randomState);
}

bool findPlainDecision(Dag& dag, Want want, NodeIndex node, NodeIndex& decision, std::uint32_t& randomState) {
  const KernelDag& kernel = dag.kernel();
  // An undefined node has no value to lower, raise or change from, so no decision is proposed.
  if (std::isnan(dag.value(node))) return false;
  const std::uint32_t nbIndices = kernel.nbChildren(node) - 1;
  const double x = dag.value(kernel.child(node, nbIndices));
  if (want == Want::Change) {
    const NodeIndex leaf = plainLeafOf(dag, node);
    // When only a change is wanted, the shape of a constant leaf is of no use, so a constant leaf
    // is treated like an unresolved one and any index may be drawn.
    if (leaf == kNoIndexedArray || isConstantLeaf(kernel.kind[leaf]) || !isValidPlainPosition(dag, leaf, x)) {
      return findViaRandomIndex(dag, node, decision, randomState);
    }
    return findThroughElement(dag, want, node, kernel.child(leaf, static_cast<std::uint32_t>(std::trunc(x))), decision,
                              randomState);
  }
  const NodeIndex leaf = resolveIndexedArray(dag, node);
  if (leaf == kNoIndexedArray || !isValidPlainPosition(dag, leaf, x)) {
    return findViaRandomIndex(dag, node, decision, randomState);
  }
  if (isConstantLeaf(kernel.kind[leaf])) {
    // All indices are equally likely, but only the last moves within this leaf, so only the last
    // can use its shape. With three indices, r = 0 and r = 1 ask children 1 and 2 for any change,
    // and r = 2 goes through the shape.
    const std::uint32_t r = draw(randomState, nbIndices);
    if (r + 1 < nbIndices) return dag.findChangingDecision(kernel.child(node, 1 + r), decision, randomState);
    return findThroughShape(dag, want, node, leaf, x, decision, randomState);
  }
  return findThroughElement(dag, want, node, kernel.child(leaf, static_cast<std::uint32_t>(std::trunc(x))), decision,
                            randomState);
}

}  // namespace node_at_detail

// Adding a kind here also makes checkChildren accept it for variants 0 and 2, and moves it from
// variant 3 to variant 2 in atVariantFor unless it is an at kind or a plain array.
bool isNumberArrayKind(NodeKind k) noexcept {
  switch (k) {
    case kind::kArray: case kind::kConstArray: case kind::kArrayFunArg: case kind::kFunArray:
    case kind::kPureFunArray: case kind::kArrayFunCall: case kind::kArrayExternalEval:
    case kind::kArrayBlackBoxEval: case kind::kSort: case kind::kAtScalarArray: case kind::kAtFunArray:
    case kind::kCompactArray: case kind::kIntCumul: case kind::kIntervalCumul: case kind::kStepCumul:
      return true;
    default:
      return false;
  }
}

int atVariantFor(const KernelDag& kernel, NodeIndex node) noexcept {
  if (kernel.nbChildren(node) == 0) return 3;
  const NodeIndex array = kernel.child(node, 0);
  const NodeKind k = kernel.kind[array];
  if (k == kind::kList) return 0;
  // Tested before the number kinds because kArray, kConstArray and kCompactArray are number kinds
  // too and would otherwise fall to variant 2, which looks for no decisions. The bound on bitCount
  // keeps test from being asked about a node outside the set.
  if (array < kernel.plainArrays.bitCount && kernel.plainArrays.test(array)) return 1;
  if (k == kind::kArrayFunArray) return 4;
  // kAtScalarArray is a number kind as well as an at kind; the second test sends it to the general
  // walk.
  if (!isNumberArrayKind(k) || node_at_detail::isAtArrayKind(k)) return 3;
  return 2;
}

template <int N>
void NodeAt<N>::checkChildren(const Dag& dag, NodeIndex node) const {
  // Runs first because it guarantees that child 0 exists, which the tests below read.
  node_at_detail::checkIndices(dag, node);
  const KernelDag& kernel = dag.kernel();
  const NodeIndex array = kernel.child(node, 0);
  if constexpr (N == 0 || N == 2) {
    if (kernel.valueClass[array] != static_cast<std::uint8_t>(NodeValueType::List) &&
        !isNumberArrayKind(kernel.kind[array])) {
      node_at_detail::throwFirstChildError(kernel, node, " must be 1D indexable.");
    }
  } else if constexpr (N == 1) {
    if (array >= kernel.plainArrays.bitCount || !kernel.plainArrays.test(array)) {
      node_at_detail::throwFirstChildError(kernel, node, " must be an array with only value and const arrays.");
    }
  } else if constexpr (N == 3) {
    const std::uint8_t c = kernel.valueClass[array];
    if (c != static_cast<std::uint8_t>(NodeValueType::Array) && c != static_cast<std::uint8_t>(NodeValueType::List)) {
      node_at_detail::throwFirstChildError(kernel, node, " must be indexable.");
    }
  } else {
    if (kernel.kind[array] != kind::kArrayFunArray) {
      node_at_detail::throwFirstChildError(kernel, node, " must be a fun array of arrays");
    }
  }
}

template <int N>
double NodeAt<N>::computeTValue(Dag& dag, NodeIndex node) {
  // The branch is settled at compile time, so each variant contains one walk only. The variants
  // pass tentative values throughout; the result is returned and not stored here.
  if constexpr (N == 0 || N == 2) {
    return node_at_detail::singleIndexValue(dag, node);
  } else if constexpr (N == 1) {
    const KernelDag& kernel = dag.kernel();
    return node_at_detail::plainValue(
        dag, node, [&](std::uint32_t j) { return dag.tValue(kernel.child(node, j)); },
        [&](NodeIndex n) { return dag.tValue(n); });
  } else if constexpr (N == 3) {
    const KernelDag& kernel = dag.kernel();
    return node_at_detail::generalValue(
        kernel, node, nullptr, collectionViewOf(dag, kernel.child(node, 0)),
        [&](NodeIndex n) { return collectionViewOf(dag, n); },
        [&](std::uint32_t j) { return dag.tValue(kernel.child(node, j)); });
  } else {
    const KernelDag& kernel = dag.kernel();
    return node_at_detail::vectorArrayValue(collectionViewOf(dag, kernel.child(node, 0)),
                                            dag.tValue(kernel.child(node, 1)), dag.tValue(kernel.child(node, 2)));
  }
}

template <int N>
void NodeAt<N>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

template <int N>
void NodeAt<N>::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The initial value is the step of NodeAt<4>, the one variant without a branch below.
  SubDagStepCallback step = node_at_detail::vectorArrayStep;
  if constexpr (N == 0 || N == 2) {
    step = node_at_detail::singleIndexStep;
  } else if constexpr (N == 1) {
    step = node_at_detail::plainStep;
  } else if constexpr (N == 3) {
    // With one index the general walk designates no intermediate node and comes down to a single
    // elementAt, so the shorter step gives the same value.
    step = kernel.nbChildren(node) == 2 ? node_at_detail::singleIndexStep : node_at_detail::generalStep;
  }
  registerScalarStep(kernel, node, compiler, step);
}

template <int N>
bool NodeAt<N>::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  if constexpr (N == 1) {
    return node_at_detail::findPlainDecision(dag, node_at_detail::Want::Lower, node, decision, randomState);
  } else {
    (void)dag, (void)randomState, (void)decision, (void)node;
    return false;
  }
}

template <int N>
bool NodeAt<N>::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  if constexpr (N == 1) {
    return node_at_detail::findPlainDecision(dag, node_at_detail::Want::Raise, node, decision, randomState);
  } else {
    (void)dag, (void)randomState, (void)decision, (void)node;
    return false;
  }
}

template <int N>
bool NodeAt<N>::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  if constexpr (N == 1) {
    return node_at_detail::findPlainDecision(dag, node_at_detail::Want::Change, node, decision, randomState);
  } else {
    (void)dag, (void)randomState, (void)decision, (void)node;
    return false;
  }
}

// The member bodies are in this source file, so each variant must be instantiated here, matching
// the extern declarations of the header. A sixth variant would also need the static_assert
// widened.
template class NodeAt<0>;
template class NodeAt<1>;
template class NodeAt<2>;
template class NodeAt<3>;
template class NodeAt<4>;

}  // namespace vorlan
