/*
 * Sums a function over windows of neighbouring elements of a list or array, and keeps that sum
 * current while moves are tried. init caches the child indices and the collection view, then
 * computes the first sum. For each move, evaluate either patches a copy of the committed sum term
 * by term or recomputes it, and commit or rollback then settles which of the two sums survives. A
 * second path serves sums inside a function body: registerInSubDag lays out the slots that
 * adjacentSumStep reads, and that step keeps no state between runs, so it sums the whole range
 * each time.
 */
#include "localsearch/kernel/collections/NodeListAdjSum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/evaluation/CommittedReads.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;
constexpr std::uint8_t kFloatArgument = KernelDag::kFloatType;
// Windows of up to this many elements are built on the stack in the step.
constexpr std::uint32_t kStackWindow = 8;

bool finiteBounds(double start, double end) noexcept { return std::isfinite(start) && std::isfinite(end); }

// The element at position i of a collection read inside a function body:
// an array of the body reads its children through the frame.
double elementInFrame(const EvaluationFrame& frame, const CollectionData<double>* view, std::int64_t i) noexcept {
  if (view == nullptr || i < 0) return kNaN;
  if (view->representation() != CollectionRepresentation::ChildrenArray) return view->valueAt(i);
  const NodeIndex array = view->childrenArrayFields().node;
  const KernelDag& k = *frame.model;
  // The window may reach past the end, so the index is bounded before it names a child: over range
  // [0, 3) of a 3-element array with two parameters, the last term reads position 3 and gets NaN.
  if (i >= static_cast<std::int64_t>(k.nbChildren(array))) return kNaN;
  return EvaluationFrame::scalarValue(&frame, k.child(array, static_cast<std::uint32_t>(i)));
}

// Slots: start, end, the collection, the function, the output.
void adjacentSumStep(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
  const double start = slots[0].scalar();
  const double end = slots[1].scalar();
  double& out = slots[4].scalarCell();
  if (!finiteBounds(start, end)) {
    out = kNaN;
    return;
  }
  const CollectionData<double>* view = asNumberView(slots[2].collection());
  CompiledSubDagFunction* f = slots[3].function();
  const std::uint32_t a = f->parameterCount();
  std::array<double, kStackWindow> onStack;
  std::vector<double> onHeap;
  double* window = onStack.data();
  // Nine parameters or more go to the heap, allocated once per run of the step and not once per
  // term.
  if (a > kStackWindow) {
    onHeap.resize(a);
    window = onHeap.data();
  }
  ExactSum sum;
  // The end is exclusive: bounds 2 and 5 give the terms 2, 3 and 4, and an end at or below the
  // start gives no term.
  const std::int64_t last = toInt64Saturated(end) - 1;
  for (std::int64_t i = toInt64Saturated(start); i <= last; ++i) {
    for (std::uint32_t j = 0; j < a; ++j) window[j] = elementInFrame(frame, view, i + j);
    f->bindArguments(window, a);
    sum.add(f->evaluate(0, &frame));
  }
  out = sum.value();
}

}  // namespace

bool appendChangedPositions(const CollectionData<double>& view, std::vector<std::int64_t>& out) {
  switch (view.representation()) {
    case CollectionRepresentation::ListDecision:
      for (const ListChangeEntry& change : *view.listFields().entries) {
        if (change.position >= 0) out.push_back(change.position);
      }
      return true;
    case CollectionRepresentation::PointerArray: {
      const ModifiedPositions* modified = view.pointerArrayFields().modified;
      if (modified == nullptr) return false;
      for (std::uint32_t p : *modified) out.push_back(p);
      return true;
    }
    case CollectionRepresentation::VectorPair: {
      const VectorPairFields<double>& v = view.vectorPairFields();
      // Appending nothing and returning true means that no element changed, which differs from
      // false, where the changes are unknown.
      if (!*v.tentativeDiffers) return true;
      // The longer vector sets the count, so that positions which appeared or vanished are listed
      // too: 3 committed and 5 tentative elements give 0 to 4, equal elements included.
      const std::size_t n = std::max(v.committed->size(), v.tentative->size());
      for (std::size_t p = 0; p < n; ++p) out.push_back(static_cast<std::int64_t>(p));
      return true;
    }
    case CollectionRepresentation::ConstArray:
    case CollectionRepresentation::CompactArray:
      return true;
    default:
      return false;
  }
}

void NodeListAdjSum::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::string d = k.describeNode(node);
  // The count is tested first because the checks below index children 0 to 2.
  if (k.nbChildren(node) != 3) throw KernelError("Node " + d + " must have 3 children.");
  if (k.kind[k.child(node, 0)] != kind::kRange) throw KernelError("Child #0 of " + d + " must be a range.");
  const NodeIndex list = k.child(node, 1);
  if (k.valueClass[list] != static_cast<std::uint8_t>(NodeValueType::List) && !isNumericArrayKind(k.kind[list])) {
    throw KernelError("Child #1 of " + d + " must be indexable 1D.");
  }
  // The arity is the function's parameter count: a function without
  // parameters, or any other node, has no window to slide.
  const NodeIndex f = k.child(node, 2);
  if (k.kind[f] != kind::kFunction || k.nbChildren(f) < 2) {
    throw KernelError("Child #2 of " + d + " must be a function.");
  }
}

void NodeListAdjSum::init(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  range_ = k.child(node, 0);
  list_ = k.child(node, 1);
  function_ = k.child(node, 2);
  // One child of the function node is not a parameter, so 3 children give arity 2. The minimum of
  // two children in checkChildren keeps the arity at 1 or more, which back() and begin() + 1 in
  // updateTermAt rely on.
  arity_ = k.nbChildren(function_) - 1;
  committedWindow_.assign(arity_, kNaN);
  currentWindow_.assign(arity_, kNaN);
  argumentTypes_.assign(arity_, kFloatArgument);
  view_ = collectionDataOf<double>(dag, list_);
  computeFull(dag, tentativeSum_);
  committedSum_ = tentativeSum_;
  const double v = tentativeSum_.value();
  dag.values(node) = ValuePair{v, v};
}

double NodeListAdjSum::apply(Dag& dag, std::vector<double>& window) {
  // Both windows go through this call. While the function itself is unchanged, applying it to the
  // committed elements gives again the term that was added earlier, which is what makes
  // subtraction possible.
  return evaluateExternalCall(dag, function_, window.data(), argumentTypes_.data(), arity_);
}

void NodeListAdjSum::computeFull(Dag& dag, ExactSum& sum) {
  sum = ExactSum{};
  const KernelDag& k = dag.kernel();
  const double start = dag.tValue(k.child(range_, 0));
  const double end = dag.tValue(k.child(range_, 1));
  if (!finiteBounds(start, end)) {
    // NaN goes into the sum itself, so that the sum counts as unstable and the next move
    // recomputes it instead of patching it.
    sum.add(kNaN);
    return;
  }
  const std::int64_t last = toInt64Saturated(end) - 1;
  for (std::int64_t i = toInt64Saturated(start); i <= last; ++i) {
    for (std::uint32_t j = 0; j < arity_; ++j) currentWindow_[j] = view_ != nullptr ? view_->valueAt(i + j) : kNaN;
    sum.add(apply(dag, currentWindow_));
  }
}

double NodeListAdjSum::computeTValue(Dag& dag, NodeIndex) {
  // A local sum leaves the committed and tentative sums as they are, but computeFull still
  // overwrites currentWindow_.
  ExactSum sum;
  computeFull(dag, sum);
  return sum.value();
}

void NodeListAdjSum::evaluate(Dag& dag, NodeIndex node) {
  // Each evaluation of a move starts from the committed sum, so that a
  // node evaluated twice in one move does not count its changes twice.
  tentativeSum_ = committedSum_;
  const bool functionChanged = dag.isDirty(function_);
  // If the function changed, the old terms can no longer be reproduced and subtracted, and a NaN
  // term cannot be subtracted away either. Stability is tested again on the next line because the
  // update may itself have brought in such a term.
  if (!functionChanged && !isCompensatedSumUnstable(tentativeSum_)) updateIncrementally(dag);
  if (functionChanged || isCompensatedSumUnstable(tentativeSum_)) computeFull(dag, tentativeSum_);
  dag.values(node).tValue = tentativeSum_.value();
}

void NodeListAdjSum::updateIncrementally(Dag& dag) {
  const KernelDag& k = dag.kernel();
  const ValuePair& s = dag.values(k.child(range_, 0));
  const ValuePair& e = dag.values(k.child(range_, 1));
  // The committed bounds count as well: if they were not finite, the committed sum holds NaN and
  // no terms to reuse.
  if (!finiteBounds(s.tValue, e.tValue) || !finiteBounds(s.value, e.value)) {
    computeFull(dag, tentativeSum_);
    return;
  }
  newStart_ = toInt64Saturated(s.tValue);
  oldStart_ = toInt64Saturated(s.value);
  newLast_ = toInt64Saturated(e.tValue) - 1;
  oldLast_ = toInt64Saturated(e.value) - 1;
  // An empty new range needs no subtractions, and starting from a fresh sum leaves no rounding
  // residue.
  if (newStart_ > newLast_) {
    tentativeSum_ = ExactSum{};
    return;
  }
  changedPositions_.clear();
  if (oldStart_ > oldLast_ || view_ == nullptr || !appendChangedPositions(*view_, changedPositions_)) {
    computeFull(dag, tentativeSum_);
    return;
  }
  // With old positions 0 to 4 and new ones 2 to 6, lo is 0, hi 2, lowLast 4 and highLast 6: terms
  // 0 and 1 leave, 2 to 4 are common, 5 and 6 enter.
  const std::int64_t lo = std::min(newStart_, oldStart_);
  const std::int64_t hi = std::max(newStart_, oldStart_);
  const std::int64_t lowLast = std::min(newLast_, oldLast_);
  const std::int64_t highLast = std::max(newLast_, oldLast_);
  loadedPosition_ = lo - 1;
  // Positions in one range only, below the common part.
  const std::int64_t leadingEnd = std::min(hi - 1, lowLast);
  for (std::int64_t i = lo; i <= leadingEnd; ++i) updateTermAt(dag, i);
  // The common part: each term whose window covers a changed position,
  // once.
  std::sort(changedPositions_.begin(), changedPositions_.end());
  std::int64_t last = hi - 1;
  const auto a = static_cast<std::int64_t>(arity_);
  for (std::int64_t p : changedPositions_) {
    // A change at p reaches the terms p - a + 1 to p. With a = 3, a change at 4 updates terms 2, 3
    // and 4; a further one at 5 then adds only term 5, since last is 4. A repeated position finds
    // nothing left to do.
    for (std::int64_t i = std::max(last + 1, p - a + 1); i <= p; ++i) {
      if (i < hi || i > lowLast) continue;
      updateTermAt(dag, i);
      last = i;
    }
  }
  // Positions in one range only, above the common part.
  for (std::int64_t i = std::max(lowLast + 1, hi); i <= highLast; ++i) updateTermAt(dag, i);
}

void NodeListAdjSum::updateTermAt(Dag& dag, std::int64_t i) {
  const auto a = static_cast<std::int64_t>(arity_);
  // Needs increasing i from call to call, because the windows only slide forward. With a = 3, term
  // 2 loads up to position 4, term 3 then loads just 5, and a jump to term 10 loads 10 to 12,
  // pushing out all older elements.
  for (std::int64_t q = std::max(loadedPosition_ + 1, i); q <= i + a - 1; ++q) {
    std::copy(committedWindow_.begin() + 1, committedWindow_.end(), committedWindow_.begin());
    std::copy(currentWindow_.begin() + 1, currentWindow_.end(), currentWindow_.begin());
    committedWindow_.back() = listDataValueAt(*view_, q);
    currentWindow_.back() = view_->valueAt(q);
    loadedPosition_ = q;
  }
  // A position outside one of the ranges counts as 0 on that side, so an entering term is only
  // added and a leaving one only subtracted.
  const double oldTerm = oldStart_ <= i && i <= oldLast_ ? apply(dag, committedWindow_) : 0.0;
  const double newTerm = newStart_ <= i && i <= newLast_ ? apply(dag, currentWindow_) : 0.0;
  tentativeSum_.add(-oldTerm);
  tentativeSum_.add(newTerm);
}

void NodeListAdjSum::commit(Dag& dag, NodeIndex node) {
  committedSum_ = tentativeSum_;
  NodeValue<double>::commit(dag, node);
}

void NodeListAdjSum::rollback(Dag& dag, NodeIndex node) {
  // evaluate would restart from the committed sum anyway; this keeps tentativeSum() in agreement
  // with the node's value between moves.
  tentativeSum_ = committedSum_;
  NodeValue<double>::rollback(dag, node);
}

void NodeListAdjSum::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeListAdjSum::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  const NodeIndex range = kernel.child(node, 0);
  // The registration order fixes the slot numbers in adjacentSumStep: the range takes slots 0 and
  // 1, so the collection is 2, the function 3 and the result 4. Change both together.
  compiler.beginStep(node, adjacentSumStep);
  compiler.registerNode(kernel.child(range, 0));
  compiler.registerNode(kernel.child(range, 1));
  compiler.registerNode(kernel.child(node, 1));
  compiler.registerFunctionChild(kernel.child(node, 2));
  compiler.registerScalarOutput(node);
}

}  // namespace vorlan
