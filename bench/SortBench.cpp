// A sort node over a set decision of 10^4 members (the even values of
// 0 .. 2 * 10^4 - 1): each move takes one member out and puts one value in
// (one replacement), evaluates and rolls back, reported in moves per
// second. The node patches its committed order (one erase, one insertion)
// instead of sorting anew; with a key function (x -> -x) it also computes
// the key of every remaining element. For comparison, the same set sorted
// by a node over a list decision of the same elements, which sorts anew
// on every move.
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
namespace sort_bench {

constexpr double kInf = 1e300;
constexpr std::uint32_t kMembers = 10000;
constexpr std::uint32_t kDomain = 2 * kMembers;

// 0 the collection, 1 the objective, then x, -x, the key function when
// keyed, the sort last.
std::unique_ptr<KernelDag> sortModel(NodeKind collection, bool keyed) {
  KernelDagBuilder b;
  const auto row = [&b](NodeKind k, double lo, double hi, std::vector<NodeIndex> children,
                        std::vector<double> coefficients) {
    b.kinds.push_back(k);
    b.valueTypes.push_back(1);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    for (NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double c : coefficients) b.coefficients.back().push_back(c);
  };
  row(collection, 0, 0, {}, {});
  row(kind::kInteger, 0, 1, {}, {});
  std::vector<NodeIndex> sortChildren = {0};
  if (keyed) {
    row(kind::kFunArg, -kInf, kInf, {}, {});
    row(kind::kScalarSum, -kInf, kInf, {2}, {-1});
    row(kind::kFunction, -kInf, kInf, {2, 3}, {});
    sortChildren.push_back(4);
  }
  row(kind::kSort, -kInf, kInf, sortChildren, {});
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
  std::unique_ptr<NodeCollectionStructure> structure;
  if (collection == kind::kSet) {
    structure = std::make_unique<NodeSetStructure>();
  } else {
    structure = std::make_unique<NodeListStructure>();
  }
  structure->node = 0;
  structure->domainSize = kDomain;
  structure->minSize = 0;
  structure->maxSize = kDomain;
  b.structures.push_back(std::move(structure));
  return std::make_unique<KernelDag>(std::move(b));
}

// The context, the collection committed as the even values.
std::unique_ptr<Dag> sortContext(const KernelDag& kernel, NodeKind collection) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
  dag->subDagContext().compileFunctionBodies();
  dag->commitEngine().initialize(*dag);
  if (collection == kind::kSet) {
    for (std::uint32_t i = 0; i < kMembers; ++i) dag->addSetElement(0, 2.0 * i);
  } else {
    dag->truncateList(0, kMembers);
    for (std::uint32_t i = 0; i < kMembers; ++i) dag->setListElement(0, i, 2.0 * (kMembers - 1 - i));
  }
  dag->evaluateUpToLevel({1, false});
  dag->commit();
  return dag;
}

void BM_SortSetReplaceOne(benchmark::State& state) {
  const bool keyed = state.range(0) != 0;
  const std::unique_ptr<KernelDag> kernel = sortModel(kind::kSet, keyed);
  const std::unique_ptr<Dag> dag = sortContext(*kernel, kind::kSet);
  RandomGenerator rng(7);
  for (auto _ : state) {
    dag->removeSetElement(0, 2.0 * rng.below(kMembers));
    dag->addSetElement(0, 2.0 * rng.below(kMembers) + 1);
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SortListReplaceOne(benchmark::State& state) {
  const std::unique_ptr<KernelDag> kernel = sortModel(kind::kList, false);
  const std::unique_ptr<Dag> dag = sortContext(*kernel, kind::kList);
  RandomGenerator rng(7);
  for (auto _ : state) {
    dag->setListElement(0, rng.below(kMembers), 2.0 * rng.below(kMembers) + 1);
    benchmark::DoNotOptimize(dag->evaluateUpToLevel({1, false}));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SortSetReplaceOne)->ArgName("keyed")->Arg(0)->Arg(1);
BENCHMARK(BM_SortListReplaceOne);

}  // namespace sort_bench
}  // namespace vorlan
