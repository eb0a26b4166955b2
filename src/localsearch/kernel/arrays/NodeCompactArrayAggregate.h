// Folds of a compact array over a window of positions (kinds
// compact_array_sum, compact_array_min, compact_array_max,
// compact_array_and, compact_array_or): the sum, smallest or largest
// element, conjunction or disjunction of A[p] for start <= p < end, where
// [start, end) is the interval of child #0 and A the compact array that the
// selector child #1 designates among the children from #2 on (selector k
// reads child k + 2).
//
// The arrays are read from their run tables (NodeCompactArrayStructure),
// never through their views: a window sum costs two binary searches over
// the runs, a window minimum or maximum one search and a walk over the runs
// inside the window that stops at the array's overall extreme.
//
// Values, with s and e the interval's bounds:
//   - a NaN bound gives NaN;
//   - sum: 0 for an absent interval or an empty window (s >= e), else the
//     window sum (NaN for an invalid selector or a window leaving the
//     array [0, length]);
//   - min, max: the window's extreme; NaN for an absent interval, an
//     invalid selector, an empty window or one leaving the array;
//   - and: 1 for an absent interval or an empty window, else as min;
//   - or: 0 for an absent interval or an empty window, else as max.
// NaN elements take no part in an extreme.
//
// An and (or) aggregate with a constant selector, not failable, that must
// hold (minBound 1; for or: that must fail, maxBound 0) is violated by the
// number of zero (one) elements in its window; the other aggregates keep
// the scalar violation of their value.
#pragma once

#include <cstdint>

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class NodeCompactArrayStructure;

// Window queries over a run table, positions as integers of the value
// space (the infinities included). The sum is NaN when the window leaves
// [0, length], 0 when end <= start; the extremes are +infinity (min) and
// -infinity (max) for an empty window and NaN when it leaves the array.
double compactWindowSum(const NodeCompactArrayStructure& array, std::int64_t start, std::int64_t end) noexcept;
double compactWindowMin(const NodeCompactArrayStructure& array, std::int64_t start, std::int64_t end) noexcept;
double compactWindowMax(const NodeCompactArrayStructure& array, std::int64_t start, std::int64_t end) noexcept;

// The evaluators: the value of the window [start, end) (start and end not
// NaN) of the interval with the given presence, `selector` the value of
// child #1.
struct CompactArraySumEvaluator {
  static constexpr bool kLogical = false;
  static double evaluate(const KernelDag& kernel, NodeIndex node, double start, double end, bool present,
                         double selector) noexcept;
};
struct CompactArrayMinEvaluator {
  static constexpr bool kLogical = false;
  static double evaluate(const KernelDag& kernel, NodeIndex node, double start, double end, bool present,
                         double selector) noexcept;
};
struct CompactArrayMaxEvaluator {
  static constexpr bool kLogical = false;
  static double evaluate(const KernelDag& kernel, NodeIndex node, double start, double end, bool present,
                         double selector) noexcept;
};
struct CompactArrayAndEvaluator {
  static constexpr bool kLogical = true;
  static constexpr bool kIsAnd = true;
  static double evaluate(const KernelDag& kernel, NodeIndex node, double start, double end, bool present,
                         double selector) noexcept;
};
struct CompactArrayOrEvaluator {
  static constexpr bool kLogical = true;
  static constexpr bool kIsAnd = false;
  static double evaluate(const KernelDag& kernel, NodeIndex node, double start, double end, bool present,
                         double selector) noexcept;
};

template <class E>
class NodeCompactArrayAggregate final : public NodeValue<long long> {
public:
  // KernelError, first failure: "Node <d> must have at least 3 children.",
  // "Child #1 of <d> must be an interval.", "Child #2 of <d> must have an
  // integer domain.", then for each array child p (numbered from 1):
  // "Child #<p> of <d> must be a compact array.", "Child #<p> of <d> must
  // be a compact array with int values"; and and or aggregates then ask
  // for boolean arrays: "Child #<p> of <d> must be a compact array with
  // boolean values".
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  double computeTValue(Dag& dag, NodeIndex node) override;
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step over child #0 and child #1 (the arrays are constants), then
  // the node's value.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
};

using NodeCompactArraySum = NodeCompactArrayAggregate<CompactArraySumEvaluator>;
using NodeCompactArrayMin = NodeCompactArrayAggregate<CompactArrayMinEvaluator>;
using NodeCompactArrayMax = NodeCompactArrayAggregate<CompactArrayMaxEvaluator>;
using NodeCompactArrayAnd = NodeCompactArrayAggregate<CompactArrayAndEvaluator>;
using NodeCompactArrayOr = NodeCompactArrayAggregate<CompactArrayOrEvaluator>;

extern template class NodeCompactArrayAggregate<CompactArraySumEvaluator>;
extern template class NodeCompactArrayAggregate<CompactArrayMinEvaluator>;
extern template class NodeCompactArrayAggregate<CompactArrayMaxEvaluator>;
extern template class NodeCompactArrayAggregate<CompactArrayAndEvaluator>;
extern template class NodeCompactArrayAggregate<CompactArrayOrEvaluator>;

}  // namespace vorlan
