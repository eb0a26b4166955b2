// One value and gradient evaluation of a large light DFF: the sum of n
// products x_i * exp(x_(i+1)), 3n + 2 nodes, evaluated node by node and then
// differentiated by one reverse sweep, as a solver asks for both at each
// iterate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/ReverseDifferentiator.h"
#include "nonlinear/minlp/DffSolution.h"

namespace dff_evaluation_bench {

using namespace vorlan;

// Appends a node with its operands and constants; ranks are given.
struct Columns {
  LightDff& d;
  std::uint64_t add(DffNodeType type, std::uint64_t rank, std::vector<std::uint64_t> ops, std::vector<double> c) {
    const std::uint64_t i = d.nbNodes++;
    d.types.push_back(dffCode(type));
    d.operandStart.push_back(d.operands.size());
    d.operandCount.push_back(ops.size());
    d.operands.insert(d.operands.end(), ops.begin(), ops.end());
    d.coefStart.push_back(d.coefs.size());
    d.coefCount.push_back(c.size());
    d.coefs.insert(d.coefs.end(), c.begin(), c.end());
    d.rankOfNode.push_back(rank);
    return i;
  }
};

// x_0 .. x_n (rank 0), exp(x_(i+1)) (rank 1), the products (rank 2), the sum
// (rank 3, the objective). Parents are not filled: neither pass reads them.
std::unique_ptr<LightDff> productSum(std::uint64_t n) {
  auto dff = std::make_unique<LightDff>();
  Columns c{*dff};
  std::vector<std::uint64_t> products;
  for (std::uint64_t i = 0; i <= n; ++i) {
    dff->variableOfNode.resize(i, kDffNone);
    dff->variableOfNode.push_back(dff->variables.size());
    dff->variables.push_back(c.add(DffNodeType::Float, 0, {}, {}));
  }
  for (std::uint64_t i = 0; i < n; ++i) c.add(DffNodeType::Exp, 1, {i + 1}, {});
  for (std::uint64_t i = 0; i < n; ++i) products.push_back(c.add(DffNodeType::Prod, 2, {i, n + 1 + i}, {1.0}));
  const std::uint64_t sum = c.add(DffNodeType::Sum, 3, products, {0.0});
  dff->variableOfNode.resize(dff->nbNodes, kDffNone);
  dff->nbVariables = dff->nbFloats = n + 1;
  dff->order.resize(dff->nbNodes);
  for (std::uint64_t i = 0; i < dff->nbNodes; ++i) dff->order[i] = i;  // indices already follow the ranks
  dff->isInteger.assign(dff->nbNodes, false);
  dff->isConstraint.assign(dff->nbNodes, false);
  dff->objectives = {sum};
  dff->minimizeObjective = {true};
  dff->nbObjectives = 1;
  return dff;
}

void BM_ValueAndGradientOfProductSum(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const auto dff = productSum(n);
  DffSolution point(*dff);
  for (std::uint64_t j = 0; j <= n; ++j) point.values[j] = 0.5 + 1e-6 * static_cast<double>(j % 1000);
  const NlpParameters params;
  DffEvaluator evaluator(params, point);
  ReverseDifferentiator reverse(point);
  for (auto _ : state) {
    evaluator.evaluate();
    std::fill(point.adjoints.begin(), point.adjoints.end(), 0.0);
    point.adjoints[dff->objectives[0]] = 1.0;
    reverse.backward();
    benchmark::DoNotOptimize(reverse.gradient.data());
  }
  state.counters["nodes"] = static_cast<double>(dff->nbNodes);
  state.counters["evaluations/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ValueAndGradientOfProductSum)->Arg(250000)->Unit(benchmark::kMillisecond);

}  // namespace dff_evaluation_bench
