// A single machine with sequence-dependent setups solved by the scheduling
// engine alone through the C interface against the enumeration of every
// order: jobs with release dates and deadlines, a list holding every job,
// and between a job and the job right after it in the list the setup time
// of a constant matrix (end(A[L[i - 1]]) + S[L[i - 1]][L[i]] <=
// start(A[L[i]])). Setup matrices obeying the triangle inequality and
// violating it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/MachineOrderMakespan.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace setup_sequence_solve_test {

// One random instance. The vectors share the job index, and setups[j][k] is the time needed
// between the end of j and the start of k when k comes right after j.
struct Machine {
  std::vector<std::int64_t> lengths, releases, deadlines;
  std::vector<std::vector<std::int64_t>> setups;

  // Goes into the trace of a round, so that a failed check prints the data needed to rebuild the
  // instance by hand.
  std::string toString() const {
    std::ostringstream out;
    for (std::size_t j = 0; j < lengths.size(); ++j) {
      out << "job " << j << ": length " << lengths[j] << ", release " << releases[j] << ", deadline " << deadlines[j]
          << "\n";
    }
    out << "setups:";
    for (const auto& row : setups) {
      for (const std::int64_t v : row) out << " " << v;
      out << ";";
    }
    return out.str();
  }
};

// The least makespan over every order (each job as early as its release
// and the previous job's end plus the setup allow); -1 when no order meets
// the deadlines.
std::int64_t enumerate(const Machine& m) {
  const std::size_t n = m.lengths.size();
  return scheduling_solve::leastOverOrders(n, [&](const std::vector<std::size_t>& order) -> std::int64_t {
    std::int64_t end = 0;
    bool ok = true;
    // Starting each job as early as possible is enough for a given order: a later end never lets
    // the next job start sooner. The loop stops at the first missed deadline, since the order is
    // then lost.
    for (std::size_t k = 0; k < n && ok; ++k) {
      const std::size_t j = order[k];
      // Only the job right before j counts, and the first job needs no setup. With a release of 3,
      // a previous end of 5 and a setup of 2, the start is max(3, 7) = 7.
      const std::int64_t start = k == 0 ? m.releases[j] : std::max(m.releases[j], end + m.setups[order[k - 1]][j]);
      end = start + m.lengths[j];
      ok = end <= m.deadlines[j];
    }
    // Lengths are at least 1, so -1 can't be mistaken for a makespan.
    return ok ? end : -1;
  });
}

class SetupSequenceSolveTest : public ApiTest {
 protected:
  // The log writer gets the address of this string, so it has to outlive the optimizer of each
  // round. It is emptied between rounds, and a failed check prints it.
  std::string log_;
};

TEST_F(SetupSequenceSolveTest, TheOptimumIsTheEnumeratedOne) {
  std::mt19937 draw(1302);
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    // The seed is fixed, but the standard leaves the algorithm of this distribution open, so
    // another standard library may draw other instances.
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(draw);
  };
  int solved = 0;
  for (int round = 0; round < 8; ++round) {
    const std::size_t n = 4 + static_cast<std::size_t>(round % 2);
    Machine mc;
    std::vector<std::int64_t> x(n);
    for (auto& v : x) v = pick(0, 5);
    // Tied to the same parity as n: the metric rounds have 4 jobs, the others 5. The distances
    // between points on a line obey the triangle inequality: for 1, 4 and 5, 3 + 1 >= 4.
    const bool metric = round % 2 == 0;
    mc.setups.assign(n, std::vector<std::int64_t>(n, 0));
    for (std::size_t j = 0; j < n; ++j) {
      mc.lengths.push_back(pick(1, 5));
      mc.releases.push_back(pick(0, 8));
      // The slack of at least 6 lets each job alone meet its deadline; the jobs together may still
      // not fit.
      mc.deadlines.push_back(mc.releases.back() + mc.lengths.back() + pick(6, 40));
      for (std::size_t k = 0; k < n; ++k) {
        if (j != k) mc.setups[j][k] = metric ? std::abs(x[j] - x[k]) : pick(0, 6);
      }
    }
    const std::int64_t optimum = enumerate(mc);
    // A round without a feasible order is left out, as there is no optimum to compare with.
    if (optimum < 0) continue;
    ++solved;
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + mc.toString());
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    VnAttributes* params = vn_params(m);
    // The scheduling engine alone ends at its proof.
    vn_attrs_set_int(params, "timeLimit", kProofAllowance);
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", 1);
    vn_set_log_writer(m, scheduling_solve::appendToLog, &log_, 0);
    const auto constant = [&](std::int64_t v) { return vn_create_int_constant(m, v); };
    std::vector<int> jobs;
    std::vector<int> ends;
    for (std::size_t j = 0; j < n; ++j) {
      // The deadlines are at most 8 + 5 + 40 = 53, so the bound of 100 cuts off no schedule.
      const int job = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(0), constant(100));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, job),
                                                  constant(mc.lengths[j])));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_1(m, VN_OPERATOR_START, job),
                                                  constant(mc.releases[j])));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, job),
                                                  constant(mc.deadlines[j])));
      jobs.push_back(job);
      ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, job));
    }
    // An array of rows, read as matrix[previous][next]: the outer index is the earlier job, as in
    // enumerate.
    std::vector<int> rows;
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<int> row;
      for (std::size_t k = 0; k < n; ++k) row.push_back(constant(mc.setups[j][k]));
      rows.push_back(vn_create_expression_n(m, VN_OPERATOR_ARRAY, row.data(), static_cast<int>(n)));
    }
    const int matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(n));
    const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, jobs.data(), static_cast<int>(n));
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(static_cast<std::int64_t>(n)));
    const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
    // A list holds a value at most once, so a count of n makes it an order of all the jobs.
    // Without this, a shorter list would drop setup constraints and let jobs overlap.
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, count, constant(static_cast<std::int64_t>(n))));
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int previous = vn_create_expression_2(m, VN_OPERATOR_AT, list, vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(-1)));
    const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
    const int setup = vn_create_expression_2(m, VN_OPERATOR_AT, vn_create_expression_2(m, VN_OPERATOR_AT, matrix, previous), next);
    // An inequality, because a release date may hold the next job back beyond the setup. As setups
    // are never negative, the chain of these constraints also keeps the jobs from overlapping, so
    // no other constraint says so.
    const int body = vn_create_expression_2(
        m, VN_OPERATOR_LEQ,
        vn_create_expression_2(m, VN_OPERATOR_SUM,
                               vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, array, previous)),
                               setup),
        vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, array, next)));
    // The range starts at 1 because position 0 has no previous job. With 4 jobs, i = 1, 2, 3
    // covers the three neighbouring couples.
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(1), count),
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
    const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(n));
    vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    // Either status passes, since the strict check is the value below. A failure here ends the
    // whole test, not just the round.
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, makespan), optimum) << log_;
  }
  // Keeps the test from passing with hardly anything compared: at least 5 of the 8 rounds must
  // have had a feasible order.
  EXPECT_GT(solved, 4);
}

}  // namespace setup_sequence_solve_test
}  // namespace vorlan::test
