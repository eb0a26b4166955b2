// The adjacent sum over a list decision of n elements, n = 10^3 to 10^6:
// sum over i in [0, n - 1) of f(L[i], L[i + 1]) with f(x, y) = y - x, a
// compiled one-step function. Each move swaps two random positions,
// evaluates and rolls back, reported in time per move. The sum updates
// the terms whose window covers a changed position only (four terms, eight
// function applications per swap), so the time should stay flat over n.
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
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace list_adj_sum_bench {

constexpr double kInf = 1e300;

// 0 L, 1 s, 2 e, 3 range(s, e), 4 x, 5 y, 6 y - x, 7 f, 8 the sum.
std::unique_ptr<KernelDag> adjSumModel(std::uint32_t n) {
  KernelDagBuilder b;
  b.kinds = {kind::kList,   kind::kInteger,   kind::kInteger,  kind::kRange,     kind::kFunArg,
             kind::kFunArg, kind::kScalarSum, kind::kFunction, kind::kListAdjSum};
  b.valueTypes = {1, 1, 1, 1, 2, 2, 2, 2, 2};
  b.lowerBounds = {0, 0, 0, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf};
  const auto top = static_cast<double>(n);
  b.upperBounds = {0, top, top, kInf, kInf, kInf, kInf, kInf, kInf};
  b.children.resize(9);
  b.coefficients.resize(9);
  for (NodeIndex c : {1, 2}) b.children[3].push_back(c);
  for (NodeIndex c : {4, 5}) b.children[6].push_back(c);
  b.coefficients[6].push_back(-1);
  b.coefficients[6].push_back(1);
  for (NodeIndex c : {4, 5, 6}) b.children[7].push_back(c);
  for (NodeIndex c : {3, 0, 7}) b.children[8].push_back(c);
  b.objectives = {8};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(9);
  auto structure = std::make_unique<NodeListStructure>();
  structure->node = 0;
  structure->domainSize = n;
  structure->minSize = 0;
  structure->maxSize = n;
  b.structures.push_back(std::move(structure));
  return std::make_unique<KernelDag>(std::move(b));
}

// The context, with the list committed as 0, 1, ..., n - 1 and the range
// [0, n - 1).
std::unique_ptr<Dag> adjSumContext(const KernelDag& kernel, std::uint32_t n) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
  dag->subDagContext().compileFunctionBodies();
  dag->commitEngine().initialize(*dag);
  dag->truncateList(0, n);
  for (std::uint32_t i = 0; i < n; ++i) dag->setListElement(0, i, i);
  dag->setScalarValue(2, n - 1);
  dag->commit();
  return dag;
}

void BM_ListAdjSumSwap(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = adjSumModel(n);
  const std::unique_ptr<Dag> dag = adjSumContext(*kernel, n);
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

BENCHMARK(BM_ListAdjSumSwap)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

}  // namespace list_adj_sum_bench
}  // namespace vorlan
