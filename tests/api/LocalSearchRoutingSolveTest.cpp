// Routing models solved by the local search through the C interface: a
// travelling-salesman tour written as a sum over consecutive positions of
// the list, recognised as a route distance and solved to its optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_routing_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;
using Matrix = std::vector<std::vector<std::int64_t>>;

class LocalSearchRoutingSolveTest : public LocalSearchSolveFixture {};

std::int64_t tourLength(const Matrix& m, const std::vector<int>& tour) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < tour.size(); ++i) total += m[tour[i]][tour[(i + 1) % tour.size()]];
  return total;
}

// The shortest closed tour, every permutation starting at city 0.
std::int64_t bruteForce(const Matrix& m) {
  std::vector<int> tour(m.size());
  std::iota(tour.begin(), tour.end(), 0);
  std::int64_t best = tourLength(m, tour);
  while (std::next_permutation(tour.begin() + 1, tour.end())) best = std::min(best, tourLength(m, tour));
  return best;
}

std::string text(const Matrix& m) {
  std::ostringstream os;
  for (const auto& row : m) {
    for (const std::int64_t x : row) os << x << ' ';
    os << '\n';
  }
  return os.str();
}

// route a list of all n cities; minimise the sum over i in [1, n) of
// M[route[i - 1]][route[i]] plus the closing arc M[route[n - 1]][route[0]],
// M asymmetric with random entries.
TEST_F(LocalSearchRoutingSolveTest, ATourOverEightCitiesReachesTheShortestTourABruteForceFinds) {
  constexpr int n = 8;
  std::mt19937 random(20261228);
  std::uniform_int_distribution<int> draw(1, 100);
  Matrix matrix(n, std::vector<std::int64_t>(n, 0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) matrix[i][j] = i == j ? 0 : draw(random);
  }
  const std::int64_t optimum = bruteForce(matrix);

  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  vn_attrs_set_llong(params, "iterationLimit", 200000);
  vn_attrs_set_int(params, "timeLimit", 10);
  const int route = vn_create_expression_1(m, VN_OPERATOR_LIST, vn_create_int_constant(m, n));
  const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, route);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, count, vn_create_int_constant(m, n)));
  std::vector<int> rows;
  for (const auto& row : matrix) rows.push_back(vn_create_int_const_array(m, row.data(), n));
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), n);
  const auto element = [&](int index) { return vn_create_expression_2(m, VN_OPERATOR_AT, route, index); };
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int previous = vn_create_expression_2(m, VN_OPERATOR_SUB, i, vn_create_int_constant(m, 1));
  const int step = vn_create_expression_3(m, VN_OPERATOR_AT, array, element(previous), element(i));
  const int arcs = vn_create_expression_2(
      m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 1), count),
      vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, step));
  const int closing = vn_create_expression_3(m, VN_OPERATOR_AT, array, element(vn_create_int_constant(m, n - 1)),
                                             element(vn_create_int_constant(m, 0)));
  const int length = vn_create_expression_2(m, VN_OPERATOR_SUM, arcs, closing);
  vn_add_objective(m, length, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(m);
  EXPECT_NE(log_.find("Distances:"), std::string::npos) << log_;
  EXPECT_NE(log_.find(" * Classic: 1\n"), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, length), optimum) << text(matrix);
  // The tour read back visits every city once and has that length.
  VnCollection* tour = vn_solution_collection_value(solution, route);
  ASSERT_EQ(vn_collection_count(tour), n);
  std::vector<int> cities;
  for (int p = 0; p < n; ++p) cities.push_back(static_cast<int>(vn_collection_get(tour, p)));
  EXPECT_EQ(tourLength(matrix, cities), optimum) << text(matrix);
  expectNoError();
}

}  // namespace local_search_routing_solve_test
}  // namespace vorlan::test
