// A single machine whose setups pause over the breaks of a calendar
// (suspended transitions), solved by the scheduling engine alone through
// the C interface: the time to proof of 12 random machines of 6 jobs, and
// the same jobs with plain setups (end(T[L[i - 1]]) + S <= start(T[L[i]]))
// beside them. Each row gives the status, the makespan and bound reached,
// the enumerated optimum, the seconds taken and the engine's iterations.
//
// The machine, its enumeration and its model are those of the
// suspended-transition solve test (api/SuspendedTransitionMachine.h): the next
// job starts after the previous one ends, the calendar's work between the
// two covers the setup sum(range(end(T[L[i - 1]]), start(T[L[i]])), t =>
// C[t]) >= S[L[i - 1]][L[i]], both after their releases; in half the
// instances the jobs pause too (a job's length holds its processing time
// and some slack, the calendar's work over its span covers it). Calendars
// of 0/1 breaks and of rates 0 to 2, a horizon of 60.
//
// suspended_transition_bench [seconds] [threads] [jobs]   (20, 1 and 6 unless given)
// SUSPENDED_BENCH_LOG=1 prints each solve's log; SUSPENDED_BENCH_SEED=k
// solves seed k alone.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "api/SolveLogLines.h"
#include "api/SuspendedTransitionMachine.h"
#include "vorlan/vorlan.h"

namespace suspended_transition_bench {

using vorlan::test::suspended_transition::buildMachine;
using vorlan::test::suspended_transition::enumerate;
using vorlan::test::suspended_transition::Machine;
using vorlan::test::suspended_transition::randomMachine;
using vorlan::test::suspended_transition::Reads;
using vorlan::test::suspended_transition::Setup;
using vorlan::test::solve_log_lines::appendToLog;

struct Outcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t value = -1;
  std::int64_t bound = -1;
  double seconds = 0;
  long long iterations = -1;
};

Outcome solve(const Machine& mc, bool suspended, int seconds, int threads) {
  VnOptimizer* m = vn_create_optimizer();
  std::string log;
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", 1);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "schedulingVerbosity", 1);
  vn_set_log_writer(m, appendToLog, &log, 0);
  std::vector<int> ends;
  const int makespan = buildMachine(m, mc, Reads::Once, suspended ? Setup::Suspended : Setup::Plain, nullptr, ends);
  vn_close(m);
  const auto begin = std::chrono::steady_clock::now();
  vn_solve(m);
  Outcome out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  VnSolution* solution = vn_best_solution(m);
  out.status = vn_solution_status(solution);
  if (out.status == VN_SOLUTION_STATUS_OPTIMAL || out.status == VN_SOLUTION_STATUS_FEASIBLE) {
    out.value = vn_solution_int_value(solution, makespan);
  }
  out.bound = vn_solution_int_objective_bound(solution, 0);
  VnAttributes* stats = vn_stats(m);
  if (vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations")) {
    out.iterations = vn_attrs_get_llong(stats, "scheduling0.solver.nbIterations");
  }
  if (std::getenv("SUSPENDED_BENCH_LOG") != nullptr) std::fputs(log.c_str(), stdout);
  vn_delete_optimizer(m);
  return out;
}

const char* statusName(VnSolutionStatus s) {
  switch (s) {
    case VN_SOLUTION_STATUS_OPTIMAL: return "optimal";
    case VN_SOLUTION_STATUS_FEASIBLE: return "feasible";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "none";
    case VN_SOLUTION_STATUS_INCONSISTENT: return "inconsistent";
  }
  return "";
}

}  // namespace suspended_transition_bench

int main(int argc, char** argv) {
  using namespace suspended_transition_bench;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::size_t jobs = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 6;
  std::printf("%zu jobs, %d s, %d threads\n", jobs, seconds, threads);
  std::printf("%-5s %-10s | %-9s %5s %5s %4s %8s %10s | %-9s %5s %5s %4s %8s\n", "seed", "kind", "suspended", "value",
              "bound", "opt", "seconds", "iterations", "plain", "value", "bound", "opt", "seconds");
  double total = 0;
  int proven = 0;
  const char* only = std::getenv("SUSPENDED_BENCH_SEED");
  for (int seed = 1; seed <= 12; ++seed) {
    if (only != nullptr && std::atoi(only) != seed) continue;
    std::mt19937 draw(static_cast<std::uint32_t>(32120 + seed));
    const Machine mc = randomMachine(draw, jobs, seed - 1);
    const std::int64_t optimum = enumerate(mc, true);
    const std::int64_t plainOptimum = enumerate(mc, false);
    const Outcome s = solve(mc, true, seconds, threads);
    const Outcome p = solve(mc, false, seconds, threads);
    total += s.seconds;
    if (s.status == VN_SOLUTION_STATUS_OPTIMAL) ++proven;
    const std::string kind = std::string(mc.pausingJobs ? "pause" : "run") + ((seed - 1) % 2 == 1 ? ",rates" : ",0/1");
    std::printf("%-5d %-10s | %-9s %5lld %5lld %4lld %8.2f %10lld | %-9s %5lld %5lld %4lld %8.2f\n", seed, kind.c_str(),
                statusName(s.status), static_cast<long long>(s.value), static_cast<long long>(s.bound),
                static_cast<long long>(optimum), s.seconds, s.iterations, statusName(p.status),
                static_cast<long long>(p.value), static_cast<long long>(p.bound), static_cast<long long>(plainOptimum),
                p.seconds);
    std::fflush(stdout);
  }
  std::printf("suspended: %d of 12 proven, %.2f s in all\n", proven, total);
  return 0;
}
