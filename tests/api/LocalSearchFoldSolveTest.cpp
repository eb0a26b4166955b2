// Solves of models that fold a lambda over a range of decision bounds, run
// by the local search as a host sees them through libvorlan.so: maximize
// fold(range(a, b), i => i) with b - a <= 3 and a, b in [0, 10].
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_fold_solve_test {

using local_search_solve_support::appendToLog;

// The optima are worked by hand. A range leaves out its upper bound, so b - a <= 3 allows at most
// three values and the largest are 7, 8 and 9, from a = 7 and b = 10. That gives the product 504
// and the max 9. Changing the bounds or the gap in the test body means reworking these numbers.
struct FoldCase {
  const char* label;
  VnOperator fold;
  std::int64_t optimum;
  const char* kernelLine;  // the fold node the local search keeps
};

class LocalSearchFoldSolveTest : public ApiTest, public ::testing::WithParamInterface<FoldCase> {
protected:
  // The log writer appends here through a raw pointer. As a fixture member the string outlives the
  // optimizer, which is local to the test body.
  std::string log_;
};

TEST_P(LocalSearchFoldSolveTest, TheSearchFoldsTheRangeItMovesToTheOptimum) {
  const FoldCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "timeLimit", 1);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "minlp", 0);  // the search alone
  // Lets the messages of level 10 into log_, where the checks after the solve look for their text.
  vn_attrs_set_int(params, "verbosity", 17);
  vn_set_log_writer(m, appendToLog, &log_, 0);
  const int zero = vn_create_int_constant(m, 0);
  const int ten = vn_create_int_constant(m, 10);
  const int a = vn_create_expression_2(m, VN_OPERATOR_INT, zero, ten);
  const int b = vn_create_expression_2(m, VN_OPERATOR_INT, zero, ten);
  // The gap b - a is written as b + (-1) * a: a = 7 with b = 10 gives 3 and is allowed, a = 6 with
  // b = 10 gives 4 and is not.
  const int minusA = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, -1), a);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_2(m, VN_OPERATOR_SUM, b, minusA),
                                              vn_create_int_constant(m, 3)));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  // The logical folds take i > 4, the others i itself.
  const bool logical = c.fold == VN_OPERATOR_AND || c.fold == VN_OPERATOR_OR || c.fold == VN_OPERATOR_XOR;
  // For the logical folds, "and" needs every value of the range above 4, "or" needs one, and "xor"
  // needs an odd number of them: [7, 10) holds three and gives 1, [7, 9) holds two and gives 0.
  const int body = logical ? vn_create_expression_2(m, VN_OPERATOR_GT, i, vn_create_int_constant(m, 4))
                           : vn_create_expression_2(m, VN_OPERATOR_SUM, i, zero);
  // The lambda takes its argument first and its body second, and the body must be built on this
  // same i.
  const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body);
  const int range = vn_create_expression_2(m, VN_OPERATOR_RANGE, a, b);
  const int objective = vn_create_expression_2(m, c.fold, range, f);
  vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(log_.find("Local search does not apply"), std::string::npos) << log_;
  EXPECT_NE(log_.find(c.kernelLine), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), c.optimum) << log_;
}

// The label becomes the test name's suffix, so it must be unique in the suite and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Folds, LocalSearchFoldSolveTest,
    ::testing::Values(FoldCase{"sum", VN_OPERATOR_SUM, 24, "fun_sum = 1"},  // 7 + 8 + 9
                      FoldCase{"product", VN_OPERATOR_PROD, 504, "fun_product = 1"},
                      FoldCase{"max", VN_OPERATOR_MAX, 9, "fun_max = 1"},
                      FoldCase{"min", VN_OPERATOR_MIN, 9, "fun_min = 1"},  // [9, 10)
                      FoldCase{"and", VN_OPERATOR_AND, 1, "fun_and = 1"},
                      FoldCase{"or", VN_OPERATOR_OR, 1, "fun_or = 1"},
                      FoldCase{"xor", VN_OPERATOR_XOR, 1, "fun_xor = 1"}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.label); });

// The aggregate forms: maximize fold([x, y, z]) with x + y + z <= 6 and
// x, y, z in [0, 4] (booleans with x + y + z <= 2 for the logical folds),
// against the enumeration of every point.
struct AggregateCase {
  const char* label;
  VnOperator fold;
};

class LocalSearchAggregateSolveTest : public ApiTest, public ::testing::WithParamInterface<AggregateCase> {
protected:
  std::string log_;
};

TEST_P(LocalSearchAggregateSolveTest, TheSearchFoldsTheArrayItMovesToTheOptimum) {
  const AggregateCase& c = GetParam();
  const bool logical = c.fold == VN_OPERATOR_AND || c.fold == VN_OPERATOR_OR || c.fold == VN_OPERATOR_XOR;
  // The number of values each variable can take, 0 to size - 1. It must agree with the domains
  // declared for x below, or the enumeration and the model describe different problems.
  const int size = logical ? 2 : 5;
  const int limit = logical ? 2 : 6;
  // The start value never survives, because the point (0, 0, 0) is within the limit for every
  // fold.
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (int code = 0; code < size * size * size; ++code) {
    // Reads code as three digits in base size: with size 5, code 37 gives (2, 2, 1), whose sum 5
    // is within the limit 6.
    const std::int64_t v[3] = {code % size, code / size % size, code / (size * size)};
    if (v[0] + v[1] + v[2] > limit) continue;
    std::int64_t value = 0;
    switch (c.fold) {
      case VN_OPERATOR_SUM: value = v[0] + v[1] + v[2]; break;
      case VN_OPERATOR_PROD: value = v[0] * v[1] * v[2]; break;
      case VN_OPERATOR_MIN: value = std::min({v[0], v[1], v[2]}); break;
      case VN_OPERATOR_MAX: value = std::max({v[0], v[1], v[2]}); break;
      case VN_OPERATOR_AND: value = v[0] != 0 && v[1] != 0 && v[2] != 0; break;
      case VN_OPERATOR_OR: value = v[0] != 0 || v[1] != 0 || v[2] != 0; break;
      // Xor is the default case, so a fold added to the suite needs its own case here.
      default: value = (v[0] != 0) ^ (v[1] != 0) ^ (v[2] != 0); break;
    }
    // Ends at 6 for the sum, 8 for the product (2, 2, 2), 2 for the min and 4 for the max. "And"
    // ends at 0, since at most two of the three booleans can be set, while "or" and "xor" reach 1.
    best = std::max(best, value);
  }
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "minlp", 0);  // the search alone
  vn_attrs_set_int(params, "verbosity", 17);
  vn_set_log_writer(m, appendToLog, &log_, 0);
  int x[3];
  for (int& e : x) {
    e = logical ? vn_create_expression(m, VN_OPERATOR_BOOL)
                : vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0), vn_create_int_constant(m, 4));
  }
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_n(m, VN_OPERATOR_SUM, x, 3),
                                              vn_create_int_constant(m, limit)));
  // The fold receives the array as its single operand, unlike the constraint's sum above, which
  // takes the three variables directly.
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, x, 3);
  const int objective = vn_create_expression_1(m, c.fold, array);
  vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
  // Shows that the search really iterated, so the value compared next does not come from a solve
  // without moves.
  EXPECT_GT(vn_attrs_get_llong(vn_stats(m), "nbIterations"), 0) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), best) << log_;
}

INSTANTIATE_TEST_SUITE_P(
    Aggregates, LocalSearchAggregateSolveTest,
    ::testing::Values(AggregateCase{"sum", VN_OPERATOR_SUM}, AggregateCase{"product", VN_OPERATOR_PROD},
                      AggregateCase{"min", VN_OPERATOR_MIN}, AggregateCase{"max", VN_OPERATOR_MAX},
                      AggregateCase{"and", VN_OPERATOR_AND}, AggregateCase{"or", VN_OPERATOR_OR},
                      AggregateCase{"xor", VN_OPERATOR_XOR}),
    [](const ::testing::TestParamInfo<AggregateCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_fold_solve_test
}  // namespace vorlan::test
