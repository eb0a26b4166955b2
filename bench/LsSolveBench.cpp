// Moves per second of one local-search task through the C interface: a 0/1
// knapsack of 10,000 items (weights and values drawn in [1, 100], capacity
// half the total weight), solved on one thread for one second. Building and
// closing the model are not timed; the solve is, by the wall clock, and the
// rate is the "nbMoves" statistic over that time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "vorlan/vorlan.h"

namespace ls_solve_bench {

constexpr int kItems = 10000;

VnOptimizer* closedKnapsack() {
  VnOptimizer* o = vn_create_optimizer();
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  vn_attrs_set_int(vn_params(o), "nbThreads", 1);
  vn_attrs_set_int(vn_params(o), "timeLimit", 1);
  std::mt19937 random(424242);
  std::uniform_int_distribution<int> draw(1, 100);
  std::vector<int> weighted(kItems);
  std::vector<int> valued(kItems);
  std::int64_t total = 0;
  for (int i = 0; i < kItems; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    const int weight = draw(random);
    total += weight;
    weighted[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weight), x);
    valued[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, draw(random)), x);
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), kItems);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, total / 2)));
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), kItems), VN_OBJECTIVE_MAXIMIZE);
  vn_close(o);
  return o;
}

void BM_LsSolveKnapsackOneTask(benchmark::State& state) {
  double moves = 0;
  for (auto _ : state) {
    VnOptimizer* o = closedKnapsack();
    const auto start = std::chrono::steady_clock::now();
    vn_solve(o);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    if (vn_check_last_error(nullptr)) state.SkipWithError("the solve failed");
    moves += static_cast<double>(vn_attrs_get_llong(vn_stats(o), "nbMoves"));
    vn_delete_optimizer(o);
  }
  state.counters["moves/s"] = benchmark::Counter(moves, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LsSolveKnapsackOneTask)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
