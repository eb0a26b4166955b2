// Integer models whose expressions read constant arrays and arrays of
// decisions as collections (contains, count, distinct, union and
// intersection; the set operators' own rows are in
// LocalSearchSetOperatorsSolveTest), solved by the local search through libvorlan.so: the
// search runs (no "does not handle" warning, iterations made) and ends at
// the optimum that enumerating every point of the decision space proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_collection_solve_test {

using local_search_solve_support::intDecision;

class LocalSearchCollectionSolveTest : public local_search_solve_support::LocalSearchSolveFixture {};

// maximize x with contains([2, 5, 11], x), x in [0, 10]: 5.
TEST_F(LocalSearchCollectionSolveTest, ContainsOverAConstantArraySolvesToItsOptimum) {
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  const std::int64_t values[] = {2, 5, 11};
  const int array = vn_create_int_const_array(o, values, 3);
  const int x = intDecision(o, 0, 10);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_CONTAINS, array, x));
  vn_add_objective(o, x, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, x), 5) << log_;
  expectNoError();
}

// x0..x2 in [0, 5]: minimize x0 + x1 + x2 with at least two of the values
// 1, 3, 5 among them: count(intersection([x0, x1, x2], [1, 3, 5])) >= 2.
TEST_F(LocalSearchCollectionSolveTest, IntersectionWithAConstantArraySolvesToItsOptimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (int code = 0; code < 6 * 6 * 6; ++code) {
    const int x[3] = {code % 6, code / 6 % 6, code / 36};
    std::set<int> common;
    for (const int v : x) {
      if (v == 1 || v == 3 || v == 5) common.insert(v);
    }
    if (common.size() >= 2) best = std::min<std::int64_t>(best, x[0] + x[1] + x[2]);
  }
  ASSERT_EQ(best, 4);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  int x[3];
  for (int& v : x) v = intDecision(o, 0, 5);
  const std::int64_t odd[] = {1, 3, 5};
  const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, x, 3);
  const int common = vn_create_expression_2(o, VN_OPERATOR_INTERSECTION, array, vn_create_int_const_array(o, odd, 3));
  const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, common);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, count, vn_create_int_constant(o, 2)));
  const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, x, 3);
  vn_add_objective(o, total, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, total), best) << log_;
  expectNoError();
}

// x0..x3 in [0, 3] with x0 + .. + x3 <= 3: maximize the number of values
// of union([x0, x1], [x2, x3]).
TEST_F(LocalSearchCollectionSolveTest, UnionOfTwoArraysSolvesToItsOptimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (int code = 0; code < 4 * 4 * 4 * 4; ++code) {
    int x[4];
    int total = 0;
    for (int k = 0, c = code; k < 4; ++k, c /= 4) total += x[k] = c % 4;
    if (total <= 3) best = std::max<std::int64_t>(best, static_cast<std::int64_t>(std::set<int>(x, x + 4).size()));
  }
  ASSERT_EQ(best, 3);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  int x[4];
  for (int& v : x) v = intDecision(o, 0, 3);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_n(o, VN_OPERATOR_SUM, x, 4),
                                              vn_create_int_constant(o, 3)));
  const int left = vn_create_expression_2(o, VN_OPERATOR_ARRAY, x[0], x[1]);
  const int right = vn_create_expression_2(o, VN_OPERATOR_ARRAY, x[2], x[3]);
  const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, vn_create_expression_2(o, VN_OPERATOR_UNION, left, right));
  vn_add_objective(o, count, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, count), best) << log_;
  expectNoError();
}

// y, z in [0, 4] with y + z <= 5, x in [0, 9] one of them
// (contains(distinct([y, z]), x)): maximize 2 x - y - z.
TEST_F(LocalSearchCollectionSolveTest, ContainsOverAnArrayOfDecisionsSolvesToItsOptimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (int y = 0; y <= 4; ++y) {
    for (int z = 0; z <= 4; ++z) {
      if (y + z > 5) continue;
      for (int x = 0; x <= 9; ++x) {
        if (x == y || x == z) best = std::max<std::int64_t>(best, 2 * x - y - z);
      }
    }
  }
  ASSERT_EQ(best, 4);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  const int x = intDecision(o, 0, 9);
  const int y = intDecision(o, 0, 4);
  const int z = intDecision(o, 0, 4);
  const int yz = vn_create_expression_2(o, VN_OPERATOR_SUM, y, z);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, yz, vn_create_int_constant(o, 5)));
  const int values = vn_create_expression_1(o, VN_OPERATOR_DISTINCT, vn_create_expression_2(o, VN_OPERATOR_ARRAY, y, z));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_CONTAINS, values, x));
  const int value = vn_create_expression_2(
      o, VN_OPERATOR_SUB, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 2), x), yz);
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, value), best) << log_;
  expectNoError();
}

}  // namespace local_search_collection_solve_test
}  // namespace vorlan::test
