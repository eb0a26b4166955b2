// Scheduling structures written in the several ways a user writes them,
// solved by the scheduling engine alone through the C interface: each
// spelling must reach the engine as the canonical one does (nothing
// lifted, the same structure in the model) and end with the same status,
// value and bound; the optimum is checked against a brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/MachineOrderMakespan.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_spellings_solve_test {

namespace ss = scheduling_solve;

// Expression shorthands over one optimizer.
struct Exprs {
  VnOptimizer* m;
  int c(std::int64_t v) const { return vn_create_int_constant(m, v); }
  int e1(VnOperator op, int a) const { return vn_create_expression_1(m, op, a); }
  int e2(VnOperator op, int a, int b) const { return vn_create_expression_2(m, op, a, b); }
  int en(VnOperator op, const std::vector<int>& xs) const {
    return vn_create_expression_n(m, op, xs.data(), static_cast<int>(xs.size()));
  }
  int array(const std::vector<int>& xs) const { return en(VN_OPERATOR_ARRAY, xs); }
  int at(int a, int i) const { return e2(VN_OPERATOR_AT, a, i); }
  int start(int t) const { return e1(VN_OPERATOR_START, t); }
  int end(int t) const { return e1(VN_OPERATOR_END, t); }
  int length(int t) const { return e1(VN_OPERATOR_LENGTH, t); }
  void constrain(int x) const { vn_add_constraint(m, x); }
};

// One machine with sequence-dependent setups: the jobs' lengths and the
// setup matrix.
struct Machine {
  std::vector<std::int64_t> lengths;
  std::vector<std::vector<std::int64_t>> setups;

  std::string text() const {
    std::ostringstream out;
    out << "lengths";
    for (const std::int64_t v : lengths) out << " " << v;
    out << "; setups";
    for (const auto& row : setups) {
      for (const std::int64_t v : row) out << " " << v;
      out << " |";
    }
    return out.str();
  }

  // The least latest end over every order.
  std::int64_t best() const {
    const std::size_t n = lengths.size();
    return ss::leastOverOrders(n, [&](const std::vector<std::size_t>& order) -> std::int64_t {
      std::int64_t end = 0;
      for (std::size_t k = 0; k < n; ++k) end = (k == 0 ? 0 : end + setups[order[k - 1]][order[k]]) + lengths[order[k]];
      return end;
    });
  }
};

Machine randomMachine(std::mt19937& draw, std::size_t n) {
  Machine mc;
  mc.setups.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t j = 0; j < n; ++j) {
    mc.lengths.push_back(std::uniform_int_distribution<std::int64_t>(1, 5)(draw));
    for (std::size_t k = 0; k < n; ++k) {
      if (j != k) mc.setups[j][k] = std::uniform_int_distribution<std::int64_t>(0, 4)(draw);
    }
  }
  return mc;
}

// How the loop over consecutive elements of the machine's list is written.
struct SetupLoop {
  const char* name;
  bool constantRange;  // range(1, n) beside count(L) == n, else range(1, count(L))
  bool copies;         // each L[i - 1] and L[i] written anew where it is read
};

const SetupLoop kSetupLoops[] = {
    {"and(range(1, count(L)), ...), shared elements", false, false},
    {"and(range(1, n), ...), shared elements", true, false},
    {"and(range(1, count(L)), ...), elements written at each read", false, true},
    {"and(range(1, n), ...), elements written at each read", true, true},
};

// States the machine; the makespan objective's expression.
int buildMachine(VnOptimizer* m, const Machine& mc, const SetupLoop& loop) {
  const Exprs x{m};
  const std::size_t n = mc.lengths.size();
  std::int64_t horizon = 0;
  for (std::size_t j = 0; j < n; ++j) horizon += mc.lengths[j] + 10;
  std::vector<int> jobs;
  std::vector<int> ends;
  for (std::size_t j = 0; j < n; ++j) {
    const int job = x.e2(VN_OPERATOR_INTERVAL, x.c(0), x.c(horizon));
    x.constrain(x.e2(VN_OPERATOR_EQ, x.length(job), x.c(mc.lengths[j])));
    jobs.push_back(job);
    ends.push_back(x.end(job));
  }
  std::vector<int> rows;
  for (const auto& row : mc.setups) rows.push_back(vn_create_int_const_array(m, row.data(), static_cast<int>(n)));
  const int matrix = x.array(rows);
  const int tasks = x.array(jobs);
  const int list = x.e1(VN_OPERATOR_LIST, x.c(static_cast<std::int64_t>(n)));
  const int count = x.e1(VN_OPERATOR_COUNT, list);
  x.constrain(x.e2(VN_OPERATOR_EQ, count, x.c(static_cast<std::int64_t>(n))));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int sharedPrevious = x.at(list, x.e2(VN_OPERATOR_SUB, i, x.c(1)));
  const int sharedNext = x.at(list, i);
  const auto previous = [&] { return loop.copies ? x.at(list, x.e2(VN_OPERATOR_SUB, i, x.c(1))) : sharedPrevious; };
  const auto next = [&] { return loop.copies ? x.at(list, i) : sharedNext; };
  const int body = x.e2(VN_OPERATOR_LEQ,
                        x.e2(VN_OPERATOR_SUM, x.end(x.at(tasks, previous())), x.at(x.at(matrix, previous()), next())),
                        x.start(x.at(tasks, next())));
  const int upper = loop.constantRange ? x.c(static_cast<std::int64_t>(n)) : count;
  x.constrain(x.e2(VN_OPERATOR_AND, x.e2(VN_OPERATOR_RANGE, x.c(1), upper), x.e2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  return x.en(VN_OPERATOR_MAX, ends);
}

class SchedulingSpellingsSolveTest : public ss::SchedulingOnlyTest {
 protected:
  SchedulingSpellingsSolveTest() {
    settings_.verbosity = 2;
    settings_.timeLimit = 30;
    settings_.debugVariable = "VORLAN_SPELLINGS_LOG";
  }

  // What a solve ends with.
  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t value = 0;
    std::int64_t bound = 0;
    std::string log;
  };

  template <class Build>
  Outcome solveWith(Build build) {
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    const int objective = build(o.get());
    vn_add_objective(o.get(), objective, VN_OBJECTIVE_MINIMIZE);
    VnSolution* solution = closeAndSolve(o.get());
    Outcome out;
    out.status = vn_solution_status(solution);
    if (ss::hasSolution(out.status)) out.value = vn_solution_int_value(solution, objective);
    out.bound = vn_solution_int_objective_bound(solution, 0);
    out.log = takeLog();
    return out;
  }
};

TEST_F(SchedulingSpellingsSolveTest, SetupLoopsBecomeDisjunctivesWithTheirMatrix) {
  std::mt19937 draw(1717);
  for (int round = 0; round < 3; ++round) {
    const Machine mc = randomMachine(draw, 5);
    const std::int64_t best = mc.best();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + mc.text() + ", best " + std::to_string(best));
    for (const SetupLoop& loop : kSetupLoops) {
      SCOPED_TRACE(loop.name);
      const Outcome out = solveWith([&](VnOptimizer* m) { return buildMachine(m, mc, loop); });
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
      EXPECT_EQ(out.value, best) << out.log;
      EXPECT_EQ(out.bound, best) << out.log;
      EXPECT_EQ(out.log.find("(lifted:"), std::string::npos) << out.log;
      // One disjunctive over the list, with its matrix.
      EXPECT_NE(out.log.find("- disjoints           : 1"), std::string::npos) << out.log;
      EXPECT_NE(out.log.find("o constant matrices     : 1"), std::string::npos) << out.log;
    }
  }
}

}  // namespace scheduling_spellings_solve_test
}  // namespace vorlan::test
