// The two sweeps of the bound calculation, one in each direction over the
// levels of the graph.
//
// RefineBoundsCalculator goes bottom-up: leaves first, so every node sees
// operands already refreshed, and one sweep carries the ranges of the
// decisions up to the roots. InferBoundsCalculator goes top-down: roots
// first, so the bounds a constraint imposes reach the decisions in one
// sweep. Each change either sweep makes is queued (with the changed node's
// parents) for the fix point, which finishes what a single sweep each way
// leaves open. Both end at the first node that admits no value although it
// cannot fail, and between two nodes when a stop is requested; the bounds
// reached stay, and they are sound because every step only intersects.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"
#include "presolve/propagation/FamilyInference.h"

namespace vorlan {

class PDag;
class BoundsCalculatorState;

class RefineBoundsCalculator final : public PAction<BoundsCalculatorState> {
public:
  explicit RefineBoundsCalculator(PDag& dag) noexcept : dag_(&dag) {}

  // The forward refresh of every node, level by level from the leaves.
  void run(BoundsCalculatorState& state) override;
  std::string name() const override { return "RefineBoundsCalculator"; }

private:
  PDag* dag_;
};

class InferBoundsCalculator final : public PAction<BoundsCalculatorState> {
public:
  // `failabilityByKind`: recompute each node's failable flag from its kind
  // before pushing its bounds down.
  InferBoundsCalculator(PDag& dag, bool failabilityByKind) noexcept
      : dag_(&dag), failabilityByKind_(failabilityByKind) {}

  // Empties the state's queue, then pushes every node's bounds down to its
  // operands, level by level from the roots.
  void run(BoundsCalculatorState& state) override;
  std::string name() const override { return "InferBoundsCalculator"; }

private:
  PDag* dag_;
  bool failabilityByKind_;
  SupersetFamilyCache cache_;  // kept across runs; valid while the graph keeps its structure
};

}  // namespace vorlan
