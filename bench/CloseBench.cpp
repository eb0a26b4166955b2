// The whole close of a model of 1,000,000 expressions through the C
// interface: two arrays of 333,333 integer decisions x and y in [0, 100],
// the products x[i] * y[i] and their minimised sum. Building the model is
// not timed; the close (the warnings pass, conversion into the presolve
// graph, the preprocessing and the bounds exported back) is.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vorlan/vorlan.h"

namespace close_bench {

constexpr int kLength = 333333;

VnOptimizer* sumOfProducts() {
  VnOptimizer* o = vn_create_optimizer();
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  const int lo = vn_create_int_constant(o, 0);
  const int hi = vn_create_int_constant(o, 100);
  std::vector<int> products(kLength);
  for (int i = 0; i < kLength; ++i) {
    const int x = vn_create_expression_2(o, VN_OPERATOR_INT, lo, hi);
    const int y = vn_create_expression_2(o, VN_OPERATOR_INT, lo, hi);
    products[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, x, y);
  }
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, products.data(), kLength), VN_OBJECTIVE_MINIMIZE);
  return o;
}

void BM_CloseSumOfProducts(benchmark::State& state) {
  std::int64_t expressions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VnOptimizer* o = sumOfProducts();
    expressions = vn_nb_expressions(o);
    state.ResumeTiming();
    vn_close(o);
    state.PauseTiming();
    if (vn_check_last_error(nullptr)) state.SkipWithError("the close failed");
    vn_delete_optimizer(o);
    state.ResumeTiming();
  }
  state.counters["expressions/s"] =
      benchmark::Counter(static_cast<double>(expressions), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CloseSumOfProducts)->Unit(benchmark::kMillisecond);

}  // namespace
