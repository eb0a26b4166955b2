// A pick-up-and-delivery model with time windows and ride-time bounds
// written through the C interface, solved by the local search: four
// requests (a pick-up 2r and its delivery 2r + 1, with a load) over two
// routes tied by a partition. Each route keeps every pick-up before its
// delivery (index_of(route, p) <= index_of(route, d) on every route, which
// under the partition puts both in one route, the pick-up first), its
// running load within the capacity, and its service times as running
// ends (the later of the earliest start and the arrival, plus the
// service). The ride of a request is read through the route holding each
// of its values: ends[find(routes, v)][index_of(routes[find(routes, v)], v)].
// Minimised: the lateness of the visits, of the returns and of the rides
// beyond their bounds, then the distance.
//
// The search takes the member views and the array of running ends,
// recognises the requests (the ordered pairs), their ride bounds (the time
// lags), loads and windows, and runs the four dial-a-ride moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/DepotRouteModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_darp_solve_test {

using depot_route_models::kDepot;
using depot_route_models::Point;
using depot_route_models::RouteModelFixture;
using depot_route_models::travel;

constexpr int kRequests = 4;
constexpr int kValues = 2 * kRequests;
constexpr int kRoutes = 2;
constexpr std::int64_t kCapacity = 3;
constexpr std::int64_t kHorizon = 400;
constexpr std::int64_t kService = 5;

struct Instance {
  // Pick-up and delivery points, request by request.
  std::vector<Point> points;
  std::vector<std::int64_t> loads;
  std::vector<std::int64_t> earliest;
  std::vector<std::int64_t> due;
  std::vector<std::int64_t> maxRide;

  std::string describe() const {
    std::ostringstream os;
    for (int v = 0; v < kValues; ++v) {
      os << "v" << v << " (" << points[v].x << ", " << points[v].y << ") [" << earliest[v] << ", " << due[v] << "]";
      if (v % 2 == 0) os << " load " << loads[v / 2] << " ride " << maxRide[v / 2];
      os << "\n";
    }
    return os.str();
  }
};

const Instance kInstance{{{20, 30}, {80, 70}, {25, 75}, {70, 20}, {40, 90}, {90, 40}, {10, 50}, {60, 95}},
                         {2, 1, 2, 1},
                         {0, 30, 10, 40, 20, 60, 0, 50},
                         {150, 250, 160, 260, 170, 280, 180, 300},
                         {120, 110, 130, 140}};

// Random points in the square, loads 1 or 2, windows of 100 to 250 from a
// ready time below 100, ride bounds 60 to 200.
Instance randomInstance(std::mt19937& rng) {
  Instance d;
  std::uniform_int_distribution<int> coordinate(0, 100);
  for (int v = 0; v < kValues; ++v) {
    d.points.push_back({static_cast<double>(coordinate(rng)), static_cast<double>(coordinate(rng))});
    const std::int64_t ready = std::uniform_int_distribution<int>(0, 99)(rng);
    d.earliest.push_back(ready);
    d.due.push_back(ready + std::uniform_int_distribution<int>(100, 250)(rng));
  }
  for (int r = 0; r < kRequests; ++r) {
    d.loads.push_back(1 + static_cast<std::int64_t>(rng() % 2));
    d.maxRide.push_back(std::uniform_int_distribution<int>(60, 200)(rng));
  }
  return d;
}

// The two objectives of a route set, recomputed as the model states them.
std::pair<std::int64_t, std::int64_t> objectivesOf(const Instance& d, const std::vector<std::vector<int>>& routes) {
  std::int64_t lateness = 0;
  std::int64_t distance = 0;
  std::vector<std::int64_t> endOf(kValues, 0);
  for (const std::vector<int>& route : routes) {
    if (route.empty()) continue;
    std::int64_t end = 0;
    for (std::size_t i = 0; i < route.size(); ++i) {
      const int v = route[i];
      const std::int64_t arrival = i == 0 ? travel(kDepot, d.points[v]) : end + travel(d.points[route[i - 1]], d.points[v]);
      end = std::max(d.earliest[v], arrival) + kService;
      endOf[v] = end;
      lateness += std::max<std::int64_t>(0, end - d.due[v]);
      distance += i == 0 ? travel(kDepot, d.points[v]) : travel(d.points[route[i - 1]], d.points[v]);
    }
    distance += travel(d.points[route.back()], kDepot);
    lateness += std::max<std::int64_t>(0, end + travel(d.points[route.back()], kDepot) - kHorizon);
  }
  for (int r = 0; r < kRequests; ++r) {
    lateness += std::max<std::int64_t>(0, endOf[2 * r + 1] - endOf[2 * r] - d.maxRide[r]);
  }
  return {lateness, distance};
}

class LocalSearchDarpSolveTest : public RouteModelFixture {
protected:
  // Writes the model; returns the routes.
  std::vector<int> write(const Instance& d) {
    const depot_route_models::DepotDistances distances = depot_route_models::writeDepotDistances(m_, d.points);
    const int matrix = distances.matrix;
    const int startDist = distances.fromDepot;
    const int endDist = distances.toDepot;
    const int earliest = array(d.earliest);
    const int due = array(d.due);
    const int service = array(std::vector<std::int64_t>(kValues, kService));
    std::vector<std::int64_t> deltas;
    for (int r = 0; r < kRequests; ++r) {
      deltas.push_back(d.loads[r]);
      deltas.push_back(-d.loads[r]);
    }
    const int loadDelta = array(deltas);

    std::vector<int> routes;
    for (int k = 0; k < kRoutes; ++k) routes.push_back(e1(VN_OPERATOR_LIST, c(kValues)));
    vn_add_constraint(m_, vn_create_expression_n(m_, VN_OPERATOR_PARTITION, routes.data(), kRoutes));

    std::vector<int> lateness;
    std::vector<int> distance;
    std::vector<int> ends;
    for (const int route : routes) {
      const auto element = [&](int index) { return e2(VN_OPERATOR_AT, route, index); };
      const auto minusOne = [&](int x) { return e2(VN_OPERATOR_SUB, x, c(1)); };
      const int count = e1(VN_OPERATOR_COUNT, route);
      const auto positions = [&] { return e2(VN_OPERATOR_RANGE, c(0), count); };

      // Pick-ups before their deliveries.
      for (int r = 0; r < kRequests; ++r) {
        vn_add_constraint(m_, e2(VN_OPERATOR_LEQ, e2(VN_OPERATOR_INDEXOF, route, c(2 * r)),
                                 e2(VN_OPERATOR_INDEXOF, route, c(2 * r + 1))));
      }

      // The running load within the capacity at every position.
      const int step = arg();
      const int running = arg();
      const int loads = e3(VN_OPERATOR_ARRAY, positions(),
                           e3(VN_OPERATOR_LAMBDA_FUNCTION, step, running,
                              e2(VN_OPERATOR_SUM, running, e2(VN_OPERATOR_AT, loadDelta, element(step)))),
                           c(0));
      const int check = arg();
      vn_add_constraint(m_, e2(VN_OPERATOR_AND, positions(),
                               e2(VN_OPERATOR_LAMBDA_FUNCTION, check,
                                  e2(VN_OPERATOR_LEQ, e2(VN_OPERATOR_AT, loads, check), c(kCapacity)))));

      // END[i] = max(earliest, i == 0 ? startDist : END[i - 1] + travel) + service.
      const int i = arg();
      const int previous = arg();
      const int arrival = e2(VN_OPERATOR_SUM, previous, e3(VN_OPERATOR_AT, matrix, element(minusOne(i)), element(i)));
      const int begin =
          e2(VN_OPERATOR_MAX, e2(VN_OPERATOR_AT, earliest, element(i)),
             e3(VN_OPERATOR_IF, e2(VN_OPERATOR_EQ, i, c(0)), e2(VN_OPERATOR_AT, startDist, element(c(0))), arrival));
      const int body = e2(VN_OPERATOR_SUM, begin, e2(VN_OPERATOR_AT, service, element(i)));
      const int end = e2(VN_OPERATOR_ARRAY, positions(), e3(VN_OPERATOR_LAMBDA_FUNCTION, i, previous, body));
      ends.push_back(end);

      const int j = arg();
      const int late = e2(VN_OPERATOR_MAX, c(0),
                          e2(VN_OPERATOR_SUB, e2(VN_OPERATOR_AT, end, j), e2(VN_OPERATOR_AT, due, element(j))));
      lateness.push_back(e2(VN_OPERATOR_SUM, positions(), e2(VN_OPERATOR_LAMBDA_FUNCTION, j, late)));

      const int nonEmpty = e2(VN_OPERATOR_GT, count, c(0));
      const int last = element(minusOne(count));
      const int back = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_AT, end, minusOne(count)), e2(VN_OPERATOR_AT, endDist, last));
      const int home = e2(VN_OPERATOR_MAX, c(0), e2(VN_OPERATOR_SUB, back, c(kHorizon)));
      lateness.push_back(e3(VN_OPERATOR_IF, nonEmpty, home, c(0)));

      const int k = arg();
      const int legs =
          e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, c(1), count),
             e2(VN_OPERATOR_LAMBDA_FUNCTION, k, e3(VN_OPERATOR_AT, matrix, element(minusOne(k)), element(k))));
      const int length = e3(VN_OPERATOR_SUM, e2(VN_OPERATOR_AT, startDist, element(c(0))), legs,
                            e2(VN_OPERATOR_AT, endDist, last));
      distance.push_back(e3(VN_OPERATOR_IF, nonEmpty, length, c(0)));
    }

    // The rides: the end of a delivery at most its bound after the end of
    // its pick-up, read through the route that holds each value.
    const int family = vn_create_expression_n(m_, VN_OPERATOR_ARRAY, routes.data(), kRoutes);
    const int endTimes = vn_create_expression_n(m_, VN_OPERATOR_ARRAY, ends.data(), kRoutes);
    const auto timeOf = [&](int value) {
      const int f = e2(VN_OPERATOR_FIND, family, c(value));
      return e3(VN_OPERATOR_AT, endTimes, f, e2(VN_OPERATOR_INDEXOF, e2(VN_OPERATOR_AT, family, f), c(value)));
    };
    for (int r = 0; r < kRequests; ++r) {
      const int ride = e2(VN_OPERATOR_SUB, e2(VN_OPERATOR_SUB, timeOf(2 * r + 1), timeOf(2 * r)), c(d.maxRide[r]));
      lateness.push_back(e2(VN_OPERATOR_MAX, c(0), ride));
    }

    totalLateness_ = vn_create_expression_n(m_, VN_OPERATOR_SUM, lateness.data(), static_cast<int>(lateness.size()));
    totalDistance_ = vn_create_expression_n(m_, VN_OPERATOR_SUM, distance.data(), kRoutes);
    vn_add_objective(m_, totalLateness_, VN_OBJECTIVE_MINIMIZE);
    vn_add_objective(m_, totalDistance_, VN_OBJECTIVE_MINIMIZE);
    return routes;
  }

  int totalLateness_ = -1;
  int totalDistance_ = -1;
};

// The given instance and random ones (fixed seed), each solved with every
// node checked after every iteration: the four dial-a-ride moves are
// attempted, the best routes keep every request in one route, pick-up
// first, and the objectives equal those recomputed from the routes.
TEST_F(LocalSearchDarpSolveTest, TheDialARideMovesRunAndKeepEveryRequestInOneRoute) {
  std::vector<Instance> instances{kInstance};
  std::mt19937 rng(17);
  for (int i = 0; i < 3; ++i) instances.push_back(randomInstance(rng));
  for (const Instance& d : instances) {
    SCOPED_TRACE(d.describe());
    log_.clear();
    OptimizerPtr o = searchOnly();
    m_ = o.get();
    vn_attrs_set_int(vn_params(m_), "lsVerbosity", 4);
    vn_attrs_set_int(vn_params(m_), "lsCheckEnabled", 1);
    vn_attrs_set_llong(vn_params(m_), "iterationLimit", 5000);
    const std::vector<int> routes = write(d);
    VnSolution* solution = solve(m_);

    VnAttributes* stats = vn_stats(m_);
    for (const char* move : {"MoveListDarpRelocate", "MoveListDarpExchange", "MoveListDarp2OptStar", "MoveListDarp4Opt"}) {
      SCOPED_TRACE(move);
      EXPECT_NE(log_.find(std::string("  ") + move + " "), std::string::npos) << log_;
      const std::string key = std::string("ls0.moves.movesPool.") + move + ".nbAttempted";
      ASSERT_TRUE(vn_attrs_is_defined(stats, key.c_str())) << log_;
      EXPECT_GT(vn_attrs_get_llong(stats, key.c_str()), 0);
    }

    // Every value once; every pick-up before its delivery in one route.
    std::vector<std::vector<int>> contents(kRoutes);
    std::vector<int> routeOf(kValues, -1);
    std::vector<int> positionOf(kValues, -1);
    for (int k = 0; k < kRoutes; ++k) {
      VnCollection* value = vn_solution_collection_value(solution, routes[k]);
      for (int p = 0; p < vn_collection_count(value); ++p) {
        const auto v = static_cast<int>(vn_collection_get(value, p));
        ASSERT_GE(v, 0);
        ASSERT_LT(v, kValues);
        ASSERT_EQ(routeOf[v], -1) << "value " << v << " twice";
        routeOf[v] = k;
        positionOf[v] = p;
        contents[k].push_back(v);
      }
    }
    for (int r = 0; r < kRequests; ++r) {
      SCOPED_TRACE(r);
      ASSERT_NE(routeOf[2 * r], -1);
      EXPECT_EQ(routeOf[2 * r], routeOf[2 * r + 1]);
      EXPECT_LT(positionOf[2 * r], positionOf[2 * r + 1]);
    }
    const auto [lateness, distance] = objectivesOf(d, contents);
    EXPECT_EQ(vn_solution_int_value(solution, totalLateness_), lateness);
    EXPECT_EQ(vn_solution_int_value(solution, totalDistance_), distance);
  }
}

}  // namespace local_search_darp_solve_test
}  // namespace vorlan::test
