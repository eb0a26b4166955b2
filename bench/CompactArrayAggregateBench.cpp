// The compact-array aggregate finder alone on sum(range(0, 10^6), i =>
// A[i]) where A is an integer constant table of 10^6 entries made of 100
// runs of 10,000 equal values (fixed seed values): the finder builds one
// compact array holding the whole table. Copying the graph is not timed.
// The counters give the runs and the length the compact array stores.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "core/RoundingModeGuard.h"
#include "presolve/actions/finders/CompactArrayAggregateFinder.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {
namespace compact_array_aggregate_bench {

constexpr std::int64_t kEntries = 1000000;
constexpr std::int64_t kRuns = 100;

struct AggregateGraph {
  PDag dag;
  std::uint32_t sum = 0;
};

const AggregateGraph& tableAggregate() {
  static const AggregateGraph graph = [] {
    AggregateGraph g;
    PDag& dag = g.dag;
    const PNode table = dag.addNode(kind::kConstArray, subvalue::kInt);
    std::mt19937 rng(116);
    std::int64_t value = 0;
    for (std::int64_t r = 0; r < kRuns; ++r) {
      // Consecutive runs differ, so the table has exactly kRuns runs.
      value += 1 + static_cast<std::int64_t>(rng() % 50);
      for (std::int64_t i = 0; i < kEntries / kRuns; ++i) table.addIntCoefficient(value);
    }
    table.setFailable(false);
    const PNode range = dag.addNode(kind::kRange, subvalue::kInt);
    range.addOperand(dag.addIntConstant(0));
    range.addOperand(dag.addIntConstant(kEntries));
    const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode at = dag.addNode(kind::kAt, subvalue::kInt);
    at.addOperand(table);
    at.addOperand(argument);
    const PNode function = dag.addNode(kind::kFunction, subvalue::kInt);
    function.addOperand(argument);
    function.addOperand(at);
    const PNode sum = dag.addNode(kind::kFunSum, subvalue::kInt);
    sum.addOperand(range);
    sum.addOperand(function);
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    table.refreshFloatBounds();
    propagateDomainBounds(range, *range.domain());
    dag.addObjective(sum, 0);
    g.sum = sum.index;
    return g;
  }();
  return graph;
}

void BM_CompactArrayFromTable(benchmark::State& state) {
  const AggregateGraph& original = tableAggregate();
  std::size_t runs = 0;
  std::int64_t length = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dag = std::make_unique<PDag>(original.dag);
    state.ResumeTiming();
    CompactArrayAggregateFinder finder(*dag);
    finder.run();
    state.PauseTiming();
    const PNode sum = dag->node(original.sum);
    if (sum.type() == kind::kCompactArraySum) {
      const auto& data = dynamic_cast<const CompactArrayDataSet<std::int64_t>&>(*sum.operand(2).dataSet());
      runs = data.array.nbRuns();
      length = data.array.length();
    }
    dag.reset();
    state.ResumeTiming();
  }
  state.counters["runsStored"] = static_cast<double>(runs);
  state.counters["length"] = static_cast<double>(length);
}
BENCHMARK(BM_CompactArrayFromTable)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace compact_array_aggregate_bench
}  // namespace vorlan
