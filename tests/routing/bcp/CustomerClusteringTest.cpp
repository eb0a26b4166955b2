#include "routing/bcp/CustomerClustering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace customer_clustering_test {

using Edge = CustomerClustering::Edge;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
const Edge kNoEdge{kNone, kNone, std::numeric_limits<double>::infinity()};

// A one-type model over n customers whose arc costs come from `table`
// (row-major n x n).
struct TableModel {
  std::vector<double> table;
  VrpModel model;

  TableModel(std::uint32_t n, std::vector<double> costs) : table(std::move(costs)) {
    model.setNbCustomers(n);
    VrpModel::TruckType type;
    type.depotIndex = n;
    type.arcMatrix = table.data();
    type.arcWeight = 1;
    type.nbTrucks = 2;
    model.truckTypes.push_back(type);
    model.nbTrucks_ = 2;
  }
};

// Customers on a line at the given positions; arc i -> j costs |x_i - x_j|,
// times `upward` when i < j (the cheaper direction is then j -> i).
std::vector<double> lineTable(const std::vector<double>& x, double upward) {
  const std::size_t n = x.size();
  std::vector<double> table(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) table[i * n + j] = std::fabs(x[i] - x[j]) * (i < j ? upward : 1.0);
  return table;
}

std::string text(const std::vector<std::vector<std::uint32_t>>& clusters) {
  std::ostringstream os;
  for (const auto& cluster : clusters) {
    os << "{";
    for (const std::uint32_t c : cluster) os << " " << c;
    os << " }";
  }
  return os.str();
}

// Every customer in exactly one cluster, members increasing, clusters in
// the order of their smallest member, clusterOf matching the lists.
void expectPartition(const CustomerClustering& clustering, std::uint32_t n) {
  ASSERT_EQ(clustering.customerCount, n);
  ASSERT_EQ(clustering.clusterOf.size(), n);
  std::vector<int> seen(n, 0);
  for (std::size_t k = 0; k < clustering.clusters.size(); ++k) {
    const auto& cluster = clustering.clusters[k];
    ASSERT_FALSE(cluster.empty()) << text(clustering.clusters);
    if (k > 0) {
      EXPECT_LT(clustering.clusters[k - 1].front(), cluster.front()) << text(clustering.clusters);
    }
    for (std::size_t p = 0; p < cluster.size(); ++p) {
      ASSERT_LT(cluster[p], n);
      if (p > 0) {
        EXPECT_LT(cluster[p - 1], cluster[p]) << text(clustering.clusters);
      }
      ++seen[cluster[p]];
      EXPECT_EQ(clustering.clusterOf[cluster[p]], static_cast<std::int32_t>(k));
    }
  }
  for (std::uint32_t c = 0; c < n; ++c) EXPECT_EQ(seen[c], 1) << "customer " << c << ": " << text(clustering.clusters);
}

TEST(CustomerClusteringTest, GeneratedModelsArePartitionedWithoutLoneCustomers) {
  std::mt19937 rng(8301);
  for (std::uint32_t round = 0; round < 60; ++round) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 1 + round % 24;
    o.nbTruckTypes = 1 + round % 3;
    auto inst = vrp_instances::makeVrpInstance(o, rng);
    CustomerClustering clustering;
    clustering.build(inst->model);
    SCOPED_TRACE("n = " + std::to_string(o.nbCustomers) + ", clusters " + text(clustering.clusters));
    expectPartition(clustering, o.nbCustomers);
    if (o.nbCustomers >= 2) {
      for (const auto& cluster : clustering.clusters) EXPECT_GE(cluster.size(), 2u);
    } else {
      EXPECT_EQ(clustering.clusters.size(), 1u);
    }
    EXPECT_EQ(clustering.clusterOf[0], 0);
  }
}

TEST(CustomerClusteringTest, BuildCutsLongEdgesAndSplitsLargeGroups) {
  struct Case {
    const char* name;
    std::vector<double> x;
    double upward;
    std::vector<std::vector<std::uint32_t>> expected;
  };
  // Two far groups of five (gaps 1, 4, 2, 3): the edge of 190 between them
  // is above the threshold (about 111.7); each group reaches ceil(0.4 * 10)
  // = 4 and loses its heaviest edge, the gap of 4, leaving a pair and a
  // triple.
  const std::vector<double> twoGroups = {0, 1, 5, 7, 10, 200, 201, 205, 207, 210};
  const Case cases[] = {
      {"two groups", twoGroups, 1.0, {{0, 1}, {2, 3, 4}, {5, 6}, {7, 8, 9}}},
      // Only the cheaper direction of a pair counts.
      {"two groups, costly upward arcs", twoGroups, 1000.0, {{0, 1}, {2, 3, 4}, {5, 6}, {7, 8, 9}}},
      // One edge: it equals its own threshold and stays; the pair is large
      // (limit 1) and loses it; both ends come back through their nearest
      // edge.
      {"two customers", {0, 3}, 1.0, {{0, 1}}},
      {"one customer", {4}, 1.0, {{0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<std::uint32_t>(c.x.size());
    TableModel m(n, lineTable(c.x, c.upward));
    CustomerClustering clustering;
    clustering.build(m.model);
    expectPartition(clustering, n);
    EXPECT_EQ(clustering.clusters, c.expected) << text(clustering.clusters);
  }
}

TEST(CustomerClusteringTest, EqualTreeEdgesAreNotCutAsLong) {
  // Fourteen customers, consecutive ones 7.1 apart and every other pair far
  // apart: the tree is the path of 13 equal edges, whose computed mean is
  // rounded below 7.1 and whose computed variance is 0. No edge is long;
  // the path (limit ceil(5.6) = 6) loses 14 / 6 = 2 edges, so two or three
  // runs of consecutive customers remain. Cutting every edge would chain
  // all customers back into one cluster through their nearest edges.
  const std::uint32_t n = 14;
  std::vector<double> table(n * n, 500.0);
  for (std::uint32_t i = 0; i < n; ++i) table[i * n + i] = 0.0;
  for (std::uint32_t i = 0; i + 1 < n; ++i) table[i * n + i + 1] = table[(i + 1) * n + i] = 7.1;
  TableModel m(n, table);
  CustomerClustering clustering;
  clustering.build(m.model);
  expectPartition(clustering, n);
  EXPECT_GE(clustering.clusters.size(), 2u) << text(clustering.clusters);
  EXPECT_LE(clustering.clusters.size(), 3u) << text(clustering.clusters);
  for (const auto& cluster : clustering.clusters) {
    EXPECT_GE(cluster.size(), 2u) << text(clustering.clusters);
    EXPECT_EQ(cluster.back() - cluster.front() + 1, cluster.size()) << text(clustering.clusters);
  }
}

TEST(CustomerClusteringTest, RefineSplitsLargeGroupsAndAttachesLoneCustomers) {
  struct Case {
    const char* name;
    std::uint32_t n;
    std::vector<Edge> edges;
    std::vector<Edge> nearest;  // kNoEdge where absent
    std::vector<std::vector<std::uint32_t>> expected;
  };
  const Edge e93{9, 3, 0.5};
  const Case cases[] = {
      // Limit 4: the path 0..8 (9 customers) loses its 2 heaviest edges
      // (2-3 and 5-6); customer 9, alone, joins customer 3.
      {"group of nine",
       10,
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 5}, {3, 4, 1}, {4, 5, 1}, {5, 6, 6}, {6, 7, 1}, {7, 8, 1}},
       {kNoEdge, kNoEdge, kNoEdge, kNoEdge, kNoEdge, kNoEdge, kNoEdge, kNoEdge, kNoEdge, e93},
       {{0, 1, 2}, {3, 4, 5, 9}, {6, 7, 8}}},
      // A group of 3 is left alone though its edges are the heaviest; the
      // group of 7 loses 7 / 4 = 1 edge.
      {"group of three",
       10,
       {{0, 1, 100}, {1, 2, 100}, {3, 4, 1}, {4, 5, 2}, {5, 6, 9}, {6, 7, 3}, {7, 8, 1}, {8, 9, 1}},
       std::vector<Edge>(10, kNoEdge),
       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8, 9}}},
      // Two lone customers nearest to each other form a pair; a lone
      // customer joins the pair of its nearest neighbour.
      {"lone customers",
       6,
       {{0, 1, 1}},
       {kNoEdge, kNoEdge, {2, 0, 3}, {4, 3, 2}, {4, 3, 2}, {5, 4, 4}},
       {{0, 1, 2}, {3, 4, 5}}},
      {"pairs of nearest", 4, {}, {{0, 1, 2}, {0, 1, 2}, {3, 2, 1}, {3, 2, 1}}, {{0, 1}, {2, 3}}},
      // A customer without any edge stays alone.
      {"no edges", 1, {}, {kNoEdge}, {{0}}},
      // Limit 2: the pair {2, 4} loses its edge and comes back through its
      // nearest edge; 0 joins 1, then 1 brings 3 into that group.
      {"chained attachment", 5, {{2, 4, 1}}, {{0, 1, 1}, {1, 3, 1}, {2, 4, 1}, {1, 3, 1}, {2, 4, 1}}, {{0, 1, 3}, {2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CustomerClustering clustering;
    clustering.customerCount = c.n;
    clustering.refine(c.edges, c.nearest);
    expectPartition(clustering, c.n);
    EXPECT_EQ(clustering.clusters, c.expected) << text(clustering.clusters);
  }
}

}  // namespace customer_clustering_test
}  // namespace vorlan
