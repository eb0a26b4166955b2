// Two routes sharing seven stops solved by the local search through the C
// interface: along each route a load accumulates the weights of the stops
// and drops to 0 at a depot stop (values 0 and 1), and the cost is the sum
// of the loads carried at every stop, plus a fixed cost per stop that
// differs between the routes. The search reaches the optimum found by
// enumerating every pair of routes, and the moves that cut lists at reset
// values are in its pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_resets_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

const std::vector<std::int64_t> kWeights{0, 0, 7, 3, 5, 2, 4};
const std::vector<std::int64_t> kStopCost{3, 5};  // per stop on route 0, route 1

bool isDepot(std::int64_t v) { return v <= 1; }

std::int64_t routeCost(const std::vector<int>& route, std::size_t r) {
  std::int64_t load = 0;
  std::int64_t cost = 0;
  for (const int v : route) {
    load = isDepot(v) ? 0 : load + kWeights[static_cast<std::size_t>(v)];
    cost += load + kStopCost[r];
  }
  return cost;
}

// Every split of the stops over the two routes, every order of each.
std::int64_t enumeratedOptimum() {
  const int n = static_cast<int>(kWeights.size());
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    std::vector<int> routes[2];
    for (int v = 0; v < n; ++v) routes[(mask >> v) & 1u].push_back(v);
    std::int64_t total = 0;
    for (std::size_t r = 0; r < 2; ++r) {
      std::int64_t bestRoute = std::numeric_limits<std::int64_t>::max();
      std::sort(routes[r].begin(), routes[r].end());
      do {
        bestRoute = std::min(bestRoute, routeCost(routes[r], r));
      } while (std::next_permutation(routes[r].begin(), routes[r].end()));
      total += bestRoute;
    }
    best = std::min(best, total);
  }
  return best;
}

class LocalSearchResetsSolveTest : public LocalSearchSolveFixture {
protected:
  int c(std::int64_t v) { return vn_create_int_constant(m_, v); }
  int e1(int op, int a) { return vn_create_expression_1(m_, op, a); }
  int e2(int op, int a, int b) { return vn_create_expression_2(m_, op, a, b); }
  int e3(int op, int a, int b, int d) { return vn_create_expression_3(m_, op, a, b, d); }

  VnOptimizer* m_ = nullptr;
};

TEST_F(LocalSearchResetsSolveTest, RoutesWithDepotResetsReachTheEnumeratedOptimum) {
  const std::int64_t optimum = enumeratedOptimum();
  OptimizerPtr o = searchOnly();
  m_ = o.get();
  VnAttributes* params = vn_params(m_);
  vn_attrs_set_int(params, "lsVerbosity", 4);  // the structures and move statistics go to the log
  vn_attrs_set_llong(params, "iterationLimit", 200000);
  const int n = static_cast<int>(kWeights.size());
  const int weights = vn_create_int_const_array(m_, kWeights.data(), n);
  std::vector<int> lists;
  std::vector<int> costs;
  for (std::size_t r = 0; r < 2; ++r) {
    const int list = e1(VN_OPERATOR_LIST, c(n));
    lists.push_back(list);
    const int count = e1(VN_OPERATOR_COUNT, list);
    // load = array(range(0, count), (i, p) => if(L[i] <= 1, 0, p + w[L[i]]))
    const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int p = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int stop = e2(VN_OPERATOR_AT, list, i);
    const int body = e3(VN_OPERATOR_IF, e2(VN_OPERATOR_LEQ, stop, c(1)), c(0),
                        e2(VN_OPERATOR_SUM, p, e2(VN_OPERATOR_AT, weights, e2(VN_OPERATOR_AT, list, i))));
    const int operands[] = {i, p, body};
    const int step = vn_create_expression_n(m_, VN_OPERATOR_LAMBDA_FUNCTION, operands, 3);
    const int load = e2(VN_OPERATOR_ARRAY, e2(VN_OPERATOR_RANGE, c(0), count), step);
    const int j = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int carried = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, c(0), count),
                           e2(VN_OPERATOR_LAMBDA_FUNCTION, j, e2(VN_OPERATOR_AT, load, j)));
    costs.push_back(e2(VN_OPERATOR_SUM, carried, e2(VN_OPERATOR_PROD, c(kStopCost[r]), count)));
  }
  vn_add_constraint(m_, vn_create_expression_n(m_, VN_OPERATOR_PARTITION, lists.data(), 2));
  const int objective = e2(VN_OPERATOR_SUM, costs[0], costs[1]);
  vn_add_objective(m_, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m_);
  // The search cannot prove the optimum: it stops once it reaches it.
  vn_set_int_objective_threshold(m_, 0, optimum);
  vn_solve(m_);
  expectNoError();

  VnSolution* best = vn_best_solution(m_);
  ASSERT_GE(vn_solution_status(best), VN_SOLUTION_STATUS_FEASIBLE) << log_;
  EXPECT_EQ(vn_solution_int_value(best, objective), optimum) << log_;
  EXPECT_NE(log_.find("[ResetsFixedFields]"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Number of resets structures detected: 2"), std::string::npos) << log_;
  for (const char* name : {"MoveListResetIntervalSwap", "MoveListIntervalSwap"}) {
    EXPECT_NE(log_.find(name), std::string::npos) << name << "\n" << log_;
  }
}

}  // namespace local_search_resets_solve_test
}  // namespace vorlan::test
