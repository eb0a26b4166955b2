// A hull over n = 10^3 to 10^5 interval decisions, reported in time per
// move: decision 0 holds [0, 10^6), the only child at either bound; the
// others hold [10 + i % 1000, 15 + i % 1000). Each move shifts one random
// other decision by one, evaluates, then rolls back (Rollback) or commits
// (Commit). The hull keeps a support per bound, which no move touches, so
// no move rescans the children: the time should stay flat over n.
// The context is built as the search builds it, without a solution layer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace interval_hull_bench {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Interval decisions 0 .. n-1, their hull (node n), its presence (n + 1).
std::unique_ptr<KernelDag> hullModel(std::uint32_t n) {
  KernelDagBuilder b;
  auto add = [&](NodeKind kind, std::uint8_t type, const std::vector<NodeIndex>& children) {
    b.kinds.push_back(kind);
    b.valueTypes.push_back(type);
    b.lowerBounds.push_back(type == KernelDag::kBooleanType ? 0 : -kInf);
    b.upperBounds.push_back(type == KernelDag::kBooleanType ? 1 : kInf);
    b.children.emplace_back();
    for (NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    b.constantValues.push_back(0);
  };
  std::vector<NodeIndex> children;
  for (NodeIndex i = 0; i < n; ++i) {
    add(kind::kInterval, KernelDag::kIntegerType, {});
    children.push_back(i);
  }
  add(kind::kHull, KernelDag::kIntegerType, children);
  add(kind::kPresence, KernelDag::kBooleanType, {n});
  b.structures.resize(n + 2);
  b.objectives = {n + 1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(n + 2);
  return std::make_unique<KernelDag>(std::move(b));
}

void runMoves(benchmark::State& state, bool commit) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = hullModel(n);
  Dag dag(*kernel);
  for (NodeIndex node = 0; node < n + 2; ++node) createNode(dag, node);
  dag.commitEngine().initialize(dag);
  for (NodeIndex i = 0; i < n; ++i) {
    const double start = i == 0 ? 0 : 10 + i % 1000;
    dag.setIntervalValue(i, start, i == 0 ? 1e6 : start + 5, true);
  }
  dag.evaluateUpToLevel({1, false});
  dag.commit();
  const auto& hull = static_cast<const NodeInterval&>(dag.handler(n));
  const auto& decisions = [&](NodeIndex i) -> const NodeInterval& {
    return static_cast<const NodeInterval&>(dag.handler(i));
  };
  RandomGenerator rng(7);
  for (auto _ : state) {
    const NodeIndex y = 1 + rng.below(n - 1);
    const NodeInterval& d = decisions(y);
    // Down when it can, so that the decisions stay between 1 and 10^6 - 1.
    const double shift = d.committedStart() > 5 && rng.below(2) == 0 ? -1 : 1;
    dag.setIntervalValue(y, d.committedStart() + shift, d.committedEnd() + shift, true);
    benchmark::DoNotOptimize(dag.evaluateUpToLevel({1, false}));
    if (commit) {
      dag.commit();
    } else {
      dag.rollback();
    }
  }
  if (hull.committedStart() != 0 || hull.committedEnd() != 1e6) state.SkipWithError("the hull moved");
  state.SetItemsProcessed(state.iterations());
}

void BM_HullShiftOneIntervalRollback(benchmark::State& state) { runMoves(state, false); }
void BM_HullShiftOneIntervalCommit(benchmark::State& state) { runMoves(state, true); }

BENCHMARK(BM_HullShiftOneIntervalRollback)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_HullShiftOneIntervalCommit)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace interval_hull_bench
}  // namespace vorlan
