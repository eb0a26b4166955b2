// Helpers of the api tests that solve models with the local search: the
// log kept in a string, an optimizer that only searches (one thread, a
// fixed number of iterations), integer decisions, and the solve that
// checks that the search ran; the count read from a line of the search's
// report, and a fixture that builds models with short expression helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::local_search_solve_support {

// A log writer appending to the std::string `data` points to.
inline void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// An integer decision in [lo, hi].
inline int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
}

// The count after `prefix` on the first line of `log` that starts with it,
// -1 when no line does.
inline int countOnLine(const std::string& log, const std::string& prefix) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stoi(line.substr(prefix.size()));
  }
  return -1;
}

// The count of the report's rule line "  * <type> = N", -1 when the report
// has no line of that type.
inline int reportedCount(const std::string& log, const std::string& type) {
  return countOnLine(log, "<ls...>   * " + type + " = ");
}

class LocalSearchSolveFixture : public ApiTest {
protected:
  // One search thread, 20000 iterations, the log kept in log_. The
  // mixed-integer and routing engines, which would share the thread and
  // may prove the optimum before the search moves, are off.
  OptimizerPtr searchOnly() {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "vrp", 0);
    vn_attrs_set_llong(params, "iterationLimit", 20000);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  // searchOnly with the scheduling engine off too, a fixed `seed`, the log
  // at `lsVerbosity` and `iterations`; `timeLimit` only guards against a
  // hang, the iteration limit ends the search.
  OptimizerPtr searchWithoutScheduling(int lsVerbosity, int seed, std::int64_t iterations, int timeLimit) {
    OptimizerPtr o = searchOnly();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_int(params, "lsVerbosity", lsVerbosity);
    vn_attrs_set_int(params, "seed", seed);
    vn_attrs_set_llong(params, "iterationLimit", iterations);
    vn_attrs_set_int(params, "timeLimit", timeLimit);
    return o;
  }

  // Closes, solves and checks that the local search searched: no "does
  // not handle" warning, and iterations made.
  void runSearch(VnOptimizer* o) {
    vn_close(o);
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
    EXPECT_GT(vn_attrs_get_llong(vn_stats(o), "nbIterations"), 0) << log_;
  }

  // runSearch, then the best solution, checked feasible or optimal.
  VnSolution* solve(VnOptimizer* o) {
    runSearch(o);
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
    return solution;
  }

  std::string log_;
};

// The fixture with the optimizer being built in m_ and short helpers that
// create its expressions.
class LocalSearchModelFixture : public LocalSearchSolveFixture {
protected:
  int constant(std::int64_t v) { return vn_create_int_constant(m_, v); }
  int op1(VnOperator o, int a) { return vn_create_expression_1(m_, o, a); }
  int op2(VnOperator o, int a, int b) { return vn_create_expression_2(m_, o, a, b); }
  int opN(VnOperator o, const std::vector<int>& items) {
    return vn_create_expression_n(m_, o, items.data(), static_cast<int>(items.size()));
  }
  int array(const std::vector<int>& items) { return opN(VN_OPERATOR_ARRAY, items); }

  VnOptimizer* m_ = nullptr;
};

}  // namespace vorlan::test::local_search_solve_support
