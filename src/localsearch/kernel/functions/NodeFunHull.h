// The hull of the intervals a function returns over a collection (kind
// fun_hull): for every element x of child #0 (an array, a list, a set or
// an interval) the interval function of child #1 gives f(x), and the value
// is the smallest interval covering the present ones:
//   - no element, or only absent results: (+inf, -inf), absent;
//   - an undefined collection (an endless interval among them, whose
//     elements could not be walked) or an undefined result: (NaN, NaN),
//     present, and no further element is evaluated;
//   - otherwise the smallest start and the largest end of the present
//     results, present when end >= start.
// An element listed twice is evaluated twice, which changes nothing. The
// node keeps no supports: every evaluation folds the whole collection.
#pragma once

#include "localsearch/kernel/intervals/NodeInterval.h"

namespace vorlan {

template <class T>
class CollectionData;

// A hull computed from the collection's current elements.
struct FunHullResult {
  double start;
  double end;
  bool seen;  // a present result was folded in, or the hull is undefined
};

class NodeFunHull final : public NodeInterval {
public:
  // Throws KernelError, in this order: "Node <d> must have two children.";
  // "Child #0 of <d> must be iterable."; "Child #1 of <d> must be an
  // interval function."
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // The tentative interval from the collection's current elements.
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the collection, the nested function, then the node's
  // interval.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Finds the collection's view, evaluates, commits, then binds the view.
  void init(Dag& dag, NodeIndex node) override;
  // The committed interval is the one recomputed now: bounds of the same
  // value and sign (or both NaN), and the presence the recomputed bounds
  // give.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;

  // The fold over the current collection, calling the function.
  FunHullResult compute(Dag& dag, NodeIndex node) const;

private:
  const CollectionData<double>* collection_ = nullptr;  // found at init; null: no numbers
};

}  // namespace vorlan
