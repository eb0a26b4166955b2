// Models that count the distinct values of an array of decisions, of its
// union with a constant array, or of a lambda over its elements, solved by the local search through
// libvorlan.so: the search runs (no "does not handle" warning, iterations
// made) and ends at the optimum that enumerating every point proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_set_operators_solve_test {

class LocalSearchSetOperatorsSolveTest : public local_search_solve_support::LocalSearchSolveFixture {};

// x, y, z in [0, hi] with x + y + z <= limit: maximize the number of
// distinct values of [x, y, z], of its union with the constants 1, 2, or,
// when modulus is not 0, of v mod modulus over its elements v.
struct Case {
  const char* label;
  std::int64_t hi;
  std::int64_t limit;
  bool withConstants;
  std::int64_t modulus = 0;
};

std::int64_t enumerate(const Case& c) {
  std::int64_t best = -1;
  for (std::int64_t x = 0; x <= c.hi; ++x) {
    for (std::int64_t y = 0; y <= c.hi; ++y) {
      for (std::int64_t z = 0; z <= c.hi; ++z) {
        if (x + y + z > c.limit) continue;
        std::set<std::int64_t> values = {x, y, z};
        if (c.modulus != 0) values = {x % c.modulus, y % c.modulus, z % c.modulus};
        if (c.withConstants) values.insert({1, 2});
        best = std::max(best, static_cast<std::int64_t>(values.size()));
      }
    }
  }
  return best;
}

TEST_F(LocalSearchSetOperatorsSolveTest, CountsOfDistinctValuesSolveToTheirOptimum) {
  const Case cases[] = {
      {"distinct booleans", 1, 3, false},
      {"distinct values under a total of 5", 4, 5, false},
      {"a union with the constants 1 and 2 under a total of 6", 4, 6, true},
      {"distinct values of v mod 3 under a total of 3", 4, 3, false, 3},
  };
  const std::int64_t optimum[] = {2, 3, 4, 3};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.label);
    ASSERT_EQ(enumerate(c), optimum[k]);
    log_.clear();
    OptimizerPtr owner = searchOnly();
    VnOptimizer* o = owner.get();
    std::vector<int> a;
    for (int i = 0; i < 3; ++i) {
      a.push_back(c.hi == 1 ? vn_create_expression(o, VN_OPERATOR_BOOL)
                            : vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                                     vn_create_int_constant(o, c.hi)));
    }
    const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, a.data(), 3);
    int set = vn_create_expression_1(o, VN_OPERATOR_DISTINCT, array);
    if (c.modulus != 0) {
      const int v = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int body = vn_create_expression_2(o, VN_OPERATOR_MOD, v, vn_create_int_constant(o, c.modulus));
      const int lambda = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, v, body);
      set = vn_create_expression_2(o, VN_OPERATOR_DISTINCT, array, lambda);
    }
    if (c.withConstants) {
      const std::int64_t constants[] = {1, 2};
      set = vn_create_expression_2(o, VN_OPERATOR_UNION, vn_create_int_const_array(o, constants, 2), array);
    }
    const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, a.data(), 3);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, total, vn_create_int_constant(o, c.limit)));
    const int value = vn_create_expression_1(o, VN_OPERATOR_COUNT, set);
    vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
    runSearch(o);
    VnSolution* solution = vn_best_solution(o);
    EXPECT_EQ(vn_solution_int_value(solution, value), optimum[k]) << log_;
    std::int64_t sum = 0;
    for (int i = 0; i < 3; ++i) sum += vn_solution_int_value(solution, a[static_cast<std::size_t>(i)]);
    EXPECT_LE(sum, c.limit);
    expectNoError();
  }
}

}  // namespace local_search_set_operators_solve_test
}  // namespace vorlan::test
