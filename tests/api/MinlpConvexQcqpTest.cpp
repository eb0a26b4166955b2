// The quadratic search on a small convex mixed-integer QCQP, through the C
// interface:
//   x0..x4 int in [0, 6], z float in [0, 10],
//   1.3 x0^2 + 1.1 x1^2 + 0.9 x2^2 + 0.7 x3^2 + 0.5 x4^2 + z^2 <= 60.7,
//   (x0 + x1)^2 + (x2 - x3)^2 + z^2 <= 40,
//   x0^2 + (x2 + x4)^2 <= 70,
//   minimise -(5 x0 + 4 x1 + 3 x2 + 2.5 x3 + 2 x4 + 3 z).
// For fixed integers the best z is the largest the two discs allow, so the
// optimum is found by enumerating the integers. The search branches (a
// continuous convex QCQP is proven by the root relaxation alone), and its
// duality-based tightening at the nodes also tightens the variables of the
// quadratic rows from their multipliers, which the verbose log counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveLogLines.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_convex_qcqp_test {

constexpr double kDisc[5] = {1.3, 1.1, 0.9, 0.7, 0.5};
constexpr double kGain[5] = {5, 4, 3, 2.5, 2};
constexpr double kGainZ = 3;

// The optimum by enumeration of the integers.
double enumeratedOptimum() {
  double best = std::numeric_limits<double>::infinity();
  int x[5];
  for (int code = 0; code < 7 * 7 * 7 * 7 * 7; ++code) {
    for (int k = 0, c = code; k < 5; ++k, c /= 7) x[k] = c % 7;
    double first = 60.7;
    for (int k = 0; k < 5; ++k) first -= kDisc[k] * x[k] * x[k];
    const double second = 40.0 - (x[0] + x[1]) * (x[0] + x[1]) - (x[2] - x[3]) * (x[2] - x[3]);
    if (first < 0 || second < 0 || x[0] * x[0] + (x[2] + x[4]) * (x[2] + x[4]) > 70) continue;
    double value = -kGainZ * std::min({10.0, std::sqrt(first), std::sqrt(second)});
    for (int k = 0; k < 5; ++k) value -= kGain[k] * x[k];
    best = std::min(best, value);
  }
  return best;
}

class MinlpConvexQcqpTest : public ApiTest {};

// The model above; returns its objective.
int buildQcqp(VnOptimizer* o) {
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  const auto prod = [o](int a, int b) { return vn_create_expression_2(o, VN_OPERATOR_PROD, a, b); };
  const auto sum = [o](std::initializer_list<int> terms) {
    std::vector<int> t(terms);
    return vn_create_expression_n(o, VN_OPERATOR_SUM, t.data(), static_cast<int>(t.size()));
  };
  const auto atMost = [o, c](int lhs, double rhs) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, lhs, c(rhs)));
  };
  int x[5];
  for (int& v : x) {
    v = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 6));
  }
  const int z = vn_create_expression_2(o, VN_OPERATOR_FLOAT, c(0.0), c(10.0));
  std::vector<int> squares, gains;
  for (int k = 0; k < 5; ++k) {
    squares.push_back(prod(c(kDisc[k]), prod(x[k], x[k])));
    gains.push_back(prod(c(-kGain[k]), x[k]));
  }
  squares.push_back(prod(z, z));
  gains.push_back(prod(c(-kGainZ), z));
  atMost(vn_create_expression_n(o, VN_OPERATOR_SUM, squares.data(), static_cast<int>(squares.size())), 60.7);
  const int first = sum({x[0], x[1]});
  const int second = vn_create_expression_2(o, VN_OPERATOR_SUB, x[2], x[3]);
  atMost(sum({prod(first, first), prod(second, second), prod(z, z)}), 40);
  const int third = sum({x[2], x[4]});
  atMost(sum({prod(x[0], x[0]), prod(third, third)}), 70);
  const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, gains.data(), static_cast<int>(gains.size()));
  vn_add_objective(o, value, VN_OBJECTIVE_MINIMIZE);
  return value;
}

TEST_F(MinlpConvexQcqpTest, DualityTighteningOfTheQuadraticRowsKeepsTheOptimum) {
  const double optimum = enumeratedOptimum();
  EXPECT_NEAR(optimum, -62.4499, 1e-4);
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  const int value = buildQcqp(o);
  // The quadratic configuration alone, so that its tree is the one that
  // proves the optimum.
  vn_attrs_set_int(vn_params(o), "dualStrategy", 2);
  std::string log;
  solve_log_lines::solveWithMinlpTrace(o, log);
  expectNoError();
  EXPECT_NE(log.find("NLP branch & bound"), std::string::npos) << log;
  EXPECT_NE(log.find("bound changes from the quadratic rows"), std::string::npos) << log;
  EXPECT_EQ(log.find("Duality-based tightening skipped"), std::string::npos)
      << log.substr(log.find("Duality-based tightening skipped"), 200);
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
  // Within the gap limit (1e-4 relative) of the enumerated optimum.
  EXPECT_NEAR(vn_solution_double_value(s, value), optimum, 1e-4 * std::fabs(optimum));
  EXPECT_LE(vn_solution_double_objective_bound(s, 0), optimum + 1e-6);
}

}  // namespace minlp_convex_qcqp_test
}  // namespace vorlan::test
