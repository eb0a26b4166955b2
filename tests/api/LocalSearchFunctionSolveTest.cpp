// Solves of models that call lambda functions on integer and boolean
// expressions, run by the local search as a host sees them through
// libvorlan.so: the search applies to them, evaluates the calls and finds
// the optimum.
#include <gtest/gtest.h>

#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_function_solve_test {

using local_search_solve_support::appendToLog;

class LocalSearchFunctionSolveTest : public ApiTest {
protected:
  // "timeLimit" 1, the log kept, the local search's kernel statistics on.
  OptimizerPtr optimizer() {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "timeLimit", 1);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "verbosity", 17);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  // call(lambda (a, b): a * b, x, y).
  static int callProduct(VnOptimizer* o, int x, int y) {
    const int a = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int b = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int product = vn_create_expression_2(o, VN_OPERATOR_PROD, a, b);
    const int args[] = {a, b, product};
    const int lambda = vn_create_expression_n(o, VN_OPERATOR_LAMBDA_FUNCTION, args, 3);
    const int call[] = {lambda, x, y};
    return vn_create_expression_n(o, VN_OPERATOR_CALL, call, 3);
  }

  std::string log_;
};

TEST_F(LocalSearchFunctionSolveTest, MaximizingACallOfTheProductOfTwoIntegersSummingToAtMostTenGives25) {
  OptimizerPtr o = optimizer();
  VnOptimizer* m = o.get();
  const int zero = vn_create_int_constant(m, 0);
  const int ten = vn_create_int_constant(m, 10);
  const int x = vn_create_expression_2(m, VN_OPERATOR_INT, zero, ten);
  const int y = vn_create_expression_2(m, VN_OPERATOR_INT, zero, ten);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_2(m, VN_OPERATOR_SUM, x, y), ten));
  const int objective = callProduct(m, x, y);
  vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(log_.find("Local search does not apply"), std::string::npos) << log_;
  EXPECT_NE(log_.find("Kernel dag statistics:"), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), 25) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), x), 5);
  // The search evaluated the call itself: the kernel keeps it.
  EXPECT_NE(log_.find("scalar_fun_call = 1"), std::string::npos) << log_;
}

TEST_F(LocalSearchFunctionSolveTest, ABooleanArgumentIsPassedToTheCall) {
  // maximize call(lambda (a, b): a * b, p, x) with x + 5 p <= 12: p = 1, x = 7.
  OptimizerPtr o = optimizer();
  VnOptimizer* m = o.get();
  const int p = vn_create_expression(m, VN_OPERATOR_BOOL);
  const int x = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0), vn_create_int_constant(m, 10));
  const int weighted = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 5), p);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_2(m, VN_OPERATOR_SUM, x, weighted),
                                              vn_create_int_constant(m, 12)));
  const int objective = callProduct(m, p, x);
  vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(log_.find("Local search does not apply"), std::string::npos) << log_;
  EXPECT_NE(log_.find("scalar_fun_call = 1"), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), 7) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), p), 1);
}

// A body that reads an array with at: the compiled body evaluates the
// at node, and the search finds the largest element.
TEST_F(LocalSearchFunctionSolveTest, ABodyThatIndexesAnArrayIsSearched) {
  OptimizerPtr o = optimizer();
  VnOptimizer* m = o.get();
  const std::int64_t values[] = {4, 9, 2, 7};
  const int array = vn_create_int_const_array(m, values, 4);
  const int x = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0), vn_create_int_constant(m, 3));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int args[] = {i, vn_create_expression_2(m, VN_OPERATOR_AT, array, i)};
  const int lambda = vn_create_expression_n(m, VN_OPERATOR_LAMBDA_FUNCTION, args, 2);
  const int call[] = {lambda, x};
  const int objective = vn_create_expression_n(m, VN_OPERATOR_CALL, call, 2);
  vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
  EXPECT_NE(log_.find("scalar_fun_call = 1"), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), 9) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), x), 1);
}

}  // namespace local_search_function_solve_test
}  // namespace vorlan::test
