// Solves of integer models whose arrays are defined by a lambda over a
// range and read with at, run by the local search as a host sees them
// through libvorlan.so: the search applies to them, evaluates the function
// arrays and ends at the optimum that enumerating every point of the
// decision space proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_fun_array_solve_test {

using local_search_solve_support::appendToLog;

class LocalSearchFunArraySolveTest : public ApiTest {
protected:
  OptimizerPtr optimizer() {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_llong(params, "iterationLimit", 20000);
    vn_attrs_set_int(params, "minlp", 0);  // the search alone
    vn_attrs_set_int(params, "verbosity", 17);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  // array(range(0, end), lambda): one or two arguments before the body.
  // The end is an expression: over a constant range the preprocessing
  // would unroll the array into its elements.
  static int functionArray(VnOptimizer* o, int end, const int* lambdaOperands, int count) {
    const int lambda = vn_create_expression_n(o, VN_OPERATOR_LAMBDA_FUNCTION, lambdaOperands, count);
    const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 0), end);
    return vn_create_expression_2(o, VN_OPERATOR_ARRAY, range, lambda);
  }

  void solve(VnOptimizer* o) {
    vn_close(o);
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(log_.find("does not apply"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
    EXPECT_GT(vn_attrs_get_llong(vn_stats(o), "nbIterations"), 0) << log_;
    // The function array reached the search: the kernel keeps it.
    EXPECT_NE(log_.find("fun_array = 1"), std::string::npos) << log_;
  }

  std::string log_;
};

// a = array(range(0, z), lambda (i, p): p + x - i) from 0, so a[y] =
// (y + 1) x - y (y + 1) / 2 for y < z; maximize a[y] - z with x + 2 y <=
// 10, x in [0, 10], y in [0, 2], z in [3, 6].
TEST_F(LocalSearchFunArraySolveTest, AScanOverARangeReadAtADecisionSolvesToItsOptimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t x = 0; x <= 10; ++x) {
    for (std::int64_t y = 0; y <= 2; ++y) {
      for (std::int64_t z = 3; z <= 6; ++z) {
        if (x + 2 * y <= 10) best = std::max(best, (y + 1) * x - y * (y + 1) / 2 - z);
      }
    }
  }
  ASSERT_EQ(best, 12);  // z = 3 with x = 8, y = 1 or x = 6, y = 2

  OptimizerPtr owner = optimizer();
  VnOptimizer* o = owner.get();
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 10));
  const int y = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 2));
  const int z = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 3), vn_create_int_constant(o, 6));
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int p = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int body = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_2(o, VN_OPERATOR_SUM, p, x), i);
  const int lambda[] = {i, p, body};
  const int a = functionArray(o, z, lambda, 3);
  const int weighted = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 2), y);
  const int load = vn_create_expression_2(o, VN_OPERATOR_SUM, x, weighted);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, vn_create_int_constant(o, 10)));
  const int value = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_2(o, VN_OPERATOR_AT, a, y), z);
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  solve(o);
  VnSolution* solution = vn_best_solution(o);
  EXPECT_EQ(vn_solution_int_value(solution, value), best) << log_;
  const std::int64_t sx = vn_solution_int_value(solution, x);
  const std::int64_t sy = vn_solution_int_value(solution, y);
  EXPECT_LE(sx + 2 * sy, 10);
  EXPECT_EQ((sy + 1) * sx - sy * (sy + 1) / 2 - vn_solution_int_value(solution, z), best);
}

// b = array(range(0, z), lambda (i): (i - x) * (i - x)); minimize b[y] +
// b[5 - y] + 3 y + z with x in [0, 5], y in [0, 5] and z in [6, 8].
TEST_F(LocalSearchFunArraySolveTest, AOneArgumentFunctionArrayReadTwiceSolvesToItsOptimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t x = 0; x <= 5; ++x) {
    for (std::int64_t y = 0; y <= 5; ++y) {
      best = std::min(best, (y - x) * (y - x) + (5 - y - x) * (5 - y - x) + 3 * y + 6);
    }
  }
  OptimizerPtr owner = optimizer();
  VnOptimizer* o = owner.get();
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 5));
  const int y = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 5));
  const int z = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 6), vn_create_int_constant(o, 8));
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int d = vn_create_expression_2(o, VN_OPERATOR_SUB, i, x);
  const int lambda[] = {i, vn_create_expression_2(o, VN_OPERATOR_PROD, d, d)};
  const int b = functionArray(o, z, lambda, 2);
  const int other = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_int_constant(o, 5), y);
  const int terms[] = {vn_create_expression_2(o, VN_OPERATOR_AT, b, y),
                       vn_create_expression_2(o, VN_OPERATOR_AT, b, other),
                       vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 3), y), z};
  const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 4);
  vn_add_objective(o, value, VN_OBJECTIVE_MINIMIZE);
  solve(o);
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(o), value), best) << log_;
}

// a = array(range(0, z), lambda (i): [i x, i + x]), an array of arrays;
// maximize a[y][0] + a[y][1] - 2 z with x + 3 y <= 12, x in [0, 10], y in
// [0, 2] and z in [3, 5].
TEST_F(LocalSearchFunArraySolveTest, AnArrayOfArraysReadWithTwoIndicesSolvesToItsOptimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t x = 0; x <= 10; ++x) {
    for (std::int64_t y = 0; y <= 2; ++y) {
      if (x + 3 * y <= 12) best = std::max(best, y * x + y + x - 6);
    }
  }
  OptimizerPtr owner = optimizer();
  VnOptimizer* o = owner.get();
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 10));
  const int y = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 2));
  const int z = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 3), vn_create_int_constant(o, 5));
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int pair = vn_create_expression_2(o, VN_OPERATOR_ARRAY, vn_create_expression_2(o, VN_OPERATOR_PROD, i, x),
                                          vn_create_expression_2(o, VN_OPERATOR_SUM, i, x));
  const int lambda[] = {i, pair};
  const int a = functionArray(o, z, lambda, 2);
  const int weighted = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 3), y);
  const int load = vn_create_expression_2(o, VN_OPERATOR_SUM, x, weighted);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, vn_create_int_constant(o, 12)));
  const int first[] = {a, y, vn_create_int_constant(o, 0)};
  const int second[] = {a, y, vn_create_int_constant(o, 1)};
  const int terms[] = {vn_create_expression_n(o, VN_OPERATOR_AT, first, 3),
                       vn_create_expression_n(o, VN_OPERATOR_AT, second, 3),
                       vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, -2), z)};
  const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 3);
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  EXPECT_EQ(log_.find("does not apply"), std::string::npos) << log_;
  EXPECT_NE(log_.find("array_fun_array = 1"), std::string::npos) << log_;
  EXPECT_GT(vn_attrs_get_llong(vn_stats(o), "nbIterations"), 0) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(o), value), best) << log_;
}

}  // namespace local_search_fun_array_solve_test
}  // namespace vorlan::test
