/*
 * Evaluates the at node, which holds an array as child 0 and its indices after it, and looks for
 * decisions that move its value. atVariantFor maps the array to a variant number, the template
 * argument of NodeAt: 0 and 2 read one index through a view, 1 walks nested plain arrays through
 * their children, 3 walks views level by level, and 4 reads an array of vectors. computeTValue
 * relies on the preconditions tested by checkChildren. An undefined index gives NaN and not an
 * error. Only variant 1 searches for decisions; the others return false.
 */
#include "localsearch/kernel/NodeAt.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/ChildChecks.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/DifferenceFinders.h"
#include "localsearch/kernel/EvaluationFrame.h"
#include "localsearch/kernel/NodeArrays.h"
#include "localsearch/kernel/NodeSet.h"
#include "localsearch/kernel/NodeVisitor.h"
#include "localsearch/kernel/SubDagFunction.h"
#include "localsearch/kernel/SubDagFunctionCompiler.h"
#include "localsearch/kernel/ValueSource.h"
#include "localsearch/moves/ConstArrayShapes.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace node_at_detail {

// Result for whatever cannot be read. It compares unequal to everything, itself included, so it
// has to be detected with std::isnan.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

bool isAtArrayKind(NodeKind k) noexcept {
  // The range test relies on the order of the kinds: a kind inserted between kAtScalarArray and
  // kAtSet would be matched as well.
  return (k >= kind::kAtScalarArray && k <= kind::kAtSet) || k == kind::kAtInterval || k == kind::kAtIntervalArray;
}

// Leaves whose elements are plain numbers and not child nodes. The finders cannot ask such an
// element to move and have to turn to the indices.
bool isConstantLeaf(NodeKind k) noexcept { return k == kind::kConstArray || k == kind::kCompactArray; }

[[noreturn]] void throwFirstChildError(const KernelDag& kernel, NodeIndex node, const char* ending) {
  throwChildError(kernel, node, "Child #0 of ", ending);
}

// Check A, shared by every variant.
void checkIndices(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t count = kernel.nbChildren(node);
  if (count < 2) throw KernelError("Node " + kernel.describeNode(node) + " must have at least two children.");
  // One child for the array plus one per dimension: an array of dimension 2 needs exactly three
  // children. The walks below take the last child as the index into the leaf and depend on this.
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

// Algorithm of the single-index variants: the current element of child 0.
double singleIndexValue(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const double x = dag.tValue(kernel.child(node, 1));
  const CollectionData<double>* view = collectionDataOf<double>(dag, kernel.child(node, 0));
  // The view is tested for null before it is asked anything. The range of the index is left to
  // valueAt.
  if (view == nullptr || std::isnan(x) || view->isUndefined()) return kUndefined;
  return view->valueAt(toInt64Saturated(x));
}

// The number of elements of a leaf of the plain arrays; -1 for a node that
// is none.
std::int64_t plainLeafSize(const Dag& dag, NodeIndex leaf) {
  const KernelDag& kernel = dag.kernel();
  switch (kernel.kind[leaf]) {
    // The three leaf kinds keep their elements in different places: child nodes, a coefficient
    // vector and a collection view.
    case kind::kArray: return kernel.nbChildren(leaf);
    case kind::kConstArray: return static_cast<std::int64_t>(kernel.coefficientsOf(leaf).size());
    case kind::kCompactArray: {
      const CollectionData<double>* view = collectionDataOf<double>(dag, leaf);
      // A missing view counts as size -1, which puts every position out of range and keeps callers
      // from reading through the null view.
      return view != nullptr ? view->size() : -1;
    }
    default: return -1;
  }
}

// x is a position of the leaf: a number, not negative and below its size.
bool isValidPlainPosition(const Dag& dag, NodeIndex leaf, double x) {
  if (std::isnan(x) || x < 0) return false;
  const std::int64_t p = toInt64Saturated(x);
  // An index at the int64 maximum, where huge values and infinity saturate, is refused outright. A
  // leaf of size -1 accepts nothing, because p is at least 0 here.
  return p != std::numeric_limits<std::int64_t>::max() && p < plainLeafSize(dag, leaf);
}

// The array the indices but the last designate in a nest of plain arrays,
// read from the children of the arrays of arrays; kNoIndexedArray when an
// index is undefined or out of range.
NodeIndex plainLeafOf(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t count = kernel.nbChildren(node);
  NodeIndex b = kernel.child(node, 0);
  // The last index is left to the caller. For at(m, 1, 4) the loop uses only the 1 and returns
  // child 1 of m; with a single index it does not run and child 0 itself is returned.
  for (std::uint32_t j = 1; j + 1 < count; ++j) {
    if (b == kNoIndexedArray) return b;
    const double x = dag.tValue(kernel.child(node, j));
    if (std::isnan(x) || x < 0 || kernel.kind[b] != kind::kArrayOfArrays) {
      // Once the walk has failed it stays failed: the next round returns the marker at once,
      // before it could be used as a node index.
      b = kNoIndexedArray;
      continue;
    }
    const std::int64_t p = toInt64Saturated(x);
    // Negative indices were refused above, so only the upper end is left to test. The comparison
    // is made in int64, where a large index cannot wrap around.
    b = p < kernel.nbChildren(b) ? kernel.child(b, static_cast<std::uint32_t>(p)) : kNoIndexedArray;
  }
  return b;
}

// Algorithm of the nested static arrays.
double plainValue(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const NodeIndex b = plainLeafOf(dag, node);
  if (b == kNoIndexedArray) return kUndefined;
  const double x = dag.tValue(kernel.child(node, kernel.nbChildren(node) - 1));
  if (std::isnan(x) || x < 0) return kUndefined;
  const std::int64_t n = plainLeafSize(dag, b);
  // The range is tested on the double, before the conversion. A size of -1 ends here as well,
  // since x is at least 0, so the unchecked accesses below have a valid position and, for a
  // compact array, a view.
  if (x >= static_cast<double>(n)) return kUndefined;
  const std::int64_t p = toInt64Saturated(x);
  switch (kernel.kind[b]) {
    case kind::kConstArray: return kernel.coefficientsOf(b)[static_cast<std::size_t>(p)];
    case kind::kCompactArray: return collectionDataOf<double>(dag, b)->valueAt(p);
    // The leaf is an array of nodes, so the element is the tentative value of one of its children.
    default: return dag.tValue(kernel.child(b, static_cast<std::uint32_t>(p)));
  }
}

// Algorithm of the general walk through the views of the designated nodes.
double generalValue(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t count = kernel.nbChildren(node);
  NodeIndex b = kernel.child(node, 0);
  for (std::uint32_t j = 1; j + 1 < count; ++j) {
    const CollectionDataBase* view = collectionViewOf(dag, b);
    // The test is repeated at each level, because each index may lead to a node with no view or
    // with an undefined one.
    if (view == nullptr || ValueSource::isUndefined(*view)) return kUndefined;
    const double x = dag.tValue(kernel.child(node, j));
    if (std::isnan(x)) return kUndefined;
    // The view answers with the node that holds the designated sub-array, which becomes the base
    // for the next index. Going through views and not children lets the walk cross arrays whose
    // content is computed.
    b = ValueSource::indexRangeAtDouble(*view, x);
    if (b == kNoNodeId) return kUndefined;
  }
  const double x = dag.tValue(kernel.child(node, count - 1));
  const CollectionData<double>* view = collectionDataOf<double>(dag, b);
  // The last level has to be a view of numbers; a view of another element type ends as undefined.
  if (view == nullptr || std::isnan(x) || view->isUndefined()) return kUndefined;
  return view->valueAt(toInt64Saturated(x));
}

// The current vectors of an array of vectors; null for a representation
// that holds none.
const std::vector<UndefinableVector<double>>* currentVectors(const CollectionData<UndefinableVector<double>>& view) {
  switch (view.representation()) {
    case CollectionRepresentation::VectorPair: {
      const auto& f = view.vectorPairFields();
      // The tentative vectors are used only while the flag says they differ; otherwise the
      // committed ones are current. The pointer returned is borrowed from the view.
      return *f.tentativeDiffers ? f.tentative : f.committed;
    }
    case CollectionRepresentation::Vector: return &view.vectorFields().vector->values;
    default: return nullptr;
  }
}

// Algorithm of the arrays of vectors: the vector, then its element. The
// vector is read in place: nothing changes it while the node evaluates.
double vectorArrayValue(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const auto* view = collectionDataOf<UndefinableVector<double>>(dag, kernel.child(node, 0));
  if (view == nullptr || view->isUndefined()) return kUndefined;
  const std::vector<UndefinableVector<double>>* vectors = currentVectors(*view);
  const double i = dag.tValue(kernel.child(node, 1));
  // The range is settled on the double first, since converting a negative or NaN value for use as
  // a subscript would give a meaningless position.
  if (vectors == nullptr || std::isnan(i) || i < 0 || i >= static_cast<double>(vectors->size())) return kUndefined;
  const UndefinableVector<double>& vector = (*vectors)[static_cast<std::size_t>(toInt64Saturated(i))];
  if (vector.undefined) return kUndefined;
  const double j = dag.tValue(kernel.child(node, 2));
  // Each vector has its own length. With the vectors {1, 2} and {3}, indices (0, 1) give 2, while
  // (1, 1) gives NaN because the second vector has size 1.
  if (std::isnan(j) || j < 0 || j >= static_cast<double>(vector.values.size())) return kUndefined;
  return vector.values[static_cast<std::size_t>(toInt64Saturated(j))];
}

// --- Decision finders of the nested static arrays.

enum class Want { Lower, Raise, Change };

std::uint32_t draw(std::uint32_t& randomState, std::uint32_t n) {
  RandomGenerator rng(randomState);
  const std::uint32_t r = rng.below(n);
  // The advanced state is written back to the caller; without it the next draw would start from
  // the same state and repeat itself.
  randomState = rng.state();
  return r;
}

bool findThrough(Dag& dag, Want want, NodeIndex child, NodeIndex& decision, std::uint32_t& randomState) {
  switch (want) {
    case Want::Lower: return dag.findDecreasingDecision(child, decision, randomState);
    case Want::Raise: return dag.findIncreasingDecision(child, decision, randomState);
    // Change leaves the switch and is served by the return below, which also gives the function a
    // result on every path.
    case Want::Change: break;
  }
  return dag.findChangingDecision(child, decision, randomState);
}

// Asks a uniformly drawn index to change.
bool findViaRandomIndex(Dag& dag, NodeIndex node, NodeIndex& decision, std::uint32_t& randomState) {
  const KernelDag& kernel = dag.kernel();
  // Child 0 is the array, so the draw covers the remaining children and is shifted by one.
  const std::uint32_t r = draw(randomState, kernel.nbChildren(node) - 1);
  return dag.findChangingDecision(kernel.child(node, 1 + r), decision, randomState);
}

// The last index of an at over a constant leaf, steered by the leaf's
// shape when the move framework recorded one.
bool findThroughShape(Dag& dag, Want want, NodeIndex node, NodeIndex leaf, double x, NodeIndex& decision,
                      std::uint32_t& randomState) {
  const KernelDag& kernel = dag.kernel();
  const NodeIndex index = kernel.child(node, kernel.nbChildren(node) - 1);
  // Shapes are optional twice over: the model may hold no table, and the table may hold no entry
  // for this leaf.
  const ConstArrayShape* shape = kernel.constArrayShapes != nullptr ? kernel.constArrayShapes->shapeOf(leaf) : nullptr;
  if (shape != nullptr) {
    // Callers pass only Lower or Raise; anything other than Lower is treated as Raise here.
    const bool lower = want == Want::Lower;
    // In a non-decreasing array the value follows the index: over {1, 4, 9} a smaller value is
    // found at a smaller index. In a non-increasing one the two directions are exchanged.
    if (shape->nonDecreasing) return findThrough(dag, lower ? Want::Lower : Want::Raise, index, decision, randomState);
    if (shape->nonIncreasing) return findThrough(dag, lower ? Want::Raise : Want::Lower, index, decision, randomState);
    // Otherwise the index heads for the valley when lowering and for the peak when raising. Over
    // {5, 2, 7} with the valley at 1, index 0 is asked to increase and index 2 to decrease. At the
    // turn itself, or with a negative turn, neither test holds and the index is simply asked to
    // change.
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
  // Bounds and fixedness are consulted for scalar elements only; other classes go straight to the
  // draw.
  if (kernel.valueClass[g] == 0) {
    const bool stuck = want == Want::Lower   ? isAtLowerBound(dag, g)
                       : want == Want::Raise ? isAtUpperBound(dag, g)
                                             : kernel.isFixed(g);
    // An element with no room in the wanted direction is skipped without a draw between the two
    // ways, and a different element is sought through the indices.
    if (stuck) return findViaRandomIndex(dag, node, decision, randomState);
  }
  // An even draw between moving the element in place and designating another one.
  if (draw(randomState, 2) == 0) return findThrough(dag, want, g, decision, randomState);
  return findViaRandomIndex(dag, node, decision, randomState);
}

bool findPlainDecision(Dag& dag, Want want, NodeIndex node, NodeIndex& decision, std::uint32_t& randomState) {
  const KernelDag& kernel = dag.kernel();
  // An undefined node is turned away before any index is drawn, so randomState stays as it was.
  if (std::isnan(dag.value(node))) return false;
  const std::uint32_t nbIndices = kernel.nbChildren(node) - 1;
  // nbIndices also serves as the child position of the last index, since the indices occupy
  // positions 1 to nbIndices.
  const double x = dag.value(kernel.child(node, nbIndices));
  if (want == Want::Change) {
    const NodeIndex leaf = plainLeafOf(dag, node);
    // The order matters: the leaf is compared with the marker before its kind is read, and the
    // position is validated before it is converted for child() below.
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
  // The elements cannot move, so one index is drawn. With three indices, r = 0 or 1 asks child 1
  // or 2 to change, which designates another leaf, while r = 2 falls on the last index, where the
  // shape of the leaf can suggest a direction.
  if (isConstantLeaf(kernel.kind[leaf])) {
    const std::uint32_t r = draw(randomState, nbIndices);
    if (r + 1 < nbIndices) return dag.findChangingDecision(kernel.child(node, 1 + r), decision, randomState);
    return findThroughShape(dag, want, node, leaf, x, decision, randomState);
  }
  // The position was validated above, so the conversion to an unsigned subscript cannot go out of
  // range.
  return findThroughElement(dag, want, node, kernel.child(leaf, static_cast<std::uint32_t>(std::trunc(x))), decision,
                            randomState);
}

}  // namespace node_at_detail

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
  // With no children there is no array to look at, and child() would read another node's row.
  // Variant 3 is returned, and its checkChildren then throws for having fewer than two children.
  if (kernel.nbChildren(node) == 0) return 3;
  const NodeIndex array = kernel.child(node, 0);
  const NodeKind k = kernel.kind[array];
  if (k == kind::kList) return 0;
  // plainArrays is tested before the kind, so an array of numbers that belongs to the set gets
  // variant 1 and not 2. The bitCount test has to come first, because test() does not check its
  // argument.
  if (array < kernel.plainArrays.bitCount && kernel.plainArrays.test(array)) return 1;
  if (k == kind::kArrayFunArray) return 4;
  // An array that is itself the result of an at goes to the general walk, even when
  // isNumberArrayKind accepts its kind.
  if (!isNumberArrayKind(k) || node_at_detail::isAtArrayKind(k)) return 3;
  return 2;
}

template <int N>
void NodeAt<N>::checkChildren(const Dag& dag, NodeIndex node) const {
  // This comes before the tests on child 0, as it rejects a node with fewer than two children.
  node_at_detail::checkIndices(dag, node);
  const KernelDag& kernel = dag.kernel();
  const NodeIndex array = kernel.child(node, 0);
  if constexpr (N == 0 || N == 2) {
    if (kernel.valueClass[array] != static_cast<std::uint8_t>(NodeValueType::List) &&
        !isNumberArrayKind(kernel.kind[array])) {
      node_at_detail::throwFirstChildError(kernel, node, " must be 1D indexable.");
    }
  } else if constexpr (N == 1) {
    // Outside the set's range counts as not plain, which is the same rule as in atVariantFor.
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
  // The variant is fixed at compile time, so each instantiation contains a single algorithm and no
  // test at run time.
  if constexpr (N == 0 || N == 2) {
    return node_at_detail::singleIndexValue(dag, node);
  } else if constexpr (N == 1) {
    return node_at_detail::plainValue(dag, node);
  } else if constexpr (N == 3) {
    return node_at_detail::generalValue(dag, node);
  } else {
    return node_at_detail::vectorArrayValue(dag, node);
  }
}

template <int N>
void NodeAt<N>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

namespace {

// The step of an at with one index over an array of numbers: the element
// at the index as the call sees it (an array node of the body through its
// children's values in the frame), NaN for an index that is undefined,
// negative or past the end.
void singleIndexStep(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
  // The slots follow the order of registration in registerInSubDag: 0 is the array, 1 the index
  // and 2 the output.
  double& out = slots[2].scalarCell();
  // Written before anything else, so each early return below leaves NaN in the output and not the
  // result of an earlier call.
  out = node_at_detail::kUndefined;
  const double x = slots[1].scalar();
  const CollectionData<double>* view = asNumberView(slots[0].collection());
  // An alias may point to another alias, so the chain is followed until a view that holds data, or
  // no number view, is reached.
  while (view != nullptr && view->representation() == CollectionRepresentation::Alias) {
    view = asNumberView(*view->aliasFields().tentativeTarget);
  }
  if (view == nullptr || std::isnan(x) || x < 0) return;
  if (view->representation() == CollectionRepresentation::ChildrenArray) {
    // The children are evaluated in the frame of this call and not read from the Dag, since nodes
    // of a function body have values that depend on the arguments.
    const auto children = frame.model->childrenOf(view->childrenArrayFields().node);
    if (x < static_cast<double>(children.size())) {
      out = EvaluationFrame::scalarValue(&frame, children[static_cast<std::size_t>(toInt64Saturated(x))]);
    }
    return;
  }
  if (view->isUndefined()) return;
  out = view->valueAt(toInt64Saturated(x));
}

}  // namespace

template <int N>
void NodeAt<N>::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // One index over a number array; the other forms have no step yet.
  if constexpr (N == 1 || N == 2) {
    // Returning before beginStep leaves no half-built step behind.
    if (kernel.nbChildren(node) != 2 || !isNumberArrayKind(kernel.kind[kernel.child(node, 0)])) return;
    compiler.beginStep(node, singleIndexStep);
    // The two inputs and the output must be registered in this order, because singleIndexStep
    // reads its slots by position.
    compiler.registerNode(kernel.child(node, 0));
    compiler.registerNode(kernel.child(node, 1));
    compiler.registerScalarOutput(node);
  } else {
    (void)kernel, (void)node, (void)compiler;
  }
}

template <int N>
bool NodeAt<N>::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  if constexpr (N == 1) {
    return node_at_detail::findPlainDecision(dag, node_at_detail::Want::Lower, node, decision, randomState);
  } else {
    (void)dag, (void)randomState, (void)decision, (void)node;
    // Returning false without touching decision tells the caller that nothing was found through
    // this node.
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

// The member templates are defined in this source file, so the variants have to be instantiated
// here for other files to link against them. A new number returned by atVariantFor needs a line
// here too.
template class NodeAt<0>;
template class NodeAt<1>;
template class NodeAt<2>;
template class NodeAt<3>;
template class NodeAt<4>;

}  // namespace vorlan
