// The set reformulator on 300 set decisions over 300 values, each summed
// by a lambda over a constant table (the default limits: 90,000 free
// elements, within the 100,000 allowed): the seconds of one pass and the
// nodes it creates. A plain program printing one table; the repetitions
// are the first command-line argument (default 5).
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
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/SetReformulator.h"

namespace vorlan {
namespace set_linearization_bench {

constexpr std::int64_t kSets = 300;
constexpr std::int64_t kValues = 300;

// Counts the nodes added to the graph.
class AddedCounter final : public NodeListener {
public:
  void added(PNode) override { ++count; }
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>&) override {}

  std::uint64_t count = 0;
};

// sum over each set of i -> table[i], every sum bounded above by a
// constraint so that it stays in the graph.
void buildModel(PDag& dag) {
  for (std::int64_t s = 0; s < kSets; ++s) {
    const PNode set = dag.addNode(kind::kSet, subvalue::kInt);
    static_cast<DomainSizeDataSet*>(set.dataSet())->domainSize = kValues;
    dynamic_cast<DecisionCollectionDomain*>(set.domain())->init(kValues);
    const PNode table = dag.addNode(kind::kConstArray, subvalue::kInt);
    for (std::int64_t v = 0; v < kValues; ++v) table.addCoefficient(static_cast<double>((v * 7 + s) % 50));
    table.setFailable(false);
    const PNode arg = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode at = dag.addNode(kind::kAt, subvalue::kInt);
    at.addOperand(table);
    at.addOperand(arg);
    const PNode lambda = dag.addNode(kind::kFunction, subvalue::kInt);
    lambda.addOperand(arg);
    lambda.addOperand(at);
    lambda.setFailable(false);
    const PNode sum = dag.addNode(kind::kFunSum, subvalue::kInt);
    sum.addOperand(set);
    sum.addOperand(lambda);
    sum.setFailable(false);
    const PNode capacity = dag.addIntConstant(1000);
    const PNode row = dag.addNode(kind::kLeq, subvalue::kBool);
    row.addOperand(sum);
    row.addOperand(capacity);
    dag.addConstraint(row);
    for (const PNode n : {at, lambda, sum, row}) dag.setRestrictionMarks(n.index, 0);
  }
}

struct Run {
  double seconds = 0;
  std::uint64_t created = 0;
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
  AddedCounter counter;
  dag.addListener(&counter);
  {
    LinearizationState state(dag);
    SetReformulator reformulator(preprocessor, dag, true, 100000, 300, 100000, 500000.0);
    const auto start = std::chrono::steady_clock::now();
    reformulator.run(state);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  dag.removeListener(&counter);
  run.created = counter.count;
  run.after = dag.nodeCount();
  return run;
}

}  // namespace set_linearization_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan::set_linearization_bench;
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> seconds;
  Run last;
  for (int r = 0; r < repetitions; ++r) {
    last = runOnce();
    seconds.push_back(last.seconds);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-40s %12s %12s %14s %12s %12s\n", "case", "median s", "best s", "nodes created", "nodes before",
              "nodes after");
  std::printf("%-40s %12.4f %12.4f %14llu %12u %12u\n", "300 sets over 300 values, one fun_sum each",
              seconds[seconds.size() / 2], seconds.front(), static_cast<unsigned long long>(last.created), last.before,
              last.after);
  return 0;
}
