/*
 * Gives interval-valued nodes a start, an end and a presence flag, taken either from two integer
 * children or from the result of an interval function. Evaluation fills the tentative side, commit
 * copies it to the committed side and rollback copies it back. The view bound in init reads the
 * handler's fields by address, so later changes show through it without rebinding. The step
 * functions do the same computation inside a compiled function body, where the result goes to an
 * interval cell instead of handler members.
 */
#include "localsearch/kernel/NodeInterval.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "localsearch/kernel/ChildChecks.h"
#include "localsearch/kernel/CollectionData.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/EvaluationFrame.h"
#include "localsearch/kernel/NodeVisitor.h"
#include "localsearch/kernel/SubDagEvaluationContext.h"
#include "localsearch/kernel/SubDagFunction.h"
#include "localsearch/kernel/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Slots: start, end, the node's interval cell, the node's record.
void rangeStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  // The indices match the order of the calls in NodeRange::registerInSubDag, children 0 and 1 and
  // then the output, so the two must change together.
  auto& cell = *static_cast<IntervalCell*>(slots[2].value);
  cell.start = slots[0].scalar();
  cell.end = slots[1].scalar();
  cell.present = NodeInterval::presenceOf(cell.start, cell.end);
}

// One NaN bound is enough: (4, NaN) is undefined although its start is a number.
bool isUndefinedInterval(double start, double end) noexcept { return std::isnan(start) || std::isnan(end); }

// A call with 8 arguments still uses the stack buffer; from 9 on, each run of the step allocates a
// vector.
constexpr std::uint32_t kStackIntervalArguments = 8;

// Slots: the nested function, the n arguments, the node's interval cell,
// the node's record. The callee's parameters point at copies of the
// arguments while it runs.
void intervalCallStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  // Child 0 is the function, so a node with 4 children has n = 3 and its cell in slot 4.
  // checkChildren refuses a node without children, for which this subtraction would wrap.
  const std::uint32_t n = frame.model->nbChildren(node) - 1;
  CompiledSubDagFunction* f = slots[0].function();
  // Both buffers are declared at function scope because the bound parameters point into one of
  // them until evaluateInterval has returned.
  std::array<double, kStackIntervalArguments> onStack;
  std::vector<double> onHeap;
  double* args = onStack.data();
  if (n > kStackIntervalArguments) {
    onHeap.resize(n);
    args = onHeap.data();
  }
  for (std::uint32_t i = 0; i < n; ++i) args[i] = slots[1 + i].scalar();
  f->bindArguments(args, n);
  *static_cast<IntervalCell*>(slots[1 + n].value) = f->evaluateInterval(&frame);
}

}  // namespace

// --- Interval views ---

namespace {

// The representation is tested before rangeFields is read; a view of another element type and a
// number view that is not a range both give null.
const RangeFields* rangeOf(const CollectionDataBase* view) noexcept {
  const CollectionData<double>* numbers = asNumberView(view);
  if (numbers == nullptr || numbers->representation() != CollectionRepresentation::Range) return nullptr;
  return &numbers->rangeFields();
}

}  // namespace

IntervalCell tentativeIntervalOf(const CollectionDataBase* view) noexcept {
  const RangeFields* r = rangeOf(view);
  // A view that is not a range reads as undefined yet present, the same flag presenceOf gives for
  // NaN bounds.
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
  // The NaN test is needed because end >= start is false for NaN, which would turn an undefined
  // interval into an absent one. (2, 5) and (3, 3) are present, (5, 4) is absent, (NaN, 3) is
  // present but undefined.
  return isUndefinedInterval(start, end) || end >= start;
}

void NodeInterval::commit(Dag&, NodeIndex) {
  setCommitted(tentativeStart_, tentativeEnd_, tentativePresent_);
}

void NodeInterval::rollback(Dag&, NodeIndex) {
  setTentative(committedStart_, committedEnd_, committedPresent_);
}

bool NodeInterval::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  // An absent interval such as (5, 4) is no violation, since its bounds are numbers. Only a NaN
  // bound counts, and a failable node may have one.
  return isUndefinedInterval(tentativeStart_, tentativeEnd_) && !dag.kernel().isFailable(node);
}

bool NodeInterval::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return isUndefinedInterval(committedStart_, committedEnd_) && !dag.kernel().isFailable(node);
}

std::uint32_t NodeInterval::dimension(const Dag&, NodeIndex) const { return 1; }

void NodeInterval::bindView() noexcept {
  // The view holds the addresses of these members, so the handler must stay in place while the
  // view is in use. The order alternates tentative and committed, and swapping two pointers of the
  // same type would still compile.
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
  // Each side comes from the children's values of that side, so init needs no commit here. With
  // committed children 2 and 5 and tentative children 6 and 5, the node is present as committed
  // and absent in the move.
  setCommitted(a.value, b.value, presenceOf(a.value, b.value));
  setTentative(a.tValue, b.tValue, presenceOf(a.tValue, b.tValue));
}

void NodeRange::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeRange::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, rangeStep);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerNode(kernel.child(node, 1));
  compiler.registerCollectionOutput(node);
}

void NodeRange::init(Dag& dag, NodeIndex node) {
  evaluate(dag, node);
  bindView();
}

// --- NodeIntervalFunCall ---

IntervalCell evaluateIntervalFunction(Dag& dag, NodeIndex function, const double* args, std::uint32_t count) {
  CompiledSubDagFunction* body = dag.subDagContext().bindArguments(function, args, count);
  // Without a body to evaluate the result is undefined, which the calling node reports as a
  // violation unless it is failable.
  if (body == nullptr) return IntervalCell{numeric_constants::kNaN, numeric_constants::kNaN, true};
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
    // The function node has one child besides its parameters: with 3 children it takes 2
    // arguments, so the call node needs 3 children as well.
    throw KernelError("Node " + k.describeNode(node) + " has a wrong number of arguments.");
  }
}

void NodeIntervalFunCall::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const auto n = static_cast<std::uint32_t>(arguments_.size());
  // The argument count is the size init gave arguments_, and argument i is child i + 1 because
  // child 0 is the function.
  for (std::uint32_t i = 0; i < n; ++i) arguments_[i] = dag.tValue(k.child(node, i + 1));
  const IntervalCell result = evaluateIntervalFunction(dag, k.child(node, 0), arguments_.data(), n);
  setTentative(result.start, result.end, result.present);
}

void NodeIntervalFunCall::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeIntervalFunCall::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                           SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, intervalCallStep);
  compiler.registerFunctionChild(kernel.child(node, 0));
  for (std::uint32_t i = 1; i < kernel.nbChildren(node); ++i) compiler.registerNode(kernel.child(node, i));
  compiler.registerCollectionOutput(node);
}

void NodeIntervalFunCall::init(Dag& dag, NodeIndex node) {
  // The buffer must have its size before evaluate, which would otherwise pass no arguments.
  // evaluate sets the tentative side alone, so the commit that follows gives the committed side
  // its first value.
  arguments_.assign(dag.kernel().nbChildren(node) - 1, 0.0);
  evaluate(dag, node);
  commit(dag, node);
  bindView();
}

}  // namespace vorlan
