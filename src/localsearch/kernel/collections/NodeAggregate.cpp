/*
 * Keeps the fold of one collection up to date while moves change it, and offers the same fold to
 * compiled function bodies. init looks up the child's view and fills both records; evaluate
 * restarts from committed_, folds in the listed changes or else the whole collection, and writes
 * the tentative value; commit and rollback then copy one record over the other along with the
 * node's value. A compiled function uses none of that state: aggregateStep calls evaluateInFrame,
 * which starts from an empty record on each call.
 */
#include "localsearch/kernel/collections/NodeAggregate.h"

#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/collections/FoldSupport.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;

using fold_support::isCurrentlyUndefined;
using fold_support::isIterableClass;
using fold_support::resolveAliases;

// The slot numbers follow the order of registration in registerInSubDag: the collection child is
// registered first (slot 0), the scalar output second (slot 1). Changing that order means changing
// these indices too.
template <class T, class Cumulator>
void aggregateStep(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
  slots[1].scalarCell() = NodeAggregateNary<T, Cumulator>::evaluateInFrame(frame, slots[0].collection());
}

}  // namespace

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  // The count comes first because the next check reads child 0.
  checkChildCount(k, node, 1, " must have one child.");
  if (!isIterableClass(k.valueClass[k.child(node, 0)])) throwChildError(k, node, "Child #0 of ", " must be iterable.");
}

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::foldAll(const CollectionData<double>& collection, Cumulator& cumulator) {
  collection.forEachElement([&cumulator](double x) { cumulator.add(x); });
}

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::foldAdded(const CollectionData<double>& collection, Cumulator& cumulator) {
  collection.forEachAdded([&cumulator](double x) { cumulator.add(x); });
}

// An element that leaves is taken back out of the record, which can cost the record its trust:
// once the smallest element is gone, a minimum alone does not tell the next smallest. Callers
// therefore test isTrusted after this fold.
template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::foldRemoved(const CollectionData<double>& collection, Cumulator& cumulator) {
  collection.forEachRemoved([&cumulator](double x) { cumulator.remove(x); });
}

template <class T, class Cumulator>
double NodeAggregateNary<T, Cumulator>::evaluateInFrame(const EvaluationFrame& frame,
                                                        const CollectionDataBase* collection) {
  // The collection itself is tested before its number view is taken; the second test below catches
  // a null view and an interval without a finite end.
  if (collection == nullptr || ValueSource::isUndefined(*collection)) return kNaN;
  const CollectionData<double>* view = resolveAliases(asNumberView(collection), false);
  if (isCurrentlyUndefined(view)) return kNaN;
  Cumulator c;
  c.reset();
  if (view->representation() == CollectionRepresentation::ChildrenArray) {
    // An array node of the body: its children's values as this call sees
    // them.
    for (NodeIndex child : frame.model->childrenOf(view->childrenArrayFields().node)) {
      // The elements are read through the frame, not from the nodes, so that they are the values
      // of this call.
      c.add(EvaluationFrame::scalarValue(&frame, child));
    }
  } else {
    foldAll(*view, c);
  }
  return c.value();
}

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::refold() {
  tentative_.reset();
  // The undefined case adds a NaN term, so the record itself carries the undefined value that
  // evaluate reads back with value().
  if (isCurrentlyUndefined(view_)) {
    tentative_.add(kNaN);
  } else {
    foldAll(*view_, tentative_);
  }
}

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::evaluate(Dag& dag, NodeIndex node) {
  // Each evaluation starts from the committed record, so that a node
  // evaluated twice in one move does not fold the move's changes twice.
  tentative_ = committed_;
  // For a sum with committed elements 2 and 5, a move that brings in 4 and takes out 2 gives 7 + 4
  // - 2 = 9 without visiting the 5.
  if (fold_support::mayFoldChanges(view_, tentative_)) {
    if (isCurrentlyUndefined(view_)) {
      tentative_.add(kNaN);
    } else {
      foldAdded(*view_, tentative_);
      foldRemoved(*view_, tentative_);
    }
    // Trust is tested again because the changes just folded may have destroyed it. The
    // half-updated record is then dropped: refold resets it before folding the current elements.
    if (tentative_.isTrusted()) {
      refolded_ = false;
      dag.values(node).tValue = tentative_.value();
      return;
    }
  }
  refolded_ = true;
  refold();
  dag.values(node).tValue = tentative_.value();
}

// Works on tentative_, not on a local record, because init copies that record into committed_
// right after the call. With an undefined child it returns NaN and leaves the record empty,
// without the NaN term that refold adds.
template <class T, class Cumulator>
double NodeAggregateNary<T, Cumulator>::computeTValue(Dag&, NodeIndex) {
  tentative_.reset();
  if (isCurrentlyUndefined(view_)) return kNaN;
  foldAll(*view_, tentative_);
  return tentative_.value();
}

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::init(Dag& dag, NodeIndex node) {
  // The view is looked up once here and reused by the later folds, so init must run before
  // evaluate.
  view_ = collectionDataOf<double>(dag, dag.kernel().child(node, 0));
  const double v = computeTValue(dag, node);
  dag.values(node) = ValuePair{v, v};
  committed_ = tentative_;
}

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::commit(Dag& dag, NodeIndex node) {
  // The record and the node's value must advance together: the next evaluate folds its changes on
  // top of committed_, and intViolation reads the committed value and this record side by side.
  committed_ = tentative_;
  NodeValue<T>::commit(dag, node);
}

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::rollback(Dag& dag, NodeIndex node) {
  tentative_ = committed_;
  NodeValue<T>::rollback(dag, node);
}

template <class T, class Cumulator>
void NodeAggregateNary<T, Cumulator>::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                       SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, aggregateStep<T, Cumulator>);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerScalarOutput(node);
}

template <class T, class Cumulator>
double NodeAggregateNary<T, Cumulator>::intViolation(const Dag& dag, NodeIndex node) const {
  if constexpr (fold_support::kIsLogicalFold<Cumulator>) {
    // The committed value goes with the committed record here, and the tentative value with the
    // tentative record in intTentativeViolation; mixing them would count the broken elements of
    // another state.
    return fold_support::logicalFoldViolation(dag.kernel(), node, dag.value(node), committed_);
  } else {
    return NodeValue<T>::intViolation(dag, node);
  }
}

template <class T, class Cumulator>
double NodeAggregateNary<T, Cumulator>::intTentativeViolation(const Dag& dag, NodeIndex node) const {
  if constexpr (fold_support::kIsLogicalFold<Cumulator>) {
    return fold_support::logicalFoldViolation(dag.kernel(), node, dag.tValue(node), tentative_);
  } else {
    return NodeValue<T>::intTentativeViolation(dag, node);
  }
}

// Each final class repeats this one-line body because the overload of visit is chosen by the
// static type of *this; in the shared base the visitor would see only NodeAggregateNary.
template <class T>
void NodeAggregateSum<T>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

void NodeAggregateProduct::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeAggregateMin::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeAggregateMax::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeAggregateAnd::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeAggregateOr::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeAggregateXor::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// The member templates are defined in this source file and the header declares these
// instantiations extern, so a new cumulator or value type needs a line in both places to link.
template class NodeAggregateNary<long long, SumCumulator<long long>>;
template class NodeAggregateNary<double, SumCumulator<double>>;
template class NodeAggregateNary<double, ProductIncrementalCumulator>;
template class NodeAggregateNary<double, MinCumulator>;
template class NodeAggregateNary<double, MaxCumulator>;
template class NodeAggregateNary<double, AndCumulator>;
template class NodeAggregateNary<double, OrCumulator>;
template class NodeAggregateNary<double, XorCumulator>;
template class NodeAggregateSum<long long>;
template class NodeAggregateSum<double>;

}  // namespace vorlan
