// How soon a solve of a large model ends after its time limit or a stop,
// through the C interface, on four threads: the set-up of the search (the
// structures each task builds) counts against the limit and watches for
// the stop. Building and closing the model are not timed; the solve is, by
// the wall clock, from vn_solve to its return. The "overrun" counter is the
// time past the limit or the stop.
//
// Models: a wide sum of about 800,000 expressions (266,000 booleans x_i,
// 3 x_i under a capacity and 5 x_i maximised) and a chain 1,000,000 deep
// (e_i = dist(e_(i-1), x_i) over booleans, which the presolve keeps deep).
//
// Then the figures of a knapsack of 10^5 and 10^6 booleans (weights
// 1 + i mod 7, values 1 + i mod 11, capacity n): the close; the time from
// vn_solve to the first move (the return under an iteration limit of 1)
// with the default four threads; and the set-up of one local-search task,
// the difference between the first moves of three tasks and of one task
// built on one thread with the local search alone, halved.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "vorlan/vorlan.h"

namespace ls_set_up_bench {

constexpr int kWideItems = 266000;
constexpr int kChainLength = 1000000;
constexpr int kTimeLimit = 2;

VnOptimizer* wideSum() {
  VnOptimizer* o = vn_create_optimizer();
  const int three = vn_create_int_constant(o, 3);
  const int five = vn_create_int_constant(o, 5);
  std::vector<int> weighted(kWideItems);
  std::vector<int> valued(kWideItems);
  for (int i = 0; i < kWideItems; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    weighted[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, three, x);
    valued[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, five, x);
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), kWideItems);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, kWideItems)));
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), kWideItems), VN_OBJECTIVE_MAXIMIZE);
  return o;
}

VnOptimizer* deepChain() {
  VnOptimizer* o = vn_create_optimizer();
  int e = vn_create_expression(o, VN_OPERATOR_BOOL);
  for (int i = 1; i < kChainLength; ++i) {
    e = vn_create_expression_2(o, VN_OPERATOR_DIST, e, vn_create_expression(o, VN_OPERATOR_BOOL));
  }
  vn_add_objective(o, e, VN_OBJECTIVE_MAXIMIZE);
  return o;
}

// Solves the closed model once per iteration: with the time limit when
// `stopAfter` is zero, otherwise without limit and stopped from another
// thread `stopAfter` into the solve.
void solveUntilLimitOrStop(benchmark::State& state, VnOptimizer* (*build)(), std::chrono::milliseconds stopAfter) {
  VnOptimizer* o = build();
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  vn_attrs_set_int(vn_params(o), "nbThreads", 4);
  if (stopAfter.count() == 0) vn_attrs_set_int(vn_params(o), "timeLimit", kTimeLimit);
  vn_close(o);
  if (vn_check_last_error(nullptr)) state.SkipWithError("the close failed");
  const std::chrono::duration<double> expected =
      stopAfter.count() == 0 ? std::chrono::duration<double>(kTimeLimit) : stopAfter;
  double overrun = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper;
    if (stopAfter.count() != 0) {
      stopper = std::thread([o, stopAfter] {
        std::this_thread::sleep_for(stopAfter);
        vn_stop(o);
      });
    }
    vn_solve(o);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (stopper.joinable()) stopper.join();
    state.SetIterationTime(elapsed.count());
    overrun += (elapsed - expected).count();
    if (vn_check_last_error(nullptr)) state.SkipWithError("the solve failed");
  }
  state.counters["overrun_s"] = benchmark::Counter(overrun, benchmark::Counter::kAvgIterations);
  vn_delete_optimizer(o);
}

void BM_WideSum800kTimeLimit2s(benchmark::State& state) {
  solveUntilLimitOrStop(state, wideSum, std::chrono::milliseconds(0));
}
BENCHMARK(BM_WideSum800kTimeLimit2s)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_WideSum800kStopAt500ms(benchmark::State& state) {
  solveUntilLimitOrStop(state, wideSum, std::chrono::milliseconds(500));
}
BENCHMARK(BM_WideSum800kStopAt500ms)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_Chain1MTimeLimit2s(benchmark::State& state) {
  solveUntilLimitOrStop(state, deepChain, std::chrono::milliseconds(0));
}
BENCHMARK(BM_Chain1MTimeLimit2s)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

constexpr int kFirstMoveBackstop = 60;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

VnOptimizer* knapsack(int n) {
  VnOptimizer* o = vn_create_optimizer();
  std::vector<int> weighted(static_cast<std::size_t>(n));
  std::vector<int> valued(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    weighted[static_cast<std::size_t>(i)] =
        vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 1 + i % 7), x);
    valued[static_cast<std::size_t>(i)] =
        vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 1 + i % 11), x);
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), n);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, n)));
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), n), VN_OBJECTIVE_MAXIMIZE);
  return o;
}

// Solves the closed `o` until its first iteration: the return of vn_solve
// under "iterationLimit" 1, the first move and the stop after it. -1
// without a move within the backstop limit. No callback runs: an iteration
// tick would make every iteration a synchronisation of the tasks.
double firstMoveOf(VnOptimizer* o) {
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "iterationLimit", 1);
  vn_attrs_set_int(params, "timeLimit", kFirstMoveBackstop);
  const Clock::time_point start = Clock::now();
  vn_solve(o);
  const double seconds = secondsSince(start);
  return vn_attrs_get_llong(vn_stats(o), "nbIterations") >= 1 ? seconds : -1;
}

// `lsTasks` 0: every engine on four threads; otherwise that many local
// search tasks alone on one thread.
double firstMoveOfKnapsack(int n, int lsTasks, double* closeSeconds) {
  VnOptimizer* o = knapsack(n);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  if (lsTasks == 0) {
    vn_attrs_set_int(params, "nbThreads", 4);
  } else {
    for (const char* engine : {"nlp", "minlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "taskAllocationStrategy", 1);
    vn_attrs_set_int(params, "nbTasks", lsTasks);
  }
  const Clock::time_point closing = Clock::now();
  vn_close(o);
  if (closeSeconds != nullptr) *closeSeconds = secondsSince(closing);
  const double first = firstMoveOf(o);
  vn_delete_optimizer(o);
  return first;
}

void BM_KnapsackSetUpFigures(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double close = 0;
  double firstMove = 0;
  double perTask = 0;
  for (auto _ : state) {
    double closeOnce = 0;
    const double first = firstMoveOfKnapsack(n, 0, &closeOnce);
    const double one = firstMoveOfKnapsack(n, 1, nullptr);
    const double three = firstMoveOfKnapsack(n, 3, nullptr);
    if (first < 0 || one < 0 || three < 0) state.SkipWithError("a solve made no move");
    state.SetIterationTime(first);
    close += closeOnce;
    firstMove += first;
    perTask += (three - one) / 2;
  }
  state.counters["close_s"] = benchmark::Counter(close, benchmark::Counter::kAvgIterations);
  state.counters["first_move_s"] = benchmark::Counter(firstMove, benchmark::Counter::kAvgIterations);
  state.counters["set_up_per_task_s"] = benchmark::Counter(perTask, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KnapsackSetUpFigures)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
