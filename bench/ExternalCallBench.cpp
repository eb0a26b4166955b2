// A host function called on a collection of n = 10^3 to 10^5 elements: the
// call f(C, x) of an integer external function on a list or set decision C
// (committed as 0 .. n - 1) and an integer decision x. Each move sets x,
// evaluates (one call of f) and rolls back; the figure is calls per second.
//
// The list arrives as a getter view over the decision's own storage and the
// set as a lazy collection, so an argument the host reads one element of
// (or not at all) costs the same whatever n: no element is copied. The
// "ReadAll" runs sum every element, the cost of reading in place.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/BArguments.h"
#include "model/BCollection.h"
#include "model/BNativeFunctionData.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace external_call_bench {

constexpr double kInf = 1e300;

// Element x of the collection.
std::int64_t elementAtX(BSolver*, const BArguments* a, void*) {
  const BCollection* c = a->getCollection(0);
  const std::int64_t x = a->getInt(1);
  if (c->count() == 0) return 0;  // at set-up, before the list is filled
  return c->get(static_cast<std::uint32_t>(x % c->count()));
}

// The count only: a set is then never enumerated.
std::int64_t countOnly(BSolver*, const BArguments* a, void*) {
  return a->type(0) == PublicType::Collection ? 1 : 0;
}

std::int64_t sumOfAll(BSolver*, const BArguments* a, void*) {
  const BCollection* c = a->getCollection(0);
  std::int64_t s = 0;
  for (std::uint32_t i = 0; i < c->count(); ++i) s += c->get(i);
  return s;
}

// 0 C, 1 x, 2 f, 3 f(C, x).
std::unique_ptr<KernelDag> callModel(NodeKind collection, std::uint32_t n, const BFunctionData* function) {
  KernelDagBuilder b;
  b.kinds = {collection, kind::kInteger, kind::kExternal, kind::kExternalEval};
  b.valueTypes = {1, 1, 1, 1};
  b.lowerBounds = {0, 0, -kInf, -kInf};
  b.upperBounds = {0, static_cast<double>(n - 1), kInf, kInf};
  b.children.resize(4);
  b.children[3].push_back(2);
  b.children[3].push_back(0);
  b.children[3].push_back(1);
  b.objectives = {3};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(4);
  b.structures.resize(4);
  std::unique_ptr<NodeCollectionStructure> c;
  if (collection == kind::kList) {
    c = std::make_unique<NodeListStructure>();
  } else {
    c = std::make_unique<NodeSetStructure>();
  }
  c->node = 0;
  c->domainSize = n;
  c->minSize = 0;
  c->maxSize = n;
  b.structures[0] = std::move(c);
  auto f = std::make_unique<NodeExternalStructure<std::int64_t>>();
  f->function = function;
  f->range = {-(std::int64_t{1} << 62), std::int64_t{1} << 62};
  f->failable = false;
  b.structures[2] = std::move(f);
  return std::make_unique<KernelDag>(std::move(b));
}

void runCalls(benchmark::State& state, NodeKind collection, BExternalFunctionData<std::int64_t>::Function host) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  BExternalFunctionData<std::int64_t> function(nullptr, nullptr, 0);
  function.setFunction(host);
  const std::unique_ptr<KernelDag> kernel = callModel(collection, n, &function);
  Dag dag(*kernel);
  for (NodeIndex node = 0; node < kernel->nbNodes; ++node) createNode(dag, node);
  dag.commitEngine().initialize(dag);
  if (collection == kind::kList) {
    dag.truncateList(0, n);
    for (std::uint32_t i = 0; i < n; ++i) dag.setListElement(0, i, i);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) dag.addSetElement(0, i);
  }
  dag.commit();
  std::uint32_t x = 0;
  for (auto _ : state) {
    x = x + 7 < n ? x + 7 : 0;
    dag.setScalarValue(1, x);
    dag.evaluateUpToLevel(EvaluationRequest{1});
    benchmark::DoNotOptimize(dag.tValue(3));
    dag.rollback();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExternalCallListReadOne(benchmark::State& state) { runCalls(state, kind::kList, elementAtX); }
void BM_ExternalCallListReadAll(benchmark::State& state) { runCalls(state, kind::kList, sumOfAll); }
void BM_ExternalCallSetUnread(benchmark::State& state) { runCalls(state, kind::kSet, countOnly); }
void BM_ExternalCallSetReadAll(benchmark::State& state) { runCalls(state, kind::kSet, sumOfAll); }

BENCHMARK(BM_ExternalCallListReadOne)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_ExternalCallListReadAll)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_ExternalCallSetUnread)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_ExternalCallSetReadAll)->RangeMultiplier(10)->Range(1000, 100000);

}  // namespace external_call_bench
}  // namespace vorlan
