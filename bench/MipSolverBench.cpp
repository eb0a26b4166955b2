// Re-solving an LP of a few thousand rows after small bound changes, as the
// engines do between the steps of their searches: warm (the facade hands
// the last basis back to CLP) against cold (the solution is cleared first,
// so every run starts from the slack basis).
#include "algorithms/mipsolver/MipSolver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vorlan::mipsolver {
namespace mip_solver_bench {

constexpr std::int32_t kRows = 3000;
constexpr std::int32_t kColumns = 4000;
constexpr int kEntriesPerColumn = 8;
constexpr int kChangesPerRun = 5;
constexpr double kInf = std::numeric_limits<double>::infinity();

// max c'x, A x <= b, 0 <= x <= u over a random sparse A with positive
// entries: x = 0 is feasible and the optimum is finite.
void buildLp(MipSolver& solver) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::int32_t> pickRow(0, kRows - 1);
  solver.addVariables(kColumns);
  solver.addConstraints(kRows);
  std::vector<BoundKind> columnKinds(kColumns, BoundKind::Ranged);
  std::vector<double> lowers(kColumns, 0.0);
  std::vector<double> uppers(kColumns);
  std::vector<double> costs(kColumns);
  for (std::int32_t j = 0; j < kColumns; ++j) {
    uppers[j] = 1.0 + 9.0 * unit(rng);
    costs[j] = 1.0 + unit(rng);
    std::vector<std::int32_t> rows;
    std::vector<double> values;
    while (static_cast<int>(rows.size()) < kEntriesPerColumn) {
      const std::int32_t row = pickRow(rng);
      bool repeated = false;
      for (std::int32_t r : rows) repeated |= r == row;
      if (repeated) continue;
      rows.push_back(row);
      values.push_back(0.5 + unit(rng));
    }
    solver.setVariableCoefficients(j, kEntriesPerColumn, rows.data(), values.data());
  }
  solver.setVariableKinds(columnKinds);
  solver.setVariableLowers(lowers);
  solver.setVariableUppers(uppers);
  solver.setObjectiveCoefficients(costs);
  std::vector<BoundKind> rowKinds(kRows, BoundKind::Upper);
  std::vector<double> rowLowers(kRows, -kInf);
  std::vector<double> rowUppers(kRows);
  for (double& b : rowUppers) b = 5.0 + 20.0 * unit(rng);
  solver.setConstraintKinds(rowKinds);
  solver.setConstraintLowers(rowLowers);
  solver.setConstraintUppers(rowUppers);
  solver.setMaximize(true);
}

// Each run tightens or relaxes the upper bounds of a few columns, then
// re-solves.
void resolveAfterBoundChanges(benchmark::State& state, bool warm) {
  MipSolver solver;
  buildLp(solver);
  solver.Optimize();
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> pickColumn(0, kColumns - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::int64_t iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < kChangesPerRun; ++k) solver.setVariableUpper(pickColumn(rng), 0.5 + 9.5 * unit(rng));
    if (!warm) solver.clearSolution();
    state.ResumeTiming();
    solver.Optimize();
    iterations += solver.getIntInfo(kInfoSimplexIterations);
    benchmark::DoNotOptimize(solver.getObjectiveValue());
  }
  state.counters["simplexIterations"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kAvgIterations);
}

void BM_ResolveWarm(benchmark::State& state) { resolveAfterBoundChanges(state, true); }
void BM_ResolveCold(benchmark::State& state) { resolveAfterBoundChanges(state, false); }

BENCHMARK(BM_ResolveWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveCold)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan::mipsolver
