// The nearest-neighbour set moves: a cluster of mutually close values of
// one linked set goes to a neighbouring set (relocation), or two such
// clusters change sets (swap). Values have points over N = 1 or 2
// coordinate arrays that both sets read at their elements; closeness is
// the Euclidean distance between points, and a cluster is the values of
// the set nearest a random value of it, found with a k-d tree built over
// the set's current value for each query.
//
// The clusters are closed over the value groups (a value that must stay,
// or may not enter, keeps its whole group where it is), then trimmed so
// that both sets keep their size bounds and packing limits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;

// A k-d tree over N-dimensional points, rebuilt for every query.
template <std::uint32_t N>
class NearestPointTree {
public:
  using Point = std::array<double, N>;

  // Builds the tree over `points` (positions 0 .. n - 1).
  void build(const std::vector<Point>& points);
  // The positions of at most m points near q, in the order of the search's
  // heap. The far side of a split is skipped as soon as the split distance
  // exceeds the farthest kept point, so fewer than m may come back even
  // when the tree holds more.
  void nearest(const Point& q, std::uint32_t m, std::vector<std::uint32_t>& out);

private:
  struct Node {
    std::uint32_t position = 0;
    Point point{};
    std::int32_t left = -1;
    std::int32_t right = -1;
  };

  std::int32_t build(std::uint32_t start, std::uint32_t end, std::uint32_t axis);
  void search(std::int32_t t, std::uint32_t axis);
  double distance(std::int32_t node) const;
  void offer(std::int32_t node);
  void siftUp(std::size_t i);
  void popFarthest();
  static std::uint32_t nextAxis(std::uint32_t axis) { return N == 2 ? 1 - axis : 0; }

  std::vector<Node> nodes_;
  std::int32_t root_ = -1;
  Point query_{};
  std::uint32_t m_ = 0;
  std::vector<std::int32_t> heap_;
};

template <std::uint32_t N>
class MoveSetNearestNeighbors final : public Move {
  static_assert(N == 1 || N == 2, "one or two dimensions");

public:
  MoveSetNearestNeighbors(std::string name, int weight, std::uint32_t targetingRate,
                          CollectionVarMoveStructure& structure, bool swap, std::int32_t minClusterSize,
                          std::int32_t maxClusterSize);
  // At least N coordinate arrays in all, at least two linked sets, some
  // partition, disjoint or cover node and at least two set decisions.
  static bool isApplicable(const CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  // At most m values of `set` near a random value of it over the arrays
  // `dimensions` (N of them); values with an undefined coordinate are left
  // out, and nothing comes back when the drawn value has one.
  void neighbours(NodeIndex set, const std::vector<std::uint32_t>& dimensions, std::uint32_t m,
                  std::vector<std::uint32_t>& out);

private:
  // The values of `list` in order with the rest of their groups held by
  // `from`, each group once; a group with a value that must stay in `from`
  // or may not enter `to` is left out whole.
  void closeOverGroups(NodeIndex from, NodeIndex to, std::vector<std::uint32_t>& list) const;

  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  bool swap_;
  std::int32_t minClusterSize_;
  std::int32_t maxClusterSize_;
  std::vector<std::uint32_t> dimensions_;
  NearestPointTree<N> tree_;
};

extern template class NearestPointTree<1>;
extern template class NearestPointTree<2>;
extern template class MoveSetNearestNeighbors<1>;
extern template class MoveSetNearestNeighbors<2>;

}  // namespace vorlan
