/*
 * Sweeps the nodes in stored level order, with forwardRefresh() upward from the leaves and
 * backwardPush() downward from the roots. A local rounding guard and listener cover each sweep, so
 * both are undone on every return path.
 */
#include "presolve/bounds/BoundPasses.h"

#include <cstdint>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

void RefineBoundsCalculator::run(BoundsCalculatorState& state) {
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  BoundsCalculatorListener listener(state);
  for (const std::uint32_t i : state.levels().order()) {
    if (state.stopRequested()) return;
    const PNode n = dag_->node(i);
    forwardRefresh(n);
    if (stopTest(n)) return;
  }
}

void InferBoundsCalculator::run(BoundsCalculatorState& state) {
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  BoundsCalculatorListener listener(state);
  // Drops what an earlier sweep queued; from here the queue collects this sweep's changes.
  state.clearQueue();
  const std::vector<std::uint32_t>& order = state.levels().order();
  const std::vector<std::uint32_t>& offsets = state.levels().offsets();
  // Levels from the highest down, each in its stored order.
  for (std::uint64_t level = state.levels().levelCount(); level-- > 0;) {
    // With offsets 0, 4, 6, level 1 covers positions 4 and 5 of order.
    for (std::uint32_t k = offsets[level]; k < offsets[level + 1]; ++k) {
      if (state.stopRequested()) return;
      const PNode n = dag_->node(order[k]);
      backwardPush(n, cache_, failabilityByKind_);
      if (stopTest(n)) return;
    }
  }
}

}  // namespace vorlan
