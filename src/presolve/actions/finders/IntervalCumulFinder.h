// The interval cumul finder: sums over t of items active while t lies in an
// interval decision, written as contains(I, t) or as
// start(I) <= t and end(I) > t, each item with a constant height, a height
// expression, or both. Built into one interval_cumul node.
//
// Capture slots of its patterns:
//   0 t                       5 the indicator (contains, or the pair of bounds)
//   1 the fun_sum collection  6 a product of a height and the two comparisons
//   2 the item argument       7 the term of one item
//   3 the interval            8 the fun_sum
//   4 a height expression     9 the whole recognised sum
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/actions/finders/CumulFinder.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

class IntervalCumulFinder final : public CumulFinder {
public:
  explicit IntervalCumulFinder(PDag& dag) : CumulFinder(dag) {}

  bool run(const PMatcherContext& captures, PNode t, PNode leading, double coefficient, PNode& out,
           double& constant) override;

  // A sum or integer scalar_sum of terms contains(I, t), product(contains),
  // product(contains, h) (slot 9). `t` matches the argument and captures it
  // in slot 0.
  static PAndPattern sumPattern(const PAndPattern& t);
  // An integer fun_sum over a list or set whose body is the term of one
  // item, alone or as the only operand of a sum or scalar_sum (slot 9).
  static PAndPattern funSumPattern(const PAndPattern& t);

  const std::vector<PNode>& intervals() const noexcept { return intervals_; }

private:
  bool collectFromSum(PNode sum, PNode t);
  bool collectFromFunSum(const PMatcherContext& captures, PNode t);

  std::vector<PNode> intervals_;
};

}  // namespace vorlan
