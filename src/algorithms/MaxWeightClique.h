#pragma once
// A heavy clique in an undirected graph with vertex weights, by branch and
// bound with a limit on the number of search nodes.

#include <cstdint>
#include <utility>
#include <vector>

namespace vorlan {

// Built once, solved once. Without a limit (nodeLimit < 0), or when the limit
// is not passed, solve() finds a clique of maximum weight; otherwise the best
// clique met before the limit.
class MaxWeightClique {
 public:
  // neighbours[i] lists neighbours of vertex i; the lists may be one-sided
  // and may repeat a vertex. `weights` (one per vertex) is not owned and must
  // outlive the object. Throws std::invalid_argument when a list names a
  // vertex outside the graph or the vertex itself, or when the weight count
  // differs from the vertex count.
  MaxWeightClique(const std::vector<std::vector<int32_t>>& neighbours, const std::vector<double>* weights,
                  int32_t nodeLimit);

  // Orders the vertices by repeatedly removing one of smallest degree until
  // the remaining ones form a clique, which becomes the best clique; returns
  // the removed vertices followed by the remaining ones in index order.
  std::vector<int32_t> initialOrder();

  // initialOrder(), a greedy pass, then the exact search; bestClique() and
  // bestWeight() hold the result.
  void solve();

  const std::vector<int32_t>& bestClique() const { return bestClique_; }
  double bestWeight() const { return bestWeight_; }
  // Search nodes that branched during solve().
  int32_t searchNodeCount() const { return searchNodeCount_; }

 private:
  using Pair = std::pair<int32_t, double>;  // vertex, weight share
  using ColorClass = std::vector<Pair>;     // non-increasing shares but for a split's last pair

  bool adjacent(int32_t u, int32_t v) const;
  double weight(int32_t v) const { return (*weights_)[v]; }
  void buildAdjacency(const std::vector<std::vector<int32_t>>& neighbours);
  void buildAdjacencyBits(const std::vector<std::vector<int32_t>>& neighbours);

  // Flagged (positive) vertex of smallest score, the first at equal score;
  // -1 when none is flagged.
  static int32_t pickMinScore(const std::vector<int32_t>& flags, const std::vector<double>& scores);
  // Sum of the weights of the flagged neighbours of v.
  double flaggedNeighbourWeight(int32_t v, const std::vector<int32_t>& flags) const;
  // Peels vertices of smallest score off the flagged set until the rest is a
  // clique; returns it in index order, with its weight. Consumes `flags`.
  std::pair<std::vector<int32_t>, double> greedyClique(std::vector<int32_t>& flags) const;
  // Flags the candidates placed after position `at` in the order that are
  // adjacent to v; returns their total weight.
  double laterAdjacentCandidates(int32_t v, int32_t at, std::vector<int32_t>& flags) const;

  void heuristicPhase(const std::vector<int32_t>& order);
  void exactPhase(const std::vector<int32_t>& order);
  // Order of the flagged candidates for the search from v with threshold T;
  // false when v cannot lead to a heavier clique. Sets P to 1 on the kept ones.
  bool orderCandidates(std::vector<int32_t>& flags, double threshold, std::vector<int32_t>& candidateOrder);
  // Branch and bound from the clique {v}, with an explicit stack of frames.
  void search(int32_t v, const std::vector<int32_t>& candidateOrder);
  // Branching vertices of the node (weight W of its clique), or nothing when
  // the node is a leaf (limit passed, no candidate, or bound too small).
  std::vector<int32_t> expand(double cliqueWeight, const std::vector<int32_t>& candidateOrder);
  // Weighted coloring bound: the vertices that could not be packed into
  // color classes within X = bestWeight - W.
  std::vector<int32_t> colorBound(double slack, const std::vector<int32_t>& candidateOrder);
  bool absorbInClass(int32_t b, double& c, double slack, double& bound, std::vector<Pair>& partial,
                     int32_t& split, double& gain);
  // Inserts after the pairs of equal or larger share.
  static void insertByWeight(ColorClass& colorClass, Pair pair);
  // P -= delta on the vertices a branch on branching[k] excludes.
  void shiftCandidates(const std::vector<int32_t>& candidateOrder, const std::vector<int32_t>& branching,
                       std::size_t k, int32_t delta);

  int32_t vertexCount_;
  std::vector<std::vector<int32_t>> adjacency_;  // symmetric, no duplicates
  std::vector<std::vector<uint64_t>> adjacencyBits_;  // symmetric bit matrix, 64 vertices a word
  const std::vector<double>* weights_;
  int32_t nodeLimit_;                  // negative: none
  int32_t searchNodeCount_ = 0;        // not reset between the exact phase's roots
  std::vector<int32_t> bestClique_;
  double bestWeight_ = 0;

  std::vector<int32_t> position_;      // of each vertex in the initial order
  std::vector<bool> candidate_;        // may belong to a clique heavier than the initial one
  std::vector<int32_t> available_;     // P: positive when a vertex may extend the current clique
  std::vector<int32_t> clique_;        // the search's current clique
  std::vector<ColorClass> classes_;    // scratch of colorBound
};

}  // namespace vorlan
