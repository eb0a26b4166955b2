// The routing reformulator on a tour of 500 values (the default
// "maxRoutingReformulationSize"): a list L with count(L) = 500, minimise
// the legs between consecutive values (an adjacency sum over a 500 x 500
// matrix) plus the arc closing the tour. Reports the seconds of one pass,
// the arc variables it files and the rows it creates (parentless sums that
// are neither objectives nor variables). A plain program printing one
// table; the repetitions are the first command-line argument (default 3).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/routing/RoutingReformulator.h"

namespace vorlan {
namespace routing_linearization_bench {

constexpr std::int64_t kValues = 500;

PNode node(PDag& dag, NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
  const PNode n = dag.addNode(k, s);
  for (const PNode o : operands) n.addOperand(o);
  n.setFailable(false);
  dag.setRestrictionMarks(n.index, 0);
  return n;
}

void buildModel(PDag& dag) {
  const double n = static_cast<double>(kValues);
  const PNode list = addCollectionDecision(dag, kind::kList, kValues);
  list.setFailable(false);
  const PNode count = node(dag, kind::kCount, subvalue::kInt, {list});
  count.setBounds({n, n});
  const PNode matrix = dag.addNode(kind::kArrayOfArrays, subvalue::kInt);
  for (std::int64_t i = 0; i < kValues; ++i) {
    std::vector<double> row;
    for (std::int64_t j = 0; j < kValues; ++j) row.push_back(static_cast<double>((i * 37 + j * 11) % 97 + 1));
    matrix.addOperand(addConstArray(dag, subvalue::kInt, row));
  }
  const PNode a = dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode z = dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode f = node(dag, kind::kFunction, subvalue::kInt, {a, z, node(dag, kind::kAt, subvalue::kInt, {matrix, a, z})});
  const PNode range =
      node(dag, kind::kRange, subvalue::kInt, {dag.addIntConstant(0), dag.addIntConstant(kValues - 1)});
  const PNode legs = node(dag, kind::kListAdjSum, subvalue::kInt, {range, list, f});
  const PNode last = node(dag, kind::kAt, subvalue::kInt, {list, dag.addIntConstant(kValues - 1)});
  const PNode first = node(dag, kind::kAt, subvalue::kInt, {list, dag.addIntConstant(0)});
  const PNode closing = node(dag, kind::kAt, subvalue::kInt, {matrix, last, first});
  dag.addObjective(node(dag, kind::kSum, subvalue::kInt, {legs, closing}), 0);
}

struct Run {
  double seconds = 0;
  std::uint64_t arcs = 0;
  std::uint64_t rows = 0;
  std::uint64_t permutations = 0;
  std::uint32_t before = 0;
  std::uint32_t after = 0;
};

Run runOnce() {
  BModel model;
  Preprocessor preprocessor(model);
  PDag& dag = preprocessor.pdag();
  buildModel(dag);
  Run run;
  run.before = dag.nodeCount();
  {
    LinearizationState state(dag);
    RoutingReformulator reformulator(preprocessor, dag, static_cast<std::int32_t>(kValues), 100000, 500000.0);
    const auto start = std::chrono::steady_clock::now();
    reformulator.run(state);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.arcs = state.routingRecord().listener().permutationArcVars().size();
    run.permutations = state.routingCounts().permutation;
  }
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode x = dag.node(i);
    const NodeKind k = x.type();
    if ((k == kind::kSum || k == kind::kScalarSum) && x.parentCount() == 0 && !x.isObjective()) ++run.rows;
  }
  run.after = dag.nodeCount();
  return run;
}

}  // namespace routing_linearization_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan::routing_linearization_bench;
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<double> seconds;
  Run last;
  for (int r = 0; r < repetitions; ++r) {
    last = runOnce();
    seconds.push_back(last.seconds);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-34s %10s %10s %12s %12s %8s %12s %12s\n", "case", "median s", "best s", "arc vars", "rows",
              "perms", "nodes before", "nodes after");
  std::printf("%-34s %10.3f %10.3f %12llu %12llu %8llu %12u %12u\n", "tour of 500 values, adjacency sum",
              seconds[seconds.size() / 2], seconds.front(), static_cast<unsigned long long>(last.arcs),
              static_cast<unsigned long long>(last.rows), static_cast<unsigned long long>(last.permutations),
              last.before, last.after);
  return 0;
}
