// The fold of a function over a set decision of n values, n = 10^3 to
// 10^5, reported in time per move:
//   - toggle: fun_sum of x => |x * (x + 3)| (a five-node body) over a set
//     holding the even values of [0, 2n); each move flips one random value
//     of [0, 2n), evaluates and rolls back. The fold applies the function
//     to the flipped value only.
//   - lookup: fun_sum of x => A[x] over a set holding [0, n), A an array of
//     n integer decisions; each move changes one A[j], evaluates and rolls
//     back. The fold reads A at the changed position for the one element
//     that looks it up, without calling the function.
// Both should stay flat over n.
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
namespace fun_nary_bench {

constexpr double kInf = 1e300;

struct ModelBuilder {
  KernelDagBuilder b;

  NodeIndex add(NodeKind kind, double lo, double hi, std::vector<NodeIndex> children = {},
                std::vector<double> coefficients = {}, double constant = 0) {
    const auto node = static_cast<NodeIndex>(b.kinds.size());
    b.kinds.push_back(kind);
    b.valueTypes.push_back(1);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    for (NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double c : coefficients) b.coefficients.back().push_back(c);
    b.constantValues.push_back(constant);
    return node;
  }

  std::unique_ptr<KernelDag> finish(NodeIndex objective, std::uint32_t domain) {
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    auto structure = std::make_unique<NodeSetStructure>();
    structure->node = 0;
    structure->domainSize = domain;
    structure->minSize = 0;
    structure->maxSize = domain;
    b.structures.push_back(std::move(structure));
    return std::make_unique<KernelDag>(std::move(b));
  }
};

// 0 S over [0, 2n), then the lambda and its fold.
std::unique_ptr<KernelDag> toggleModel(std::uint32_t n) {
  ModelBuilder m;
  m.add(kind::kSet, 0, 0);
  const NodeIndex p = m.add(kind::kFunArg, -kInf, kInf);
  const NodeIndex three = m.add(kind::kConstant, 3, 3, {}, {}, 3);
  const NodeIndex s = m.add(kind::kScalarSum, -kInf, kInf, {p, three}, {1, 1});
  const NodeIndex q = m.add(kind::kProduct, -kInf, kInf, {p, s});
  const NodeIndex r = m.add(kind::kAbs, -kInf, kInf, {q});
  const NodeIndex f = m.add(kind::kFunction, -kInf, kInf, {p, r});
  const NodeIndex sum = m.add(kind::kFunSum, -kInf, kInf, {0, f});
  return m.finish(sum, 2 * n);
}

// 0 S over [0, n), A of n decisions, x => A[x] and its fold.
std::unique_ptr<KernelDag> lookupModel(std::uint32_t n) {
  ModelBuilder m;
  m.add(kind::kSet, 0, 0);
  const NodeIndex p = m.add(kind::kFunArg, -kInf, kInf);
  std::vector<NodeIndex> elements;
  for (std::uint32_t j = 0; j < n; ++j) elements.push_back(m.add(kind::kInteger, 0, 10));
  const NodeIndex a = m.add(kind::kArray, -kInf, kInf, elements);
  const NodeIndex at = m.add(kind::kAt, -kInf, kInf, {a, p});
  const NodeIndex f = m.add(kind::kFunction, -kInf, kInf, {p, at});
  const NodeIndex sum = m.add(kind::kFunSum, -kInf, kInf, {0, f});
  return m.finish(sum, n);
}

std::unique_ptr<Dag> context(const KernelDag& kernel) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
  dag->subDagContext().compileFunctionBodies();
  dag->commitEngine().initialize(*dag);
  return dag;
}

void BM_FunSumToggle(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = toggleModel(n);
  const std::unique_ptr<Dag> dag = context(*kernel);
  for (std::uint32_t v = 0; v < 2 * n; v += 2) dag->addSetElement(0, v);
  dag->evaluateUpToLevel({1, false});
  dag->commit();
  RandomGenerator rng(7);
  for (auto _ : state) {
    dag->flipSetElement(0, rng.below(2 * n));
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FunSumLookup(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::unique_ptr<KernelDag> kernel = lookupModel(n);
  const std::unique_ptr<Dag> dag = context(*kernel);
  for (std::uint32_t v = 0; v < n; ++v) dag->addSetElement(0, v);
  dag->evaluateUpToLevel({1, false});
  dag->commit();
  RandomGenerator rng(7);
  const NodeIndex firstElement = 2;
  for (auto _ : state) {
    const NodeIndex y = firstElement + rng.below(n);
    dag->setScalarValue(y, dag->value(y) == 0 ? 1 : 0);
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FunSumToggle)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FunSumLookup)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace fun_nary_bench
}  // namespace vorlan
