// Capacitated routing over float demands under a strict capacity, solved
// through the C interface by the routing engine alone and by the default
// engines with and without the local search, on 1 and 4 threads, in the
// spellings load - (C - 1) < 1, 4 * (load - (C - 1)) < 4, 4 * load < 4 * C,
// load < C with C a double, C > load, the iif(contains(route, c), d[c], 0)
// load < C and sum(route, v => d[v]) < C, the load otherwise the sum of
// d[c] * contains(route, c). The model's check of a float a < b holds only
// when the sides differ by more than 2e-6 max(1, |a|, |b|): a route loaded
// 25 + 25 + 20 + 29.999641 or exactly 100 fails load < 100. The optimum is
// the enumeration of every plan under that same check; every run ends
// OPTIMAL at it. (The presolve bounds the load of 4 * load < 400 by the
// quotient, load <= 100, which keeps no strictness: read there, the
// routes loaded 100 fitted, and the bound stopped at 379 for 414.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/RoutePlans.h"
#include "api/RoutingSolveSupport.h"
#include "core/NumericHelpers.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_strict_capacity_forms_test {

using routing_solve_support::Result;

enum class Form {
  DifferenceBelow,  // load - (C - 1) < 1
  TimesDifference,  // 4 * (load - (C - 1)) < 4
  TimesBoth,        // 4 * load < 4 * C, 4 * C an integer
  LoadBelow,        // load < C, C a double
  CapacityAbove,    // C > load, C a double
  IifBelow,         // sum[c](iif(contains(route, c), d[c], 0)) < C, C an integer
  ListSum,          // sum(route, v => d[v]) < C, C an integer
};

const Form kForms[] = {Form::DifferenceBelow, Form::TimesDifference, Form::TimesBoth, Form::LoadBelow,
                       Form::CapacityAbove,   Form::IifBelow,        Form::ListSum};

const char* text(Form f) {
  static const char* names[] = {"load - (C - 1) < 1", "4 * (load - (C - 1)) < 4", "4 * load < 4 * C",
                                "load < C",           "C > load",                 "iif(contains, d, 0) < C",
                                "sum(route, v => d[v]) < C"};
  return names[int(f)];
}

enum class Engines { RoutingAlone, Defaults, NoLocalSearch };

const char* text(Engines e) {
  static const char* names[] = {"routing engine alone", "default engines", "default engines, ls 0"};
  return names[int(e)];
}

struct Cvrp {
  int trucks = 0;
  std::int64_t capacity = 0;
  std::vector<double> demands;
  std::vector<std::int64_t> depot;  // depot legs
  std::vector<std::vector<std::int64_t>> distance;

  std::string toString() const {
    std::ostringstream out;
    out.precision(17);
    out << "trucks " << trucks << " capacity " << capacity << "\ndemands";
    for (const double d : demands) out << " " << d;
    out << "\ndepot legs";
    for (const std::int64_t d : depot) out << " " << d;
    out << "\ndistances";
    for (const auto& row : distance) {
      out << "\n ";
      for (const std::int64_t d : row) out << " " << d;
    }
    return out.str() + "\n";
  }
};

// Rounded Euclidean distances between the points, the depot first.
Cvrp withPoints(const std::vector<std::pair<int, int>>& points, std::vector<double> demands, int trucks,
                std::int64_t capacity) {
  const auto d = [](std::pair<int, int> a, std::pair<int, int> b) {
    return static_cast<std::int64_t>(std::llround(std::hypot(a.first - b.first, a.second - b.second)));
  };
  Cvrp c;
  c.trucks = trucks;
  c.capacity = capacity;
  c.demands = std::move(demands);
  for (std::size_t i = 1; i < points.size(); ++i) {
    c.depot.push_back(d(points[0], points[i]));
    c.distance.emplace_back();
    for (std::size_t j = 1; j < points.size(); ++j) c.distance.back().push_back(d(points[i], points[j]));
  }
  return c;
}

// The model's a < b on doubles.
bool modelLess(double a, double b) { return a < b && !approxEqual(a, b, 1e-6); }

// The route's check as the model evaluates it: the loads over every
// customer summed in the customers' order, the list's sum in the route's.
bool routeAccepted(Form f, const Cvrp& c, const std::vector<int>& route) {
  std::vector<bool> in(c.demands.size(), false);
  for (const int v : route) in[static_cast<std::size_t>(v)] = true;
  double load = 0;
  for (std::size_t i = 0; i < c.demands.size(); ++i) {
    if (in[i]) load += c.demands[i];
  }
  const double capacity = static_cast<double>(c.capacity);
  switch (f) {
    case Form::DifferenceBelow: return modelLess(load - (capacity - 1), 1.0);
    case Form::TimesDifference: return modelLess(4 * (load - (capacity - 1)), 4.0);
    case Form::TimesBoth: return modelLess(4 * load, 4 * capacity);
    case Form::LoadBelow:
    case Form::CapacityAbove:
    case Form::IifBelow: return modelLess(load, capacity);
    case Form::ListSum: {
      double visits = 0;
      for (const int v : route) visits += c.demands[static_cast<std::size_t>(v)];
      return modelLess(visits, capacity);
    }
  }
  return false;
}

// The total distance of a plan every route of which the check accepts (or
// that `atMost` bounds by load <= C), -1 otherwise.
std::int64_t planDistance(Form f, const Cvrp& c, const std::vector<std::vector<int>>& routes, bool atMost = false) {
  std::int64_t distance = 0;
  for (const std::vector<int>& route : routes) {
    if (route.empty()) continue;
    if (atMost) {
      double load = 0;
      for (const int v : route) load += c.demands[static_cast<std::size_t>(v)];
      if (load > static_cast<double>(c.capacity)) return -1;
    } else if (!routeAccepted(f, c, route)) {
      return -1;
    }
    distance += c.depot[static_cast<std::size_t>(route.front())] + c.depot[static_cast<std::size_t>(route.back())];
    for (std::size_t k = 1; k < route.size(); ++k) {
      distance += c.distance[static_cast<std::size_t>(route[k - 1])][static_cast<std::size_t>(route[k])];
    }
  }
  return distance;
}

route_plans::BestPlan bruteForce(Form f, const Cvrp& c, bool atMost = false) {
  return route_plans::bestPlan(static_cast<int>(c.demands.size()), c.trucks,
                               [&](const std::vector<std::vector<int>>& routes) {
                                 return planDistance(f, c, routes, atMost);
                               });
}

Result solve(Form f, const Cvrp& c, Engines engines, int threads) {
  Result r;
  OptimizerPtr o = engines == Engines::RoutingAlone ? routing_solve_support::routingAlone(r, 1, 60) : createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  if (engines != Engines::RoutingAlone) {
    vn_attrs_set_int(params, "timeLimit", 60);
    vn_set_log_writer(m, routing_solve_support::appendToLog, &r.log, 0);
  }
  if (engines == Engines::NoLocalSearch) vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  const int n = static_cast<int>(c.demands.size());
  const auto integer = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  const auto real = [m](double v) { return vn_create_double_constant(m, v); };
  const auto op2 = [m](VnOperator code, int a, int b) { return vn_create_expression_2(m, code, a, b); };
  const auto intArray = [m](const std::vector<std::int64_t>& values) {
    return vn_create_int_const_array(m, values.data(), static_cast<int>(values.size()));
  };
  std::vector<int> rows;
  for (const auto& row : c.distance) rows.push_back(intArray(row));
  const int matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), n);
  const int legs = intArray(c.depot);
  const int demands = vn_create_double_const_array(m, c.demands.data(), n);
  const std::int64_t capacity = c.capacity;
  std::vector<int> routes, costs;
  for (int k = 0; k < c.trucks; ++k) {
    const int route = vn_create_expression_1(m, VN_OPERATOR_LIST, integer(n));
    routes.push_back(route);
    int load = -1;
    if (f == Form::ListSum) {
      const int v = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      load = op2(VN_OPERATOR_SUM, route, op2(VN_OPERATOR_LAMBDA_FUNCTION, v, op2(VN_OPERATOR_AT, demands, v)));
    } else {
      std::vector<int> terms;
      for (int i = 0; i < n; ++i) {
        const int d = op2(VN_OPERATOR_AT, demands, integer(i));
        const int in = op2(VN_OPERATOR_CONTAINS, route, integer(i));
        terms.push_back(f == Form::IifBelow ? vn_create_expression_3(m, VN_OPERATOR_IF, in, d, integer(0))
                                            : op2(VN_OPERATOR_PROD, d, in));
      }
      load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), n);
    }
    int bound = -1;
    switch (f) {
      case Form::DifferenceBelow:
        bound = op2(VN_OPERATOR_LT, op2(VN_OPERATOR_SUB, load, integer(capacity - 1)), integer(1));
        break;
      case Form::TimesDifference:
        bound = op2(VN_OPERATOR_LT,
                    op2(VN_OPERATOR_PROD, integer(4), op2(VN_OPERATOR_SUB, load, integer(capacity - 1))), integer(4));
        break;
      case Form::TimesBoth:
        bound = op2(VN_OPERATOR_LT, op2(VN_OPERATOR_PROD, integer(4), load), integer(4 * capacity));
        break;
      case Form::LoadBelow: bound = op2(VN_OPERATOR_LT, load, real(static_cast<double>(capacity))); break;
      case Form::CapacityAbove: bound = op2(VN_OPERATOR_GT, real(static_cast<double>(capacity)), load); break;
      case Form::IifBelow:
      case Form::ListSum: bound = op2(VN_OPERATOR_LT, load, integer(capacity)); break;
    }
    vn_add_constraint(m, bound);
    const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, route);
    const int a = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int previous = op2(VN_OPERATOR_AT, route, op2(VN_OPERATOR_SUB, a, integer(1)));
    const int step = vn_create_expression_3(m, VN_OPERATOR_AT, matrix, previous, op2(VN_OPERATOR_AT, route, a));
    const int arcs = op2(VN_OPERATOR_SUM, op2(VN_OPERATOR_RANGE, integer(1), count),
                         op2(VN_OPERATOR_LAMBDA_FUNCTION, a, step));
    const int first = op2(VN_OPERATOR_AT, legs, op2(VN_OPERATOR_AT, route, integer(0)));
    const int last = op2(VN_OPERATOR_AT, legs, op2(VN_OPERATOR_AT, route, op2(VN_OPERATOR_SUB, count, integer(1))));
    const int ends = vn_create_expression_3(m, VN_OPERATOR_IF, op2(VN_OPERATOR_GT, count, integer(0)),
                                            op2(VN_OPERATOR_SUM, first, last), integer(0));
    costs.push_back(op2(VN_OPERATOR_SUM, arcs, ends));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, routes.data(), c.trucks));
  const int total = vn_create_expression_n(m, VN_OPERATOR_SUM, costs.data(), c.trucks);
  vn_add_objective(m, total, VN_OBJECTIVE_MINIMIZE);
  routing_solve_support::solveInto(m, total, r);
  return r;
}

// Every spelling of `c`, by every engine choice on 1 and 4 threads: OPTIMAL
// at the enumeration of the model's check, no bound past it.
void expectEverySpellingOptimal(const Cvrp& c) {
  SCOPED_TRACE(c.toString());
  for (const Form f : kForms) {
    const route_plans::BestPlan best = bruteForce(f, c);
    ASSERT_TRUE(best.feasible);
    SCOPED_TRACE(std::string(text(f)) + ", optimum " + std::to_string(best.value));
    for (const Engines e : {Engines::RoutingAlone, Engines::Defaults, Engines::NoLocalSearch}) {
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::string(text(e)) + ", " + std::to_string(threads) + " threads");
        const Result r = solve(f, c, e, threads);
        EXPECT_LE(r.bound, best.value) << r.log;
        ASSERT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
        EXPECT_EQ(r.value, best.value) << r.log;
        EXPECT_EQ(r.bound, best.value) << r.log;
      }
    }
  }
}

class RoutingStrictCapacityFormsTest : public ApiTest {};

// Seven customers on two trucks of capacity 100: the best plan under
// load <= 100 (379) loads a route 25 + 25 + 20 + 29.999641, a window short
// of 100, which every spelling refuses but the differences; under
// load < 100 the optimum is 414.
TEST_F(RoutingStrictCapacityFormsTest, EverySpellingReachesTheOptimumOfTheModelsCheck) {
  const Cvrp c = withPoints({{50, 50}, {38, 46}, {37, 22}, {98, 90}, {90, 69}, {84, 35}, {14, 3}, {31, 49}},
                            {30.25, 30.0, 31.31428, 25.0, 25.0, 20.0, 29.999641}, 2, 100);
  // The strictness binds: the plans under load <= C go lower.
  EXPECT_LT(bruteForce(Form::LoadBelow, c, true).value, bruteForce(Form::LoadBelow, c).value);
  expectEverySpellingOptimal(c);
}

// Drawn instances, fixed seeds: six customers at random points on two
// trucks of capacity 100 or 1000, demands shares of it of which several
// subsets fill a truck exactly, some off by up to two windows either way;
// the first ones whose optimum under load < C lies above the one under
// load <= C (the strictness binds), printed on failure.
TEST_F(RoutingStrictCapacityFormsTest, DrawnDemandsNearTheWindowReachTheOptimumOfTheModelsCheck) {
  const std::vector<std::vector<double>> sets{{0.5, 0.5, 0.25, 0.25, 0.2, 0.2},
                                              {0.5, 0.25, 0.25, 0.3, 0.2, 0.4},
                                              {0.6, 0.4, 0.3, 0.3, 0.1, 0.2},
                                              {0.75, 0.25, 0.5, 0.125, 0.125, 0.2}};
  int kept = 0;
  for (std::uint32_t seed = 1; seed < 200 && kept < 6; ++seed) {
    std::mt19937 random(seed);
    const std::int64_t capacity = seed % 2 == 1 ? 100 : 1000;
    const double window = 2e-6 * static_cast<double>(capacity);
    std::uniform_int_distribution<int> coordinate(0, 100);
    std::uniform_int_distribution<int> off(-2000, 2000);
    std::uniform_int_distribution<std::size_t> set(0, sets.size() - 1);
    std::vector<double> shares = sets[set(random)];
    std::shuffle(shares.begin(), shares.end(), random);
    std::vector<std::pair<int, int>> points{{50, 50}};
    std::vector<double> demands;
    for (const double share : shares) {
      points.emplace_back(coordinate(random), coordinate(random));
      double d = static_cast<double>(capacity) * share;
      if (random() % 3 == 0) d += static_cast<double>(off(random)) / 1000.0 * window;
      demands.push_back(d);
    }
    const Cvrp c = withPoints(points, demands, 2, capacity);
    bool feasible = true;
    for (const Form f : kForms) feasible = feasible && bruteForce(f, c).feasible;
    if (!feasible || !(bruteForce(Form::LoadBelow, c, true).value < bruteForce(Form::LoadBelow, c).value)) continue;
    ++kept;
    SCOPED_TRACE("seed " + std::to_string(seed));
    expectEverySpellingOptimal(c);
  }
  EXPECT_EQ(kept, 6);
}

}  // namespace routing_strict_capacity_forms_test
}  // namespace vorlan::test
