// Creation of a large light DFF: the sum of n products x_i * exp(x_(i+1)),
// 3n + 2 nodes. Two measures: the builder alone (nodes appended, then
// create with pruning as the continuous engine asks), and the whole
// translation from the presolve graph (levels, root groups, argument map,
// marks, node pass, create).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "nonlinear/SingleShotDffCreation.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "presolve/graph/PDag.h"

namespace dff_creation_bench {

using namespace vorlan;

// Times the construction of one and the same expression graph by two routes. fillBuilder appends
// the final nodes straight into a creator, whereas productSumGraph builds a presolve graph that
// createSingleShotDff has to translate first. Both benchmarks take n from the benchmark argument
// and report the node count of their last result with a rate, so their figures can be compared
// directly.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Operands are given by index, so the append order fixes the arithmetic: floats take 0..n,
// exponentials n + 1..2n, products 2n + 1..3n, the sum 3n + 1. For n = 2 the products are nodes 5
// and 6 with operands (0, 3) and (1, 4), and the sum is node 7. addOperand and addCoef name no
// target: they apply to the node added last.
void fillBuilder(LightDFFCreatorImpl& c, std::uint64_t n) {
  for (std::uint64_t i = 0; i <= n; ++i) c.addNode(DffNodeType::Float, 0.5, 2, false, 0, false, false);
  for (std::uint64_t i = 0; i < n; ++i) {
    c.addNode(DffNodeType::Exp, 0, kInf, false, 1, false, false);
    c.addOperand(i + 1);
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    c.addNode(DffNodeType::Prod, 0, kInf, false, 1, false, false);
    c.addOperand(i);
    c.addOperand(n + 1 + i);
    c.addCoef(1);
  }
  const std::uint64_t sum = c.addNode(DffNodeType::Sum, 0, kInf, false, 1, false, false).index;
  for (std::uint64_t i = 0; i < n; ++i) c.addOperand(2 * n + 1 + i);
  c.addCoef(0);
  c.addObjective(sum, true);
}

std::unique_ptr<PDag> productSumGraph(std::uint64_t n) {
  auto dag = std::make_unique<PDag>();
  std::vector<PNode> x;
  for (std::uint64_t i = 0; i <= n; ++i) {
    x.push_back(dag->addNode(kind::kFloat, subvalue::kFloat));
    dag->setBoundColumns(x.back().index, 0.5, 2);
  }
  std::vector<PNode> exps;
  for (std::uint64_t i = 0; i < n; ++i) {
    exps.push_back(dag->addNode(kind::kDoubleExp, subvalue::kFloat));
    exps.back().addOperand(x[i + 1]);
  }
  // The sum exists before its products so that the loop can attach each one as it is made; unlike
  // in fillBuilder, creation order is not operands first.
  const PNode sum = dag->addNode(kind::kSum, subvalue::kFloat);
  for (std::uint64_t i = 0; i < n; ++i) {
    const PNode p = dag->addNode(kind::kProduct, subvalue::kFloat);
    p.addOperand(x[i]);
    p.addOperand(exps[i]);
    dag->setValue(p.index, 1);
    sum.addOperand(p);
  }
  dag->addObjective(sum, 0);
  return dag;
}

void BM_CreateFromBuilder(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    // A new creator is filled in each iteration, so the time covers appending the nodes as well as
    // create.
    SingleShotLightDFFCreator creator;
    fillBuilder(creator, n);
    const std::unique_ptr<LightDff> dff = creator.create(1, 1);
    nodes = dff->nbNodes;
    benchmark::DoNotOptimize(dff->order.data());
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreateFromBuilder)->Arg(250000)->Unit(benchmark::kMillisecond);

void BM_CreateFromPresolveGraph(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  // Built once before the loop, so the time holds the translation but not the making of its input.
  const std::unique_ptr<PDag> dag = productSumGraph(n);
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    const std::unique_ptr<LightDff> dff = createSingleShotDff(*dag, DffCreationMode::Nlp);
    nodes = dff->nbNodes;
    benchmark::DoNotOptimize(dff->order.data());
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreateFromPresolveGraph)->Arg(250000)->Unit(benchmark::kMillisecond);

}  // namespace dff_creation_bench
