/*
 * Fills the starting state of a level from the graph alone, in one constructor.
 */
#include "nonlinear/dff/ObjectiveLevel.h"

#include <algorithm>
#include <limits>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {

ObjectiveLevel::ObjectiveLevel(const LightDff& graph, std::uint32_t k)
    : dff(&graph), objectiveIndex(k), objectiveNode(graph.objectives[k]) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  referenceValues.reserve(graph.nbObjectives);
  for (std::uint64_t i = 0; i < graph.nbObjectives; ++i) {
    referenceValues.push_back(graph.minimizeObjective[i] ? -kInf : kInf);
  }
  // Widening k before adding 2 avoids 32-bit wraparound; the minimum stops at the stored groups,
  // so k = 2 with 3 groups sums 3, not 4.
  const std::size_t groups = std::min<std::size_t>(graph.liftedNodesByObjective.size(), std::size_t{k} + 2);
  for (std::size_t g = 0; g < groups; ++g) liftedCount += graph.liftedNodesByObjective[g];
}

}  // namespace vorlan
