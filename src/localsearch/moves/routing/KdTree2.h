// A 2-d tree over points of the plane, for the sampled build of neighbour
// lists: items embedded in the plane are paired with the items embedded
// near them.
//
// The tree is implicit in one array: the range [lo, hi) of a node holds its
// subtree, its own point sits at the median position (lo + hi) / 2, the
// points before it lie on the low side of its axis and those after it on
// the high side. Axes alternate with the depth, x at the root.
//
// The k-nearest query keeps a max-heap of the k closest points found
// (squared Euclidean distances), descends the near side of every node first
// and visits the far side only when the squared distance to the splitting
// line does not exceed the farthest distance held in the heap. That test is
// made even while the heap holds fewer than k points; it loses nothing then,
// since the node's own point is in the heap and no farther from the query
// than the line is. The answer is the k nearest points, ties broken by
// index.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

struct KdPoint {
  std::uint32_t index = 0;
  double x = 0.0;
  double y = 0.0;
};

class KdTree2 {
public:
  // Builds the tree over `points` (taken over). Coordinates must not be NaN;
  // infinite ones are allowed (their distances count as infinite).
  explicit KdTree2(std::vector<KdPoint> points);

  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(points_.size()); }

  // Writes into `out` the indices of the points the query keeps for (x, y),
  // at most k, by increasing squared distance (ties by increasing index).
  void nearest(double x, double y, std::uint32_t k, std::vector<std::uint32_t>& out) const;

private:
  struct Found {
    double squaredDistance;
    std::uint32_t index;
  };

  void build(std::uint32_t lo, std::uint32_t hi, std::uint32_t depth);
  void search(std::uint32_t lo, std::uint32_t hi, std::uint32_t depth, double x, double y, std::uint32_t k,
              std::vector<Found>& heap) const;

  std::vector<KdPoint> points_;
};

}  // namespace vorlan
