// Printing a presolve graph of 1,000,000 nodes: 500,000 decisions (integers
// in [0, 100] and unbounded floats) and 500,000 linear sums with double
// coefficients over three random decisions (fixed seed), so every line
// formats bounds, a constant and coefficients. Measured: the full dump and
// the shape summary, the two texts that walk the whole graph.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace p_dag_text_bench {

constexpr std::uint32_t kDecisions = 500000;
constexpr std::uint32_t kSums = 500000;

void buildLinearGraph(PDag& dag) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> decision(0, kDecisions - 1);
  std::uniform_real_distribution<double> coefficient(-10, 10);
  for (std::uint32_t i = 0; i < kDecisions; ++i) {
    if (i % 2 == 0) {
      dag.addNode(kind::kInteger, subvalue::kInt).setBounds({0, 100});
    } else {
      dag.addNode(kind::kFloat, subvalue::kFloat);
    }
  }
  for (std::uint32_t i = 0; i < kSums; ++i) {
    const PNode sum = dag.addNode(kind::kScalarSum, subvalue::kFloat);
    const std::uint32_t operands[] = {decision(rng), decision(rng), decision(rng)};
    const double coefficients[] = {coefficient(rng), coefficient(rng), coefficient(rng)};
    sum.appendOperands(operands);
    sum.appendCoefficients(coefficients);
    dag.setValue(sum.index, coefficient(rng));
  }
}

template <std::string (*text)(const PDag&)>
void BM_GraphText(benchmark::State& state) {
  PDag dag;
  buildLinearGraph(dag);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string printed = text(dag);
    bytes += printed.size();
    benchmark::DoNotOptimize(printed.data());
  }
  state.SetItemsProcessed(state.iterations() * (kDecisions + kSums));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

std::string dump(const PDag& dag) { return toString(dag); }

BENCHMARK_TEMPLATE(BM_GraphText, dump)->Name("BM_PrintGraph")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GraphText, summaryTable)->Name("BM_SummarizeGraph")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
