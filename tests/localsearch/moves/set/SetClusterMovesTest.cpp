#include "localsearch/moves/set/SetClusterMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/moves/set/PointSetModels.h"

namespace vorlan::set_cluster_moves_test {

using testing_point_sets::Contents;
using testing_point_sets::PointModel;
using testing_point_sets::PointSetting;

// Two partitioned sets over x = 0, 1, 10, 11, 12, 13 started as {0, 1, 5}
// and {2, 3, 4}, both reading x.
PointModel lineModel() {
  PointModel m;
  m.n = 6;
  m.coordinates = {{0, 1, 10, 11, 12, 13}};
  m.reads = {{0}, {0}};
  m.start = {{0, 1, 5}, {2, 3, 4}};
  return m;
}

template <class MoveType>
void expectThresholdSplitAlongX(const char* name) {
  const std::vector<double> x = lineModel().coordinates[0];
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << name << " seed " << seed);
    PointSetting s(lineModel(), seed);
    ASSERT_EQ(s.registry->arrays().size(), 1u);
    EXPECT_TRUE(MoveType::isApplicable(*s.structure, 1));
    MoveType move(name, 10, 0, *s.structure, 1);
    ASSERT_TRUE(move.apply(nullptr));
    const std::vector<NodeIndex>& picked = s.structure->picker().picked;
    ASSERT_EQ(picked.size(), 2u);
    const std::uint32_t first = picked[0] == s.set(0) ? 0 : 1;
    const Contents after = s.contents();
    s.expectFamilyHolds();
    // The direction is +1: the values scoring above the threshold went to
    // the second set picked, those below it to the first.
    double firstMax = -1e300;
    double secondMin = 1e300;
    for (const std::uint32_t v : after[first]) firstMax = std::max(firstMax, x[v]);
    for (const std::uint32_t v : after[1 - first]) secondMin = std::min(secondMin, x[v]);
    EXPECT_LE(firstMax, secondMin);
  }
}

TEST(SetClusterMovesTest, WithOneDimensionTheHyperplaneIsAThresholdOnTheCoordinate) {
  expectThresholdSplitAlongX<MoveSetCluster<0>>("MoveSetClusterDiscrete1D");
  expectThresholdSplitAlongX<MoveSetCluster<1>>("MoveSetClusterRange1D");
}

// Set 0 reads x only, set 1 reads x and y: they share one array, so the
// moves over two change nothing while those over one proceed.
TEST(SetClusterMovesTest, FewerSharedDimensionsThanKChangeNothing) {
  PointModel m = lineModel();
  m.coordinates.push_back({5, 4, 3, 2, 1, 0});
  m.reads = {{0}, {0, 1}};
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    PointSetting s(m, seed);
    ASSERT_EQ(s.registry->maxArrays(), 2u);
    EXPECT_TRUE(MoveSetCluster<0>::isApplicable(*s.structure, 2));
    EXPECT_FALSE(MoveSetCluster<0>::isApplicable(*s.structure, 3));
    MoveSetCluster<0> discrete("MoveSetClusterDiscrete2D", 10, 0, *s.structure, 2);
    MoveSetCluster<1> range("MoveSetClusterRange2D", 10, 0, *s.structure, 2);
    EXPECT_FALSE(discrete.apply(nullptr));
    EXPECT_FALSE(range.apply(nullptr));
    EXPECT_EQ(s.contents(), (Contents{{0, 1, 5}, {2, 3, 4}}));
    MoveSetCluster<0> one("MoveSetClusterDiscrete1D", 10, 0, *s.structure, 1);
    EXPECT_TRUE(one.apply(nullptr));
  }
}

}  // namespace vorlan::set_cluster_moves_test
