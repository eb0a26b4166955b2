// What the cumulative finder makes of a resource constraint closed through
// libvorlan.so: the node counts of the presolve trace after the common
// preprocessing, and its announcement, under "findCumulativesEnabled".
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace cumulative_close_test {

struct CloseCase {
  const char* label;
  int enabled;
  bool capacityFirst;  // 1 >= sum, else sum <= 1
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

class CumulativeCloseTest : public ApiTest, public ::testing::WithParamInterface<CloseCase> {};

// Two interval decisions I1, I2 in [0, 10] and
// and(range(0, 10), t => contains(I1, t) + contains(I2, t) <= 1).
TEST_P(CumulativeCloseTest, TheConstraintBecomesOneCumulative) {
  const CloseCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "preprocessingVerbosity", 3);
  vn_attrs_set_int(params, "findCumulativesEnabled", c.enabled);
  std::string log;
  vn_set_log_writer(m, appendToStringLog, &log, 0);
  const int c0 = vn_create_int_constant(m, 0);
  const int c10 = vn_create_int_constant(m, 10);
  const int i1 = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c0, c10);
  const int i2 = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c0, c10);
  const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int load = vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_CONTAINS, i1, t),
                                          vn_create_expression_2(m, VN_OPERATOR_CONTAINS, i2, t));
  const int one = vn_create_int_constant(m, 1);
  const int body = c.capacityFirst ? vn_create_expression_2(m, VN_OPERATOR_GEQ, one, load)
                                   : vn_create_expression_2(m, VN_OPERATOR_LEQ, load, one);
  const int lambda = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, body);
  const int range = vn_create_expression_2(m, VN_OPERATOR_RANGE, c0, c10);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, range, lambda));
  vn_add_objective(m, vn_create_expression_1(m, VN_OPERATOR_END, i1), VN_OBJECTIVE_MINIMIZE);
  expectNoError();
  vn_close(m);
  expectNoError();
  const std::map<std::string, long> before = countsAfter(presolveLines(log), "--- Before preprocessing ---");
  const std::map<std::string, long> after = countsAfter(presolveLines(log), "--- After preprocessing ---");
  ASSERT_EQ(before.count("fun_and"), 1u) << log;
  ASSERT_FALSE(after.empty()) << log;
  if (c.enabled != 0) {
    EXPECT_EQ(after.count("fun_cumulative") ? after.at("fun_cumulative") : 0, 1) << log;
    EXPECT_EQ(after.count("interval_cumul") ? after.at("interval_cumul") : 0, 1) << log;
    EXPECT_EQ(after.count("fun_and"), 0u) << log;
  } else {
    // The other actions may still rewrite the fun_and (the unroller does).
    EXPECT_EQ(after.count("fun_cumulative"), 0u) << log;
    EXPECT_EQ(after.count("interval_cumul"), 0u) << log;
  }
  // The engines' own lists (mixed-integer, local search) run the finder on
  // interval models whatever the switch says; the switch governs the common
  // list.
  const std::string common = commonPreprocessingLog(log);
  EXPECT_EQ(common.find("<pp...> --- Executing CumulativeFinder ---") != std::string::npos, c.enabled != 0) << log;
}

INSTANTIATE_TEST_SUITE_P(Switches, CumulativeCloseTest,
                         ::testing::Values(CloseCase{"sumAtMostOne", 1, false}, CloseCase{"oneAtLeastSum", 1, true},
                                           CloseCase{"disabled", 0, false}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.label); });

}  // namespace cumulative_close_test
}  // namespace vorlan::test
