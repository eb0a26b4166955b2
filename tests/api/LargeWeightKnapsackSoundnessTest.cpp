// Knapsacks of one or two capacity rows whose weights and values are drawn
// log-uniformly from 1 to 1e9, built through the C interface with integer
// constants and solved with 1 and 4 threads, with the default engines and
// with the local search off. Each is held against its exact optimum, found
// by enumerating every subset of its 12 to 16 items in 64-bit integers: the
// published point holds every row exactly, its value is the one the point
// gives and at most the optimum, the bound is never below the optimum, and
// a solve that ends optimal ends at the optimum.
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/MultiRowKnapsack.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace large_weight_knapsack_soundness_test {

using Knapsack = MultiRowKnapsack;

// Magnitudes spread over every decade from 1 to 1e9, as weights and values
// of knapsacks read from LP files are.
std::int64_t drawMagnitude(std::mt19937_64& random) {
  std::uniform_real_distribution<double> exponent(0.0, 9.0);
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(std::pow(10.0, exponent(random)))));
}

Knapsack drawKnapsack(std::mt19937_64& random) {
  Knapsack k;
  const int items = std::uniform_int_distribution<int>(12, 16)(random);
  const int rows = std::uniform_int_distribution<int>(1, 2)(random);
  for (int i = 0; i < items; ++i) k.values.push_back(drawMagnitude(random));
  std::uniform_real_distribution<double> share(0.3, 0.7);
  for (int r = 0; r < rows; ++r) {
    std::vector<std::int64_t> row;
    std::int64_t total = 0;
    for (int i = 0; i < items; ++i) {
      row.push_back(drawMagnitude(random));
      total += row.back();
    }
    k.weights.push_back(row);
    k.capacities.push_back(static_cast<std::int64_t>(share(random) * static_cast<double>(total)));
  }
  return k;
}

struct Built {
  std::vector<int> decisions;
  int value = -1;
};

Built build(VnOptimizer* o, const Knapsack& k) {
  Built built;
  for (std::size_t i = 0; i < k.values.size(); ++i) built.decisions.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
  const auto weighted = [&](const std::vector<std::int64_t>& coefficients) {
    std::vector<int> terms;
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, coefficients[i]),
                                             built.decisions[i]));
    }
    return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  };
  for (std::size_t r = 0; r < k.weights.size(); ++r) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weighted(k.weights[r]),
                                                vn_create_int_constant(o, k.capacities[r])));
  }
  built.value = weighted(k.values);
  vn_add_objective(o, built.value, VN_OBJECTIVE_MAXIMIZE);
  return built;
}

struct SolveRun {
  int threads;
  bool localSearch;
};

constexpr SolveRun kRuns[] = {{1, true}, {1, false}, {4, true}, {4, false}};

TEST(LargeWeightKnapsackSoundnessTest, EveryClaimHoldsAgainstTheEnumeratedOptimum) {
  std::mt19937_64 random(20270311);
  for (int instance = 0; instance < 6; ++instance) {
    const Knapsack k = drawKnapsack(random);
    const std::int64_t optimum = k.optimum();
    for (const SolveRun& run : kRuns) {
      SCOPED_TRACE(::testing::Message() << "instance " << instance << ", threads " << run.threads << ", ls "
                                        << run.localSearch << ", optimum " << optimum << ", " << k.text());
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      const Built built = build(o, k);
      VnAttributes* p = vn_params(o);
      vn_attrs_set_int(p, "verbosity", 0);
      vn_attrs_set_int(p, "nbThreads", run.threads);
      // A proof ends the solve long before; an unproven solve is judged on
      // what it publishes when the limit ends it.
      vn_attrs_set_int(p, "timeLimit", 2);
      // Optimal then means the optimum itself, not a point within the
      // default gap of it.
      vn_attrs_set_double(p, "gapLimit", 0.0);
      if (!run.localSearch) vn_attrs_set_int(p, "ls", 0);
      vn_close(o);
      vn_solve(o);
      expectNoError();
      VnSolution* s = vn_best_solution(o);
      ASSERT_NE(s, nullptr);
      const VnSolutionStatus status = vn_solution_status(s);
      const std::int64_t bound = vn_solution_int_objective_bound(s, 0);
      EXPECT_GE(bound, optimum);
      if (status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) {
        std::vector<std::int64_t> chosen;
        for (const int x : built.decisions) chosen.push_back(vn_solution_int_value(s, x) != 0 ? 1 : 0);
        const std::optional<std::int64_t> value = k.valueAt(chosen);
        EXPECT_TRUE(value.has_value());
        const std::int64_t reached = k.valueOf(chosen);
        EXPECT_EQ(vn_solution_int_value(s, built.value), reached);
        EXPECT_LE(reached, optimum);
        if (status == VN_SOLUTION_STATUS_OPTIMAL) {
          EXPECT_EQ(reached, optimum);
        }
      }
    }
  }
}

}  // namespace large_weight_knapsack_soundness_test
}  // namespace vorlan::test
