// The collection symmetry detection over 1,000 list decisions of 100 values
// each, as a routing model has them:
//
//   partition(L_1, ..., L_1000)
//   count(L_k) <= cap_k                  for each k
//   minimize sum_k (at(L_k, 0) + count(L_k))
//
// With Arg 0 every capacity is 30 (one class of 1,000 lists); with Arg 1
// the capacities alternate between 30 and 40 (two classes of 500). The
// graph is built once and only read. Counters: the exploration count (node
// comparisons), the number of classes and the size of the largest one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/symmetry/CollectionSymmetryDetector.h"

namespace vorlan {
namespace collection_symmetry_bench {

constexpr std::uint32_t kLists = 1000;
constexpr std::int64_t kValues = 100;

PNode addSettled(PDag& dag, NodeKind type, SubValueType sub, const std::vector<std::uint32_t>& operands) {
  const PNode n = dag.addNode(type, sub);
  n.appendOperands(operands);
  dag.setFailableFlag(n.index, false);
  return n;
}

PDag& routingGraph(bool twoCapacities) {
  static PDag graphs[2];
  PDag& dag = graphs[twoCapacities ? 1 : 0];
  if (dag.nodeCount() != 0) return dag;
  std::vector<std::uint32_t> lists;
  std::vector<std::uint32_t> costs;
  for (std::uint32_t k = 0; k < kLists; ++k) {
    const PNode l = addSettled(dag, kind::kList, subvalue::kInt, {});
    static_cast<DomainSizeDataSet&>(*l.dataSet()).domainSize = kValues;
    static_cast<DecisionCollectionDomain&>(*l.domain()).init(kValues);
    lists.push_back(l.index);
    const PNode count = addSettled(dag, kind::kCount, subvalue::kInt, {l.index});
    const PNode cap = dag.addIntConstant(twoCapacities && k % 2 == 1 ? 40 : 30);
    dag.addConstraint(addSettled(dag, kind::kLeq, subvalue::kBool, {count.index, cap.index}));
    const PNode first = addSettled(dag, kind::kAt, subvalue::kInt, {l.index, dag.addIntConstant(0).index});
    costs.push_back(addSettled(dag, kind::kSum, subvalue::kInt, {first.index, count.index}).index);
  }
  dag.addConstraint(addSettled(dag, kind::kPartition, subvalue::kBool, lists));
  dag.addObjective(addSettled(dag, kind::kSum, subvalue::kInt, costs), 0);
  return dag;
}

void BM_CollectionSymmetryDetection(benchmark::State& state) {
  PDag& dag = routingGraph(state.range(0) == 1);
  std::uint64_t explorations = 0;
  std::size_t classes = 0;
  std::size_t largest = 0;
  for (auto _ : state) {
    CollectionSymmetryDetector detector(dag, CollectionSymmetrySettings{}, kind::kList);
    explorations = detector.explorationCount();
    classes = detector.classes().size();
    largest = 0;
    for (const std::vector<std::uint32_t>& c : detector.classes()) largest = std::max(largest, c.size());
    benchmark::DoNotOptimize(detector.classes().data());
  }
  state.counters["explorations"] = static_cast<double>(explorations);
  state.counters["classes"] = static_cast<double>(classes);
  state.counters["largest"] = static_cast<double>(largest);
}
BENCHMARK(BM_CollectionSymmetryDetection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace collection_symmetry_bench
}  // namespace vorlan
