// Solves of models that fold a lambda over a range of decision bounds, run
// by the local search as a host sees them through libvorlan.so: maximize
// fold(range(a, b), i => i) with b - a <= 3 and a, b in [0, 10].
#include <gtest/gtest.h>

#include <string>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_fold_solve_test {

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

struct FoldCase {
  const char* label;
  VnOperator fold;
  std::int64_t optimum;
  const char* kernelLine;  // the fold node the local search keeps
};

class LocalSearchFoldSolveTest : public ApiTest, public ::testing::WithParamInterface<FoldCase> {
protected:
  std::string log_;
};

TEST_P(LocalSearchFoldSolveTest, TheSearchFoldsTheRangeItMovesToTheOptimum) {
  const FoldCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "timeLimit", 1);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "verbosity", 17);
  vn_set_log_writer(m, appendToLog, &log_, 0);
  const int zero = vn_create_int_constant(m, 0);
  const int ten = vn_create_int_constant(m, 10);
  const int a = vn_create_expression_2(m, VN_OPERATOR_INT, zero, ten);
  const int b = vn_create_expression_2(m, VN_OPERATOR_INT, zero, ten);
  const int minusA = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, -1), a);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_2(m, VN_OPERATOR_SUM, b, minusA),
                                              vn_create_int_constant(m, 3)));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int identity = vn_create_expression_2(m, VN_OPERATOR_SUM, i, zero);
  const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, identity);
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

INSTANTIATE_TEST_SUITE_P(
    Folds, LocalSearchFoldSolveTest,
    ::testing::Values(FoldCase{"sum", VN_OPERATOR_SUM, 24, "fun_sum = 1"},  // 7 + 8 + 9
                      FoldCase{"product", VN_OPERATOR_PROD, 504, "fun_product = 1"},
                      FoldCase{"max", VN_OPERATOR_MAX, 9, "fun_max = 1"}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_fold_solve_test
}  // namespace vorlan::test
