// Models that sort an array of integer decisions and read the sorted array
// with at(sort(a), i), solved by the local search through libvorlan.so:
// the search runs (no "does not handle" warning, iterations made) and ends
// at the optimum that enumerating every point of the decision space proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_sort_solve_test {

class LocalSearchSortSolveTest : public local_search_solve_support::LocalSearchSolveFixture {};

// a0, a1, a2 in [0, 9] with a0 + a1 + a2 <= limit; the objective reads the
// sorted array at `low` and `high`: maximize s[high] + weight * s[low].
struct Case {
  const char* label;
  std::int64_t limit;
  int low;
  int high;
  std::int64_t weight;
};

std::int64_t enumerate(const Case& c) {
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (int code = 0; code < 1000; ++code) {
    std::array<std::int64_t, 3> a = {code % 10, code / 10 % 10, code / 100};
    if (a[0] + a[1] + a[2] > c.limit) continue;
    std::sort(a.begin(), a.end());
    best = std::max(best, a[static_cast<std::size_t>(c.high)] + c.weight * a[static_cast<std::size_t>(c.low)]);
  }
  return best;
}

TEST_F(LocalSearchSortSolveTest, ASortedArrayOfDecisionsReadByPositionSolvesToItsOptimum) {
  const Case cases[] = {
      {"the median under a total of 12", 12, 1, 1, 0},
      {"the largest plus twice the smallest under a total of 10", 10, 0, 2, 2},
  };
  const std::int64_t optimum[] = {6, 10};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.label);
    ASSERT_EQ(enumerate(c), optimum[k]);
    log_.clear();
    OptimizerPtr owner = searchOnly();
    VnOptimizer* o = owner.get();
    std::vector<int> a;
    for (int i = 0; i < 3; ++i) {
      a.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 9)));
    }
    const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, a.data(), 3);
    const int sorted = vn_create_expression_1(o, VN_OPERATOR_SORT, array);
    const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, a.data(), 3);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, total, vn_create_int_constant(o, c.limit)));
    const int low = vn_create_expression_2(o, VN_OPERATOR_AT, sorted, vn_create_int_constant(o, c.low));
    const int high = vn_create_expression_2(o, VN_OPERATOR_AT, sorted, vn_create_int_constant(o, c.high));
    const int value = vn_create_expression_2(
        o, VN_OPERATOR_SUM, high, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, c.weight), low));
    vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
    VnSolution* solution = solve(o);
    EXPECT_EQ(vn_solution_int_value(solution, value), optimum[k]) << log_;
    std::array<std::int64_t, 3> values{};
    for (int i = 0; i < 3; ++i) values[static_cast<std::size_t>(i)] = vn_solution_int_value(solution, a[static_cast<std::size_t>(i)]);
    EXPECT_LE(values[0] + values[1] + values[2], c.limit);
    expectNoError();
  }
}

}  // namespace local_search_sort_solve_test
}  // namespace vorlan::test
