/*
 * Checks the dial-a-ride structure against two references: small cases on a line whose times and
 * costs can be worked by hand, and random instances compared with a plain simulation or a
 * brute-force scan. The usual path is to build an instance, wrap it in a fixture, commit route
 * contents, refresh the dirty routes and then read the tables. The exact route check takes a bare
 * sequence instead, so it needs no commit. It also serves as the judge of feasibility for the
 * insertion search, after its own limits have been tested by hand. Comparisons are exact because
 * the times, loads and distances used are whole numbers.
 */
#include "localsearch/lists/DarpStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/lists/DarpFixture.h"

namespace vorlan::darp_structure_test {

using testing_darp::DarpFixture;
using testing_darp::DarpInstance;
using testing_darp::kInf;
using testing_darp::Request;

// n values on a line: the depot at 0, value v at position 10 (v + 1);
// travel is the distance; wide windows, no service.
DarpInstance lineInstance(std::uint32_t n = 4) {
  // Starts with no request, infinite capacity and infinite horizon, so a test sets just the limits
  // it is about. Value 3, for example, lies 40 from the depot.
  DarpInstance d;
  d.nbValues = n;
  d.nbRoutes = 2;
  d.matrix.assign(n, std::vector<double>(n, 0));
  for (std::uint32_t a = 0; a < n; ++a) {
    // The indices are unsigned, so they become doubles before the subtraction; 0 - 1 would
    // otherwise wrap to a huge number instead of giving distance 10.
    for (std::uint32_t b = 0; b < n; ++b) d.matrix[a][b] = 10.0 * std::abs(double(a) - double(b));
    d.start.push_back(10.0 * (a + 1));
    d.end.push_back(10.0 * (a + 1));
    d.earliest.push_back(0);
    d.latestEnd.push_back(1000);
    d.service.push_back(0);
  }
  return d;
}

std::string text(std::span<const std::int64_t> values) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? " " : "") << values[i];
  os << "]";
  return os.str();
}

// --- Direct recomputation from the instance

struct Tables {
  // The four vectors are indexed by value, not by position in a route. One object can therefore
  // hold several routes, as long as no value is in two of them. The load is the one on board just
  // after the visit.
  std::vector<double> load;
  // True where the load is back at exactly zero after the visit, which marks a point where no load
  // is carried on to the next value.
  std::vector<bool> empty;
  // Earliest start of service, after any wait for the window to open; it is not the moment of
  // arrival.
  std::vector<double> forward;
  // Latest start of service that still respects the windows and the horizon further down the
  // route, capped for a delivery by its ride bound.
  std::vector<double> backward;
};

// A negative index stands for the depot. The equality test must come first: it answers depot to
// depot (-1, -1) with 0 before either end array could be indexed by -1.
double travelOf(const DarpInstance& d, std::int64_t a, std::int64_t b) {
  if (a == b) return 0;
  if (a < 0) return d.start[static_cast<std::size_t>(b)];
  if (b < 0) return d.end[static_cast<std::size_t>(a)];
  return d.matrix[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
}

// Loads, earliest starts and latest starts of a route, simulated visit by
// visit from the instance's arrays.
void recompute(const DarpInstance& d, const std::vector<std::int64_t>& route, Tables& out) {
  // Stays -1 for a value that is not a delivery, so the backward pass applies the ride bound to
  // deliveries alone.
  std::vector<std::int64_t> pickupOf(d.nbValues, -1);
  std::vector<double> ride(d.nbValues, kInf);
  std::vector<double> load(d.nbValues, 0);
  for (const Request& r : d.requests) {
    pickupOf[r.delivery] = r.pickup;
    ride[r.pickup] = ride[r.delivery] = r.maxRide;
    load[r.pickup] = r.load;
    load[r.delivery] = -r.load;
  }
  // Forward pass: the running load and the service start are carried from visit to visit, with -1
  // as the previous value while the vehicle is still at the depot.
  double s = 0;
  double arrival = 0;
  std::int64_t previous = -1;
  for (const std::int64_t v : route) {
    const auto x = static_cast<std::size_t>(v);
    s += load[x];
    out.load[x] = s;
    out.empty[x] = s == 0;
    // The depot is left at time 0 and has no service time, so the first visit is ready after the
    // start travel alone. Later visits add the previous service and the travel: a start at 10,
    // service 2 and travel 10 give 22.
    const double ready = (previous >= 0 ? arrival + d.service[static_cast<std::size_t>(previous)] : 0.0) +
                         travelOf(d, previous, v);
    // Arriving early means waiting: ready at 22 with an earliest start of 50 gives 50, and the
    // next visit counts from 50.
    arrival = std::max(ready, d.earliest[x]);
    out.forward[x] = arrival;
    previous = v;
  }
  // Backward pass: the return to the depot is due at the horizon, and each step moves that limit
  // back to the start of the visit before. An infinite horizon leaves the windows to set the first
  // finite bound.
  double latest = d.horizon;
  std::int64_t next = -1;
  for (auto it = route.rbegin(); it != route.rend(); ++it) {
    const auto x = static_cast<std::size_t>(*it);
    // The start must leave time for the service and the travel to the next stop, and must let the
    // service end by its own due time. With 100 at the depot, travel 30 and service 4, the first
    // bound is 66.
    latest = std::min(latest - travelOf(d, *it, next) - d.service[x], d.latestEnd[x] - d.service[x]);
    if (pickupOf[x] >= 0) {
      const auto p = static_cast<std::size_t>(pickupOf[x]);
      // A delivery may start no later than its pick-up's latest start plus the ride bound. The
      // pick-up's own window is used wherever that pick-up stands, even in another route or after
      // the delivery. An infinite ride bound changes nothing.
      latest = std::min(latest, d.latestEnd[p] - d.service[p] + ride[p]);
    }
    out.backward[x] = latest;
    next = *it;
  }
}

// An empty route costs 0, and returning early also keeps front() and back() off an empty span. On
// the line, [0, 1, 2, 3] gives 10 + 30 + 40 = 80.
double routeLength(const DarpInstance& d, std::span<const std::int64_t> route) {
  if (route.empty()) return 0;
  double total = travelOf(d, -1, route.front()) + travelOf(d, route.back(), -1);
  for (std::size_t i = 1; i < route.size(); ++i) total += travelOf(d, route[i - 1], route[i]);
  return total;
}

// The sequence with the pick-up before position i and the delivery before
// position k >= i of the route.
std::vector<std::int64_t> withRequest(const std::vector<std::int64_t>& route, std::uint32_t i, std::uint32_t k,
                                      std::int64_t p, std::int64_t d) {
  // Both positions refer to the route before the insertion. The loop runs one step past the last
  // value so that either can be appended at the end, and for i == k the pick-up is pushed first.
  // Route [0, 3] with 1 -> 2 at i = k = 1 becomes [0, 1, 2, 3].
  std::vector<std::int64_t> out;
  for (std::uint32_t x = 0; x <= route.size(); ++x) {
    if (x == i) out.push_back(p);
    if (x == k) out.push_back(d);
    if (x < route.size()) out.push_back(route[x]);
  }
  return out;
}

// The routes must have been refreshed before this call, since it reads the tables as they stand.
// Contents come from the lists themselves, so the caller passes no expected routes. Values in no
// route are not compared. A failed ASSERT leaves this helper but not the test that called it.
void expectTablesMatch(DarpFixture& f, const std::string& context) {
  const DarpInstance& d = f.instance();
  Tables expected{std::vector<double>(d.nbValues, 0), std::vector<bool>(d.nbValues, true),
                  std::vector<double>(d.nbValues, 0), std::vector<double>(d.nbValues, 0)};
  for (std::uint32_t r = 0; r < d.nbRoutes; ++r) {
    const std::vector<std::int64_t> route = f.content(r);
    recompute(d, route, expected);
    for (const std::int64_t v : route) {
      const auto x = static_cast<std::size_t>(v);
      ASSERT_EQ(f.darp().load[x], expected.load[x]) << context << " value " << v << " route " << text(route);
      ASSERT_EQ(f.darp().emptyAfter[x], expected.empty[x]) << context << " value " << v;
      ASSERT_EQ(f.darp().forwardTime[x], expected.forward[x]) << context << " value " << v << " route " << text(route);
      ASSERT_EQ(f.darp().backwardTime[x], expected.backward[x]) << context << " value " << v << " route "
                                                                << text(route);
    }
  }
}

// --- Cases

TEST(DarpStructure, OneValueRouteStartsAtTheLaterOfEarliestAndStartTravel) {
  struct Case {
    double earliest;
    double startDistance;
    double expected;
  };
  // In turn: travel decides, the window decides, both are equal, and a negative earliest start has
  // no effect.
  const Case cases[] = {{0, 10, 10}, {25, 10, 25}, {10, 10, 10}, {-5, 3, 3}};
  for (const Case& c : cases) {
    DarpInstance d = lineInstance(2);
    d.earliest[0] = c.earliest;
    d.start[0] = c.startDistance;
    d.requests = {{0, 1, 1, 100}};
    DarpFixture f(d);
    f.assign({{0}, {}});
    // A commit marks the route dirty without recomputing it, so the tables are refreshed before
    // they are read.
    f.darp().refreshDirtyRoutes();
    EXPECT_EQ(f.darp().forwardTimeOf(0), c.expected) << "earliest " << c.earliest << " start " << c.startDistance;
    EXPECT_EQ(f.darp().load[0], 1.0);
    EXPECT_FALSE(f.darp().emptyAfter[0]);
  }
}

TEST(DarpStructure, StepsAndDetourReadTheDepotEnds) {
  DarpInstance d = lineInstance(3);
  d.service = {2, 3, 4};
  d.earliest = {0, 50, 0};
  d.latestEnd = {100, 90, 1000};
  d.requests = {{0, 1, 1, 15}};
  DarpFixture f(d);
  const DarpData& data = f.data();
  const Dag& dag = f.dag();
  // The detour takes the value before, the inserted value and the value after, with -1 for the
  // depot; from depot to depot the direct travel saved is 0.
  EXPECT_EQ(data.detour(dag, -1, 1, -1), 40.0);  // 20 out, 20 back
  EXPECT_EQ(data.detour(dag, 0, 1, 2), 0.0);     // on the way
  // Going 0, 2, 1 takes 20 + 10 where the direct way takes 10.
  EXPECT_EQ(data.detour(dag, 0, 2, 1), 20.0);
  // The forward step takes the start at the previous stop, that stop, then the value reached. The
  // backward step below mirrors it: the latest start at the next stop, that stop, then the value
  // before it.
  EXPECT_EQ(data.forwardStep(dag, 0, -1, 0), 10.0);
  EXPECT_EQ(data.forwardStep(dag, 10, 0, 1), 50.0);  // 10 + 2 + 10 = 22, waits until 50
  EXPECT_EQ(data.forwardStep(dag, 50, 1, -1), 73.0);  // 50 + 3 + 20
  EXPECT_EQ(data.backwardStep(dag, 100, -1, 2), 66.0);  // 100 - 30 - 4
  // Value 1's own latest start 90 - 3 is below its pick-up's latest start
  // plus the ride bound, 98 + 15.
  EXPECT_EQ(data.backwardStep(dag, 1000, 2, 1), 87.0);
  // The travel bound is 200 - 20 - 3 = 177, so the value's own window still decides.
  EXPECT_EQ(data.backwardStep(dag, 200, -1, 1), 87.0);
  d.latestEnd[0] = 60;
  // The fixture holds its own copy of the instance, so the changed due time needs a new one. Value
  // 0 must now start by 60 - 2 = 58, and 58 + 15 = 73 falls below value 1's own 87.
  DarpFixture g(d);
  EXPECT_EQ(g.data().backwardStep(g.dag(), 1000, 2, 1), 58.0 + 15.0);
  EXPECT_EQ(g.data().backwardStep(g.dag(), 100, 0, -1), 90.0);  // the departure
}

TEST(DarpStructure, DeliveryBeforeItsPickupStartIsKnownMeetsOnlyItsWindow) {
  // Request 0 -> 1 with ride bound 5; value 1 lies 10 away from value 0.
  DarpInstance d = lineInstance(2);
  d.requests = {{0, 1, 1, 5}};
  DarpFixture f(d);
  struct Case {
    std::vector<std::int64_t> sequence;
    bool feasible;
  };
  const Case cases[] = {
      {{1, 0}, true},   // the delivery comes first: no pick-up start is known yet
      {{0, 1}, false},  // the ride takes 10 > 5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.darp().checkRoute(f.dag(), std::span<const std::int64_t>(c.sequence)), c.feasible)
        << text(c.sequence);
  }
  // The ride takes exactly 10, so this shows that a ride equal to its bound is accepted.
  d.requests = {{0, 1, 1, 10}};
  DarpFixture g(d);
  const std::vector<std::int64_t> ride{0, 1};
  EXPECT_TRUE(g.darp().checkRoute(g.dag(), std::span<const std::int64_t>(ride)));
}

TEST(DarpStructure, ExactCheckRefusesCapacityHorizonAndWindowBreaches) {
  DarpInstance d = lineInstance(4);
  d.requests = {{0, 1, 2, kInf}, {2, 3, 2, kInf}};
  d.capacity = 3;
  d.horizon = 100;
  d.latestEnd[1] = 25;
  DarpFixture f(d);
  struct Case {
    std::vector<std::int64_t> sequence;
    bool feasible;
  };
  // The first order carries loads 2, 0, 2, 0 and serves value 1 at 20, before its due time of 25.
  // An empty route is feasible too.
  const Case cases[] = {
      {{0, 1, 2, 3}, true},   // length 80 within the horizon
      {{0, 2, 1, 3}, false},  // load 4 over capacity 3
      {{2, 3, 0, 1}, false},  // value 1 served at 70, due at 25
      {{}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.darp().checkRoute(f.dag(), std::span<const std::int64_t>(c.sequence)), c.feasible)
        << text(c.sequence);
  }
  // The return to the depot must come by the horizon.
  d.horizon = 79;
  // One less than the 80 this order needs, 40 out to value 3 and 40 back, so the horizon alone
  // turns the accepted route into a refused one.
  DarpFixture g(d);
  const std::vector<std::int64_t> all{0, 1, 2, 3};
  EXPECT_FALSE(g.darp().checkRoute(g.dag(), std::span<const std::int64_t>(all)));
}

TEST(DarpStructure, StartOfAnEarlierCheckNeverBoundsALaterRoute) {
  // Request 0 -> 1, ride bound 30. Checking [0, 1] schedules 0 at its
  // latest start; a later check of [2, 1] (the request split between
  // routes) must not read that start.
  DarpInstance d = lineInstance(3);
  // Load 0 keeps the capacity out of this case, where the delivery is served in a route without
  // its pick-up.
  d.requests = {{0, 1, 0, 30}};
  // Value 1 cannot start before 200 + 10 = 210 in [2, 1], so a start of value 0 below 180 left
  // over from the first check would break the ride bound of 30.
  d.earliest[2] = 200;
  DarpFixture f(d);
  const std::vector<std::int64_t> both{0, 1};
  ASSERT_TRUE(f.darp().checkRoute(f.dag(), std::span<const std::int64_t>(both)));
  // The same structure must run both checks; a fresh fixture would have no earlier start to carry
  // over.
  const std::vector<std::int64_t> split{2, 1};
  EXPECT_TRUE(f.darp().checkRoute(f.dag(), std::span<const std::int64_t>(split)));
}

TEST(DarpStructure, CrossedRouteReadsTheHeadThenTheTail) {
  DarpInstance d = lineInstance(4);
  d.requests = {{0, 1, 2, kInf}, {2, 3, 2, kInf}};
  d.capacity = 3;
  DarpFixture f(d);
  const std::vector<std::int64_t> head{0, 2, 3};
  const std::vector<std::int64_t> tail{2, 1};
  struct Case {
    std::int64_t lastHead;
    std::uint32_t firstTail;
    std::vector<std::int64_t> expected;
    bool capacity;
  };
  // lastHead is the last head index kept, with -1 for none, and firstTail is the first tail index
  // kept, with the tail's size for none. For (1, 1) that joins 0, 2 from the head and 1 from the
  // tail, and the load reaches 2 + 2 = 4 over capacity 3.
  const Case cases[] = {
      {0, 1, {0, 1}, true},
      {-1, 0, {2, 1}, true},
      {2, 2, {0, 2, 3}, false},
      {1, 1, {0, 2, 1}, false},
  };
  for (const Case& c : cases) {
    const CrossedRoute crossed{DarpRouteView(std::span<const std::int64_t>(head)),
                               DarpRouteView(std::span<const std::int64_t>(tail)), c.lastHead, c.firstTail};
    std::vector<std::int64_t> seen;
    for (std::uint32_t i = 0; i < crossed.size(); ++i) seen.push_back(crossed[i]);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(f.darp().checkCrossedCapacity(crossed), c.capacity) << text(c.expected);
    // The crossed check comes in two parts, capacity first and then the schedule; together they
    // must agree with the exact check of the same sequence written out.
    EXPECT_EQ(f.darp().checkCrossedCapacity(crossed) && f.darp().checkCrossedRoute(f.dag(), crossed),
              f.darp().checkRoute(f.dag(), std::span<const std::int64_t>(c.expected)))
        << text(c.expected);
  }
}

TEST(DarpStructure, BestInsertionRightAfterThePickupUsesTheDeliveryDetourFromThePickup) {
  // Route [0, 3]; request 1 -> 2 lies between them on the line: the best
  // insertion is 1 then 2 right after it, before 3, at cost 0.
  DarpInstance d = lineInstance(4);
  d.requests = {{1, 2, 1, kInf}, {0, 3, 1, kInf}};
  DarpFixture f(d);
  f.assign({{0, 3}, {}});
  // The search runs on a route the commit has left dirty, with no explicit refresh before it.
  DarpPairInsertion insertion(f.darp());
  const DarpInsertion best = insertion.findBest(f.route(0), 1, 2, kInf);
  ASSERT_TRUE(best.found());
  EXPECT_EQ(best.route, static_cast<std::int64_t>(f.route(0)));
  // Both positions are 1 because they count in the route before the insertion: the delivery also
  // goes before value 3, directly behind the pick-up.
  EXPECT_EQ(best.pickupPosition, 1u);
  EXPECT_EQ(best.deliveryPosition, 1u);
  const Dag& dag = f.dag();
  // The second detour starts from the pick-up, which is the delivery's predecessor once both are
  // inserted. Each term is 10 + 20 - 30 = 0 or 10 + 10 - 20 = 0.
  EXPECT_EQ(best.cost, f.data().detour(dag, 0, 1, 3) + f.data().detour(dag, 1, 2, 3));
  EXPECT_EQ(best.cost, 0.0);
  // A bound at the best cost finds nothing.
  EXPECT_FALSE(insertion.findBest(f.route(0), 1, 2, 0.0).found());
  // A failed search reports an infinite cost, so its result can be compared with other costs
  // without testing found() first.
  EXPECT_EQ(insertion.findBest(f.route(0), 1, 2, 0.0).cost, kInf);
}

TEST(DarpStructure, CommitsMarkOnlyTheChangedRoutesDirty) {
  DarpInstance d = lineInstance(4);
  d.requests = {{0, 1, 1, kInf}, {2, 3, 1, kInf}};
  DarpFixture f(d);
  DarpStructure& s = f.darp();
  // A new structure starts with its routes dirty, as nothing has been computed for them yet.
  EXPECT_TRUE(s.isDirty(f.route(0)));
  EXPECT_TRUE(s.isDirty(f.route(1)));
  f.assign({{0, 1}, {2, 3}});
  s.refreshDirtyRoutes();
  EXPECT_FALSE(s.isDirty(f.route(0)));
  EXPECT_FALSE(s.isDirty(f.route(1)));
  // One row rewrites route 0 and leaves route 1 untouched, so route 1's tables stay valid and it
  // must not become dirty.
  f.assign({{1, 0}});
  EXPECT_TRUE(s.isDirty(f.route(0)));
  EXPECT_FALSE(s.isDirty(f.route(1)));
}

TEST(DarpStructure, RouteRefreshedInsideARolledBackMoveIsRecomputedAfterwards) {
  DarpInstance d = lineInstance(4);
  d.requests = {{0, 1, 1, kInf}, {2, 3, 1, kInf}};
  DarpFixture f(d);
  f.assign({{0, 1, 2, 3}, {}});
  f.darp().refreshDirtyRoutes();
  // The write stays tentative. Refreshing now computes the tables for [3, 2], where value 3 starts
  // at 40 and value 2 at 50.
  f.write({{3, 2}});
  f.darp().refreshRoute(f.route(0));
  EXPECT_EQ(f.darp().forwardTimeOf(2), 50.0);
  // The route has to stay dirty although it was just refreshed: its tables describe contents that
  // may be undone, and a clean mark would keep the 50 after the rollback.
  EXPECT_TRUE(f.darp().isDirty(f.route(0)));
  f.dag().evaluateUpToLevel(EvaluationRequest{f.kernel().nbPriorities, false});
  f.dag().rollback();
  f.darp().refreshDirtyRoutes();
  expectTablesMatch(f, "after the rollback");
  EXPECT_EQ(f.darp().forwardTimeOf(2), 30.0);
}

// Random requests spread over two or three routes by random feasible
// insertions: findBest's cost equals a brute-force scan over every pair of
// positions the exact check accepts, with and without a bound.
TEST(DarpStructure, BestInsertionOracle) {
  // The fixed seed makes a failing trial repeatable.
  std::mt19937 rng(20240611);
  int found = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const std::uint32_t nbRequests = 3 + static_cast<std::uint32_t>(rng() % 4);
    const std::uint32_t nbRoutes = 2 + static_cast<std::uint32_t>(rng() % 2);
    const DarpInstance d = testing_darp::randomInstance(rng, nbRequests, nbRoutes);
    DarpFixture f(d);
    DarpStructure& s = f.darp();
    std::vector<std::vector<std::int64_t>> routes(nbRoutes);
    std::vector<Request> left;
    // The last request is always left out, to be inserted.
    for (std::uint32_t q = 0; q + 1 < nbRequests; ++q) {
      const Request& r = d.requests[q];
      // A reference into routes, so choosing an option below replaces the stored route.
      std::vector<std::int64_t>& route = routes[rng() % nbRoutes];
      std::vector<std::vector<std::int64_t>> options;
      for (std::uint32_t i = 0; i <= route.size(); ++i) {
        for (std::uint32_t k = i; k <= route.size(); ++k) {
          std::vector<std::int64_t> candidate = withRequest(route, i, k, r.pickup, r.delivery);
          if (s.checkRoute(f.dag(), std::span<const std::int64_t>(candidate))) options.push_back(candidate);
        }
      }
      if (options.empty()) {
        left.push_back(r);
      } else {
        route = options[rng() % options.size()];
      }
    }
    left.push_back(d.requests.back());
    f.assign(routes);
    DarpPairInsertion insertion(s);
    for (const Request& r : left) {
      for (std::uint32_t route = 0; route < nbRoutes; ++route) {
        const std::vector<std::int64_t>& content = routes[route];
        double brute = kInf;
        for (std::uint32_t i = 0; i <= content.size(); ++i) {
          for (std::uint32_t k = i; k <= content.size(); ++k) {
            const std::vector<std::int64_t> candidate = withRequest(content, i, k, r.pickup, r.delivery);
            if (!s.checkRoute(f.dag(), std::span<const std::int64_t>(candidate))) continue;
            // Infeasible orders were skipped above, so brute stays infinite when the request does
            // not fit this route, and the search must then find nothing.
            brute = std::min(brute, routeLength(d, candidate) - routeLength(d, content));
          }
        }
        const std::string context = d.describe() + "route " + text(content) + " request " +
                                    std::to_string(r.pickup) + " -> " + std::to_string(r.delivery);
        const DarpInsertion best = insertion.findBest(f.route(route), r.pickup, r.delivery, kInf);
        ASSERT_EQ(best.found(), brute < kInf) << context;
        if (!best.found()) continue;
        ++found;
        ASSERT_EQ(best.cost, brute) << context;
        // Several insertions may share the best cost, so the positions are not compared with the
        // scan's; applying them must give a feasible route of exactly the reported extra length.
        const std::vector<std::int64_t> applied =
            withRequest(content, best.pickupPosition, best.deliveryPosition, r.pickup, r.delivery);
        EXPECT_TRUE(s.checkRoute(f.dag(), std::span<const std::int64_t>(applied))) << context;
        EXPECT_EQ(routeLength(d, applied) - routeLength(d, content), best.cost) << context;
        // Under a bound: found exactly when the best cost is below it.
        const double bound = brute + (rng() % 2 == 0 ? 0.0 : 1.0);
        EXPECT_EQ(insertion.findBest(f.route(route), r.pickup, r.delivery, bound).found(), brute < bound) << context;
      }
    }
  }
  // Guards against a test that passes because hardly any insertion was feasible and the cost
  // comparisons were skipped.
  EXPECT_GT(found, 60);
}

// Random committed edits (a value moved to a random position of a random
// route), with rolled-back tentative edits read in between: after each
// commit the refreshed tables equal a direct recomputation.
TEST(DarpStructure, TablesEqualARecomputationAfterEveryCommit) {
  std::mt19937 rng(777);
  for (int trial = 0; trial < 20; ++trial) {
    const std::uint32_t nbRoutes = 2 + static_cast<std::uint32_t>(rng() % 2);
    const DarpInstance d = testing_darp::randomInstance(rng, 3 + static_cast<std::uint32_t>(rng() % 4), nbRoutes);
    DarpFixture f(d);
    std::vector<std::vector<std::int64_t>> routes(nbRoutes);
    for (std::uint32_t v = 0; v < d.nbValues; ++v) {
      auto& route = routes[rng() % nbRoutes];
      // Values are placed without regard to feasibility, so a delivery may precede its pick-up or
      // sit in another route, and the tables must still match there. The modulus size + 1 allows
      // the end position.
      route.insert(route.begin() + static_cast<std::ptrdiff_t>(rng() % (route.size() + 1)), v);
    }
    f.assign(routes);
    for (int edit = 0; edit < 30; ++edit) {
      std::vector<std::vector<std::int64_t>> next = routes;
      const std::uint32_t from = static_cast<std::uint32_t>(rng() % nbRoutes);
      // An empty source route uses up the edit without changing anything.
      if (next[from].empty()) continue;
      const auto at = static_cast<std::ptrdiff_t>(rng() % next[from].size());
      const std::int64_t v = next[from][static_cast<std::size_t>(at)];
      next[from].erase(next[from].begin() + at);
      // This may be the route the value was taken from; the position is drawn after the erase, so
      // it fits the shortened route.
      auto& to = next[rng() % nbRoutes];
      to.insert(to.begin() + static_cast<std::ptrdiff_t>(rng() % (to.size() + 1)), v);
      const std::string context = d.describe() + "edit " + std::to_string(edit);
      if (rng() % 3 == 0) {
        // Read inside a move that is then rolled back.
        f.write(next);
        // Fills the tables from the tentative contents, so that stale entries would show up in the
        // comparison after the rollback.
        for (std::uint32_t r = 0; r < nbRoutes; ++r) f.darp().refreshRoute(f.route(r));
        f.dag().evaluateUpToLevel(EvaluationRequest{f.kernel().nbPriorities, false});
        f.dag().rollback();
      } else {
        f.assign(next);
        // The local copy follows commits alone; after a rollback the next edit starts again from
        // the committed routes.
        routes = next;
      }
      f.darp().refreshDirtyRoutes();
      expectTablesMatch(f, context);
    }
  }
}

TEST(DarpStructure, InactiveDataSizesNoTableAndAcceptsNothing) {
  DarpInstance d = lineInstance(2);
  d.requests = {{0, 1, 1, kInf}};
  DarpFixture f(d);
  f.routing().darpData().clear();
  // A second structure is built after the data is cleared, because the fixture's own was sized
  // while the data was active.
  ListMoveStructure lists(f.routing(), f.lists().context());
  EXPECT_TRUE(lists.darp().empty());
  EXPECT_TRUE(lists.darp().load.empty());
  EXPECT_TRUE(lists.darp().forwardTime.empty());
  const std::vector<std::int64_t> route{0, 1};
  // This order is feasible on the line with active data, so the refusal comes from the inactive
  // data. The reads below must also cope with empty tables: a start time reads as 0 and the search
  // finds nothing.
  EXPECT_FALSE(lists.darp().checkRoute(f.dag(), std::span<const std::int64_t>(route)));
  EXPECT_EQ(lists.darp().forwardTimeOf(0), 0.0);
  DarpPairInsertion insertion(lists.darp());
  EXPECT_FALSE(insertion.findBest(f.route(0), 0, 1, kInf).found());
}

}  // namespace vorlan::darp_structure_test
