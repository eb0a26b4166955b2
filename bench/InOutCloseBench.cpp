// Closing a set model through the C interface: a set s over a universe of
// 100,000 values, five table filters and(s, x => F_k[x]) (each table refuses
// one value in twenty, fixed seed) and one sum bound sum(s, x => w[x]) <=
// W, maximising count(s). Building the model is not timed; the close is.
// The counters give the objective bound the close proves for count(s) and
// the values the in/out value finder found surely out (universe - bound),
// with "inOutValueFinderEnabled" 1 or 0.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vorlan/vorlan.h"

namespace in_out_close_bench {

constexpr int kUniverse = 100000;
constexpr int kFilters = 5;

// op(s, x => table[x]).
int overTable(VnOptimizer* o, VnOperator op, int s, const std::vector<std::int64_t>& table) {
  const int t = vn_create_int_const_array(o, table.data(), static_cast<int>(table.size()));
  const int x = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int lambda = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, x, vn_create_expression_2(o, VN_OPERATOR_AT, t, x));
  return vn_create_expression_2(o, op, s, lambda);
}

VnOptimizer* filteredSetModel(int enabled) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "inOutValueFinderEnabled", enabled);
  const int s = vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, kUniverse));
  std::mt19937 rng(110);
  for (int k = 0; k < kFilters; ++k) {
    std::vector<std::int64_t> filter(kUniverse);
    for (std::int64_t& f : filter) f = rng() % 20 == 0 ? 0 : 1;
    vn_add_constraint(o, overTable(o, VN_OPERATOR_AND, s, filter));
  }
  // Weights 1 .. 1000; a bound of 500 refuses every value heavier than 500.
  std::vector<std::int64_t> weights(kUniverse);
  for (std::int64_t& w : weights) w = 1 + static_cast<std::int64_t>(rng() % 1000);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, overTable(o, VN_OPERATOR_SUM, s, weights),
                                              vn_create_int_constant(o, 500)));
  vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_COUNT, s), VN_OBJECTIVE_MAXIMIZE);
  return o;
}

void BM_CloseFilteredSet(benchmark::State& state) {
  std::int64_t bound = -1;
  for (auto _ : state) {
    state.PauseTiming();
    VnOptimizer* o = filteredSetModel(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    vn_close(o);
    state.PauseTiming();
    if (vn_check_last_error(nullptr)) state.SkipWithError("the close failed");
    bound = vn_solution_int_objective_bound(vn_best_solution(o), 0);
    vn_delete_optimizer(o);
    state.ResumeTiming();
  }
  state.counters["countBound"] = static_cast<double>(bound);
  state.counters["valuesOut"] = static_cast<double>(kUniverse - bound);
}
BENCHMARK(BM_CloseFilteredSet)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace in_out_close_bench
