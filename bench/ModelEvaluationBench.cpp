// Evaluation of a large integer sum through the solution object: the
// baseline against which the engines' incremental evaluation is compared.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"

namespace model_evaluation_bench {

using namespace vorlan;

// sum(x0, ..., x(n-1)) over int decisions in [0, 10], closed.
struct SumModel {
  explicit SumModel(std::uint32_t n) {
    const std::uint32_t lo = model.intConstant(0);
    const std::uint32_t hi = model.intConstant(10);
    sum = model.createExpression(op::kSum);
    model.reserveOperands(sum, n);
    decisions.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t x = model.createExpression(op::kInt);
      model.addOperand(x, lo);
      model.addOperand(x, hi);
      model.addOperand(sum, x);
      decisions.push_back(x);
    }
    model.addObjective(sum, ObjectiveDirection::Minimize);
    model.close();
  }
  BModel model;
  std::uint32_t sum = 0;
  std::vector<std::uint32_t> decisions;
};

void BM_IntegerSumOfAMillionOperands(benchmark::State& state) {
  SumModel m(static_cast<std::uint32_t>(state.range(0)));
  BSolution solution(m.model);
  std::int64_t v = 0;
  for (auto _ : state) {
    // Changing one decision clears the computed values: each round
    // evaluates the whole sum again.
    solution.setIntChecked(m.decisions[0], (++v) % 11);
    benchmark::DoNotOptimize(solution.intValue(m.sum));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntegerSumOfAMillionOperands)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
