/*
 * Appends cluster counts and projection coefficients to the caller's vectors, which are not
 * cleared first.
 */
#include "localsearch/collections/groups/SetClusterHelpers.h"

#include <algorithm>

namespace vorlan {

void clusterCounts(std::uint32_t maxArrays, std::vector<std::uint32_t>& out) {
  for (std::uint32_t k = 1; k <= std::min<std::uint32_t>(maxArrays, 4); ++k) out.push_back(k);
  if (maxArrays > 4) out.push_back(maxArrays);
}

void randomCoefficients(std::uint32_t count, RandomGenerator& random, std::vector<double>& out) {
  // The single coefficient takes no draw, so the generator keeps its state.
  if (count == 1) {
    out.push_back(1.0);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto draw = static_cast<float>(random.uniform(0.0, 1.0));
    out.push_back(static_cast<double>(draw) * 2.0 - 1.0);
  }
}

}  // namespace vorlan
