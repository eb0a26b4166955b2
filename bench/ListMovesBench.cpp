// Moves on one list decision of n elements, n = 10^2, 10^4 and 10^6,
// reported in time per move (evaluation and rollback included):
// - swap: two random positions exchanged (Dag::swapListElements), and two
//   neighbouring positions walking along the list;
// - write: a random position given a value from outside the list, over a
//   domain of 2n values of which every tenth is needed (the move touches
//   two values and evaluate counts them).
// The list keeps its changes as an overlay indexed by position and by
// value, so the cost of a move follows the positions it touches and should
// stay flat over n.
//
// The context is built as the search builds it, without a solution layer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace list_moves_bench {

// A list decision over 0 .. domain - 1 (node 0) and an integer objective.
std::unique_ptr<KernelDag> listModel(std::uint32_t domain, std::vector<std::int64_t> needed) {
  KernelDagBuilder b;
  b.kinds = {kind::kList, kind::kInteger};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0};
  b.upperBounds = {0, 10};
  b.children.resize(2);
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(2);
  auto structure = std::make_unique<NodeListStructure>();
  structure->node = 0;
  structure->domainSize = domain;
  structure->minSize = 0;
  structure->maxSize = domain;
  structure->neededValues = std::move(needed);
  b.structures.push_back(std::move(structure));
  return std::make_unique<KernelDag>(std::move(b));
}

// The context, with the list committed as 0, 1, ..., n - 1.
std::unique_ptr<Dag> listContext(const KernelDag& kernel, std::uint32_t n) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
  dag->commitEngine().initialize(*dag);
  dag->truncateList(0, n);
  for (std::uint32_t i = 0; i < n; ++i) dag->setListElement(0, i, i);
  dag->commit();
  return dag;
}

void BM_ListSwap(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = listModel(n, {});
  const std::unique_ptr<Dag> dag = listContext(*kernel, n);
  RandomGenerator rng(7);
  for (auto _ : state) {
    const std::uint32_t a = rng.below(n);
    const std::uint32_t b = rng.below(n);
    dag->swapListElements(0, a, b);
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

// Neighbouring positions: the same work as BM_ListSwap with the memory
// accesses close together, which separates the cost of the move from the
// cache misses of random positions in a large list.
void BM_ListSwapNeighbours(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = listModel(n, {});
  const std::unique_ptr<Dag> dag = listContext(*kernel, n);
  RandomGenerator rng(7);
  std::uint32_t a = 0;
  for (auto _ : state) {
    a = (a + 1 + rng.below(4)) % (n - 1);
    dag->swapListElements(0, a, a + 1);
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ListWrite(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::int64_t> needed;
  for (std::int64_t v = 0; v < 2 * static_cast<std::int64_t>(n); v += 10) needed.push_back(v);
  const std::unique_ptr<KernelDag> kernel = listModel(2 * n, needed);
  const std::unique_ptr<Dag> dag = listContext(*kernel, n);
  RandomGenerator rng(7);
  for (auto _ : state) {
    const std::uint32_t p = rng.below(n);
    const std::uint32_t v = n + rng.below(n);
    dag->setListElement(0, p, v);
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ListSwap)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_ListSwapNeighbours)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_ListWrite)->Arg(100)->Arg(10000)->Arg(1000000);

}  // namespace list_moves_bench
}  // namespace vorlan
