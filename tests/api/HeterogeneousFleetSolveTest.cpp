// Fleets of distinct trucks solved by the mixed-integer engine alone
// through libvorlan.so: the lists of a partition, one per truck, each with
// a load bounded by a capacity of its own and its route length (the legs
// between consecutive customers and the depot legs of a non-empty route)
// minimised. At close the routing member of the group "Linearization"
// replaces the lists by the heterogeneous arc and assignment formulation,
// within the size limit n·n·k; the MINLP task searches it and its solution
// comes back with the lists as routes.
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
#include "api/PresolveTraceSupport.h"
#include "routing/CvrpInstances.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace heterogeneous_fleet_solve_test {

using cvrp_instances::CvrpInstance;
using cvrp_instances::Routes;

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

// Two trucks of capacities 4 and 5 over 4 customers of demands 1, 2, 2, 1;
// the distances and the depot legs are read from one symmetric matrix over
// the depot (row 0) and the customers.
struct Fleet {
  CvrpInstance x;
  std::vector<std::int64_t> capacities = {4, 5};

  Fleet() {
    const std::vector<std::vector<std::int64_t>> m = {
        {0, 4, 6, 5, 3}, {4, 0, 3, 7, 6}, {6, 3, 0, 4, 8}, {5, 7, 4, 0, 2}, {3, 6, 8, 2, 0}};
    x.n = 4;
    x.trucks = 2;
    x.demands = {1, 2, 2, 1};
    for (std::int64_t i = 0; i < x.n; ++i) {
      x.depotOut.push_back(m[0][i + 1]);
      x.depotIn.push_back(m[i + 1][0]);
      std::vector<std::int64_t> row;
      for (std::int64_t j = 0; j < x.n; ++j) row.push_back(m[i + 1][j + 1]);
      x.distances.push_back(row);
    }
  }

  // The length of the routes (route t on truck t), or the largest value
  // when a load exceeds its truck's capacity.
  std::int64_t lengthOf(const Routes& routes) const {
    std::int64_t total = 0;
    for (std::size_t t = 0; t < routes.size(); ++t) {
      const auto& route = routes[t];
      std::int64_t load = 0;
      for (const std::int64_t c : route) load += x.demands[c];
      if (load > capacities[t]) return std::numeric_limits<std::int64_t>::max();
      if (route.empty()) continue;
      for (std::size_t p = 0; p + 1 < route.size(); ++p) total += x.distances[route[p]][route[p + 1]];
      total += x.depotOut[route.front()] + x.depotIn[route.back()];
    }
    return total;
  }

  // The optimum over every split of the customers into two ordered routes.
  std::int64_t bruteForceOptimum() const {
    std::vector<std::int64_t> order(x.n);
    std::iota(order.begin(), order.end(), 0);
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    do {
      for (std::int64_t cut = 0; cut <= x.n; ++cut) {
        best = std::min(best, lengthOf({{order.begin(), order.begin() + cut}, {order.begin() + cut, order.end()}}));
      }
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
  }
};

struct Written {
  std::vector<int> lists;
  int total = -1;
};

// The model as users write it: a list per truck, its load a sum of the
// demands over it bounded by the truck's capacity, its length the arcs
// between consecutive customers plus the depot legs of a non-empty route.
Written write(VnOptimizer* o, const Fleet& fleet) {
  const CvrpInstance& x = fleet.x;
  const auto constant = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const auto array = [o](const std::vector<std::int64_t>& v) {
    return vn_create_int_const_array(o, v.data(), static_cast<int>(v.size()));
  };
  const auto e2 = [o](int op, int a, int b) { return vn_create_expression_2(o, op, a, b); };
  const auto e3 = [o](int op, int a, int b, int c) { return vn_create_expression_3(o, op, a, b, c); };
  std::vector<int> rows;
  for (const auto& row : x.distances) rows.push_back(array(row));
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
  const int demands = array(x.demands);
  const int depotOut = array(x.depotOut);
  const int depotIn = array(x.depotIn);
  Written out;
  std::vector<int> costs;
  for (std::int64_t t = 0; t < x.trucks; ++t) {
    const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(x.n));
    out.lists.push_back(list);
    const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, list);
    const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int arc = e3(VN_OPERATOR_AT, matrix, e2(VN_OPERATOR_AT, list, e2(VN_OPERATOR_SUB, i, constant(1))),
                       e2(VN_OPERATOR_AT, list, i));
    const int distance =
        e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, constant(1), count), e2(VN_OPERATOR_LAMBDA_FUNCTION, i, arc));
    const int last = e2(VN_OPERATOR_SUB, count, constant(1));
    const int legs = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_AT, depotOut, e2(VN_OPERATOR_AT, list, constant(0))),
                        e2(VN_OPERATOR_AT, depotIn, e2(VN_OPERATOR_AT, list, last)));
    const int guarded = e3(VN_OPERATOR_IF, e2(VN_OPERATOR_GT, count, constant(0)), legs, constant(0));
    costs.push_back(e2(VN_OPERATOR_SUM, distance, guarded));
    const int v = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int load = e2(VN_OPERATOR_SUM, list, e2(VN_OPERATOR_LAMBDA_FUNCTION, v, e2(VN_OPERATOR_AT, demands, v)));
    vn_add_constraint(o, e2(VN_OPERATOR_LEQ, load, constant(fleet.capacities[static_cast<std::size_t>(t)])));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, out.lists.data(),
                                              static_cast<int>(out.lists.size())));
  out.total = vn_create_expression_n(o, VN_OPERATOR_SUM, costs.data(), static_cast<int>(costs.size()));
  vn_add_objective(o, out.total, VN_OBJECTIVE_MINIMIZE);
  return out;
}

// The routes of a solution, list t as route t.
Routes readRoutes(VnSolution* solution, const Written& written) {
  Routes routes;
  for (const int list : written.lists) {
    VnCollection* value = vn_solution_collection_value(solution, list);
    std::vector<std::int64_t> route;
    for (int p = 0; p < vn_collection_count(value); ++p) route.push_back(vn_collection_get(value, p));
    routes.push_back(route);
  }
  return routes;
}

class HeterogeneousFleetSolveTest : public ApiTest {};

// The trucks differ in capacity: the heterogeneous formulation takes the
// fleet (n·n·k = 32 within the default limit), no list is counted after
// the routing member, the linearization does not fail, the MINLP
// solution's lists are routes within their trucks' capacities of the
// enumerated optimal length, and one heterogeneous fleet is counted.
TEST_F(HeterogeneousFleetSolveTest, TrucksOfTwoCapacitiesAreLinearizedAndSolved) {
  const Fleet fleet;
  const std::int64_t optimum = fleet.bruteForceOptimum();
  SCOPED_TRACE(fleet.x.toString());
  std::string log;
  OptimizerPtr owner = minlpOnly(log);
  VnOptimizer* o = owner.get();
  const Written written = write(o, fleet);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  const std::vector<std::string> pp = linesFrom(channelLines(log, "<pp...> "), "Run MINLP preprocessing");
  ASSERT_FALSE(pp.empty()) << log;
  ASSERT_TRUE(holdsLine(pp, "--- Executing Linearization/RoutingReformulator ---")) << log;
  const std::map<std::string, long> after = countsAfter(pp, "--- Executing Linearization/RoutingReformulator ---");
  EXPECT_FALSE(after.empty()) << log;
  EXPECT_EQ(after.count("list"), 0u) << log;
  EXPECT_FALSE(holdsLine(channelLines(log, "<minlp> "), " aborted due to linearization fail")) << log;
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbHeterogeneousPb"), 1) << log;
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbHomogeneousPb"), 0) << log;
  VnSolution* solution = vn_best_solution(o);
  const Routes routes = readRoutes(solution, written);
  std::vector<std::int64_t> served;
  for (const auto& route : routes) served.insert(served.end(), route.begin(), route.end());
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served, (std::vector<std::int64_t>{0, 1, 2, 3})) << log;
  EXPECT_EQ(fleet.lengthOf(routes), optimum) << log;
  EXPECT_EQ(vn_solution_int_value(solution, written.total), optimum);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
}

// Random fleets of two trucks of distinct capacities over 2 to 4
// customers (instances no routing satisfies left out): the lists come back as routes within their trucks'
// capacities of the enumerated optimal length, proven optimal, and one
// heterogeneous fleet is counted.
TEST_F(HeterogeneousFleetSolveTest, RandomFleetsReachTheEnumeratedOptimum) {
  std::mt19937 random(132120);
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int solved = 0;
  for (int trial = 0; trial < 14; ++trial) {
    Fleet fleet;
    CvrpInstance& x = fleet.x;
    x.n = 2 + trial % 3;
    x.demands.clear();
    x.depotOut.clear();
    x.depotIn.clear();
    x.distances.clear();
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < x.n; ++i) {
      x.demands.push_back(uniform(1, 3));
      total += x.demands.back();
      x.depotOut.push_back(uniform(0, 12));
      x.depotIn.push_back(uniform(0, 12));
      std::vector<std::int64_t> row;
      for (std::int64_t j = 0; j < x.n; ++j) row.push_back(i == j ? 0 : uniform(1, 15));
      x.distances.push_back(row);
    }
    // Each truck carries any one demand, the first never all of them; the
    // second's limit may be one no load reaches (the presolve then drops
    // it, and only the first truck's load has a sum).
    const std::int64_t largest = *std::max_element(x.demands.begin(), x.demands.end());
    if (largest == total) continue;
    fleet.capacities = {uniform(int(largest), int(total - 1)), uniform(int(largest), int(total + 2))};
    if (fleet.capacities[0] == fleet.capacities[1]) ++fleet.capacities[1];
    std::ostringstream text;
    text << x.toString() << "\ncapacities " << fleet.capacities[0] << " and " << fleet.capacities[1];
    SCOPED_TRACE(text.str());
    const std::int64_t optimum = fleet.bruteForceOptimum();
    if (optimum == std::numeric_limits<std::int64_t>::max()) continue;
    ++solved;
    std::string log;
    OptimizerPtr owner = minlpOnly(log);
    VnOptimizer* o = owner.get();
    const Written written = write(o, fleet);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbHeterogeneousPb"), 1) << log;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbHomogeneousPb"), 0);
    VnSolution* solution = vn_best_solution(o);
    const Routes routes = readRoutes(solution, written);
    std::vector<std::int64_t> served;
    for (const auto& route : routes) served.insert(served.end(), route.begin(), route.end());
    std::sort(served.begin(), served.end());
    std::vector<std::int64_t> all(static_cast<std::size_t>(x.n));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(served, all) << log;
    EXPECT_EQ(fleet.lengthOf(routes), optimum) << log;
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
  }
  EXPECT_GE(solved, 8);
}

// Below the fleet's size (4·4·2 = 32) the formulation is not built: the
// lists stay, nothing is counted and the mixed-integer linearization gives
// up (the first reformulator to meet a list's load refuses it).
TEST_F(HeterogeneousFleetSolveTest, AFleetAboveTheSizeLimitKeepsItsLists) {
  const Fleet fleet;
  std::string log;
  OptimizerPtr owner = minlpOnly(log);
  VnOptimizer* o = owner.get();
  vn_attrs_set_int(vn_params(o), "maxHeterogeneousRoutingReformulationSize", 31);
  (void)write(o, fleet);
  vn_close(o);
  vn_solve(o);
  const std::vector<std::string> pp = linesFrom(channelLines(log, "<pp...> "), "Run MINLP preprocessing");
  ASSERT_TRUE(holdsLine(pp, "--- Executing Linearization/RoutingReformulator ---")) << log;
  const std::map<std::string, long> after = countsAfter(pp, "--- Executing Linearization/RoutingReformulator ---");
  EXPECT_EQ(after.count("list"), 1u) << log;
  EXPECT_EQ(after.count("boolean"), 0u) << log;
  bool aborted = false;
  for (const std::string& line : channelLines(log, "<minlp> ")) {
    aborted = aborted || line.rfind(" aborted due to linearization", 0) == 0;
  }
  EXPECT_TRUE(aborted) << log;
  for (const char* counted : {"minlp.reformulation.routing.nbHeterogeneousPb",
                              "minlp.reformulation.routing.nbHomogeneousPb"}) {
    VnAttributes* stats = vn_stats(o);
    if (vn_attrs_is_defined(stats, counted)) {
      EXPECT_EQ(vn_attrs_get_llong(stats, counted), 0) << counted;
    }
  }
}

}  // namespace heterogeneous_fleet_solve_test
}  // namespace vorlan::test
