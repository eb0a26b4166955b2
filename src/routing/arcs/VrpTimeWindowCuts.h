// The time-window separators of the arc bounder, run by the cut separator
// when the bounder separates the time-window families of a model whose
// windows are hard (the no-lateness mode):
// - exact time-window capacity cuts: small customer sets grown along strong
//   LP arcs that no single route can serve in time (every visiting order
//   tried), which need two vehicles or more;
// - tournament cuts on impossible sequences: customer paths grown backwards
//   along the strongest incoming arcs until they miss a window;
// - approximate time-window capacity cuts: components of strong arcs and
//   predecessor chains whose vehicle need the node-set evaluation raises
//   with its time-window bound.
// All three only read the support graph and hand their cuts to the host's
// pool.
#pragma once

#include <cstdint>
#include <vector>

#include "core/UnionFind.h"

namespace vorlan {

class VrpCutSeparatorHost;
class VrpModel;
class VrpNodeSet;
class VrpNodeSetEvaluation;
class VrpSupportGraph;

// The lateness of a node sequence (node n is the depot): 0 for fewer than
// two nodes; otherwise the first node is left at 0 (the depot) or at its
// ready time plus its service time, and every later node adds its positive
// lateness (end of service past the due time, or arrival past the horizon
// at the depot).
double pathLateness(const VrpModel& model, const std::vector<std::uint32_t>& path);

// Whether one route can serve the customers of `set` (no depot) in some
// order without lateness: the sorted order, a quick rejection on the
// spread of the windows, then every order in lexicographic sequence.
bool isOneRouteFeasible(const VrpModel& model, std::vector<std::uint32_t> set);

class VrpFindExactTwCapacityCuts {
public:
  VrpFindExactTwCapacityCuts(VrpCutSeparatorHost& host, const VrpModel& model);
  // The number of cuts added to the host's pool.
  std::uint32_t separate(const VrpSupportGraph& graph);
  // Customers of a set already cut; never start points or candidates again.
  bool isCovered(std::uint32_t customer) const { return covered_[customer]; }

private:
  VrpCutSeparatorHost& host_;
  const VrpModel& model_;
  std::vector<bool> covered_;
};

class VrpFindImpossibleSequenceCuts {
public:
  VrpFindImpossibleSequenceCuts(VrpCutSeparatorHost& host, const VrpModel& model) : host_(host), model_(model) {}
  std::uint32_t separate(const VrpSupportGraph& graph);

private:
  VrpCutSeparatorHost& host_;
  const VrpModel& model_;
};

class VrpFindApproximateTwCapacityCuts {
public:
  VrpFindApproximateTwCapacityCuts(VrpCutSeparatorHost& host, const VrpModel& model) : host_(host), model_(model) {}
  std::uint32_t separate(const VrpSupportGraph& graph);

private:
  // The set test: true when growing may go on, false once a bound of two
  // vehicles or more is found (a cut added when the inflow is below it).
  bool testSet(const VrpNodeSet& set, const VrpNodeSetEvaluation& evaluation);
  void componentPass(const VrpSupportGraph& graph);
  void chainPass(const VrpSupportGraph& graph);

  VrpCutSeparatorHost& host_;
  const VrpModel& model_;
  std::uint32_t count_ = 0;
};

}  // namespace vorlan
