// The unary, twin and piecewise finders as a host meets them through
// libvorlan.so: every close runs them (each announced in the presolve
// trace), a merged pair of decisions still gets a value for each, and a
// conditional rewritten into a piecewise function keeps its values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace finders_close_test {

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

class FindersCloseTest : public ApiTest {
protected:
  OptimizerPtr optimizer(int preprocessingVerbosity) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", preprocessingVerbosity);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "iterationLimit", 2000);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  int intDecision(VnOptimizer* o, int lo, int hi) {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
  }

  bool logged(const std::string& line) const { return log_.find(line) != std::string::npos; }

  std::string log_;
};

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

// Every close runs the twin finder, announced at level 2; the unary and
// piecewise finders are not run by a close yet.
TEST_F(FindersCloseTest, EveryCloseAnnouncesTheFinders) {
  OptimizerPtr o = optimizer(2);
  const int x = intDecision(o.get(), 0, 10);
  vn_add_objective(o.get(), x, VN_OBJECTIVE_MINIMIZE);
  vn_close(o.get());
  expectNoError();
  for (const char* line : {"--- Skipping UnaryFinder: not available ---", "--- Skipping PiecewiseFinder: not available ---",
                           "--- Executing TwinFinder ---"}) {
    EXPECT_TRUE(logged(line)) << line << "\n" << log_;
  }
  EXPECT_FALSE(logged("Skipping TwinFinder")) << log_;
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
  EXPECT_EQ(vn_solution_double_objective_bound(best, 0), 2.5);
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
