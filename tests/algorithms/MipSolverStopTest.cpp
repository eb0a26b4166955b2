// A stop request and a time limit end a hard MIP run at once, whatever CBC
// is busy with (root LP, cut loop, cut generators, tree); ticks keep coming
// while it works, on the calling thread, and may block it; the incumbent
// and bound read after the stop are sound.
//
// Durations are only held against generous bounds that catch a run that
// does not end; the delays themselves are measured by the benchmark.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_stop_test {

using Clock = std::chrono::steady_clock;

// A dense max-cut over n booleans x, linearised: y_ij <= x_i + x_j,
// y_ij <= 2 - x_i - x_j, 0 <= y_ij <= 1, maximise sum w_ij y_ij with
// weights in 1..100. Columns: the x first, then the y in (i, j) order.
// With integerPairs the y are booleans too, as the mixed-integer engine
// states its products: thousands of integer columns, where probing and
// the generators that grow with the fractional columns cost the most.
struct MaxCut {
  std::int32_t n = 0;
  std::vector<double> weights;  // by pair, in (i, j) order with i < j
  bool integerPairs = false;
};

MaxCut makeMaxCut(std::int32_t n, std::uint32_t seed) {
  MaxCut cut;
  cut.n = n;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(1, 100);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = i + 1; j < n; ++j) cut.weights.push_back(weight(rng));
  }
  return cut;
}

void buildMaxCut(MipSolver& solver, const MaxCut& cut) {
  const std::int32_t n = cut.n;
  const auto pairs = static_cast<std::int32_t>(cut.weights.size());
  addColumns(solver, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<double>(n, 0.0));
  addColumns(solver, std::vector<double>(pairs, 0.0), std::vector<double>(pairs, 1.0), cut.weights);
  for (std::int32_t i = 0; i < n; ++i) solver.setVariableIntegrality(i, Integrality::Binary);
  if (cut.integerPairs) {
    for (std::int32_t k = 0; k < pairs; ++k) solver.setVariableIntegrality(n + k, Integrality::Binary);
  }
  std::int32_t y = n;
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = i + 1; j < n; ++j, ++y) {
      addRow(solver, {y, i, j}, {1.0, -1.0, -1.0}, BoundKind::Upper, -kInf, 0.0);
      addRow(solver, {y, i, j}, {1.0, 1.0, 1.0}, BoundKind::Upper, -kInf, 2.0);
    }
  }
  solver.setMaximize(true);
}

// The weight of the cut the x part of the values makes.
double cutWeight(const MaxCut& cut, const std::vector<double>& x) {
  double total = 0.0;
  std::size_t k = 0;
  for (std::int32_t i = 0; i < cut.n; ++i) {
    for (std::int32_t j = i + 1; j < cut.n; ++j, ++k) {
      if (std::lround(x[i]) != std::lround(x[j])) total += cut.weights[k];
    }
  }
  return total;
}

// The heaviest cut, by enumeration (x_0 = 0 by symmetry).
double heaviestCut(const MaxCut& cut) {
  double best = 0.0;
  std::vector<double> x(static_cast<std::size_t>(cut.n), 0.0);
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << (cut.n - 1)); ++mask) {
    for (std::int32_t i = 1; i < cut.n; ++i) x[i] = static_cast<double>((mask >> (i - 1)) & 1u);
    best = std::max(best, cutWeight(cut, x));
  }
  return best;
}

// The instance as a failure prints it (the weights of the small ones).
std::string describe(const MaxCut& cut, std::uint32_t seed) {
  std::ostringstream out;
  out << "max-cut over " << cut.n << " booleans, weight seed " << seed;
  if (cut.n <= 20) {
    out << ", weights";
    for (double w : cut.weights) out << ' ' << w;
  }
  return out.str();
}

// Counts ticks, notes whether one came from another thread, asks to stop
// after `stopAfterTicks` (0: never) and, when `sleepEvery` > 0, blocks every
// sleepEvery-th tick for a while as a preempted task would.
class TickWatch final : public MipSolverCallbackTick {
public:
  TickWatch(std::int64_t stopAfterTicks, std::int64_t sleepEvery)
      : stopAfterTicks_(stopAfterTicks), sleepEvery_(sleepEvery) {}

  void tick(MipSolver* solver, std::int32_t where) override {
    if (where != kWhereTick) wrongWhere = true;
    if (std::this_thread::get_id() != caller_) otherThread = true;
    const std::int64_t count = ++ticks;
    if (sleepEvery_ > 0 && count % sleepEvery_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (stopAfterTicks_ > 0 && count >= stopAfterTicks_) solver->interrupt();
  }

  std::atomic<std::int64_t> ticks{0};
  std::atomic<bool> otherThread{false};
  std::atomic<bool> wrongWhere{false};

private:
  const std::thread::id caller_ = std::this_thread::get_id();
  const std::int64_t stopAfterTicks_;
  const std::int64_t sleepEvery_;
};

enum class Ending { StopFromThread, StopFromTick, TimeLimit };

struct StopCase {
  const char* name;
  std::int32_t booleans;
  Ending ending;
  double seconds;             // the delay of the stop, or the time limit
  std::int32_t threads;       // CBC's threads (0: none)
  std::int64_t sleepEvery;    // ticks that block, see TickWatch
  std::int32_t expectedCode;  // of Optimize's exception
  bool integerPairs = false;  // see MaxCut
};

// Generous: a run that does not stop takes minutes on these models.
constexpr double kHangGuardSeconds = 10.0;

class MipSolverStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(MipSolverStopTest, EndsSoonWithASoundIncumbentAndBound) {
  const StopCase& c = GetParam();
  MaxCut cut = makeMaxCut(c.booleans, 11);
  cut.integerPairs = c.integerPairs;
  SCOPED_TRACE(describe(cut, 11));
  MipSolver solver;
  buildMaxCut(solver, cut);
  solver.setIntParameter(kParamThreads, c.threads);
  solver.setIntParameter(kParamRandomSeed, 3);
  if (c.ending == Ending::TimeLimit) solver.setDoubleParameter(kParamTimeLimit, c.seconds);
  // Stops after at most about c.seconds of ticks (one every 5 ms or more).
  const auto stopTicks =
      c.ending == Ending::StopFromTick ? std::max<std::int64_t>(1, static_cast<std::int64_t>(c.seconds * 100.0)) : 0;
  TickWatch watch(stopTicks, c.sleepEvery);
  solver.addCallback(&watch);

  std::atomic<bool> done{false};
  std::thread stopper;
  if (c.ending == Ending::StopFromThread) {
    stopper = std::thread([&] {
      const auto at = Clock::now() + std::chrono::duration<double>(c.seconds);
      while (!done.load() && Clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      solver.interrupt();
    });
  }
  const auto start = Clock::now();
  const std::int32_t code = optimizeCode(solver);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  done.store(true);
  if (stopper.joinable()) stopper.join();
  solver.removeCallback(&watch);

  EXPECT_LT(elapsed, c.seconds + kHangGuardSeconds);
  EXPECT_EQ(code, c.expectedCode);
  EXPECT_GT(watch.ticks.load(), 0);
  EXPECT_FALSE(watch.otherThread.load());
  EXPECT_FALSE(watch.wrongWhere.load());
  // Once the stop is asked from a tick, no tick follows it.
  if (c.ending == Ending::StopFromTick) {
    EXPECT_EQ(watch.ticks.load(), stopTicks);
  }

  // Whatever the run found is a cut, reported at its weight; a bound comes
  // with it and is not below it (nor below the heaviest cut, where that is
  // known). A stop before the first incumbent leaves neither.
  if (solver.hasObjectiveValue()) {
    EXPECT_EQ(solver.getStatus(), SolveStatus::Feasible);
    std::vector<double> x(static_cast<std::size_t>(cut.n));
    for (std::int32_t i = 0; i < cut.n; ++i) {
      x[i] = solver.getVariableValue(i);
      EXPECT_NEAR(x[i], std::round(x[i]), 1e-5) << "column " << i;
    }
    EXPECT_LE(solver.getObjectiveValue(), cutWeight(cut, x) + 1e-4);
    ASSERT_TRUE(solver.hasDualBound());
    const double bound = solver.getDualBound();
    EXPECT_GE(bound, solver.getObjectiveValue() - 1e-6);
    double allWeights = 0.0;
    for (double w : cut.weights) allWeights += w;
    EXPECT_LE(bound, allWeights + 1e-6);
    if (cut.n <= 20) {
      EXPECT_GE(bound, heaviestCut(cut) - 1e-6);
    }
  } else {
    EXPECT_EQ(solver.getStatus(), SolveStatus::NoResult);
  }
}

const StopCase kStopCases[] = {
    {"StopFromThreadDense80", 80, Ending::StopFromThread, 0.5, 0, 0, MipSolverException::kInterrupted},
    {"StopFromThreadDense80TwoThreads", 80, Ending::StopFromThread, 0.5, 2, 0, MipSolverException::kInterrupted},
    {"StopFromThreadDense20", 20, Ending::StopFromThread, 0.3, 0, 0, MipSolverException::kInterrupted},
    {"StopFromTickDense80", 80, Ending::StopFromTick, 0.5, 0, 0, MipSolverException::kInterrupted},
    {"StopFromBlockingTicksDense80", 80, Ending::StopFromThread, 0.5, 0, 5, MipSolverException::kInterrupted},
    {"TimeLimitDense80", 80, Ending::TimeLimit, 1.0, 0, 0, MipSolverException::kTimeLimit},
    {"TimeLimitDense80TwoThreads", 80, Ending::TimeLimit, 1.0, 2, 0, MipSolverException::kTimeLimit},
    {"TimeLimitDense20", 20, Ending::TimeLimit, 0.3, 0, 0, MipSolverException::kTimeLimit},
    // A run whose stop comes at its first tick, as it does for a run that
    // the mixed-integer engine starts after its own stop.
    {"StopAtFirstTickDense80", 80, Ending::StopFromTick, 0.0, 0, 0, MipSolverException::kInterrupted},
    {"StopAtFirstTickDense80TwoThreads", 80, Ending::StopFromTick, 0.0, 2, 0, MipSolverException::kInterrupted},
    // Stops during the root LP, the root's cut loop and the first nodes of
    // models with thousands of integer columns.
    {"StopFromThreadIntegerPairs80Early", 80, Ending::StopFromThread, 0.2, 0, 0, MipSolverException::kInterrupted,
     true},
    {"StopFromThreadIntegerPairs80", 80, Ending::StopFromThread, 1.0, 0, 0, MipSolverException::kInterrupted, true},
    {"StopFromTickIntegerPairs80", 80, Ending::StopFromTick, 1.0, 0, 0, MipSolverException::kInterrupted, true},
    {"TimeLimitIntegerPairs80TwoThreads", 80, Ending::TimeLimit, 1.5, 2, 0, MipSolverException::kTimeLimit, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MipSolverStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Ticks keep arriving while CBC works on one hard model: over a 2 s run
// they come by the dozen, not only at CBC's rare node events.
TEST(MipSolverTickRateTest, TicksArriveThroughoutABusyRun) {
  const MaxCut cut = makeMaxCut(80, 5);
  MipSolver solver;
  buildMaxCut(solver, cut);
  solver.setDoubleParameter(kParamTimeLimit, 2.0);
  TickWatch watch(0, 0);
  solver.addCallback(&watch);
  std::vector<std::int64_t> countsAt;
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    for (int k = 0; k < 4 && !done.load(); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      countsAt.push_back(watch.ticks.load());
    }
  });
  const std::int32_t code = optimizeCode(solver);
  done.store(true);
  sampler.join();
  solver.removeCallback(&watch);
  EXPECT_EQ(code, MipSolverException::kTimeLimit);
  // About 400 at the designed rate; far fewer still shows the ticks flow.
  EXPECT_GE(watch.ticks.load(), 20);
  for (std::size_t k = 1; k < countsAt.size(); ++k) {
    EXPECT_GT(countsAt[k], countsAt[k - 1]) << "no tick between samples " << k - 1 << " and " << k;
  }
}

}  // namespace mip_solver_stop_test
}  // namespace vorlan::mipsolver::testing
