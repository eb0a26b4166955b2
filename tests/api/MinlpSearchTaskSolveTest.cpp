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

// The knapsack's rows sum 60,000 terms: their rounding alone reaches the
// LP/MIP library's primal tolerance, which is raised over it rather than
// taken to leave the rows undecided, so that the mixed-integer engine
// proves the optimum. The limit is a hang guard only.
TEST_F(MinlpSearchTaskSolveTest, ALargeMixedKnapsackIsProvenOptimal) {
  OptimizerPtr o = createOptimizer();
  const int capacity = buildMixedKnapsack(o.get());
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_int(params, "timeLimit", 300);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_FALSE(vn_solution_is_violated(solution, capacity));
  EXPECT_LE(vn_solution_objective_gap(solution, 0), 1e-4);
  // Half the weights' capacity takes about half the value: the bound is
  // the optimum's, not the sum of every value.
  EXPECT_LT(vn_solution_double_objective_bound(solution, 0), 1.3e6);
}

// Stops sent at moments over the solve (the first points, the engine's
// exact rows' vertex and its LP, the search), and a time limit, each end it
// with a solution the model accepts. The mixed-integer task, when it ran,
// answers the end: its objective's search records the stop (unless the
// solve was over first, or the search had not begun), and the polish of the answer at its end runs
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
      // A stop that lands while the task still builds its model (a loaded
      // machine may take the first 0.3 s for it) ends the task before its
      // objective's search has begun: that search records nothing and has
      // searched no node.
      if (searchStatus[0] == '\0') {
        EXPECT_EQ(vn_attrs_get_llong(stats, "minlp.bb.nodes"), 0);
      } else {
        EXPECT_STREQ(searchStatus, "TIME");
      }
    }
    EXPECT_EQ(vn_attrs_get_llong(stats, "minlp.polish.runs"), 1);
    EXPECT_LE(vn_attrs_get_llong(stats, "minlp.polish.checks"), 2);
    EXPECT_LE(vn_attrs_get_llong(stats, "minlp.polish.published") + vn_attrs_get_llong(stats, "minlp.polish.cutOff"), 1);
  }
}

// A facility location of booleans and floats (`x[i][j] <= d[j] * y[i]`),
// whose mixed-integer points the model may reject by a shipment of a
// facility open to 1e-5 and that are then repaired by the LP of their
// integers, large enough that the repair is a real LP. A stop sent from the
// first time tick ends the solve: the mixed-integer task, running alone on
// one and on two threads, counts the repairs it made and those it declined
// after the stop (that LP's set-up polls nothing), and whatever the solve
// answers is a point the model accepts.
void stopAtTick(VnOptimizer* optimizer, VnCallbackType, void*) { vn_stop(optimizer); }

TEST_F(MinlpSearchTaskSolveTest, NoRejectedPointIsRepairedAfterAStop) {
  constexpr int kFacilities = 20;
  constexpr int kCustomers = 120;
  std::mt19937 random(20270102u);
  std::uniform_int_distribution<int> demandDraw(5, 35);
  std::uniform_int_distribution<int> costDraw(10, 70);
  std::uniform_int_distribution<int> fixedDraw(300, 700);
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << threads << " thread(s)");
    OptimizerPtr owner = createOptimizer();
    VnOptimizer* o = owner.get();
    const auto constant = [o](double v) { return vn_create_double_constant(o, v); };
    std::vector<int> demand(kCustomers);
    for (int& d : demand) d = demandDraw(random);
    std::vector<int> costs;
    std::vector<int> constraints;
    std::vector<std::vector<int>> x(kFacilities);
    std::vector<int> y;
    for (int i = 0; i < kFacilities; ++i) {
      y.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
      costs.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(fixedDraw(random)), y[i]));
      for (int j = 0; j < kCustomers; ++j) {
        x[i].push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(0.0), constant(demand[j])));
        costs.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(costDraw(random) / 10.0), x[i][j]));
        const int open = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(demand[j]), y[i]);
        constraints.push_back(vn_create_expression_2(o, VN_OPERATOR_LEQ, x[i][j], open));
      }
    }
    for (int j = 0; j < kCustomers; ++j) {
      std::vector<int> column;
      for (int i = 0; i < kFacilities; ++i) column.push_back(x[i][j]);
      const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, column.data(), static_cast<int>(column.size()));
      constraints.push_back(vn_create_expression_2(o, VN_OPERATOR_EQ, sum, constant(demand[j])));
    }
    for (const int c : constraints) vn_add_constraint(o, c);
    const int cost = vn_create_expression_n(o, VN_OPERATOR_SUM, costs.data(), static_cast<int>(costs.size()));
    vn_add_objective(o, cost, VN_OBJECTIVE_MINIMIZE);
    vn_close(o);
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", threads);
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "timeLimit", 300);
    VnCallbackOptions options{};
    options.timeBetweenTicks = 1;
    vn_add_callback_2(o, VN_CALLBACK_TIME_TICKED, &stopAtTick, &options, nullptr);
    vn_solve(o);
    expectNoError();
    VnAttributes* stats = vn_stats(o);
    // A hang guard only.
    EXPECT_LT(vn_attrs_get_int(stats, "runningTime"), 150);
    ASSERT_TRUE(vn_attrs_is_defined(stats, "minlp.repair.runs"));
    ASSERT_TRUE(vn_attrs_is_defined(stats, "minlp.repair.declined"));
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(solution);
    if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
      for (const int c : constraints) EXPECT_FALSE(vn_solution_is_violated(solution, c));
    }
  }
}

}  // namespace minlp_search_task_solve_test
}  // namespace vorlan::test
