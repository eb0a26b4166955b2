// What the duplicates remover does to a model closed through libvorlan.so:
// its announcement in the presolve trace and the smaller graph after the
// common preprocessing, under "duplicatesRemoverEnabled" and "nbThreads".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace duplicates_close_test {

struct CloseCase {
  const char* label;
  int enabled;
  int nbThreads;
  bool merges;
};

class DuplicatesCloseTest : public ApiTest, public ::testing::WithParamInterface<CloseCase> {};

// x, y int in [0, 10]; two copies of abs(x + y) <= 15, minimize the sum of
// both copies of abs(x + y): each pair of copies collapses into one node.
TEST_P(DuplicatesCloseTest, EqualExpressionsCollapseInTheClose) {
  const CloseCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "preprocessingVerbosity", 2);
  vn_attrs_set_int(params, "duplicatesRemoverEnabled", c.enabled);
  vn_attrs_set_int(params, "nbThreads", c.nbThreads);
  // The node remover would drop the second constant 15 on its own: the
  // counts below are the merges'.
  vn_attrs_set_int(params, "nodeRemoverEnabled", 0);
  std::string log;
  vn_set_log_writer(o.get(), appendToStringLog, &log, 0);
  VnOptimizer* p = o.get();
  const auto decision = [p] {
    return vn_create_expression_2(p, VN_OPERATOR_INT, vn_create_int_constant(p, 0), vn_create_int_constant(p, 10));
  };
  const int x = decision();
  const int y = decision();
  int copies[2];
  for (int& copy : copies) {
    copy = vn_create_expression_1(p, VN_OPERATOR_ABS, vn_create_expression_2(p, VN_OPERATOR_SUM, x, y));
    vn_add_constraint(p, vn_create_expression_2(p, VN_OPERATOR_LEQ, copy, vn_create_int_constant(p, 15)));
  }
  vn_add_objective(p, vn_create_expression_2(p, VN_OPERATOR_SUM, copies[0], copies[1]), VN_OBJECTIVE_MINIMIZE);
  vn_close(p);
  expectNoError();
  const std::vector<std::string> lines = presolveLines(commonPreprocessingLog(log));
  const bool announced =
      std::find(lines.begin(), lines.end(), "--- Executing DuplicatesRemover ---") != lines.end();
  EXPECT_EQ(announced, c.enabled != 0) << log;
  const long before = nodesAfter(lines, "--- Before preprocessing ---");
  const long after = nodesAfter(lines, "--- After preprocessing ---");
  ASSERT_GT(before, 0) << log;
  // The two sums, the two abs nodes and the two comparisons (the second
  // constant 15 too, unless the conversion shares constants) go.
  if (c.merges) {
    EXPECT_LE(after, before - 3) << log;
  } else {
    EXPECT_EQ(after, before) << log;
  }
  EXPECT_EQ(vn_solution_int_objective_bound(vn_best_solution(p), 0), 0);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Switches, DuplicatesCloseTest,
                         ::testing::Values(CloseCase{"enabled", 1, 1, true}, CloseCase{"eightThreads", 1, 8, true},
                                           CloseCase{"disabled", 0, 1, false}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.label); });

}  // namespace duplicates_close_test
}  // namespace vorlan::test
