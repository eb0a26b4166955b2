// The duplicates remover alone on a presolve graph of 1,000,000 nodes of
// which 30% are duplicated sub-expressions: 100,000 integer decisions,
// 450,000 units abs(x[a] + x[b]) over random pairs (fixed seed), one unit in
// three a copy of an earlier one, and one sum of all abs nodes. Measured
// with 1 and 8 threads; copying the graph is not timed. The counters give
// the node count before and after.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "presolve/actions/rewriters/DuplicatesRemover.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace duplicates_remover_bench {

constexpr std::uint32_t kDecisions = 100000;
constexpr std::uint32_t kUnits = 450000;

PNode addSettled(PDag& dag, NodeKind type, SubValueType sub) {
  const PNode n = dag.addNode(type, sub);
  dag.setFailableFlag(n.index, false);
  return n;
}

const PDag& graphWithDuplicates() {
  static const PDag graph = [] {
    PDag dag;
    for (std::uint32_t i = 0; i < kDecisions; ++i) addSettled(dag, kind::kInteger, subvalue::kInt);
    std::mt19937 rng(47);
    std::uniform_int_distribution<std::uint32_t> pick(0, kDecisions - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::vector<std::uint32_t> units;
    for (std::uint32_t u = 0; u < kUnits; ++u) {
      if (u % 3 == 2) {
        pairs.push_back(pairs[std::uniform_int_distribution<std::uint32_t>(0, u - 1)(rng)]);
      } else {
        pairs.emplace_back(pick(rng), pick(rng));
      }
      const std::uint32_t operands[] = {pairs[u].first, pairs[u].second};
      const PNode sum = addSettled(dag, kind::kSum, subvalue::kInt);
      sum.appendOperands(operands);
      const PNode abs = addSettled(dag, kind::kAbs, subvalue::kInt);
      const std::uint32_t operand[] = {sum.index};
      abs.appendOperands(operand);
      units.push_back(abs.index);
    }
    const PNode total = addSettled(dag, kind::kSum, subvalue::kInt);
    total.appendOperands(units);
    dag.addObjective(total, 0);
    return dag;
  }();
  return graph;
}

void BM_DuplicatesRemover(benchmark::State& state) {
  const PDag& original = graphWithDuplicates();
  std::uint32_t after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dag = std::make_unique<PDag>(original);
    state.ResumeTiming();
    DuplicatesRemover remover(*dag, static_cast<std::uint32_t>(state.range(0)));
    remover.run();
    state.PauseTiming();
    after = dag->nodeCount();
    dag.reset();
    state.ResumeTiming();
  }
  state.counters["nodesBefore"] = original.nodeCount();
  state.counters["nodesAfter"] = after;
}
BENCHMARK(BM_DuplicatesRemover)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace duplicates_remover_bench
}  // namespace vorlan
