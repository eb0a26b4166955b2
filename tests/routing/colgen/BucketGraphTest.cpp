/*
 * Checks how RcspBucketGraph turns resource profiles into buckets, arcs between them and ordered
 * components. Spec builders produce profiles indexed by vertex, with the source at 0, the sink at
 * 1 and customers from 2. Fixed profiles pin down exact values such as the choice of main
 * resources, step widths, the midpoint and bucket indices. Random profiles then test general
 * properties, comparing the arcs with a direct resource extension and the components with a
 * reachability closure. The tests share the builders but no mutable state, so their order does not
 * matter.
 */
#include "routing/colgen/BucketGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace bucket_graph_test {

// Leaves the bounds and the arc consumption empty; the graph then gives each vertex the window
// from 0 to the limit, as the first test checks. Demands are indexed by vertex, so the first two
// entries belong to the depots.
RcspResourceSpec capacitySpec(double limit, std::vector<double> demands,
                              RcspResourceKind kind = RcspResourceKind::capacity) {
  RcspResourceSpec r;
  r.kind = kind;
  r.limit = limit;
  r.consumption = std::move(demands);
  return r;
}

// A time resource over nv vertices: windows [lower, upper] at customers, the
// horizon at both depots, travel times `travel` on every arc.
RcspResourceSpec timeSpec(std::uint32_t nv, double horizon, double travel, double service, double windowWidth) {
  RcspResourceSpec r;
  r.kind = RcspResourceKind::time;
  r.limit = horizon;
  r.lower.assign(nv, 0.0);
  r.upper.assign(nv, horizon);
  r.consumption.assign(nv, 0.0);
  r.arcConsumption.assign(nv, std::vector<double>(nv, 0.0));
  for (std::uint32_t v = 2; v < nv; ++v) {
    // Window starts are staggered by 10: with a width of 30, vertices 2, 3 and 4 get [0, 30], [10,
    // 40] and [20, 50].
    r.lower[v] = (v - 2) * 10.0;
    r.upper[v] = r.lower[v] + windowWidth;
    r.consumption[v] = service;
  }
  for (std::uint32_t u = 0; u < nv; ++u)
    for (std::uint32_t w = 0; w < nv; ++w)
      if (u != w && !(u < 2 && w < 2)) r.arcConsumption[u][w] = travel;
  return r;
}

TEST(BucketGraphTest, OneCapacityResourceSpansTwentyFiveBuckets) {
  const std::vector<double> demands = {0, 0, 3, 5, 2, 7};
  const RcspBucketGraph g(6, 25, {capacitySpec(20, demands)});
  EXPECT_EQ(g.vertexCount(), 6u);
  EXPECT_EQ(g.source(), 0u);
  EXPECT_EQ(g.sink(), 1u);
  EXPECT_EQ(g.resourceCount(), 1u);
  EXPECT_EQ(g.mainCount(), 1u);
  EXPECT_EQ(g.timeResource(), -1);
  EXPECT_EQ(g.bucketsPerMain(), std::vector<std::uint32_t>{25});
  EXPECT_DOUBLE_EQ(g.midpoint(), 10.0);
  const RcspResource& r = g.resource(0);
  for (std::uint32_t v = 0; v < 6; ++v) {
    EXPECT_DOUBLE_EQ(r.lower[v], 0.0);
    EXPECT_DOUBLE_EQ(r.upper[v], 20.0);
    // The shifted bounds move inwards by the vertex's own demand: a forward load at vertex 3
    // already includes its 5 units, so it starts at 5, while the shifted upper bound becomes 15.
    EXPECT_DOUBLE_EQ(r.shiftedLower[v], demands[v]);
    EXPECT_DOUBLE_EQ(r.shiftedUpper[v], 20.0 - demands[v]);
    // The extra 0.0001 keeps a full load inside the last bucket. At vertex 3 the step is 15.0001 /
    // 25 = 0.600004, so load 20 gives (20 - 5) / 0.600004, just under 25, hence bucket 24.
    EXPECT_DOUBLE_EQ(g.steps()[v][0], (20.0 + 0.0001 - demands[v]) / 25);
  }
}

// Which resources become main, identified by their limits after the swaps.
struct MainCase {
  std::string name;
  std::vector<RcspResourceSpec> profile;
  // Limits in the graph's own resource order. They differ within each profile, so a limit is
  // enough to tell which resource ended up where.
  std::vector<double> limitsAfter;
  // Index after the reordering, or -1 when the profile has no time resource.
  std::int32_t timeResource;
  std::uint32_t mainCount;
};

std::vector<MainCase> mainCases() {
  const std::uint32_t nv = 6;
  const std::vector<double> d = {0, 0, 4, 4, 4, 4};
  const std::vector<double> d2 = {0, 0, 8, 8, 8, 8};
  // Time tightness here: mean travel 5 over a range of about 100.
  std::vector<MainCase> cases;
  cases.push_back({"tight capacity before loose time",
                   {timeSpec(nv, 100, 5, 0, 100), capacitySpec(10, d)},
                   {10, 100},
                   1,
                   2});
  cases.push_back({"tight time before loose capacity",
                   {capacitySpec(1000, d), timeSpec(nv, 100, 5, 0, 100)},
                   {100, 1000},
                   0,
                   2});
  // With limit 1 and demands of 4 the incremental capacity would be by far the tightest, yet the
  // loose capacity becomes the single main resource.
  cases.push_back({"incremental capacity never main",
                   {capacitySpec(1000, d), capacitySpec(1, d, RcspResourceKind::incrementalCapacity)},
                   {1000, 1},
                   -1,
                   1});
  // Demand and limit are both doubled, 4 in 10 against 8 in 20, so the ratio is the same and the
  // profile order decides.
  cases.push_back({"equal tightness keeps the earlier", {capacitySpec(10, d), capacitySpec(20, d2)}, {10, 20}, -1, 2});
  // The best resource, limit 10, trades places with the time at index 0, which moves the second
  // best to index 2. The second swap must use that new index to bring the time to index 1.
  cases.push_back({"second at zero moves with the best",
                   {timeSpec(nv, 100, 5, 0, 100), capacitySpec(1000, d), capacitySpec(10, d)},
                   {10, 100, 1000},
                   1,
                   2});
  // Ranked by use over range, the order is limit 10, limit 20, time, limit 1000. Only the
  // capacities 20 and 1000 trade places, so the time keeps index 2 although it is not main.
  cases.push_back({"third-ranked time follows the swaps",
                   {capacitySpec(10, d), capacitySpec(1000, d), timeSpec(nv, 100, 1, 0, 100), capacitySpec(20, d)},
                   {10, 20, 100, 1000},
                   2,
                   2});
  return cases;
}

TEST(BucketGraphTest, TightestTimeOrCapacityResourcesBecomeMain) {
  for (const MainCase& c : mainCases()) {
    const RcspBucketGraph g(6, 25, c.profile);
    std::vector<double> limits;
    for (std::uint32_t i = 0; i < g.resourceCount(); ++i) limits.push_back(g.resource(i).limit);
    EXPECT_EQ(limits, c.limitsAfter) << c.name;
    EXPECT_EQ(g.timeResource(), c.timeResource) << c.name;
    if (g.timeResource() >= 0) {
      EXPECT_EQ(g.resource(static_cast<std::uint32_t>(g.timeResource())).kind, RcspResourceKind::time) << c.name;
    }
    EXPECT_EQ(g.mainCount(), c.mainCount) << c.name;
    // The 25 buckets are a total per vertex: two main resources share them as a 5 x 5 grid, a
    // single one gets them all.
    const std::vector<std::uint32_t> perMain =
        c.mainCount == 2 ? std::vector<std::uint32_t>{5, 5} : std::vector<std::uint32_t>{25};
    EXPECT_EQ(g.bucketsPerMain(), perMain) << c.name;
    for (std::uint32_t k = 0; k < g.mainCount(); ++k)
      EXPECT_NE(g.resource(k).kind, RcspResourceKind::incrementalCapacity) << c.name;
  }
}

// An incremental capacity cannot be main, so this profile leaves no resource to divide into
// buckets and the constructor throws.
TEST(BucketGraphTest, ProfileWithoutTimeOrCapacityIsRefused) {
  EXPECT_THROW(RcspBucketGraph(4, 25, {capacitySpec(5, {}, RcspResourceKind::incrementalCapacity)}),
               std::invalid_argument);
}

// The average of window centres divides by 2n - 4, which is zero for the two depots alone. The
// midpoint must then fall back to half the horizon, 50 / 2 = 25.
TEST(BucketGraphTest, GraphWithoutCustomersKeepsAFiniteMidpoint) {
  const RcspBucketGraph g(2, 25, {timeSpec(2, 50, 0, 0, 0)});
  EXPECT_DOUBLE_EQ(g.midpoint(), 25.0);
  EXPECT_EQ(g.components().size(), 50u);  // no arc between the depots: every bucket alone
}

TEST(BucketGraphTest, DegenerateWindowsGetFallbackSteps) {
  const std::uint32_t nv = 5;
  RcspResourceSpec cap = capacitySpec(10, {0, 0, 3, 4, 2});
  cap.upper = {10, 10, 2, 4, 10};  // vertex 2: upper below shifted lower; vertex 3: equal
  const RcspBucketGraph gc(nv, 25, {cap});
  // Vertex 2 has shifted lower 3 above upper 2, a negative range, so its step falls back to 1.
  // Vertex 3 has an empty range, 4 to 4, where the 0.0001 margin alone still gives a positive
  // step.
  EXPECT_DOUBLE_EQ(gc.steps()[2][0], 1.0);
  EXPECT_NEAR(gc.steps()[3][0], 0.0001 / 25, 1e-15);
  EXPECT_DOUBLE_EQ(gc.steps()[4][0], (10 + 0.0001 - 2) / 25);

  RcspResourceSpec time = timeSpec(nv, 100, 5, 3, 30);
  time.upper[3] = time.lower[3] + 3;  // upper equal to shifted lower
  time.upper[4] = time.lower[4];      // upper below shifted lower
  const RcspBucketGraph gt(nv, 25, {time});
  ASSERT_EQ(gt.timeResource(), 0);
  const double mean = gt.meanConsumption(gt.resource(0));
  // Vertex consumption 3 on 3 of 5 vertices, travel 5 on the counted arcs.
  // Counted arcs: from the source to the 3 customers, and from each
  // customer to the sink and the 2 other customers: 12 arcs of 5.
  EXPECT_NEAR(mean, 9.0 / 5 + 12 * 5.0 / (5 * 3), 1e-12);
  // Time windows with no room left take the mean consumption as step, here 1.8 + 4 = 5.8, for an
  // empty range and a negative one alike.
  EXPECT_DOUBLE_EQ(gt.steps()[3][0], mean);
  EXPECT_DOUBLE_EQ(gt.steps()[4][0], mean);
  // A time range is divided by one less than the bucket count, without the margin used for
  // capacities. The step is 27 / 24 = 1.125, so the window's end at 30 falls exactly at the start
  // of bucket 24, the last one.
  EXPECT_DOUBLE_EQ(gt.steps()[2][0], (30.0 - 3.0) / 24);
  // Window centres of the customers: (0 + 30), (10 + 13), (20 + 20) over 2n - 4.
  EXPECT_DOUBLE_EQ(gt.midpoint(), (30.0 + 23.0 + 40.0) / 6);
}

TEST(BucketGraphTest, BucketsAndNeighboursInOneAndTwoDimensions) {
  const RcspBucketGraph one(4, 25, {capacitySpec(25, {0, 0, 1, 1})});
  EXPECT_EQ(one.bucketOf(true, 2, {1.0}), 0u);
  // The 1e-9 pushes the value just past the boundary, so that rounding cannot put it in bucket 2.
  EXPECT_EQ(one.bucketOf(true, 2, {1.0 + 3 * one.steps()[2][0] + 1e-9}), 3u);
  EXPECT_EQ(one.bucketOf(true, 2, {1e9}), 24u);  // beyond the range: last bucket
  EXPECT_EQ(one.bucketOf(false, 2, {0.0}), 0u);  // backward labels measure from lower
  EXPECT_EQ(one.lowerNeighbours(0), std::vector<std::uint32_t>{});
  EXPECT_EQ(one.upperNeighbours(0), std::vector<std::uint32_t>{1});
  EXPECT_EQ(one.lowerNeighbours(24), std::vector<std::uint32_t>{23});
  EXPECT_EQ(one.upperNeighbours(24), std::vector<std::uint32_t>{});

  // Both capacities are equally tight, 1 in 10 and 2 in 20, so they keep their order. A bucket
  // index is then 5 times the first coordinate plus the second, and neighbours are listed with the
  // first resource's move first.
  const RcspBucketGraph two(4, 25, {capacitySpec(10, {0, 0, 1, 1}), capacitySpec(20, {0, 0, 2, 2})});
  ASSERT_EQ(two.mainCount(), 2u);
  EXPECT_EQ(two.lowerNeighbours(7), (std::vector<std::uint32_t>{2, 6}));  // (1, 2)
  EXPECT_EQ(two.upperNeighbours(7), (std::vector<std::uint32_t>{12, 8}));
  EXPECT_EQ(two.lowerNeighbours(0), std::vector<std::uint32_t>{});
  EXPECT_EQ(two.upperNeighbours(24), std::vector<std::uint32_t>{});
  // The second coordinate is already at its top, so only the move along the first resource
  // remains, to (1, 4).
  EXPECT_EQ(two.upperNeighbours(4), std::vector<std::uint32_t>{9});  // (0, 4)
  const double s0 = two.steps()[2][0];
  const double s1 = two.steps()[2][1];
  EXPECT_EQ(two.bucketOf(true, 2, {1.0 + 2.5 * s0, 2.0 + 3.5 * s1}), 2u * 5 + 3);
  // Clamping works per coordinate: the first is cut to 4 while the second stays at 0, giving
  // bucket 20 rather than 24.
  EXPECT_EQ(two.bucketOf(true, 2, {1e9, 2.0}), 4u * 5);

  // Five buckets over two main resources: a 2 x 2 grid and one bucket past
  // it, which no label reaches and which has no neighbours.
  const RcspBucketGraph five(4, 5, {capacitySpec(10, {0, 0, 1, 1}), capacitySpec(20, {0, 0, 2, 2})});
  ASSERT_EQ(five.mainCount(), 2u);
  EXPECT_EQ(five.upperNeighbours(3), std::vector<std::uint32_t>{});
  EXPECT_EQ(five.upperNeighbours(4), std::vector<std::uint32_t>{});
  EXPECT_EQ(five.lowerNeighbours(4), std::vector<std::uint32_t>{});
  // Bucket 1 is (0, 1) on the 2 x 2 grid, so its one upper neighbour is (1, 1), index 3.
  EXPECT_EQ(five.upperNeighbours(1), std::vector<std::uint32_t>{3});
  for (std::uint32_t b = 0; b < 5; ++b) {
    for (const std::uint32_t d : five.upperNeighbours(b)) EXPECT_LT(d, 4u) << "bucket " << b;
  }
  EXPECT_LT(five.bucketOf(true, 2, {1e9, 1e9}), 4u);
}

// Random profiles of capacities (some customers without demand, so that
// buckets of several vertices form cycles) and time windows.
std::vector<RcspResourceSpec> randomProfile(std::uint32_t nv, bool withTime, bool twoCapacities, std::mt19937& rng) {
  std::vector<RcspResourceSpec> profile;
  for (int k = 0; k < (twoCapacities ? 2 : 1); ++k) {
    std::vector<double> d(nv, 0.0);
    // Customers 0 and 1 (vertices 2 and 3) never consume: their buckets
    // reach each other.
    for (std::uint32_t v = 4; v < nv; ++v) d[v] = rng() % 3 == 0 ? 0.0 : 1.0 + rng() % 5;
    // Limits run from 8 to 17 against demands of at most 5, so one customer always fits and sums
    // of several may not.
    profile.push_back(capacitySpec(8.0 + rng() % 10, d));
  }
  if (withTime) {
    RcspResourceSpec t;
    t.kind = RcspResourceKind::time;
    t.limit = 200;
    t.lower.assign(nv, 0.0);
    t.upper.assign(nv, 200.0);
    t.consumption.assign(nv, 0.0);
    t.arcConsumption.assign(nv, std::vector<double>(nv, 0.0));
    for (std::uint32_t v = 2; v < nv; ++v) {
      t.lower[v] = rng() % 120;
      // The latest possible end is 119 + 79 = 198, which stays within the horizon of 200.
      t.upper[v] = t.lower[v] + 20 + rng() % 60;
      t.consumption[v] = rng() % 4;
    }
    for (std::uint32_t u = 0; u < nv; ++u)
      for (std::uint32_t w = 0; w < nv; ++w)
        if (u != w) t.arcConsumption[u][w] = rng() % 3 == 0 ? 0.0 : 1.0 + rng() % 30;
    profile.push_back(t);
  }
  return profile;
}

// Text for failure messages. Arc consumptions are not printed, so replaying a failing profile
// exactly takes the case's seed and round.
std::string profileText(const std::vector<RcspResourceSpec>& profile) {
  std::ostringstream os;
  for (const RcspResourceSpec& r : profile) {
    os << "kind " << static_cast<int>(r.kind) << " limit " << r.limit << " use";
    for (const double c : r.consumption) os << " " << c;
    os << " lower";
    for (const double c : r.lower) os << " " << c;
    os << " upper";
    for (const double c : r.upper) os << " " << c;
    os << "\n";
  }
  return os.str();
}

struct ArcCase {
  std::uint32_t vertices;
  // Total requested per vertex, before any split between two main resources.
  std::uint32_t buckets;
  bool withTime;
  bool twoCapacities;
};

// Holds no state: both TEST_P bodies below run once per ArcCase and build their own graphs.
class BucketGraphArcsTest : public ::testing::TestWithParam<ArcCase> {};

// The bucket arcs: no arc into the source or out of the sink to another
// vertex; every bucket reaches its upper neighbours; and every forward
// extension of a resource vector lying in a bucket lands at or above the
// target of that bucket's arc to the new vertex, so the arcs bound label
// movement from below.
TEST_P(BucketGraphArcsTest, ArcsBoundEveryExtension) {
  const ArcCase ac = GetParam();
  // The seed depends only on the case, so a failure repeats. The generator is not reset between
  // rounds, which gives each round another profile.
  std::mt19937 rng(2654435761u ^ (ac.vertices * 97u + ac.buckets + (ac.withTime ? 7u : 0u)));
  for (int round = 0; round < 8; ++round) {
    const auto profile = randomProfile(ac.vertices, ac.withTime, ac.twoCapacities, rng);
    const RcspBucketGraph g(ac.vertices, ac.buckets, profile);
    const std::string context = profileText(profile);
    const std::uint32_t nb1 = g.mainCount() == 2 ? g.bucketsPerMain()[1] : 1;
    // Inverse of the bucket index: on a 5 x 5 grid, bucket 13 becomes (2, 3).
    const auto coordinates = [&](std::uint32_t b) {
      return g.mainCount() == 1 ? std::vector<std::uint32_t>{b} : std::vector<std::uint32_t>{b / nb1, b % nb1};
    };
    for (std::uint32_t v = 0; v < g.vertexCount(); ++v) {
      for (std::uint32_t c = 0; c < g.bucketCount(); ++c) {
        const auto& out = g.outArcs()[v][c];
        for (const std::uint32_t d : g.upperNeighbours(c))
          EXPECT_NE(std::find(out.begin(), out.end(), RcspBucketRef(v, d)), out.end()) << context;
        for (const RcspBucketRef& a : out) {
          // Arcs to upper neighbours stay on the same vertex, also at the depots, so the rules on
          // the source and sink do not apply to them.
          if (a.first == v) continue;
          EXPECT_NE(a.first, g.source()) << context;
          EXPECT_NE(v, g.sink()) << context;
          // The incoming lists must mirror the outgoing ones, since an arc missing there would be
          // lost to a search that walks backwards.
          const auto& in = g.inArcs()[a.first][a.second];
          EXPECT_NE(std::find(in.begin(), in.end(), RcspBucketRef(v, c)), in.end()) << context;
        }
      }
    }
    // Random points inside buckets, extended to every other vertex.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int sample = 0; sample < 300; ++sample) {
      const std::uint32_t v = static_cast<std::uint32_t>(rng() % g.vertexCount());
      if (v == g.sink()) continue;
      const std::uint32_t c = static_cast<std::uint32_t>(rng() % g.bucketCount());
      // A bucket past the grid decodes to a point outside it. With five buckets, bucket 4 becomes
      // (2, 0), which clamps back to bucket 2, so such samples are dropped below.
      const auto xy = coordinates(c);
      std::vector<double> values(g.mainCount());
      for (std::uint32_t k = 0; k < g.mainCount(); ++k)
        values[k] = g.resource(k).shiftedLower[v] + (xy[k] + unit(rng)) * g.steps()[v][k];
      if (g.bucketOf(true, v, values) != c) continue;  // the last bucket is open above
      for (std::uint32_t j = 0; j < g.vertexCount(); ++j) {
        if (j == v || j == g.source()) continue;
        std::vector<double> next(g.mainCount());
        bool feasible = true;
        for (std::uint32_t k = 0; k < g.mainCount(); ++k) {
          const RcspResource& r = g.resource(k);
          // The extension waits for the window to open, then adds the vertex's own use. Leaving at
          // 3 with travel 5 towards a window opening at 10 and service 3 gives max(10, 8) + 3 =
          // 13.
          next[k] = std::max(r.lower[j], values[k] + r.arcUse(v, j)) + r.vertexUse(j);
          // An overfull capacity discards the sample, but a late time does not: the arcs must
          // bound late arrivals too.
          if (static_cast<std::int32_t>(k) != g.timeResource() && next[k] > r.upper[j]) feasible = false;
        }
        if (!feasible) continue;
        const auto landed = coordinates(g.bucketOf(true, j, next));
        bool bounded = false;
        for (const RcspBucketRef& a : g.outArcs()[v][c]) {
          if (a.first != j) continue;
          const auto target = coordinates(a.second);
          bool below = true;
          // Compared per coordinate, because indices would mislead: for a landing at (2, 3), index
          // 13, the target (1, 4) has the smaller index 9 but is not below it. One arc that is
          // below in all coordinates is enough.
          for (std::size_t k = 0; k < target.size(); ++k) below = below && target[k] <= landed[k];
          bounded = bounded || below;
        }
        EXPECT_TRUE(bounded) << "from (" << v << "," << c << ") to " << j << "\n" << context;
      }
    }
  }
}

// The components against reachability computed by brute force: two
// buckets share a component exactly when each reaches the other, and every
// arc leads to the same or a later component.
TEST_P(BucketGraphArcsTest, ComponentsAreStronglyConnectedInTopologicalOrder) {
  const ArcCase ac = GetParam();
  std::mt19937 rng(40503u * ac.vertices + ac.buckets + (ac.twoCapacities ? 3u : 0u));
  for (int round = 0; round < 4; ++round) {
    const auto profile = randomProfile(ac.vertices, ac.withTime, ac.twoCapacities, rng);
    const RcspBucketGraph g(ac.vertices, ac.buckets, profile);
    const std::uint32_t nodes = g.vertexCount() * g.bucketCount();
    const auto id = [&](const RcspBucketRef& r) { return r.first * g.bucketCount() + r.second; };
    std::vector<std::vector<bool>> reach(nodes, std::vector<bool>(nodes, false));
    for (std::uint32_t v = 0; v < g.vertexCount(); ++v)
      for (std::uint32_t c = 0; c < g.bucketCount(); ++c) {
        // Each bucket reaches itself. Without this, a bucket on no cycle would not count as mutual
        // with itself and the comparison below would fail.
        reach[id({v, c})][id({v, c})] = true;
        for (const RcspBucketRef& a : g.outArcs()[v][c]) reach[id({v, c})][id(a)] = true;
      }
    // Warshall's transitive closure: the intermediate node k must be the outermost loop, so that
    // paths through earlier nodes are complete before they are combined.
    for (std::uint32_t k = 0; k < nodes; ++k)
      for (std::uint32_t i = 0; i < nodes; ++i)
        if (reach[i][k])
          for (std::uint32_t j = 0; j < nodes; ++j)
            if (reach[k][j]) reach[i][j] = true;
    std::vector<std::int64_t> component(nodes, -1);
    bool cycleSeen = false;
    for (std::size_t k = 0; k < g.components().size(); ++k) {
      const auto& list = g.components()[k];
      ASSERT_FALSE(list.empty());
      EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
      cycleSeen = cycleSeen || list.size() > 1;
      for (const RcspBucketRef& r : list) {
        // Still -1 means not placed yet, so this catches a bucket listed twice. The later check
        // for values of at least 0 catches one left out; together they prove a partition.
        ASSERT_EQ(component[id(r)], -1);
        component[id(r)] = static_cast<std::int64_t>(k);
      }
    }
    const std::string context = profileText(profile);
    for (std::uint32_t i = 0; i < nodes; ++i) {
      ASSERT_GE(component[i], 0);
      for (std::uint32_t j = 0; j < nodes; ++j) {
        const bool mutual = reach[i][j] && reach[j][i];
        ASSERT_EQ(component[i] == component[j], mutual) << i << " " << j << "\n" << context;
        // The closure also covers longer paths, but these pass whenever single arcs do, as the
        // order carries along a path.
        if (reach[i][j]) {
          ASSERT_LE(component[i], component[j]) << context;
        }
      }
    }
    // Vertices 2 and 3 have no demand, so moving between them leaves the load unchanged and their
    // buckets form cycles. With time, travel may break those cycles, so none is required.
    if (!ac.withTime) {
      EXPECT_TRUE(cycleSeen) << "customers without demand should tie buckets together\n" << context;
    }
  }
}

// The cases cover one and two main resources, a profile with three resources where one cannot be
// main, and five buckets over two capacities, which leaves a bucket outside the grid.
INSTANTIATE_TEST_SUITE_P(Cases, BucketGraphArcsTest,
                         ::testing::Values(ArcCase{6, 25, false, false}, ArcCase{7, 25, false, true},
                                           ArcCase{6, 25, true, false}, ArcCase{5, 9, true, true},
                                           ArcCase{8, 12, false, false}, ArcCase{7, 5, false, true},
                                           ArcCase{6, 12, true, true}));

}  // namespace bucket_graph_test
}  // namespace vorlan
