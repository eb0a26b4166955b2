// The lot sizing of 20 periods and 5 items (bench/data/lot_sizing_20x5.lp,
// 300 integers, 220 rows; optimum 13731) through the C interface with the
// engines a user gets by default. A plain program printing one line per
// solve:
//   proof      1 thread, a time limit (300 s by default): the time to proof
//              in wall and CPU seconds (the CPU of every thread of the
//              process over the solve), or the status at the limit;
//   at 10 s    4 threads, a limit of 10 s: the value and bound reached;
//   alone      1 thread, the mixed-integer engine alone ("ls" 0): its time
//              to proof, the same on every run but for the machine's load.
// Every line gives the status, the value, the bound, the wall seconds and
// the CPU seconds. The 1-thread proof shares the thread between the local
// search and the mixed-integer engine, so its time moves with the share
// the mixed-integer task gets.
//
// Usage: lot_sizing_bench [--repeat R] [--limit S] [--file PATH]
//   (R runs of each line, default 2; S the limit of the proof, default 300).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorlan/vorlan.h"

namespace lot_sizing_bench {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

const char* statusName(int status) {
  switch (status) {
    case VN_SOLUTION_STATUS_INCONSISTENT: return "inconsistent";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "infeasible";
    case VN_SOLUTION_STATUS_FEASIBLE: return "feasible";
    case VN_SOLUTION_STATUS_OPTIMAL: return "optimal";
    default: return "none";
  }
}

// One solve of the file; false when the library reported an error.
bool solveOnce(const char* line, const std::string& file, int threads, int limit, bool localSearch) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* parameters = vn_params(o);
  vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
  vn_load_environment(o, file.c_str());
  vn_attrs_set_int(parameters, "verbosity", 0);
  vn_attrs_set_int(parameters, "nbThreads", threads);
  vn_attrs_set_int(parameters, "timeLimit", limit);
  if (!localSearch) vn_attrs_set_int(parameters, "ls", 0);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  vn_solve(o);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds() - cpuStart;
  VnLastError error{};
  if (vn_check_last_error(&error)) {
    std::printf("%-10s error: %s\n", line, error.message);
    vn_delete_optimizer(o);
    return false;
  }
  VnSolution* solution = vn_best_solution(o);
  const int status = solution != nullptr ? vn_solution_status(solution) : -1;
  const double value = solution != nullptr ? vn_solution_double_value(solution, vn_objective(o, 0)) : 0.0;
  const double bound = solution != nullptr ? vn_solution_double_objective_bound(solution, 0) : 0.0;
  std::printf("%-10s %2d thread(s) %4d s  %-12s %10.0f %12.2f %9.2f %9.2f\n", line, threads, limit, statusName(status),
              value, bound, wall, cpu);
  std::fflush(stdout);
  vn_delete_optimizer(o);
  return true;
}

}  // namespace lot_sizing_bench

int main(int argc, char** argv) {
  using namespace lot_sizing_bench;
  int repeat = 2;
  int limit = 300;
  std::string file = VORLAN_LOT_SIZING_FILE;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--limit") == 0) limit = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--file") == 0) file = argv[i + 1];
  }
  std::printf("%s\n%-10s %-12s %6s  %-12s %10s %12s %9s %9s\n", file.c_str(), "line", "threads", "limit", "status",
              "value", "bound", "wall s", "CPU s");
  bool ok = true;
  for (int r = 0; r < repeat; ++r) ok = solveOnce("proof", file, 1, limit, true) && ok;
  for (int r = 0; r < repeat; ++r) ok = solveOnce("at 10 s", file, 4, 10, true) && ok;
  for (int r = 0; r < repeat; ++r) ok = solveOnce("alone", file, 1, limit, false) && ok;
  return ok ? 0 : 1;
}
