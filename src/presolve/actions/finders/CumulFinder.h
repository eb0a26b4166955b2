// Cumul finders: decoding one sum, over a time argument t, of items each
// switched on or off by how t compares with the item's own positions, into
// one compact cumul node.
//
// A finder recognises the sums of one cumul kind through two patterns (an
// explicit sum of terms, and a fun_sum over a list or set) that the
// cumulative finder registers as matcher rules; it then decodes a recorded
// match in run() and adds the cumul node:
//   interval_cumul  IntervalCumulFinder  item active when t lies in an interval
//   int_cumul       IntCumulFinder       start <= t < end (strictness per item)
//   step_cumul      StepCumulFinder      one comparison of t with a position
// Operands of the built node: the leading node given by the caller (the
// constraint's range), the index node (the collection of a fun_sum, or a new
// const_array 0 .. n-1 for an explicit sum), the item nodes, then the
// height expressions.
//
// One finder object serves every match of one run of the cumulative finder;
// run() clears the per-sum members first. The constant 1 padding items
// without a height expression is made once and shared by every node the
// finder builds. A failed run returns false and may leave nodes it created
// (index array, constant, instantiated items) without parents: the graph's
// cleaning removes them.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

class PDag;

class CumulFinder {
public:
  explicit CumulFinder(PDag& dag) : dag_(&dag) {}
  virtual ~CumulFinder() = default;
  CumulFinder(const CumulFinder&) = delete;
  CumulFinder& operator=(const CumulFinder&) = delete;

  // Decodes the sum recorded with `captures` (capture slot 0 must hold t)
  // and adds its cumul node: operand 0 is `leading`, every height is
  // multiplied by `coefficient`. `out` receives the node and `constant` the
  // sum's own constant times the coefficient (0 when it has none). True
  // when the node was built.
  virtual bool run(const PMatcherContext& captures, PNode t, PNode leading, double coefficient, PNode& out,
                   double& constant) = 0;

  // The heights of the last run: one per item, or one shared value.
  const std::vector<std::int64_t>& heights() const noexcept { return heights_; }
  // The height expressions of the last run: one per item, one shared, or none.
  const std::vector<PNode>& heightExpressions() const noexcept { return heightExpressions_; }

  // a is b or occurs below b, not looking into array_of_arrays, array,
  // const_array, at_array_of_arrays, compact_array and interval_array nodes.
  static bool dependsOn(PNode a, PNode b);

  // The argument pattern t of the finders' patterns: a fun_arg of bool or
  // int sub value type, captured in `slot` (0 for the finders' rules).
  static PAndPattern argumentPattern(std::uint32_t slot = 0);

protected:
  // A new const_array 0, 1, ..., n-1 (bool when n <= 2, else int), not
  // failable, stored as the index node.
  void makeIndexArray(std::uint64_t n);
  // Appends k copies of the shared constant 1 (made on first use).
  void padHeightExpressions(std::size_t k);
  // heights = the integer elements of the lookup h for item argument
  // values 0 .. n-1; false (heights unchanged) when one has no value.
  bool evaluateOverArgument(PNode h, std::uint64_t n, PNode argument);
  // The element nodes the lookup h designates for item argument values
  // 0 .. n-1, appended to `out`; false on the first that has none.
  bool instantiateOverArgument(PNode h, std::uint64_t n, PNode argument, std::vector<PNode>& out);
  // The heights of a fun_sum form from its indicator, its product of three,
  // its term and its height h (each may be empty) over n items.
  bool collectArrayHeights(PNode indicator, PNode product3, PNode term, PNode h, std::uint64_t n, PNode argument);
  // heights[i] * coefficient, or the coefficient alone when there are none.
  std::vector<double> scaledHeights(double coefficient) const;
  // Clears the index node, heights and height expressions.
  void clearBase();

  PDag* dag_;
  PNode indexNode_;
  std::vector<std::int64_t> heights_;
  std::vector<PNode> heightExpressions_;
  PNode one_;
};

}  // namespace vorlan
