// One move on the union of two set decisions over 0 .. n - 1, n = 10^4 and
// 10^6, each holding every other value (the first the even values, the
// second every third): a random value of the first set is flipped, the
// union evaluated, and the move rolled back (or committed). Reported as
// moves per second, for both strategies of the union:
// - contains (the default for two sets): a value leaving the first set is
//   looked up in the second; the store is a bitset over the node's bounds
//   for n = 10^4 and a hash-counts store for n = 10^6 (above the bitset
//   limit);
// - classic (forced by a contains-children limit of 0): per-value counts.
// The union follows only the values the move touched, and its record
// commits and rolls back only the counts the move changed (a bitset record
// copies its words: n / 32 of them), so the cost of a move should stay
// nearly flat over n, the larger sets adding cache misses.
//
// The context is built as the search builds it, without a solution layer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace set_operators_bench {

// Node 0 the objective, 1 and 2 the sets, 3 their union.
std::unique_ptr<KernelDag> unionModel(std::uint32_t n) {
  KernelDagBuilder b;
  b.kinds = {kind::kInteger, kind::kSet, kind::kSet, kind::kUnion};
  b.valueTypes.assign(4, KernelDag::kIntegerType);
  b.lowerBounds = {0, 0, 0, 0};
  b.upperBounds = {10, static_cast<double>(n - 1), static_cast<double>(n - 1), static_cast<double>(n - 1)};
  b.children.resize(4);
  b.children[3].push_back(1);
  b.children[3].push_back(2);
  b.objectives = {0};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(4);
  b.structures.push_back(nullptr);
  for (NodeIndex node : {1u, 2u}) {
    auto s = std::make_unique<NodeSetStructure>();
    s->node = node;
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    b.structures.push_back(std::move(s));
  }
  return std::make_unique<KernelDag>(std::move(b));
}

struct UnionContext {
  UnionContext(std::uint32_t n, bool classic) : kernel(unionModel(n)) {
    CollectionEvalThresholds t;
    t.maxSizeIterableBitSet = 500000;
    t.maxNbChildrenUnionContainsEval = classic ? 0 : 10;
    t.containsComplexityThreshold = 300;
    dag = std::make_unique<Dag>(*kernel, nullptr, DagSettings{0, nullptr, t});
    for (std::uint32_t v = 0; v < n; v += 2) dag->addSetElement(1, v);
    for (std::uint32_t v = 0; v < n; v += 3) dag->addSetElement(2, v);
    dag->commit();
  }
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// range(0): n; range(1): 1 for the classic strategy; range(2): 1 to commit.
void BM_UnionFlip(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const bool classic = state.range(1) != 0;
  const bool commit = state.range(2) != 0;
  UnionContext c(n, classic);
  RandomGenerator rng(11);
  for (auto _ : state) {
    c.dag->flipSetElement(1, rng.below(n));
    benchmark::DoNotOptimize(c.dag->evaluateUpToLevel({1, false}));
    if (commit) {
      c.dag->commit();
    } else {
      c.dag->rollback();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(classic ? "classic" : "contains");
}
BENCHMARK(BM_UnionFlip)
    ->ArgsProduct({{10000, 1000000}, {0, 1}, {0, 1}})
    ->ArgNames({"n", "classic", "commit"});

}  // namespace set_operators_bench
}  // namespace vorlan
