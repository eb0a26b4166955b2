// Converting a closed model of 1,000,000 expressions into a presolve graph:
// two arrays of 333,333 integer decisions x and y (bounds shared) and the
// minimised sum of the products x[i] * y[i]. The sum's collection records
// every product, each product becomes a node over two decision nodes.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/convert/PConverter.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace convert_bench {

constexpr std::uint32_t kLength = 333333;

// x, y, the products and their sum, plus the two bound constants.
BModel& sumOfProducts() {
  static BModel* model = [] {
    auto* m = new BModel;
    const std::uint32_t lo = m->intConstant(0);
    const std::uint32_t hi = m->intConstant(100);
    auto decision = [&] {
      const std::uint32_t v = m->createExpression(op::kInt);
      m->addOperand(v, lo);
      m->addOperand(v, hi);
      return v;
    };
    const std::uint32_t sum = m->createExpression(op::kSum);
    m->reserveOperands(sum, kLength);
    for (std::uint32_t i = 0; i < kLength; ++i) {
      const std::uint32_t product = m->createExpression(op::kProd);
      m->addOperand(product, decision());
      m->addOperand(product, decision());
      m->addOperand(sum, product);
    }
    m->addObjective(sum, ObjectiveDirection::Minimize);
    m->close();
    return m;
  }();
  return *model;
}

void BM_ConvertSumOfProducts(benchmark::State& state) {
  BModel& model = sumOfProducts();
  for (auto _ : state) {
    PDag dag;
    PConverter::convert(model, dag);
    benchmark::DoNotOptimize(dag.nodeCount());
    state.PauseTiming();  // the graph's destruction is not part of the conversion
    { PDag gone; gone.swap(dag); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * model.expressionCount());
}
BENCHMARK(BM_ConvertSumOfProducts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
