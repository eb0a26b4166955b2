// The decisions the linearization of one permutation creates, shared by
// the reformulators that write its rows and rewrite its terms.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// Arcs: (n+1) x (n+1) booleans, x[i][j] = 1 when value j comes right after
// value i; index n is the depot (x[n][j]: j first, x[i][n]: i last) and
// x[i][i] is fixed to 0. Positions: n floats in [0, n-1]. Return arcs:
// n x n booleans, r[i][j] = 1 when i is last and j first (r[i][i] fixed to
// 0), empty unless the permutation reads the arc closing the tour.
// Time variables: per time-window record id, the start times t[0..n-1] and,
// with a return to the depot, the return time t[n]. Load variables: per
// capacity record id, the running load after each value.
struct PermutationVariables {
  std::vector<std::vector<PNode>> arcs;
  std::vector<PNode> positions;
  std::vector<std::vector<PNode>> returnArcs;
  std::map<std::uint32_t, std::vector<PNode>> timeVariables;
  std::map<std::uint32_t, std::vector<PNode>> loadVariables;
};

// Nodes made obsolete by the linearization, deleted once every routing and
// permutation problem is done; ordered by node index alone.
struct PNodeIndexLess {
  bool operator()(PNode a, PNode b) const noexcept { return a.index < b.index; }
};
using PNodeRemovalSet = std::set<PNode, PNodeIndexLess>;

}  // namespace vorlan
