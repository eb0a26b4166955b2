// Solves of models built on minima, maxima and float sums, run by the local
// search as a host sees them through libvorlan.so: a smallest maximum under
// a covering sum, and a knapsack whose values are floats against its
// integer twin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "core/RandomGenerator.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_nary_solve_test {

using local_search_solve_support::intDecision;
using local_search_solve_support::LocalSearchSolveFixture;

class LocalSearchNarySolveTest : public LocalSearchSolveFixture {};

// minimize max(x, y, z) (or -min(-x, -y, -z)) with x + y + z >= 10 and
// x, y, z in [0, 10]: 4, with the extremum kept by the local search.
struct ExtremumCase {
  const char* label;
  bool throughMinimum;
};

class LocalSearchExtremumSolveTest : public LocalSearchSolveFixture,
                                     public ::testing::WithParamInterface<ExtremumCase> {};

TEST_P(LocalSearchExtremumSolveTest, TheSmallestMaximumOfACoveringSumIsFound) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "verbosity", 17);
  const int x[3] = {intDecision(m, 0, 10), intDecision(m, 0, 10), intDecision(m, 0, 10)};
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_n(m, VN_OPERATOR_SUM, x, 3),
                                              vn_create_int_constant(m, 10)));
  int objective = 0;
  if (GetParam().throughMinimum) {
    int negated[3];
    for (int i = 0; i < 3; ++i) {
      negated[i] = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, -1), x[i]);
    }
    objective = vn_create_expression_n(m, VN_OPERATOR_MIN, negated, 3);
    vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  } else {
    objective = vn_create_expression_n(m, VN_OPERATOR_MAX, x, 3);
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  }
  VnSolution* solution = solve(m);
  EXPECT_EQ(vn_solution_int_value(solution, objective), GetParam().throughMinimum ? -4 : 4) << log_;
  std::int64_t total = 0;
  for (int i = 0; i < 3; ++i) total += vn_solution_int_value(solution, x[i]);
  EXPECT_GE(total, 10);
}

INSTANTIATE_TEST_SUITE_P(Extrema, LocalSearchExtremumSolveTest,
                         ::testing::Values(ExtremumCase{"max", false}, ExtremumCase{"min", true}),
                         [](const ::testing::TestParamInfo<ExtremumCase>& info) {
                           return std::string(info.param.label);
                         });

// A knapsack of 14 items: weights 1 to 20, capacity half their total, values
// v in [1, 99]; its twin weighs the same items with values v / 10 (0.1 to
// 9.9). The best value of the integer knapsack comes from the dynamic
// programme; the local search reaches it on both, the float one divided by
// 10 within 1e-9.
struct Knapsack {
  std::vector<std::int64_t> weights;
  std::vector<std::int64_t> values;
  std::int64_t capacity = 0;
};

Knapsack randomKnapsack(std::uint32_t seed) {
  RandomGenerator rng(seed);
  Knapsack k;
  std::int64_t total = 0;
  for (int i = 0; i < 14; ++i) {
    k.weights.push_back(1 + static_cast<std::int64_t>(rng.below(20)));
    k.values.push_back(1 + static_cast<std::int64_t>(rng.below(99)));
    total += k.weights.back();
  }
  k.capacity = total / 2;
  return k;
}

std::int64_t bestValue(const Knapsack& k) {
  std::vector<std::int64_t> best(static_cast<std::size_t>(k.capacity) + 1, 0);
  for (std::size_t i = 0; i < k.weights.size(); ++i) {
    for (std::int64_t c = k.capacity; c >= k.weights[i]; --c) {
      best[static_cast<std::size_t>(c)] =
          std::max(best[static_cast<std::size_t>(c)], best[static_cast<std::size_t>(c - k.weights[i])] + k.values[i]);
    }
  }
  return best.back();
}

// Builds the knapsack in `m` with float values when `floatValues`; returns
// the objective.
int buildKnapsack(VnOptimizer* m, const Knapsack& k, bool floatValues) {
  std::vector<int> weighted;
  std::vector<int> valued;
  for (std::size_t i = 0; i < k.weights.size(); ++i) {
    const int x = vn_create_expression(m, VN_OPERATOR_BOOL);
    weighted.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, k.weights[i]), x));
    const int value = floatValues ? vn_create_double_constant(m, static_cast<double>(k.values[i]) / 10.0)
                                  : vn_create_int_constant(m, k.values[i]);
    valued.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, value, x));
  }
  const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, weighted.data(), static_cast<int>(weighted.size()));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, load, vn_create_int_constant(m, k.capacity)));
  const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, valued.data(), static_cast<int>(valued.size()));
  vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  return objective;
}

TEST_F(LocalSearchNarySolveTest, AKnapsackOfFloatValuesReachesItsIntegerTwinsOptimumDividedByTen) {
  for (const std::uint32_t seed : {3u, 17u, 2026u}) {
    const Knapsack k = randomKnapsack(seed);
    const std::int64_t optimum = bestValue(k);
    OptimizerPtr twin = searchOnly();
    const int twinObjective = buildKnapsack(twin.get(), k, false);
    EXPECT_EQ(vn_solution_int_value(solve(twin.get()), twinObjective), optimum) << "seed " << seed << "\n" << log_;
    log_.clear();
    OptimizerPtr o = searchOnly();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 17);
    const int objective = buildKnapsack(o.get(), k, true);
    const double reached = vn_solution_double_value(solve(o.get()), objective);
    EXPECT_NEAR(reached, static_cast<double>(optimum) / 10.0, 1e-9) << "seed " << seed << "\n" << log_;
    log_.clear();
  }
}

}  // namespace local_search_nary_solve_test
}  // namespace vorlan::test
