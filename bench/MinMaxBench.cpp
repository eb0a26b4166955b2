// A minimum over n integer decisions, n = 10^3 to 10^5, reported in time
// per move: decision 0 holds 0, the only child attaining the minimum, the
// others hold 1 to 50. Each move raises one random other decision by 1,
// evaluates and rolls back.
//   - Incremental: the factory's minimum handler, which keeps its supports
//     and needs no pass over the children while one support is unchanged;
//     it should stay flat over n.
//   - Reference: the recomputing handler, one pass over the n children per
//     evaluation.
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
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace min_max_bench {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Decisions 0 .. n-1 in [0, 100], then min over them (node n).
std::unique_ptr<KernelDag> minimumModel(std::uint32_t n) {
  KernelDagBuilder b;
  auto add = [&](NodeKind kind, double lo, double hi, const std::vector<NodeIndex>& children, double constant) {
    b.kinds.push_back(kind);
    b.valueTypes.push_back(KernelDag::kIntegerType);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    for (NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    b.constantValues.push_back(constant);
  };
  std::vector<NodeIndex> children;
  for (NodeIndex i = 0; i < n; ++i) {
    add(kind::kInteger, 0, 100, {}, 0);
    children.push_back(i);
  }
  add(kind::kMin, -kInf, kInf, children, kInf);
  b.objectives = {n};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(n + 1);
  return std::make_unique<KernelDag>(std::move(b));
}

void runMoves(benchmark::State& state, bool reference) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = minimumModel(n);
  Dag dag(*kernel);
  for (NodeIndex node = 0; node < n; ++node) createNode(dag, node);
  if (reference) {
    dag.emplaceHandler<NodeNaryReference>(n);
  } else {
    createNode(dag, n);
  }
  dag.commitEngine().initialize(dag);
  for (NodeIndex i = 0; i < n; ++i) dag.setScalarValue(i, i == 0 ? 0 : 1 + i % 50);
  dag.evaluateUpToLevel({1, false});
  dag.commit();
  RandomGenerator rng(7);
  for (auto _ : state) {
    const NodeIndex y = 1 + rng.below(n - 1);
    dag.setScalarValue(y, dag.value(y) + 1);
    benchmark::DoNotOptimize(dag.evaluateUpToLevel({1, false}));
    dag.rollback();
  }
  if (dag.value(n) != 0) state.SkipWithError("the minimum moved");
  state.SetItemsProcessed(state.iterations());
}

void BM_MinRaiseNonSupportIncremental(benchmark::State& state) { runMoves(state, false); }
void BM_MinRaiseNonSupportReference(benchmark::State& state) { runMoves(state, true); }

BENCHMARK(BM_MinRaiseNonSupportIncremental)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_MinRaiseNonSupportReference)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace min_max_bench
}  // namespace vorlan
