// The factored model built from the light DFF of two large models, as the
// mixed-integer search builds it once per configuration: a random sparse
// MILP with 100,000 rows of 5 terms over 50,000 variables (half of them
// integer), and a dense QP over 1,000 variables whose objective holds all
// 500,500 products x_i x_j (i <= j). The counters give the model's size:
// variables, rows and the size measure (nonzeros), and the time of the
// extraction alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/DffObjectiveContext.h"

namespace extraction_bench {

using namespace vorlan;

// min c.x subject to rows of 5 random terms sum a_k x_k <= b.
std::unique_ptr<LightDff> sparseMilp(std::uint64_t nbVariables, std::uint64_t nbRows, std::uint32_t seed) {
  // Nodes are numbered in creation order and a parent names its operands by index, so each node is
  // created before the nodes that use it. The addOperand and addCoef calls name no target: they
  // fill the node added last, so a node's operands and coefficients must be written before the
  // next addNode.
  SingleShotLightDFFCreator creator;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coefficient(-10.0, 10.0);
  // Both ends are inclusive, so nbVariables must be at least 1: with 0 the unsigned upper end
  // would wrap around.
  std::uniform_int_distribution<std::uint64_t> variable(0, nbVariables - 1);
  // The variables come first, so variable i is node i and the loops below can pass i or a random
  // draw directly as an operand. Even indexes are integer in [0, 10], odd ones continuous in [0,
  // 100].
  for (std::uint64_t i = 0; i < nbVariables; ++i) {
    const bool integer = i % 2 == 0;
    creator.addNode(integer ? DffNodeType::Int : DffNodeType::Float, 0.0, integer ? 10.0 : 100.0, integer, 0, false,
                    false);
  }
  for (std::uint64_t r = 0; r < nbRows; ++r) {
    const std::uint64_t sum = creator.addNode(DffNodeType::SSum, -1e30, 1e30, false, 0, false, false).index;
    // Draws are independent, so a row can name the same variable twice and then has fewer than 5
    // distinct ones.
    for (int k = 0; k < 5; ++k) creator.addOperand(variable(rng));
    for (int k = 0; k < 5; ++k) creator.addCoef(coefficient(rng));
    // A sixth coefficient after the five of the terms: the constant of the sum, here zero.
    creator.addCoef(0.0);
    // The coefficient lies in [-10, 10), so the right-hand side lies in [-50, 150).
    const double rhs = 50.0 + 10.0 * coefficient(rng);
    const std::uint64_t bound = creator.addNode(DffNodeType::Cte, rhs, rhs, false, 0, false, false).index;
    creator.addCoef(rhs);
    creator.addNode(DffNodeType::Leq, 0.0, 1.0, true, 0, false, false);
    creator.addOperand(sum);
    creator.addOperand(bound);
    // The Leq node was added last, so its index is nodeCount() - 1; any node added in between
    // would make this register the wrong one.
    creator.addConstraint(creator.nodeCount() - 1);
  }
  const std::uint64_t objective = creator.addNode(DffNodeType::SSum, -1e30, 1e30, false, 0, false, false).index;
  for (std::uint64_t i = 0; i < nbVariables; ++i) creator.addOperand(i);
  for (std::uint64_t i = 0; i < nbVariables; ++i) creator.addCoef(coefficient(rng));
  creator.addCoef(0.0);
  creator.addObjective(objective, true);
  return creator.create(3, 0);
}

// min sum_{i <= j} q_ij x_i x_j + sum_i c_i x_i subject to sum x_i <= n / 2,
// x in [0, 1].
std::unique_ptr<LightDff> denseQp(std::uint64_t n, std::uint32_t seed) {
  SingleShotLightDFFCreator creator;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
  for (std::uint64_t i = 0; i < n; ++i) creator.addNode(DffNodeType::Float, 0.0, 1.0, false, 0, false, false);
  // Collects the operands of the objective, whose node can only be added once all its terms exist.
  std::vector<std::uint64_t> terms;
  for (std::uint64_t i = 0; i < n; ++i) {
    // Starting at j = i includes the squares and takes each pair once: n = 1000 gives 1000 * 1001
    // / 2 = 500,500 products.
    for (std::uint64_t j = i; j < n; ++j) {
      terms.push_back(creator.addNode(DffNodeType::Prod, -1e30, 1e30, false, 0, false, false).index);
      creator.addOperand(i);
      creator.addOperand(j);
      creator.addCoef(coefficient(rng));
    }
  }
  const std::uint64_t linear = creator.addNode(DffNodeType::SSum, -1e30, 1e30, false, 0, false, false).index;
  for (std::uint64_t i = 0; i < n; ++i) creator.addOperand(i);
  for (std::uint64_t i = 0; i < n; ++i) creator.addCoef(coefficient(rng));
  creator.addCoef(0.0);
  // The linear part joins the products as one more operand, so the objective sum has 500,501 of
  // them for n = 1000.
  terms.push_back(linear);
  const std::uint64_t objective = creator.addNode(DffNodeType::Sum, -1e30, 1e30, false, 0, false, false).index;
  creator.addOperands(terms);
  creator.addCoef(0.0);
  const std::uint64_t total = creator.addNode(DffNodeType::Sum, -1e30, 1e30, false, 0, false, false).index;
  for (std::uint64_t i = 0; i < n; ++i) creator.addOperand(i);
  creator.addCoef(0.0);
  // Divided as doubles, so an odd n keeps its half: 5 gives 2.5.
  const double half = static_cast<double>(n) / 2.0;
  const std::uint64_t bound = creator.addNode(DffNodeType::Cte, half, half, false, 0, false, false).index;
  creator.addCoef(half);
  creator.addNode(DffNodeType::Leq, 0.0, 1.0, true, 0, false, false);
  creator.addOperand(total);
  creator.addOperand(bound);
  creator.addConstraint(creator.nodeCount() - 1);
  creator.addObjective(objective, true);
  return creator.create(3, 0);
}

// Builds the model anew from the same DFF in each iteration; the counters report the last one
// built. The DFF is only borrowed and must outlive the call.
void extract(benchmark::State& state, const LightDff& dff) {
  std::uint64_t variables = 0;
  std::uint64_t rows = 0;
  std::uint64_t size = 0;
  std::int64_t extractMicroseconds = 0;
  for (auto _ : state) {
    // A new context per iteration, so the extraction time read below belongs to this build alone.
    MinlpContext minlp;
    DffObjectiveContext context;
    context.dff = &dff;
    context.objectiveNode = dff.objectives[0];
    const auto model = buildFactoredModel(context, minlp, [] { return false; });
    if (model == nullptr) {
      // The error ends the run before any counter is set, so no sizes of zero are reported.
      state.SkipWithError("no model");
      return;
    }
    variables = model->nbVariables;
    // Reset first, so that the figure is one model's count whatever the number of iterations.
    rows = 0;
    model->countConstraints(rows);
    size = model->size;
    extractMicroseconds = minlp.statistics.time.extract;
  }
  state.counters["nodes"] = static_cast<double>(dff.nbNodes);
  state.counters["vars"] = static_cast<double>(variables);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["nz"] = static_cast<double>(size);
  // The extraction alone ("minlp.time.extract"), without the model's
  // indexes built afterwards.
  state.counters["extract_ms"] = static_cast<double>(extractMicroseconds) / 1000.0;
}

void BM_ExtractSparseMilp(benchmark::State& state) {
  // The argument sets the rows only; the variables stay at 50,000. The fixed seed repeats the same
  // model on every call, and building it here keeps its cost out of the timed loop.
  const auto dff = sparseMilp(50000, static_cast<std::uint64_t>(state.range(0)), 63);
  if (dff == nullptr) {
    state.SkipWithError("no DFF");
    return;
  }
  extract(state, *dff);
}
BENCHMARK(BM_ExtractSparseMilp)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ExtractDenseQp(benchmark::State& state) {
  // The argument is the number of variables, so the products, and with them the nodes, grow with
  // its square.
  const auto dff = denseQp(static_cast<std::uint64_t>(state.range(0)), 63);
  if (dff == nullptr) {
    state.SkipWithError("no DFF");
    return;
  }
  extract(state, *dff);
}
BENCHMARK(BM_ExtractDenseQp)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace extraction_bench
