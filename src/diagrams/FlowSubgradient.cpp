/*
 * Picks the bound value that the next multiplier step aims for.
 */
#include "diagrams/FlowSubgradient.h"

#include <cmath>

namespace vorlan {

double subgradientTarget(double bestBound, uint32_t iteration, std::optional<double> upperBound) noexcept {
  double target = bestBound + std::fabs(bestBound) * 5 / (static_cast<double>(iteration) + 100);
  if (upperBound) {
    const double upper = *upperBound;
    // With best bound 100 at iteration 0, target 105 becomes 101.5 for upper 103, 107.5 for 110.
    target = target > upper ? (upper + bestBound) / 2 : (upper + target) / 2;
  }
  return target;
}

}  // namespace vorlan
