// Prize-collecting routes solved by the local search through the C
// interface: one list of optional customers, the route's length from a
// matrix and the depot legs, minus the prizes of the customers it visits.
// Only the moves that add, remove or replace values can change which
// customers the route holds; the search reaches the optimum found by
// enumerating every ordered subset, and its move table lists them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_list_grow_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

struct Point {
  double x = 0;
  double y = 0;
};

// The depot first, then seven customers with their prizes.
const std::vector<Point> kPoints{{50, 50}, {30, 38}, {13, 92}, {50, 61}, {19, 11}, {8, 2}, {51, 70}, {90, 50}};
const std::vector<std::int64_t> kPrizes{50, 75, 20, 60, 25, 40, 65};

std::int64_t roundedDistance(Point a, Point b) {
  return static_cast<std::int64_t>(std::lround(std::hypot(a.x - b.x, a.y - b.y)));
}

// The route's cost: depot legs and the legs between customers (0 for the
// empty route), minus the prizes collected.
std::int64_t routeValue(const std::vector<int>& route) {
  std::int64_t value = 0;
  for (std::size_t i = 0; i < route.size(); ++i) {
    const Point here = kPoints[static_cast<std::size_t>(route[i]) + 1];
    const Point before = i == 0 ? kPoints[0] : kPoints[static_cast<std::size_t>(route[i - 1]) + 1];
    value += roundedDistance(before, here) - kPrizes[static_cast<std::size_t>(route[i])];
  }
  if (!route.empty()) value += roundedDistance(kPoints[static_cast<std::size_t>(route.back()) + 1], kPoints[0]);
  return value;
}

// Every ordered subset of the customers.
std::int64_t enumeratedOptimum() {
  const int n = static_cast<int>(kPrizes.size());
  std::int64_t best = 0;  // the empty route
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    std::vector<int> route;
    for (int v = 0; v < n; ++v) {
      if ((mask >> v) & 1u) route.push_back(v);
    }
    do {
      best = std::min(best, routeValue(route));
    } while (std::next_permutation(route.begin(), route.end()));
  }
  return best;
}

class LocalSearchListGrowSolveTest : public LocalSearchSolveFixture {
protected:
  int c(std::int64_t v) { return vn_create_int_constant(m_, v); }
  int e1(int op, int a) { return vn_create_expression_1(m_, op, a); }
  int e2(int op, int a, int b) { return vn_create_expression_2(m_, op, a, b); }
  int e3(int op, int a, int b, int d) { return vn_create_expression_3(m_, op, a, b, d); }

  VnOptimizer* m_ = nullptr;
};

TEST_F(LocalSearchListGrowSolveTest, PrizeCollectingRouteReachesTheEnumeratedOptimum) {
  const std::int64_t optimum = enumeratedOptimum();
  // Collecting every prize, or none, is not optimal: the search must choose.
  ASSERT_LT(optimum, 0);
  std::vector<int> all(kPrizes.size());
  std::iota(all.begin(), all.end(), 0);
  std::int64_t everyCustomer = std::numeric_limits<std::int64_t>::max();
  do {
    everyCustomer = std::min(everyCustomer, routeValue(all));
  } while (std::next_permutation(all.begin(), all.end()));
  ASSERT_GT(everyCustomer, optimum);

  OptimizerPtr o = searchOnly();
  m_ = o.get();
  vn_attrs_set_int(vn_params(m_), "lsVerbosity", 4);  // the move statistics go to the log
  const int n = static_cast<int>(kPrizes.size());
  std::vector<int> rows;
  std::vector<std::int64_t> out;
  std::vector<std::int64_t> in;
  for (int i = 1; i <= n; ++i) {
    std::vector<std::int64_t> row;
    for (int j = 1; j <= n; ++j) row.push_back(roundedDistance(kPoints[i], kPoints[j]));
    rows.push_back(vn_create_int_const_array(m_, row.data(), n));
    out.push_back(roundedDistance(kPoints[0], kPoints[i]));
    in.push_back(roundedDistance(kPoints[i], kPoints[0]));
  }
  const int matrix = vn_create_expression_n(m_, VN_OPERATOR_ARRAY, rows.data(), n);
  const int prizes = vn_create_int_const_array(m_, kPrizes.data(), n);
  const int depotOut = vn_create_int_const_array(m_, out.data(), n);
  const int depotIn = vn_create_int_const_array(m_, in.data(), n);
  const int x = e1(VN_OPERATOR_LIST, c(n));
  const int count = e1(VN_OPERATOR_COUNT, x);
  const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
  const int arc = e3(VN_OPERATOR_AT, matrix, e2(VN_OPERATOR_AT, x, e2(VN_OPERATOR_SUB, i, c(1))),
                     e2(VN_OPERATOR_AT, x, i));
  const int between = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, c(1), count), e2(VN_OPERATOR_LAMBDA_FUNCTION, i, arc));
  const int legs = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_AT, depotOut, e2(VN_OPERATOR_AT, x, c(0))),
                      e2(VN_OPERATOR_AT, depotIn, e2(VN_OPERATOR_AT, x, e2(VN_OPERATOR_SUB, count, c(1)))));
  const int length = e2(VN_OPERATOR_SUM, between, e3(VN_OPERATOR_IF, e2(VN_OPERATOR_GT, count, c(0)), legs, c(0)));
  const int a = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
  const int prize = e2(VN_OPERATOR_LAMBDA_FUNCTION, a, e2(VN_OPERATOR_AT, prizes, a));
  const int collected = e2(VN_OPERATOR_SUM, x, prize);
  const int objective = e2(VN_OPERATOR_SUB, length, collected);
  vn_add_objective(m_, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m_);
  // The search cannot prove the optimum: it stops once it reaches it.
  vn_set_int_objective_threshold(m_, 0, optimum);
  vn_solve(m_);
  expectNoError();
  EXPECT_GT(vn_attrs_get_llong(vn_stats(m_), "nbIterations"), 0) << log_;

  VnSolution* best = vn_best_solution(m_);
  ASSERT_GE(vn_solution_status(best), VN_SOLUTION_STATUS_FEASIBLE) << log_;
  EXPECT_EQ(vn_solution_int_value(best, objective), optimum) << log_;
  for (const char* name : {"1-MoveListAdd", "1-MoveListAddH", "1-MoveListAddT", "MoveListRemove1", "MoveListRemove1T",
                           "MoveListRemove1H", "MoveListReplaceRand_R1-2", "MoveListReplaceRand_IP1-1"}) {
    EXPECT_NE(log_.find(name), std::string::npos) << name << "\n" << log_;
  }
}

}  // namespace local_search_list_grow_solve_test
}  // namespace vorlan::test
