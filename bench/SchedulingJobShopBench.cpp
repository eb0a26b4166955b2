// The engine's propagation under a plain branching loop on ft06: each
// iteration builds the model, finds an optimal schedule and proves that
// none is shorter. Reported: search nodes per second and the time to prove
// the optimum, with the pairwise rules alone, with the global rules, and with one
// disjunctive constraint per machine.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "scheduling/engine/SJobShopHarness.h"

namespace vorlan {

static void runJobShopFt06(benchmark::State& state, sjobshop::JobShopPropagation kind) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  std::uint64_t nodes = 0;
  std::int64_t makespan = -1;
  for (auto _ : state) {
    sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), kind);
    sjobshop::JobShopBranching search(m, inst);
    const sjobshop::JobShopSolveResult r = search.solve(inst.totalDuration());
    nodes += r.nodes;
    makespan = r.makespan;
    benchmark::DoNotOptimize(makespan);
  }
  if (makespan != 55) state.SkipWithError("ft06 not solved to 55");
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
  state.counters["nodes"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kAvgIterations);
}

static void BM_JobShopFt06DisjointCt(benchmark::State& state) {
  runJobShopFt06(state, sjobshop::JobShopPropagation::kDisjointConstraint);
}
static void BM_JobShopFt06Global(benchmark::State& state) {
  runJobShopFt06(state, sjobshop::JobShopPropagation::kPairsAndGlobal);
}
static void BM_JobShopFt06Pairs(benchmark::State& state) { runJobShopFt06(state, sjobshop::JobShopPropagation::kPairs); }

BENCHMARK(BM_JobShopFt06DisjointCt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobShopFt06Global)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobShopFt06Pairs)->Unit(benchmark::kMillisecond);

}  // namespace vorlan
