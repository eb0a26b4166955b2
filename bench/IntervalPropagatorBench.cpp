// One move of an interval range(a, b) over integer decisions with a
// contains(I, t) parent for every t in [0, n), n = 10^4, the objective
// their sum. Each move shifts the interval [a, a + 10) to a random start,
// evaluates and rolls back, with the interval propagator on and off. With
// it the move marks the contains parents of the times that enter or leave
// the interval (at most 20); without it every parent is scheduled and told.
//
// The context is built as the search builds it, without a solution layer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace interval_propagator_bench {

constexpr double kInf = 1e300;
constexpr std::uint32_t kWidth = 10;

// 0 a, 1 b, 2 I = range(a, b), 3 .. n + 2 the constants 0 .. n - 1,
// n + 3 .. 2n + 2 the contains parents, 2n + 3 their sum.
std::unique_ptr<KernelDag> containsModel(std::uint32_t n, bool propagators) {
  KernelDagBuilder b;
  const std::uint32_t size = 2 * n + 4;
  b.kinds.assign(size, kind::kContains);
  b.kinds[0] = b.kinds[1] = kind::kInteger;
  b.kinds[2] = kind::kRange;
  b.kinds[size - 1] = kind::kSum;
  b.valueTypes.assign(size, KernelDag::kBooleanType);
  b.lowerBounds.assign(size, 0);
  b.upperBounds.assign(size, 1);
  b.children.resize(size);
  b.constantValues.assign(size, 0);
  for (NodeIndex i : {0u, 1u, 2u, size - 1}) {
    b.valueTypes[i] = KernelDag::kIntegerType;
    b.upperBounds[i] = kInf;
  }
  b.children[2].push_back(0);
  b.children[2].push_back(1);
  for (std::uint32_t t = 0; t < n; ++t) {
    const NodeIndex constant = 3 + t;
    b.kinds[constant] = kind::kConstant;
    b.valueTypes[constant] = KernelDag::kIntegerType;
    b.lowerBounds[constant] = b.upperBounds[constant] = b.constantValues[constant] = t;
    b.children[n + 3 + t].push_back(2);
    b.children[n + 3 + t].push_back(constant);
    b.children[size - 1].push_back(n + 3 + t);
  }
  b.objectives = {size - 1};
  b.objectiveDirections = {1};
  b.nbPriorities = 1;
  b.failable.resize(size);
  b.propagatorSettings.interval = propagators;
  return std::make_unique<KernelDag>(std::move(b));
}

void BM_IntervalMoveWithContainsParents(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = containsModel(n, state.range(1) != 0);
  auto dag = std::make_unique<Dag>(*kernel);
  for (NodeIndex node = 0; node < kernel->nbNodes; ++node) createNode(*dag, node);
  dag->commitEngine().initialize(*dag);
  dag->setScalarValue(0, n / 2);
  dag->setScalarValue(1, n / 2 + kWidth);
  dag->commit();
  RandomGenerator rng(7);
  for (auto _ : state) {
    const double start = rng.below(n - kWidth);
    dag->setScalarValue(0, start);
    dag->setScalarValue(1, start + kWidth);
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(1) != 0 ? "propagator on" : "propagator off");
}

BENCHMARK(BM_IntervalMoveWithContainsParents)->ArgsProduct({{10000}, {1, 0}});

}  // namespace interval_propagator_bench
}  // namespace vorlan
