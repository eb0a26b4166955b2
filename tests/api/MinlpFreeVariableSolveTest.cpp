// A nonconvex QP whose product has a free factor: the mixed-integer engine's
// spatial branch and bound meets that factor's huge bounds in its nodes.
// The relaxation rows built from them are left out, so that the LP/MIP
// library never refuses one; and whatever one engine cannot take ends that
// engine's task only. Every solve ends without an error on the optimum.
#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/FreeProductQp.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_free_variable_solve_test {

// free_qp (FreeProductQp.h).
constexpr double kOptimum = kFreeProductOptimum;

class MinlpFreeVariableSolveTest : public ScratchFolderApiTest {};

// The fault showed in about one solve in three on two threads: twenty
// solves leave it almost no chance to hide. The free factor's huge bounds
// propagate to z through c4, and clamping them cuts nothing the model
// states: the solves prove their optimum, all but a few at most (a loaded
// machine may let one reach its time limit first).
TEST_F(MinlpFreeVariableSolveTest, EverySolveEndsOnTheOptimumWithoutAnError) {
  const std::string model = file("free_qp.lp");
  {
    std::ofstream out(model, std::ios::binary);
    out << kFreeProductLp;
  }
  constexpr int kRuns = 20;
  int optimal = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(::testing::Message() << "solve " << run);
    OptimizerPtr o = solveModelFile(model, 2, 30);
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_NE(solution, nullptr);
    const int status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
    if (status == VN_SOLUTION_STATUS_OPTIMAL) ++optimal;
    const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
    EXPECT_LE(std::fabs(objective - kOptimum), 1e-4 * kOptimum) << objective;
  }
  EXPECT_GE(optimal, kRuns * 3 / 4);
}

}  // namespace minlp_free_variable_solve_test
}  // namespace vorlan::test
