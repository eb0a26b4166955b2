// A fixed-charge transport solved by the local search through libvorlan.so:
// three plants ship to four customers along float flows, each arc opened by
// a boolean at a fixed cost. The search detects the min-cost flow inside the
// model and re-optimises it with the network simplex; the mixed-integer
// engine, run alone on the same model, proves the optimum it must reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_flow_solve_test {

using local_search_solve_support::appendToLog;

constexpr int kPlants = 3;
constexpr int kCustomers = 4;
constexpr double kSupply[kPlants] = {20, 25, 15};
constexpr double kDemand[kCustomers] = {10, 15, 12, 13};
constexpr double kUnitCost[kPlants][kCustomers] = {{4, 6, 9, 5}, {7, 3, 4, 8}, {5, 8, 3, 2}};
constexpr double kFixedCost[kPlants][kCustomers] = {{30, 25, 40, 35}, {20, 30, 25, 45}, {35, 40, 20, 30}};

struct Transport {
  int flow[kPlants][kCustomers];
  int open[kPlants][kCustomers];
  int cost;
};

int constant(VnOptimizer* o, double v) { return vn_create_double_constant(o, v); }

Transport buildTransport(VnOptimizer* o) {
  Transport t{};
  std::vector<int> costTerms;
  for (int i = 0; i < kPlants; ++i) {
    for (int j = 0; j < kCustomers; ++j) {
      const double capacity = std::min(kSupply[i], kDemand[j]);
      t.flow[i][j] = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(o, 0), constant(o, capacity));
      t.open[i][j] = vn_create_expression(o, VN_OPERATOR_BOOL);
      const int room = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, capacity), t.open[i][j]);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, t.flow[i][j], room));
      costTerms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, kUnitCost[i][j]), t.flow[i][j]));
      costTerms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, kFixedCost[i][j]), t.open[i][j]));
    }
  }
  for (int i = 0; i < kPlants; ++i) {
    const int shipped = vn_create_expression_n(o, VN_OPERATOR_SUM, t.flow[i], kCustomers);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, shipped, constant(o, kSupply[i])));
  }
  for (int j = 0; j < kCustomers; ++j) {
    int column[kPlants];
    for (int i = 0; i < kPlants; ++i) column[i] = t.flow[i][j];
    const int received = vn_create_expression_n(o, VN_OPERATOR_SUM, column, kPlants);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, received, constant(o, kDemand[j])));
  }
  t.cost = vn_create_expression_n(o, VN_OPERATOR_SUM, costTerms.data(), static_cast<int>(costTerms.size()));
  vn_add_objective(o, t.cost, VN_OBJECTIVE_MINIMIZE);
  return t;
}

class LocalSearchFlowSolveTest : public ApiTest {
protected:
  // The optimum the mixed-integer engine proves alone.
  double provenOptimum() {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "timeLimit", 30);
    const Transport t = buildTransport(o.get());
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* best = vn_best_solution(o.get());
    EXPECT_EQ(vn_solution_status(best), VN_SOLUTION_STATUS_OPTIMAL);
    return vn_solution_double_value(best, t.cost);
  }

  std::string log_;
};

TEST_F(LocalSearchFlowSolveTest, TheFlowMovesReachTheProvenOptimum) {
  const double optimum = provenOptimum();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "timeLimit", 5);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "lsVerbosity", 4);  // the move statistics go to the log
  vn_attrs_set_int(params, "minlp", 0);        // the search alone
  vn_attrs_set_int(params, "floatsRepairEnabled", 0);  // the flows come from the flow moves only
  vn_set_log_writer(m, appendToLog, &log_, 0);
  const Transport t = buildTransport(m);
  vn_close(m);
  // The mixed-integer engine's optimum may lie inside the model's comparison
  // tolerance (a relative 2e-6) below the exact one the flows reach.
  const double tolerance = 2e-6 * std::abs(optimum) + 1e-6;
  vn_set_double_objective_threshold(m, 0, optimum + tolerance);
  vn_solve(m);
  expectNoError();

  EXPECT_NE(log_.find(" flowRes_Arc_none "), std::string::npos) << log_;
  VnSolution* best = vn_best_solution(m);
  ASSERT_GE(vn_solution_status(best), VN_SOLUTION_STATUS_FEASIBLE) << log_;
  EXPECT_NEAR(vn_solution_double_value(best, t.cost), optimum, tolerance) << log_;
  // The flows the search returns meet every demand within the supplies and
  // pass only through open arcs, under the model's own tolerance: the solve
  // ends on the first solution the model accepts at the threshold, which
  // may lie at the tolerance's edge.
  for (int j = 0; j < kCustomers; ++j) {
    double received = 0;
    for (int i = 0; i < kPlants; ++i) received += vn_solution_double_value(best, t.flow[i][j]);
    EXPECT_NEAR(received, kDemand[j], 2e-6 * kDemand[j] + 1e-6) << "customer " << j;
  }
  for (int i = 0; i < kPlants; ++i) {
    double shipped = 0;
    for (int j = 0; j < kCustomers; ++j) {
      const double x = vn_solution_double_value(best, t.flow[i][j]);
      shipped += x;
      if (vn_solution_int_value(best, t.open[i][j]) == 0) {
        EXPECT_LE(x, 1e-9) << "arc " << i << "-" << j;
      }
    }
    EXPECT_LE(shipped, kSupply[i] * (1 + 2e-6) + 1e-6) << "plant " << i;
  }
}

}  // namespace local_search_flow_solve_test
}  // namespace vorlan::test
