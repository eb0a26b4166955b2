// Continuous QPs read from LP files, solved on one and two threads with
// several seeds: the model accepts points up to a relative 2e-6 outside
// its rows, and the mixed-integer engine's rows and the local search reach
// that far, so that their points look better than the optimum. The
// published answer is the interior point's KKT point instead: it violates
// nothing beyond 1e-6, its value is the optimum within 1e-9, the proven
// bound is never withdrawn and lies on the right side of it.
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/FreeProductQp.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace nlp_exact_point_solve_test {

// A row of a case: its activity over the decisions read by name, its
// right-hand side and its sense (-1 <=, +1 >=, 0 =).
struct Row {
  std::function<double(const std::function<double(const char*)>&)> activity;
  double rhs;
  int sense;
};

struct Case {
  const char* name;
  const char* text;
  std::vector<Row> rows;
  std::vector<const char*> nonNegative;
  double optimum;
  bool minimize;
};

using Value = std::function<double(const char*)>;

std::vector<Case> cases() {
  return {
      {"hs035",
       "Minimize\n"
       " obj: 9 - 8 x1 - 6 x2 - 4 x3 + [ 4 x1 ^ 2 + 4 x2 ^ 2 + 2 x3 ^ 2 + 4 x1 * x2 + 4 x1 * x3 ] / 2\n"
       "Subject To\n"
       " c1: x1 + x2 + 2 x3 <= 3\n"
       "End\n",
       {{[](const Value& v) { return v("x1") + v("x2") + 2 * v("x3"); }, 3, -1}},
       {"x1", "x2", "x3"},
       1.0 / 9.0,
       true},
      {"hs076",
       "Minimize\n"
       " obj: - x1 - 3 x2 + x3 - x4 + [ 2 x1 ^ 2 + x2 ^ 2 + 2 x3 ^ 2 + x4 ^ 2 - 2 x1 * x3 + 2 x3 * x4 ] / 2\n"
       "Subject To\n"
       " c1: x1 + 2 x2 + x3 + x4 <= 5\n"
       " c2: 3 x1 + x2 + 2 x3 - x4 <= 4\n"
       " c3: x2 + 4 x3 >= 1.5\n"
       "End\n",
       {{[](const Value& v) { return v("x1") + 2 * v("x2") + v("x3") + v("x4"); }, 5, -1},
        {[](const Value& v) { return 3 * v("x1") + v("x2") + 2 * v("x3") - v("x4"); }, 4, -1},
        {[](const Value& v) { return v("x2") + 4 * v("x3"); }, 1.5, 1}},
       {"x1", "x2", "x3", "x4"},
       -103.0 / 22.0,
       true},
      // Nonconvex, y free: the optimum 61.5625 at x = 6.75, y = 2.875,
      // z = 0.375, w = 1.25.
      {"free_qp",
       kFreeProductLp,
       {{[](const Value& v) { return v("x") + v("y") + v("z"); }, 10, -1},
        {[](const Value& v) { return v("x") - v("y"); }, -2.5, 1},
        {[](const Value& v) { return v("x") + v("w"); }, 8, -1},
        {[](const Value& v) { return v("y") + 3 * v("z"); }, 4, 0}},
       {"x", "z", "w"},
       kFreeProductOptimum,
       false},
  };
}

// The largest violation of a row relative to max(1, |rhs|), or of a
// non-negativity bound.
double worstViolation(const Case& c, const Value& value) {
  double worst = 0.0;
  for (const Row& row : c.rows) {
    const double a = row.activity(value);
    const double d = row.sense < 0 ? a - row.rhs : row.sense > 0 ? row.rhs - a : std::fabs(a - row.rhs);
    worst = std::fmax(worst, d / std::fmax(1.0, std::fabs(row.rhs)));
  }
  for (const char* name : c.nonNegative) worst = std::fmax(worst, -value(name));
  return worst;
}

class NlpExactPointSolveTest : public ScratchFolderApiTest {};

TEST_F(NlpExactPointSolveTest, TheAnswerIsTheKktPointOnOneAndTwoThreads) {
  for (const Case& c : cases()) {
    const std::string model = file(std::string(c.name) + ".lp");
    {
      std::ofstream out(model, std::ios::binary);
      out << c.text;
    }
    for (int threads = 1; threads <= 2; ++threads) {
      for (int seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " threads, seed " << seed);
        OptimizerPtr o = createOptimizer();
        VnAttributes* parameters = vn_params(o.get());
        vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
        vn_load_environment(o.get(), model.c_str());
        expectNoError();
        std::string log;
        vn_set_log_writer(o.get(), appendToStringLog, &log, 0);
        vn_attrs_set_int(parameters, "verbosity", 1);
        vn_attrs_set_int(parameters, "nbThreads", threads);
        vn_attrs_set_int(parameters, "seed", seed);
        // The nonconvex case proves no bound in some solves and runs to a
        // limit: the engines' iterations end it, the answer comes long
        // before.
        vn_attrs_set_llong(parameters, "iterationLimit", 200000);
        vn_attrs_set_int(parameters, "timeLimit", 120);
        vn_solve(o.get());
        expectNoError();
        VnSolution* solution = vn_best_solution(o.get());
        ASSERT_NE(solution, nullptr);
        ASSERT_GE(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
        const Value value = [&](const char* name) {
          return vn_solution_double_value(solution, vn_expression_with_name(o.get(), name));
        };
        EXPECT_LE(worstViolation(c, value), 1e-6);
        const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
        EXPECT_NEAR(objective, c.optimum, 1e-9 * std::fmax(1.0, std::fabs(c.optimum)));
        const double bound = vn_solution_double_objective_bound(solution, 0);
        if (c.minimize) {
          EXPECT_LE(bound, objective) << log;
        } else {
          EXPECT_GE(bound, objective) << log;
        }
        EXPECT_EQ(log.find("the bounds are withdrawn"), std::string::npos) << log;
      }
    }
  }
}

}  // namespace nlp_exact_point_solve_test
}  // namespace vorlan::test
