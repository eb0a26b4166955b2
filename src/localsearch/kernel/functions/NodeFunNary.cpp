/*
 * Folds a function over the elements of a collection and keeps the result up to date from move to
 * move. evaluate copies the committed accumulator, then folds only the added and removed elements,
 * or the changed array cells when the function is an array lookup, or everything again when
 * neither is possible. Changes to the position index stay pending until commit applies them, so
 * rollback just drops them. init chooses which paths are available, and the compiled step folds in
 * full without any of this state.
 */
#include "localsearch/kernel/functions/NodeFunNary.h"

#include <memory>
#include <type_traits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/evaluation/CommittedReads.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/collections/FoldSupport.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Named apart: unity builds batch this file with others that have helpers
// of the same names.
namespace fun_nary_detail {

using numeric_constants::kNaN;

using fold_support::isCurrentlyUndefined;
using fold_support::isIterableClass;
using fold_support::resolveAliases;

bool isDecisionKind(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kSet || k == kind::kList;
}

// Some node below `root` (root included) is a decision.
bool dependsOnDecision(const KernelDag& kernel, NodeIndex root) {
  // An explicit stack instead of recursion, so a deep graph does not use up the call stack.
  std::vector<NodeIndex> stack{root};
  std::vector<bool> seen(kernel.nbNodes, false);
  while (!stack.empty()) {
    const NodeIndex n = stack.back();
    stack.pop_back();
    // A node with several parents can be pushed more than once before it is first popped; it is
    // expanded only the first time.
    if (seen[n]) continue;
    seen[n] = true;
    if (isDecisionKind(kernel.kind[n])) return true;
    for (NodeIndex c : kernel.childrenOf(n)) stack.push_back(c);
  }
  return false;
}

// The elements of the collections that compiled steps are folding, on one
// stack per thread: a function body that folds again pushes above.
thread_local std::vector<double> stepElements;

template <class T, class Cumulator>
void funNaryStep(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
  double& out = slots[2].scalarCell();
  const CollectionDataBase* collection = slots[0].collection();
  const CollectionData<double>* view =
      collection == nullptr ? nullptr : resolveAliases(asNumberView(collection), false);
  if (collection == nullptr || ValueSource::isUndefined(*collection) || isCurrentlyUndefined(view)) {
    out = kNaN;
    return;
  }
  std::vector<double>& elements = stepElements;
  // Marks where this fold's elements begin. It is an index because a nested fold may reallocate
  // the vector.
  const std::size_t base = elements.size();
  struct Pop {
    std::vector<double>& elements;
    std::size_t base;
    // Cuts the stack back to its former height on every exit, so an enclosing fold sees its own
    // elements unchanged.
    ~Pop() { elements.resize(base); }
  } pop{elements, base};
  // The elements are copied before the first call, so the loop does not walk the collection while
  // function bodies run.
  appendCollectionElements(*view, elements);
  CompiledSubDagFunction* f = slots[1].function();
  Cumulator c;
  c.reset();
  double argument = 0.0;
  for (std::size_t i = base; i < elements.size(); ++i) {
    // Rebound at every element: a nested call may have bound it elsewhere.
    argument = elements[i];
    f->bindArguments(&argument, 1);
    c.add(f->evaluate(0, &frame));
  }
  out = c.value();
}

}  // namespace fun_nary_detail


// Recognises functions of the form x -> A[g(x)], where A is an array node of scalars and g an
// integer expression. `array` and `index` may be null and are written only on success.
bool isArrayLookupFunction(const KernelDag& kernel, NodeIndex function, NodeIndex* array, NodeIndex* index) {
  // Two children mean one parameter followed by the body.
  if (kernel.kind[function] != kind::kFunction || kernel.nbChildren(function) != 2) return false;
  const NodeIndex parameter = kernel.child(function, 0);
  const NodeIndex body = kernel.child(function, 1);
  if (kernel.kind[parameter] != kind::kFunArg) return false;
  if (kernel.kind[body] != kind::kAt || kernel.nbChildren(body) != 2) return false;
  const NodeIndex a = kernel.child(body, 0);
  const NodeIndex g = kernel.child(body, 1);
  if (kernel.kind[a] != kind::kArray) return false;
  for (NodeIndex c : kernel.childrenOf(a)) {
    if (!isScalar(kernel, c)) return false;
  }
  // g must not depend on a decision because the index files each element under g(x). If a move
  // could change g, the recorded positions would no longer be those that the elements read.
  if (!isIntegerScalar(kernel, g) || fun_nary_detail::dependsOnDecision(kernel, g)) return false;
  if (array != nullptr) *array = a;
  if (index != nullptr) *index = g;
  return true;
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, " must have two children.");
  if (!fun_nary_detail::isIterableClass(k.valueClass[k.child(node, 0)])) throwChildError(k, node, "Child #0 of ", " must be iterable.");
  if (k.kind[k.child(node, 1)] != kind::kFunction) throwChildError(k, node, "Child #1 of ", " must be a function.");
}

template <class T, class Cumulator>
double NodeFunNary<T, Cumulator>::apply(Dag& dag, double x) const {
  return evaluateExternalCall(dag, function_, &x, &kArgumentType, 1);
}

template <class T, class Cumulator>
std::int64_t NodeFunNary<T, Cumulator>::lookupPosition(Dag&, double x) const {
  // Null means that g is the parameter itself, so element 4 reads position 4. With g(x) = x + 1
  // the compiled function gives 5.
  if (indexFunction_ == nullptr) return toInt64Saturated(x);
  double argument = x;
  indexFunction_->bindArguments(&argument, 1);
  return toInt64Saturated(indexFunction_->evaluate(0, nullptr));
}

template <class T, class Cumulator>
double NodeFunNary<T, Cumulator>::computeTValue(Dag& dag, NodeIndex) {
  if (fun_nary_detail::isCurrentlyUndefined(view_)) return numeric_constants::kNaN;
  // A separate accumulator, so the tentative counts and pending records are not touched.
  Cumulator c;
  c.reset();
  view_->forEachElement([&](double x) { c.add(apply(dag, x)); });
  return c.value();
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::evaluateFull(Dag& dag, NodeIndex) {
  tentative_.reset();
  pendingInserts_.clear();
  pendingRemovals_.clear();
  // The inserts recorded below describe the whole collection, so the old index must be emptied
  // before they are applied.
  rebuildIndex_ = true;
  if (fun_nary_detail::isCurrentlyUndefined(view_)) {
    // With no inserts pending, a commit of this state leaves the index empty.
    tentative_.add(numeric_constants::kNaN);
    return;
  }
  view_->forEachElement([&](double x) {
    tentative_.add(apply(dag, x));
    if (lookup_) pendingInserts_.push_back({lookupPosition(dag, x), toInt64Saturated(x)});
  });
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::foldUndefined() {
  // Added on top of the committed copy; the changes of the move are not folded, as the collection
  // has no elements to walk.
  tentative_.add(numeric_constants::kNaN);
  pendingInserts_.clear();
  pendingRemovals_.clear();
  rebuildIndex_ = true;
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::addElements(Dag& dag) {
  view_->forEachAdded([&](double x) {
    // Correct only while the function is not dirty: the elements already folded must still have
    // the values they were added with.
    tentative_.add(apply(dag, x));
    if (lookup_) pendingInserts_.push_back({lookupPosition(dag, x), toInt64Saturated(x)});
  });
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::removeElements(Dag& dag) {
  view_->forEachRemoved([&](double x) {
    // The value to take out is recomputed, not stored. It equals the one added earlier because
    // this path runs only when the function is unchanged.
    tentative_.remove(apply(dag, x));
    if (lookup_) pendingRemovals_.push_back({lookupPosition(dag, x), toInt64Saturated(x)});
  });
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::applyArrayChanges() {
  const PointerArrayFields& a = arrayView_->pointerArrayFields();
  // The index still describes the committed elements here, since this move's inserts and removals
  // are only pending. Each modified cell therefore reaches exactly the committed elements filed
  // under it, and cells that none of them reads are skipped.
  for (std::uint32_t j : *a.modified) {
    const auto at = positionIndex_.find(j);
    if (at == positionIndex_.end()) continue;
    const double before = listDataValueAt(*arrayView_, j);
    const double now = arrayView_->valueAt(j);
    for (const auto& [element, count] : at->second) {
      // The new value first: a better extreme replacing the old one keeps
      // the record trusted.
      for (std::uint32_t m = 0; m < count; ++m) {
        tentative_.add(now);
        tentative_.remove(before);
      }
    }
  }
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::addLookupElements(Dag& dag) {
  view_->forEachAdded([&](double x) {
    const std::int64_t k = lookupPosition(dag, x);
    // New elements are not in the index, so applyArrayChanges did not touch them and they take the
    // current value directly.
    tentative_.add(arrayView_->valueAt(k));
    pendingInserts_.push_back({k, toInt64Saturated(x)});
  });
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::removeLookupElements(Dag& dag) {
  // Every committed element already reads A's current value.
  view_->forEachRemoved([&](double x) {
    const std::int64_t k = lookupPosition(dag, x);
    // Must run after applyArrayChanges. With a sum of 10 and a cell going from 4 to 6, that step
    // gives 12 and removing its reader takes off 6, leaving 6, the same as 10 - 4. In the other
    // order the exchange would still be correct in total only for exact sums.
    tentative_.remove(arrayView_->valueAt(k));
    pendingRemovals_.push_back({k, toInt64Saturated(x)});
  });
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::evaluate(Dag& dag, NodeIndex node) {
  // Each evaluation starts from the committed state, so that a node
  // evaluated twice in one move folds the move's changes once.
  tentative_ = committed_;
  pendingInserts_.clear();
  pendingRemovals_.clear();
  rebuildIndex_ = false;
  bool updated = false;
  // Folding changes needs both a collection whose changes can be walked and a committed
  // accumulator that accepts them; otherwise the full path below runs.
  if (fold_support::mayFoldChanges(view_, tentative_)) {
    // With the function unchanged, only elements entering or leaving matter. With a dirty
    // function, just the lookup form can tell which elements are affected, through the modified
    // cells.
    if (!dag.isDirty(function_)) {
      lastPath_ = Path::Changes;
      if (fun_nary_detail::isCurrentlyUndefined(view_)) {
        foldUndefined();
      } else {
        addElements(dag);
        removeElements(dag);
      }
      updated = true;
    } else if (lookup_ && arrayView_ != nullptr) {
      lastPath_ = Path::Lookup;
      if (fun_nary_detail::isCurrentlyUndefined(view_)) {
        foldUndefined();
      } else {
        // The order matters: committed elements move to the array's current values first, and
        // removals then subtract those values.
        applyArrayChanges();
        addLookupElements(dag);
        removeLookupElements(dag);
      }
      updated = true;
    }
  }
  // Removing a value can leave an accumulator unable to tell its result, for instance when an
  // extreme is taken out. evaluateFull resets the accumulator and the pending lists, so nothing of
  // the partial fold remains.
  if (!updated || !tentative_.isTrusted()) {
    lastPath_ = Path::Full;
    evaluateFull(dag, node);
  }
  dag.values(node).tValue = tentative_.value();
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::flushPositionIndex() {
  if (rebuildIndex_) positionIndex_.clear();
  for (const IndexRecord& r : pendingInserts_) {
    // An undefined position names no cell of the array, so there is no later change to follow for
    // it.
    if (r.position == kIntUndefined) continue;
    // Counts occurrences, since one element can be recorded several times at a position: element 7
    // recorded twice at position 3 gives a count of 2.
    ++positionIndex_[r.position][r.element];
  }
  for (const IndexRecord& r : pendingRemovals_) {
    if (r.position == kIntUndefined) continue;
    const auto at = positionIndex_.find(r.position);
    if (at == positionIndex_.end()) continue;
    const auto entry = at->second.find(r.element);
    if (entry == at->second.end()) continue;
    // The entry goes when its last occurrence does, and the position goes with its last entry, so
    // a position found in the index has at least one reader.
    if (--entry->second == 0) {
      at->second.erase(entry);
      if (at->second.empty()) positionIndex_.erase(at);
    }
  }
  pendingInserts_.clear();
  pendingRemovals_.clear();
  rebuildIndex_ = false;
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::init(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  view_ = collectionDataOf<double>(dag, k.child(node, 0));
  function_ = k.child(node, 1);
  NodeIndex array = 0;
  NodeIndex index = 0;
  lookup_ = isArrayLookupFunction(k, function_, &array, &index);
  arrayView_ = nullptr;
  indexFunction_ = nullptr;
  if (lookup_) {
    const CollectionData<double>* a = collectionDataOf<double>(dag, array);
    // applyArrayChanges needs the list of modified cells. Without it arrayView_ stays null, and a
    // dirty function leads to the full path.
    if (a != nullptr && a->representation() == CollectionRepresentation::PointerArray &&
        a->pointerArrayFields().modified != nullptr) {
      arrayView_ = a;
    }
    const NodeIndex parameter = k.child(function_, 0);
    // When g is the bare parameter nothing is compiled, and lookupPosition uses the element
    // itself.
    if (index != parameter) {
      SubDagFunctionBuilderFromParams builder(k);
      builder.reset();
      builder.addParameter(parameter);
      builder.addRoot(index);
      const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
      indexFunction_ = dag.subDagContext().getOrCompileSubDagFunction(*definition);
    }
  }
  const double v = computeTValue(dag, node);
  dag.values(node) = ValuePair{v, v};
  // Comes after the lookup setup because it records positions through lookup_ and indexFunction_.
  // It repeats the fold of computeTValue, this time filling tentative_ and the pending inserts.
  evaluateFull(dag, node);
  committed_ = tentative_;
  // evaluateFull asked for a rebuild, so entries left from an earlier init are cleared before the
  // new ones go in.
  flushPositionIndex();
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::commit(Dag& dag, NodeIndex node) {
  // Accumulator and index advance together, so the next evaluate starts from counts and positions
  // that describe the same elements.
  committed_ = tentative_;
  flushPositionIndex();
  NodeValue<T>::commit(dag, node);
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::rollback(Dag& dag, NodeIndex node) {
  tentative_ = committed_;
  // The index itself needs no repair, as evaluate never writes to it. Clearing the rebuild flag
  // matters too: a later flush would otherwise empty an index that is still valid.
  pendingInserts_.clear();
  pendingRemovals_.clear();
  rebuildIndex_ = false;
  NodeValue<T>::rollback(dag, node);
}

template <class T, class Cumulator>
void NodeFunNary<T, Cumulator>::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                 SubDagFunctionCompiler& compiler) {
  // The step reads slots 0 and 1 and writes slot 2, so the registrations below must keep this
  // order.
  compiler.beginStep(node, fun_nary_detail::funNaryStep<T, Cumulator>);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerFunctionChild(kernel.child(node, 1));
  compiler.registerScalarOutput(node);
}

template <class T, class Cumulator>
double NodeFunNary<T, Cumulator>::intViolation(const Dag& dag, NodeIndex node) const {
  // Logical folds measure violation from their counts, here the committed ones to match the
  // committed value; the other folds use the rule of the base class.
  if constexpr (fold_support::kIsLogicalFold<Cumulator>) {
    return fold_support::logicalFoldViolation(dag.kernel(), node, dag.value(node), committed_);
  } else {
    return NodeValue<T>::intViolation(dag, node);
  }
}

template <class T, class Cumulator>
double NodeFunNary<T, Cumulator>::intTentativeViolation(const Dag& dag, NodeIndex node) const {
  if constexpr (fold_support::kIsLogicalFold<Cumulator>) {
    return fold_support::logicalFoldViolation(dag.kernel(), node, dag.tValue(node), tentative_);
  } else {
    return NodeValue<T>::intTentativeViolation(dag, node);
  }
}

template <class T>
void NodeFunSum<T>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

// Each class overrides accept itself so that *this has its own type when the visitor's overload is
// chosen.
void NodeFunProduct::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeFunMin::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeFunMax::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeFunAnd::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeFunOr::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeFunXor::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// The member templates are defined in this source file, so other sources can link only against the
// instantiations listed here; a new accumulator needs its own line.
template class NodeFunNary<long long, SumCumulator<long long>>;
template class NodeFunNary<double, SumCumulator<double>>;
template class NodeFunNary<double, ProductIncrementalCumulator>;
template class NodeFunNary<double, MinCumulator>;
template class NodeFunNary<double, MaxCumulator>;
template class NodeFunNary<double, AndCumulator>;
template class NodeFunNary<double, OrCumulator>;
template class NodeFunNary<double, XorCumulator>;
// The base that NodeFunConflictCount derives from, separate from the double version above.
template class NodeFunNary<long long, AndCumulator>;
template class NodeFunSum<long long>;
template class NodeFunSum<double>;

}  // namespace vorlan
