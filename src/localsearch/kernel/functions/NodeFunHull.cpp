/*
 * Folds the intervals returned by a function over a collection into one covering interval.
 * HullFold holds the fold rules, which the Dag path in compute and the compiled path in
 * funHullStep share, so the two must treat absent and undefined results alike. init finds the
 * collection view that compute reads, and has to run before evaluate or isCorrectlyCommitted.
 */
#include "localsearch/kernel/functions/NodeFunHull.h"

#include <cmath>
#include <limits>
#include <vector>

#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/collections/FoldSupport.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/scalar/SignedZero.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Named apart: unity builds batch this file with others.
namespace fun_hull_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The accumulator; NaN is sticky.
struct HullFold {
  // The infinities are neutral: the first present interval replaces both, and an untouched fold
  // keeps start above end, the form of an empty hull.
  double start = kInf;
  double end = -kInf;
  bool seen = false;

  void undefined() noexcept {
    // NaN stays once stored, because `c.start < start` and `c.end > end` are false when the right
    // side is NaN.
    start = end = numeric_constants::kNaN;
    seen = true;
  }
  // false once the hull is undefined: nothing can change it any more.
  bool add(const IntervalCell& c) noexcept {
    // Tested before presence, so a NaN bound makes the hull undefined even when the interval is
    // flagged absent.
    if (std::isnan(c.start) || std::isnan(c.end)) {
      undefined();
      return false;
    }
    // Gaps are covered too: 2 to 5 and 8 to 9 give 2 to 9.
    if (c.present) {
      if (c.start < start) start = c.start;
      if (c.end > end) end = c.end;
      seen = true;
    }
    return true;
  }
  // One bound is enough, since undefined() sets both and add never stores a NaN.
  bool isUndefined() const noexcept { return std::isnan(start); }
};

// The elements of the collections that compiled steps are folding, on one
// stack per thread: a function body that folds again pushes above.
thread_local std::vector<double> stepElements;

// Slots: the collection, the nested interval function, the node's cell.
void funHullStep(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
  auto& out = *static_cast<IntervalCell*>(slots[2].value);
  const CollectionDataBase* collection = slots[0].collection();
  const CollectionData<double>* view = collection == nullptr || ValueSource::isUndefined(*collection)
                                           ? nullptr
                                           : fold_support::resolveAliases(asNumberView(collection), false);
  HullFold fold;
  if (fold_support::isCurrentlyUndefined(view)) {
    fold.undefined();
  } else {
    std::vector<double>& elements = stepElements;
    // An index and not a pointer, because a nested fold may grow the vector and move its storage.
    const std::size_t base = elements.size();
    struct Pop {
      std::vector<double>& elements;
      std::size_t base;
      // Runs on every exit, an exception included, so the enclosing fold finds its own elements on
      // top again.
      ~Pop() { elements.resize(base); }
    } pop{elements, base};
    appendCollectionElements(*view, elements);
    CompiledSubDagFunction* f = slots[1].function();
    double argument = 0.0;
    for (std::size_t i = base; i < elements.size(); ++i) {
      // Rebound at every element: a nested call may have bound it elsewhere.
      argument = elements[i];
      f->bindArguments(&argument, 1);
      // Leaves at the first undefined result, as no later interval can change the hull.
      if (!fold.add(f->evaluateInterval(&frame))) break;
    }
  }
  out = IntervalCell{fold.start, fold.end, NodeInterval::presenceOf(fold.start, fold.end)};
}

// NaN never equals itself, so two undefined bounds need their own test to count as the same.
bool sameBound(double a, double b) noexcept { return sameValue(a, b) || (std::isnan(a) && std::isnan(b)); }

}  // namespace fun_hull_detail

void NodeFunHull::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, " must have two children.");
  if (!fold_support::isIterableClass(k.valueClass[k.child(node, 0)])) {
    throwChildError(k, node, "Child #0 of ", " must be iterable.");
  }
  if (k.kind[k.child(node, 1)] != kind::kIntervalFunction) {
    throwChildError(k, node, "Child #1 of ", " must be an interval function.");
  }
}

FunHullResult NodeFunHull::compute(Dag& dag, NodeIndex node) const {
  fun_hull_detail::HullFold fold;
  // A null view and an undefined collection both take the undefined branch; the other branch
  // dereferences the view.
  const CollectionData<double>* view = collection_ == nullptr || ValueSource::isUndefined(*collection_)
                                           ? nullptr
                                           : fold_support::resolveAliases(collection_, false);
  if (fold_support::isCurrentlyUndefined(view)) {
    fold.undefined();
  } else {
    const NodeIndex function = dag.kernel().child(node, 1);
    view->forEachElement([&](double x) {
      // The walk has no early exit, so after an undefined result the remaining elements are
      // visited without calling the function.
      if (!fold.isUndefined()) fold.add(evaluateIntervalFunction(dag, function, &x, 1));
    });
  }
  return FunHullResult{fold.start, fold.end, fold.seen};
}

void NodeFunHull::evaluate(Dag& dag, NodeIndex node) {
  const FunHullResult r = compute(dag, node);
  setTentative(r.start, r.end, presenceOf(r.start, r.end));
}

void NodeFunHull::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeFunHull::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The order of registration must match the slots that funHullStep reads: 0, 1, then 2 for the
  // result.
  compiler.beginStep(node, fun_hull_detail::funHullStep);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerFunctionChild(kernel.child(node, 1));
  compiler.registerCollectionOutput(node);
}

void NodeFunHull::init(Dag& dag, NodeIndex node) {
  // Set before evaluate, since compute reads collection_ and would find an undefined hull through
  // a null pointer.
  collection_ = collectionDataOf<double>(dag, dag.kernel().child(node, 0));
  evaluate(dag, node);
  NodeInterval::commit(dag, node);
  bindView();
}

bool NodeFunHull::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  // Recomputes from the collection's current elements, calling the function for each, so it costs
  // a full fold and leaves the node's state as it was.
  const FunHullResult r = compute(dag, node);
  return fun_hull_detail::sameBound(committedStart(), r.start) && fun_hull_detail::sameBound(committedEnd(), r.end) &&
         committedPresent() == presenceOf(r.start, r.end);
}

}  // namespace vorlan
