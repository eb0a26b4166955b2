/*
 * Compares the k-nearest search of a two-dimensional tree with a full sort over the same points.
 * Seeded rounds draw up to 120 points, build one tree per round and query it at a stored point and
 * at a drawn one, and the two index lists must be equal in order as well as in content. This needs
 * a strict order, so points at equal distance are ranked by their index. Two small tests fix what
 * happens with nothing to find and with infinite coordinates.
 */
#include "localsearch/moves/routing/KdTree2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan {
namespace kd_tree2_test {

double squaredDistance(const KdPoint& p, double x, double y) {
  const double dx = p.x - x;
  const double dy = p.y - y;
  return dx * dx + dy * dy;
}

// The k nearest by a full sort, ties by index.
std::vector<std::uint32_t> bruteForce(const std::vector<KdPoint>& points, double x, double y, std::uint32_t k) {
  // Pairs compare by distance first and by index second, so the plain sort below already applies
  // the tie rule.
  std::vector<std::pair<double, std::uint32_t>> all;
  for (const KdPoint& p : points) all.emplace_back(squaredDistance(p, x, y), p.index);
  std::sort(all.begin(), all.end());
  std::vector<std::uint32_t> out;
  // With k above the number of points, all of them are returned.
  for (std::size_t i = 0; i < all.size() && i < k; ++i) out.push_back(all[i].second);
  return out;
}

std::string describe(const std::vector<KdPoint>& points, double x, double y, std::uint32_t k) {
  std::ostringstream os;
  os << "k " << k << " query (" << x << ", " << y << ") points";
  for (const KdPoint& p : points) os << " " << p.index << ":(" << p.x << ", " << p.y << ")";
  return os.str();
}

// Coordinates on a coarse grid give many equal distances and equal
// coordinates on the splitting axes.
std::vector<KdPoint> randomPoints(RandomGenerator& random, std::uint32_t n, bool grid) {
  std::vector<KdPoint> points(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Indices out of storage order, so that the tie rule is not the order.
    const std::uint32_t index = (i * 7 + 3) % n;
    if (grid) {
      points[i] = KdPoint{index, static_cast<double>(random.below(6)), static_cast<double>(random.below(6))};
    } else {
      points[i] = KdPoint{index, random.uniform(-50, 50), random.uniform(-50, 50)};
    }
  }
  return points;
}

TEST(KdTree2Test, KNearestMatchesBruteForceOnRandomPoints) {
  RandomGenerator random(20240611);
  // The largest count can exceed n, which is at most 120, so some queries ask for more points than
  // the tree holds.
  const std::uint32_t ks[] = {1, 2, 5, 17, 100};
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t n = 1 + random.below(120);
    const bool grid = round % 2 == 1;
    std::vector<KdPoint> points = randomPoints(random, n, grid);
    const KdTree2 tree(points);
    ASSERT_EQ(tree.size(), n);
    for (const std::uint32_t k : ks) {
      // Queries at the points themselves and elsewhere.
      const KdPoint& at = points[random.below(n)];
      // Grid points lie in 0 to 5, while these queries run from -1 to 6, so some fall outside the
      // points on either side.
      const double qx[] = {at.x, grid ? static_cast<double>(random.below(8)) - 1 : random.uniform(-60, 60)};
      const double qy[] = {at.y, grid ? static_cast<double>(random.below(8)) - 1 : random.uniform(-60, 60)};
      for (int q = 0; q < 2; ++q) {
        std::vector<std::uint32_t> found;
        tree.nearest(qx[q], qy[q], k, found);
        ASSERT_EQ(found, bruteForce(points, qx[q], qy[q], k)) << describe(points, qx[q], qy[q], k);
      }
    }
  }
}

TEST(KdTree2Test, EmptyTreeAndZeroCountFindNothing) {
  // The vector starts with a stale entry: nearest must clear its output even when it finds
  // nothing.
  std::vector<std::uint32_t> found{7};
  const KdTree2 empty({});
  empty.nearest(0, 0, 5, found);
  EXPECT_TRUE(found.empty());
  const KdTree2 tree({{4, 1, 1}, {9, 2, 2}});
  found = {7};
  tree.nearest(0, 0, 0, found);
  EXPECT_TRUE(found.empty());
}

TEST(KdTree2Test, InfiniteCoordinatesComeLast) {
  const double inf = std::numeric_limits<double>::infinity();
  const KdTree2 tree({{0, inf, 0}, {1, 3, 4}, {2, 0, -inf}, {3, 1, 0}});
  std::vector<std::uint32_t> found;
  tree.nearest(0, 0, 4, found);
  // Squared distances are 1 for index 3, 25 for index 1 and infinite for 0 and 2, which then tie
  // and go by index.
  EXPECT_EQ(found, (std::vector<std::uint32_t>{3, 1, 0, 2}));
}

}  // namespace kd_tree2_test
}  // namespace vorlan
