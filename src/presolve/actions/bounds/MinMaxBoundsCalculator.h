// The action that bounds sums holding both the maximum and the minimum of
// the same values.
//
// Interval propagation bounds c·max(S) and −c·min(S) independently and
// forgets that the maximum of a set of values is never below its minimum:
// 3·max(x, y) − 3·min(x, y) over x, y in [0, 10] gets [−30, 30] where the
// truth is [0, 30]. This action finds such pairs among the operands of
// every `scalar_sum` (a `min` with a `max`, a `scalar_min` with a
// `scalar_max`, a `fun_min` with a `fun_max`, over the same operands and
// with opposite coefficients) and tightens the sum's bounds with that fact.
// It changes bounds only and rewrites no operator; the partial sums it
// builds to bound the unpaired operands stay in the graph without parents,
// for the node remover.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

// The min/max pairs found among the operands of one `scalar_sum`.
struct MinMaxPairs {
  PNode sum;
  std::vector<std::uint64_t> firstPositions;   // the min side of each pair
  std::vector<std::uint64_t> secondPositions;  // the max side, same order
  std::vector<bool> paired;                    // by operand position
  std::uint64_t operandCount = 0;

  explicit MinMaxPairs(PNode s);
  void addPair(std::uint64_t a, std::uint64_t b);
  bool isPaired(std::uint64_t p) const { return paired[p]; }
  std::size_t size() const noexcept { return firstPositions.size(); }
};

class MinMaxBoundsCalculator final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action.
  explicit MinMaxBoundsCalculator(PDag& dag) noexcept : dag_(&dag) {}

  // Finds the pairs of every `scalar_sum` with at least two operands, in
  // index order, then tightens each sum that holds a pair, all under
  // rounding toward minus infinity (restored on return).
  void run() override;
  std::string name() const override { return "MinMaxBoundsCalculator"; }

  // The steps, public for the tests.
  void classifyOperands(PNode sum);
  // Pairs positions of `minSide` with positions of `maxSide`: each min
  // position, in order, takes the first unpaired max position over the same
  // operands (sameOperands) whose coefficient is its exact negation.
  static void pairOperands(MinMaxPairs& pairs, const std::vector<std::uint64_t>& minSide,
                           const std::vector<std::uint64_t>& maxSide);
  // The same over fun_min and fun_max (sameFunctionOperands).
  static void pairFunctionOperands(MinMaxPairs& pairs, const std::vector<std::uint64_t>& minSide,
                                   const std::vector<std::uint64_t>& maxSide);
  void tightenSum(const MinMaxPairs& pairs);
  // A new parentless node of the sum's kind, sub value type and constant
  // over the operands at `positions` (increasing) with their coefficients.
  PNode buildPartialSum(PNode sum, std::vector<std::uint64_t> positions);
  // Raises the sum's lower bound to the partial sum's (nonNegative) or
  // lowers its upper bound to the partial sum's upper bound.
  static void tightenByPartialSum(PNode sum, PNode partial, bool nonNegative);

  // Same operand nodes position by position, the same coefficients for the
  // coefficient kinds, the same constant for a constant-carrying kind
  // without operands.
  static bool sameOperands(PNode x, PNode y);
  // The same collection (a list or set decision only when it cannot be
  // empty) and structurally equal functions.
  static bool sameFunctionOperands(PNode x, PNode y);
  // Same shape down to the function arguments, at most 10 levels deep.
  static bool structurallyEqual(PNode x, PNode y, std::uint32_t depth);

  const std::vector<std::uint64_t>& minPositions() const noexcept { return mins_; }
  const std::vector<std::uint64_t>& maxPositions() const noexcept { return maxs_; }

private:
  PDag* dag_;
  std::vector<std::uint64_t> mins_;
  std::vector<std::uint64_t> maxs_;
  std::vector<std::uint64_t> scalarMins_;
  std::vector<std::uint64_t> scalarMaxs_;
  std::vector<std::uint64_t> funMins_;
  std::vector<std::uint64_t> funMaxs_;
};

}  // namespace vorlan
