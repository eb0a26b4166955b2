// The cumulative finder alone on one resource constraint of 10,000 interval
// decisions over a horizon of 100,000:
//
//   fun_and(range(0, 100000), t => sum_k contains(I_k, t) <= at(cap, t))
//
// cap a constant table of 100,000 values that changes every 1,000 times
// (100 runs). Copying the graph is not timed. The counters give the runs of
// the capacity profile and the node count after the run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "presolve/actions/finders/CumulativeFinder.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace cumulative_finder_bench {

// Builds one large constraint graph once, then times a finder on a fresh copy of it in each
// iteration. The graph is a shared constant, so a run can rewrite its own copy while the next one
// starts from the same input. After a run the constraint is read back to see what it became, and
// the counters keep the figures of the last iteration.
constexpr std::uint32_t kIntervals = 10000;
constexpr std::int64_t kHorizon = 100000;
constexpr std::int64_t kStepLength = 1000;

// Adds a node, attaches its operands in the given order and clears its failable flag. The operands
// are node indices, so they must be created first.
PNode addSettled(PDag& dag, NodeKind type, SubValueType sub, const std::vector<std::uint32_t>& operands) {
  const PNode n = dag.addNode(type, sub);
  n.appendOperands(operands);
  dag.setFailableFlag(n.index, false);
  return n;
}

const PDag& resourceGraph() {
  static const PDag graph = [] {
    PDag dag;
    // The one argument node shared by the contains terms, the table access and the lambda, which
    // ties them to the same t.
    const PNode t = addSettled(dag, kind::kFunArg, subvalue::kInt, {});
    std::vector<std::uint32_t> terms;
    for (std::uint32_t k = 0; k < kIntervals; ++k) {
      const PNode i = addSettled(dag, kind::kInterval, subvalue::kInt, {});
      auto& d = static_cast<IntervalDomain&>(*i.domain());
      d.restrictStart(i, {0, static_cast<double>(kHorizon)});
      d.restrictEnd(i, {0, static_cast<double>(kHorizon)});
      d.requirePresent(i);
      terms.push_back(addSettled(dag, kind::kContains, subvalue::kBool, {i.index, t.index}).index);
    }
    const PNode load = addSettled(dag, kind::kSum, subvalue::kInt, terms);
    const PNode cap = addSettled(dag, kind::kConstArray, subvalue::kInt, {});
    std::vector<double> values;
    // Steps cycle through 20 to 26: i = 6999 gives 20 + 6 = 26 and i = 7000 gives 20 again.
    // Neighbouring steps differ, so none of the 100 runs merge.
    for (std::int64_t i = 0; i < kHorizon; ++i) values.push_back(static_cast<double>(20 + (i / kStepLength) % 7));
    cap.appendCoefficients(values);
    const PNode entry = addSettled(dag, kind::kAt, subvalue::kInt, {cap.index, t.index});
    const PNode cmp = addSettled(dag, kind::kLeq, subvalue::kBool, {load.index, entry.index});
    // The argument comes first, then the body.
    const PNode lambda = addSettled(dag, kind::kFunction, subvalue::kBool, {t.index, cmp.index});
    const PNode from = dag.addIntConstant(0);
    const PNode to = dag.addIntConstant(kHorizon);
    const PNode range = addSettled(dag, kind::kRange, subvalue::kInt, {from.index, to.index});
    const PNode all = addSettled(dag, kind::kFunAnd, subvalue::kBool, {range.index, lambda.index});
    dag.addConstraint(all);
    return dag;
  }();
  return graph;
}

void BM_CumulativeFinder(benchmark::State& state) {
  // The first call builds the graph, here before the timed loop.
  const PDag& original = resourceGraph();
  std::size_t runs = 0;
  std::uint32_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dag = std::make_unique<PDag>(original);
    state.ResumeTiming();
    CumulativeFinder finder(*dag);
    finder.run();
    state.PauseTiming();
    const PNode n = dag->node(dag->constraints().front());
    // The cast is valid only for this node type. A profileRuns of 0 means the constraint did not
    // become a cumulative.
    runs = n.type() == kind::kFunCumulative ? static_cast<const CumulativeDataSet&>(*n.dataSet()).profile.nbRuns() : 0;
    nodes = dag->nodeCount();
    dag.reset();
    state.ResumeTiming();
  }
  state.counters["profileRuns"] = static_cast<double>(runs);
  state.counters["nodesAfter"] = nodes;
}
// The count is fixed at 3, so the library does not choose it from the measured time.
BENCHMARK(BM_CumulativeFinder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace cumulative_finder_bench
}  // namespace vorlan
