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

// How the model states the tour's length.
enum class Form {
  kCanonical,      // legs 1..n-1, then distance[tour[n - 1]][tour[0]]
  kReversed,       // legs 1..n-1, then distance[tour[0]][tour[n - 1]]
  kModuloN,        // sum(0...n, i => distance[tour[i]][tour[(i + 1) % n]])
  kModuloCount,    // the same with count(tour) as the divisor
  kModuloSkipping  // tour[(i + 2) % n]: not a walk along the tour
};

Result solve(const Matrix& d, Form form, int timeLimit, int vrpVerbosity = 1) {
  Result r;
  OptimizerPtr o = routingAlone(r, vrpVerbosity, timeLimit);
  CInterfaceWriter w{o.get()};
  const int n = static_cast<int>(d.size());
  std::vector<int> rows;
  for (const auto& row : d) rows.push_back(w.intArray(row));
  const int matrix = w.expression(VN_OPERATOR_ARRAY, rows);
  const int tour = w.expression(VN_OPERATOR_LIST, {w.constant(n)});
  const int count = w.expression(VN_OPERATOR_COUNT, {tour});
  w.constraint(w.expression(VN_OPERATOR_EQ, {count, w.constant(n)}));
  const auto at = [&](int a, int i) { return w.expression(VN_OPERATOR_AT, {a, i}); };
  const auto sumOver = [&](int lo, int hi, int arg, int body) {
    return w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_RANGE, {w.constant(lo), w.constant(hi)}),
                                          w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {arg, body})});
  };
  const int i = w.argument();
  int length = 0;
  if (form == Form::kCanonical || form == Form::kReversed) {
    const int leg = w.expression(VN_OPERATOR_AT,
                                 {matrix, at(tour, w.expression(VN_OPERATOR_SUB, {i, w.constant(1)})), at(tour, i)});
    const int legs = sumOver(1, n, i, leg);
    const int first = at(tour, w.constant(0));
    const int last = at(tour, w.constant(n - 1));
    const int closing = form == Form::kReversed ? w.expression(VN_OPERATOR_AT, {matrix, first, last})
                                                : w.expression(VN_OPERATOR_AT, {matrix, last, first});
    length = w.expression(VN_OPERATOR_SUM, {legs, closing});
  } else {
    const int step = w.constant(form == Form::kModuloSkipping ? 2 : 1);
    const int divisor = form == Form::kModuloCount ? count : w.constant(n);
    const int next = w.expression(VN_OPERATOR_MOD, {w.expression(VN_OPERATOR_SUM, {i, step}), divisor});
    length = sumOver(0, n, i, w.expression(VN_OPERATOR_AT, {matrix, at(tour, i), at(tour, next)}));
  }
  w.minimize(length);
  if (form == Form::kModuloSkipping) {
    // Declined: no engine takes the model and no value is there to read.
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    r.status = vn_solution_status(vn_best_solution(o.get()));
    return r;
  }
  solveInto(o.get(), length, r);
  return r;
}

class RoutingTourFormsTest : public ApiTest {};

// Every spelling of the closed tour on a symmetric matrix: the same
// status, value and bound as the canonical one, which is the enumerated
// optimum.
TEST_F(RoutingTourFormsTest, EverySpellingOfTheClosedTourSolvesLikeTheCanonicalOne) {
  const Matrix symmetric = randomMatrix(3, 8, 0);
  const std::int64_t optimum = bruteForce(symmetric, false);
  const Result canonical = solve(symmetric, Form::kCanonical, 60);
  ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
  ASSERT_EQ(canonical.value, optimum) << canonical.log;
  struct Case {
    const char* name;
    Form form;
  };
  for (const Case& c : {Case{"closing leg read backwards", Form::kReversed},
                        Case{"modulo n successor", Form::kModuloN},
                        Case{"modulo count successor", Form::kModuloCount}}) {
    SCOPED_TRACE(c.name);
    const Result r = solve(symmetric, c.form, 60);
    EXPECT_EQ(r.status, canonical.status) << r.log;
    EXPECT_EQ(r.value, canonical.value) << r.log;
    EXPECT_EQ(r.bound, canonical.bound) << r.log;
  }
}

// On an asymmetric matrix the modulo successor still states the tour in
// its own direction: the optimum of the canonical spelling.
TEST_F(RoutingTourFormsTest, TheModuloSuccessorKeepsTheTourDirectionOnAnAsymmetricMatrix) {
  const Matrix skewed = randomMatrix(5, 7, 30);
  const std::int64_t optimum = bruteForce(skewed, false);
  const Result r = solve(skewed, Form::kModuloCount, 60);
  ASSERT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
  EXPECT_EQ(r.value, optimum) << r.log;
  EXPECT_EQ(r.bound, optimum) << r.log;
}

// A modulo that is not the next position, (i + 2) % n, is no walk along
// the tour: the detector declines it, and its report says which position
// stopped it. No optimum is claimed.
TEST_F(RoutingTourFormsTest, AModuloSkippingAPositionIsDeclinedAndReported) {
  const Matrix symmetric = randomMatrix(3, 7, 0);
  const Result r = solve(symmetric, Form::kModuloSkipping, 3, 2);
  EXPECT_NE(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
  EXPECT_NE(r.log.find("Detector has not found tsp or vrp structure"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("the position (i + 2) % 7 stopped it, its dividend is not the index plus one"), std::string::npos)
      << r.log;
}

TEST_F(RoutingTourFormsTest, TheClosingLegReadBackwardsIsAnotherCostOnAnAsymmetricMatrix) {
  // Legs up the indices cost 30 more: the closing leg read backwards is
  // another cost than the tour's. Whatever the engine proves, it claims
  // no bound above the enumerated optimum of the model as written.
  const Matrix skewed = randomMatrix(3, 8, 30);
  const std::int64_t skewedOptimum = bruteForce(skewed, true);
  const Result r = solve(skewed, Form::kReversed, 3);
  EXPECT_LE(r.bound, skewedOptimum) << r.log;
  if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(r.value, skewedOptimum) << r.log;
  }
}

}  // namespace routing_tour_forms_test
}  // namespace vorlan::test
