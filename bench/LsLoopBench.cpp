// The cost of the local search's loop around its moves, and how the search
// scales over threads. A plain program that prints two tables:
//
//   1. Loop overhead: a 0/1 knapsack of n items (weights and values drawn in
//      [1, 100], capacity half the total weight), for n = 10^3 and 10^4.
//      "bare" is the rate of the moves alone on the kernel model: the pool
//      the search builds, one element drawn at a time, applied, evaluated up
//      to the objective's level and rolled back. "search" is the iteration
//      rate of one task solving the same knapsack through the C interface.
//      The ratio bare / search is what the loop costs on top of its moves.
//   2. Threads: the iteration rate per task with 1, 2, 4 and 8 threads on
//      the knapsack of 10^3 items and on a max-cut of 200 nodes (each pair
//      an edge with probability 1/10, weights in [1, 10]), with its share
//      of the single-thread rate. Beside it, the iterations of all tasks
//      per second of processor time of the process: on a machine busy with
//      other work the threads wait for a processor, which lowers the first
//      rate but not this one, so that it shows what the tasks cost each
//      other (shared cache lines, locks, the allocator).
//
// Every figure is the best of three runs: other work on the machine only
// ever lowers a rate.
//
// Usage: ls_loop_bench [seconds per solve, default 2], or
// ls_loop_bench <seconds> knapsack|maxcut <threads> [iterations] for one
// solve (with iterations, the local search alone stops after that many:
// for a profiler). The
// machine should be quiet: the thread table measures interference between
// the tasks.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"
#include "vorlan/vorlan.h"

namespace vorlan {
namespace ls_loop_bench {

using Clock = std::chrono::steady_clock;

struct Knapsack {
  std::vector<int> weights;
  std::vector<int> values;
  std::int64_t capacity = 0;
};

Knapsack drawKnapsack(int n) {
  std::mt19937 random(424242);
  std::uniform_int_distribution<int> draw(1, 100);
  Knapsack k;
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    k.weights.push_back(draw(random));
    k.values.push_back(draw(random));
    total += k.weights.back();
  }
  k.capacity = total / 2;
  return k;
}

// ---------------------------------------------------------------------------
// Through the C interface.

struct SolveRate {
  double iterationsPerTask = 0;  // per second of the wall clock
  double iterationsPerCpu = 0;   // per second of processor time of the process
  int tasks = 0;
};

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

SolveRate solveOnce(VnOptimizer* o, int threads, int seconds, long long iterationLimit = 0) {
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  if (iterationLimit > 0) {
    // For a profiler: the local search alone, so that the run is the same
    // from one build to the next.
    vn_attrs_set_llong(vn_params(o), "iterationLimit", iterationLimit);
    vn_attrs_set_int(vn_params(o), "minlp", 0);
    vn_attrs_set_int(vn_params(o), "nlp", 0);
  }
  vn_attrs_set_int(vn_params(o), "nbThreads", threads);
  vn_attrs_set_int(vn_params(o), "timeLimit", seconds);
  vn_close(o);
  const double cpuStart = processCpuSeconds();
  const Clock::time_point start = Clock::now();
  vn_solve(o);
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  const double cpu = processCpuSeconds() - cpuStart;
  if (vn_check_last_error(nullptr)) {
    std::fprintf(stderr, "the solve failed\n");
    std::exit(1);
  }
  VnAttributes* stats = vn_stats(o);
  SolveRate rate;
  while (vn_attrs_is_defined(stats, ("ls" + std::to_string(rate.tasks) + ".dag.nbNodes").c_str())) ++rate.tasks;
  // One iteration of a task is one attempt of its pool (or one initializer
  // or repairer run): the sum over the tasks of "nbMoves".
  const auto iterations = static_cast<double>(vn_attrs_get_llong(stats, "nbMoves"));
  if (rate.tasks > 0) rate.iterationsPerTask = iterations / rate.tasks / elapsed.count();
  if (cpu > 0) rate.iterationsPerCpu = iterations / cpu;
  vn_delete_optimizer(o);
  return rate;
}

constexpr int kRuns = 3;

// The best of kRuns solves of the model `make` builds.
template <class Make>
SolveRate solveAndMeasure(Make make, int threads, int seconds) {
  SolveRate best;
  for (int run = 0; run < kRuns; ++run) {
    const SolveRate r = solveOnce(make(), threads, seconds);
    best.tasks = r.tasks;
    best.iterationsPerTask = std::max(best.iterationsPerTask, r.iterationsPerTask);
    best.iterationsPerCpu = std::max(best.iterationsPerCpu, r.iterationsPerCpu);
  }
  return best;
}

VnOptimizer* knapsackOptimizer(const Knapsack& k) {
  VnOptimizer* o = vn_create_optimizer();
  const auto n = static_cast<int>(k.weights.size());
  std::vector<int> weighted(n);
  std::vector<int> valued(n);
  for (int i = 0; i < n; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    weighted[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, k.weights[i]), x);
    valued[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, k.values[i]), x);
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), n);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, k.capacity)));
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), n), VN_OBJECTIVE_MAXIMIZE);
  return o;
}

VnOptimizer* maxCutOptimizer(int nodes) {
  VnOptimizer* o = vn_create_optimizer();
  std::mt19937 random(171717);
  std::uniform_int_distribution<int> edge(0, 9);
  std::uniform_int_distribution<int> weight(1, 10);
  std::vector<int> sides(nodes);
  for (int& side : sides) side = vn_create_expression(o, VN_OPERATOR_BOOL);
  std::vector<int> cut;
  for (int i = 0; i < nodes; ++i) {
    for (int j = i + 1; j < nodes; ++j) {
      if (edge(random) != 0) continue;
      const int crosses = vn_create_expression_2(o, VN_OPERATOR_NEQ, sides[i], sides[j]);
      cut.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weight(random)), crosses));
    }
  }
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, cut.data(), static_cast<int>(cut.size())),
                   VN_OBJECTIVE_MAXIMIZE);
  return o;
}

// ---------------------------------------------------------------------------
// Bare moves on the kernel model of the knapsack.

KernelDag knapsackKernel(const Knapsack& k) {
  const auto n = static_cast<std::uint32_t>(k.weights.size());
  KernelDagBuilder b;
  const std::uint32_t constraint = n;
  const std::uint32_t objective = n + 1;
  b.kinds.assign(n, kind::kBoolean);
  b.kinds.push_back(kind::kScalarSum);
  b.kinds.push_back(kind::kScalarSum);
  b.valueTypes.assign(n, KernelDag::kBooleanType);
  b.valueTypes.push_back(KernelDag::kIntegerType);
  b.valueTypes.push_back(KernelDag::kIntegerType);
  b.lowerBounds.assign(n, 0);
  b.upperBounds.assign(n, 1);
  b.lowerBounds.push_back(0);
  b.upperBounds.push_back(static_cast<double>(k.capacity));
  b.lowerBounds.push_back(-std::numeric_limits<double>::infinity());
  b.upperBounds.push_back(std::numeric_limits<double>::infinity());
  b.children.resize(n + 2);
  b.coefficients.resize(n + 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    b.children[constraint].push_back(i);
    b.coefficients[constraint].push_back(k.weights[i]);
    b.children[objective].push_back(i);
    b.coefficients[objective].push_back(k.values[i]);
  }
  b.keepMarks.assign(n + 2, 0);
  b.keepMarks[constraint] = 1;
  b.constraints.push_back(constraint);
  b.objectives.push_back(objective);
  b.objectiveDirections.push_back(1);
  b.failable.resize(n + 2);
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

// Attempts per second of the search's own pool on the knapsack, from a
// feasible committed solution (every item with probability 1/4: about half
// the capacity), each attempt rolled back.
double bareMoveRateOnce(const Knapsack& k, double seconds) {
  const KernelDag kernel = knapsackKernel(k);
  BasicMoveFixedFields fields(kernel);
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator start(99);
  for (NodeIndex i = 0; i < k.weights.size(); ++i) dag.setScalarValue(i, start.below(4) == 0 ? 1.0 : 0.0);
  dag.commit();
  dag.setOptimizedPriority(1);
  RandomGenerator random(7);
  MoveStructures structures(dag, fields, random);
  BParameters parameters(nullptr);
  parameters.registerParameters();
  Pool pool;
  MoveFactory{parameters, pool, dag, random, structures}.fillPool();
  pool.resetPeriods();
  const std::vector<PoolElement*>& entries = pool.drawList();
  const auto nbEntries = static_cast<std::uint32_t>(entries.size());
  if (nbEntries == 0) {
    std::fprintf(stderr, "the pool is empty\n");
    std::exit(1);
  }
  std::uint64_t attempts = 0;
  std::uint64_t changed = 0;
  const Clock::time_point begin = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    for (int i = 0; i < 4096; ++i) {
      PoolElement& element = *entries[random.below(nbEntries)];
      if (element.kind() != ModifierKind::Move) continue;
      auto& move = static_cast<Move&>(element);
      if (move.apply(nullptr)) {
        ++changed;
        dag.evaluateUpToLevel({1, true});
      }
      move.onOutcome(MoveOutcome::Rejected, false);
    }
    attempts += 4096;
    elapsed = Clock::now() - begin;
  } while (elapsed.count() < seconds);
  if (changed == 0) std::fprintf(stderr, "no move changed anything\n");
  return static_cast<double>(attempts) / elapsed.count();
}

double bareMoveRate(const Knapsack& k, double seconds) {
  double best = 0;
  for (int run = 0; run < kRuns; ++run) best = std::max(best, bareMoveRateOnce(k, seconds));
  return best;
}

void printLoad() {
  double load[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("  (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
}

}  // namespace ls_loop_bench
}  // namespace vorlan

using namespace vorlan::ls_loop_bench;

int main(int argc, char** argv) {
  using namespace vorlan;
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  if (argc > 3) {
    // One solve only: ls_loop_bench <seconds> knapsack|maxcut <threads>
    // [iterations].
    const bool maxCut = std::string(argv[2]) == "maxcut";
    const int threads = std::max(1, std::atoi(argv[3]));
    const Knapsack k = drawKnapsack(1000);
    const long long iterations = argc > 4 ? std::atoll(argv[4]) : 0;
    const SolveRate r =
        solveOnce(maxCut ? maxCutOptimizer(200) : knapsackOptimizer(k), threads, seconds, iterations);
    std::printf("%s, %d threads: %d tasks, %.0f it/s per task, %.0f it per cpu-s\n", argv[2], threads, r.tasks,
                r.iterationsPerTask, r.iterationsPerCpu);
    return 0;
  }

  std::printf("Loop overhead: knapsack, one task, %d s per solve\n", seconds);
  std::printf("  %8s %14s %14s %8s\n", "items", "bare moves/s", "search it/s", "ratio");
  for (const int n : {1000, 10000}) {
    const Knapsack k = drawKnapsack(n);
    const double bare = bareMoveRate(k, seconds);
    const SolveRate search = solveAndMeasure([&k] { return knapsackOptimizer(k); }, 1, seconds);
    std::printf("  %8d %14.0f %14.0f %8.2f\n", n, bare, search.iterationsPerTask, bare / search.iterationsPerTask);
  }
  printLoad();

  std::printf("Threads: iterations per second per task, %d s per solve\n", seconds);
  std::printf("  %-16s %8s %6s %14s %8s %14s %8s\n", "model", "threads", "tasks", "it/s per task", "share",
              "it per cpu-s", "share");
  const Knapsack k = drawKnapsack(1000);
  for (const bool maxCut : {false, true}) {
    SolveRate single;
    for (const int threads : {1, 2, 4, 8}) {
      const SolveRate r = solveAndMeasure(
          [&] { return maxCut ? maxCutOptimizer(200) : knapsackOptimizer(k); }, threads, seconds);
      if (threads == 1) single = r;
      const auto share = [](double x, double of) { return of > 0 ? 100.0 * x / of : 0.0; };
      std::printf("  %-16s %8d %6d %14.0f %7.0f%% %14.0f %7.0f%%\n", maxCut ? "max-cut 200" : "knapsack 1000", threads,
                  r.tasks, r.iterationsPerTask, share(r.iterationsPerTask, single.iterationsPerTask),
                  r.iterationsPerCpu, share(r.iterationsPerCpu, single.iterationsPerCpu));
    }
  }
  printLoad();
  return 0;
}
