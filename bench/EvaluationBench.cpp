// The inner loop of the local search on 0/1 knapsacks of n items: flip one
// random item, evaluate up to the objective's level (in feasibility mode,
// as the search does from a feasible state) and roll back. Reported in
// moves per second for n = 10^4, 10^5 and 10^6.
//
// The model: n boolean decisions, the weight sum(w[i] x[i]) checked against
// the capacity and the maximised value sum(v[i] x[i]); both sums are served
// by the handlers of the node factory (the incremental integer sum, which
// applies each changed child's difference). The commit engine touches only
// the flipped item and its two sums, so the figure should stay flat over n.
// The second benchmark serves the two sums with a minimal difference
// handler local to this file, which isolates the cost of the engine itself.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/scalar/NodeBooleanVar.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace evaluation_bench {

KernelDag knapsack(std::uint32_t n) {
  KernelDagBuilder b;
  RandomGenerator rng(12345);
  const std::uint32_t weight = n;
  const std::uint32_t value = n + 1;
  b.kinds.assign(n, kind::kBoolean);
  b.kinds.push_back(kind::kScalarSum);
  b.kinds.push_back(kind::kScalarSum);
  b.valueTypes.assign(n, KernelDag::kBooleanType);
  b.valueTypes.push_back(KernelDag::kIntegerType);
  b.valueTypes.push_back(KernelDag::kIntegerType);
  b.lowerBounds.assign(n, 0);
  b.upperBounds.assign(n, 1);
  b.lowerBounds.push_back(0);
  b.upperBounds.push_back(static_cast<double>(n) * 10);  // capacity: about a fifth of the weight
  b.lowerBounds.push_back(-std::numeric_limits<double>::infinity());
  b.upperBounds.push_back(std::numeric_limits<double>::infinity());
  b.children.resize(n + 2);
  b.coefficients.resize(n + 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    b.children[weight].push_back(i);
    b.coefficients[weight].push_back(static_cast<double>(1 + rng.below(100)));
    b.children[value].push_back(i);
    b.coefficients[value].push_back(static_cast<double>(1 + rng.below(100)));
  }
  b.keepMarks.assign(n + 2, 0);
  b.keepMarks[weight] = 1;
  b.constraints.push_back(weight);
  b.objectives.push_back(value);
  b.objectiveDirections.push_back(1);
  b.failable.resize(n + 2);
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

void FlipEvaluateRollback(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const KernelDag kernel = knapsack(n);
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator rng(7);
  for (auto _ : state) {
    const NodeIndex item = rng.below(n);
    dag.setScalarValue(item, 1 - dag.value(item));
    benchmark::DoNotOptimize(dag.evaluateUpToLevel({1, true}));
    benchmark::DoNotOptimize(dag.tValue(n + 1));
    dag.rollback();
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FlipEvaluateRollback)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A weighted sum of integer children kept by differences: each changed
// child adds coefficient * (tentative - committed) to the tentative value.
class DifferenceSum final : public NodeValue<long long> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void evaluate(Dag&, NodeIndex) override {}
  void childModified(Dag& dag, NodeIndex parent, std::uint32_t position, NodeIndex child) override {
    dag.values(parent).tValue += dag.kernel().coefficientsOf(parent)[position] * (dag.tValue(child) - dag.value(child));
  }
  double computeTValue(Dag& dag, NodeIndex node) override {
    const auto children = dag.kernel().childrenOf(node);
    const auto coefficients = dag.kernel().coefficientsOf(node);
    double s = 0;
    for (std::size_t i = 0; i < children.size(); ++i) s += coefficients[i] * dag.tValue(children[i]);
    return s;
  }
};

void FlipEvaluateRollbackEngineOnly(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const KernelDag kernel = knapsack(n);
  Dag dag(kernel);
  for (NodeIndex i = 0; i < n; ++i) dag.emplaceHandler<NodeBooleanVar>(i);
  dag.emplaceHandler<DifferenceSum>(n);
  dag.emplaceHandler<DifferenceSum>(n + 1);
  dag.commitEngine().initialize(dag);
  RandomGenerator rng(7);
  for (auto _ : state) {
    const NodeIndex item = rng.below(n);
    dag.setScalarValue(item, 1 - dag.value(item));
    benchmark::DoNotOptimize(dag.evaluateUpToLevel({1, true}));
    benchmark::DoNotOptimize(dag.tValue(n + 1));
    dag.rollback();
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FlipEvaluateRollbackEngineOnly)->Arg(10000)->Arg(100000)->Arg(1000000);

}  // namespace
}  // namespace vorlan
