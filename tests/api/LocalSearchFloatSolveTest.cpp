// A model of float decisions alone, solved by the local search as a host
// sees it through libvorlan.so: three floats in [0, 10] starting at 0,
// f1 + f2 + f3 >= 3 (violated at the start), f1 + 2 f2 <= 8, f3 <= f2 + 1,
// and the minimized cost 2 f1 + 3 f2 + 5 f3, whose optimum 6 is at f1 = 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_float_solve_test {

class LocalSearchFloatSolveTest : public local_search_solve_support::LocalSearchSolveFixture {};

int weighted(VnOptimizer* o, double c, int x) {
  return vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, c), x);
}

// a <= b as the model checks a float comparison: within 1e-6 relative to
// the larger side (at least 1).
bool atMost(double a, double b) { return a - b <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

TEST_F(LocalSearchFloatSolveTest, APureFloatModelIsSearchedToAFeasibleSolution) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  // The continuous engine, which would solve this linear model and prove
  // it before the search moves, is off too.
  vn_attrs_set_int(vn_params(m), "nlp", 0);
  int f[3];
  for (int& x : f) {
    x = vn_create_expression_2(m, VN_OPERATOR_FLOAT, vn_create_double_constant(m, 0), vn_create_double_constant(m, 10));
  }
  const int total = vn_create_expression_n(m, VN_OPERATOR_SUM, f, 3);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, total, vn_create_double_constant(m, 3)));
  const int pair = vn_create_expression_2(m, VN_OPERATOR_SUM, f[0], weighted(m, 2, f[1]));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, pair, vn_create_double_constant(m, 8)));
  const int shifted = vn_create_expression_2(m, VN_OPERATOR_SUM, f[1], vn_create_double_constant(m, 1));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, f[2], shifted));
  const int terms[3] = {weighted(m, 2, f[0]), weighted(m, 3, f[1]), weighted(m, 5, f[2])};
  const int cost = vn_create_expression_n(m, VN_OPERATOR_SUM, terms, 3);
  vn_add_objective(m, cost, VN_OBJECTIVE_MINIMIZE);

  VnSolution* solution = solve(m);
  double x[3];
  for (int i = 0; i < 3; ++i) x[i] = vn_solution_double_value(solution, f[i]);
  std::ostringstream text;
  text.precision(17);
  text << x[0] << ", " << x[1] << ", " << x[2];
  const std::string values = text.str();
  for (const double v : x) {
    EXPECT_GE(v, 0.0) << values;
    EXPECT_LE(v, 10.0) << values;
  }
  EXPECT_TRUE(atMost(3, x[0] + x[1] + x[2])) << values;
  EXPECT_TRUE(atMost(x[0] + 2 * x[1], 8)) << values;
  EXPECT_TRUE(atMost(x[2], x[1] + 1)) << values;
  const double value = vn_solution_double_value(solution, cost);
  EXPECT_NEAR(value, 2 * x[0] + 3 * x[1] + 5 * x[2], 1e-9) << values;
  // Better than the feasible corner f2 = 3 (cost 9) the search may pass.
  EXPECT_LT(value, 9.0) << values << "\n" << log_;
}

}  // namespace local_search_float_solve_test
}  // namespace vorlan::test
