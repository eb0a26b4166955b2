// A schedule the model refuses, solved by the scheduling engine alone
// ("ls" and "minlp" off): two jobs of lengths 2 and 3 on one machine, the
// second starting at 1 or later, the latest end minimised, and a
// constraint the engine does not translate (a matrix read through two
// variable indexes) that forbids the first job before the second. The
// engine's optimum 5 (the first at 0, the second at 2) is refused by the
// model, whose optimum is 6 (the second at 1, the first at 4). A cut left
// at the refused 5 once let the engine prove 5 and end the solve at once,
// with no schedule; the solve now runs to its iteration limit, keeps an
// accepted schedule and claims no optimum below it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_refused_schedule_solve_test {

constexpr std::int64_t kIterationLimit = 2000;

struct Model {
  int first = -1;
  int second = -1;
  int objective = -1;
};

Model refusedOrderModel(VnOptimizer* o) {
  const auto constant = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const auto before = [o](int x, int y) {
    return vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_END, x),
                                  vn_create_expression_1(o, VN_OPERATOR_START, y));
  };
  Model m;
  m.first = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, constant(0), constant(10));
  m.second = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, constant(0), constant(10));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_LENGTH, m.first),
                                              constant(2)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ,
                                              vn_create_expression_1(o, VN_OPERATOR_LENGTH, m.second), constant(3)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, constant(1),
                                              vn_create_expression_1(o, VN_OPERATOR_START, m.second)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_OR, before(m.first, m.second), before(m.second, m.first)));
  // table[c][c] is c: at most 0 keeps the first job after the second.
  const int table = vn_create_expression_2(o, VN_OPERATOR_ARRAY,
                                           vn_create_expression_2(o, VN_OPERATOR_ARRAY, constant(0), constant(5)),
                                           vn_create_expression_2(o, VN_OPERATOR_ARRAY, constant(5), constant(1)));
  const int c = before(m.first, m.second);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_3(o, VN_OPERATOR_AT, table, c, c),
                                              constant(0)));
  m.objective = vn_create_expression_2(o, VN_OPERATOR_MAX, vn_create_expression_1(o, VN_OPERATOR_END, m.first),
                                       vn_create_expression_1(o, VN_OPERATOR_END, m.second));
  vn_add_objective(o, m.objective, VN_OBJECTIVE_MINIMIZE);
  return m;
}

class SchedulingRefusedScheduleSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  SchedulingRefusedScheduleSolveTest() { settings_.verbosity = 4; }
};

TEST_F(SchedulingRefusedScheduleSolveTest, ARefusedOptimumDoesNotEndTheSolve) {
  OptimizerPtr o = schedulingOnly();
  vn_attrs_set_llong(vn_params(o.get()), "schedulingIterationLimit", kIterationLimit);
  const Model m = refusedOrderModel(o.get());
  VnSolution* solution = closeAndSolve(o.get());
  ASSERT_GT(scheduling_solve::liftedNodes(o.get()), 0) << log_;
  EXPECT_NE(log_.find("Solution rejected by the model"), std::string::npos) << log_;
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.solver.nbIterations"), kIterationLimit) << log_;
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_EQ(status, VN_SOLUTION_STATUS_FEASIBLE) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, m.objective), 6) << log_;
  EXPECT_LE(vn_solution_int_objective_bound(solution, 0), 6) << log_;
  const VnInterval first = vn_solution_interval_value(solution, m.first);
  const VnInterval second = vn_solution_interval_value(solution, m.second);
  EXPECT_LE(second.end, first.start) << log_;
}

}  // namespace scheduling_refused_schedule_solve_test
}  // namespace vorlan::test
