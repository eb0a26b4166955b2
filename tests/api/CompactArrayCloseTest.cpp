// Aggregates of a constant table over a range as a host meets them through
// libvorlan.so: the close rewrites them into aggregates over compact
// arrays, which the counts after preprocessing show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace compact_array_close_test {

struct CloseCase {
  const char* label;
  int enabled;
  // Lines of the counts after preprocessing, present and absent (prefixes).
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

class CompactArrayCloseTest : public ApiTest, public ::testing::WithParamInterface<CloseCase> {};

// y int in [0, 10]; minimize y + sum(range(0, 10), i => A[i]) with A ten
// constant values summing to 37. The close runs the finder before the
// unroller, which then has no sum left to unroll.
TEST_P(CompactArrayCloseTest, ATableSummedOverARangeBecomesACompactArraySum) {
  const CloseCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "preprocessingVerbosity", 2);
  vn_attrs_set_int(params, "findCompactArrayAggregateEnabled", c.enabled);
  // The constant simplifier would fold the sum over a fixed range into 37.
  vn_attrs_set_int(params, "constantSimplifierEnabled", 0);
  std::string log;
  vn_set_log_writer(m, appendToStringLog, &log, 0);
  const std::int64_t values[] = {4, 4, 4, 1, 1, 9, 2, 2, 2, 8};
  const int table = vn_create_int_const_array(m, values, 10);
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, vn_create_expression_2(m, VN_OPERATOR_AT, table, i));
  const int range =
      vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 0), vn_create_int_constant(m, 10));
  const int y = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0), vn_create_int_constant(m, 10));
  const int total = vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_SUM, range, f), y);
  vn_add_objective(m, total, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  const std::vector<std::string> all = presolveLines(log);
  EXPECT_EQ(holdsLine(all, "--- Executing CompactArrayAggregateFinder ---"), c.enabled != 0) << log;
  EXPECT_TRUE(holdsLine(all, "--- Executing CompactArrayAggregateSimplifier ---")) << log;
  const auto after = std::find(all.begin(), all.end(), "--- After preprocessing ---");
  ASSERT_NE(after, all.end()) << log;
  const std::vector<std::string> lines(after, all.end());
  for (const std::string& line : c.present) EXPECT_TRUE(holdsLine(lines, line)) << line << "\n" << log;
  for (const std::string& prefix : c.absent) {
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }))
        << prefix << "\n" << log;
  }
  EXPECT_EQ(vn_solution_int_objective_bound(vn_best_solution(m), 0), 37);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CompactArrayCloseTest,
    ::testing::Values(CloseCase{"enabled", 1, {"compact_array = 1", "compact_array_sum = 1"}, {"fun_sum = "}},
                      // The unroller then turns the sum into ten lookups of
                      // constants, which fold into the outer sum's constant.
                      CloseCase{"disabled", 0, {"sum = 1"}, {"compact_array = ", "compact_array_sum = ", "fun_sum = ", "at = "}}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.label); });

}  // namespace compact_array_close_test
}  // namespace vorlan::test
