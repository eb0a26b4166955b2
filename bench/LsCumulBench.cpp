// Capacities over time under the local search alone, beside the scheduling
// engine alone, through the C interface: a 30-task project on four
// resources whose capacities bind and a 10x5 flexible job-shop whose five
// machines run two operations at once (the models and generators of
// tests/api/CumulModels.h, seeds 11 and 5 as in the tests, then the next
// ones). Each engine gets the same model, one thread and the time limit;
// the other engines are off.
//
// Printed per instance and engine: the best makespan (or "none"), the
// solution status, the bound, the iterations, and the seconds until the
// first schedule as seen at the iteration ticks (every 100 iterations; "-"
// when no tick saw one). The
// schedule an engine returns is checked by the models' own checks; the
// exit status is 1 when one breaks them.
//
// Usage: ls_cumul_bench [seconds per solve, default 10 [instances per model, default 1]].
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "api/CumulModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::ls_cumul_bench {

namespace cm = vorlan::test::cumul_models;

enum class Engine { LocalSearch, Scheduling };

const char* nameOf(Engine e) { return e == Engine::LocalSearch ? "ls" : "scheduling"; }

struct Row {
  std::string status = "none";
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  std::int64_t iterations = 0;
  double firstSeconds = -1;
  bool broken = false;
};

// The first schedule's time, read by a callback at each iteration tick.
struct FirstSolution {
  std::chrono::steady_clock::time_point start;
  double seconds = -1;
};

void onTick(VnOptimizer* m, VnCallbackType, void* data) {
  auto* first = static_cast<FirstSolution*>(data);
  if (first->seconds >= 0) return;
  const VnSolutionStatus st = vn_solution_status(vn_best_solution(m));
  if (st == VN_SOLUTION_STATUS_FEASIBLE || st == VN_SOLUTION_STATUS_OPTIMAL) {
    first->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first->start).count();
  }
}

VnOptimizer* optimizerFor(Engine e, int seconds) {
  VnOptimizer* m = vn_create_optimizer();
  VnAttributes* p = vn_params(m);
  vn_attrs_set_int(p, "timeLimit", seconds);
  vn_attrs_set_int(p, "nbThreads", 1);
  vn_attrs_set_int(p, "verbosity", 0);
  vn_attrs_set_int(p, "seed", 1);
  vn_attrs_set_int(p, "minlp", 0);
  vn_attrs_set_int(p, "vrp", 0);
  vn_attrs_set_int(p, "ls", e == Engine::LocalSearch ? 1 : 0);
  vn_attrs_set_int(p, "scheduling", e == Engine::Scheduling ? 1 : 0);
  return m;
}

// Solves, reads the row, and leaves the optimizer to the caller.
Row solveAndRead(VnOptimizer* m, int makespan) {
  FirstSolution first;
  VnCallbackOptions options{100, 1, false};
  vn_add_callback_2(m, VN_CALLBACK_ITERATION_TICKED, onTick, &options, &first);
  vn_close(m);
  first.start = std::chrono::steady_clock::now();
  vn_solve(m);
  Row row;
  VnSolution* s = vn_best_solution(m);
  const VnSolutionStatus st = vn_solution_status(s);
  row.iterations = vn_attrs_get_llong(vn_stats(m), "nbIterations");
  if (st == VN_SOLUTION_STATUS_FEASIBLE || st == VN_SOLUTION_STATUS_OPTIMAL) {
    row.status = st == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : "feasible";
    row.makespan = vn_solution_int_value(s, makespan);
    row.bound = vn_solution_int_objective_bound(s, 0);
  }
  row.firstSeconds = first.seconds;
  return row;
}

Row runProject(const cm::Project& p, Engine e, int seconds) {
  VnOptimizer* m = optimizerFor(e, seconds);
  std::vector<int> tasks;
  const int makespan = cm::buildProject(m, p, tasks);
  Row row = solveAndRead(m, makespan);
  if (row.makespan >= 0) {
    VnSolution* s = vn_best_solution(m);
    cm::Values starts;
    for (const int t : tasks) starts.push_back(vn_solution_interval_value(s, t).start);
    const std::string broken = cm::projectBreak(p, starts);
    if (!broken.empty()) {
      std::printf("  schedule breaks the project: %s\n", broken.c_str());
      row.broken = true;
    }
  }
  vn_delete_optimizer(m);
  return row;
}

Row runShop(const cm::FlexibleShop& f, Engine e, int seconds) {
  VnOptimizer* m = optimizerFor(e, seconds);
  const cm::ShopModel model = cm::buildShop(m, f);
  Row row = solveAndRead(m, model.makespan);
  if (row.makespan >= 0) {
    VnSolution* s = vn_best_solution(m);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const int o : model.operations) {
      const VnInterval v = vn_solution_interval_value(s, o);
      spans.emplace_back(v.start, v.end);
    }
    std::vector<std::vector<std::size_t>> onMachine(f.machines);
    for (std::size_t k = 0; k < f.machines; ++k) {
      VnCollection* set = vn_solution_collection_value(s, model.machines[k]);
      for (int j = 0; j < vn_collection_count(set); ++j) onMachine[k].push_back(static_cast<std::size_t>(vn_collection_get(set, j)));
    }
    const std::string broken = cm::shopBreak(f, spans, onMachine);
    if (!broken.empty()) {
      std::printf("  schedule breaks the shop: %s\n", broken.c_str());
      row.broken = true;
    }
  }
  vn_delete_optimizer(m);
  return row;
}

void print(const std::string& instance, Engine e, const Row& r) {
  std::printf("%-14s %-11s %9lld %-9s %7lld %11lld", instance.c_str(), nameOf(e), static_cast<long long>(r.makespan),
              r.status.c_str(), static_cast<long long>(r.bound), static_cast<long long>(r.iterations));
  if (r.firstSeconds >= 0) {
    std::printf(" %8.3f\n", r.firstSeconds);
  } else {
    std::printf(" %8s\n", "-");
  }
  std::fflush(stdout);
}

}  // namespace vorlan::ls_cumul_bench

using namespace vorlan::ls_cumul_bench;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int count = argc > 2 ? std::atoi(argv[2]) : 1;
  std::printf("%d s per solve, 1 thread, every other engine off\n", seconds);
  std::printf("%-14s %-11s %9s %-9s %7s %11s %8s\n", "instance", "engine", "makespan", "status", "bound", "iterations",
              "first s");
  bool broken = false;
  for (int k = 0; k < count; ++k) {
    const unsigned seed = 11 + static_cast<unsigned>(k);
    const cm::Project p = cm::randomProject(seed);
    for (const Engine e : {Engine::LocalSearch, Engine::Scheduling}) {
      const Row r = runProject(p, e, seconds);
      broken = broken || r.broken;
      print("rcpsp30-" + std::to_string(seed), e, r);
    }
  }
  for (int k = 0; k < count; ++k) {
    const unsigned seed = 5 + static_cast<unsigned>(k);
    const cm::FlexibleShop f = cm::randomShop(seed);
    for (const Engine e : {Engine::LocalSearch, Engine::Scheduling}) {
      const Row r = runShop(f, e, seconds);
      broken = broken || r.broken;
      print("fjsp10x5-" + std::to_string(seed), e, r);
    }
  }
  return broken ? 1 : 0;
}
