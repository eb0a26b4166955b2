// Preprocessing actions as a host sees them through libvorlan.so: the
// objective bound the min-max calculator proves right after the close, and
// the unroller's trace with its parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace preprocessing_actions_close_test {

using Settings = std::vector<std::pair<const char*, int>>;

// The lines of the presolve trace in `text` that start with one of
// `prefixes`, without their channel tag, in order.
std::vector<std::string> traceLines(const std::string& text, const std::vector<std::string>& prefixes) {
  static const std::string kTag = "<pp...> ";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kTag, 0) != 0) continue;
    line = line.substr(kTag.size());
    for (const std::string& p : prefixes) {
      if (line.rfind(p, 0) == 0) {
        lines.push_back(line);
        break;
      }
    }
  }
  return lines;
}

class PreprocessingActionsCloseTest : public ApiTest {
protected:
  // An optimizer with the log silenced but for the presolve trace at
  // `verbosity`, which goes to `log_`, and the given parameters.
  OptimizerPtr optimizer(int verbosity, const Settings& settings) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", verbosity);
    for (const auto& [name, value] : settings) vn_attrs_set_int(params, name, value);
    vn_set_log_writer(o.get(), appendToStringLog, &log_, 0);
    return o;
  }

  static int constant(VnOptimizer* o, int v) { return vn_create_int_constant(o, v); }
  static int intDecision(VnOptimizer* o, int lo, int hi) {
    return vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, lo), constant(o, hi));
  }

  std::string log_;
};

struct BoundCase {
  const char* label;
  Settings settings;
  bool withConstant;  // 5 + max - min, else 3 max - 3 min
  std::int64_t bound;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.label; }

class MinMaxBoundTest : public PreprocessingActionsCloseTest, public ::testing::WithParamInterface<BoundCase> {};

// x, y int in [0, 10]: the maximum of the two is never below their
// minimum, which interval propagation alone does not see.
TEST_P(MinMaxBoundTest, TheBoundAfterCloseKnowsThatMaxIsAtLeastMin) {
  const BoundCase& c = GetParam();
  OptimizerPtr o = optimizer(0, c.settings);
  VnOptimizer* m = o.get();
  const int x = intDecision(m, 0, 10);
  const int y = intDecision(m, 0, 10);
  const int max = vn_create_expression_2(m, VN_OPERATOR_MAX, x, y);
  const int min = vn_create_expression_2(m, VN_OPERATOR_MIN, x, y);
  int objective = 0;
  if (c.withConstant) {
    objective = vn_create_expression_2(m, VN_OPERATOR_SUB, vn_create_expression_2(m, VN_OPERATOR_SUM, constant(m, 5), max), min);
  } else {
    objective = vn_create_expression_2(m, VN_OPERATOR_SUB, vn_create_expression_2(m, VN_OPERATOR_PROD, constant(m, 3), max),
                                       vn_create_expression_2(m, VN_OPERATOR_PROD, constant(m, 3), min));
  }
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  EXPECT_EQ(vn_solution_int_objective_bound(vn_best_solution(m), 0), c.bound);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(
    Switches, MinMaxBoundTest,
    ::testing::Values(BoundCase{"threeMaxMinusThreeMin", {}, false, 0},
                      BoundCase{"threeMaxMinusThreeMinWithoutTheCalculator", {{"minMaxBoundsEnabled", 0}}, false, -30},
                      BoundCase{"fivePlusMaxMinusMin", {}, true, 5}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.label); });

struct UnrollCase {
  const char* label;
  int verbosity;
  Settings settings;
  bool unrolls;
  std::vector<std::string> lines;
};

void PrintTo(const UnrollCase& c, std::ostream* os) { *os << c.label; }

class UnrollerTraceTest : public PreprocessingActionsCloseTest, public ::testing::WithParamInterface<UnrollCase> {};

// minimize sum(range(0, 4), i => 2 i + y), y int in [0, 10], through the
// common preprocessing of one pass.
TEST_P(UnrollerTraceTest, TheUnrollerTracesItsPasses) {
  const UnrollCase& c = GetParam();
  Settings settings = {{"nbPreprocessingPasses", 1}};
  settings.insert(settings.end(), c.settings.begin(), c.settings.end());
  OptimizerPtr o = optimizer(c.verbosity, settings);
  VnOptimizer* m = o.get();
  const int y = intDecision(m, 0, 10);
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int body = vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_PROD, constant(m, 2), i), y);
  const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body);
  const int range = vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(m, 0), constant(m, 4));
  vn_add_objective(m, vn_create_expression_2(m, VN_OPERATOR_SUM, range, f), VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  EXPECT_EQ(traceLines(log_, {"Unrolled ", "Fix point not reached", "--- Executing VariadicOperatorUnroller"}), c.lines)
      << log_;
  // Unrolled, 12 + 4 y is seen to be at least 12.
  if (c.unrolls) {
    EXPECT_EQ(vn_solution_int_objective_bound(vn_best_solution(m), 0), 12);
  }
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UnrollerTraceTest,
    ::testing::Values(
        UnrollCase{"verbosity4",
                   4,
                   {},
                   true,
                   {"--- Executing VariadicOperatorUnroller ---", "Unrolled 1 nodes at iteration 0",
                    "Unrolled 0 nodes at iteration 1"}},
        UnrollCase{"onePass",
                   4,
                   {{"variadicOperatorUnrollerMaxNbPasses", 1}},
                   true,
                   {"--- Executing VariadicOperatorUnroller ---", "Unrolled 1 nodes at iteration 0",
                    "Fix point not reached"}},
        UnrollCase{"verbosity3", 3, {}, true, {"--- Executing VariadicOperatorUnroller ---"}},
        UnrollCase{"level0", 4, {{"variadicOperatorUnrollerLevel", 0}}, false, {"--- Executing VariadicOperatorUnroller ---"}}),
    [](const ::testing::TestParamInfo<UnrollCase>& info) { return std::string(info.param.label); });

// x < y; maximize sin(1e300 - (-1e-7 <= 1e-7)). The n-ary simplifier folds
// 1e300 - 1 into one constant; folded under the presolve's downward
// rounding it became 1e300's predecessor, whose sine differs in the first
// digit, and the solution reported that value for the objective.
TEST_F(PreprocessingActionsCloseTest, AFoldedFloatConstantIsTheValueTheModelComputes) {
  for (const int enabled : {1, 0}) {
    OptimizerPtr o = optimizer(0, {{"narySimplifierEnabled", enabled}, {"iterationLimit", 100}, {"nbThreads", 1}});
    VnOptimizer* m = o.get();
    const int x = vn_create_expression(m, VN_OPERATOR_BOOL);
    const int y = vn_create_expression(m, VN_OPERATOR_BOOL);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LT, x, y));
    const int one = vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_double_constant(m, -1e-7),
                                           vn_create_double_constant(m, 1e-7));
    const int objective = vn_create_expression_1(
        m, VN_OPERATOR_SIN, vn_create_expression_2(m, VN_OPERATOR_SUB, vn_create_double_constant(m, 1e300), one));
    vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    const volatile double big = 1e300;
    EXPECT_EQ(vn_solution_double_value(vn_best_solution(m), objective), std::sin(big - 1.0)) << "enabled " << enabled;
  }
}

}  // namespace preprocessing_actions_close_test
}  // namespace vorlan::test
