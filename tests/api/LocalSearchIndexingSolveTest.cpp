// Models whose expressions index arrays with decisions, or whose nested
// sums the preprocessing turns into a stock, solved by the local search
// through libvorlan.so: the search runs (no "does not handle" warning,
// iterations made) and ends at the optimum that enumerating every point of
// the decision space proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_indexing_solve_test {

// Checks the local search on six small models by finding each optimum twice. Plain nested loops
// first walk the whole decision space and an assertion pins the best value, so a mistake in the
// data ends the test before any model is built. The same problem is then written as expressions,
// which are plain int indices, solved, and the value of the objective expression is compared with
// the enumerated one. Loops and model state the same domains, constraints and objective
// separately, so a change to one has to be made in the other. The class adds nothing to its base,
// from which searchOnly, solve, expectNoError and log_ come.
class LocalSearchIndexingSolveTest : public local_search_solve_support::LocalSearchSolveFixture {};

// Two items x != y of ten, each with a profit and a weight read from
// constant arrays by the decision; weight at most 10, maximize the profit.
TEST_F(LocalSearchIndexingSolveTest, AConstantArrayIndexedByADecisionSolvesToItsOptimum) {
  const std::vector<std::int64_t> profit = {3, 8, 1, 9, 4, 7, 2, 6, 5, 0};
  const std::vector<std::int64_t> weight = {2, 7, 1, 6, 3, 5, 2, 4, 3, 1};
  // Starting from the lowest 64-bit value lets the first feasible pair replace it, whatever its
  // profit.
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (int x = 0; x < 10; ++x) {
    for (int y = 0; y < 10; ++y) {
      // Pairs are visited in both orders, which costs time but cannot change the maximum. The
      // weight limit binds: items 1 and 3 would earn 8 + 9 = 17 but weigh 7 + 6 = 13, so the best
      // feasible pair earns 15.
      if (x != y && weight[x] + weight[y] <= 10) best = std::max(best, profit[x] + profit[y]);
    }
  }
  ASSERT_EQ(best, 15);  // items 3 and 7: weights 6 + 4

  // The owner holds the optimizer until the end of the test, and o is only a borrowed pointer to
  // it, so the owner has to stay in scope while o is used.
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  // The element count is passed by hand, so the 10 here, the length of both vectors and the domain
  // [0, 9] of the decisions have to change together.
  const int p = vn_create_int_const_array(o, profit.data(), 10);
  const int w = vn_create_int_const_array(o, weight.data(), 10);
  const int zero = vn_create_int_constant(o, 0);
  const int nine = vn_create_int_constant(o, 9);
  // The domain is exactly the set of valid positions in the two arrays, so no value of x or y
  // reads outside them.
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, zero, nine);
  const int y = vn_create_expression_2(o, VN_OPERATOR_INT, zero, nine);
  const int load = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_AT, w, x),
                                          vn_create_expression_2(o, VN_OPERATOR_AT, w, y));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, vn_create_int_constant(o, 10)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_NEQ, x, y));
  const int value = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_AT, p, x),
                                           vn_create_expression_2(o, VN_OPERATOR_AT, p, y));
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, value), best) << log_;
  // The decisions are read back and tested against the C++ data, independently of the expressions.
  // Their order is left open, since (3, 7) and (7, 3) are both optimal.
  const std::int64_t xv = vn_solution_int_value(solution, x);
  const std::int64_t yv = vn_solution_int_value(solution, y);
  EXPECT_NE(xv, yv);
  EXPECT_LE(weight[static_cast<std::size_t>(xv)] + weight[static_cast<std::size_t>(yv)], 10);
  expectNoError();
}

// a0..a3 in [0, 5] with a0 + .. + a3 <= 7; maximize 3 * at([a0..a3], i) -
// (a0 + .. + a3) + i over i in [0, 3].
TEST_F(LocalSearchIndexingSolveTest, AnArrayOfDecisionsIndexedByADecisionSolvesToItsOptimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  // Each code from 0 to 1295 is one assignment of the four integers, written in base 6 with a[0]
  // as the lowest digit.
  for (int code = 0; code < 6 * 6 * 6 * 6; ++code) {
    int a[4];
    int total = 0;
    // The inner assignment stores the digit and yields it to the sum. Code 1080 = 5 * 216 gives a
    // = {0, 0, 0, 5} and total 5.
    for (int k = 0, c = code; k < 4; ++k, c /= 6) total += a[k] = c % 6;
    if (total > 7) continue;
    // The template argument is spelled out because best is 64-bit and the other operand is an int,
    // which std::max could not deduce as one type. With a = {0, 0, 0, 5} and i = 3 the value is 15
    // - 5 + 3 = 13.
    for (int i = 0; i < 4; ++i) best = std::max<std::int64_t>(best, 3 * a[i] - total + i);
  }
  ASSERT_EQ(best, 13);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  std::vector<int> a;
  for (int k = 0; k < 4; ++k) {
    a.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 5)));
  }
  const int i = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 3));
  // The array and the sum below take the same four decisions as operands, so the picked element is
  // also counted in the total. Raising it by one gains 3 and costs 1, while raising another
  // element only costs.
  const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, a.data(), 4);
  const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, a.data(), 4);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, total, vn_create_int_constant(o, 7)));
  const int picked = vn_create_expression_2(o, VN_OPERATOR_AT, array, i);
  const int scaled = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 3), picked);
  const int value = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_SUB, scaled, total), i);
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, value), best) << log_;
  expectNoError();
}

// A 3 x 3 matrix of constants read by two decisions: minimize
// at(M, r, c) + r over rows and columns.
TEST_F(LocalSearchIndexingSolveTest, AConstantMatrixIndexedByTwoDecisionsSolvesToItsOptimum) {
  const std::int64_t rows[3][3] = {{5, 4, 6}, {3, 7, 2}, {8, 1, 9}};
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (int r = 0; r < 3; ++r) {
    // Adding the row number changes which cells win: the smallest entry, 1 in row 2, costs 1 + 2 =
    // 3 and ties with the 2 in row 1, which costs 2 + 1 = 3.
    for (int c = 0; c < 3; ++c) best = std::min(best, rows[r][c] + r);
  }
  ASSERT_EQ(best, 3);  // row 1 column 2, or row 2 column 1

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  std::vector<int> arrays;
  for (const auto& row : rows) arrays.push_back(vn_create_int_const_array(o, row, 3));
  // The matrix is an array whose elements are the row arrays, so the at below takes the row index
  // first and the column second.
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, arrays.data(), 3);
  const int r = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 2));
  const int c = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 2));
  const int cell = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, r, c);
  const int value = vn_create_expression_2(o, VN_OPERATOR_SUM, cell, r);
  vn_add_objective(o, value, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o);
  // Two cells reach the optimum, so only the objective value is compared and neither r nor c is
  // pinned.
  EXPECT_EQ(vn_solution_int_value(solution, value), best) << log_;
  expectNoError();
}

// Running totals l_k = x0 + .. + xk of five integers in [-3, 3], each
// within [0, 4]; maximize 3 x4 - x0^2. The chain of nested sums becomes
// one stock node.
TEST_F(LocalSearchIndexingSolveTest, RunningTotalsWithinLevelsBecomeAStockAndSolveToTheirOptimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  // The 7^5 = 16807 codes are read in base 7, and subtracting 3 maps the digits 0 to 6 onto -3 to
  // 3.
  for (int code = 0; code < 7 * 7 * 7 * 7 * 7; ++code) {
    int x[5];
    for (int k = 0, c = code; k < 5; ++k, c /= 7) x[k] = c % 7 - 3;
    bool inside = true;
    // The running total starts at x[0] and is first tested after x[1] is added, just as the model
    // bounds its levels from k = 1. x[0] alone is held only by its own domain. Once a total leaves
    // [0, 4], inside stays false for the rest of the loop.
    for (int k = 1, total = x[0]; k < 5; ++k) {
      total += x[k];
      inside = inside && total >= 0 && total <= 4;
    }
    if (inside) best = std::max<std::int64_t>(best, 3 * x[4] - x[0] * x[0]);
  }
  // The bound 3 * 3 - 0 = 9 is reached by x = {0, 0, 0, 0, 3}, whose totals 0, 0, 0, 3 stay within
  // the levels.
  ASSERT_EQ(best, 9);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  // This is set before the solve because the check for the stock line further down searches the
  // log that the solve leaves.
  vn_attrs_set_int(vn_params(o), "preprocessingVerbosity", 20);
  std::vector<int> x;
  for (int k = 0; k < 5; ++k) {
    x.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, -3), vn_create_int_constant(o, 3)));
  }
  int level = x[0];
  for (int k = 1; k < 5; ++k) {
    // Each round sums the previous level and one new integer, so the levels nest instead of each
    // listing its terms afresh. That nesting is the chain the test needs, and a flat sum per level
    // would present a different model.
    level = vn_create_expression_2(o, VN_OPERATOR_SUM, level, x[k]);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, level, vn_create_int_constant(o, 0)));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, level, vn_create_int_constant(o, 4)));
  }
  const int value =
      vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 3), x[4]),
                             vn_create_expression_2(o, VN_OPERATOR_PROD, x[0], x[0]));
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_NE(log_.find(" stock\n"), std::string::npos) << "no stock formed";
  EXPECT_EQ(vn_solution_int_value(solution, value), best);
  expectNoError();
}

// The knapsack of two items x != y, its profit and weight read inside
// lambdas: call(lambda (a): at(P, a), x) and call(lambda (a, b): at(W, a) +
// at(W, b), x, y) <= 10; maximize the profit.
TEST_F(LocalSearchIndexingSolveTest, AConstantArrayIndexedInsideALambdaSolvesToItsOptimum) {
  const std::vector<std::int64_t> profit = {3, 8, 1, 9, 4, 7, 2, 6, 5, 0};
  const std::vector<std::int64_t> weight = {2, 7, 1, 6, 3, 5, 2, 4, 3, 1};
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (int x = 0; x < 10; ++x) {
    for (int y = 0; y < 10; ++y) {
      if (x != y && weight[x] + weight[y] <= 10) best = std::max(best, profit[x] + profit[y]);
    }
  }
  ASSERT_EQ(best, 15);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  // The check on scalar_fun_call below reads these statistics. It matches the name without a
  // count, so it does not depend on how many calls the kernel keeps.
  vn_attrs_set_int(vn_params(o), "verbosity", 17);  // the kernel statistics
  const int p = vn_create_int_const_array(o, profit.data(), 10);
  const int w = vn_create_int_const_array(o, weight.data(), 10);
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 9));
  const int y = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 9));
  const int a = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  // A lambda lists its arguments first and its body last, so the operand count is the number of
  // arguments plus one: 2 here and 3 for the load.
  const int profitBody[] = {a, vn_create_expression_2(o, VN_OPERATOR_AT, p, a)};
  const int profitOf = vn_create_expression_n(o, VN_OPERATOR_LAMBDA_FUNCTION, profitBody, 2);
  const int u = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int v = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int loadBody[] = {u, v,
                          vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_AT, w, u),
                                                 vn_create_expression_2(o, VN_OPERATOR_AT, w, v))};
  const int loadOf = vn_create_expression_n(o, VN_OPERATOR_LAMBDA_FUNCTION, loadBody, 3);
  // A call takes the function first and then one value per argument, in the order of the lambda's
  // list: u receives x and v receives y.
  const int loadCall[] = {loadOf, x, y};
  const int load = vn_create_expression_n(o, VN_OPERATOR_CALL, loadCall, 3);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, vn_create_int_constant(o, 10)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_NEQ, x, y));
  // Both calls share the one profit function and differ only in the decision passed to it.
  const int ofX[] = {profitOf, x};
  const int ofY[] = {profitOf, y};
  const int value = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_n(o, VN_OPERATOR_CALL, ofX, 2),
                                           vn_create_expression_n(o, VN_OPERATOR_CALL, ofY, 2));
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);
  // The search evaluates the calls, and the at nodes inside their bodies.
  EXPECT_NE(log_.find("scalar_fun_call = "), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, value), best) << log_;
  const std::int64_t xv = vn_solution_int_value(solution, x);
  const std::int64_t yv = vn_solution_int_value(solution, y);
  EXPECT_NE(xv, yv);
  // The call's own value is compared with the weights of the chosen items, so the body's result is
  // checked as well as the limit it feeds. For items 3 and 7 both sides are 6 + 4 = 10.
  EXPECT_EQ(vn_solution_int_value(solution, load), weight[static_cast<std::size_t>(xv)] + weight[static_cast<std::size_t>(yv)]);
  expectNoError();
}

// A 3 x 3 matrix read inside a lambda of two arguments: minimize
// call(lambda (r, c): at(M, r, c) + r, r, c).
TEST_F(LocalSearchIndexingSolveTest, AConstantMatrixIndexedInsideALambdaSolvesToItsOptimum) {
  const std::int64_t rows[3][3] = {{5, 4, 6}, {3, 7, 2}, {8, 1, 9}};
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) best = std::min(best, rows[r][c] + r);
  }
  ASSERT_EQ(best, 3);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  vn_attrs_set_int(vn_params(o), "verbosity", 17);  // the kernel statistics
  std::vector<int> arrays;
  for (const auto& row : rows) arrays.push_back(vn_create_int_const_array(o, row, 3));
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, arrays.data(), 3);
  const int r = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 2));
  const int c = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 2));
  // i and j stand for the row and column inside the body only, and the decisions r and c reach
  // them through the call.
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int j = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  // The argument i is used twice in the body, as the row index and as the added term, so a single
  // call yields the whole objective.
  const int body[] = {i, j,
                      vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_3(o, VN_OPERATOR_AT, matrix, i, j), i)};
  const int lambda = vn_create_expression_n(o, VN_OPERATOR_LAMBDA_FUNCTION, body, 3);
  const int call[] = {lambda, r, c};
  const int value = vn_create_expression_n(o, VN_OPERATOR_CALL, call, 3);
  vn_add_objective(o, value, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o);
  // The search evaluates the calls, and the at nodes inside their bodies.
  EXPECT_NE(log_.find("scalar_fun_call = "), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, value), best) << log_;
  const std::int64_t rv = vn_solution_int_value(solution, r);
  const std::int64_t cv = vn_solution_int_value(solution, c);
  // The cost is recomputed from the chosen cell instead of expecting fixed positions, because (1,
  // 2) and (2, 1) both cost 3.
  EXPECT_EQ(rows[rv][cv] + rv, best);
  expectNoError();
}

}  // namespace local_search_indexing_solve_test
}  // namespace vorlan::test
