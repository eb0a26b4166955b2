/*
 * Checks that a solution rewrites its routes correctly when changes are given as runs of nodes
 * already placed in routes, and that attached listeners follow along. Apart from the test of a
 * fresh solution, each test fills routes with buildRoute, applies batches of RouteChange and
 * compares the outcome with hand-worked values. Listeners are attached after the routes are filled
 * and removed before the test ends. The consistency check recomputes arcs, loads and positions
 * from the instance, and passes only when every customer is routed.
 */
#include "localsearch/routing/IlsSolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/routing/IlsTestInstances.h"

namespace vorlan::ils_solution_test {

using testing_ils::Instance;
using testing_ils::MatrixDistance;

// Four customers on a line at 1, 2, 3, 4, the depot at 0, two routes.
Instance lineInstance() {
  Instance inst;
  // The index is the node id, so the depot's coordinate comes last, matching depot = 4 below.
  const std::vector<double> x{1, 2, 3, 4, 0};
  inst.matrix.assign(5, std::vector<double>(5, 0.0));
  for (int a = 0; a < 5; ++a) {
    // The diagonal is 7 instead of 0 so that a depot-to-depot arc shows up in an empty route's
    // arcs; customer 2 to the depot is |3 - 0| = 3.
    for (int b = 0; b < 5; ++b) inst.matrix[a][b] = std::abs(x[a] - x[b]) + (a == b ? 7 : 0);
  }
  inst.data.routeCount = 3;
  inst.data.customerCount = 4;
  inst.data.depot = 4;
  inst.data.demands = {1, 2, 3, 4};
  // The demands add up to 10, so one route can hold all four customers exactly at its capacity.
  inst.data.capacities = {10, 10, 10};
  return inst;
}

TEST(IlsSolutionTest, ANewSolutionHasEveryRouteEmptyWithItsDepotLoop) {
  const Instance inst = lineInstance();
  MatrixDistance distance(inst.matrix);
  IlsSolution s(inst.data, distance);
  ASSERT_EQ(s.routes().size(), 3u);
  for (const IlsRoute& r : s.routes()) {
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r.nodes[0]->isDepot);
    EXPECT_TRUE(r.nodes[1]->isDepot);
    EXPECT_EQ(r.nodes[0]->id, 4u);
    EXPECT_EQ(r.nodes[1]->position, 1u);
    EXPECT_EQ(r.arcs, std::vector<double>{7.0});  // distance(n, n)
    // Loads are kept per node and arcs per neighbouring pair, so two depot nodes give two loads
    // and one arc.
    EXPECT_EQ(r.loads, (std::vector<double>{0.0, 0.0}));
  }
  for (const IlsNode& c : s.customers()) {
    EXPECT_EQ(c.route, nullptr);
    EXPECT_EQ(c.position, 0u);
  }
}

TEST(IlsSolutionTest, RunsKeepTheirArcsAndOnlyJunctionsAskTheDistance) {
  const Instance inst = lineInstance();
  MatrixDistance distance(inst.matrix);
  IlsSolution s(inst.data, distance);
  s.buildRoute(0, {0, 1, 2, 3});
  IlsRoute& r = s.routes()[0];
  const std::vector<double> arcs = r.arcs;
  const std::vector<double> loads = r.loads;
  // Each entry is the load after that node: 0, 1, 1 + 2 = 3, 6, 10, and the closing depot repeats
  // 10.
  EXPECT_EQ(loads, (std::vector<double>{0, 1, 3, 6, 10, 10}));
  // Drops the calls made so far, so that only those of applyChanges are counted.
  distance.calls = 0;
  // Runs are half open over positions: [0, 3) is depot, 0, 1 and [3, 6) is 2, 3, depot. Only the
  // junction from 1 to 2 needs a distance.
  s.applyChanges({RouteChange{&r, {RouteSegment::run(r, 0, 3), RouteSegment::run(r, 3, 6)}}});
  EXPECT_EQ(distance.calls, 1u);
  EXPECT_EQ(r.arcs, arcs);
  EXPECT_EQ(r.loads, loads);
  testing_ils::expectConsistent(s, inst, true);
}

TEST(IlsSolutionTest, ACustomerMovedBetweenRoutesEndsInTheTargetInBothOrders) {
  for (const bool targetFirst : {false, true}) {
    SCOPED_TRACE(targetFirst);
    const Instance inst = lineInstance();
    MatrixDistance distance(inst.matrix);
    IlsSolution s(inst.data, distance);
    s.buildRoute(0, {0, 1});
    s.buildRoute(1, {2, 3});
    IlsRoute& a = s.routes()[0];
    IlsRoute& b = s.routes()[1];
    // Customer 1 (position 2 of a) goes between 2 and 3 of b.
    RouteChange fromA{&a, {RouteSegment::run(a, 0, 2), RouteSegment::run(a, 3, 4)}};
    // Takes a node out of a while a is rewritten in the same batch, so positions must mean the
    // contents before the batch, whichever change comes first.
    RouteChange intoB{&b, {RouteSegment::run(b, 0, 2), RouteSegment::run(a, 2, 3), RouteSegment::run(b, 2, 4)}};
    s.applyChanges(targetFirst ? RouteChanges{intoB, fromA} : RouteChanges{fromA, intoB});
    EXPECT_EQ(s.routeCustomers(0), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(s.routeCustomers(1), (std::vector<std::int64_t>{2, 1, 3}));
    // With a's change listed last, dropping customer 1 from a must not overwrite the route and
    // position that b gave it.
    EXPECT_EQ(s.customers()[1].route, &b);
    EXPECT_EQ(s.customers()[1].position, 2u);
    testing_ils::expectConsistent(s, inst, true);
  }
}

TEST(IlsSolutionTest, TheSelectorListsExactlyTheAllowedEmptyRoutes) {
  const Instance inst = lineInstance();
  MatrixDistance distance(inst.matrix);
  IlsSolution s(inst.data, distance);
  s.buildRoute(0, {0, 1, 2, 3});
  const std::vector<bool> allowed{true, true, false};
  RandomGenerator rng(5);
  IlsSelectorStructure selector(s, allowed, rng);
  s.addListener(selector);
  // Route 0 is in use and route 2 is not allowed, which leaves route 1: top() is 1 with that one
  // entry and 0 once there is none.
  EXPECT_EQ(selector.emptyRoutes().top(), 1u);
  // With a single candidate the pick does not depend on the seed.
  EXPECT_EQ(selector.pickEmptyRoute(), std::optional<std::uint32_t>(1));
  IlsRoute& r0 = s.routes()[0];
  IlsRoute& r1 = s.routes()[1];
  IlsRoute& r2 = s.routes()[2];
  // Route 0 gives customer 0 to route 1 and 3 to route 2 (not allowed):
  // route 1 is filled and leaves the list.
  s.applyChanges({RouteChange{&r0, {RouteSegment::run(r0, 0, 1), RouteSegment::run(r0, 2, 4), RouteSegment::run(r0, 5, 6)}},
                  RouteChange{&r1, {RouteSegment::run(r1, 0, 1), RouteSegment::run(r0, 1, 2), RouteSegment::run(r1, 1, 2)}},
                  RouteChange{&r2, {RouteSegment::run(r2, 0, 1), RouteSegment::run(r0, 4, 5), RouteSegment::run(r2, 1, 2)}}});
  EXPECT_EQ(selector.emptyRoutes().top(), 0u);
  EXPECT_EQ(selector.pickEmptyRoute(), std::nullopt);
  // Emptying route 1 lists it again; emptying route 2 never does.
  s.applyChanges({RouteChange{&r1, {RouteSegment::run(r1, 0, 1), RouteSegment::run(r1, 2, 3)}},
                  RouteChange{&r2, {RouteSegment::run(r2, 0, 1), RouteSegment::run(r2, 2, 3)}},
                  RouteChange{&r0, {RouteSegment::run(r0, 0, 3), RouteSegment::run(r1, 1, 2),
                                    RouteSegment::run(r2, 1, 2), RouteSegment::run(r0, 3, 4)}}});
  EXPECT_EQ(selector.emptyRoutes().top(), 1u);
  EXPECT_EQ(selector.pickEmptyRoute(), std::optional<std::uint32_t>(1));
  s.removeListener(selector);
  // Route 0 now visits 1, 2, 0, 3 with load 2 + 3 + 1 + 4 = 10, so all customers are routed again.
  testing_ils::expectConsistent(s, inst, true);
}

TEST(IlsSolutionTest, PromisingCustomersAreTheEndsOfNonEmptySegmentsListedOnce) {
  const Instance inst = lineInstance();
  MatrixDistance distance(inst.matrix);
  IlsSolution s(inst.data, distance);
  s.buildRoute(0, {0, 1, 2, 3});
  IlsPromisingStructure promising(4);
  IlsUpdateHistoryStructure history(3);
  s.addListener(promising);
  s.addListener(history);
  IlsRoute& r = s.routes()[0];
  // Reverse the middle pair with an empty run in between: [d 0] [] [2] [1] [3 d].
  s.applyChanges({RouteChange{&r, {RouteSegment::run(r, 0, 2), RouteSegment::run(r, 2, 2), RouteSegment::run(r, 3, 4),
                                   RouteSegment::run(r, 2, 3), RouteSegment::run(r, 4, 6)}}});
  // Depot ends and the empty run add nothing, and the one-customer runs [2] and [1] are both ends
  // at once yet appear once.
  EXPECT_EQ(promising.promising, (std::vector<std::uint32_t>{0, 2, 1, 3}));
  EXPECT_EQ(s.routeCustomers(0), (std::vector<std::int64_t>{0, 2, 1, 3}));
  EXPECT_EQ(history.changeCount, 1u);
  // Holds, per route, the change count at its last change; 0 means the route has not changed.
  EXPECT_EQ(history.lastChange, (std::vector<std::uint32_t>{1, 0, 0}));
  s.applyChanges({RouteChange{&r, {RouteSegment::run(r, 0, 6)}}});
  // The single run starts and ends at the depot, so no new customer is listed, and the earlier
  // four stay.
  EXPECT_EQ(promising.promising.size(), 4u);
  // The change is counted although it leaves the route's order as it was.
  EXPECT_EQ(history.changeCount, 2u);
  s.removeListener(promising);
  s.removeListener(history);
  EXPECT_EQ(s.listenerCount(), 0u);
}

}  // namespace vorlan::ils_solution_test
