// The undirected edge list of an arc-flow matrix, in the form the
// capacity-cut separation routines read: 1-based arrays whose entry 0 is a
// dummy (0, 0, 0.0), customers numbered 1..n and the depot n + 1.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

struct VrpEdgeList {
  std::vector<std::int32_t> tails;
  std::vector<std::int32_t> heads;
  std::vector<double> values;
  // The number of edges, the dummy entry not counted.
  std::int32_t edgeCount() const noexcept { return tails.empty() ? 0 : static_cast<std::int32_t>(tails.size()) - 1; }
};

// Refills edges from flow, a square matrix of order n + 1 with the depot at
// index 0 and customer c at c + 1: for each customer i = 1..n in order the
// depot edge (i, n + 1) when flow[i][0] + flow[0][i] > 1e-6, then the edges
// (i, j), j = i + 1..n, with flow[i][j] + flow[j][i] > 1e-6; each edge is
// valued by the flow of both of its arcs.
void edgeListFromFlows(VrpEdgeList& edges, const std::vector<std::vector<double>>& flow);

}  // namespace vorlan
