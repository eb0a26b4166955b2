// Every engine ends its solve on time through the C interface, however the
// end is asked for: by "timeLimit", by vn_stop from another thread, or by
// vn_stop from a TIME_TICKED callback, on 1, 2 and 4 threads. Each engine
// runs alone on a model that keeps it busy far longer than the solve may
// last. The bounds on the durations only catch hangs (the limit or the stop
// plus 3 s): how fast an engine answers is measured by bench/stop_latency.
// After the solve the optimizer is Stopped, the best solution and the
// objective bound can be read and agree (on the max-cuts of the mixed-
// integer task the bound is also held against the optimum by enumeration,
// or against a cut that single flips reach), and the tick callbacks kept
// coming while the engine searched.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveWatch.h"
#include "api/StopLimitModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace stop_and_limit_table_test {

using Clock = std::chrono::steady_clock;
using stop_limit_models::Engine;

enum class Ending { TimeLimit, StopFromAnotherThread, StopFromTick };

const char* endingName(Ending ending) {
  switch (ending) {
    case Ending::TimeLimit: return "TimeLimit";
    case Ending::StopFromAnotherThread: return "StopFromAnotherThread";
    case Ending::StopFromTick: return "StopFromTick";
  }
  return "";
}

// The time limit of the TimeLimit cells, and the moment (since vn_solve was
// called) at which the other cells stop the solve.
constexpr int kLimitSeconds = 2;
constexpr auto kStopAfter = std::chrono::seconds(2);
// A stop that is not heard still ends the solve by this limit, so that the
// cell fails with its figures instead of hanging. What a return may lag
// behind the limit or the stop before it counts as a hang. A solve still
// running kWatchdog after vn_solve was called ends the program: the cell
// has failed, and nothing would end it otherwise. The sanitizer builds,
// many times slower (one interior-point iteration on the wells takes
// seconds there), get allowances of the same kind.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr int kBackstopLimitSeconds = 90;
constexpr auto kHangAllowance = std::chrono::seconds(30);
constexpr auto kWatchdog = std::chrono::seconds(300);
#else
constexpr int kBackstopLimitSeconds = 30;
constexpr auto kHangAllowance = std::chrono::seconds(10);
constexpr auto kWatchdog = std::chrono::seconds(90);
#endif

struct Cell {
  Engine engine;
  Ending ending;
  int threads;
};

std::string cellName(const Cell& c) {
  return std::string(stop_limit_models::engineName(c.engine)) + "_" + endingName(c.ending) + "_" +
         std::to_string(c.threads) + (c.threads == 1 ? "Thread" : "Threads");
}

void PrintTo(const Cell& c, std::ostream* os) { *os << cellName(c); }

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// What the TIME_TICKED callback sees and does: it counts the ticks and, in
// the StopFromTick cells, calls vn_stop at the first tick from kStopAfter
// on. The solve's start is set before vn_solve is called.
struct TickWitness {
  Clock::time_point solveCalledAt;
  bool stopFromTick = false;
  std::atomic<int> ticks{0};
  std::atomic<bool> stopped{false};
  Clock::time_point stoppedAt;  // written once, before `stopped`
};

void onTick(VnOptimizer* o, VnCallbackType, void* data) {
  auto* witness = static_cast<TickWitness*>(data);
  ++witness->ticks;
  if (!witness->stopFromTick || witness->stopped.load()) return;
  const Clock::time_point now = Clock::now();
  if (now - witness->solveCalledAt < kStopAfter) return;
  witness->stoppedAt = now;
  witness->stopped = true;
  vn_stop(o);
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The last lines of the log, for the failure messages.
std::string tail(const std::string& log, int maxLines = 25) {
  std::size_t at = log.size();
  for (int lines = 0; lines <= maxLines; ++lines) {
    if (at == 0) return log;
    at = log.rfind('\n', at - 1);
    if (at == std::string::npos) return log;
  }
  return log.substr(at + 1);
}

// The largest cut over every split of the nodes, by enumeration: node 0
// stays on one side (a cut and its mirror are worth the same), the others
// change sides one at a time in Gray-code order.
std::int64_t bruteForceMaxCut(const std::vector<std::vector<std::int64_t>>& w) {
  const std::size_t n = w.size();
  std::vector<bool> side(n, false);
  std::int64_t cut = 0;
  std::int64_t best = 0;
  for (std::uint64_t k = 1; k < (std::uint64_t{1} << (n - 1)); ++k) {
    const auto moved = static_cast<std::size_t>(std::countr_zero(k)) + 1;
    for (std::size_t j = 0; j < n; ++j) {
      if (j != moved) cut += side[j] == side[moved] ? w[moved][j] : -w[moved][j];
    }
    side[moved] = !side[moved];
    best = std::max(best, cut);
  }
  return best;
}

// The best of the cuts that flipping single nodes while it gains reaches
// from `restarts` random splits: a cut that exists, so no bound on the
// optimum may lie below it.
std::int64_t oneFlipCut(const std::vector<std::vector<std::int64_t>>& w, int restarts, std::uint32_t seed) {
  const std::size_t n = w.size();
  std::mt19937 random(seed);
  std::int64_t best = 0;
  for (int r = 0; r < restarts; ++r) {
    std::vector<bool> side(n);
    for (std::size_t i = 0; i < n; ++i) side[i] = random() % 2 == 1;
    for (bool improved = true; improved;) {
      improved = false;
      for (std::size_t i = 0; i < n; ++i) {
        std::int64_t gain = 0;
        for (std::size_t j = 0; j < n; ++j) {
          if (j != i) gain += side[j] == side[i] ? w[i][j] : -w[i][j];
        }
        if (gain > 0) {
          side[i] = !side[i];
          improved = true;
        }
      }
    }
    std::int64_t cut = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) cut += side[i] != side[j] ? w[i][j] : 0;
    }
    best = std::max(best, cut);
  }
  return best;
}

bool hasStatisticWithPrefix(VnOptimizer* o, const std::string& prefix) {
  for (const std::string& name : attributeNames(vn_stats(o))) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class StopAndLimitTableTest : public ApiTest, public ::testing::WithParamInterface<Cell> {};

TEST_P(StopAndLimitTableTest, EndsOnTime) {
  const Cell& c = GetParam();
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  const stop_limit_models::Built built = stop_limit_models::build(o, c.engine);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "nbThreads", c.threads);
  vn_attrs_set_int(params, "seed", 7);
  vn_attrs_set_int(params, "timeLimit", c.ending == Ending::TimeLimit ? kLimitSeconds : kBackstopLimitSeconds);
  vn_attrs_set_bool(params, "advancedStatsEnabled", true);
  std::string log;
  vn_set_log_writer(o, appendToLog, &log, 0);
  TickWitness witness;
  witness.stopFromTick = c.ending == Ending::StopFromTick;
  const VnCallbackOptions everySecond{0, 1, false};
  vn_add_callback_2(o, VN_CALLBACK_TIME_TICKED, onTick, &everySecond, &witness);
  vn_close(o);
  ASSERT_EQ(vn_state(o), VN_STATE_STOPPED) << tail(log);
  expectNoError();

  witness.solveCalledAt = Clock::now();
  Clock::time_point returnedAt;
  bool stopped = false;
  Clock::time_point stoppedAt;
  {
    Watchdog watchdog(cellName(c), kWatchdog);
    if (c.ending == Ending::StopFromAnotherThread) {
      Stopper stopper(o, witness.solveCalledAt + kStopAfter);
      vn_solve(o);
      returnedAt = Clock::now();
      stopper.solveReturned();
      stopped = stopper.stopped();
      stoppedAt = stopper.stoppedAt();
    } else {
      vn_solve(o);
      returnedAt = Clock::now();
      stopped = witness.stopped.load();
      stoppedAt = witness.stoppedAt;
    }
  }
  const double ran = secondsBetween(witness.solveCalledAt, returnedAt);
  std::ostringstream figures;
  figures << "vn_solve ran " << ran << " s, " << witness.ticks.load() << " tick(s)";
  if (stopped) figures << ", stopped at " << secondsBetween(witness.solveCalledAt, stoppedAt) << " s";
  figures << "\nlog tail:\n" << tail(log);

  expectNoError();  // a stop or a limit is no failure
  EXPECT_EQ(vn_state(o), VN_STATE_STOPPED) << figures.str();
  switch (c.ending) {
    case Ending::TimeLimit:
      EXPECT_LT(returnedAt - witness.solveCalledAt, std::chrono::seconds(kLimitSeconds) + kHangAllowance)
          << figures.str();
      break;
    case Ending::StopFromAnotherThread:
    case Ending::StopFromTick:
      // A solve that ends before the stop moment has nothing to answer; the
      // models are made so that none does.
      ASSERT_TRUE(stopped) << "the solve ended before it was stopped, or no tick came to stop it; "
                           << figures.str();
      EXPECT_LT(returnedAt - stoppedAt, kHangAllowance) << figures.str();
      break;
  }
  if (ran >= 2.0) {
    EXPECT_GE(witness.ticks.load(), 1) << "no TIME_TICKED callback while the engine searched; " << figures.str();
  }
  EXPECT_TRUE(hasStatisticWithPrefix(o, built.statisticsPrefix))
      << "the engine's task left no statistic \"" << built.statisticsPrefix << "...\": it did not run; "
      << figures.str();

  VnSolution* solution = vn_best_solution(o);
  ASSERT_NE(solution, nullptr);
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
      << "status " << status << "; " << figures.str();
  if (built.integral) {
    const std::int64_t value = vn_solution_int_value(solution, built.objective);
    const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
    if (built.maximized) {
      EXPECT_GE(bound, value) << "the bound cuts the solution off; " << figures.str();
    } else {
      EXPECT_LE(bound, value) << "the bound cuts the solution off; " << figures.str();
    }
    if (c.engine == Engine::MixedInteger24) {
      // Small enough to enumerate: neither the cut nor the bound may pass
      // the true optimum.
      const std::int64_t optimum =
          bruteForceMaxCut(stop_limit_models::maxCutWeights(24, stop_limit_models::kMaxCutSeed));
      EXPECT_LE(value, optimum) << figures.str();
      EXPECT_GE(bound, optimum) << "the bound cuts the optimum off; " << figures.str();
    } else if (c.engine == Engine::MixedInteger80) {
      const std::int64_t reached =
          oneFlipCut(stop_limit_models::maxCutWeights(80, stop_limit_models::kMaxCutSeed), 20, 11);
      EXPECT_GE(bound, reached) << "the bound cuts off a cut that single flips reach; " << figures.str();
    }
  } else {
    const double value = vn_solution_double_value(solution, built.objective);
    const double bound = vn_solution_double_objective_bound(solution, 0);
    ASSERT_TRUE(std::isfinite(value)) << figures.str();
    const double tolerance = 1e-6 * std::max(1.0, std::fabs(value));
    if (built.maximized) {
      EXPECT_GE(bound, value - tolerance) << "the bound cuts the solution off; " << figures.str();
    } else {
      EXPECT_LE(bound, value + tolerance) << "the bound cuts the solution off; " << figures.str();
    }
  }
  expectNoError();
}

std::vector<Cell> allCells() {
  std::vector<Cell> cells;
  for (const Engine engine : stop_limit_models::kEngines) {
    for (const Ending ending : {Ending::TimeLimit, Ending::StopFromAnotherThread, Ending::StopFromTick}) {
      for (const int threads : {1, 2, 4}) cells.push_back({engine, ending, threads});
    }
  }
  return cells;
}

// Numbered cases whose values print as their names: ctest names each case
// after its cell ("Cells/StopAndLimitTableTest.EndsOnTime/Routing_StopFromTick_4Threads").
INSTANTIATE_TEST_SUITE_P(Cells, StopAndLimitTableTest, ::testing::ValuesIn(allCells()));

}  // namespace stop_and_limit_table_test
}  // namespace vorlan::test
