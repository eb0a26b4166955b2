#include "localsearch/moves/routing/KdTree2.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vorlan {

namespace {

double kdCoordinate(const KdPoint& p, std::uint32_t depth) noexcept { return depth % 2 == 0 ? p.x : p.y; }

}  // namespace

KdTree2::KdTree2(std::vector<KdPoint> points) : points_(std::move(points)) {
  build(0, size(), 0);
}

// Median split: nth_element puts the median of the range at its middle with
// the smaller coordinates before it; both halves are then split on the other
// axis. O(n log n) overall.
void KdTree2::build(std::uint32_t lo, std::uint32_t hi, std::uint32_t depth) {
  if (hi - lo < 2) return;
  const std::uint32_t mid = lo + (hi - lo) / 2;
  std::nth_element(points_.begin() + lo, points_.begin() + mid, points_.begin() + hi,
                   [depth](const KdPoint& a, const KdPoint& b) { return kdCoordinate(a, depth) < kdCoordinate(b, depth); });
  build(lo, mid, depth + 1);
  build(mid + 1, hi, depth + 1);
}

namespace {

// Max-heap order: the farthest point (then the largest index) on top.
struct KdFartherFirst {
  template <class F>
  bool operator()(const F& a, const F& b) const noexcept {
    if (a.squaredDistance != b.squaredDistance) return a.squaredDistance < b.squaredDistance;
    return a.index < b.index;
  }
};

}  // namespace

void KdTree2::search(std::uint32_t lo, std::uint32_t hi, std::uint32_t depth, double x, double y, std::uint32_t k,
                     std::vector<Found>& heap) const {
  if (lo >= hi) return;
  const std::uint32_t mid = lo + (hi - lo) / 2;
  const KdPoint& p = points_[mid];
  const double dx = p.x - x;
  const double dy = p.y - y;
  double squared = dx * dx + dy * dy;
  if (squared != squared) squared = std::numeric_limits<double>::infinity();  // inf - inf
  const Found found{squared, p.index};
  if (heap.size() < k) {
    heap.push_back(found);
    std::push_heap(heap.begin(), heap.end(), KdFartherFirst{});
  } else if (KdFartherFirst{}(found, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), KdFartherFirst{});
    heap.back() = found;
    std::push_heap(heap.begin(), heap.end(), KdFartherFirst{});
  }
  const double diff = (depth % 2 == 0 ? x : y) - kdCoordinate(p, depth);
  const bool lowFirst = diff < 0;
  if (lowFirst) {
    search(lo, mid, depth + 1, x, y, k, heap);
  } else {
    search(mid + 1, hi, depth + 1, x, y, k, heap);
  }
  // Made whatever the heap's fill: it holds this node's point, which is
  // not closer to the query than the line, so a short heap never prunes.
  if (diff * diff > heap.front().squaredDistance) return;
  if (lowFirst) {
    search(mid + 1, hi, depth + 1, x, y, k, heap);
  } else {
    search(lo, mid, depth + 1, x, y, k, heap);
  }
}

void KdTree2::nearest(double x, double y, std::uint32_t k, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (k == 0 || points_.empty()) return;
  std::vector<Found> heap;
  heap.reserve(std::min<std::size_t>(k, points_.size()));
  search(0, size(), 0, x, y, k, heap);
  std::sort_heap(heap.begin(), heap.end(), KdFartherFirst{});
  out.reserve(heap.size());
  for (const Found& f : heap) out.push_back(f.index);
}

}  // namespace vorlan
