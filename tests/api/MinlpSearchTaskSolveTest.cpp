// The mixed-integer task in a solve through the C interface, beside the
// local search: on two threads each engine runs one task, and the bounds
// that reach the solution stay sound against a brute-force optimum.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/MinlpKnapsackSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_search_task_solve_test {

using minlp_knapsack_support::Knapsack;

class MinlpSearchTaskSolveTest : public ApiTest {};

TEST_F(MinlpSearchTaskSolveTest, TheLocalSearchAndTheMixedIntegerTaskShareTwoThreads) {
  std::mt19937 random(20261228);
  for (int instance = 0; instance < 3; ++instance) {
    const Knapsack k = Knapsack::draw(random, 8);
    SCOPED_TRACE(k.text());
    OptimizerPtr o = createOptimizer();
    const int value = k.build(o.get());
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_attrs_set_llong(params, "iterationLimit", 20000);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();

    VnAttributes* stats = vn_stats(o.get());
    EXPECT_TRUE(vn_attrs_is_defined(stats, "minlp.solinit.builderFeas"));  // the task ran
    EXPECT_TRUE(vn_attrs_is_defined(stats, "ls0.heuristic.nbMoves"));
    EXPECT_FALSE(vn_attrs_is_defined(stats, "ls1.heuristic.nbMoves"));  // no second search task
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
    const std::int64_t optimum = k.bruteForceOptimum();
    EXPECT_LE(vn_solution_int_value(solution, value), optimum);
    // A maximised objective: no published bound may cut the optimum off.
    EXPECT_GE(vn_solution_int_objective_bound(solution, 0), optimum);
  }
}

}  // namespace minlp_search_task_solve_test
}  // namespace vorlan::test
