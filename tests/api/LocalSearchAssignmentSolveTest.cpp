// A 6 x 6 assignment problem solved by the local search alone, as a host
// sees it through libvorlan.so: one boolean per (row, column) pair, every
// row and every column summing to exactly one, the total cost minimized.
// Its optimum, 26, is also found by enumerating the 720 permutations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_assignment_solve_test {

using local_search_solve_support::appendToLog;

constexpr int kSize = 6;
constexpr std::int64_t kCost[kSize][kSize] = {
    {8, 12, 13, 5, 7, 2}, {3, 5, 8, 17, 7, 13},  {1, 15, 16, 15, 13, 16},
    {19, 7, 13, 3, 16, 8}, {1, 9, 17, 14, 16, 13}, {4, 9, 4, 3, 13, 20},
};

std::int64_t enumeratedOptimum() {
  std::array<int, kSize> column{};
  std::iota(column.begin(), column.end(), 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  do {
    std::int64_t cost = 0;
    for (int i = 0; i < kSize; ++i) cost += kCost[i][column[i]];
    best = std::min(best, cost);
  } while (std::next_permutation(column.begin(), column.end()));
  return best;
}

class LocalSearchAssignmentSolveTest : public ApiTest {
protected:
  std::string log_;
};

TEST_F(LocalSearchAssignmentSolveTest, TheSearchReachesTheLeastCostAssignment) {
  ASSERT_EQ(enumeratedOptimum(), 26);
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "timeLimit", 5);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "lsVerbosity", 4);  // the move statistics go to the log
  vn_attrs_set_int(params, "minlp", 0);  // the search alone: the mixed-integer engine would prove 26 itself
  vn_set_log_writer(m, appendToLog, &log_, 0);

  int x[kSize][kSize];
  int costTerms[kSize * kSize];
  for (int i = 0; i < kSize; ++i) {
    for (int j = 0; j < kSize; ++j) {
      x[i][j] = vn_create_expression(m, VN_OPERATOR_BOOL);
      costTerms[i * kSize + j] =
          vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, kCost[i][j]), x[i][j]);
    }
  }
  const auto exactlyOne = [m](const int* operands) {
    const int sum = vn_create_expression_n(m, VN_OPERATOR_SUM, operands, kSize);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, sum, vn_create_int_constant(m, 1)));
  };
  for (int i = 0; i < kSize; ++i) exactlyOne(x[i]);
  for (int j = 0; j < kSize; ++j) {
    int column[kSize];
    for (int i = 0; i < kSize; ++i) column[i] = x[i][j];
    exactlyOne(column);
  }
  const int cost = vn_create_expression_n(m, VN_OPERATOR_SUM, costTerms, kSize * kSize);
  vn_add_objective(m, cost, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  // The search cannot prove the optimum: it stops once it reaches it.
  vn_set_int_objective_threshold(m, 0, 26);
  vn_solve(m);
  expectNoError();

  EXPECT_GT(vn_attrs_get_llong(vn_stats(m), "nbIterations"), 0) << log_;
  // The pool holds the moves over windows of exactly-one rows.
  for (const char* name : {" 2-1-Roll ", " 4-Scramble ", " 2-Mirror "}) {
    EXPECT_NE(log_.find(name), std::string::npos) << name << "\n" << log_;
  }
  VnSolution* best = vn_best_solution(m);
  EXPECT_GE(vn_solution_status(best), VN_SOLUTION_STATUS_FEASIBLE) << log_;
  EXPECT_EQ(vn_solution_int_value(best, cost), 26) << log_;
  for (int i = 0; i < kSize; ++i) {
    std::int64_t rowOnes = 0;
    std::int64_t columnOnes = 0;
    for (int j = 0; j < kSize; ++j) {
      rowOnes += vn_solution_int_value(best, x[i][j]);
      columnOnes += vn_solution_int_value(best, x[j][i]);
    }
    EXPECT_EQ(rowOnes, 1) << "row " << i;
    EXPECT_EQ(columnOnes, 1) << "column " << i;
  }
}

}  // namespace local_search_assignment_solve_test
}  // namespace vorlan::test
