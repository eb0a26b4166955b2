// The mixed-integer task in a solve through the C interface, beside the
// local search: on two threads each engine runs one task, and the bounds
// that reach the solution stay sound against a brute-force optimum; a stop
// during the solve of a large mixed knapsack ends it with a solution the
// model accepts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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

// A knapsack of 40,000 booleans and 20,000 items taken in a fraction (a
// float in [0, 1] each), maximised: large enough that the exact rows'
// vertex of the mixed-integer engine's points is a real LP. Returns the
// capacity constraint.
int buildMixedKnapsack(VnOptimizer* o) {
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> draw(1, 50);
  std::vector<int> weighted;
  std::vector<int> valued;
  std::int64_t total = 0;
  for (int i = 0; i < 60000; ++i) {
    const int x = i < 40000 ? vn_create_expression(o, VN_OPERATOR_BOOL)
                            : vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.0),
                                                     vn_create_double_constant(o, 1.0));
    const int weight = draw(random);
    total += weight;
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weight), x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, draw(random)), x));
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), static_cast<int>(weighted.size()));
  const int capacity = vn_create_expression_2(o, VN_OPERATOR_LEQ, weight,
                                              vn_create_int_constant(o, static_cast<int>(total / 2)));
  vn_add_constraint(o, capacity);
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), static_cast<int>(valued.size())),
                   VN_OBJECTIVE_MAXIMIZE);
  return capacity;
}

// Stops sent at moments over the solve (the first points, the engine's
// exact rows' vertex and its LP, the search), and a time limit, each end it
// with a solution the model accepts. The mixed-integer task, when it ran,
// answers the end: its objective's search records the stop (unless the
// solve was over first), and the polish of the answer at its end runs
// once, checking the model once per point at most (the answer and its
// vertex), whether it publishes the vertex or is cut off by the stop. The
// wall bound is a hang guard only: the limit behind a stop is 300 s.
TEST_F(MinlpSearchTaskSolveTest, AStopDuringALargeMixedKnapsackEndsTheSolveWithAnAcceptedSolution) {
  struct End {
    const char* label;
    double stopAfter;  // 0: the time limit ends the solve
    int timeLimit;
  };
  for (const End end : {End{"stop at 0.3 s", 0.3, 300}, End{"stop at 1 s", 1.0, 300}, End{"limit of 2 s", 0.0, 2}}) {
    SCOPED_TRACE(end.label);
    OptimizerPtr o = createOptimizer();
    const int capacity = buildMixedKnapsack(o.get());
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_attrs_set_int(params, "timeLimit", end.timeLimit);
    vn_close(o.get());
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
      if (end.stopAfter <= 0.0) return;
      while (!returned && vn_state(o.get()) != VN_STATE_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto at = std::chrono::steady_clock::now() + std::chrono::duration<double>(end.stopAfter);
      while (!returned && std::chrono::steady_clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!returned) vn_stop(o.get());
    });
    vn_solve(o.get());
    returned = true;
    stopper.join();
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
    EXPECT_FALSE(vn_solution_is_violated(solution, capacity));
    VnAttributes* stats = vn_stats(o.get());
    EXPECT_LT(vn_attrs_get_int(stats, "runningTime"), 150);
    // A stop that comes before the mixed-integer task has started leaves it
    // nothing to answer (its statistics are written when its run ends).
    if (!vn_attrs_is_defined(stats, "minlp.polish.runs")) continue;
    char searchStatus[32] = {};
    vn_attrs_get_string(stats, "minlp.bb.status", searchStatus, static_cast<int>(sizeof searchStatus));
    if (status != VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_STREQ(searchStatus, "TIME");
    }
    EXPECT_EQ(vn_attrs_get_llong(stats, "minlp.polish.runs"), 1);
    EXPECT_LE(vn_attrs_get_llong(stats, "minlp.polish.checks"), 2);
    EXPECT_LE(vn_attrs_get_llong(stats, "minlp.polish.published") + vn_attrs_get_llong(stats, "minlp.polish.cutOff"), 1);
  }
}

}  // namespace minlp_search_task_solve_test
}  // namespace vorlan::test
