// Replacing 100,000 nodes of a presolve graph in one batch. The graph holds
// 200,000 integer decisions (pairs a_i, b_i) and 200,000 binary sums over
// random a's (fixed seed); the batch replaces every a_i by b_i. Measured:
// recording the replacements and applying them, in mode 1 (merge, keep the
// replaced nodes) and mode 0 (merge, then remove the replaced nodes with
// the cascade cleaner and compact the graph).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace p_dag_replace_bench {

constexpr std::uint32_t kReplaced = 100000;
constexpr std::uint32_t kSums = 200000;

// a_i is node i, b_i node kReplaced + i.
void buildGraph(PDag& dag) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::uint32_t> replaced(0, kReplaced - 1);
  for (std::uint32_t i = 0; i < 2 * kReplaced; ++i) dag.addNode(kind::kInteger, subvalue::kInt);
  for (std::uint32_t i = 0; i < kSums; ++i) {
    const std::uint32_t operands[] = {replaced(rng), replaced(rng)};
    dag.addNode(kind::kSum, subvalue::kInt).appendOperands(operands);
  }
}

void BM_ReplaceBatch(benchmark::State& state) {
  const auto mode = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    PDag dag;
    buildGraph(dag);
    state.ResumeTiming();
    BatchReplacerUtils batch;
    batch.attach(dag);
    for (std::uint32_t i = 0; i < kReplaced; ++i) batch.record(dag.node(i), dag.node(kReplaced + i));
    batch.replaceBatch(mode);
    batch.detach();
    benchmark::DoNotOptimize(dag.nodeCount());
    state.PauseTiming();  // the destruction is not part of the batch
    { PDag gone; gone.swap(dag); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kReplaced);
}
BENCHMARK(BM_ReplaceBatch)->Arg(kReplaceMerge)->Arg(kReplaceMergeAndDrop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
