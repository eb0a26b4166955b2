#include "localsearch/tracking/ConstraintTracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/tracking/StaticConstraintNodeFactory.h"
#include "localsearch/tracking/TrackingFixture.h"

namespace vorlan {
namespace constraint_tracking_test {

using testing_tracking::booleanRow;
using testing_tracking::comparisonRow;
using testing_tracking::constantRow;
using testing_tracking::TrackingFixture;
using testing_tracking::withConstraints;

TEST(ConstraintTrackingTest, DoublesEnterTheValueSpaceTruncatedAndSaturated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    std::int64_t expected;
  };
  const Case cases[] = {
      {nan, kIntUndefined},         {inf, kIntPlusInfinity},   {9223372036854775808.0, kIntPlusInfinity},
      {-inf, kIntMinusInfinity},    {-9223372036854775808.0, kIntMinusInfinity},
      {2.9, 2},                     {-2.9, -2},                {-0.0, 0},
      {9007199254740993.0, 9007199254740992},
  };
  for (const Case& c : cases) EXPECT_EQ(toTrackedValue(c.x), c.expected) << c.x;
}

// A tracker that only exposes the shared helpers.
class Probe final : public DynamicConstraintNode {
public:
  using DynamicConstraintNode::DynamicConstraintNode;
  using DynamicConstraintNode::childDoubleValue;
  using DynamicConstraintNode::childIntValue;
  using DynamicConstraintNode::childTrackerIndex;
  using DynamicConstraintNode::drawBelow;
  using DynamicConstraintNode::failCheck;
  using DynamicConstraintNode::sampleCommonIndices;
  using DynamicConstraintNode::sortedContains;
  std::int64_t intValue() const override { return 0; }
  bool flipRandom(std::uint32_t&, bool) override { return false; }
  bool increase(std::uint32_t&, bool) override { return false; }
  bool decrease(std::uint32_t&, bool) override { return false; }
  std::uint32_t nbIncreasing() const override { return 0; }
  std::uint32_t nbDecreasing() const override { return 0; }
  void check() const override {}
  void childChanged(std::uint32_t, std::int64_t, std::int64_t, bool, bool) override {}
};

TEST(ConstraintTrackingTest, SharedIndicesAreTheCommonValuesInIncreasingOrder) {
  struct Case {
    std::vector<std::uint32_t> children, list;
    std::uint32_t max;
    std::vector<std::uint32_t> expectedPrefix;  // the first appended values
    bool draws;
  };
  const Case cases[] = {
      {{}, {1, 2}, 5, {}, false},
      {{4}, {1, 4, 9}, 0, {4}, false},
      {{1, 3}, {3}, 0, {3}, true},
      {{1, 3, 5, 7}, {3, 7}, 1, {3, 7}, true},  // max 1: two values appended
      {{1, 3, 5, 7}, {0, 2, 4, 6}, 1, {}, true},
      {{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, {0, 1, 2, 19, 20, 21}, 5, {2, 20}, true},
  };
  for (const Case& c : cases) {
    std::uint32_t state = 17;
    std::vector<std::uint32_t> out;
    Probe::sampleCommonIndices(c.children, state, c.list, out, c.max);
    EXPECT_EQ(state != 17u, c.draws);
    ASSERT_GE(out.size(), c.expectedPrefix.size());
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + c.expectedPrefix.size()), c.expectedPrefix);
    for (const std::uint32_t x : out) {
      EXPECT_TRUE(Probe::sortedContains(c.children, x));
      EXPECT_TRUE(Probe::sortedContains(c.list, x));
    }
  }
}

// The galloping merge against a plain intersection on random sorted lists.
TEST(ConstraintTrackingTest, SharedIndicesMatchAPlainIntersection) {
  RandomGenerator rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint32_t> a, b, common;
    const std::uint32_t range = 1 + rng.below(200);
    for (std::uint32_t x = 0; x < range; ++x) {
      const bool inA = rng.below(3) == 0;
      const bool inB = rng.below(4) == 0;
      if (inA) a.push_back(x);
      if (inB) b.push_back(x);
      if (inA && inB) common.push_back(x);
    }
    std::uint32_t state = rng.next();
    std::vector<std::uint32_t> out;
    const std::uint32_t max = 1000;
    Probe::sampleCommonIndices(a, state, b, out, max);
    ASSERT_GE(out.size(), common.size()) << "round " << round;
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + common.size()), common) << "round " << round;
  }
}

TEST(ConstraintTrackingTest, SelfTestMessagesNameTheTrackerAndThePosition) {
  TrackingFixture f(withConstraints({booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1)}, {2}));
  const Probe probe(f.structure, f.table.node(2));
  try {
    probe.failCheck("DynamicConstraintNodeSum::check() : 1 ", 3);
    ADD_FAILURE();
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "DynamicConstraintNodeSum::check() : 1 2 3");
  }
  try {
    probe.failCheck("DynamicConstraintNodeOr::check() : 4 ");
    ADD_FAILURE();
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "DynamicConstraintNodeOr::check() : 4 2");
  }
  std::uint32_t state = 9;
  EXPECT_EQ(Probe::drawBelow(state, 1), 0u);
  EXPECT_EQ(state, 9u);
  RandomGenerator rng(9);
  EXPECT_EQ(Probe::drawBelow(state, 5), rng.below(5));
  EXPECT_EQ(state, rng.state());
}

// A change that leaves the value alone reaches neither the parents nor the
// violated set.
TEST(ConstraintTrackingTest, AnUnchangedValueStopsThePropagation) {
  // 0, 1 booleans; 2 = leq(0, 1), a constraint; 3 = eq(2, 1).
  TrackingFixture f(withConstraints(
      {booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1), comparisonRow(kind::kEq, 2, 1)}, {2, 3}));
  DynamicConstraintNode& leq = f.trackerOf(2);
  const std::set<std::uint32_t> before = f.violated();
  EXPECT_EQ(before, std::set<std::uint32_t>{f.indexOf(3)});  // eq(1, 0) is false
  leq.propagateChange(2, f.indexOf(2), 1, 1, false, true);
  EXPECT_EQ(f.violated(), before);
  EXPECT_NO_THROW(f.trackerOf(3).check());
  // A real change of the leq reaches the eq and the violated set.
  leq.propagateChange(2, f.indexOf(2), 1, 0, true, false);
  EXPECT_EQ(f.violated(), (std::set<std::uint32_t>{f.indexOf(2)}));  // eq(0, 0) holds
}

TEST(ConstraintTrackingTest, HelpersReadUntrackedChildrenFromTheCommittedValues) {
  // 0 constant 2.75 (float), 1 boolean, 2 = double_leq(0, 1).
  TrackingFixture f(withConstraints({constantRow(2.75, testing_tracking::kF), booleanRow(),
                                     comparisonRow(kind::kDoubleLeq, 0, 1)},
                                    {2}));
  const Probe probe(f.structure, f.table.node(f.indexOf(2)));
  EXPECT_EQ(f.table.indexOfNode(0), -1);
  EXPECT_EQ(createStaticConstraintNode(f.kernel, 0, 0), nullptr);
  EXPECT_EQ(static_cast<const DynamicConstraintNode&>(probe).staticNode().node(), 2u);
  EXPECT_EQ(probe.childTrackerIndex(0), kNoTracker);
  EXPECT_EQ(probe.childTrackerIndex(1), f.indexOf(1));
  EXPECT_EQ(probe.childDoubleValue(0), 2.75);
  EXPECT_EQ(probe.childIntValue(0), 2);
  EXPECT_EQ(probe.childIntValue(1), 0);
  ASSERT_TRUE(f.flip(1));
  EXPECT_EQ(probe.childIntValue(1), 1);
  EXPECT_EQ(probe.childDoubleValue(1), 1.0);
}

}  // namespace constraint_tracking_test
}  // namespace vorlan
