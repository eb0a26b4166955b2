// Several facades solving at once on their own threads share nothing: each
// gives the result it gives alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver::testing {
namespace {

struct Outcome {
  std::int32_t code = -1;
  SolveStatus status = SolveStatus::NoResult;
  double objective = 0.0;
  double bound = 0.0;
  std::vector<double> values;
};

// Model k: even k a random LP, odd k a random multi-knapsack MIP; sizes and
// senses differ from model to model.
void buildModel(MipSolver& solver, std::uint32_t k) {
  std::mt19937 rng(100 + k);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const bool mip = k % 2 == 1;
  const std::int32_t columns =
      mip ? 25 + static_cast<std::int32_t>(k) : 120 + 10 * static_cast<std::int32_t>(k);
  const std::int32_t rows = mip ? 6 : 80 + 5 * static_cast<std::int32_t>(k);
  std::vector<double> costs;
  for (std::int32_t j = 0; j < columns; ++j) costs.push_back(1.0 + 20.0 * unit(rng));
  addColumns(solver, std::vector<double>(columns, 0.0), std::vector<double>(columns, mip ? 3.0 : 10.0),
             costs);
  for (std::int32_t i = 0; i < rows; ++i) {
    std::vector<std::int32_t> index;
    std::vector<double> value;
    double sum = 0.0;
    for (std::int32_t j = 0; j < columns; ++j) {
      if (mip || unit(rng) < 0.2) {
        index.push_back(j);
        value.push_back(1.0 + 30.0 * unit(rng));
        sum += value.back();
      }
    }
    addRow(solver, index, value, BoundKind::Upper, -kInf, std::floor(sum / 2.0));
  }
  if (mip) {
    for (std::int32_t j = 0; j < columns; ++j) solver.setVariableIntegrality(j, Integrality::Integer);
  }
  solver.setMaximize(true);
  solver.setObjectiveOffset(static_cast<double>(k));
}

Outcome solveModel(std::uint32_t k) {
  MipSolver solver;
  buildModel(solver, k);
  Outcome outcome;
  outcome.code = optimizeCode(solver);
  outcome.status = solver.getStatus();
  outcome.objective = solver.getObjectiveValue();
  outcome.bound = solver.getDualBound();
  if (k % 2 == 0) {
    for (std::int32_t j = 0; j < solver.variableCount(); ++j)
      outcome.values.push_back(solver.getVariableValue(j));
  }
  return outcome;
}

TEST(MipSolverConcurrencyTest, EightFacadesOnEightThreadsMatchSequentialRuns) {
  constexpr std::uint32_t kModels = 8;
  std::vector<Outcome> sequential;
  for (std::uint32_t k = 0; k < kModels; ++k) sequential.push_back(solveModel(k));
  std::vector<Outcome> concurrent(kModels);
  std::vector<std::thread> threads;
  for (std::uint32_t k = 0; k < kModels; ++k) {
    threads.emplace_back([&concurrent, k] { concurrent[k] = solveModel(k); });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::uint32_t k = 0; k < kModels; ++k) {
    ASSERT_EQ(0, sequential[k].code) << k;
    EXPECT_EQ(SolveStatus::Optimal, sequential[k].status) << k;
    EXPECT_EQ(sequential[k].code, concurrent[k].code) << k;
    EXPECT_EQ(sequential[k].status, concurrent[k].status) << k;
    EXPECT_EQ(sequential[k].objective, concurrent[k].objective) << k;
    EXPECT_EQ(sequential[k].bound, concurrent[k].bound) << k;
    EXPECT_EQ(sequential[k].values, concurrent[k].values) << k;
  }
}

// CBC's own worker threads find the optimum that the serial search finds.
TEST(MipSolverConcurrencyTest, ThreadedSearchFindsTheSerialOptimum) {
  for (std::uint32_t k : {1u, 3u}) {
    MipSolver solver;
    buildModel(solver, k);
    solver.setIntParameter(kParamThreads, 4);
    ASSERT_EQ(0, optimizeCode(solver)) << k;
    const Outcome serial = solveModel(k);
    EXPECT_EQ(SolveStatus::Optimal, solver.getStatus()) << k;
    EXPECT_NEAR(serial.objective, solver.getObjectiveValue(), 1e-9) << k;
  }
}

}  // namespace
}  // namespace vorlan::mipsolver::testing
