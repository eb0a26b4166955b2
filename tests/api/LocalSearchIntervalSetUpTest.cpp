// A model of interval decisions, their hull, their intersection and the
// readers of intervals, as a host sees it through libvorlan.so: the local
// search still leaves it alone (interval decisions have no moves yet), and
// the warning of the solve names the interval decisions and no operator,
// since every interval operator of the model has its handler.
#include <gtest/gtest.h>

#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_interval_set_up_test {

using local_search_solve_support::LocalSearchSolveFixture;

class LocalSearchIntervalSetUpTest : public LocalSearchSolveFixture {};

TEST_F(LocalSearchIntervalSetUpTest, TheWarningNamesTheIntervalDecisionsAndNoIntervalOperator) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  const int zero = vn_create_int_constant(m, 0);
  const int twenty = vn_create_int_constant(m, 20);
  int intervals[3];
  for (int& interval : intervals) interval = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, zero, twenty);
  for (const int interval : intervals) {
    const int length = vn_create_expression_1(m, VN_OPERATOR_LENGTH, interval);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, length, vn_create_int_constant(m, 3)));
  }
  const int hull = vn_create_expression_n(m, VN_OPERATOR_HULL, intervals, 3);
  const int common = vn_create_expression_n(m, VN_OPERATOR_INTERSECTION, intervals, 3);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, common),
                                              vn_create_int_constant(m, 1)));
  vn_add_objective(m, vn_create_expression_1(m, VN_OPERATOR_END, hull), VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  vn_solve(m);
  expectNoError();
  const std::string::size_type warning = log_.find("The local search does not handle ");
  ASSERT_NE(warning, std::string::npos) << log_;
  const std::string line = log_.substr(warning, log_.find('\n', warning) - warning);
  EXPECT_EQ(line,
            "The local search does not handle interval decisions yet: it does not run, and the decisions keep "
            "their starting values.")
      << log_;
}

}  // namespace local_search_interval_set_up_test
}  // namespace vorlan::test
