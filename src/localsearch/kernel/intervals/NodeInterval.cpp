/*
 * Computes interval values, each a start, an end and a presence flag, from two integers, a
 * function call, an indexed array of intervals or the intersection of two intervals. NodeInterval
 * holds a tentative and a committed copy of the three values, and bindView exposes them as a range
 * view through which tentativeIntervalOf and committedIntervalOf read them back. In the Dag,
 * evaluate sets the tentative copy, and commit and rollback copy one state over the other;
 * NodeRange sets both at once. In compiled functions, a registered step does the same work from
 * its input slots and writes the cell that follows them. A NaN bound means undefined, which is
 * distinct from absent.
 */
#include "localsearch/kernel/intervals/NodeInterval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Slots: start, end, the node's interval cell, the node's record.
void rangeStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  // The cell comes right after the two inputs, in the order registerInSubDag lists them.
  auto& cell = *static_cast<IntervalCell*>(slots[2].value);
  cell.start = slots[0].scalar();
  cell.end = slots[1].scalar();
  cell.present = NodeInterval::presenceOf(cell.start, cell.end);
}

bool isUndefinedInterval(double start, double end) noexcept { return std::isnan(start) || std::isnan(end); }

// Calls with up to this many arguments keep their copies on the stack; a ninth argument moves them
// all to a heap vector.
constexpr std::uint32_t kStackIntervalArguments = 8;

// Slots: the nested function, the n arguments, the node's interval cell,
// the node's record. The callee's parameters point at copies of the
// arguments while it runs.
void intervalCallStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  // Child 0 is the function, the others are its arguments.
  const std::uint32_t n = frame.model->nbChildren(node) - 1;
  CompiledSubDagFunction* f = slots[0].function();
  std::array<double, kStackIntervalArguments> onStack;
  std::vector<double> onHeap;
  double* args = onStack.data();
  if (n > kStackIntervalArguments) {
    onHeap.resize(n);
    args = onHeap.data();
  }
  for (std::uint32_t i = 0; i < n; ++i) args[i] = slots[1 + i].scalar();
  // Binding comes before evaluation, and `args` must stay alive and in place until
  // evaluateInterval returns, since the parameters refer to this storage and not to the caller's
  // slots.
  f->bindArguments(args, n);
  *static_cast<IntervalCell*>(slots[1 + n].value) = f->evaluateInterval(&frame);
}

}  // namespace

// --- Interval views ---

namespace {

// Null for a view that is not numeric or not stored as a range; the two readers below then report
// an undefined interval.
const RangeFields* rangeOf(const CollectionDataBase* view) noexcept {
  const CollectionData<double>* numbers = asNumberView(view);
  if (numbers == nullptr || numbers->representation() != CollectionRepresentation::Range) return nullptr;
  return &numbers->rangeFields();
}

}  // namespace

// The fields are read through pointers at each call, so the result follows the node's current
// state without binding the view again.
IntervalCell tentativeIntervalOf(const CollectionDataBase* view) noexcept {
  const RangeFields* r = rangeOf(view);
  if (r == nullptr) return IntervalCell{numeric_constants::kNaN, numeric_constants::kNaN, true};
  return IntervalCell{*r->tentativeStart, *r->tentativeEnd, *r->tentativePresent};
}

IntervalCell committedIntervalOf(const CollectionDataBase* view) noexcept {
  const RangeFields* r = rangeOf(view);
  if (r == nullptr) return IntervalCell{numeric_constants::kNaN, numeric_constants::kNaN, true};
  return IntervalCell{*r->committedStart, *r->committedEnd, *r->committedPresent};
}

// --- NodeInterval ---

bool NodeInterval::presenceOf(double start, double end) noexcept {
  // (4, 9) is present, (4, 4) is present though empty, and (7, 4) is absent. (NaN, 4) also gives
  // true: its NaN bound already marks it as undefined, so it must not pass for absent.
  return isUndefinedInterval(start, end) || end >= start;
}

// The values are copied, not swapped, so the two states are equal afterwards and the tentative one
// can still be read.
void NodeInterval::commit(Dag&, NodeIndex) {
  setCommitted(tentativeStart_, tentativeEnd_, tentativePresent_);
}

void NodeInterval::rollback(Dag&, NodeIndex) {
  setTentative(committedStart_, committedEnd_, committedPresent_);
}

// An absent interval is not a violation: only a NaN bound is, and only on a node that is not
// failable.
bool NodeInterval::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return isUndefinedInterval(tentativeStart_, tentativeEnd_) && !dag.kernel().isFailable(node);
}

bool NodeInterval::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return isUndefinedInterval(committedStart_, committedEnd_) && !dag.kernel().isFailable(node);
}

std::uint32_t NodeInterval::dimension(const Dag&, NodeIndex) const { return 1; }

// The view stores the addresses of the six fields, each tentative one before its committed twin.
// Later calls to setTentative and setCommitted show through it at once, but the node object must
// stay at the same address once bound.
void NodeInterval::bindView() noexcept {
  view_.copyFrom(CollectionData<double>::ofRange(RangeFields{&tentativeStart_, &committedStart_, &tentativeEnd_,
                                                             &committedEnd_, &tentativePresent_,
                                                             &committedPresent_}));
}

void NodeInterval::setTentative(double start, double end, bool present) noexcept {
  tentativeStart_ = start;
  tentativeEnd_ = end;
  tentativePresent_ = present;
}

void NodeInterval::setCommitted(double start, double end, bool present) noexcept {
  committedStart_ = start;
  committedEnd_ = end;
  committedPresent_ = present;
}

// --- NodeRange ---

void NodeRange::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, " must have exactly two children.");
  checkIntegerChildren(k, node, "Children of ", " must have an integer domain.");
}

void NodeRange::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const ValuePair& a = dag.values(k.child(node, 0));
  const ValuePair& b = dag.values(k.child(node, 1));
  // Both states are derived directly from the children's value pairs. If the start goes from 2 to
  // 6 with the end fixed at 5, the committed interval stays present while the tentative one
  // becomes absent.
  setCommitted(a.value, b.value, presenceOf(a.value, b.value));
  setTentative(a.tValue, b.tValue, presenceOf(a.tValue, b.tValue));
}

void NodeRange::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// The order start, end, output is the slot layout rangeStep reads.
void NodeRange::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, rangeStep);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerNode(kernel.child(node, 1));
  compiler.registerCollectionOutput(node);
}

void NodeRange::init(Dag& dag, NodeIndex node) {
  // No commit is needed, because evaluate has already written both states.
  evaluate(dag, node);
  bindView();
}

// --- NodeIntervalFunCall ---

IntervalCell evaluateIntervalFunction(Dag& dag, NodeIndex function, const double* args, std::uint32_t count) {
  CompiledSubDagFunction* body = dag.subDagContext().bindArguments(function, args, count);
  // With no body to run, the result is the undefined interval, not an error.
  if (body == nullptr) return IntervalCell{numeric_constants::kNaN, numeric_constants::kNaN, true};
  // A call from the Dag has no enclosing frame to pass, whereas intervalCallStep passes its own.
  return body->evaluateInterval(nullptr);
}

void NodeIntervalFunCall::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n == 0) throw KernelError("Node " + k.describeNode(node) + " must have at least one child.");
  const NodeIndex f = k.child(node, 0);
  if (k.kind[f] != kind::kIntervalFunction) {
    throw KernelError("Child #0 of " + k.describeNode(node) + " must be an interval function.");
  }
  for (std::uint32_t i = 1; i < n; ++i) {
    const NodeIndex c = k.child(node, i);
    if (!isScalar(k, c)) {
      throw KernelError("Child " + std::to_string(c) + " of " + k.describeNode(node) + " must be a scalar.");
    }
  }
  // Missing arguments would leave parameters bound to another call's
  // values, extra ones would be dropped.
  if (k.nbChildren(f) == 0 || n - 1 != k.nbChildren(f) - 1) {
    // A function's children are its parameters and its body, a call's are the function and the
    // arguments, so the totals must match: three parameters mean four children on both sides. The
    // zero test comes first to keep the unsigned subtraction from wrapping.
    throw KernelError("Node " + k.describeNode(node) + " has a wrong number of arguments.");
  }
}

void NodeIntervalFunCall::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  // The count comes from the buffer that init sized, so init must run first. Evaluations then
  // refill the buffer without allocating.
  const auto n = static_cast<std::uint32_t>(arguments_.size());
  for (std::uint32_t i = 0; i < n; ++i) arguments_[i] = dag.tValue(k.child(node, i + 1));
  const IntervalCell result = evaluateIntervalFunction(dag, k.child(node, 0), arguments_.data(), n);
  setTentative(result.start, result.end, result.present);
}

void NodeIntervalFunCall::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeIntervalFunCall::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                           SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, intervalCallStep);
  // The function must be registered first: intervalCallStep takes it from slot 0 and the arguments
  // from slot 1 on.
  compiler.registerFunctionChild(kernel.child(node, 0));
  for (std::uint32_t i = 1; i < kernel.nbChildren(node); ++i) compiler.registerNode(kernel.child(node, i));
  compiler.registerCollectionOutput(node);
}

void NodeIntervalFunCall::init(Dag& dag, NodeIndex node) {
  // The subtraction relies on checkChildren having refused a node without children.
  arguments_.assign(dag.kernel().nbChildren(node) - 1, 0.0);
  evaluate(dag, node);
  commit(dag, node);
  bindView();
}

namespace {

constexpr double kUndefinedBound = numeric_constants::kNaN;
constexpr double kPlusInfinity = std::numeric_limits<double>::infinity();

// `present` is true, as presenceOf gives for NaN bounds, so undefined intervals look alike
// wherever they come from.
constexpr IntervalCell kUndefinedInterval{kUndefinedBound, kUndefinedBound, true};

bool isIntervalChild(const KernelDag& k, NodeIndex child) noexcept {
  return k.valueClass[child] == static_cast<std::uint8_t>(NodeValueType::Interval);
}

// A defined interval as it is, any other as the undefined interval.
IntervalCell definedOrUndefined(const IntervalCell& c) noexcept {
  return isDefinedInterval(c) ? c : kUndefinedInterval;
}

// The interval node the indices designate, walking from `first` whose
// view is `firstView`: null when a view on the way is none or undefined,
// an index is NaN or a position holds no node. `viewOf` gives a node's
// view as the caller reads it, `indexValue(j)` the value of index j (1 to
// k).
template <class ViewOf, class IndexValue>
const CollectionDataBase* designatedInterval(const CollectionDataBase* firstView, std::uint32_t k,
                                             const ViewOf& viewOf, const IndexValue& indexValue) {
  // Each index goes one level deeper. With indices 1 and 0, position 1 of the first array names an
  // inner array, and position 0 of that one names the interval.
  const CollectionDataBase* view = firstView;
  for (std::uint32_t j = 1; j <= k; ++j) {
    // Checked at each level before indexing, since the view reached in the previous round may be
    // missing or may not hold nodes.
    if (view == nullptr || view->elementType() != CollectionElementType::NodeIds || ValueSource::isUndefined(*view)) {
      return nullptr;
    }
    const double x = indexValue(j);
    if (std::isnan(x)) return nullptr;
    const NodeId designated = ValueSource::indexRangeAtDouble(*view, x);
    if (designated == kNoNodeId) return nullptr;
    view = viewOf(designated);
  }
  // The last view is returned unchecked: both callers pass it through tentativeIntervalOf and
  // definedOrUndefined, which turn anything but a defined interval into the undefined one.
  return view;
}

// Slots: the array, the k indices, the node's interval cell, its record.
void atIntervalStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t count = frame.model->nbChildren(node);
  // Nodes met on the way are read through the frame, where evaluate reads them from the Dag; the
  // walk itself is shared, so both follow the same rules.
  const CollectionDataBase* target = designatedInterval(
      slots[0].collection(), count - 1, [&](NodeId n) { return EvaluationFrame::collectionValue(&frame, n); },
      [&](std::uint32_t j) { return slots[j].scalar(); });
  *static_cast<IntervalCell*>(slots[count].value) = definedOrUndefined(tentativeIntervalOf(target));
}

// Slots: the two intervals, the node's interval cell, its record.
void intersectionStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  *static_cast<IntervalCell*>(slots[2].value) =
      intersectIntervals(tentativeIntervalOf(slots[0].collection()), tentativeIntervalOf(slots[1].collection()));
}

void checkEachChildIsAnInterval(const KernelDag& k, NodeIndex node) {
  for (std::uint32_t j = 0; j < k.nbChildren(node); ++j) {
    if (!isIntervalChild(k, k.child(node, j))) {
      // The message counts children from 1: the child at position 0 is reported as #1.
      throw KernelError("Child #" + std::to_string(j + 1) + " of " + k.describeNode(node) + " must be an interval.");
    }
  }
}

}  // namespace

// --- Shared pieces ---

void IntervalOperandViews::bind(const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  // Cleared first, so a position without a child holds a null view. Children beyond the array's
  // size are ignored.
  views_ = {};
  for (std::uint32_t p = 0; p < k.nbChildren(node) && p < views_.size(); ++p) {
    views_[p] = collectionViewOf(dag, k.child(node, p));
  }
}

// Undefined is tested before absent, so an undefined operand wins over an absent one. [2, 8) and
// [5, 12) give [5, 8); [2, 5) and [5, 9) give the present but empty [5, 5); [2, 4) and [6, 9) give
// start 6 and end 4, marked absent.
IntervalCell intersectIntervals(const IntervalCell& a, const IntervalCell& b) noexcept {
  if (!isDefinedInterval(a) || !isDefinedInterval(b)) return kUndefinedInterval;
  if (!a.present || !b.present) return IntervalCell{kPlusInfinity, -kPlusInfinity, false};
  const double start = std::max(a.start, b.start);
  const double end = std::min(a.end, b.end);
  return IntervalCell{start, end, end >= start};
}

// A node without children passes, since there is nothing to refuse; the intersection check below
// demands at least one.
void checkHullChildren(const KernelDag& kernel, NodeIndex node) { checkEachChildIsAnInterval(kernel, node); }

void checkIntersectionTemplateChildren(const KernelDag& kernel, NodeIndex node) {
  if (kernel.nbChildren(node) == 0) {
    throw KernelError("Node" + kernel.describeNode(node) + " must have at least one child.");
  }
  checkEachChildIsAnInterval(kernel, node);
}

// --- NodeAtInterval ---

void NodeAtInterval::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t count = k.nbChildren(node);
  // One array and at least one index; each further index goes into a nested array.
  if (count < 2) throw KernelError("Node " + k.describeNode(node) + " must have at least two children.");
  for (std::uint32_t p = 1; p < count; ++p) {
    if (!isIntegerScalar(k, k.child(node, p))) {
      throw KernelError("Child #" + std::to_string(p + 1) + " of " + k.describeNode(node) + " must be an integer.");
    }
  }
  // An array that is itself picked by index is accepted as well as a plain interval array.
  const NodeKind array = k.kind[k.child(node, 0)];
  if (array != kind::kIntervalArray && array != kind::kAtIntervalArray) {
    throw KernelError("Child #1 of " + k.describeNode(node) + " must be an interval array.");
  }
}

void NodeAtInterval::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const CollectionDataBase* target = designatedInterval(
      collectionViewOf(dag, k.child(node, 0)), k.nbChildren(node) - 1,
      [&](NodeId n) { return collectionViewOf(dag, n); },
      [&](std::uint32_t j) { return dag.tValue(k.child(node, j)); });
  // Normalising here keeps a half-defined interval, with one NaN bound, from being stored as it
  // is.
  const IntervalCell c = definedOrUndefined(tentativeIntervalOf(target));
  setTentative(c.start, c.end, c.present);
}

void NodeAtInterval::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeAtInterval::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, atIntervalStep);
  // All children in order: the array lands in slot 0 and index j in slot j, as atIntervalStep
  // expects.
  for (const NodeIndex child : kernel.childrenOf(node)) compiler.registerNode(child);
  compiler.registerCollectionOutput(node);
}

void NodeAtInterval::init(Dag& dag, NodeIndex node) {
  evaluate(dag, node);
  // evaluate sets only the tentative state, so the commit is what gives the committed fields their
  // first value.
  commit(dag, node);
  bindView();
}

// --- NodeBinaryIntervalIntersection ---

void NodeBinaryIntervalIntersection::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  if (k.nbChildren(node) != 2) throw KernelError("Node" + k.describeNode(node) + " must have exactly 2 children.");
  checkEachChildIsAnInterval(k, node);
}

void NodeBinaryIntervalIntersection::evaluate(Dag&, NodeIndex) {
  // The operands come from views bound once in init, so no lookup in the Dag is needed here.
  const IntervalCell r = intersectIntervals(operands_.tentative(0), operands_.tentative(1));
  setTentative(r.start, r.end, r.present);
}

void NodeBinaryIntervalIntersection::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeBinaryIntervalIntersection::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                      SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, intersectionStep);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerNode(kernel.child(node, 1));
  compiler.registerCollectionOutput(node);
}

void NodeBinaryIntervalIntersection::init(Dag& dag, NodeIndex node) {
  // Must come before evaluate, which reads the operands through these views.
  operands_.bind(dag, node);
  evaluate(dag, node);
  commit(dag, node);
  bindView();
}

// Recomputes the intersection from the operands' tentative values and compares it with the
// committed state, so it is meaningful once the operands have no pending change. Exact comparison
// of the bounds works because evaluate uses the same computation.
bool NodeBinaryIntervalIntersection::isCorrectlyCommitted(Dag&, NodeIndex) {
  const IntervalCell r = intersectIntervals(operands_.tentative(0), operands_.tentative(1));
  const bool committedDefined = isDefinedInterval(IntervalCell{committedStart(), committedEnd(), committedPresent()});
  if (!committedDefined) return !isDefinedInterval(r);
  if (!isDefinedInterval(r)) return false;
  // For an empty intersection only the flag is compared; the bounds of an absent interval do not
  // matter.
  if (r.end < r.start) return !committedPresent();
  // A non-empty intersection must be committed present, with its bounds.
  return committedPresent() && r.start == committedStart() && r.end == committedEnd();
}

// --- NodeIntervalFunction ---

void NodeIntervalFunction::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n == 0) throw KernelError("Node " + k.describeNode(node) + " must have at least 1 child.");
  // The last child is the body whose interval the function returns; the ones before it are the
  // parameters. A function with a body and no parameter is valid.
  if (nodeValueTypeOf(k.kind[k.child(node, n - 1)]) != NodeValueType::Interval) {
    throw KernelError("Last child of " + k.describeNode(node) + " must be an interval.");
  }
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    const NodeIndex c = k.child(node, i);
    if (k.kind[c] != kind::kFunArg) {
      throw KernelError("Child " + std::to_string(c) + " of " + k.describeNode(node) +
                        " must be a scalar function argument.");
    }
  }
}

// A function has no value of its own: the body is evaluated for each call, with that call's
// arguments, by evaluateIntervalFunction or intervalCallStep.
void NodeIntervalFunction::evaluate(Dag&, NodeIndex) {}

void NodeIntervalFunction::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// Registers no step: a call refers to the function through registerFunctionChild instead.
void NodeIntervalFunction::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeIntervalFunction::init(Dag&, NodeIndex) {}

std::uint32_t NodeIntervalFunction::dimension(const Dag&, NodeIndex) const { return 1; }

}  // namespace vorlan
