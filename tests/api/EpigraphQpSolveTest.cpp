// The convex QP min sum (x_i - c_i)^2 over sum x <= b, x in [-10, 10]^n,
// written through epigraph variables t_i in every spelling a user writes:
// t on either side, >= or <=, pow(., 2) or the product of the difference
// with itself, the difference of the two sides compared with 0, one row
// per term or the sums compared; t bounded below by 0 or free below. Every
// spelling proves the same optimum, computed in closed form: the projection
// of c onto the half-space, x = c - max(0, (sum c - b) / n), whose value is
// n max(0, (sum c - b) / n)^2. The comparison t >= (x - 3)^2 over x in
// [-10, 10] was widened by the model's window at the box's largest
// magnitude 169, 3.4e-4, and the bound stayed at 0.49942 for the optimum
// 0.5 of c = (3, -1), b = 1, where pow(x - 3, 2) - t <= 0 was proven.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace epigraph_qp_solve_test {

enum class Spelling { TAtLeastPow, PowAtMostT, TAtLeastProduct, ProductAtMostT, PowLessTAtMostZero, TLessProductAtLeastZero, SumsCompared };

const char* name(Spelling s) {
  switch (s) {
    case Spelling::TAtLeastPow: return "t[i] >= pow(x[i] - c[i], 2)";
    case Spelling::PowAtMostT: return "pow(x[i] - c[i], 2) <= t[i]";
    case Spelling::TAtLeastProduct: return "t[i] >= (x[i] - c[i]) * (x[i] - c[i])";
    case Spelling::ProductAtMostT: return "(x[i] - c[i]) * (x[i] - c[i]) <= t[i]";
    case Spelling::PowLessTAtMostZero: return "pow(x[i] - c[i], 2) - t[i] <= 0";
    case Spelling::TLessProductAtLeastZero: return "t[i] - (x[i] - c[i]) * (x[i] - c[i]) >= 0";
    case Spelling::SumsCompared: return "sum(t) >= sum(pow(x[i] - c[i], 2))";
  }
  return "?";
}

struct Instance {
  std::vector<double> c;
  double b = 0.0;
  double optimum = 0.0;
};

// c_i in [-5, 5] by quarters, b from sum c - 3 n to sum c + 1, so that the
// projection moves x by at most 3 and stays inside the box.
Instance draw(std::mt19937& random, int n) {
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Instance instance;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    instance.c.push_back(pick(-20, 20) / 4.0);
    sum += instance.c.back();
  }
  instance.b = sum + pick(-12 * n, 4) / 4.0;
  const double shift = std::max(0.0, (sum - instance.b) / n);
  instance.optimum = n * shift * shift;
  return instance;
}

std::string text(const Instance& instance, Spelling spelling, double tLower) {
  std::ostringstream out;
  out.precision(17);
  out << "c = (";
  for (std::size_t i = 0; i < instance.c.size(); ++i) out << (i ? ", " : "") << instance.c[i];
  out << "), sum x <= " << instance.b << ", " << name(spelling) << ", t >= " << tLower << ", optimum "
      << instance.optimum;
  return out.str();
}

// The model in `o`, closed; its objective is sum t.
void build(VnOptimizer* o, const Instance& instance, Spelling spelling, double tLower) {
  const auto constant = [o](double v) { return vn_create_double_constant(o, v); };
  const auto difference = [&](int x, double c) { return vn_create_expression_2(o, VN_OPERATOR_SUB, x, constant(c)); };
  const int n = static_cast<int>(instance.c.size());
  const int activity = vn_create_expression(o, VN_OPERATOR_SUM);
  const int objective = vn_create_expression(o, VN_OPERATOR_SUM);
  const int squares = vn_create_expression(o, VN_OPERATOR_SUM);
  for (int i = 0; i < n; ++i) {
    const double c = instance.c[static_cast<std::size_t>(i)];
    const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(-10), constant(10));
    const int t = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(tLower), constant(1000));
    vn_expr_add_operand(o, activity, x);
    vn_expr_add_operand(o, objective, t);
    const int pow = vn_create_expression_2(o, VN_OPERATOR_POW, difference(x, c), constant(2));
    const int product = vn_create_expression_2(o, VN_OPERATOR_PROD, difference(x, c), difference(x, c));
    switch (spelling) {
      case Spelling::TAtLeastPow: vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, t, pow)); break;
      case Spelling::PowAtMostT: vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, pow, t)); break;
      case Spelling::TAtLeastProduct:
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, t, product));
        break;
      case Spelling::ProductAtMostT:
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, product, t));
        break;
      case Spelling::PowLessTAtMostZero:
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_SUB, pow, t),
                                                    constant(0)));
        break;
      case Spelling::TLessProductAtLeastZero:
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ,
                                                    vn_create_expression_2(o, VN_OPERATOR_SUB, t, product), constant(0)));
        break;
      case Spelling::SumsCompared: vn_expr_add_operand(o, squares, pow); break;
    }
  }
  if (spelling == Spelling::SumsCompared) vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, objective, squares));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, activity, constant(instance.b)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
}

class EpigraphQpSolveTest : public ApiTest {};

TEST_F(EpigraphQpSolveTest, EverySpellingProvesTheProjectionsValue) {
  const std::vector<Spelling> spellings = {Spelling::TAtLeastPow,        Spelling::PowAtMostT,
                                           Spelling::TAtLeastProduct,    Spelling::ProductAtMostT,
                                           Spelling::PowLessTAtMostZero, Spelling::TLessProductAtLeastZero,
                                           Spelling::SumsCompared};
  std::vector<Instance> instances = {{{3.0, -1.0}, 1.0, 0.5}};
  std::mt19937 random(20270611u);
  for (int n = 1; n <= 6; ++n) instances.push_back(draw(random, n));
  for (const Instance& instance : instances) {
    for (const Spelling spelling : spellings) {
      for (const double tLower : {0.0, -1000.0}) {
        for (const bool localSearch : {true, false}) {
          for (const int threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << text(instance, spelling, tLower) << ", " << threads << " threads"
                                              << (localSearch ? "" : ", no local search"));
            OptimizerPtr o = createOptimizer();
            build(o.get(), instance, spelling, tLower);
            expectNoError();
            VnAttributes* parameters = vn_params(o.get());
            if (!localSearch) vn_attrs_set_int(parameters, "ls", 0);
            // The engines prove the optimum long before the limit.
            solveQuietly(o.get(), threads, kProofAllowance);
            VnSolution* solution = vn_best_solution(o.get());
            ASSERT_NE(solution, nullptr);
            ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
            const double value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
            const double bound = vn_solution_double_objective_bound(solution, 0);
            const double gap = vn_attrs_get_double(parameters, "gapLimit") * std::max(1.0, instance.optimum);
            // The bound is proven under the model's tolerances, whose
            // window at magnitude 1 is 2e-6 per row.
            EXPECT_LE(bound, instance.optimum + 1e-6);
            EXPECT_GE(bound, instance.optimum - gap);
            EXPECT_LE(std::fabs(value - instance.optimum), gap);
            EXPECT_LE(value - bound, gap);
          }
        }
      }
    }
  }
}

}  // namespace epigraph_qp_solve_test
}  // namespace vorlan::test
