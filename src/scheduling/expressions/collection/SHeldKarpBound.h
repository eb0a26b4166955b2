// A lower bound on the cheapest open path that visits n nodes once each
// under an asymmetric arc cost: a dummy node joined to every node at cost 0
// closes the path into a tour, and the 1-tree relaxation of that tour is
// tightened by subgradient optimisation of in- and out-penalties. The
// iterations tune the penalties on a sparse set of candidate arcs; only the
// 1-trees over all arcs give the value returned.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vorlan {

class HeldKarpBound {
 public:
  struct Arc {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    double cost = 0.0;
  };
  // Arc cost between real nodes i, j < n (i != j).
  using CostFunction = std::function<std::int64_t(std::uint32_t, std::uint32_t)>;

  HeldKarpBound(std::uint32_t n, CostFunction cost);

  // The bound, or minus infinity when no 1-tree could be built.
  double compute();

  std::uint32_t nodeCount;
  CostFunction costs;
  std::uint32_t count;
  std::uint32_t special;
  std::uint32_t neighbours = 20;
  std::uint32_t iterations = 250;
  std::uint8_t stopped = 0;
  // Run every 5 % of the arcs by the spanning tree; one that sets stopped
  // abandons the computation.
  std::vector<std::function<void(HeldKarpBound&)>> stopChecks;
  std::vector<Arc> arcs;
  std::vector<Arc> candidateArcs;
  std::vector<double> inPenalty;
  std::vector<double> outPenalty;
  std::vector<double> bestInPenalty;
  std::vector<double> bestOutPenalty;
  std::vector<int> inDegree;
  std::vector<int> outDegree;
  std::vector<int> previousInDegree;
  std::vector<int> previousOutDegree;

  // The raw cost of i -> j: 0 at the dummy node.
  double rawCost(std::uint32_t i, std::uint32_t j) const;

 private:
  struct TreeResult {
    double value = 0.0;
    bool ok = false;
  };
  TreeResult oneTree(std::vector<Arc>& list);
  // Kruskal over the real nodes in the order of the arcs' current costs;
  // adds the accepted arcs to accepted when given and counts degrees when
  // asked. False when a stop check fired.
  bool spanningTree(std::vector<Arc>& list, bool countDegrees, double& total, std::vector<Arc>* accepted);
  void buildCandidates();
};

}  // namespace vorlan
