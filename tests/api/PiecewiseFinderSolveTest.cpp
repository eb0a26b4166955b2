// A conditional of one float decision, written as nested ifs, as a host
// meets it through libvorlan.so: the close rewrites it into one piecewise
// function, the local search takes the rewritten model (its two constant
// arrays are read in place), and the solve reaches the same optimum as
// without the rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace piecewise_finder_solve_test {

class PiecewiseFinderSolveTest : public ApiTest {
protected:
  std::string log_;
};

// f(x) = if(x < 3, 2x, if(x < 7, 6, x - 1)).
double conditional(double x) { return x < 3 ? 2 * x : (x < 7 ? 6 : x - 1); }

// The least value of f over a fine grid of [1, 10] and the pieces' ends:
// every piece is affine, so its least value is at one of its ends.
double bruteForceMinimum() {
  double best = conditional(1);
  for (int k = 0; k <= 9000; ++k) best = std::min(best, conditional(1 + k / 1000.0));
  for (const double end : {3.0, 7.0, 10.0}) best = std::min(best, conditional(end));
  return best;
}

// minimize f(x), x float in [1, 10], with the finder on and off: with the
// local search alone, which then has to keep the piecewise node, and with
// every engine of the default parameters.
TEST_F(PiecewiseFinderSolveTest, TheNestedConditionalBecomesAPiecewiseFunctionTheSearchSolves) {
  const double optimum = bruteForceMinimum();
  ASSERT_EQ(optimum, 2.0);  // at x = 1
  struct Case {
    int enabled;
    bool searchOnly;
    const char* announced;  // the finder's line in the presolve trace
  };
  const Case cases[] = {{1, true, "--- Executing PiecewiseFinder ---"},
                        {0, true, nullptr},
                        {1, false, "--- Executing PiecewiseFinder ---"},
                        {0, false, nullptr}};
  std::map<int, double> objectives;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enabled ? "finder on" : "finder off") +
                 (c.searchOnly ? ", local search alone" : ", default engines"));
    log_.clear();
    OptimizerPtr owner = createOptimizer();
    VnOptimizer* o = owner.get();
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "preprocessingVerbosity", 2);
    vn_attrs_set_int(params, "nbThreads", 1);
    if (c.searchOnly) vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_llong(params, "iterationLimit", 20000);
    vn_attrs_set_int(params, "piecewiseFinderEnabled", c.enabled);
    vn_set_log_writer(o, appendToStringLog, &log_, 0);

    const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 1),
                                         vn_create_double_constant(o, 10));
    const int twice = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 2), x);
    const int less = vn_create_expression_2(o, VN_OPERATOR_SUB, x, vn_create_int_constant(o, 1));
    const int inner = vn_create_expression_3(
        o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_LT, x, vn_create_int_constant(o, 7)),
        vn_create_int_constant(o, 6), less);
    const int f = vn_create_expression_3(
        o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_LT, x, vn_create_int_constant(o, 3)), twice, inner);
    vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
    vn_close(o);
    expectNoError();

    const std::vector<std::string> lines = presolveLines(commonPreprocessingLog(log_));
    const std::map<std::string, long> after = countsAfter(lines, "--- After preprocessing ---");
    const auto piecewise = after.find("piecewise");
    if (c.announced != nullptr) {
      EXPECT_TRUE(holdsLine(lines, c.announced)) << log_;
      EXPECT_TRUE(piecewise != after.end() && piecewise->second == 1) << log_;
    } else {
      EXPECT_FALSE(holdsLine(lines, "--- Executing PiecewiseFinder ---")) << log_;
      EXPECT_TRUE(piecewise == after.end()) << log_;
    }
    EXPECT_EQ(log_.find("Skipping PiecewiseFinder"), std::string::npos) << log_;

    vn_solve(o);
    expectNoError();
    EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
    if (c.searchOnly) {
      EXPECT_GT(vn_attrs_get_llong(vn_stats(o), "nbIterations"), 0) << log_;
    }
    VnSolution* best = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(best);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    const double xv = vn_solution_double_value(best, x);
    const double value = vn_solution_double_value(best, f);
    // The reported value is the conditional's at the reported point.
    EXPECT_NEAR(value, conditional(xv), 1e-9) << "x = " << xv;
    EXPECT_NEAR(value, optimum, 1e-6) << "x = " << xv << "\n" << log_;
    if (c.searchOnly) objectives[c.enabled] = value;
  }
  EXPECT_NEAR(objectives[1], objectives[0], 1e-6);
}

}  // namespace piecewise_finder_solve_test
}  // namespace vorlan::test
