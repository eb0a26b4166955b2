// Handler of adjacent sums (kind list_adj_sum): the sum, over the positions
// i of a range, of a function of a window of consecutive elements of a list
// or array,
//   sum over i in [s, e) of f(L[i], L[i+1], ..., L[i+a-1]),
// where a is the number of parameters of f and L[j] is NaN outside L.
// Children: #0 the range node, #1 the list (or a one-dimensional numeric
// array), #2 the function node.
//
// The sum is kept as a compensated sum, committed and tentative. A move is
// evaluated incrementally: the terms of the positions that entered or left
// the range, and those of the common part whose window covers a changed
// element, are subtracted with the committed window and added with the
// current one, so a move costs a window per changed position and no
// function application elsewhere. The sum is recomputed in full when the
// function itself changed (a node inside its body), when the sum became
// unstable (NaN, infinite, or its rounding error could move it), or when
// the collection cannot list the positions it changed.
//
// A range bound that is not a finite number (undefined or infinite) makes
// the value NaN, in the Dag and in compiled functions alike: an infinite
// bound would otherwise ask for endless sums.
//
// Invariants between moves: the tentative sum equals the committed sum,
// and the node's value is the committed sum's value. The two windows hold
// the arity's elements around the last loaded position; they are scratch.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/scalar/NodeValue.h"
#include "model/ExactSum.h"

namespace vorlan {

template <class T>
class CollectionData;

// Appends the positions of the collection whose element changed since the
// last commit (unsorted, maybe repeated) to `out`: the change records of a
// list decision, the modified positions of a value array, every position
// of a computed array that differs; nothing for the constant arrays. False
// when the representation keeps no such record (the caller recomputes).
bool appendChangedPositions(const CollectionData<double>& view, std::vector<std::int64_t>& out);

class NodeListAdjSum final : public NodeValue<double> {
public:
  // Three children: a range, a list or numeric array, and a function with
  // at least one parameter.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: start, end, the collection, the function, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // The sum computed from scratch over the current values.
  double computeTValue(Dag& dag, NodeIndex node) override;

  std::uint32_t arity() const noexcept { return arity_; }
  const ExactSum& committedSum() const noexcept { return committedSum_; }
  const ExactSum& tentativeSum() const noexcept { return tentativeSum_; }

private:
  // `sum` := the sum over the current range and elements.
  void computeFull(Dag& dag, ExactSum& sum);
  void updateIncrementally(Dag& dag);
  // Replaces the committed term at i by the current one in the tentative
  // sum, after sliding the windows forward over i .. i + a - 1.
  void updateTermAt(Dag& dag, std::int64_t i);
  double apply(Dag& dag, std::vector<double>& window);

  std::uint32_t arity_ = 0;
  NodeIndex range_ = ~NodeIndex{0};
  NodeIndex list_ = ~NodeIndex{0};
  NodeIndex function_ = ~NodeIndex{0};
  ExactSum committedSum_;
  ExactSum tentativeSum_;
  std::vector<double> committedWindow_;
  std::vector<double> currentWindow_;
  std::vector<std::uint8_t> argumentTypes_;
  const CollectionData<double>* view_ = nullptr;  // the collection child's view
  std::vector<std::int64_t> changedPositions_;
  std::int64_t loadedPosition_ = 0;
  // The committed and current first and last positions of the range.
  std::int64_t oldStart_ = 0;
  std::int64_t oldLast_ = 0;
  std::int64_t newStart_ = 0;
  std::int64_t newLast_ = 0;
};

}  // namespace vorlan
