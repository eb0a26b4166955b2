// A capacitated vehicle-routing model solved by the local search through
// the C interface: two routes sharing out six customers, each route of one
// to four customers, priced by its arcs between consecutive customers and
// its two depot legs. The savings initializer builds the first solution,
// which is already feasible (its report is logged at "lsVerbosity" 3).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_savings_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

// Builds one small routing instance from coordinates, states it as list expressions, solves it and
// then recomputes the result outside the model. The rounded distances fill plain C++ tables that
// serve twice: as constant arrays in the model and as the reference for the final check.
// Expressions are handled as int indices, so the route and total indices kept while modelling are
// what later reads the values out of the solution.
class LocalSearchSavingsSolveTest : public LocalSearchSolveFixture {};

struct Point {
  double x;
  double y;
};

// Rounding to whole units keeps every cost an integer, so the model's total and the recount can be
// compared exactly. From the depot to customer 0 the offsets are 7 and 21, hypot gives about
// 22.14, and the leg is 22.
std::int64_t rounded(Point a, Point b) { return std::llround(std::hypot(a.x - b.x, a.y - b.y)); }

TEST_F(LocalSearchSavingsSolveTest, TheSavingsInitializerGivesAFeasibleFirstSolutionToTwoCapacitatedRoutes) {
  const Point depot{50, 50};
  const std::vector<Point> customers{{57, 71}, {99, 59}, {57, 65}, {75, 24}, {23, 65}, {60, 80}};
  const int n = static_cast<int>(customers.size());
  std::vector<std::vector<std::int64_t>> matrix(n, std::vector<std::int64_t>(n));
  std::vector<std::int64_t> legs(n);
  for (int a = 0; a < n; ++a) {
    // Distance is symmetric, so one leg per customer prices both leaving the depot and returning
    // to it.
    legs[a] = rounded(depot, customers[a]);
    for (int b = 0; b < n; ++b) matrix[a][b] = rounded(customers[a], customers[b]);
  }

  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "lsVerbosity", 3);
  vn_attrs_set_llong(params, "iterationLimit", 2000);
  std::vector<int> rows;
  for (const auto& row : matrix) rows.push_back(vn_create_int_const_array(m, row.data(), n));
  // An array of row arrays acts as a matrix: the three-operand AT below takes it with a row and a
  // column.
  const int distances = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), n);
  const int depotLegs = vn_create_int_const_array(m, legs.data(), n);
  std::vector<int> routes;
  std::vector<int> lengths;
  for (int k = 0; k < 2; ++k) {
    const int route = vn_create_expression_1(m, VN_OPERATOR_LIST, vn_create_int_constant(m, n));
    routes.push_back(route);
    const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, route);
    // At least one customer keeps positions 0 and count - 1, read below for the depot legs, inside
    // the list.
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, count, vn_create_int_constant(m, 1)));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, count, vn_create_int_constant(m, 4)));
    const auto element = [&](int index) { return vn_create_expression_2(m, VN_OPERATOR_AT, route, index); };
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    // Each arc is priced at its later position i, looking back to i - 1, which is why the range
    // starts at 1. A route of one customer has no arcs and costs its depot leg twice.
    const int previous = vn_create_expression_2(m, VN_OPERATOR_SUB, i, vn_create_int_constant(m, 1));
    const int step = vn_create_expression_3(m, VN_OPERATOR_AT, distances, element(previous), element(i));
    const int arcs = vn_create_expression_2(
        m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 1), count),
        vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, step));
    const int last = vn_create_expression_2(m, VN_OPERATOR_SUB, count, vn_create_int_constant(m, 1));
    const int out = vn_create_expression_2(m, VN_OPERATOR_AT, depotLegs, element(vn_create_int_constant(m, 0)));
    const int back = vn_create_expression_2(m, VN_OPERATOR_AT, depotLegs, element(last));
    lengths.push_back(vn_create_expression_3(m, VN_OPERATOR_SUM, arcs, out, back));
  }
  // With six customers and at most four per route, the partition leaves only the sizes 2 and 4, 3
  // and 3, or 4 and 2.
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, routes.data(), 2));
  const int total = vn_create_expression_n(m, VN_OPERATOR_SUM, lengths.data(), 2);
  vn_add_objective(m, total, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(m);

  EXPECT_NE(log_.find("Distances:"), std::string::npos) << log_;
  EXPECT_NE(log_.find("InitListClarkeAndWright from empty solution : dag is feasible"), std::string::npos) << log_;
  // Every customer on exactly one route, each route within its size.
  std::vector<int> seen(n, 0);
  std::int64_t length = 0;
  for (const int route : routes) {
    VnCollection* visits = vn_solution_collection_value(solution, route);
    const int size = vn_collection_count(visits);
    EXPECT_GE(size, 1);
    EXPECT_LE(size, 4);
    std::vector<int> order;
    for (int p = 0; p < size; ++p) order.push_back(static_cast<int>(vn_collection_get(visits, p)));
    for (const int c : order) ++seen[c];
    // Visiting customers 0 then 2 would add legs 22 and 17 here and the arc 6 below, 45 in all.
    length += legs[order.front()] + legs[order.back()];
    for (std::size_t p = 1; p < order.size(); ++p) length += matrix[order[p - 1]][order[p]];
  }
  for (int c = 0; c < n; ++c) EXPECT_EQ(seen[c], 1) << "customer " << c;
  EXPECT_EQ(vn_solution_int_value(solution, total), length);
  expectNoError();
}

}  // namespace local_search_savings_solve_test
}  // namespace vorlan::test
