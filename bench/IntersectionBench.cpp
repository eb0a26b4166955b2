// One move on the intersection of two set decisions that both hold every
// value of their domain 0 .. n - 1, n = 10^4 and 10^6: flip one random value
// of the first set, evaluate, then roll back (or commit, undoing the flip
// in the next move). Reported in moves per second.
//
// With the search's default limits the node takes the membership strategy:
// the sets are tested in place and only the flipped value is looked at, so
// the evaluation does not grow with n. The result is a bitset for n = 10^4
// and a hash store for n = 10^6 (its range is wider than
// maxSizeIterableBitSet); committing or rolling back a changed result costs
// what the result store's commit costs. The second series takes the
// counting strategy (no membership test cheap enough), whose child copies
// are hash stores as well.
//
// The context is built as the search builds it, without a solution layer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeIntersection.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace intersection_bench {

// 0 S, 1 T, 2 intersection(S, T), 3 objective.
std::unique_ptr<KernelDag> intersectionModel(std::uint32_t n) {
  KernelDagBuilder b;
  b.kinds = {kind::kSet, kind::kSet, kind::kIntersection, kind::kInteger};
  b.valueTypes = {1, 1, 1, 1};
  const auto top = static_cast<double>(n - 1);
  b.lowerBounds = {0, 0, 0, 0};
  b.upperBounds = {top, top, top, 1};
  b.children.resize(4);
  for (NodeIndex c : {0, 1}) b.children[2].push_back(c);
  b.objectives = {3};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(4);
  for (NodeIndex node : {0, 1}) {
    auto structure = std::make_unique<NodeSetStructure>();
    structure->node = node;
    structure->domainSize = n;
    structure->minSize = 0;
    structure->maxSize = n;
    b.structures.push_back(std::move(structure));
  }
  return std::make_unique<KernelDag>(std::move(b));
}

std::unique_ptr<Dag> intersectionContext(const KernelDag& kernel, std::uint32_t n, std::uint64_t containsThreshold) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (node == 2) {
      dag->emplaceHandler<NodeIntersection>(node, 500000, containsThreshold);
    } else {
      createNode(*dag, node);
    }
  }
  dag->commitEngine().initialize(*dag);
  for (std::uint32_t v = 0; v < n; ++v) {
    dag->addSetElement(0, v);
    dag->addSetElement(1, v);
  }
  dag->commit();
  return dag;
}

void runMoves(benchmark::State& state, std::uint64_t containsThreshold, bool commit) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = intersectionModel(n);
  const std::unique_ptr<Dag> dag = intersectionContext(*kernel, n, containsThreshold);
  RandomGenerator rng(11);
  for (auto _ : state) {
    dag->flipSetElement(0, rng.below(n));
    dag->evaluateUpToLevel({kernel->nbPriorities, false});
    if (commit) {
      dag->commit();
    } else {
      dag->rollback();
    }
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_IntersectionContainsFlipRollback(benchmark::State& state) { runMoves(state, 300, false); }
void BM_IntersectionContainsFlipCommit(benchmark::State& state) { runMoves(state, 300, true); }
void BM_IntersectionClassicFlipRollback(benchmark::State& state) { runMoves(state, 0, false); }

BENCHMARK(BM_IntersectionContainsFlipRollback)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_IntersectionContainsFlipCommit)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_IntersectionClassicFlipRollback)->Arg(10000)->Arg(1000000);

}  // namespace intersection_bench
}  // namespace vorlan
