// Building the local-search kernel model of a closed model of about
// 1,000,000 expressions: 333,333 integer decisions x[i], the products
// x[i] * x[i+1] (cyclic), one constraint x[i] * x[i+1] <= 50 per product
// and the minimised sum of the products. The model is converted by the
// preprocessor outside the timed region; the kernel build (column hand-over
// and finalisation) is timed alone and reported in nodes per second. The
// conversion is timed by its own benchmark for comparison.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "solver/ModelPreprocessor.h"

namespace vorlan {
namespace kernel_build_bench {

constexpr std::uint32_t kLength = 333333;

BModel& productConstraints() {
  static BModel* model = [] {
    auto* m = new BModel;
    const std::uint32_t lo = m->intConstant(0);
    const std::uint32_t hi = m->intConstant(100);
    const std::uint32_t limit = m->intConstant(50);
    std::vector<std::uint32_t> x(kLength);
    for (std::uint32_t& v : x) {
      v = m->createExpression(op::kInt);
      m->addOperand(v, lo);
      m->addOperand(v, hi);
    }
    const std::uint32_t sum = m->createExpression(op::kSum);
    m->reserveOperands(sum, kLength);
    for (std::uint32_t i = 0; i < kLength; ++i) {
      const std::uint32_t product = m->createExpression(op::kProd);
      m->addOperand(product, x[i]);
      m->addOperand(product, x[(i + 1) % kLength]);
      const std::uint32_t leq = m->createExpression(op::kLeq);
      m->addOperand(leq, product);
      m->addOperand(leq, limit);
      m->addConstraint(leq);
      m->addOperand(sum, product);
    }
    m->addObjective(sum, ObjectiveDirection::Minimize);
    m->close();
    return m;
  }();
  return *model;
}

void BM_KernelBuild(benchmark::State& state) {
  BModel& model = productConstraints();
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto preprocessor = std::make_unique<Preprocessor>(model);
    preprocessor->convert(ConversionRequest{});
    state.ResumeTiming();
    auto kernel = std::make_unique<KernelDag>(takeKernelColumns(preprocessor->pdag(), 8));
    benchmark::DoNotOptimize(kernel->nbNodes);
    nodes += kernel->nbNodes;
    state.PauseTiming();  // releasing the model and the preprocessor is not part of the build
    kernel.reset();
    preprocessor.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes / state.iterations());
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KernelBuild)->Unit(benchmark::kMillisecond);

void BM_ConvertForKernel(benchmark::State& state) {
  BModel& model = productConstraints();
  for (auto _ : state) {
    auto preprocessor = std::make_unique<Preprocessor>(model);
    preprocessor->convert(ConversionRequest{});
    benchmark::DoNotOptimize(preprocessor->pdag().nodeCount());
    state.PauseTiming();
    preprocessor.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * model.expressionCount());
}
BENCHMARK(BM_ConvertForKernel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
