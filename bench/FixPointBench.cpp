// The bound calculators on a linear model of 100,000 constraints: 50,000
// integer decisions in [0, 1000] and random four-term inequalities, half of
// them "at most" and half "at least", each within a small slack of its
// value at a hidden random point, so the model is feasible and tightened
// bounds travel from constraint to constraint until the fix point (or its
// credit) ends the run. The graph is built directly in a preprocessor; building it is not
// timed, the run of the BoundsCalculator group with its default members and
// settings is.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace fix_point_bench {

constexpr std::uint32_t kDecisions = 50'000;
constexpr std::uint32_t kConstraints = 100'000;
constexpr std::uint32_t kTerms = 4;

void buildLinearModel(PDag& dag) {
  std::mt19937_64 random(20261217);
  std::uniform_int_distribution<std::uint32_t> pick(0, kDecisions - 1);
  std::uniform_int_distribution<std::int64_t> value(0, 1000);
  std::uniform_int_distribution<std::int64_t> coefficient(1, 5);
  std::uniform_int_distribution<std::int64_t> slack(0, 300);
  std::vector<std::int64_t> hidden(kDecisions);
  std::uint32_t first = 0;
  for (std::uint32_t j = 0; j < kDecisions; ++j) {
    const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
    x.setBounds({0, 1000});
    if (j == 0) first = x.index;
    hidden[j] = value(random);
  }
  for (std::uint32_t c = 0; c < kConstraints; ++c) {
    const PNode sum = dag.addNode(kind::kScalarSum, subvalue::kInt);
    std::int64_t atHidden = 0;
    for (std::uint32_t t = 0; t < kTerms; ++t) {
      const std::uint32_t j = pick(random);
      const std::int64_t a = coefficient(random);
      sum.addOperandWithIntCoefficient(dag.node(first + j), a);
      atHidden += a * hidden[j];
    }
    dag.setValue(sum.index, 0);
    const bool upper = c % 2 == 0;
    const PNode rhs = dag.addIntConstant(upper ? atHidden + slack(random) : atHidden - slack(random));
    const PNode comparison = dag.addNode(upper ? kind::kLeq : kind::kGeq, subvalue::kBool);
    comparison.addOperand(sum);
    comparison.addOperand(rhs);
    dag.addConstraint(comparison);
  }
  const PNode objective = dag.addNode(kind::kSum, subvalue::kInt);
  for (std::uint32_t j = 0; j < kDecisions; ++j) objective.addOperand(dag.node(first + j));
  dag.addObjective(objective, 0);
}

// The BoundsCalculator entry of the common plan with default parameters.
PreprocessingPlan boundsCalculatorPlan() {
  using A = PreprocessingAction;
  PlannedAction group{A::BoundsCalculator, std::monostate{}, {}};
  group.members = {
      {A::RefineBoundsCalculator, std::monostate{}, {}},
      {A::InferBoundsCalculator, InferBoundsCalculatorSettings{true}, {}},
      {A::RefineFailableCalculator, RefineFailableCalculatorSettings{3, 5, 25, 20'000'000}, {}},
      {A::FixPointCalculator, FixPointCalculatorSettings{1000, 4, 25, 20'000'000}, {}},
  };
  return {group};
}

void BM_BoundsCalculatorOnLinearModel(benchmark::State& state) {
  BModel model;
  const std::uint32_t x = model.createExpression(op::kInt);
  model.addOperand(x, model.intConstant(0));
  model.addOperand(x, model.intConstant(1));
  model.addObjective(x, ObjectiveDirection::Minimize);
  model.close();
  for (auto _ : state) {
    state.PauseTiming();
    auto preprocessor = std::make_unique<Preprocessor>(model);
    buildLinearModel(preprocessor->pdag());
    preprocessor->appendActions(boundsCalculatorPlan());
    ActionProgress progress;
    state.ResumeTiming();
    preprocessor->run(progress);
    state.PauseTiming();
    preprocessor.reset();
    state.ResumeTiming();
  }
  state.counters["constraints/s"] =
      benchmark::Counter(static_cast<double>(kConstraints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BoundsCalculatorOnLinearModel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
