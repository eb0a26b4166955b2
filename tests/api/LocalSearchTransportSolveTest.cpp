// An integer transport problem solved by the local search alone, as a host
// sees it through libvorlan.so: two sources of supplies 5 and 7, three sinks
// of demands 4, 4 and 4 held by equalities, unit costs [[4, 6, 9], [5, 3,
// 8]], the total cost minimized. Its optimum, 61, is also found by
// enumerating every shipment plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_transport_solve_test {

using local_search_solve_support::appendToLog;

constexpr int kSources = 2;
constexpr int kSinks = 3;
constexpr std::int64_t kSupply[kSources] = {5, 7};
constexpr std::int64_t kDemand[kSinks] = {4, 4, 4};
constexpr std::int64_t kCost[kSources][kSinks] = {{4, 6, 9}, {5, 3, 8}};

// The least cost over every plan x[i][j] in [0, supply i] that meets the
// supplies (at most) and the demands (exactly).
std::int64_t enumeratedOptimum() {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::int64_t x[kSources][kSinks] = {};
  // Row 0 is chosen freely; row 1 is then fixed by the demands.
  for (x[0][0] = 0; x[0][0] <= kSupply[0]; ++x[0][0]) {
    for (x[0][1] = 0; x[0][1] <= kSupply[0]; ++x[0][1]) {
      for (x[0][2] = 0; x[0][2] <= kSupply[0]; ++x[0][2]) {
        if (x[0][0] + x[0][1] + x[0][2] > kSupply[0]) continue;
        std::int64_t shipped = 0;
        bool feasible = true;
        for (int j = 0; j < kSinks; ++j) {
          x[1][j] = kDemand[j] - x[0][j];
          feasible = feasible && x[1][j] >= 0;
          shipped += x[1][j];
        }
        if (!feasible || shipped > kSupply[1]) continue;
        std::int64_t cost = 0;
        for (int i = 0; i < kSources; ++i) {
          for (int j = 0; j < kSinks; ++j) cost += kCost[i][j] * x[i][j];
        }
        best = std::min(best, cost);
      }
    }
  }
  return best;
}

struct TargetingCase {
  const char* label;
  int level;  // "targetingLevel"; -1 leaves the default
};

void PrintTo(const TargetingCase& c, std::ostream* os) { *os << c.label; }

class LocalSearchTransportSolveTest : public ApiTest, public ::testing::WithParamInterface<TargetingCase> {
protected:
  std::string log_;
};

TEST_P(LocalSearchTransportSolveTest, TheSearchReachesTheLeastCost) {
  ASSERT_EQ(enumeratedOptimum(), 61);
  const TargetingCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "timeLimit", 5);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "lsVerbosity", 4);  // the move statistics go to the log
  vn_attrs_set_int(params, "minlp", 0);  // the search alone: the mixed-integer engine would prove 61 itself
  if (c.level >= 0) vn_attrs_set_int(params, "targetingLevel", c.level);
  vn_set_log_writer(m, appendToLog, &log_, 0);

  int x[kSources][kSinks];
  int costTerms[kSources * kSinks];
  for (int i = 0; i < kSources; ++i) {
    for (int j = 0; j < kSinks; ++j) {
      x[i][j] = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0),
                                       vn_create_int_constant(m, kSupply[i]));
      costTerms[i * kSinks + j] =
          vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, kCost[i][j]), x[i][j]);
    }
    const int shipped = vn_create_expression_n(m, VN_OPERATOR_SUM, x[i], kSinks);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, shipped, vn_create_int_constant(m, kSupply[i])));
  }
  for (int j = 0; j < kSinks; ++j) {
    const int column[kSources] = {x[0][j], x[1][j]};
    const int received = vn_create_expression_n(m, VN_OPERATOR_SUM, column, kSources);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, received, vn_create_int_constant(m, kDemand[j])));
  }
  const int cost = vn_create_expression_n(m, VN_OPERATOR_SUM, costTerms, kSources * kSinks);
  vn_add_objective(m, cost, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  // The search cannot prove the optimum: it stops once it reaches it.
  vn_set_int_objective_threshold(m, 0, 61);
  vn_solve(m);
  expectNoError();

  EXPECT_GT(vn_attrs_get_llong(vn_stats(m), "nbIterations"), 0) << log_;
  // The pool of the search holds the chain moves over the integer sums.
  EXPECT_NE(log_.find(" 2-ChainPathInt "), std::string::npos) << log_;
  VnSolution* best = vn_best_solution(m);
  EXPECT_GE(vn_solution_status(best), VN_SOLUTION_STATUS_FEASIBLE) << log_;
  EXPECT_EQ(vn_solution_int_value(best, cost), 61) << log_;
  // The plan itself meets every supply and demand.
  for (int i = 0; i < kSources; ++i) {
    std::int64_t shipped = 0;
    for (int j = 0; j < kSinks; ++j) shipped += vn_solution_int_value(best, x[i][j]);
    EXPECT_LE(shipped, kSupply[i]) << "source " << i;
  }
  for (int j = 0; j < kSinks; ++j) {
    EXPECT_EQ(vn_solution_int_value(best, x[0][j]) + vn_solution_int_value(best, x[1][j]), kDemand[j])
        << "sink " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(TargetingLevels, LocalSearchTransportSolveTest,
                         ::testing::Values(TargetingCase{"default", -1}, TargetingCase{"none", 0},
                                           TargetingCase{"always", 10}),
                         [](const ::testing::TestParamInfo<TargetingCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace local_search_transport_solve_test
}  // namespace vorlan::test
