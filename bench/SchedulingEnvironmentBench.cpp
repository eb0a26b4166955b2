// The scheduling environment on a generated model of 10,000 intervals,
// through the C interface: 20 machines, each running a chain of 500
// intervals in a fixed order (end(a) <= start(next)), every tenth interval
// also waiting for the interval of the same rank on the machine before it,
// lengths fixed by equalities, release dates on every fifth interval, and
// the latest end of the chains minimised.
//
// Close: the time of vn_close (presolve, detection, condensing and the
// translation into one engine model per planned task), reported as model
// expressions per second ("nodes/s").
// FirstSolution: the time from vn_close to the end of a solve limited to
// one iteration of the solver and one search step of each scheduling task
// ("schedulingIterationLimit" 1), which publishes the tasks' first
// solution; "status" is the status of the best solution (1 infeasible, 2
// feasible, 3 optimal), "makespan" its objective, "optimum" the least
// makespan worked out by the generator and "tasks" the number of
// scheduling tasks that ran.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::bench {
namespace scheduling_environment_bench {

constexpr int kMachines = 20;
constexpr int kPerMachine = 500;

int constantOf(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

// The model above; returns the objective expression. `leastMakespan`
// receives the optimum: with precedences and release dates only, every
// interval starts as early as they allow (the intervals are written in an
// order that follows the precedences).
int writeChains(VnOptimizer* o, std::int64_t* leastMakespan = nullptr) {
  std::vector<int> previousMachine(kPerMachine, -1);
  std::vector<std::int64_t> aboveEnd(kPerMachine, 0);
  std::int64_t makespan = 0;
  std::vector<int> lastEnds;
  std::uint64_t lcg = 0x9e3779b97f4a7c15ULL;
  const auto next = [&lcg](int range) {
    lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::int64_t>((lcg >> 33) % static_cast<std::uint64_t>(range));
  };
  const int zero = constantOf(o, 0);
  const int horizon = constantOf(o, 1000000);
  for (int m = 0; m < kMachines; ++m) {
    int previous = -1;
    std::int64_t previousEnd = 0;
    for (int k = 0; k < kPerMachine; ++k) {
      std::int64_t earliest = previousEnd;
      const int interval = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, zero, horizon);
      const int start = vn_create_expression_1(o, VN_OPERATOR_START, interval);
      const int length = vn_create_expression_1(o, VN_OPERATOR_LENGTH, interval);
      const std::int64_t duration = 1 + next(9);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, length, constantOf(o, duration)));
      if (k % 5 == 0) {
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, start, constantOf(o, 4 * k)));
        earliest = std::max<std::int64_t>(earliest, 4 * k);
      }
      if (previous >= 0) {
        const int before = vn_create_expression_1(o, VN_OPERATOR_END, previous);
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, before, start));
      }
      if (k % 10 == 0 && previousMachine[static_cast<std::size_t>(k)] >= 0) {
        const int above = vn_create_expression_1(o, VN_OPERATOR_END, previousMachine[static_cast<std::size_t>(k)]);
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, above, start));
        earliest = std::max(earliest, aboveEnd[static_cast<std::size_t>(k)]);
      }
      previousMachine[static_cast<std::size_t>(k)] = interval;
      previous = interval;
      previousEnd = earliest + duration;
      aboveEnd[static_cast<std::size_t>(k)] = previousEnd;
    }
    makespan = std::max(makespan, previousEnd);
    lastEnds.push_back(vn_create_expression_1(o, VN_OPERATOR_END, previous));
  }
  const int objective = vn_create_expression_n(o, VN_OPERATOR_MAX, lastEnds.data(), static_cast<int>(lastEnds.size()));
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  if (leastMakespan != nullptr) *leastMakespan = makespan;
  return objective;
}

// An optimizer that only runs the scheduling engine, quietly.
VnOptimizer* schedulingOptimizer() {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_bool(params, "advancedStatsEnabled", true);
  return o;
}

std::int64_t taskCount(VnOptimizer* o) {
  std::int64_t tasks = 0;
  for (const char* name : {"scheduling0.solver.nbIterations", "scheduling1.solver.nbIterations",
                           "scheduling2.solver.nbIterations", "scheduling3.solver.nbIterations"}) {
    tasks += vn_attrs_is_defined(vn_stats(o), name) ? 1 : 0;
  }
  return tasks;
}

void Close(benchmark::State& state) {
  double nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VnOptimizer* o = schedulingOptimizer();
    writeChains(o);
    nodes += vn_nb_expressions(o);
    state.ResumeTiming();
    vn_close(o);
    state.PauseTiming();
    vn_delete_optimizer(o);
    state.ResumeTiming();
  }
  state.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsRate);
}
BENCHMARK(Close)->Unit(benchmark::kMillisecond)->Iterations(3);

void FirstSolution(benchmark::State& state) {
  double status = 0;
  double makespan = 0;
  double tasks = 0;
  std::int64_t least = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VnOptimizer* o = schedulingOptimizer();
    const int objective = writeChains(o, &least);
    vn_attrs_set_llong(vn_params(o), "iterationLimit", 1);
    vn_attrs_set_llong(vn_params(o), "schedulingIterationLimit", 1);
    state.ResumeTiming();
    vn_close(o);
    vn_solve(o);
    state.PauseTiming();
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus reached = vn_solution_status(solution);
    status = static_cast<double>(reached);
    makespan = reached >= VN_SOLUTION_STATUS_FEASIBLE ? static_cast<double>(vn_solution_int_value(solution, objective)) : 0;
    tasks = static_cast<double>(taskCount(o));
    vn_delete_optimizer(o);
    state.ResumeTiming();
  }
  state.counters["status"] = status;
  state.counters["makespan"] = makespan;
  state.counters["optimum"] = static_cast<double>(least);
  state.counters["tasks"] = tasks;
}
BENCHMARK(FirstSolution)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace scheduling_environment_bench
}  // namespace vorlan::bench
