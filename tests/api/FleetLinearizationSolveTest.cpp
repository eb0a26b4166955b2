// Fleets of alike trucks solved by the mixed-integer engine alone through
// libvorlan.so: the lists of a partition, one per truck, with their loads
// bounded by one capacity and their route lengths (the legs between
// consecutive customers and the depot legs of a non-empty route)
// minimised. At close the routing member of the group "Linearization"
// replaces the lists by the homogeneous arc formulation; the MINLP task
// searches it and its solution comes back with the lists as routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CvrpApiWriter.h"
#include "api/PresolveTraceSupport.h"
#include "api/TimeWindowModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace fleet_linearization_solve_test {

// An optimizer on which only the mixed-integer engine searches.
OptimizerPtr minlpOnly(std::string& log) {
  OptimizerPtr o = createOptimizer();
  vn_set_log_writer(o.get(), &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", 1);
  vn_attrs_set_int(params, "preprocessingVerbosity", 3);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "vrp", 0);
  vn_attrs_set_int(params, "bb", 0);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "minlp", 1);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", 30);
  vn_attrs_set_bool(params, "advancedStatsEnabled", true);
  return o;
}

std::vector<std::string> channelLines(const std::string& log, const std::string& tag) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag, 0) == 0) lines.push_back(line.substr(tag.size()));
  }
  return lines;
}

std::vector<std::string> linesFrom(const std::vector<std::string>& lines, const std::string& first) {
  const auto it = std::find(lines.begin(), lines.end(), first);
  return {it, lines.end()};
}

using cvrp_instances::CvrpInstance;
using cvrp_instances::Routes;

// The length of the routes, or +inf when a load exceeds the capacity.
std::int64_t lengthOf(const CvrpInstance& x, const Routes& routes) {
  std::int64_t total = 0;
  for (const auto& route : routes) {
    if (route.empty()) continue;
    std::int64_t load = 0;
    for (const std::int64_t c : route) load += x.demands[c];
    if (load > x.capacity) return std::numeric_limits<std::int64_t>::max();
    for (std::size_t p = 0; p + 1 < route.size(); ++p) total += x.distances[route[p]][route[p + 1]];
    total += x.depotOut[route.front()] + x.depotIn[route.back()];
  }
  return total;
}

// The optimum over every split of the customers into two ordered routes.
std::int64_t bruteForceOptimum(const CvrpInstance& x) {
  std::vector<std::int64_t> order(x.n);
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  do {
    for (std::int64_t cut = 0; cut <= x.n; ++cut) {
      const Routes routes = {{order.begin(), order.begin() + cut}, {order.begin() + cut, order.end()}};
      best = std::min(best, lengthOf(x, routes));
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// Two trucks of capacity 4 over 4 customers of demands 1, 2, 2, 1; the
// distances and the depot legs are read from one symmetric matrix over
// the depot (row 0) and the customers.
CvrpInstance twoTrucksOverFourCustomers() {
  const std::vector<std::vector<std::int64_t>> m = {
      {0, 4, 6, 5, 3}, {4, 0, 3, 7, 6}, {6, 3, 0, 4, 8}, {5, 7, 4, 0, 2}, {3, 6, 8, 2, 0}};
  CvrpInstance x;
  x.n = 4;
  x.trucks = 2;
  x.capacity = 4;
  x.demands = {1, 2, 2, 1};
  for (std::int64_t i = 0; i < x.n; ++i) {
    x.depotOut.push_back(m[0][i + 1]);
    x.depotIn.push_back(m[i + 1][0]);
    std::vector<std::int64_t> row;
    for (std::int64_t j = 0; j < x.n; ++j) row.push_back(m[i + 1][j + 1]);
    x.distances.push_back(row);
  }
  return x;
}

class FleetLinearizationSolveTest : public ApiTest {};

// The fleet leaves the graph with the routing member of the group: no list
// is counted after it; the linearization does not fail; the MINLP
// solution's lists are routes within the capacity of the enumerated
// optimal length; one homogeneous fleet is counted.
TEST_F(FleetLinearizationSolveTest, TwoAlikeTrucksAreLinearizedAndSolved) {
  const CvrpInstance x = twoTrucksOverFourCustomers();
  const std::int64_t optimum = bruteForceOptimum(x);
  SCOPED_TRACE(x.toString());
  std::string log;
  OptimizerPtr owner = minlpOnly(log);
  VnOptimizer* o = owner.get();
  cvrp_api_writer::RoutingWriter writer(o);
  const cvrp_api_writer::Written written = writer.write(x);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  const std::vector<std::string> pp = linesFrom(channelLines(log, "<pp...> "), "Run MINLP preprocessing");
  ASSERT_FALSE(pp.empty()) << log;
  ASSERT_TRUE(holdsLine(pp, "--- Executing Linearization/RoutingReformulator ---")) << log;
  const std::map<std::string, long> after = countsAfter(pp, "--- Executing Linearization/RoutingReformulator ---");
  EXPECT_FALSE(after.empty()) << log;
  EXPECT_EQ(after.count("list"), 0u) << log;
  const std::vector<std::string> minlp = channelLines(log, "<minlp> ");
  EXPECT_FALSE(holdsLine(minlp, " aborted due to linearization fail")) << log;
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbHomogeneousPb"), 1) << log;
  VnSolution* solution = vn_best_solution(o);
  const Routes routes = cvrp_api_writer::readRoutes(solution, written);
  std::vector<std::int64_t> served;
  for (const auto& route : routes) served.insert(served.end(), route.begin(), route.end());
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served, (std::vector<std::int64_t>{0, 1, 2, 3})) << log;
  EXPECT_EQ(lengthOf(x, routes), optimum) << log;
  EXPECT_EQ(vn_solution_int_value(solution, written.total), optimum);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
}

// Random fleets of one or two trucks over 2 to 4 customers, with and
// without a capacity (the load written through one shared demand function
// or one per route): the lists come back as routes within the capacity of
// the enumerated optimal length, proven optimal, and one homogeneous fleet
// is counted.
TEST_F(FleetLinearizationSolveTest, RandomFleetsReachTheEnumeratedOptimum) {
  std::mt19937 random(132115);
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int trial = 0; trial < 12; ++trial) {
    CvrpInstance x;
    x.n = 2 + trial % 3;
    x.trucks = 2;
    x.capacity = uniform(0, 2) == 0 ? 100 : uniform(3, 6);
    for (std::int64_t i = 0; i < x.n; ++i) {
      x.demands.push_back(uniform(1, 3));
      x.depotOut.push_back(uniform(0, 12));
      x.depotIn.push_back(uniform(0, 12));
      std::vector<std::int64_t> row;
      for (std::int64_t j = 0; j < x.n; ++j) row.push_back(i == j ? 0 : uniform(1, 15));
      x.distances.push_back(row);
    }
    std::int64_t total = 0;
    for (const std::int64_t d : x.demands) total += d;
    // Two trucks always suffice.
    x.capacity = std::max<std::int64_t>(x.capacity, (total + 1) / 2 + 3);
    SCOPED_TRACE(x.toString());
    const std::int64_t optimum = bruteForceOptimum(x);
    std::string log;
    OptimizerPtr owner = minlpOnly(log);
    VnOptimizer* o = owner.get();
    cvrp_api_writer::RoutingWriter writer(o);
    writer.shareDemandFunction(trial % 2 == 0);
    const cvrp_api_writer::Written written = writer.write(x);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbHomogeneousPb"), 1) << log;
    VnSolution* solution = vn_best_solution(o);
    const Routes routes = cvrp_api_writer::readRoutes(solution, written);
    std::vector<std::int64_t> served;
    for (const auto& route : routes) served.insert(served.end(), route.begin(), route.end());
    std::sort(served.begin(), served.end());
    std::vector<std::int64_t> all(x.n);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(served, all) << log;
    EXPECT_EQ(lengthOf(x, routes), optimum) << log;
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
  }
}

// Soft time windows: each route's lateness (service ends past their due
// times) and its return past the horizon are paid in the minimised total
// with the route distances, written as the routing tests write windows.
struct SoftWindowModel {
  std::vector<int> routes;
  int total = -1;
};

SoftWindowModel writeSoftWindows(VnOptimizer* o, const time_window_models::TimeWindowInstance& t) {
  const int n = t.size();
  const auto c = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const auto e2 = [o](int op, int a, int b) { return vn_create_expression_2(o, op, a, b); };
  const auto e3 = [o](int op, int a, int b, int d) { return vn_create_expression_3(o, op, a, b, d); };
  const auto array = [o](const std::vector<std::int64_t>& v) {
    return vn_create_int_const_array(o, v.data(), static_cast<int>(v.size()));
  };
  const auto at = [&](int a, int i) { return e2(VN_OPERATOR_AT, a, i); };
  std::vector<int> rows;
  for (const auto& row : t.travel) rows.push_back(array(row));
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
  const int legs = array(t.depotLegs);
  const int service = array(t.service);
  const int earliest = array(t.earliest);
  const int due = array(t.due);
  SoftWindowModel model;
  std::vector<int> terms;
  for (int v = 0; v < t.vehicles; ++v) {
    const int route = vn_create_expression_1(o, VN_OPERATOR_LIST, c(n));
    model.routes.push_back(route);
    const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, route);
    const int nonEmpty = e2(VN_OPERATOR_GT, count, c(0));
    const int lastPosition = e2(VN_OPERATOR_SUB, count, c(1));
    const int first = at(route, c(0));
    const int last = at(route, lastPosition);
    const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int previous = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int here = at(route, i);
    const int before = at(route, e2(VN_OPERATOR_SUB, i, c(1)));
    const int arrival = e2(VN_OPERATOR_SUM, previous, e3(VN_OPERATOR_AT, matrix, before, here));
    const int reach = e3(VN_OPERATOR_IF, e2(VN_OPERATOR_EQ, i, c(0)), at(legs, first), arrival);
    const int body = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_MAX, at(earliest, here), reach), at(service, here));
    const int ends = e2(VN_OPERATOR_ARRAY, e2(VN_OPERATOR_RANGE, c(0), count),
                        e3(VN_OPERATOR_LAMBDA_FUNCTION, i, previous, body));
    const int j = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int late = e2(VN_OPERATOR_MAX, c(0), e2(VN_OPERATOR_SUB, at(ends, j), at(due, at(route, j))));
    terms.push_back(e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, c(0), count), e2(VN_OPERATOR_LAMBDA_FUNCTION, j, late)));
    const int homeLate =
        e2(VN_OPERATOR_MAX, c(0), e3(VN_OPERATOR_SUM, at(ends, lastPosition), at(legs, last), c(-t.horizon)));
    terms.push_back(e3(VN_OPERATOR_IF, nonEmpty, homeLate, c(0)));
    const int a = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int step = e3(VN_OPERATOR_AT, matrix, at(route, e2(VN_OPERATOR_SUB, a, c(1))), at(route, a));
    terms.push_back(e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, c(1), count), e2(VN_OPERATOR_LAMBDA_FUNCTION, a, step)));
    terms.push_back(e3(VN_OPERATOR_IF, nonEmpty, e2(VN_OPERATOR_SUM, at(legs, first), at(legs, last)), c(0)));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, model.routes.data(), t.vehicles));
  model.total = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, model.total, VN_OBJECTIVE_MINIMIZE);
  return model;
}

// The least total of distance, lateness and late returns over every split
// of the customers into two ordered routes.
std::int64_t softWindowOptimum(const time_window_models::TimeWindowInstance& t) {
  std::vector<int> order(t.size());
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  do {
    for (int cut = 0; cut <= t.size(); ++cut) {
      std::int64_t total = 0;
      for (const std::vector<int>& route : {std::vector<int>(order.begin(), order.begin() + cut),
                                            std::vector<int>(order.begin() + cut, order.end())}) {
        const time_window_models::RouteTimes r = time_window_models::routeTimes(t, route);
        total += r.distance + r.lateness + r.homeLateness;
      }
      best = std::min(best, total);
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// Random windows over 3 and 4 customers, tightened so that lateness is
// paid: the task's routes reach the enumerated least total.
TEST_F(FleetLinearizationSolveTest, SoftTimeWindowsReachTheEnumeratedOptimum) {
  int paid = 0;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    time_window_models::TimeWindowInstance t = time_window_models::randomInstance(seed, 3 + int(seed % 2), 2);
    for (std::int64_t& d : t.due) d = std::max<std::int64_t>(0, d - 40);
    t.horizon -= 60;
    SCOPED_TRACE(t.text());
    const std::int64_t optimum = softWindowOptimum(t);
    std::string log;
    OptimizerPtr owner = minlpOnly(log);
    VnOptimizer* o = owner.get();
    const SoftWindowModel model = writeSoftWindows(o, t);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    ASSERT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbHomogeneousPb"), 1) << log;
    VnSolution* solution = vn_best_solution(o);
    std::int64_t total = 0;
    std::vector<int> served;
    for (const int list : model.routes) {
      VnCollection* value = vn_solution_collection_value(solution, list);
      std::vector<int> route;
      for (int p = 0; p < vn_collection_count(value); ++p) route.push_back(int(vn_collection_get(value, p)));
      served.insert(served.end(), route.begin(), route.end());
      const time_window_models::RouteTimes r = time_window_models::routeTimes(t, route);
      total += r.distance + r.lateness + r.homeLateness;
      paid += r.lateness + r.homeLateness > 0;
    }
    std::sort(served.begin(), served.end());
    std::vector<int> all(t.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(served, all) << log;
    EXPECT_EQ(total, optimum) << log;
    EXPECT_EQ(vn_solution_int_value(solution, model.total), optimum);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
  }
  // The optimal routes pay lateness on some instances.
  EXPECT_GT(paid, 0);
}

}  // namespace fleet_linearization_solve_test
}  // namespace vorlan::test
