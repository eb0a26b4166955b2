// vn_stop from another thread while the host closes, solves and reopens,
// through libvorlan.so. Meant for the sanitizer build as much as for the
// plain one: a stop must never reach freed memory, whenever it comes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace stop_test {

class StopTest : public ApiTest {};

TEST_F(StopTest, StopsAtRandomMomentsFromAnotherThreadAreHarmless) {
  constexpr int kRounds = 40;
  constexpr int kStopsPerRound = 12;
  std::mt19937 random(20240612);
  std::uniform_int_distribution<int> delayMicros(0, 400);
  for (int round = 0; round < kRounds; ++round) {
    OptimizerPtr o = createOptimizer();
    buildSmallKnapsack(o.get());
      vn_attrs_set_int(vn_params(o.get()), "timeLimit", 20);
    std::vector<int> delays(kStopsPerRound);
    for (int& d : delays) d = delayMicros(random);

    std::atomic<bool> hostDone{false};
    std::atomic<bool> stopFailed{false};
    std::thread stopper([&] {
      auto stop = [&] {
        vn_stop(o.get());
        if (vn_check_last_error(nullptr)) stopFailed = true;
      };
      for (const int d : delays) {
        std::this_thread::sleep_for(std::chrono::microseconds(d));
        stop();
      }
      while (!hostDone.load()) stop();  // and between and after the host's calls
    });
    vn_close(o.get());
    vn_solve(o.get());
    vn_open(o.get());
    vn_close(o.get());
    vn_solve(o.get());
    hostDone = true;
    stopper.join();

    expectNoError();  // a stop is no failure of the solve
    EXPECT_FALSE(stopFailed.load()) << "round " << round;
    EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED) << "round " << round;
  }
}

// A knapsack of many booleans: every solution a task publishes is checked by
// the whole model before it is kept, also those that arrive after the stop.
struct LargeKnapsack {
  std::vector<int> decisions;
  std::vector<std::int64_t> weights;
  std::vector<std::int64_t> values;
  std::int64_t capacity = 0;
  int objective = -1;
};

LargeKnapsack buildLargeKnapsack(VnOptimizer* o, int size) {
  LargeKnapsack k;
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> draw(1, 100);
  std::vector<int> weighted;
  std::vector<int> valued;
  for (int i = 0; i < size; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    k.decisions.push_back(x);
    k.weights.push_back(draw(random));
    k.values.push_back(draw(random));
    k.capacity += k.weights.back();
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD,
                                              vn_create_int_constant(o, k.weights.back()), x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, k.values.back()), x));
  }
  k.capacity /= 3;
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), size);
  k.objective = vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), size);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, k.capacity)));
  vn_add_objective(o, k.objective, VN_OBJECTIVE_MAXIMIZE);
  return k;
}

constexpr std::int64_t kStopIterations = 20000;

// Stops the solve at the first tick past kStopIterations iterations.
void stopPastIterations(VnOptimizer* o, VnCallbackType, void* data) {
  if (vn_attrs_get_llong(vn_stats(o), "nbIterations") < kStopIterations) return;
  ++*static_cast<int*>(data);
  vn_stop(o);
}

// Stopped from an iteration tick on 1 and 3 threads (the iteration count
// of the stop is the budget: no clock is read), the solve returns with
// a solution whose reported value is the model's own and which keeps the
// capacity: the final check of the solve finds nothing to report.
TEST_F(StopTest, AStopFromACallbackReturnsASolutionTheModelAccepts) {
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    OptimizerPtr o = createOptimizer();
    const LargeKnapsack k = buildLargeKnapsack(o.get(), 50000);
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", threads);
    vn_attrs_set_int(params, "timeLimit", 300);
    vn_attrs_set_bool(params, "finalCheckEnabled", true);
    int ticks = 0;
    VnCallbackOptions options{};
    options.iterationBetweenTicks = 5000;
    vn_add_callback_2(o.get(), VN_CALLBACK_ITERATION_TICKED, stopPastIterations, &options, &ticks);
    vn_close(o.get());
    testing::internal::CaptureStderr();
    vn_solve(o.get());
    const std::string check = testing::internal::GetCapturedStderr();
    expectNoError();
    VnSolution* best = vn_best_solution(o.get());
    // The mixed-integer task may prove the knapsack before the local
    // search's 20,000th iteration when the machine is loaded: a solve that
    // ends without its stop (no limit can end it) has proven its answer.
    if (ticks == 0) {
      EXPECT_EQ(vn_solution_status(best), VN_SOLUTION_STATUS_OPTIMAL);
    }
    EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
    EXPECT_EQ(check, "");
    std::int64_t weight = 0;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < k.decisions.size(); ++i) {
      const std::int64_t x = vn_solution_int_value(best, k.decisions[i]);
      weight += k.weights[i] * x;
      value += k.values[i] * x;
    }
    EXPECT_LE(weight, k.capacity);
    EXPECT_GT(value, 0);
    EXPECT_EQ(vn_solution_int_value(best, k.objective), value);
  }
}

void stopAtSolveStart(VnOptimizer* o, VnCallbackType, void*) { vn_stop(o); }

// The local search alone on a knapsack of 2,000 booleans, to an iteration
// limit. A stop sent while the optimizer is Stopped, before vn_solve, is
// dropped: the solve runs to its limit. A stop from the callback that
// announces the solve counts, and so does one from another thread once
// vn_state answers Running: the solve ends before its limit (which it
// would take minutes to reach once the limit is large).
TEST_F(StopTest, AStopCountsOnceTheSolveRuns) {
  enum class Sender { BeforeTheSolve, SolveStartedCallback, ThreadOnceRunning };
  struct Case {
    const char* label;
    Sender sender;
    std::int64_t limit;
  };
  const Case cases[] = {
      {"before vn_solve", Sender::BeforeTheSolve, 200000},
      {"from the solve-started callback", Sender::SolveStartedCallback, 200000},
      {"from another thread once Running", Sender::ThreadOnceRunning, std::int64_t{1} << 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OptimizerPtr o = createOptimizer();
    buildLargeKnapsack(o.get(), 2000);
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "timeLimit", 600);
    for (const char* engine : {"nlp", "minlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
    vn_attrs_set_llong(params, "iterationLimit", c.limit);
    if (c.sender == Sender::SolveStartedCallback) {
      vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, stopAtSolveStart, nullptr);
    }
    vn_close(o.get());
    if (c.sender == Sender::BeforeTheSolve) vn_stop(o.get());
    std::atomic<bool> returned{false};
    std::thread stopper;
    if (c.sender == Sender::ThreadOnceRunning) {
      stopper = std::thread([&] {
        while (!returned && vn_state(o.get()) != VN_STATE_RUNNING) std::this_thread::yield();
        vn_stop(o.get());
      });
    }
    vn_solve(o.get());
    returned = true;
    if (stopper.joinable()) stopper.join();
    expectNoError();
    const std::int64_t iterations = vn_attrs_get_llong(vn_stats(o.get()), "nbIterations");
    if (c.sender == Sender::BeforeTheSolve) {
      EXPECT_GE(iterations, c.limit);
    } else {
      EXPECT_LT(iterations, c.sender == Sender::SolveStartedCallback ? c.limit / 10 : c.limit);
    }
  }
}

}  // namespace
}  // namespace vorlan::test
