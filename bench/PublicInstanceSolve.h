// What the public-instance benchmarks share: solving a built model for its
// best objective within a time limit, and the table they print.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "vorlan/vorlan.h"

namespace public_instance_solve {

// Minimises `objective` for at most `seconds` on `threads` threads and
// deletes the optimizer; the best objective found, -1 without a solution.
inline std::int64_t solveForBest(VnOptimizer* o, int objective, int seconds, int threads) {
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_close(o);
  vn_solve(o);
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  const std::int64_t value = (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
                                 ? vn_solution_int_value(solution, objective)
                                 : -1;
  vn_delete_optimizer(o);
  return value;
}

inline void printHeader() { std::printf("%-10s %6s %12s %12s %8s\n", "instance", "n", "best", "optimum", "gap %"); }

// One row: the gap is -1 when no solution was found.
inline void printRow(const std::string& name, std::size_t n, std::int64_t best, std::int64_t optimum) {
  const double gap = best < 0 ? -1.0 : 100.0 * static_cast<double>(best - optimum) / static_cast<double>(optimum);
  std::printf("%-10s %6zu %12lld %12lld %8.2f\n", name.c_str(), n, static_cast<long long>(best),
              static_cast<long long>(optimum), gap);
  std::fflush(stdout);
}

}  // namespace public_instance_solve
