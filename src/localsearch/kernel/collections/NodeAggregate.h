// Handlers of the aggregates (kinds aggregate_sum, aggregate_product,
// aggregate_min, aggregate_max, aggregate_and, aggregate_or and
// aggregate_xor): the sum, product, minimum, maximum, conjunction,
// disjunction or exclusive or of the elements of one collection child (an
// array, a list, a set or an interval).
//
// Every class is NodeAggregateNary<T, Cumulator> over the cumulator of its
// kind. The node keeps a committed and a tentative cumulator. During a
// move it folds into the tentative one only the elements that entered and
// left the child since the child's last commit, which costs what the move
// touched; it folds the whole collection instead when the child's
// representation keeps no change record (arrays of expressions, float
// arrays, untracked stores), when the child was undefined at its last
// commit, or when the cumulator can no longer be trusted (an unstable
// compensated record, a stale or infinite extreme, an integer sum whose
// terms reach 2^53 in magnitude). Added elements are folded before
// removed ones.
//
// An undefined child gives NaN in every class. A present interval with a
// bound that is not finite counts as undefined too: it has no finite list
// of elements to fold.
//
// Invariants between moves: tentative == committed, and the node's value
// is committed.value().
#pragma once

#include <cstdint>

#include "localsearch/kernel/collections/Cumulators.h"
#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class CollectionDataBase;
struct EvaluationFrame;
template <class T>
class CollectionData;

template <class T, class Cumulator>
class NodeAggregateNary : public NodeValue<T> {
public:
  // One child, a set, list, interval or array: "Node <d> must have one
  // child.", "Child #0 of <d> must be iterable." (KernelError).
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // One step: the collection, then the node's value.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // Refolds the tentative cumulator from scratch (a consistency check
  // therefore leaves it freshly folded) and returns its value.
  double computeTValue(Dag& dag, NodeIndex node) override;
  // As a constraint that must hold (minBound 1), an and is violated by the
  // number of its false elements; one that must fail (maxBound 0) by 1
  // when it holds. An or that must hold is violated by 1 when it fails;
  // one that must fail by the number of its true elements. An undefined
  // value counts 1 unless the node may be undefined. The other aggregates:
  // the scalar amounts.
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;

  // The folds over a collection of numbers: every current element, the
  // elements that entered since the collection's last commit, and those
  // that left it (taken back with remove).
  static void foldAll(const CollectionData<double>& collection, Cumulator& cumulator);
  static void foldAdded(const CollectionData<double>& collection, Cumulator& cumulator);
  static void foldRemoved(const CollectionData<double>& collection, Cumulator& cumulator);
  // The value over a collection as a compiled function sees it (array
  // nodes read through the frame), on a cumulator of its own.
  static double evaluateInFrame(const EvaluationFrame& frame, const CollectionDataBase* collection);

  const Cumulator& committedCumulator() const noexcept { return committed_; }
  const Cumulator& tentativeCumulator() const noexcept { return tentative_; }
  // The last evaluate folded the whole collection instead of its changes.
  bool refolded() const noexcept { return refolded_; }

protected:
  Cumulator committed_;
  Cumulator tentative_;

private:
  // tentative_ := the fold of the current collection (one undefined term
  // when it is undefined).
  void refold();

  // The child's view, looked up in init; null when the child holds no
  // numbers (the value is then undefined).
  const CollectionData<double>* view_ = nullptr;
  bool refolded_ = false;
};

template <class T>
class NodeAggregateSum final : public NodeAggregateNary<T, SumCumulator<T>> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeAggregateProduct final : public NodeAggregateNary<double, ProductIncrementalCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeAggregateMin final : public NodeAggregateNary<double, MinCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeAggregateMax final : public NodeAggregateNary<double, MaxCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeAggregateAnd final : public NodeAggregateNary<double, AndCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeAggregateOr final : public NodeAggregateNary<double, OrCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeAggregateXor final : public NodeAggregateNary<double, XorCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

extern template class NodeAggregateNary<long long, SumCumulator<long long>>;
extern template class NodeAggregateNary<double, SumCumulator<double>>;
extern template class NodeAggregateNary<double, ProductIncrementalCumulator>;
extern template class NodeAggregateNary<double, MinCumulator>;
extern template class NodeAggregateNary<double, MaxCumulator>;
extern template class NodeAggregateNary<double, AndCumulator>;
extern template class NodeAggregateNary<double, OrCumulator>;
extern template class NodeAggregateNary<double, XorCumulator>;
extern template class NodeAggregateSum<long long>;
extern template class NodeAggregateSum<double>;

}  // namespace vorlan
