// Route capacities written in the forms users give them, solved through
// the C interface by the routing engine alone against the canonical
// spelling, the load as a sum over the route's visits: the load as a sum
// over every customer of its demand times contains(route, c), or of
// iif(contains(route, c), demand, 0). Each form is detected as a capacity
// and gives the same status, value and bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CInterfaceWriter.h"
#include "api/RoutingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_capacity_forms_test {

using routing_solve_support::Result;
using routing_solve_support::routingAlone;
using routing_solve_support::solveInto;

enum class Load { OverVisits, DemandTimesContains, IifContains };

const char* text(Load l) {
  static const char* names[] = {"sum over the visits", "demand * contains", "iif(contains, demand, 0)"};
  return names[int(l)];
}

struct Cvrp {
  int n = 0;
  int trucks = 0;
  std::int64_t capacity = 0;
  std::vector<std::int64_t> demands;
  std::vector<std::int64_t> depot;             // depot legs
  std::vector<std::vector<std::int64_t>> distance;

  std::string toString() const {
    std::string s = "n " + std::to_string(n) + " trucks " + std::to_string(trucks) + " capacity " +
                    std::to_string(capacity) + "\ndemands";
    for (const std::int64_t d : demands) s += " " + std::to_string(d);
    return s + "\n";
  }
};

// Customers at random points of a 100 x 100 square around a central depot,
// rounded Euclidean distances, demands 1 to 9, a capacity that needs about
// `trucks` - 1 of them.
Cvrp randomCvrp(std::uint32_t seed, int n, int trucks) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, 100);
  std::uniform_int_distribution<int> demand(1, 9);
  Cvrp c;
  c.n = n;
  c.trucks = trucks;
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i < n; ++i) points.emplace_back(coordinate(random), coordinate(random));
  const auto d = [](std::pair<int, int> a, std::pair<int, int> b) {
    return static_cast<std::int64_t>(std::llround(std::hypot(a.first - b.first, a.second - b.second)));
  };
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    c.demands.push_back(demand(random));
    total += c.demands.back();
    c.depot.push_back(d({50, 50}, points[i]));
    c.distance.emplace_back();
    for (int j = 0; j < n; ++j) c.distance.back().push_back(d(points[i], points[j]));
  }
  c.capacity = (total + trucks - 2) / (trucks - 1);
  return c;
}

Result solve(const Cvrp& c, Load load) {
  Result r;
  OptimizerPtr o = routingAlone(r, 1, 60);
  CInterfaceWriter w{o.get()};
  const auto at = [&](int a, int i) { return w.expression(VN_OPERATOR_AT, {a, i}); };
  std::vector<int> rows;
  for (const auto& row : c.distance) rows.push_back(w.intArray(row));
  const int matrix = w.expression(VN_OPERATOR_ARRAY, rows);
  const int legs = w.intArray(c.depot);
  const int demands = w.intArray(c.demands);
  std::vector<int> routes, costs;
  for (int k = 0; k < c.trucks; ++k) {
    const int route = w.expression(VN_OPERATOR_LIST, {w.constant(c.n)});
    routes.push_back(route);
    const int count = w.expression(VN_OPERATOR_COUNT, {route});
    int weight = -1;
    if (load == Load::OverVisits) {
      const int v = w.argument();
      weight = w.expression(VN_OPERATOR_SUM, {route, w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {v, at(demands, v)})});
    } else {
      std::vector<int> terms;
      for (int i = 0; i < c.n; ++i) {
        const int in = w.expression(VN_OPERATOR_CONTAINS, {route, w.constant(i)});
        terms.push_back(load == Load::DemandTimesContains
                            ? w.expression(VN_OPERATOR_PROD, {at(demands, w.constant(i)), in})
                            : w.expression(VN_OPERATOR_IF, {in, at(demands, w.constant(i)), w.constant(0)}));
      }
      weight = w.expression(VN_OPERATOR_SUM, terms);
    }
    w.constraint(w.expression(VN_OPERATOR_LEQ, {weight, w.constant(c.capacity)}));
    const int a = w.argument();
    const int step = w.expression(
        VN_OPERATOR_AT, {matrix, at(route, w.expression(VN_OPERATOR_SUB, {a, w.constant(1)})), at(route, a)});
    const int arcs = w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_RANGE, {w.constant(1), count}),
                                                    w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {a, step})});
    const int last = w.expression(VN_OPERATOR_SUB, {count, w.constant(1)});
    const int ends = w.expression(
        VN_OPERATOR_IF, {w.expression(VN_OPERATOR_GT, {count, w.constant(0)}),
                         w.expression(VN_OPERATOR_SUM, {at(legs, at(route, w.constant(0))), at(legs, at(route, last))}),
                         w.constant(0)});
    costs.push_back(w.expression(VN_OPERATOR_SUM, {arcs, ends}));
  }
  w.constraint(w.expression(VN_OPERATOR_PARTITION, routes));
  const int total = w.expression(VN_OPERATOR_SUM, costs);
  w.minimize(total);
  solveInto(o.get(), total, r);
  return r;
}

class RoutingCapacityFormsTest : public ApiTest {};

TEST_F(RoutingCapacityFormsTest, EveryLoadFormIsACapacityWithTheCanonicalResult) {
  for (const std::uint32_t seed : {1u, 2u}) {
    const Cvrp c = randomCvrp(seed, 8, 3);
    SCOPED_TRACE(c.toString());
    const Result canonical = solve(c, Load::OverVisits);
    ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
    ASSERT_NE(canonical.log.find("capacity constraints detected: 1"), std::string::npos) << canonical.log;
    for (const Load l : {Load::DemandTimesContains, Load::IifContains}) {
      SCOPED_TRACE(text(l));
      const Result r = solve(c, l);
      EXPECT_NE(r.log.find("capacity constraints detected: 1"), std::string::npos) << r.log;
      EXPECT_EQ(r.status, canonical.status) << r.log;
      EXPECT_EQ(r.value, canonical.value) << r.log;
      EXPECT_EQ(r.bound, canonical.bound) << r.log;
    }
  }
}

}  // namespace routing_capacity_forms_test
}  // namespace vorlan::test
