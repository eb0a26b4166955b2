/*
 * Tests the greedy that builds starting routes, first on small hand-made models with the expected
 * routes written out, then on random models judged by an independent check and by the model's own
 * feasibility test. Results are grouped by truck type and then by route, and an empty result means
 * that no routes could be built. The models are finalized after their data is set and before
 * routes are requested. The last test also covers the step that removes routes beyond the fleet
 * size.
 */
#include "routing/vrp/VrpInitialRoutes.h"

#include <gtest/gtest.h>

#include <random>

#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_initial_routes_test {

using vrp_instances::checkRoutes;
using vrp_instances::makeVrpInstance;
using vrp_instances::routesText;
using vrp_instances::VrpInstanceOptions;

// n customers, one truck type of `trucks` trucks, zero costs, one capacity
// constraint of the given demands and capacity (none when empty).
struct Greedy {
  // withTimeWindows stores raw pointers into travel and depot, so they must keep their size and
  // outlive the model's use. Later changes to single elements are seen by the model.
  std::vector<double> travel;
  std::vector<double> depot;
  VrpModel model;

  Greedy(std::vector<double> demands, double capacity, std::uint32_t trucks) {
    // Read before demands is moved into the constraint below; afterwards its size could no longer
    // be relied on.
    const auto n = static_cast<std::uint32_t>(demands.size());
    model.setNbCustomers(n);
    VrpModel::TruckType t;
    t.depotIndex = n;
    t.nbTrucks = trucks;
    t.formatIndex = 0;
    for (std::uint32_t k = 0; k < trucks; ++k) t.truckLists.push_back(k);
    model.truckTypes.push_back(t);
    model.truckFormats.resize(1);
    model.nbTrucks_ = trucks;
    CapacityConstraint cc;
    cc.demands = std::move(demands);
    for (const double d : cc.demands) cc.totalDemand += d;
    cc.truckCapacity = capacity;
    model.capacityConstraints.push_back(cc);
    model.truckFormats[0].capacities = {capacity};
    travel.assign(static_cast<std::size_t>(n) * n, 1.0);
    depot.assign(n, 1.0);
  }

  void withTimeWindows(bool noLateness) {
    model.hasTimeWindows_ = true;
    model.noLatenessMode = noLateness;
    model.travelMatrix = travel.data();
    model.depotTravelTimes = depot.data();
    model.returnTravelTimes = depot.data();
    model.horizon = 1000;
    // The values are ready time, due time and service time. With all travel times at 1 these
    // windows do not bind on small cases, so a test tightens just the ones it needs.
    for (TimeWindow& w : model.timeWindows) w = {0, 1000, 0};
  }
};

TEST(VrpInitialRoutesTest, CapacityModeFillsTheTightestRoute) {
  // Customer 2 fits beside demand 7, leaving 0, or beside demand 5, leaving 2. The expected routes
  // take the fuller one.
  Greedy g({7, 5, 3}, 10, 3);
  g.model.finalize();
  EXPECT_EQ(buildInitialRoutes(g.model, false), (VrpRouteGroups{{{0, 2}, {1}}}));
}

TEST(VrpInitialRoutesTest, EqualKeysGoInCustomerOrder) {
  // Two demands of 5 fill a route exactly. The third truck stays unused, and capacity mode adds no
  // empty route for it.
  Greedy g({5, 5, 5, 5}, 10, 3);
  g.model.finalize();
  EXPECT_EQ(buildInitialRoutes(g.model, false), (VrpRouteGroups{{{0, 1}, {2, 3}}}));
}

TEST(VrpInitialRoutesTest, TimeModeStartsWithOneEmptyRoutePerTruck) {
  Greedy g({1, 1}, 10, 2);
  // In the row-major 2 x 2 matrix these are the arcs 0 to 1 and 1 to 0.
  g.travel[1] = g.travel[2] = 50;
  g.withTimeWindows(false);
  g.model.timeWindows[0] = {0, 10, 0};
  g.model.timeWindows[1] = {0, 12, 0};
  g.model.finalize();
  // Each customer is on time alone from the depot at time 0, late after the other.
  EXPECT_EQ(buildInitialRoutes(g.model, true), (VrpRouteGroups{{{0}, {1}}}));
  // Capacity mode puts both on one route.
  EXPECT_EQ(buildInitialRoutes(g.model, false), (VrpRouteGroups{{{0, 1}}}));
}

TEST(VrpInitialRoutesTest, ExtraRouteWhenEveryTruckIsUsed) {
  // The two demands sum to 12, over the capacity of 10, so a second route is returned although
  // there is one truck.
  Greedy g({6, 6}, 10, 1);
  g.model.finalize();
  EXPECT_EQ(buildInitialRoutes(g.model, false), (VrpRouteGroups{{{0}, {1}}}));
  // A demand of 11 does not fit even an empty route, so an extra route cannot help.
  Greedy tooBig({11}, 10, 1);
  tooBig.model.finalize();
  EXPECT_TRUE(buildInitialRoutes(tooBig.model, false).empty());
}

TEST(VrpInitialRoutesTest, FailuresGiveNothing) {
  Greedy g({1, 1}, 10, 2);
  // Customer 1 is barred from the only truck type and so has no possible route.
  g.model.truckTypes[0].incompatibleCustomers = {1};
  g.model.finalize();
  EXPECT_TRUE(buildInitialRoutes(g.model, false).empty());
  EXPECT_TRUE(initialColumns(g.model, true).empty());
  // A fixed start that misses its due time in the no-lateness mode.
  Greedy late({1, 1}, 10, 2);
  late.withTimeWindows(true);
  // The depot is 1 away, so the fixed first customer is reached at 1, after its due time of 0.5.
  // Capacity mode must refuse this start too.
  late.model.timeWindows[1] = {0, 0.5, 0};
  late.model.truckTypes[0].fixedStarts[0] = {1};
  late.model.finalize();
  EXPECT_TRUE(buildInitialRoutes(late.model, true).empty());
  EXPECT_TRUE(buildInitialRoutes(late.model, false).empty());
}

TEST(VrpInitialRoutesTest, ColumnsOfTheNonEmptyRoutes) {
  Greedy g({7, 5, 3}, 10, 3);
  g.withTimeWindows(false);
  g.model.finalize();
  // Time mode pads to three routes; ties in lateness and duration go to the
  // first route that can carry the item.
  EXPECT_EQ(buildInitialRoutes(g.model, true), (VrpRouteGroups{{{0, 2}, {1}, {}}}));
  // The empty third route gives no column, which leaves two.
  const std::vector<VrpColumn> columns = initialColumns(g.model, true);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].customers, (VrpRoute{0, 2}));
  EXPECT_EQ(columns[1].customers, (VrpRoute{1}));
  for (const VrpColumn& c : columns) {
    EXPECT_EQ(c.truckType, 0u);
    EXPECT_EQ(c.value, -std::numeric_limits<double>::infinity());
  }
}

TEST(VrpInitialRoutesTest, FixedPiecesAndTheirRoutes) {
  Greedy g({1, 1, 1, 1, 1, 1}, 10, 3);
  g.model.truckTypes[0].fixedStarts[0] = {4, 2};
  // An end piece is stored from the depot backwards, so {0, 5} is driven as 5 then 0, the order
  // fixedEndSequences returns.
  g.model.truckTypes[0].fixedEnds[1] = {0, 5};  // ... 5, 0
  g.model.finalize();
  EXPECT_EQ(fixedStartRoutes(g.model, false), (VrpRouteGroups{{{4, 2}}}));
  // With true the group is padded with empty routes up to the three trucks.
  EXPECT_EQ(fixedStartRoutes(g.model, true), (VrpRouteGroups{{{4, 2}, {}, {}}}));
  EXPECT_EQ(fixedEndSequences(g.model), (std::vector<VrpRoute>{{5, 0}}));
  const VrpRouteGroups routes = buildInitialRoutes(g.model, false);
  ASSERT_FALSE(routes.empty());
  // The end piece may not join truck 0's route; 1 and 3 fill the first route.
  EXPECT_EQ(routes, (VrpRouteGroups{{{4, 2, 1, 3}, {5, 0}}}));
}

TEST(VrpInitialRoutesTest, HeuristicPieces) {
  // The arguments are capacities, remaining room and the item's demands. The score sums the room
  // left after the item as a share of capacity: (5 - 1) / 10 + (10 - 2) / 20 = 0.8 in the last
  // case. A shortfall of 0.000001 is tolerated, while one of 0.1 makes the score infinite.
  EXPECT_NEAR(capacitySlackScore({10}, {3}, {3.000001}), 0, 1e-6);
  EXPECT_TRUE(std::isinf(capacitySlackScore({10, 10}, {3, 9}, {1, 9.1})));
  EXPECT_DOUBLE_EQ(capacitySlackScore({10, 20}, {5, 10}, {1, 2}), 0.4 + 0.4);

  Greedy g({2, 4}, 8, 2);
  g.travel = {0, 3, 4, 0};
  g.depot = {2, 5};
  g.withTimeWindows(false);
  g.model.timeWindows[0] = {6, 10, 1};
  g.model.timeWindows[1] = {0, 11, 2};
  g.model.horizon = 20;
  g.model.finalize();
  // The demand of 4 against a capacity of 8, with its sign reversed.
  EXPECT_DOUBLE_EQ(relativeDemand(g.model, 1), -0.5);
  // From the depot at 0: 0 served 6..7, 1 reached at 10, done at 12 (1 late).
  const SequenceLateness s = sequenceLateness(g.model, 2, 0, {0, 1});
  EXPECT_DOUBLE_EQ(s.lateness, 1);
  // The duration includes the wait for the window at 6 but not the 5 back to the depot.
  EXPECT_DOUBLE_EQ(s.duration, 12);
  EXPECT_DOUBLE_EQ(s.startTime, 0);
  // Elapsed 1, then 1 + 3 + 2 = 6: slack min(10 - 6, 11 - 6, 20 - (6 + 5)).
  EXPECT_DOUBLE_EQ(sequenceStartSlack(g.model, {0, 1}), 4);
}

TEST(VrpInitialRoutesTest, NearestNeighbourKeepsPrecedences) {
  std::vector<double> matrix{0, 9, 1, 9, 0, 9, 1, 9, 0};
  std::vector<double> depot{5, 1, 5};
  Greedy g({1, 1, 1}, 10, 1);
  VrpModel::TruckType& t = g.model.truckTypes[0];
  t.arcMatrix = matrix.data();
  t.arcWeight = 1;
  t.depotOutCosts = depot.data();
  t.depotOutWeight = 1;
  g.model.finalize();
  // From the depot customer 1 is nearest at 1. Customers 0 and 2 are then both 9 away, and 0 is
  // expected first.
  VrpRoute route{0, 2, 1};
  nearestNeighbourReorder(g.model, route);
  EXPECT_EQ(route, (VrpRoute{1, 0, 2}));
  // Customer 2 must now precede 1, so 1 cannot open the route. Customers 0 and 2 tie at 5 from the
  // depot, 0 goes first, and 2 follows at distance 1.
  g.model.addPrecedence(2, 1);
  g.model.finalize();
  route = {0, 2, 1};
  nearestNeighbourReorder(g.model, route);
  EXPECT_EQ(route, (VrpRoute{0, 2, 1}));
  // Fixed customers at either end stay in place.
  g.model.truckTypes[0].fixedStarts[0] = {2};
  // Clears the precedence added above, so that only the fixed start shapes the next result.
  g.model.predecessors.assign(3, VrpBitset(3));
  g.model.successors.assign(3, VrpBitset(3));
  g.model.finalize();
  route = {2, 1, 0};
  nearestNeighbourReorder(g.model, route);
  EXPECT_EQ(route, (VrpRoute{2, 0, 1}));
}

TEST(VrpInitialRoutesTest, GreedyRoutesPassAnIndependentCheck) {
  std::mt19937 rng(44107);
  int built = 0;
  for (int trial = 0; trial < 100; ++trial) {
    VrpInstanceOptions o;
    o.nbCustomers = 3 + rng() % 14;
    o.nbTruckTypes = 1 + rng() % 3;
    // With as many trucks of each type as customers, even one customer per route stays within the
    // fleet. This is why every trial is expected to build.
    o.trucksPerType = o.nbCustomers;
    o.nbCapacities = rng() % 3;
    o.nbIncrementalCapacities = rng() % 2;
    o.timeWindows = rng() % 2 == 0;
    o.noLateness = o.timeWindows && rng() % 2 == 0;
    o.nbPrecedences = rng() % 3;
    o.nbFixedStarts = rng() % 3;
    o.nbFixedEnds = rng() % 3;
    o.nbIncompatible = rng() % 4;
    auto inst = makeVrpInstance(o, rng);
    // Models that forbid lateness are built in time mode; with ordinary windows a coin flip picks
    // the mode.
    const bool timeMode = o.noLateness || (o.timeWindows && rng() % 2 == 0);
    const VrpRouteGroups routes = buildInitialRoutes(inst->model, timeMode);
    if (routes.empty()) {
      ADD_FAILURE() << "no routes\n" << inst->text();
      continue;
    }
    ++built;
    const std::string why = checkRoutes(*inst, routes);
    EXPECT_EQ(why, "") << inst->text() << routesText(routes);
    VrpSolution s;
    s.routes = routes;
    s.nbTruckTypes = static_cast<std::uint32_t>(routes.size());
    s.valid = true;
    // Compares the two judges with each other, so a disagreement fails whichever of them rejects
    // the routes.
    EXPECT_EQ(inst->model.isFeasible(s), why.empty());
  }
  EXPECT_EQ(built, 100);
}

// Random models whose fleets are small: where the greedy opens routes
// beyond a type's trucks, dissolving them either places every customer in
// a route the independent check accepts (and so does the model), or says
// it could not and leaves the routes as they were.
TEST(VrpInitialRoutesTest, DissolvedExtraRoutesPassAnIndependentCheck) {
  std::mt19937 rng(5150);
  int extra = 0;
  int dissolved = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    VrpInstanceOptions o;
    o.nbCustomers = 4 + rng() % 12;
    o.nbTruckTypes = 1 + rng() % 2;
    // Up to 15 customers share as few as one truck, so that the greedy often needs routes beyond
    // the fleet.
    o.trucksPerType = 1 + rng() % 3;
    o.nbCapacities = rng() % 3;
    o.timeWindows = rng() % 2 == 0;
    o.noLateness = o.timeWindows;
    o.nbIncompatible = rng() % 3;
    auto inst = makeVrpInstance(o, rng);
    VrpRouteGroups routes = buildInitialRoutes(inst->model, o.timeWindows);
    if (routes.empty()) continue;
    bool beyond = false;
    for (std::size_t t = 0; t < routes.size(); ++t) beyond = beyond || routes[t].size() > inst->model.truckTypes[t].nbTrucks;
    // Kept for comparison because dissolveExtraRoutes changes its argument in place.
    const VrpRouteGroups greedy = routes;
    const bool done = dissolveExtraRoutes(inst->model, routes);
    // With no type over its truck count there is nothing to dissolve: the call must report success
    // and change nothing.
    if (!beyond) {
      EXPECT_TRUE(done);
      EXPECT_EQ(routes, greedy);
      continue;
    }
    ++extra;
    if (!done) {
      EXPECT_EQ(routes, greedy) << inst->text();
      continue;
    }
    ++dissolved;
    EXPECT_EQ(checkRoutes(*inst, routes), "") << inst->text() << routesText(routes);
    VrpSolution s;
    s.routes = routes;
    s.nbTruckTypes = static_cast<std::uint32_t>(routes.size());
    s.valid = true;
    EXPECT_TRUE(inst->model.isFeasible(s)) << inst->text() << routesText(routes);
  }
  // These lower bounds keep the test from passing without having exercised the extra routes and
  // their successful removal often enough.
  EXPECT_GT(extra, 60);
  EXPECT_GT(dissolved, 25);
}

}  // namespace vrp_initial_routes_test
}  // namespace vorlan
