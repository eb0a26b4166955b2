/*
 * Drives the set moves over coordinate arrays, nearest-neighbour relocations and swaps along with
 * the cluster moves, on small point models. Each model lists points, the arrays each set reads,
 * start contents and optional size bounds; a PointSetting built from it supplies the structure
 * that a move is constructed on. A test applies a move, then compares the contents with the start
 * or asks the setting whether the family still holds. Counters of successful or effective moves
 * keep a test from passing when nothing happened. The point tree and the factory's move list are
 * checked directly.
 */
#include "localsearch/moves/set/SetNearestNeighborMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/set/PointSetModels.h"
#include "localsearch/moves/set/SetClusterMoves.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::set_nearest_neighbor_moves_test {

using testing_point_sets::Contents;
using testing_point_sets::PointModel;
using testing_point_sets::PointSetting;
using Values = std::vector<std::uint32_t>;

// Two partitioned sets over 12 points on two lines, both sets reading x
// and y.
PointModel planeModel() {
  // Value v lies at (v mod 6, 3 * (v / 6)): value 7 is (1, 3). Each start set is one whole line,
  // so the two sets are 3 apart in y but cover the same x range.
  PointModel m;
  m.n = 12;
  m.coordinates = {{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3}};
  m.reads = {{0, 1}, {0, 1}};
  m.start = {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}};
  return m;
}

// Order plays no part, and an empty `values` gives true.
bool holdsAll(const Values& set, const Values& values) {
  return std::all_of(values.begin(), values.end(),
                     [&set](std::uint32_t v) { return std::find(set.begin(), set.end(), v) != set.end(); });
}

// Applies one relocation per seed, each on a fresh setting, so a result never feeds the next
// attempt. The `false` argument selects relocation; the swap tests pass `true` in that place.
template <std::uint32_t N>
void expectRelocationOnlyFillsTheSecondSet() {
  std::uint32_t moved = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "N " << N << " seed " << seed);
    PointSetting s(planeModel(), seed);
    const Contents before = s.contents();
    MoveSetNearestNeighbors<N> move("MoveSetNNRelocate", 10, 0, *s.structure, false, 2, 10);
    ASSERT_TRUE(move.apply(nullptr));
    const std::vector<NodeIndex>& picked = s.structure->picker().picked;
    ASSERT_EQ(picked.size(), 2u);
    // The picker reports node indices, not positions 0 or 1, so the first pick is matched against
    // s.set(0). If it is set 1's node, b = 1 gives and d = 0 receives.
    const std::uint32_t b = picked[0] == s.set(0) ? 0 : 1;
    const std::uint32_t d = 1 - b;
    const Contents after = s.contents();
    s.expectFamilyHolds();
    // Nothing left d: it only grew, by values b held.
    EXPECT_TRUE(holdsAll(after[d], before[d]));
    // The giving set may only shrink. Together with the family check this leaves b as the sole
    // source of what d gained.
    EXPECT_TRUE(holdsAll(before[b], after[b]));
    // The sizes are unsigned: had d shrunk from 6 to 5, the difference would wrap to a huge number
    // and fail the limit of 10 below.
    const std::size_t gained = after[d].size() - before[d].size();
    EXPECT_LE(gained, 10u);
    moved += gained > 0 ? 1 : 0;
  }
  // A successful apply may gain nothing, so single seeds are not required to move values, but some
  // seed must.
  EXPECT_GT(moved, 0u);
}

TEST(SetNearestNeighborMovesTest, ARelocationNeverTakesValuesOutOfTheSecondSet) {
  expectRelocationOnlyFillsTheSecondSet<1>();
  expectRelocationOnlyFillsTheSecondSet<2>();
}

// The swap exchanges two clusters: both sets keep the partition, and with
// equal sizes under fixed bounds each set keeps its size.
TEST(SetNearestNeighborMovesTest, ASwapUnderFixedSizesKeepsBothSizes) {
  PointModel m = planeModel();
  // Lower and upper bound are both 6, the size of each start set. The start is therefore feasible,
  // and giving 2 values for 1 would break both bounds.
  m.sizes = {std::pair<std::int64_t, std::int64_t>{6, 6}, std::pair<std::int64_t, std::int64_t>{6, 6}};
  std::uint32_t changed = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    PointSetting s(m, seed);
    ASSERT_EQ(s.sizeBounds(0), (std::pair<std::int64_t, std::int64_t>{6, 6}));
    MoveSetNearestNeighbors<2> move("MoveSetNNSwap2D", 10, 0, *s.structure, true, 2, 4);
    // A refused swap is acceptable here and needs no rollback, since the next seed builds its own
    // setting.
    if (!move.apply(nullptr)) continue;
    s.expectFamilyHolds();
    changed += s.contents() != m.start ? 1 : 0;
  }
  EXPECT_GT(changed, 0u);
}

// Set 0 reads x and y, set 1 reads x only: the moves over two dimensions
// fail and leave the sets as they are, those over one proceed.
TEST(SetNearestNeighborMovesTest, APairSharingOneDimensionFailsTheTwoDimensionalMove) {
  PointModel m = planeModel();
  m.reads = {{0, 1}, {0}};
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    PointSetting s(m, seed);
    // Applicability holds although the only pair shares just x; the refusal comes later, from
    // apply.
    EXPECT_TRUE(MoveSetNearestNeighbors<2>::isApplicable(*s.structure));
    for (const bool swap : {false, true}) {
      MoveSetNearestNeighbors<2> two("MoveSetNN2D", 10, 0, *s.structure, swap, 2, 10);
      EXPECT_FALSE(two.apply(nullptr));
      // This also guarantees that the next move on the same setting begins at the start contents.
      EXPECT_EQ(s.contents(), m.start);
    }
    MoveSetNearestNeighbors<1> one("MoveSetNNRelocate1D", 10, 0, *s.structure, false, 2, 10);
    EXPECT_TRUE(one.apply(nullptr));
  }
}

// The registry's arrays read NaN beyond their elements, and the
// neighbours of a set leave out values without a point.
TEST(SetNearestNeighborMovesTest, APointDimensionReadsNaNBeyondItsArray) {
  PointSetting s(planeModel(), 3);
  ASSERT_EQ(s.registry->arrays().size(), 2u);
  for (const ElementArray& a : s.registry->arrays()) {
    // Twelve points have indices 0 to 11, so 12 is the first index past the end and 11 the last
    // valid one.
    EXPECT_TRUE(std::isnan(a.at(12)));
    EXPECT_TRUE(std::isnan(a.at(1000)));
    EXPECT_FALSE(std::isnan(a.at(11)));
  }
  // Point 11 is (5, 3).
  std::vector<double> last{s.registry->arrays()[0].at(11), s.registry->arrays()[1].at(11)};
  // Sorting makes the check independent of the order in which the registry lists the two arrays.
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<double>{3, 5}));
}

TEST(SetNearestNeighborMovesTest, TheTreeFindsTheQueryPointAndNeverMoreThanAsked) {
  RandomGenerator random(17);
  for (std::uint32_t round = 0; round < 200; ++round) {
    const std::uint32_t n = 1 + random.below(40);
    std::vector<NearestPointTree<2>::Point> points(n);
    // Few distinct coordinates: many ties.
    for (auto& p : points) p = {double(random.below(6)), double(random.below(6))};
    const std::uint32_t query = random.below(n);
    // m runs from 1 to n + 3, so more points than exist may be requested: with n = 5, m can reach
    // 8.
    const std::uint32_t m = 1 + random.below(n + 3);
    SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " m " << m << " query " << query);
    NearestPointTree<2> tree;
    tree.build(points);
    Values out;
    tree.nearest(points[query], m, out);
    ASSERT_FALSE(out.empty());
    EXPECT_LE(out.size(), m);
    Values sorted = out;
    std::sort(sorted.begin(), sorted.end());
    // Sorting a copy puts equal indices side by side; reaching the end means no point was returned
    // twice.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    bool atQuery = false;
    for (const std::uint32_t p : out) {
      ASSERT_LT(p, n);
      atQuery = atQuery || points[p] == points[query];
    }
    // Coordinates are compared, not indices: with ties, another point at the same place is as near
    // as the query and may be returned instead, notably when m is 1.
    EXPECT_TRUE(atQuery);
  }
  // On distinct points along a line the single nearest is the query.
  NearestPointTree<1> line;
  // The expected 3 is an index: coordinate 3 happens to be stored at index 3.
  line.build({{4}, {1}, {7}, {3}, {9}});
  Values out;
  line.nearest({3}, 1, out);
  EXPECT_EQ(out, Values{3});
  // `out` still holds the previous answer, so this also checks that a request for zero points
  // clears it.
  line.nearest({3}, 0, out);
  EXPECT_TRUE(out.empty());
}

// The factory rows: over a model with two coordinate arrays read by every
// set, the cluster moves over one and two arrays then the four
// nearest-neighbour moves, each under its switch.
TEST(SetNearestNeighborMovesTest, TheFactoryBuildsTheMovesUnderTheirSwitches) {
  const std::vector<std::string> cluster{"MoveSetClusterDiscrete1D", "MoveSetClusterRange1D",
                                         "MoveSetClusterDiscrete2D", "MoveSetClusterRange2D"};
  const std::vector<std::string> neighbours{"MoveSetNNRelocate1D", "MoveSetNNSwap1D", "MoveSetNNRelocate2D",
                                            "MoveSetNNSwap2D"};
  const struct {
    const char* name;
    bool clusterOn;
    bool neighboursOn;
  } cases[] = {{"both on", true, true}, {"cluster off", false, true}, {"neighbours off", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointSetting s(planeModel(), 5);
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setBool("moveSetClusterEnabled", c.clusterOn);
    parameters.setBool("moveSetNearestNeighborsEnabled", c.neighboursOn);
    BasicMoveFixedFields basic(s.kernel());
    RandomGenerator random(3);
    MoveStructures structures(s.dag(), basic, random);
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(*s.fields, s.dag());
    // The tracker has to be created first, because this structure takes a reference to it.
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        s.dag(), *s.fields, *structures.occurrenceTracker, &structures.targeting, random);
    Pool pool;
    const MoveFactory factory{parameters, pool, s.dag(), random, structures};
    std::vector<std::string> names;
    for (const std::unique_ptr<Move>& move : factory.buildSetMoves()) names.push_back(move->name());
    std::vector<std::string> expected;
    if (c.clusterOn) expected.insert(expected.end(), cluster.begin(), cluster.end());
    if (c.neighboursOn) expected.insert(expected.end(), neighbours.begin(), neighbours.end());
    // The centroid move closes the expected run, so nothing may sit between the switched moves and
    // it. With both switches on the run has 4 + 4 + 1 = 9 names.
    expected.emplace_back("MoveSetCentroid1D");
    const auto first = std::find(names.begin(), names.end(), expected.front());
    ASSERT_NE(first, names.end());
    // Keeps the range built on the next line inside `names`; moves ahead of `first` are ignored.
    ASSERT_LE(expected.size(), static_cast<std::size_t>(names.end() - first));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
    for (const std::string& name : cluster) {
      // Counting over the whole list catches a switched-off move outside the compared run, and a
      // duplicate of a switched-on one.
      EXPECT_EQ(std::count(names.begin(), names.end(), name), c.clusterOn ? 1 : 0) << name;
    }
    for (const std::string& name : neighbours) {
      EXPECT_EQ(std::count(names.begin(), names.end(), name), c.neighboursOn ? 1 : 0) << name;
    }
  }
}

// Random point models (fixed seed): partitioned or disjoint sets, one or
// two coordinate arrays each read by some sets, size bounds around the
// start. After every cluster or nearest-neighbour move that succeeds, the
// family still holds and every set keeps its size bounds.
TEST(SetNearestNeighborMovesTest, OracleEveryMoveKeepsTheFamilyAndTheSizes) {
  RandomGenerator draw(2027);
  std::uint32_t succeeded = 0;
  std::uint32_t bounded = 0;
  for (std::uint32_t round = 0; round < 40; ++round) {
    PointModel m;
    m.n = 6 + draw.below(15);
    m.partition = draw.below(3) != 0;
    const std::uint32_t sets = 2 + draw.below(3);
    const std::uint32_t dimensions = 1 + draw.below(2);
    for (std::uint32_t d = 0; d < dimensions; ++d) {
      m.coordinates.emplace_back();
      for (std::uint32_t v = 0; v < m.n; ++v) m.coordinates.back().push_back(double(draw.below(20)));
    }
    m.start.assign(sets, {});
    for (std::uint32_t v = 0; v < m.n; ++v) {
      // Without a partition there is one extra outcome, t == sets, which leaves v in no set. With
      // 3 sets the draw is 0 to 3, and 3 means unassigned.
      const std::uint32_t t = draw.below(m.partition ? sets : sets + 1);
      if (t < sets) m.start[t].push_back(v);
    }
    for (std::uint32_t t = 0; t < sets; ++t) {
      m.reads.emplace_back();
      for (std::uint32_t d = 0; d < dimensions; ++d) {
        // Array 0 is read by every set, so any pair shares at least one dimension; array 1, if
        // present, is read about half the time.
        if (d == 0 || draw.below(2) == 0) m.reads.back().push_back(d);
      }
      const auto size = static_cast<std::int64_t>(m.start[t].size());
      if (draw.below(2) == 0) {
        // The bounds enclose the current size, so the start is feasible: size 4 gives a lower
        // bound of 3 or 4 and an upper bound of 4 or 5. The clamp keeps an empty set's lower bound
        // at 0.
        m.sizes.emplace_back(std::pair<std::int64_t, std::int64_t>{std::max<std::int64_t>(size - draw.below(2), 0),
                                                                  size + draw.below(2)});
      } else {
        m.sizes.emplace_back(std::nullopt);
      }
    }
    SCOPED_TRACE(m.describe());
    PointSetting s(m, round + 1);
    for (std::uint32_t t = 0; t < sets; ++t) {
      const auto [lo, hi] = s.sizeBounds(t);
      // Counts sets whose bounds can actually bind: with 12 points, [3, 5] counts and [0, 12] does
      // not.
      bounded += (lo > 0 || (hi >= lo && hi < static_cast<std::int64_t>(m.n))) ? 1 : 0;
    }
    // Declared after the setting, so the moves are destroyed before the structure they were built
    // on. The two-dimensional ones are added even in rounds with a single array.
    std::vector<std::unique_ptr<Move>> moves;
    moves.push_back(std::make_unique<MoveSetCluster<0>>("MoveSetClusterDiscrete1D", 10, 0, *s.structure, 1));
    moves.push_back(std::make_unique<MoveSetCluster<1>>("MoveSetClusterRange1D", 10, 0, *s.structure, 1));
    moves.push_back(std::make_unique<MoveSetCluster<0>>("MoveSetClusterDiscrete2D", 10, 0, *s.structure, 2));
    moves.push_back(std::make_unique<MoveSetCluster<1>>("MoveSetClusterRange2D", 10, 0, *s.structure, 2));
    for (const bool swap : {false, true}) {
      moves.push_back(std::make_unique<MoveSetNearestNeighbors<1>>("MoveSetNN1D", 10, 0, *s.structure, swap, 2, 10));
      moves.push_back(std::make_unique<MoveSetNearestNeighbors<2>>("MoveSetNN2D", 10, 0, *s.structure, swap, 2, 10));
    }
    for (std::uint32_t step = 0; step < 60; ++step) {
      Move& move = *moves[draw.below(static_cast<std::uint32_t>(moves.size()))];
      SCOPED_TRACE(testing::Message() << "step " << step << " " << move.name());
      if (move.apply(nullptr)) {
        ++succeeded;
        s.expectFamilyHolds();
        // Stops at the first failure, before the broken contents are committed and used by later
        // steps.
        if (testing::Test::HasFailure()) return;
        // Committing makes the result the start of the next step, so the moves are also tried on
        // contents that other moves produced; a failed apply is rolled back instead.
        s.dag().commit();
      } else {
        s.dag().rollback();
      }
    }
  }
  // Out of 40 * 60 = 2400 steps, more than 100 must succeed, or the checks above would have
  // covered too little.
  EXPECT_GT(succeeded, 100u);
  EXPECT_GT(bounded, 10u);
}

}  // namespace vorlan::set_nearest_neighbor_moves_test
