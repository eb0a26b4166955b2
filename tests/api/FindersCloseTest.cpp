// The unary, twin and piecewise finders as a host meets them through
// libvorlan.so: every close runs all three (each announced in the presolve
// trace), unary nodes collapse, a merged pair of decisions still gets a
// value for each, and a conditional rewritten into a piecewise function
// keeps its values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace finders_close_test {

class FindersCloseTest : public PresolveTraceTest {};

// x, y int in [0, 10]; x == y; x + y >= 7; minimize x + 2y.
TEST_F(FindersCloseTest, TwinsAreMergedAndBothReadTheirValueAfterTheSolve) {
  OptimizerPtr o = optimizer(7);
  const int x = intDecision(o.get(), 0, 10);
  const int y = intDecision(o.get(), 0, 10);
  vn_add_constraint(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_EQ, x, y));
  vn_add_constraint(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_GEQ,
                                                    vn_create_expression_2(o.get(), VN_OPERATOR_SUM, x, y),
                                                    vn_create_int_constant(o.get(), 7)));
  const int twiceY = vn_create_expression_2(o.get(), VN_OPERATOR_PROD, vn_create_int_constant(o.get(), 2), y);
  vn_add_objective(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_SUM, x, twiceY), VN_OBJECTIVE_MINIMIZE);
  vn_close(o.get());
  expectNoError();
  EXPECT_TRUE(logged("--- Executing TwinFinder ---")) << log_;
  EXPECT_TRUE(logged("Found twin in ")) << log_;
  vn_solve(o.get());
  expectNoError();
  VnSolution* best = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(best);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  const std::int64_t xv = vn_solution_int_value(best, x);
  const std::int64_t yv = vn_solution_int_value(best, y);
  EXPECT_EQ(xv, yv);
  EXPECT_GE(xv + yv, 7);
  EXPECT_EQ(xv, 4) << "the search reaches the optimum of so small a model";
  expectNoError();
}

// Every close runs the unary, twin, piecewise and full-range finders and
// the interval operator simplifier, announced at level 2.
TEST_F(FindersCloseTest, EveryCloseAnnouncesTheFinders) {
  OptimizerPtr o = optimizer(2);
  const int x = intDecision(o.get(), 0, 10);
  vn_add_objective(o.get(), x, VN_OBJECTIVE_MINIMIZE);
  vn_close(o.get());
  expectNoError();
  for (const char* line :
       {"--- Executing UnaryFinder ---", "--- Executing PiecewiseFinder ---", "--- Executing TwinFinder ---",
        "--- Executing FullRangeFinder ---", "--- Executing IntervalOperatorSimplifier ---"}) {
    EXPECT_TRUE(logged(line)) << line << "\n" << log_;
  }
  EXPECT_FALSE(logged("Skipping TwinFinder")) << log_;
  EXPECT_FALSE(logged("Skipping UnaryFinder")) << log_;
  EXPECT_FALSE(logged("Skipping PiecewiseFinder")) << log_;
}

// The objective line of the graph printed after `heading`.
std::string objectiveLineAfter(const std::string& log, const std::string& heading) {
  const std::size_t at = log.find(heading);
  if (at == std::string::npos) return {};
  const std::size_t line = log.find("minimize", at);
  if (line == std::string::npos) return {};
  return log.substr(line, log.find('\n', line) - line);
}

// minimize abs(x) + abs(abs(x - 5)) over x int in [0, 10] with
// abs(x - 5) <= 3: abs(x) reads x, abs(abs(...)) reads abs(x - 5); the
// abs(x - 5) stays, as x - 5 can be negative; the search finds the optimum
// x = 2 with value 5 either way.
TEST_F(FindersCloseTest, UnaryNodesCollapseButNarrowedOnesStay) {
  for (const bool enabled : {true, false}) {
    log_.clear();
    OptimizerPtr o = optimizer(2);
    VnOptimizer* h = o.get();
    vn_attrs_set_int(vn_params(h), "findUnariesEnabled", enabled ? 1 : 0);
    const int x = intDecision(h, 0, 10);
    const int shifted = vn_create_expression_2(h, VN_OPERATOR_SUB, x, vn_create_int_constant(h, 5));
    const int distance = vn_create_expression_1(h, VN_OPERATOR_ABS, shifted);
    vn_add_constraint(h, vn_create_expression_2(h, VN_OPERATOR_LEQ, distance, vn_create_int_constant(h, 3)));
    const int objective = vn_create_expression_2(h, VN_OPERATOR_SUM, vn_create_expression_1(h, VN_OPERATOR_ABS, x),
                                                 vn_create_expression_1(h, VN_OPERATOR_ABS, distance));
    vn_add_objective(h, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(h);
    expectNoError();
    const std::string objectiveLine = objectiveLineAfter(log_, "--- After preprocessing ---");
    ASSERT_FALSE(objectiveLine.empty()) << log_;
    const auto occurrences = [&objectiveLine](const std::string& word) {
      long n = 0;
      for (std::size_t at = objectiveLine.find(word); at != std::string::npos; at = objectiveLine.find(word, at + 1)) ++n;
      return n;
    };
    // Rewritten, the objective sums x and the one abs(x - 5).
    EXPECT_EQ(occurrences(" integer"), enabled ? 1 : 0) << objectiveLine;
    EXPECT_EQ(occurrences(" abs"), enabled ? 1 : 2) << objectiveLine;
    EXPECT_EQ(logged("--- Executing UnaryFinder ---"), enabled) << log_;
    vn_solve(h);
    expectNoError();
    VnSolution* best = vn_best_solution(h);
    EXPECT_EQ(vn_solution_int_value(best, x), 2) << log_;
    EXPECT_EQ(vn_solution_int_value(best, objective), 5) << log_;
  }
}

// minimize if(x < 3, 4.5, if(x < 6, 2.5, 3.5)) + x / 10 over x int in
// [0, 10], whatever form the presolve gives the conditional: the solution
// reports the conditional's value at the x it reports.
TEST_F(FindersCloseTest, ARewrittenConditionalKeepsItsValues) {
  OptimizerPtr o = optimizer(0);
  VnOptimizer* h = o.get();
  const int x = intDecision(h, 0, 10);
  const int inner = vn_create_expression_3(h, VN_OPERATOR_IF,
                                           vn_create_expression_2(h, VN_OPERATOR_LT, x, vn_create_int_constant(h, 6)),
                                           vn_create_double_constant(h, 2.5), vn_create_double_constant(h, 3.5));
  const int outer = vn_create_expression_3(h, VN_OPERATOR_IF,
                                           vn_create_expression_2(h, VN_OPERATOR_LT, x, vn_create_int_constant(h, 3)),
                                           vn_create_double_constant(h, 4.5), inner);
  const int tenth = vn_create_expression_2(h, VN_OPERATOR_PROD, vn_create_double_constant(h, 0.1), x);
  const int objective = vn_create_expression_2(h, VN_OPERATOR_SUM, outer, tenth);
  vn_add_objective(h, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(h);
  expectNoError();
  VnSolution* best = vn_best_solution(h);
  // 2.5 at x = 0, less the few roundings the model's own sum may take.
  const double bound = vn_solution_double_objective_bound(best, 0);
  EXPECT_LE(bound, 2.5);
  EXPECT_GE(bound, 2.5 - 1e-12);
  vn_solve(h);
  expectNoError();
  ASSERT_NE(vn_solution_status(best), VN_SOLUTION_STATUS_INFEASIBLE) << log_;
  const std::int64_t xv = vn_solution_int_value(best, x);
  const double tree = xv < 3 ? 4.5 : xv < 6 ? 2.5 : 3.5;
  EXPECT_DOUBLE_EQ(vn_solution_double_value(best, objective), tree + 0.1 * static_cast<double>(xv));
  expectNoError();
}

}  // namespace finders_close_test
}  // namespace vorlan::test
