/*
 * Checks how edgeListFromFlows folds a square matrix of arc flows, with the depot at index 0, into
 * undirected edges in parallel arrays. Entry 0 of each array is a dummy, so real edges start at
 * index 1 and edgeCount is one less than the array length.
 */
#include "routing/vrp/VrpEdgeList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorlan {
namespace vrp_edge_list_test {

TEST(VrpEdgeListTest, EdgesComeInCustomerOrderWithTheDepotLastAndBothArcsAdded) {
  // Depot 0, customers 1..3 (the depot becomes node 4 in the list).
  std::vector<std::vector<double>> flow(4, std::vector<double>(4, 0.0));
  flow[0][1] = 0.5;
  flow[3][0] = 0.5;
  flow[1][2] = 0.25;
  flow[2][1] = 0.5;
  flow[1][3] = 5e-7;  // below the support tolerance
  flow[3][2] = 1.0;
  flow[2][0] = 2e-7;
  flow[0][2] = 9e-7;  // together 1.1e-6: kept
  VrpEdgeList edges;
  edges.tails = {9, 9};  // replaced, not appended to
  edgeListFromFlows(edges, flow);
  // Only the pair 1-3 is dropped. Customers 1 and 2 keep 0.25 + 0.5 = 0.75.
  ASSERT_EQ(edges.edgeCount(), 5);
  // Each customer's depot edge, to node 4, precedes its edges to higher-numbered customers.
  EXPECT_EQ(edges.tails, (std::vector<std::int32_t>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(edges.heads, (std::vector<std::int32_t>{0, 4, 2, 4, 3, 4}));
  ASSERT_EQ(edges.values.size(), 6u);
  EXPECT_EQ(edges.values[0], 0.0);
  EXPECT_DOUBLE_EQ(edges.values[1], 0.5);
  EXPECT_DOUBLE_EQ(edges.values[2], 0.75);
  EXPECT_DOUBLE_EQ(edges.values[3], 1.1e-6);
  EXPECT_DOUBLE_EQ(edges.values[4], 1.0);
  EXPECT_DOUBLE_EQ(edges.values[5], 0.5);
}

TEST(VrpEdgeListTest, ZeroFlowsGiveOnlyTheDummyEntry) {
  VrpEdgeList edges;
  edgeListFromFlows(edges, std::vector<std::vector<double>>(5, std::vector<double>(5, 0.0)));
  EXPECT_EQ(edges.edgeCount(), 0);
  EXPECT_EQ(edges.tails, std::vector<std::int32_t>{0});
  EXPECT_EQ(edges.heads, std::vector<std::int32_t>{0});
  EXPECT_EQ(edges.values, std::vector<double>{0.0});
}

}  // namespace vrp_edge_list_test
}  // namespace vorlan
