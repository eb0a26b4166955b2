/*
 * Folds the two directions of an arc-flow matrix into one weighted undirected edge per pair of
 * nodes and drops the pairs whose summed flow is negligible.
 */
#include "routing/vrp/VrpEdgeList.h"

namespace vorlan {

void edgeListFromFlows(VrpEdgeList& edges, const std::vector<std::vector<double>>& flow) {
  constexpr double kSupportTolerance = 1e-6;
  edges.tails.assign(1, 0);
  edges.heads.assign(1, 0);
  edges.values.assign(1, 0.0);
  const auto n = static_cast<std::int32_t>(flow.empty() ? 0 : flow.size() - 1);
  const auto append = [&edges](std::int32_t tail, std::int32_t head, double value) {
    edges.tails.push_back(tail);
    edges.heads.push_back(head);
    edges.values.push_back(value);
  };
  for (std::int32_t i = 1; i <= n; ++i) {
    const auto si = static_cast<std::size_t>(i);
    const double depot = flow[si][0] + flow[0][si];
    if (depot > kSupportTolerance) append(i, n + 1, depot);
    // Starting at i + 1 meets each pair of customers once: flows 0.4 from 1 to 2 and 0.6 back give
    // one edge of 1.0.
    for (std::int32_t j = i + 1; j <= n; ++j) {
      const auto sj = static_cast<std::size_t>(j);
      const double both = flow[si][sj] + flow[sj][si];
      if (both > kSupportTolerance) append(i, j, both);
    }
  }
}

}  // namespace vorlan
