// Decisions eliminated by the pivot detector and sum chains folded by the
// stock finder, seen through libvorlan.so: what the local search's list
// traces, and that the solution read back after the solve gives every
// decision, eliminated or not, a value the model's own check accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace pivot_stock_solve_test {

// The part of the presolve trace that the action `name` wrote in the local
// search's list: from its "--- Executing" line to the next one.
std::string actionSection(const std::string& log, const std::string& name) {
  const std::size_t ls = log.find("Run LS preprocessing");
  if (ls == std::string::npos) return "";
  const std::size_t start = log.find("--- Executing " + name + " ---", ls);
  if (start == std::string::npos) return "";
  const std::size_t end = log.find("--- Executing ", start + 1);
  return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct PivotCase {
  const char* label;
  int enabled;             // "pivotPatternEnabled"
  int level;               // "pivotingLevel"
  std::vector<int> weights;  // of x, y, z in sum(w_x x, w_y y, w_z z) == 10
  bool eliminates;
};

void PrintTo(const PivotCase& c, std::ostream* os) { *os << c.label; }

class PivotSolveTest : public PresolveTraceTest, public ::testing::WithParamInterface<PivotCase> {};

// x, y, z integers in [0, 10], w_x x + w_y y + w_z z == 10, maximise 2y + z.
TEST_P(PivotSolveTest, TheEliminatedDecisionReadsBackItsValue) {
  const PivotCase& c = GetParam();
  OptimizerPtr o = optimizer(7);
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "pivotPatternEnabled", c.enabled);
  vn_attrs_set_int(vn_params(m), "pivotingLevel", c.level);
  std::vector<int> xs;
  int lhs = -1;
  for (int k = 0; k < 3; ++k) {
    xs.push_back(intDecision(m, 0, 10));
    const int term = c.weights[k] == 1 ? xs[k]
                                       : vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, c.weights[k]), xs[k]);
    lhs = lhs < 0 ? term : vn_create_expression_2(m, VN_OPERATOR_SUM, lhs, term);
  }
  const int equation = vn_create_expression_2(m, VN_OPERATOR_EQ, lhs, vn_create_int_constant(m, 10));
  vn_add_constraint(m, equation);
  const int objective = vn_create_expression_2(
      m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 2), xs[1]), xs[2]);
  vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  expectNoError();

  const std::string section = actionSection(log_, "PivotDetector");
  EXPECT_EQ(!section.empty(), c.enabled != 0) << log_;
  // An eliminated decision is reset in place into an expression.
  EXPECT_EQ(section.find("Resetting ") != std::string::npos, c.eliminates) << section;

  vn_solve(m);
  expectNoError();
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status << log_;
  std::int64_t total = 0;
  for (int k = 0; k < 3; ++k) {
    const std::int64_t v = vn_solution_int_value(solution, xs[k]);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 10);
    total += c.weights[k] * v;
  }
  EXPECT_EQ(total, 10);
  EXPECT_FALSE(vn_solution_is_violated(solution, equation));
  EXPECT_EQ(vn_solution_int_value(solution, objective),
            2 * vn_solution_int_value(solution, xs[1]) + vn_solution_int_value(solution, xs[2]));
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(
    Equations, PivotSolveTest,
    ::testing::Values(PivotCase{"unitWeightOfX", 1, 1, {1, 2, 3}, true},
                      PivotCase{"threeUnitWeightsAtLevel1", 1, 1, {1, 1, 1}, false},
                      PivotCase{"threeUnitWeightsAtLevel2", 1, 2, {1, 1, 1}, true},
                      PivotCase{"disabled", 0, 2, {1, 2, 3}, false}),
    [](const ::testing::TestParamInfo<PivotCase>& info) { return std::string(info.param.label); });

class StockSolveTest : public PresolveTraceTest, public ::testing::WithParamInterface<int> {};

// a, b, c, d integers in [0, 3]; ((a + b) + c) + d <= 7, maximise the total.
// The model's linear folding already flattens the chain into one sum, so
// no stock forms; the finder runs in the local search's list under its
// switch, and the solve is the same either way.
TEST_P(StockSolveTest, TheFinderRunsUnderItsSwitch) {
  const int enabled = GetParam();
  OptimizerPtr o = optimizer(2);
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "findStocksEnabled", enabled);
  std::vector<int> xs;
  for (int k = 0; k < 4; ++k) xs.push_back(intDecision(m, 0, 3));
  const int l1 = vn_create_expression_2(m, VN_OPERATOR_SUM, xs[0], xs[1]);
  const int l2 = vn_create_expression_2(m, VN_OPERATOR_SUM, l1, xs[2]);
  const int l3 = vn_create_expression_2(m, VN_OPERATOR_SUM, l2, xs[3]);
  const int capacity = vn_create_expression_2(m, VN_OPERATOR_LEQ, l3, vn_create_int_constant(m, 7));
  vn_add_constraint(m, capacity);
  vn_add_objective(m, l3, VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  expectNoError();
  EXPECT_EQ(!actionSection(log_, "StockFinder").empty(), enabled != 0) << log_;
  vn_solve(m);
  expectNoError();
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status << log_;
  std::int64_t total = 0;
  for (const int x : xs) total += vn_solution_int_value(solution, x);
  EXPECT_EQ(vn_solution_int_value(solution, l3), total);
  EXPECT_LE(total, 7);
  EXPECT_FALSE(vn_solution_is_violated(solution, capacity));
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Switch, StockSolveTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param != 0 ? "enabled" : "disabled");
                         });

}  // namespace pivot_stock_solve_test
}  // namespace vorlan::test
