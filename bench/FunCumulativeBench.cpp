// fun_cumulative over an interval_cumul of n = 10^3 items (interval
// decisions of length 5 to 20 over the times 0 .. 10n - 1, a set holding
// every item), the level compared with a bound child, reported in time per
// move: each move puts one random item at a random new place, evaluates
// and rolls back.
//   - loose: a bound of n that every level meets, so the node stays true
//     and checks only the times up to the cumul's closing time;
//   - tight: a bound of 1 that some level breaks, so every move checks the
//     whole range.
// The cumul rebuilds its n events at every move; the function sorts them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace fun_cumulative_bench {

constexpr double kInf = 1e300;

struct Model {
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  NodeIndex firstItem = 2;
};

// 0 the range, 1 the item set, 2 .. n+1 the items, then the function, the
// bound, the cumul and the fun_cumulative.
Model makeModel(std::uint32_t n, double bound) {
  KernelDagBuilder b;
  const auto add = [&](NodeKind kind, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children = {},
                       double constant = 0) {
    const auto node = static_cast<NodeIndex>(b.kinds.size());
    b.kinds.push_back(kind);
    b.valueTypes.push_back(type);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    for (NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    b.constantValues.push_back(constant);
    return node;
  };
  const NodeIndex range = add(kind::kInterval, 1, -kInf, kInf);
  const NodeIndex items = add(kind::kSet, 1, 0, 0);
  std::vector<NodeIndex> intervals;
  for (std::uint32_t i = 0; i < n; ++i) intervals.push_back(add(kind::kInterval, 1, -kInf, kInf));
  const NodeIndex parameter = add(kind::kFunArg, 1, -kInf, kInf);
  const NodeIndex one = add(kind::kConstant, 1, 1, 1, {}, 1);
  const NodeIndex function = add(kind::kFunction, 1, -kInf, kInf, {parameter, one});
  const NodeIndex capacity = add(kind::kConstant, 1, bound, bound, {}, bound);
  std::vector<NodeIndex> cumulChildren = {range, items};
  cumulChildren.insert(cumulChildren.end(), intervals.begin(), intervals.end());
  const NodeIndex cumul = add(kind::kIntervalCumul, 1, -kInf, kInf, cumulChildren);
  const NodeIndex node = add(kind::kFunCumulative, 0, 0, 1, {range, function, capacity, cumul});
  b.structures.resize(b.kinds.size());
  auto set = std::make_unique<NodeSetStructure>();
  set->node = items;
  set->domainSize = n;
  set->minSize = 0;
  set->maxSize = n;
  b.structures[items] = std::move(set);
  for (NodeIndex i : intervals) b.structures[i] = std::make_unique<NodeIntervalStructure>();
  b.structures[range] = std::make_unique<NodeIntervalStructure>();
  IntervalCumulDataSet cumulData;
  cumulData.values = {1};
  cumulData.kind = kind::kContains;
  cumulData.firstGroupSize = n;
  b.structures[cumul] = std::make_unique<NodeIntervalCumulStructure>(cumulData);
  CumulativeDataSet data;
  data.firstFlag = true;
  data.secondFlag = kind::kLeq;
  b.structures[node] = std::make_unique<NodeFunCumulativeStructure>(data);
  b.objectives = {node};
  b.objectiveDirections = {1};
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
  Model m;
  m.kernel = std::make_unique<KernelDag>(std::move(b));
  m.dag = std::make_unique<Dag>(*m.kernel, nullptr, DagSettings{});
  Dag& dag = *m.dag;
  const double horizon = 10.0 * n;
  dag.setIntervalValue(range, 0, horizon, true);
  RandomGenerator rng(11);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double start = rng.below(static_cast<std::uint32_t>(horizon) - 20);
    dag.setIntervalValue(intervals[i], start, start + 5 + rng.below(16), true);
    dag.addSetElement(items, i);
  }
  dag.evaluateUpToLevel({1, false});
  dag.commit();
  return m;
}

void runMoves(benchmark::State& state, double bound) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  Model m = makeModel(n, bound);
  Dag& dag = *m.dag;
  RandomGenerator rng(7);
  for (auto _ : state) {
    const double start = rng.below(10 * n - 20);
    dag.setIntervalValue(m.firstItem + rng.below(n), start, start + 5 + rng.below(16), true);
    benchmark::DoNotOptimize(dag.evaluateUpToLevel({1, false}));
    dag.rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FunCumulativeMoveLoose(benchmark::State& state) { runMoves(state, 1e6); }
void BM_FunCumulativeMoveTight(benchmark::State& state) { runMoves(state, 1); }

BENCHMARK(BM_FunCumulativeMoveLoose)->Arg(1000);
BENCHMARK(BM_FunCumulativeMoveTight)->Arg(1000);

}  // namespace fun_cumulative_bench
}  // namespace vorlan
