// The adjacency-sum bound calculator alone on the tour through all values
// of a list of 2,000: sum(list_adj_sum(range(0, 1999), L, (x, y) ->
// M[x][y]), M[L[1999]][L[0]]), M the rounded distances between 2,000
// random points of a 1,000 x 1,000 square, and on the same path without
// its closing arc. Copying the graph is not timed. The counters give the
// bounds written (of the sum for the tour, of the adjacency sum for the
// path).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/actions/bounds/ListAdjSumBoundCalculator.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace list_adj_sum_bound_bench {

constexpr std::uint32_t kCities = 2000;

PNode addSettled(PDag& dag, NodeKind type, SubValueType sub, const std::vector<std::uint32_t>& operands) {
  const PNode n = dag.addNode(type, sub);
  n.appendOperands(operands);
  dag.setFailableFlag(n.index, false);
  return n;
}

// The graph, and the node whose bounds the action writes.
struct Graph {
  PDag dag;
  std::uint32_t bounded = 0;
};

const Graph& routeGraph(bool tour) {
  static Graph graphs[2];
  Graph& g = graphs[tour ? 1 : 0];
  if (g.dag.nodeCount() > 0) return g;
  PDag& dag = g.dag;
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  std::mt19937 rng(2000);
  std::uniform_real_distribution<double> coordinate(0, 1000);
  std::vector<double> xs(kCities), ys(kCities);
  for (std::uint32_t i = 0; i < kCities; ++i) {
    xs[i] = coordinate(rng);
    ys[i] = coordinate(rng);
  }
  std::vector<std::uint32_t> rows;
  for (std::uint32_t i = 0; i < kCities; ++i) {
    const PNode row = addSettled(dag, kind::kConstArray, subvalue::kInt, {});
    std::vector<double> values(kCities);
    for (std::uint32_t j = 0; j < kCities; ++j) values[j] = std::round(std::hypot(xs[i] - xs[j], ys[i] - ys[j]));
    row.appendCoefficients(values);
    rows.push_back(row.index);
  }
  const PNode matrix = addSettled(dag, kind::kArrayOfArrays, subvalue::kInt, rows);
  const PNode list = addSettled(dag, kind::kList, subvalue::kInt, {});
  static_cast<DomainSizeDataSet&>(*list.dataSet()).domainSize = kCities;
  auto& domain = static_cast<ListDomain&>(*list.domain());
  domain.init(kCities);
  domain.restrictCount(list, {kCities, kCities});
  const PNode x = addSettled(dag, kind::kFunArg, subvalue::kInt, {});
  const PNode y = addSettled(dag, kind::kFunArg, subvalue::kInt, {});
  const PNode body = addSettled(dag, kind::kAt, subvalue::kInt, {matrix.index, x.index, y.index});
  const PNode function = addSettled(dag, kind::kFunction, subvalue::kInt, {x.index, y.index, body.index});
  const PNode range = addSettled(dag, kind::kRange, subvalue::kInt,
                                 {dag.addIntConstant(0).index, dag.addIntConstant(kCities - 1).index});
  const PNode path = addSettled(dag, kind::kListAdjSum, subvalue::kInt, {range.index, list.index, function.index});
  path.setBounds({0, 1e12});
  g.bounded = path.index;
  if (tour) {
    const PNode last = addSettled(dag, kind::kAt, subvalue::kInt, {list.index, dag.addIntConstant(kCities - 1).index});
    const PNode first = addSettled(dag, kind::kAt, subvalue::kInt, {list.index, dag.addIntConstant(0).index});
    const PNode closing = addSettled(dag, kind::kAt, subvalue::kInt, {matrix.index, last.index, first.index});
    const PNode sum = addSettled(dag, kind::kSum, subvalue::kInt, {path.index, closing.index});
    sum.setBounds({0, 1e12});
    dag.addObjective(sum, 0);
    g.bounded = sum.index;
  } else {
    dag.addObjective(path, 0);
  }
  return g;
}

void BM_ListAdjSumBoundCalculator(benchmark::State& state) {
  const Graph& original = routeGraph(state.range(0) != 0);
  DoubleInterval bounds;
  for (auto _ : state) {
    state.PauseTiming();
    auto dag = std::make_unique<PDag>(original.dag);
    state.ResumeTiming();
    ListAdjSumBoundCalculator calculator(*dag);
    calculator.run();
    state.PauseTiming();
    bounds = dag->node(original.bounded).getBounds();
    dag.reset();
    state.ResumeTiming();
  }
  state.counters["lower"] = bounds.lo;
  state.counters["upper"] = bounds.hi;
}
BENCHMARK(BM_ListAdjSumBoundCalculator)->ArgName("tour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace list_adj_sum_bound_bench
}  // namespace vorlan
