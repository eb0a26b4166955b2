// A move on a double scalar sum over n float decisions, n = 10^3 to 10^6,
// reported in time per move: one random child takes a new value, the
// context evaluates, and the move is rolled back. The sum is served by the
// factory's incremental handler (second argument 0), which adds the
// child's old and new terms to its compensated sum and should stay flat
// over n, or by the recomputing reference handler (second argument 1),
// which sums every child again and grows with n.
//
// Values and coefficients have full mantissas, so the compensated sum
// keeps rounding errors of its own; the error bound, not the move count,
// decides when the incremental handler recomputes (it does not in these
// runs). What the incremental figure still gains from 10^3 to 10^6 is the
// cache: the changed child is anywhere among n value pairs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace double_sum_bench {

constexpr double kInf = 1e300;
constexpr std::uint8_t kFloat = 2;

// Decisions 0 .. n-1, then the sum, the objective.
std::unique_ptr<KernelDag> sumModel(std::uint32_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> coefficient(-3, 3);
  KernelDagBuilder b;
  auto add = [&b](NodeKind kind, double lo, double hi, const std::vector<NodeIndex>& children,
                  const std::vector<double>& coefficients, double constant) {
    b.kinds.push_back(kind);
    b.valueTypes.push_back(kFloat);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    for (NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double c : coefficients) b.coefficients.back().push_back(c);
    b.constantValues.push_back(constant);
  };
  std::vector<NodeIndex> children;
  std::vector<double> coefficients;
  for (std::uint32_t i = 0; i < n; ++i) {
    add(kind::kFloat, -100, 100, {}, {}, 0);
    children.push_back(i);
    coefficients.push_back(coefficient(rng));
  }
  add(kind::kScalarSum, -kInf, kInf, children, coefficients, 0.5);
  b.objectives = {n};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
  return std::make_unique<KernelDag>(std::move(b));
}

void BM_DoubleSumChangeOneChild(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const bool reference = state.range(1) != 0;
  std::mt19937_64 values(11);
  const std::unique_ptr<KernelDag> kernel = sumModel(n, values);
  Dag dag(*kernel);
  for (NodeIndex node = 0; node < n; ++node) createNode(dag, node);
  if (reference) {
    dag.emplaceHandler<NodeNaryReference>(n);
  } else {
    createNode(dag, n);
  }
  std::uniform_real_distribution<double> value(-100, 100);
  for (NodeIndex node = 0; node < n; ++node) {
    const double x = value(values);
    dag.values(node) = ValuePair{x, x};
  }
  dag.commitEngine().initialize(dag);
  // A pool of new values drawn beforehand keeps the draw out of the loop.
  std::vector<double> pool(4096);
  for (double& x : pool) x = value(values);
  RandomGenerator rng(7);
  std::uint32_t k = 0;
  for (auto _ : state) {
    dag.setScalarValue(rng.below(n), pool[k++ & 4095]);
    benchmark::DoNotOptimize(dag.evaluateUpToLevel({1, false}));
    dag.rollback();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(reference ? "reference" : "incremental");
}

BENCHMARK(BM_DoubleSumChangeOneChild)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1});

}  // namespace double_sum_bench
}  // namespace vorlan
