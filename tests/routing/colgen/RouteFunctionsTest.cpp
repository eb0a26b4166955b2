#include "routing/colgen/RouteFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace route_functions_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three customers with windows; depot legs 5, 10, 3 both ways; travel
// 0-1: 4, 1-2: 6, 0-2: 7; the last due time 20, the latest return 25.
struct WindowModel {
  std::vector<double> travel = {0, 4, 7, 4, 0, 6, 7, 6, 0};
  std::vector<double> depotLegs = {5, 10, 3};
  VrpModel model;

  WindowModel() {
    model.setNbCustomers(3);
    model.hasTimeWindows_ = true;
    model.travelMatrix = travel.data();
    model.depotTravelTimes = depotLegs.data();
    model.returnTravelTimes = depotLegs.data();
    model.horizon = 25;
    model.timeWindows[0] = {10, 12, 2};
    model.timeWindows[1] = {0, 15, 3};
    model.timeWindows[2] = {0, 20, 1};
  }
};

TEST(RouteFunctionsTest, LatenessWaitsForReadyTimesAndCountsEveryExcess) {
  const WindowModel w;
  struct Case {
    std::vector<std::uint32_t> route;
    double lateness;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{0}, 0.0},       // arrives at 5, waits until 10, ends exactly at due 12, back at 17
      {{0, 1}, 8.0},    // c1 ends at 19 (due 15), back at 29 (latest return 25)
      {{2, 0}, 1.0},    // c0 reached at 11, ends at 13 (due 12), back at 18
      {{1}, 0.0},       // ends at 13, back at 23: after the last due time, in time
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(routeLateness(c.route, w.model), c.lateness) << c.route.size();
}

// A cut on pricing vertices with one pattern of the given numerators.
struct CutFixture {
  RankOnePattern pattern;
  VrpColgenRankOneCut cut;

  CutFixture(std::vector<std::uint32_t> members, std::vector<std::uint32_t> memoryOnly, std::int32_t denominator,
             std::array<std::int32_t, 5> classes, std::array<std::int32_t, 3> numerators, std::uint32_t nv) {
    pattern.size = static_cast<std::int32_t>(members.size());
    pattern.denominator = denominator;
    pattern.numerators = numerators;
    pattern.classVectors.push_back(classes);
    cut.pattern = &pattern;
    cut.members = members;
    cut.memory = PricingBitset(nv);
    for (const std::uint32_t v : members) cut.memory.set(v);
    for (const std::uint32_t v : memoryOnly) cut.memory.set(v);
  }
  CutFixture(const CutFixture&) = delete;
};

TEST(RouteFunctionsTest, LimitedMemoryCountsFollowTheMemory) {
  // Customers 0..3 are vertices 2..5.
  const CutFixture three({2, 3, 4}, {}, 2, {0, 0, 0, 0, 0}, {1, 0, 0}, 6);
  EXPECT_EQ(rankOneCount({0, 1, 2}, three.cut), 1);     // states 1, 0 (count 1), 1
  EXPECT_EQ(rankOneCount({0, 3, 1}, three.cut), 0);     // vertex 5 outside the memory resets
  const CutFixture withMemory({2, 3, 4}, {5}, 2, {0, 0, 0, 0, 0}, {1, 0, 0}, 6);
  EXPECT_EQ(rankOneCount({0, 3, 1}, withMemory.cut), 1);  // a memory vertex keeps the state
  const CutFixture thirds({2, 3, 4, 5}, {}, 3, {0, 1, 1, 1, 1}, {2, 1, 0}, 6);
  EXPECT_EQ(rankOneCount({0, 1}, thirds.cut), 1);        // 2 + 1
  EXPECT_EQ(rankOneCount({1, 2, 3, 0}, thirds.cut), 1);  // 1, 2, 3 -> 0, 2
  EXPECT_EQ(rankOneCount({0, 0, 0}, thirds.cut), 2);     // 2, 4 -> 1, 3 -> 0
  const CutFixture zero({2, 3}, {}, 2, {0, 2, 0, 0, 0}, {1, 0, 0}, 6);
  EXPECT_EQ(rankOneCount({1, 1, 1}, zero.cut), 0);  // numerator 0 adds nothing
}

TEST(RouteFunctionsTest, ReducedCostAddsArcsLatenessAndCutPenalties) {
  const WindowModel w;
  const std::uint32_t nv = 5;
  std::vector<double> dense(nv * nv, std::numeric_limits<double>::infinity());
  const auto at = [&](std::uint32_t u, std::uint32_t v) -> double& { return dense[u * nv + v]; };
  at(0, 2) = -3;
  at(2, 1) = 4;
  at(2, 3) = 1.5;
  at(3, 1) = 2;
  at(0, 4) = -10;
  at(4, 2) = 0.25;
  const RcspCostMatrix rc(dense);
  const PricingCutTables none;
  EXPECT_DOUBLE_EQ(routeReducedCost({}, w.model, rc, none, -2.0), 0.0);
  EXPECT_DOUBLE_EQ(routeReducedCost({0}, w.model, rc, none, -2.0), 1.0);  // no lateness on [0]
  // [0, 1] has lateness 8; the lateness row's dual -2 costs 2 per unit.
  EXPECT_DOUBLE_EQ(routeReducedCost({0, 1}, w.model, rc, none, -2.0), -3 + 1.5 + 2 + 16.0);
  // [2, 0] has lateness 1.
  EXPECT_DOUBLE_EQ(routeReducedCost({2, 0}, w.model, rc, none, -2.0), -10 + 0.25 + 4 + 2.0);

  const CutFixture three({2, 3, 4}, {}, 2, {0, 0, 0, 0, 0}, {1, 0, 0}, nv);
  const CutFixture thirds({2, 3, 4}, {}, 3, {0, 1, 1, 0, 0}, {2, 1, 0}, nv);
  PricingCutTables cuts;
  cuts.rankOneCuts = {&thirds.cut};
  cuts.rankOnePenalties = {7.0};
  cuts.subsetRowCuts = {&three.cut};
  cuts.subsetRowPenalties = {5.0};
  // [2, 0]: subset-row states 1, 0 -> count 1; thirds: 1, 3 -> count 1.
  EXPECT_DOUBLE_EQ(routeReducedCost({2, 0}, w.model, rc, cuts, -2.0), -10 + 0.25 + 4 + 2.0 + 5.0 + 7.0);
  // [0, 1]: subset-row count 1; thirds 2, 3 -> count 1.
  EXPECT_DOUBLE_EQ(routeReducedCost({0, 1}, w.model, rc, cuts, -2.0), -3 + 1.5 + 2 + 16.0 + 5.0 + 7.0);

  // Without time windows the lateness is not priced.
  WindowModel plain;
  plain.model.hasTimeWindows_ = false;
  EXPECT_DOUBLE_EQ(routeReducedCost({0, 1}, plain.model, rc, none, -2.0), -3 + 1.5 + 2);
}

TEST(RouteFunctionsTest, CyclesReturnShortRepeatsOrTheShortestOne) {
  VrpModel model;
  model.setNbCustomers(10);
  using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
  struct Case {
    std::vector<std::uint32_t> route;
    Pairs cycles;
  };
  const Case cases[] = {
      {{}, {}},
      {{1, 2, 3}, {}},
      {{3, 5, 3, 7, 5}, {{0, 2}, {1, 4}}},
      {{1, 2, 3, 4, 5, 6, 7, 1}, {{0, 7}}},
      {{2, 1, 3, 4, 5, 6, 1, 7, 2}, {{1, 6}}},            // spans 6 and 7: only the 6
      {{1, 2, 3, 4, 5, 6, 1, 2, 0, 9}, {{0, 6}}},         // two spans of 6: the first
      {{4, 4, 8, 4}, {{0, 1}, {1, 3}}},                   // repeats pair with the last visit
  };
  for (const Case& c : cases) EXPECT_EQ(routeCycles(c.route, model), c.cycles) << c.route.size();
}

TEST(RouteFunctionsTest, MinimumDepartureCostOverTruckTypes) {
  VrpModel model;
  model.setNbCustomers(2);
  const std::vector<double> outA = {10, 2e6};
  const std::vector<double> outB = {14, 3};
  model.truckTypes.resize(2);
  model.truckTypes[0].depotOutCosts = outA.data();
  model.truckTypes[0].depotOutWeight = 1;
  model.truckTypes[1].depotOutCosts = outB.data();
  model.truckTypes[1].depotOutWeight = 1;
  model.truckTypes[1].perRouteCost = 2;  // half of it on the way out
  EXPECT_DOUBLE_EQ(minDepartureCost(model, 0), 10.0);
  EXPECT_DOUBLE_EQ(minDepartureCost(model, 1), 4.0);
  model.truckTypes.pop_back();
  EXPECT_DOUBLE_EQ(minDepartureCost(model, 1), VrpModel::kCostCap);  // capped by the model
}

TEST(RouteFunctionsTest, MinOfThreePropagatesNaN) {
  struct Case {
    double a, b, c;
    double expected;
  };
  const Case cases[] = {{1, 2, 3, 1}, {3, -2, 0, -2}, {5, 5, 4, 4}, {1, kNaN, 0, kNaN}, {kNaN, 1, 2, kNaN},
                        {0, 1, kNaN, kNaN}};
  for (const Case& c : cases) {
    const double r = minOfThree(c.a, c.b, c.c);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_EQ(r, c.expected);
    }
  }
}

}  // namespace route_functions_test
}  // namespace vorlan
