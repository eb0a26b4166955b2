/*
 * Applies a function along a domain in two settings: over the Dag, with tentative and committed
 * arrays, and as compiled steps running inside another function body. Number arrays go through an
 * argument window: prepareWindow fills it, call evaluates on it and stores the result as the next
 * previous value, so positions must be computed in ascending order. The pure variant copies
 * committed values where it can and moves the window past them to keep that order valid. Arrays of
 * arrays are recomputed whole and bind a view of one previous array instead.
 */
#include "localsearch/kernel/functions/NodeFunArray.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/arrays/NodeArrays.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;

constexpr std::uint8_t kFunArrayElementType = 1;
constexpr std::uint8_t kFunArrayPreviousType = 2;

// Tests the value class rather than the node kind, so a node that merely evaluates to a list
// qualifies as well as a list decision.
bool isFunArrayDomain(const KernelDag& k, NodeIndex node) noexcept {
  const auto c = static_cast<NodeValueType>(k.valueClass[node]);
  return c == NodeValueType::Interval || c == NodeValueType::List;
}

// The two values are the same number (NaN is never equal).
bool sameFunArrayValue(double a, double b) noexcept { return a == b; }

// Slots: domain, nested function, child #2 when the node has three
// children, then the node's vector and its record.
void funArrayStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t n = frame.model->nbChildren(node);
  // The output slot comes right after the children, so its index equals the child count: 2 without
  // an initial value, 3 with one.
  auto& out = *static_cast<UndefinableVector<double>*>(slots[n].value);
  out.values.clear();
  out.undefined = false;
  const CollectionData<double>* domain = asNumberView(slots[0].collection());
  if (domain == nullptr || domain->isUndefined()) {
    out.undefined = true;
    return;
  }
  CompiledSubDagFunction* f = slots[1].function();
  // The element cell, then the previous-value cell.
  double cells[2] = {0.0, n == 3 ? slots[2].scalar() : kNaN};
  // Addresses are bound, not values: writing to the cells inside the loop changes what the body
  // reads without binding again.
  if (f->parameterCount() >= 1) f->bindArgument(0, &cells[0]);
  if (f->parameterCount() >= 2) f->bindArgument(1, &cells[1]);
  const std::int64_t size = domain->size();
  for (std::int64_t i = 0; i < size; ++i) {
    cells[0] = domain->valueAt(i);
    const double t = f->evaluate(0, &frame);
    // Each result feeds the next call: for the domain 3, 5 with f(x, p) = x + p and an initial
    // value of 10, the array is 13, 18.
    cells[1] = t;
    out.values.push_back(t);
  }
}

// Slots as for funArrayStep; the node's vector holds arrays.
void arrayFunArrayStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t n = frame.model->nbChildren(node);
  auto& out = *static_cast<UndefinableVector<UndefinableVector<double>>*>(slots[n].value);
  out.values.clear();
  out.undefined = false;
  const CollectionData<double>* domain = asNumberView(slots[0].collection());
  if (domain == nullptr || domain->isUndefined()) {
    out.undefined = true;
    return;
  }
  CompiledSubDagFunction* f = slots[1].function();
  double element = 0.0;
  UndefinableVector<double> previous;
  // The view refers to `previous` itself, so assigning to that vector is enough to change what the
  // bound argument shows.
  CollectionData<double> previousView = CollectionData<double>::ofVector(VectorFields<double>{&previous});
  const bool usesPrevious = f->parameterCount() >= 2;
  if (usesPrevious) {
    const CollectionData<double>* initial = n == 3 ? asNumberView(slots[2].collection()) : nullptr;
    if (initial == nullptr || initial->isUndefined()) {
      // A missing or undefined initial array is handed to the first call as an undefined previous
      // array; the outer array stays defined.
      previous.undefined = true;
    } else {
      appendCollectionElements(*initial, previous.values);
    }
    f->bindArgument(1, static_cast<const CollectionDataBase*>(&previousView));
  }
  if (f->parameterCount() >= 1) f->bindArgument(0, &element);
  const std::int64_t size = domain->size();
  for (std::int64_t i = 0; i < size; ++i) {
    element = domain->valueAt(i);
    UndefinableVector<double> result;
    f->evaluateArray(result, &frame);
    // This copy has to precede the move below, which gives away the contents of `result`.
    if (usesPrevious) previous = result;
    out.values.push_back(std::move(result));
  }
}

// Parameters from `first` on receive no argument from a function array:
// they are bound to the context's unbound values, so that they read as
// undefined rather than as whatever another caller bound last.
void unbindExtraParameters(Dag& dag, NodeIndex function, std::uint32_t first) {
  const KernelDag& k = dag.kernel();
  CompiledSubDagFunction* body = dag.subDagContext().functionBody(function);
  if (body == nullptr) return;
  SubDagEvaluationContext& context = dag.subDagContext();
  for (std::uint32_t i = first; i < body->parameterCount(); ++i) {
    // The leading children of a function node are its parameters, so child i tells whether
    // parameter i expects a scalar cell or a collection.
    const bool scalar = k.valueClass[k.child(function, i)] == static_cast<std::uint8_t>(NodeValueType::Scalar);
    body->bindArgument(i, scalar ? static_cast<const void*>(context.unboundScalar())
                                 : static_cast<const void*>(context.unboundCollection()));
  }
}

}  // namespace

// The last child of a function node is its body, so f(x) has two children and f(x, p) has three.
// Array functions yield false here; NodeArrayFunArray counts their parameters itself.
bool functionUsesPrevious(const KernelDag& kernel, NodeIndex function) noexcept {
  const NodeKind k = kernel.kind[function];
  return k == kind::kExternal || (k == kind::kFunction && kernel.nbChildren(function) >= 3);
}

// --- NodeFunArrayBase ---

void NodeFunArrayBase::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  const std::string d = k.describeNode(node);
  if (n != 2 && n != 3) throw KernelError("Node " + d + " must have two or three children.");
  const NodeIndex domain = k.child(node, 0);
  if (listOnly_) {
    if (k.kind[domain] != kind::kList) throw KernelError("Child #0 of " + d + " must be a list.");
  } else if (!isFunArrayDomain(k, domain)) {
    throw KernelError("Child #0 of " + d + " must be an interval or a list.");
  }
  const NodeIndex f = k.child(node, 1);
  if (k.kind[f] != kind::kFunction && k.kind[f] != kind::kExternal) {
    throw KernelError("Child #1 of " + d + " must be a function.");
  }
  // A function that ignores the previous value may still come with a child #2, whose type is then
  // left unchecked.
  if (!functionUsesPrevious(k, f)) return;
  if (n != 3) throw KernelError("Node " + d + " uses 'prev' value so it must have three children.");
  if (!isScalar(k, k.child(node, 2))) throw KernelError("Child #2 of " + d + " must be an integer scalar.");
}

// Only the flag set for an undefined domain matters here; NaN elements do not make the node
// violated.
bool NodeFunArrayBase::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return tentativeUndefined_ && !dag.kernel().isFailable(node);
}

bool NodeFunArrayBase::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return committedUndefined_ && !dag.kernel().isFailable(node);
}

void NodeFunArrayBase::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, funArrayStep);
  // The registration order has to match the slots funArrayStep reads: domain, function, optional
  // initial value, output.
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerFunctionChild(kernel.child(node, 1));
  if (kernel.nbChildren(node) == 3) compiler.registerNode(kernel.child(node, 2));
  compiler.registerCollectionOutput(node);
}

// Committing the first evaluation gives NodePureFunArray an array to copy from in later
// evaluations.
void NodeFunArrayBase::init(Dag& dag, NodeIndex node) {
  evaluate(dag, node);
  commit(dag, node);
  bindView();
}

std::uint32_t NodeFunArrayBase::dimension(const Dag&, NodeIndex) const { return 1; }

// Has to run before each new scan, because the calls of an earlier scan leave their last result in
// the window. The window's size, one or two cells, is also what moveWindow and the pure evaluation
// use to tell whether the previous value matters.
void NodeFunArrayBase::prepareWindow(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const NodeIndex f = k.child(node, 1);
  args_.assign(1, 0.0);
  argumentTypes_.clear();
  if (functionUsesPrevious(k, f)) {
    args_.push_back(k.nbChildren(node) == 3 ? dag.tValue(k.child(node, 2)) : kNaN);
  }
  if (k.kind[f] == kind::kExternal) {
    argumentTypes_ = {kFunArrayElementType, kFunArrayPreviousType};
  } else {
    const std::uint32_t parameters = k.nbChildren(f) == 0 ? 0 : k.nbChildren(f) - 1;
    // The type list can be longer than the window: f(x, p, q) gets types 1, 2, 2 but only two
    // cells, and call passes the window's size as the argument count.
    for (std::uint32_t i = 0; i < parameters; ++i) {
      argumentTypes_.push_back(i == 0 ? kFunArrayElementType : kFunArrayPreviousType);
    }
    if (parameters > 2) unbindExtraParameters(dag, f, 2);
  }
}

// Changes the window as a side effect, so skipping or reordering elements would give later calls a
// wrong previous value. The counter also grows when isCorrectlyCommitted recomputes the array.
double NodeFunArrayBase::call(Dag& dag, NodeIndex function, double x) {
  args_[0] = x;
  ++calls_;
  const double t = evaluateExternalCall(dag, function, args_.data(), argumentTypes_.data(),
                                        static_cast<std::uint32_t>(args_.size()));
  moveWindow(t);
  return t;
}

// Expects the window to hold the value at position from - 1 already, or the initial value when
// `from` is 0; it does not set this up itself.
void NodeFunArrayBase::computeRange(Dag& dag, NodeIndex node, const CollectionData<double>& domain,
                                    std::int64_t from, std::int64_t to, std::vector<double>& out) {
  const NodeIndex f = dag.kernel().child(node, 1);
  for (std::int64_t i = from; i < to; ++i) out.push_back(call(dag, f, domain.valueAt(i)));
}

// --- NodeFunArray ---

void NodeFunArray::evaluate(Dag& dag, NodeIndex node) {
  prepareWindow(dag, node);
  const CollectionData<double>* domain = collectionDataOf<double>(dag, dag.kernel().child(node, 0));
  tentative_.clear();
  if (domain == nullptr || domain->isUndefined()) {
    tentativeUndefined_ = true;
  } else {
    computeRange(dag, node, *domain, 0, domain->size(), tentative_);
    tentativeUndefined_ = false;
  }
  // Set without comparing with the committed values, so an evaluation giving identical numbers
  // still marks the node as modified.
  modified_ = true;
}

void NodeFunArray::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// --- NodePureFunArray ---

void NodePureFunArray::childModified(Dag&, NodeIndex, std::uint32_t position, NodeIndex) {
  // Position 0 is the domain, whose changes evaluate locates one by one. A change of the function
  // or of the initial value can affect any element, and no list of positions describes it.
  if (position != 0) recomputeAll_ = true;
}

void NodePureFunArray::commit(Dag& dag, NodeIndex node) {
  NodeResizableArray<double>::commit(dag, node);
  // The flag belongs to a single move, so both commit and rollback clear it; left set, it would
  // make later evaluations recompute everything.
  recomputeAll_ = false;
}

void NodePureFunArray::rollback(Dag& dag, NodeIndex node) {
  NodeResizableArray<double>::rollback(dag, node);
  recomputeAll_ = false;
}

void NodePureFunArray::collectChangedPositions(const CollectionData<double>& list) {
  changed_.clear();
  switch (list.representation()) {
    case CollectionRepresentation::ListDecision:
      for (const ListChangeEntry& e : *list.listFields().entries) {
        // Entries with a negative position designate no place in the list and are skipped.
        if (e.position >= 0) changed_.push_back(e.position);
      }
      break;
    case CollectionRepresentation::VectorPair: {
      const VectorPairFields<double>& v = list.vectorPairFields();
      if (!*v.tentativeDiffers) break;
      const std::vector<double>& t = *v.tentative;
      const std::vector<double>& c = *v.committed;
      // The common part is compared by value and the longer array's tail is marked whole:
      // committed 4, 7, 9 against tentative 4, 8 gives positions 1 and 2.
      const std::size_t shorter = std::min(t.size(), c.size());
      for (std::size_t i = 0; i < shorter; ++i) {
        // A NaN on both sides counts as a change, which costs a call but cannot leave a stale
        // value.
        if (!sameFunArrayValue(t[i], c[i])) changed_.push_back(static_cast<std::int64_t>(i));
      }
      for (std::size_t i = shorter; i < std::max(t.size(), c.size()); ++i) {
        changed_.push_back(static_cast<std::int64_t>(i));
      }
      break;
    }
    case CollectionRepresentation::PointerArray: {
      const ModifiedPositions* modified = list.pointerArrayFields().modified;
      if (modified != nullptr) {
        for (std::uint32_t p : *modified) changed_.push_back(p);
      }
      break;
    }
    default: break;
  }
  // The walk in evaluate consumes positions in ascending order and groups neighbours into runs, so
  // disorder or duplicates would break it.
  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
}

void NodePureFunArray::copyCommitted(std::int64_t from, std::int64_t to) {
  // An empty stretch must leave the window alone: at position 0 it still holds the initial value,
  // and no committed element precedes it.
  if (to <= from) return;
  tentative_.insert(tentative_.end(), committed_.begin() + from, committed_.begin() + to);
  copied_ += static_cast<std::uint64_t>(to - from);
  // Acts as if the copied positions had been called, so that a computation starting at `to` sees
  // the value at to - 1.
  moveWindow(committed_[static_cast<std::size_t>(to - 1)]);
}

void NodePureFunArray::evaluate(Dag& dag, NodeIndex node) {
  prepareWindow(dag, node);
  copied_ = 0;
  tentative_.clear();
  modified_ = true;
  const CollectionData<double>* list = collectionDataOf<double>(dag, dag.kernel().child(node, 0));
  if (list == nullptr || list->isUndefined()) {
    tentativeUndefined_ = true;
    return;
  }
  tentativeUndefined_ = false;
  const std::int64_t n = list->size();
  if (n <= 0) return;
  // Without a defined, non-empty committed array, or after a change of the function or initial
  // value, there is nothing reliable to copy.
  if (committed_.empty() || committedUndefined_ || recomputeAll_) {
    computeRange(dag, node, *list, 0, n, tentative_);
    return;
  }
  const bool usesPrevious = args_.size() > 1;
  const auto m = static_cast<std::int64_t>(committed_.size());
  // Only positions present in both arrays can be reused. With n = 5 and m = 3 the loop covers 0 to
  // 2, and the call after it computes 3 and 4.
  const std::int64_t s = std::min(n, m);
  collectChangedPositions(*list);
  std::size_t r = 0;
  std::int64_t p = 0;  // positions below p are done
  for (;;) {
    // The next changed position, clipped to s; with no change left, the unchanged stretch runs to
    // s and the loop ends after handling it.
    const std::int64_t runStart = r < changed_.size() ? std::min(changed_[r], s) : s;
    if (p == 0 || !usesPrevious) {
      // Nothing before the stretch changed that its values depend on.
      copyCommitted(p, runStart);
    } else {
      // The previous value re-converges once a recomputed value equals the
      // committed one at the same position.
      std::int64_t j = p;
      // Take f(x, p) = max(x, p), initial value 0 and list 5, 3, 6, 2, committed as 5, 5, 6, 6. If
      // the first element becomes 4, position 0 gives 4, position 1 gives 4 and still differs,
      // position 2 gives 6 and matches, so position 3 is copied. A NaN never matches, so
      // recomputation goes on past it.
      while (j < runStart && !sameFunArrayValue(tentative_[static_cast<std::size_t>(j - 1)],
                                                committed_[static_cast<std::size_t>(j - 1)])) {
        computeRange(dag, node, *list, j, j + 1, tentative_);
        ++j;
      }
      copyCommitted(j, runStart);
    }
    if (runStart >= s) break;
    std::int64_t runEnd = runStart;
    // Gathers consecutive positions into one run: changes at 2, 3 and 7 give [2, 4) and later [7,
    // 8).
    while (r < changed_.size() && changed_[r] == runEnd) {
      ++r;
      ++runEnd;
    }
    // A run may reach beyond s when the list changed length. Without the clip, a grown list would
    // have tail positions computed twice, and a shrunk one would be read past its end.
    runEnd = std::min(runEnd, s);
    computeRange(dag, node, *list, runStart, runEnd, tentative_);
    p = runEnd;
  }
  // The window holds the value at m - 1 at this point, left by the last copy or call of the loop,
  // so the scan simply continues.
  if (m < n) computeRange(dag, node, *list, m, n, tentative_);
}

bool NodePureFunArray::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  // Outside a move, the tentative array must be empty and the modified flag clear.
  if (!tentative_.empty() || modified_) return false;
  const CollectionData<double>* list = collectionDataOf<double>(dag, dag.kernel().child(node, 0));
  if (list == nullptr || list->isUndefined()) return committedUndefined_ && committed_.empty();
  if (committedUndefined_) return false;
  // Restarts the scan from the initial value. Results go to scratch_, so the arrays stay
  // untouched, although the window and the call counter do change.
  prepareWindow(dag, node);
  scratch_.clear();
  computeRange(dag, node, *list, 0, list->size(), scratch_);
  if (scratch_.size() != committed_.size()) return false;
  for (std::size_t i = 0; i < scratch_.size(); ++i) {
    if (!sameFunArrayValue(scratch_[i], committed_[i])) return false;
  }
  return true;
}

void NodePureFunArray::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// --- NodeArrayFunArray ---

NodeArrayFunArray::NodeArrayFunArray()
    : previousView_(CollectionData<double>::ofVector(VectorFields<double>{&previous_})) {}

void NodeArrayFunArray::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  const std::string d = k.describeNode(node);
  if (n != 2 && n != 3) throw KernelError("Node " + d + " must have two or three children.");
  if (!isFunArrayDomain(k, k.child(node, 0))) throw KernelError("Child #0 of " + d + " must be an interval or a list.");
  const NodeIndex g = k.child(node, 1);
  if (k.kind[g] != kind::kArrayFunction) throw KernelError("Child #1 of " + d + " must be an array function.");
  // Fewer than three children means at most one parameter, so no previous array is needed and
  // child #2 is not examined.
  if (k.nbChildren(g) < 3) return;
  if (n != 3) throw KernelError("Node " + d + " uses 'prev' value so it must have three children.");
  const NodeIndex parameter = k.child(g, 1);
  if (k.kind[parameter] != kind::kArrayFunArg) {
    throw KernelError("Child " + std::to_string(parameter) + " of " + k.describeNode(g) +
                      " must be an array function argument.");
  }
  if (!isNumericArrayKind(k.kind[k.child(node, 2)])) throw KernelError("Child #2 of " + d + " must be a 1D array.");
}

void NodeArrayFunArray::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const NodeIndex g = k.child(node, 1);
  const std::uint32_t parameters = k.nbChildren(g) == 0 ? 0 : k.nbChildren(g) - 1;
  const bool usesPrevious = parameters >= 2;
  currentElement_ = 0.0;
  if (usesPrevious) {
    // Rebuilt at each evaluation, since the preceding scan left its last element array here
    // instead of the initial one.
    previous_.values.clear();
    const CollectionData<double>* initial = collectionDataOf<double>(dag, k.child(node, 2));
    previous_.undefined = initial == nullptr || initial->isUndefined();
    if (!previous_.undefined) appendCollectionElements(*initial, previous_.values);
  }
  tentative_.clear();
  modified_ = true;
  const CollectionData<double>* domain = collectionDataOf<double>(dag, k.child(node, 0));
  if (domain == nullptr || domain->isUndefined()) {
    tentativeUndefined_ = true;
    return;
  }
  CompiledSubDagFunction* body = dag.subDagContext().functionBody(g);
  if (parameters > 2) unbindExtraParameters(dag, g, 2);
  const std::int64_t size = domain->size();
  for (std::int64_t i = 0; i < size; ++i) {
    currentElement_ = domain->valueAt(i);
    UndefinableVector<double> result;
    // Without a compiled body, each element is an undefined array, but the outer array keeps the
    // domain's length and stays defined.
    if (body == nullptr) {
      result.undefined = true;
    } else {
      // Bound again for each element, so the body reads this node's cells even if another caller
      // has bound its own in between.
      if (parameters >= 1) body->bindArgument(0, &currentElement_);
      if (usesPrevious) body->bindArgument(1, static_cast<const CollectionDataBase*>(&previousView_));
      body->evaluateArray(result, nullptr);
    }
    // Copied into the member that previousView_ refers to, before the next line moves `result`
    // away.
    if (usesPrevious) previous_ = result;
    tentative_.push_back(std::move(result));
  }
  tentativeUndefined_ = false;
}

void NodeArrayFunArray::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeArrayFunArray::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The step must be the array version: funArrayStep would treat the output slot as a vector of
  // numbers, while this node's output holds arrays.
  compiler.beginStep(node, arrayFunArrayStep);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerFunctionChild(kernel.child(node, 1));
  if (kernel.nbChildren(node) == 3) compiler.registerNode(kernel.child(node, 2));
  compiler.registerCollectionOutput(node);
}

void NodeArrayFunArray::init(Dag& dag, NodeIndex node) {
  evaluate(dag, node);
  commit(dag, node);
  bindView();
}

// One more than for number arrays, as each element is itself a one-dimensional array.
std::uint32_t NodeArrayFunArray::dimension(const Dag&, NodeIndex) const { return 2; }

}  // namespace vorlan
