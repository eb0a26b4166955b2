// The mixed-integer engine searching beside the local search, through the
// C interface: its proven bound closes the gap of small knapsacks, whose
// optimum enumeration gives: the bound of the solution is the optimum.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "api/ApiTestSupport.h"
#include "api/MinlpKnapsackSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_engine_solve_test {

using minlp_knapsack_support::Knapsack;

class MinlpEngineSolveTest : public ApiTest {};

TEST_F(MinlpEngineSolveTest, TheEngineProvesTheOptimumOfSmallKnapsacks) {
  std::mt19937 random(20261229);
  for (int instance = 0; instance < 5; ++instance) {
    const Knapsack k = Knapsack::draw(random, 10);
    SCOPED_TRACE(k.text());
    OptimizerPtr o = createOptimizer();
    const int value = k.build(o.get());
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_attrs_set_int(params, "timeLimit", kProofAllowance);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const std::int64_t optimum = k.bruteForceOptimum();
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(vn_solution_int_value(solution, value), optimum);
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum);
  }
}

}  // namespace minlp_engine_solve_test
}  // namespace vorlan::test
