// Helpers of the api tests that solve routing models with the routing
// engine alone: the optimizer with every other engine off, and the result
// of the solve read back with the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::routing_solve_support {

struct Result {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t value = 0;
  std::int64_t bound = 0;
  std::string log;
};

inline void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The routing engine alone on two threads, its detector's report at
// `vrpVerbosity`, the log kept in r.log.
inline OptimizerPtr routingAlone(Result& r, int vrpVerbosity, int timeLimit) {
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  for (const char* engine : {"ls", "minlp", "nlp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
  vn_attrs_set_int(params, "vrpVerbosity", vrpVerbosity);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_set_log_writer(o.get(), appendToLog, &r.log, 0);
  return o;
}

// Closes and solves `o`; the best solution's status, the value of
// `objective` in it and the objective's bound go to r.
inline void solveInto(VnOptimizer* o, int objective, Result& r) {
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnSolution* s = vn_best_solution(o);
  r.status = vn_solution_status(s);
  r.value = vn_solution_int_value(s, objective);
  r.bound = vn_solution_int_objective_bound(s, 0);
}

}  // namespace vorlan::test::routing_solve_support
