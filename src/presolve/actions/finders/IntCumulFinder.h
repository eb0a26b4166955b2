// The integer cumul finder: sums over t of items active while
// start <= t < end (each bound strict or not, per item), start and end
// integer expressions that do not depend on t. Built into one int_cumul
// node whose operands list each item's start and end in turn.
//
// Capture slots of its patterns:
//   0 t                        8 the indicator (the pair of comparisons)
//   1 the fun_sum collection   9 a product of a height and the comparisons
//   2 the item argument       10 the term of one item
//   3 the start               11 the fun_sum
//   4 the end                 12 the whole recognised sum
//   7 a height expression     13, 14 the lower and the upper comparison
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/actions/finders/CumulFinder.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

class IntCumulFinder final : public CumulFinder {
public:
  explicit IntCumulFinder(PDag& dag) : CumulFinder(dag) {}

  bool run(const PMatcherContext& captures, PNode t, PNode leading, double coefficient, PNode& out,
           double& constant) override;

  // A sum or integer scalar_sum of terms: the indicator (s <= t and t < e,
  // as an `and` or a product), product(indicator), product(h, the two
  // comparisons), product(indicator, h) (slot 12).
  static PAndPattern sumPattern(const PAndPattern& t);
  // An integer fun_sum over a list or set whose body is the term of one
  // item, alone or as the only operand of a sum or scalar_sum (slot 12).
  static PAndPattern funSumPattern(const PAndPattern& t);

  const std::vector<PNode>& starts() const noexcept { return starts_; }
  const std::vector<PNode>& ends() const noexcept { return ends_; }
  const std::vector<double>& startExcluded() const noexcept { return startExcluded_; }
  const std::vector<double>& endIncluded() const noexcept { return endIncluded_; }

private:
  bool collectFromSum(PNode sum, PNode t);
  bool collectFromFunSum(const PMatcherContext& captures, PNode t);
  void appendStrictness(PNode lower, PNode upper);

  std::vector<PNode> starts_;
  std::vector<PNode> ends_;
  std::vector<double> startExcluded_;
  std::vector<double> endIncluded_;
};

}  // namespace vorlan
