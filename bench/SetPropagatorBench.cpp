// One flip of a set decision over [0, n) with a contains(S, c) parent for
// every c in [0, n), n = 10^3 and 10^5, the objective their sum. Each move
// flips a random value, evaluates and rolls back, reported in moves per
// second, with the set's propagator on and off. With it the flip marks one
// contains parent, so the time should stay flat over n; without it every
// parent is scheduled and told, so it grows with n.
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
namespace set_propagator_bench {

constexpr double kInf = 1e300;

// 0 S, 1 .. n the constants 0 .. n - 1, n + 1 .. 2n the contains parents,
// 2n + 1 their sum.
std::unique_ptr<KernelDag> containsModel(std::uint32_t n, bool propagators) {
  KernelDagBuilder b;
  const std::uint32_t size = 2 * n + 2;
  b.kinds.assign(size, kind::kContains);
  b.kinds[0] = kind::kSet;
  b.kinds[size - 1] = kind::kSum;
  b.valueTypes.assign(size, KernelDag::kBooleanType);
  b.valueTypes[size - 1] = KernelDag::kIntegerType;
  b.lowerBounds.assign(size, 0);
  b.upperBounds.assign(size, 1);
  b.upperBounds[size - 1] = kInf;
  b.children.resize(size);
  b.constantValues.assign(size, 0);
  for (std::uint32_t c = 0; c < n; ++c) {
    b.kinds[1 + c] = kind::kConstant;
    b.valueTypes[1 + c] = KernelDag::kIntegerType;
    b.lowerBounds[1 + c] = b.upperBounds[1 + c] = b.constantValues[1 + c] = c;
    b.children[n + 1 + c].push_back(0);
    b.children[n + 1 + c].push_back(1 + c);
    b.children[size - 1].push_back(n + 1 + c);
  }
  b.objectives = {size - 1};
  b.objectiveDirections = {1};
  b.nbPriorities = 1;
  b.failable.resize(size);
  auto structure = std::make_unique<NodeSetStructure>();
  structure->node = 0;
  structure->domainSize = n;
  structure->minSize = 0;
  structure->maxSize = n;
  b.structures.push_back(std::move(structure));
  b.propagatorSettings.setVar = propagators;
  return std::make_unique<KernelDag>(std::move(b));
}

void BM_SetFlipWithContainsParents(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = containsModel(n, state.range(1) != 0);
  auto dag = std::make_unique<Dag>(*kernel);
  for (NodeIndex node = 0; node < kernel->nbNodes; ++node) createNode(*dag, node);
  dag->commitEngine().initialize(*dag);
  RandomGenerator rng(7);
  for (auto _ : state) {
    dag->flipSetElement(0, rng.below(n));
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(1) != 0 ? "propagator on" : "propagator off");
}

BENCHMARK(BM_SetFlipWithContainsParents)->ArgsProduct({{1000, 100000}, {1, 0}});

}  // namespace set_propagator_bench
}  // namespace vorlan
