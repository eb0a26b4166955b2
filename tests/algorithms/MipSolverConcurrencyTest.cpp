// Several facades solving at once on their own threads share nothing: each
// gives the result it gives alone. One facade refuses a second Optimize
// while one runs.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_concurrency_test {

// The code starts at -1, so a slot that no run filled fails the check for code 0. The values are
// filled for the LPs alone and stay empty for an odd k.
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
  // The seed depends on k alone, so building model k twice draws the same numbers in the same
  // order. The exact comparisons between runs rest on this.
  std::mt19937 rng(100 + k);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const bool mip = k % 2 == 1;
  // For example, k = 1 gives a MIP of 26 columns and 6 rows, and k = 2 an LP of 140 columns and 90
  // rows.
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
      // A MIP row takes every column, and the short circuit then skips the density draw. An LP row
      // takes about one column in five.
      if (mip || unit(rng) < 0.2) {
        index.push_back(j);
        value.push_back(1.0 + 30.0 * unit(rng));
        sum += value.back();
      }
    }
    // The coefficients are positive and the lower bounds zero, so the origin satisfies every row.
    // Finite column bounds keep the maximum finite, while half the coefficient sum rules out
    // having all columns at their upper bounds.
    addRow(solver, index, value, BoundKind::Upper, -kInf, std::floor(sum / 2.0));
  }
  if (mip) {
    for (std::int32_t j = 0; j < columns; ++j) solver.setVariableIntegrality(j, Integrality::Integer);
  }
  solver.setMaximize(true);
  solver.setObjectiveOffset(static_cast<double>(k));
}

// The facade lives and dies inside the call, so a thread running this shares only what the solver
// library itself shares.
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
  // Sized before any thread starts: each thread assigns its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<Outcome> concurrent(kModels);
  std::vector<std::thread> threads;
  for (std::uint32_t k = 0; k < kModels; ++k) {
    // k is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&concurrent, k] { concurrent[k] = solveModel(k); });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::uint32_t k = 0; k < kModels; ++k) {
    // The sequential run must itself succeed, or two equal failures would pass as a match.
    ASSERT_EQ(0, sequential[k].code) << k;
    EXPECT_EQ(SolveStatus::Optimal, sequential[k].status) << k;
    EXPECT_EQ(sequential[k].code, concurrent[k].code) << k;
    EXPECT_EQ(sequential[k].status, concurrent[k].status) << k;
    // Compared for exact equality, without a tolerance: a concurrent run has to repeat the same
    // arithmetic as the sequential one.
    EXPECT_EQ(sequential[k].objective, concurrent[k].objective) << k;
    EXPECT_EQ(sequential[k].bound, concurrent[k].bound) << k;
    EXPECT_EQ(sequential[k].values, concurrent[k].values) << k;
  }
}

// CBC's own worker threads find the optimum that the serial search finds.
TEST(MipSolverConcurrencyTest, ThreadedSearchFindsTheSerialOptimum) {
  // Odd numbers, since only those models are MIPs.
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

const std::pair<std::int32_t, std::string> kBusy = {
    33, "MipSolver::Optimize was called while the same solver was optimizing; a solver serves one thread at "
        "a time."};

// Holds the run at its first tick until released, after telling that it is
// there.
class Gate : public MipSolverCallbackTick {
public:
  // Blocks the solving thread inside the callback, which keeps the run in progress. The wait gives
  // up the mutex, so the other thread can get in to release it. Once released, later ticks pass
  // straight through.
  void tick(MipSolver*, std::int32_t) override {
    std::unique_lock lock(mutex_);
    if (!held_) {
      held_ = true;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return released_; });
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    // The predicate covers a first tick that came before this call: the flag is already set and
    // the wait returns at once.
    changed_.wait(lock, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

TEST(MipSolverConcurrencyTest, SecondOptimizeOnTheSameFacadeIsRefused) {
  for (std::uint32_t k : {0u, 1u}) {  // an LP and a MIP
    MipSolver solver;
    buildModel(solver, k);
    Gate gate;
    solver.addCallback(&gate);
    std::int32_t firstCode = -1;
    std::thread first([&] { firstCode = optimizeCode(solver); });
    // Without this wait, the Optimize below could start first, become the accepted run and block
    // in the gate on the very thread that has to release it.
    gate.waitUntilHeld();
    // A second facade constructed from the first while the run is held; it must be refused too, so
    // the busy state has to reach across both.
    MipSolver view(solver);
    EXPECT_EQ(kBusy, failureOf([&] { solver.Optimize(); })) << k;
    EXPECT_EQ(kBusy, failureOf([&] { view.Optimize(); })) << k;
    // Must precede the join, which would otherwise wait for a run still held at the gate.
    gate.release();
    first.join();
    EXPECT_EQ(0, firstCode) << k;
    EXPECT_EQ(SolveStatus::Optimal, solver.getStatus()) << k;
    // Released: the next call runs.
    solver.removeCallback(&gate);
    EXPECT_EQ(0, optimizeCode(solver)) << k;
  }
}

// A callback that calls Optimize on the solver that runs it.
class Reentering : public MipSolverCallbackTick {
public:
  void tick(MipSolver* solver, std::int32_t) override {
    // Tries at the first tick only and keeps the refusal as a value, so no exception leaves the
    // callback and the outer run can finish with code 0.
    if (!inner) inner = failureOf([&] { solver->Optimize(); });
  }
  std::optional<std::pair<std::int32_t, std::string>> inner;
};

TEST(MipSolverConcurrencyTest, OptimizeFromItsOwnCallbackIsRefused) {
  MipSolver solver;
  buildModel(solver, 1);
  Reentering reentering;
  solver.addCallback(&reentering);
  EXPECT_EQ(0, optimizeCode(solver));
  ASSERT_TRUE(reentering.inner.has_value());
  EXPECT_EQ(kBusy, *reentering.inner);
  solver.removeCallback(&reentering);
}

// Every way out of Optimize releases the facade: a refused model, a
// callback's exception and a limit.
class Throwing : public MipSolverCallbackTick {
public:
  void tick(MipSolver*, std::int32_t) override { throw std::runtime_error("stop here"); }
};

TEST(MipSolverConcurrencyTest, EveryWayOutReleasesTheFacade) {
  MipSolver solver;
  buildModel(solver, 1);
  solver.setObjectiveCoefficient(0, std::nan(""));
  EXPECT_EQ(33, optimizeCode(solver));
  // Replaces the NaN; otherwise the next run would be refused for its model instead of reaching
  // the callback that throws.
  solver.setObjectiveCoefficient(0, 1.0);
  Throwing throwing;
  solver.addCallback(&throwing);
  // Called directly, since the exception itself has to arrive here with its type.
  EXPECT_THROW(solver.Optimize(), std::runtime_error);
  solver.removeCallback(&throwing);
  solver.setIntParameter(kParamIterationLimit, 1);
  EXPECT_EQ(38, optimizeCode(solver));
  // The largest 32-bit signed value lifts the limit again, so the same facade can now run to the
  // optimum.
  solver.setIntParameter(kParamIterationLimit, 2147483647);
  EXPECT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
}

}  // namespace
}  // namespace vorlan::mipsolver::testing
