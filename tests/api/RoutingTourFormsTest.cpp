// A tour's closing leg written either way round, solved through the C
// interface by the routing engine alone: distance[tour[n - 1]][tour[0]]
// (the canonical spelling) or distance[tour[0]][tour[n - 1]]. On a
// symmetric matrix both state the same tour and give the same status,
// value and bound; on an asymmetric one the reversed leg is another cost,
// which the detector does not read as the closing arc: no optimum is
// claimed from a tour it does not state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CInterfaceWriter.h"
#include "api/RoutingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_tour_forms_test {

using routing_solve_support::Result;
using routing_solve_support::routingAlone;
using routing_solve_support::solveInto;

using Matrix = std::vector<std::vector<std::int64_t>>;

// Rounded Euclidean distances between random points; with `skew`, each
// leg from a lower to a higher index costs that much more.
Matrix randomMatrix(std::uint32_t seed, int n, std::int64_t skew) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, 100);
  std::vector<std::pair<int, int>> p;
  for (int i = 0; i < n; ++i) p.emplace_back(coordinate(random), coordinate(random));
  Matrix d(n, std::vector<std::int64_t>(n, 0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == j) continue;
      d[i][j] = std::llround(std::hypot(p[i].first - p[j].first, p[i].second - p[j].second)) + (i < j ? skew : 0);
    }
  }
  return d;
}

// The shortest value of the model's tour length over every order: the
// legs in order, then the closing leg as written.
std::int64_t bruteForce(const Matrix& d, bool reversed) {
  const int n = static_cast<int>(d.size());
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = -1;
  do {
    std::int64_t length = reversed ? d[order[0]][order[n - 1]] : d[order[n - 1]][order[0]];
    for (int i = 1; i < n; ++i) length += d[order[i - 1]][order[i]];
    if (best < 0 || length < best) best = length;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

Result solve(const Matrix& d, bool reversed, int timeLimit) {
  Result r;
  OptimizerPtr o = routingAlone(r, 1, timeLimit);
  CInterfaceWriter w{o.get()};
  const int n = static_cast<int>(d.size());
  std::vector<int> rows;
  for (const auto& row : d) rows.push_back(w.intArray(row));
  const int matrix = w.expression(VN_OPERATOR_ARRAY, rows);
  const int tour = w.expression(VN_OPERATOR_LIST, {w.constant(n)});
  w.constraint(w.expression(VN_OPERATOR_EQ, {w.expression(VN_OPERATOR_COUNT, {tour}), w.constant(n)}));
  const auto at = [&](int a, int i) { return w.expression(VN_OPERATOR_AT, {a, i}); };
  const int i = w.argument();
  const int leg = w.expression(VN_OPERATOR_AT,
                               {matrix, at(tour, w.expression(VN_OPERATOR_SUB, {i, w.constant(1)})), at(tour, i)});
  const int legs = w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_RANGE, {w.constant(1), w.constant(n)}),
                                                  w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {i, leg})});
  const int first = at(tour, w.constant(0));
  const int last = at(tour, w.constant(n - 1));
  const int closing = reversed ? w.expression(VN_OPERATOR_AT, {matrix, first, last})
                               : w.expression(VN_OPERATOR_AT, {matrix, last, first});
  const int length = w.expression(VN_OPERATOR_SUM, {legs, closing});
  w.minimize(length);
  solveInto(o.get(), length, r);
  return r;
}

class RoutingTourFormsTest : public ApiTest {};

TEST_F(RoutingTourFormsTest, TheClosingLegReadBackwardsClosesTheTourOnASymmetricMatrixOnly) {
  const Matrix symmetric = randomMatrix(3, 8, 0);
  const std::int64_t optimum = bruteForce(symmetric, false);
  const Result canonical = solve(symmetric, false, 60);
  ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
  ASSERT_EQ(canonical.value, optimum) << canonical.log;
  const Result backwards = solve(symmetric, true, 60);
  EXPECT_EQ(backwards.status, canonical.status) << backwards.log;
  EXPECT_EQ(backwards.value, canonical.value) << backwards.log;
  EXPECT_EQ(backwards.bound, canonical.bound) << backwards.log;

  // Legs up the indices cost 30 more: the closing leg read backwards is
  // another cost than the tour's. Whatever the engine proves, it claims
  // no bound above the enumerated optimum of the model as written.
  const Matrix skewed = randomMatrix(3, 8, 30);
  const std::int64_t skewedOptimum = bruteForce(skewed, true);
  const Result r = solve(skewed, true, 3);
  EXPECT_LE(r.bound, skewedOptimum) << r.log;
  if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(r.value, skewedOptimum) << r.log;
  }
}

}  // namespace routing_tour_forms_test
}  // namespace vorlan::test
