// The length of a tour through a list as a host meets it through
// libvorlan.so: the local search's list turns the sum of matrix reads along
// the list into an adjacency sum, whose Held-Karp bound reaches the
// objective bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace list_adj_sum_bound_close_test {

struct Case {
  const char* label;
  int adjacencySums;  // "findAdjSumEnabled"
  std::int64_t lowest, highest;  // where the objective bound lies
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class ListAdjSumBoundCloseTest : public ApiTest, public ::testing::WithParamInterface<Case> {};

// L a list of 5 values with count(L) = 5; minimize the sum over i in
// range(0, 4) of M[L[i]][L[i+1]] plus M[L[4]][L[0]], M[i][j] = |i - j|.
// Every tour costs at least 8 (it goes up to 4 and back down to 0), which
// 0 -> 1 -> 2 -> 3 -> 4 -> 0 reaches; interval propagation alone only sees
// that each read is at least 0.
TEST_P(ListAdjSumBoundCloseTest, TheTourBoundReachesTheObjectiveBound) {
  const Case& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "findAdjSumEnabled", c.adjacencySums);
  const int n = 5;
  const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, vn_create_int_constant(m, n));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_COUNT, list),
                                              vn_create_int_constant(m, n)));
  std::vector<int> rows;
  for (int i = 0; i < n; ++i) {
    std::vector<std::int64_t> row;
    for (int j = 0; j < n; ++j) row.push_back(std::abs(i - j));
    rows.push_back(vn_create_int_const_array(m, row.data(), n));
  }
  const int matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), n);
  const auto element = [&](int index) { return vn_create_expression_2(m, VN_OPERATOR_AT, list, index); };
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int next = vn_create_expression_2(m, VN_OPERATOR_SUM, i, vn_create_int_constant(m, 1));
  const int step = vn_create_expression_3(m, VN_OPERATOR_AT, matrix, element(i), element(next));
  const int arcs = vn_create_expression_2(m, VN_OPERATOR_SUM,
                                          vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 0),
                                                                 vn_create_int_constant(m, n - 1)),
                                          vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, step));
  const int closing = vn_create_expression_3(m, VN_OPERATOR_AT, matrix, element(vn_create_int_constant(m, n - 1)),
                                             element(vn_create_int_constant(m, 0)));
  vn_add_objective(m, vn_create_expression_2(m, VN_OPERATOR_SUM, arcs, closing), VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  const std::int64_t bound = vn_solution_int_objective_bound(vn_best_solution(m), 0);
  EXPECT_GE(bound, c.lowest);
  EXPECT_LE(bound, c.highest);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Switches, ListAdjSumBoundCloseTest,
                         ::testing::Values(Case{"adjacencySums", 1, 5, 8}, Case{"noAdjacencySums", 0, 0, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace list_adj_sum_bound_close_test
}  // namespace vorlan::test
