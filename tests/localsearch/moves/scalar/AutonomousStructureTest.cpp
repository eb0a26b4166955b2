#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/TrackingFixture.h"

namespace vorlan {
namespace autonomous_structure_test {

using testing_tracking::booleanRow;
using testing_tracking::comparisonRow;
using testing_tracking::TrackingFixture;
using testing_tracking::withConstraints;

// 0, 1, 2 booleans; 3 = leq(0, 1) and 4 = eq(1, 2), both constraints.
TrackingFixture twoConstraints() {
  return TrackingFixture(withConstraints(
      {booleanRow(), booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1), comparisonRow(kind::kEq, 1, 2)},
      {3, 4}));
}

// Every tracker passes its self-test and shows the value of its node under
// the committed decisions with the given ones flipped.
void expectConsistent(const TrackingFixture& f, const std::set<NodeIndex>& flippedNodes) {
  auto bit = [&](NodeIndex x) { return (f.dag.value(x) != 0) != (flippedNodes.count(x) > 0); };
  const bool x0 = bit(0), x1 = bit(1), x2 = bit(2);
  EXPECT_EQ(f.trackerOf(0).intValue(), x0 ? 1 : 0);
  EXPECT_EQ(f.trackerOf(1).intValue(), x1 ? 1 : 0);
  EXPECT_EQ(f.trackerOf(2).intValue(), x2 ? 1 : 0);
  const bool leq = x0 <= x1;
  const bool eq = x1 == x2;
  EXPECT_EQ(f.trackerOf(3).intValue(), leq ? 1 : 0);
  EXPECT_EQ(f.trackerOf(4).intValue(), eq ? 1 : 0);
  std::set<std::uint32_t> violated;
  if (!leq) violated.insert(f.indexOf(3));
  if (!eq) violated.insert(f.indexOf(4));
  EXPECT_EQ(f.violated(), violated);
  std::set<std::uint32_t> positions;
  for (const NodeIndex x : flippedNodes) positions.insert(f.positionOf(x));
  EXPECT_EQ(f.flipped(), positions);
  for (std::uint32_t i = 0; i < f.structure.nbTrackers(); ++i) EXPECT_NO_THROW(f.structure.tracker(i).check());
}

TEST(AutonomousStructureTest, BuildsOneTrackerPerTableNodeOverTheCommittedState) {
  TrackingFixture f = twoConstraints();
  ASSERT_EQ(f.structure.nbTrackers(), 5u);
  for (std::uint32_t p = 0; p < 3; ++p) {
    ASSERT_NE(f.structure.boolTracker(p), nullptr);
    EXPECT_EQ(f.structure.boolTracker(p)->boolNode().decision(), p);
    EXPECT_EQ(f.structure.decisionNode(p), p);
  }
  expectConsistent(f, {});
  // A rebuild over a committed violation finds it.
  f.commitValues({{0, 1}});
  f.structure.rebuild();
  expectConsistent(f, {});
  EXPECT_EQ(f.violated(), std::set<std::uint32_t>{f.indexOf(3)});
}

TEST(AutonomousStructureTest, ListsTheTrackedConstraintsInIndexOrder) {
  TrackingFixture f = twoConstraints();
  const auto listed = f.structure.trackedConstraints();
  EXPECT_EQ(std::vector<std::uint32_t>(listed.begin(), listed.end()),
            (std::vector<std::uint32_t>{f.indexOf(3), f.indexOf(4)}));
}

// The structure's proposals are the trackers' own operations run on the
// search's generator: a twin fixture calling the trackers directly with the
// same state flips the same decisions and ends in the same state.
TEST(AutonomousStructureTest, RepairStepsDrawFromTheSearchGenerator) {
  TrackingFixture f = twoConstraints();
  TrackingFixture twin = twoConstraints();
  f.random.setState(12345);
  std::uint32_t state = 12345;
  for (int k = 0; k < 40; ++k) {
    const std::uint32_t index = f.indexOf(k % 3 == 0 ? 3 : 4);
    const bool only = k % 2 == 0;
    const bool flipped = f.structure.repairStep(index, only);
    EXPECT_EQ(flipped, twin.structure.tracker(index).flipRandom(state, only)) << k;
    EXPECT_EQ(f.random.state(), state) << k;
    EXPECT_EQ(f.flipped(), twin.flipped()) << k;
    if (k % 5 == 4) {
      f.structure.unflipAll();
      twin.structure.unflipAll();
    }
  }
}

// A repair step on the violated leq flips x0 back or x1 up; drawing among
// the violated constraints finds the only one without a draw.
TEST(AutonomousStructureTest, ARepairStepOnAViolatedConstraintMakesItHold) {
  TrackingFixture f = twoConstraints();
  f.commitValues({{0, 1}, {1, 0}, {2, 0}});
  ASSERT_EQ(f.violated(), std::set<std::uint32_t>{f.indexOf(3)});
  f.random.setState(77);
  const std::uint32_t drawn = f.structure.drawViolatedConstraint();
  EXPECT_EQ(drawn, f.indexOf(3));
  EXPECT_EQ(f.random.state(), 77u);
  ASSERT_TRUE(f.structure.repairStep(drawn, true));
  EXPECT_EQ(f.trackerOf(3).intValue(), 1);
  ASSERT_EQ(f.flipped().size(), 1u);
  const NodeIndex moved = f.structure.decisionNode(*f.flipped().begin());
  EXPECT_TRUE(moved == 0 || moved == 1) << moved;
  // A step on a held constraint moves it to its other truth: eq(x1, x2)
  // at 0 = 0 turns false.
  f.structure.unflipAll();
  ASSERT_TRUE(f.structure.repairStep(f.indexOf(4), true));
  EXPECT_EQ(f.trackerOf(4).intValue(), 0);
  EXPECT_EQ(f.violated().count(f.indexOf(4)), 1u);
}

TEST(AutonomousStructureTest, FlipsReachTheContextOnlyWhenTheMoveCommits) {
  TrackingFixture f = twoConstraints();
  ASSERT_TRUE(f.flip(0));
  ASSERT_TRUE(f.flip(2));
  expectConsistent(f, {0, 2});
  EXPECT_EQ(f.dag.value(0), 0.0);
  EXPECT_EQ(f.dag.tValue(0), 0.0);
  EXPECT_EQ(f.dag.tValue(2), 0.0);
  f.structure.applyFlips();
  EXPECT_EQ(f.dag.value(0), 0.0);
  EXPECT_EQ(f.dag.tValue(0), 1.0);
  EXPECT_EQ(f.dag.tValue(2), 1.0);
  expectConsistent(f, {0, 2});
  f.dag.commit();
  EXPECT_EQ(f.dag.value(0), 1.0);
  EXPECT_EQ(f.dag.value(2), 1.0);
  EXPECT_EQ(f.dag.value(3), 0.0);
  expectConsistent(f, {});
}

TEST(AutonomousStructureTest, ViolatedConstraintsFollowTheFlipsAndTheUnflips) {
  TrackingFixture f = twoConstraints();
  ASSERT_TRUE(f.flip(0));
  EXPECT_EQ(f.violated(), std::set<std::uint32_t>{f.indexOf(3)});
  ASSERT_TRUE(f.flip(2));
  EXPECT_EQ(f.violated(), (std::set<std::uint32_t>{f.indexOf(3), f.indexOf(4)}));
  ASSERT_TRUE(f.flip(1));  // leq(1, 1) and eq(1, 1) hold again
  expectConsistent(f, {0, 1, 2});
  EXPECT_TRUE(f.violated().empty());
  // unflipRandom draws among the flips.
  std::uint32_t state = 41;
  RandomGenerator rng(41);
  const std::uint32_t drawn = f.structure.flippedDecisions().item(rng.below(3));
  f.structure.unflipRandom(state);
  EXPECT_EQ(state, rng.state());
  std::set<NodeIndex> left = {0, 1, 2};
  left.erase(f.structure.decisionNode(drawn));
  expectConsistent(f, left);
  f.structure.unflipAll();
  expectConsistent(f, {});
  // With a single flip nothing is drawn.
  ASSERT_TRUE(f.flip(1));
  state = 41;
  f.structure.unflipRandom(state);
  EXPECT_EQ(state, 41u);
  expectConsistent(f, {});
}

TEST(AutonomousStructureTest, ACommitPropagatesTheDecisionsNoFlipHolds) {
  TrackingFixture f = twoConstraints();
  ASSERT_TRUE(f.flip(0));
  // The move writes its flip and also changes x2 outside the trackers.
  f.structure.applyFlips();
  f.dag.setScalarValue(2, 1);
  f.dag.commit();
  // x0 is not propagated twice (the leq would read a slack of -2).
  EXPECT_EQ(static_cast<DynamicConstraintNodeLeq&>(f.trackerOf(3)).slack(), -1);
  expectConsistent(f, {});
  EXPECT_EQ(f.violated(), (std::set<std::uint32_t>{f.indexOf(3), f.indexOf(4)}));
  // Committing back repairs both.
  f.commitValues({{0, 0}, {2, 0}});
  expectConsistent(f, {});
  EXPECT_TRUE(f.violated().empty());
}

TEST(AutonomousStructureTest, AFlipTheCommitDoesNotApplyIsUndone) {
  TrackingFixture f = twoConstraints();
  ASSERT_TRUE(f.flip(0));
  ASSERT_TRUE(f.flip(2));
  // Only x2 reaches the context.
  f.dag.setScalarValue(2, 1);
  f.dag.commit();
  expectConsistent(f, {});
  EXPECT_EQ(f.trackerOf(0).intValue(), 0);
  EXPECT_EQ(f.violated(), std::set<std::uint32_t>{f.indexOf(4)});
}

TEST(AutonomousStructureTest, APriorityChangeRefreshesTheViolatedConstraints) {
  TrackingFixture f = twoConstraints();
  f.commitValues({{2, 1}});
  f.dag.setOptimizedPriority(0);
  expectConsistent(f, {});
  EXPECT_EQ(f.violated(), std::set<std::uint32_t>{f.indexOf(4)});
}

}  // namespace autonomous_structure_test
}  // namespace vorlan
