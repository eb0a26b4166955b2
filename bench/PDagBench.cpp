// Building and compacting a presolve graph of 1,000,000 nodes: 500,000
// integer decisions and 500,000 binary sums over random decisions (fixed
// seed). The compaction drops every other sum, so it moves half of the
// nodes, renumbers every operand and rebuilds every parent list.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace p_dag_bench {

constexpr std::uint32_t kDecisions = 500000;
constexpr std::uint32_t kSums = 500000;

void buildGraph(PDag& dag) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::uint32_t> decision(0, kDecisions - 1);
  for (std::uint32_t i = 0; i < kDecisions; ++i) dag.addNode(kind::kInteger, subvalue::kInt);
  for (std::uint32_t i = 0; i < kSums; ++i) {
    const std::uint32_t operands[] = {decision(rng), decision(rng)};
    dag.addNode(kind::kSum, subvalue::kInt).appendOperands(operands);
  }
}

void BM_BuildGraph(benchmark::State& state) {
  for (auto _ : state) {
    PDag dag;
    buildGraph(dag);
    benchmark::DoNotOptimize(dag.nodeCount());
    state.PauseTiming();  // the destruction is not part of the build
    { PDag gone; gone.swap(dag); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kDecisions + kSums));
}
BENCHMARK(BM_BuildGraph)->Unit(benchmark::kMillisecond);

void BM_CompactGraph(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PDag dag;
    buildGraph(dag);
    for (std::uint32_t i = kDecisions; i < kDecisions + kSums; i += 2) dag.setFlag(i, PNodeFlag::MarkedForRemoval);
    state.ResumeTiming();
    dag.compact();
    benchmark::DoNotOptimize(dag.nodeCount());
    state.PauseTiming();
    { PDag gone; gone.swap(dag); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kDecisions + kSums));
}
BENCHMARK(BM_CompactGraph)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
