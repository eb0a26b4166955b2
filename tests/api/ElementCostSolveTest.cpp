// One machine whose jobs each run in one of three modes, solved by the
// scheduling engine alone through the C interface: job j in mode k lasts
// at(lengths_j, k) and costs at(costs_j, k), the mode an integer decision.
// The objective is the sum of the ends plus the sum of the mode costs, so
// the element reads stand in the objective as well as in the lengths. The
// model is translated whole (nothing lifted) and the solve reaches the
// optimum of a brute force over the modes and the job orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace element_cost_solve_test {

constexpr int kJobs = 3;
constexpr int kModes = 3;

struct Instance {
  std::array<std::array<std::int64_t, kModes>, kJobs> lengths{};
  std::array<std::array<std::int64_t, kModes>, kJobs> costs{};
  std::array<std::int64_t, kJobs> releases{};
  // pairs[a][b]: the cost of job 0 in mode a beside job 1 in mode b.
  std::array<std::array<std::int64_t, kModes>, kModes> pairs{};

  std::string text() const {
    std::ostringstream out;
    for (std::size_t j = 0; j < kJobs; ++j) {
      out << "job " << j << ": release " << releases[j] << ", lengths";
      for (const std::int64_t p : lengths[j]) out << " " << p;
      out << ", costs";
      for (const std::int64_t c : costs[j]) out << " " << c;
      out << "; ";
    }
    return out.str();
  }
};

// Longer modes cost less, so the choice trades a job's cost against the
// ends of the jobs after it.
Instance draw(std::mt19937& random) {
  Instance s;
  std::uniform_int_distribution<std::int64_t> length(1, 6);
  std::uniform_int_distribution<std::int64_t> cost(0, 9);
  std::uniform_int_distribution<std::int64_t> release(0, 5);
  for (std::size_t j = 0; j < kJobs; ++j) {
    for (std::size_t k = 0; k < kModes; ++k) {
      s.lengths[j][k] = length(random);
      s.costs[j][k] = cost(random);
    }
    std::sort(s.lengths[j].begin(), s.lengths[j].end());
    std::sort(s.costs[j].begin(), s.costs[j].end(), [](std::int64_t a, std::int64_t b) { return a > b; });
    s.releases[j] = release(random);
  }
  for (auto& row : s.pairs) {
    for (std::int64_t& c : row) c = cost(random);
  }
  return s;
}

// Every mode choice and every order, each job started as early as its
// release and the job before it allow; with `pairs`, the pair cost of the
// modes of jobs 0 and 1 is added.
std::int64_t bruteForce(const Instance& s, bool pairs) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (int choice = 0; choice < kModes * kModes * kModes; ++choice) {
    std::array<std::size_t, kJobs> mode{};
    std::int64_t modeCost = 0;
    for (std::size_t j = 0, c = static_cast<std::size_t>(choice); j < kJobs; ++j, c /= kModes) {
      mode[j] = c % kModes;
      modeCost += s.costs[j][mode[j]];
    }
    if (pairs) modeCost += s.pairs[mode[0]][mode[1]];
    std::array<std::size_t, kJobs> order{0, 1, 2};
    do {
      std::int64_t time = 0;
      std::int64_t ends = 0;
      for (const std::size_t j : order) {
        time = std::max(time, s.releases[j]) + s.lengths[j][mode[j]];
        ends += time;
      }
      best = std::min(best, ends + modeCost);
    } while (std::next_permutation(order.begin(), order.end()));
  }
  return best;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr int kTimeLimit = 40;
#else
constexpr int kTimeLimit = 10;
#endif

class ElementCostSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  ElementCostSolveTest() {
    settings_.timeLimit = kTimeLimit;
    settings_.debugVariable = "ECS_DEBUG";
  }

  // Three random instances with a fixed seed, with or without the pair
  // cost read from a constant matrix by two mode decisions.
  void solveRandomInstances(bool pairs) {
    std::mt19937 random(20270101);
    for (int round = 0; round < 3; ++round) {
      const Instance s = draw(random);
      SCOPED_TRACE(s.text());
      log_.clear();
      OptimizerPtr holder = schedulingOnly();
      VnOptimizer* o = holder.get();
      const auto constant = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
      std::array<int, kJobs> jobs{};
      std::array<int, kJobs> modes{};
      std::vector<int> terms;
      for (std::size_t j = 0; j < kJobs; ++j) {
        jobs[j] = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, constant(0), constant(60));
        modes[j] = vn_create_expression_2(o, VN_OPERATOR_INT, constant(0), constant(kModes - 1));
        const int lengths = vn_create_int_const_array(o, s.lengths[j].data(), kModes);
        const int costs = vn_create_int_const_array(o, s.costs[j].data(), kModes);
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_LENGTH, jobs[j]),
                                                    vn_create_expression_2(o, VN_OPERATOR_AT, lengths, modes[j])));
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, constant(s.releases[j]),
                                                    vn_create_expression_1(o, VN_OPERATOR_START, jobs[j])));
        terms.push_back(vn_create_expression_1(o, VN_OPERATOR_END, jobs[j]));
        terms.push_back(vn_create_expression_2(o, VN_OPERATOR_AT, costs, modes[j]));
      }
      for (std::size_t a = 0; a < kJobs; ++a) {
        for (std::size_t b = a + 1; b < kJobs; ++b) {
          const int before = vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_END, jobs[a]),
                                                    vn_create_expression_1(o, VN_OPERATOR_START, jobs[b]));
          const int after = vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_END, jobs[b]),
                                                   vn_create_expression_1(o, VN_OPERATOR_START, jobs[a]));
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_OR, before, after));
        }
      }
      if (pairs) {
        std::vector<int> rows;
        for (const auto& row : s.pairs) rows.push_back(vn_create_int_const_array(o, row.data(), kModes));
        const int table = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), kModes);
        terms.push_back(vn_create_expression_3(o, VN_OPERATOR_AT, table, modes[0], modes[1]));
      }
      const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
      vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
      vn_close(o);
      vn_solve(o);
      expectNoError();
      EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "scheduling0.model.liftedNodes"), 0) << log_;
      if (std::getenv("ECS_DEBUG") != nullptr) std::cout << log_;

      const std::int64_t optimum = bruteForce(s, pairs);
      VnSolution* solution = vn_best_solution(o);
      const VnSolutionStatus status = vn_solution_status(solution);
      ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_EQ(vn_solution_int_value(solution, objective), optimum) << log_;
      // The schedule found runs every job for the length of its mode.
      for (std::size_t j = 0; j < kJobs; ++j) {
        const std::int64_t k = vn_solution_int_value(solution, modes[j]);
        ASSERT_TRUE(k >= 0 && k < kModes) << j;
        const VnInterval run = vn_solution_interval_value(solution, jobs[j]);
        EXPECT_EQ(run.end - run.start, s.lengths[j][static_cast<std::size_t>(k)]) << j;
      }
    }
  }
};

TEST_F(ElementCostSolveTest, ModeCostsReadByTheEngineReachTheBruteForceOptimum) { solveRandomInstances(false); }

// The pair cost is the element of a 3 x 3 constant matrix at the modes of
// jobs 0 and 1: the engine reads it through its matrix element.
TEST_F(ElementCostSolveTest, PairCostsReadFromAMatrixReachTheBruteForceOptimum) { solveRandomInstances(true); }

// One more writing of the same machine, with the other element reads: job j
// in mode k costs the float fcost_j[k] (a float constant array read by the
// mode); a decision c picks the checked job, whose interval at(jobs, c) (an
// interval array read) must end by the deadline; the objective adds the end
// of the checked job as at(array(end_0, end_1, end_2), c) (an array of
// expressions read) and the integer bonus at(bonus, c).
struct CheckedInstance {
  Instance base;
  std::array<std::array<double, kModes>, kJobs> floatCosts{};
  std::array<std::int64_t, kJobs> bonus{};
  std::int64_t deadline = 0;

  std::string text() const {
    std::ostringstream out;
    out << base.text() << "float costs";
    for (const auto& row : floatCosts) {
      for (const double c : row) out << " " << c;
      out << " /";
    }
    out << " bonus " << bonus[0] << " " << bonus[1] << " " << bonus[2] << ", deadline " << deadline;
    return out.str();
  }
};

CheckedInstance drawChecked(std::mt19937& random) {
  CheckedInstance s;
  s.base = draw(random);
  std::uniform_int_distribution<int> halves(0, 12);
  std::uniform_int_distribution<std::int64_t> bonus(0, 9);
  for (auto& row : s.floatCosts) {
    for (double& c : row) c = 0.5 * halves(random);
  }
  for (std::int64_t& b : s.bonus) b = bonus(random);
  s.deadline = std::uniform_int_distribution<std::int64_t>(4, 12)(random);
  return s;
}

// +infinity when no choice meets the deadline.
double bruteForceChecked(const CheckedInstance& s) {
  double best = std::numeric_limits<double>::infinity();
  for (int choice = 0; choice < kModes * kModes * kModes; ++choice) {
    std::array<std::size_t, kJobs> mode{};
    double modeCost = 0;
    for (std::size_t j = 0, c = static_cast<std::size_t>(choice); j < kJobs; ++j, c /= kModes) {
      mode[j] = c % kModes;
      modeCost += s.floatCosts[j][mode[j]];
    }
    std::array<std::size_t, kJobs> order{0, 1, 2};
    do {
      std::array<std::int64_t, kJobs> ends{};
      std::int64_t time = 0;
      for (const std::size_t j : order) {
        time = std::max(time, s.base.releases[j]) + s.base.lengths[j][mode[j]];
        ends[j] = time;
      }
      for (std::size_t checked = 0; checked < kJobs; ++checked) {
        if (ends[checked] > s.deadline) continue;
        const double total = static_cast<double>(ends[0] + ends[1] + ends[2] + ends[checked] + s.bonus[checked]) + modeCost;
        best = std::min(best, total);
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }
  return best;
}

TEST_F(ElementCostSolveTest, FloatIntervalAndExpressionReadsReachTheBruteForceOptimum) {
  std::mt19937 random(20270102);
  int solved = 0;
  for (int round = 0; round < 6 && solved < 3; ++round) {
    const CheckedInstance s = drawChecked(random);
    const double optimum = bruteForceChecked(s);
    if (optimum == std::numeric_limits<double>::infinity()) continue;
    ++solved;
    SCOPED_TRACE(s.text());
    log_.clear();
    OptimizerPtr holder = schedulingOnly();
    VnOptimizer* o = holder.get();
    const auto constant = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
    const auto e1 = [o](VnOperator op, int a) { return vn_create_expression_1(o, op, a); };
    const auto e2 = [o](VnOperator op, int a, int b) { return vn_create_expression_2(o, op, a, b); };
    std::array<int, kJobs> jobs{};
    std::array<int, kJobs> modes{};
    std::array<int, kJobs> ends{};
    std::vector<int> terms;
    for (std::size_t j = 0; j < kJobs; ++j) {
      jobs[j] = e2(VN_OPERATOR_INTERVAL, constant(0), constant(60));
      modes[j] = e2(VN_OPERATOR_INT, constant(0), constant(kModes - 1));
      const int lengths = vn_create_int_const_array(o, s.base.lengths[j].data(), kModes);
      const int costs = vn_create_double_const_array(o, s.floatCosts[j].data(), kModes);
      vn_add_constraint(o, e2(VN_OPERATOR_EQ, e1(VN_OPERATOR_LENGTH, jobs[j]), e2(VN_OPERATOR_AT, lengths, modes[j])));
      vn_add_constraint(o, e2(VN_OPERATOR_LEQ, constant(s.base.releases[j]), e1(VN_OPERATOR_START, jobs[j])));
      ends[j] = e1(VN_OPERATOR_END, jobs[j]);
      terms.push_back(ends[j]);
      terms.push_back(e2(VN_OPERATOR_AT, costs, modes[j]));
    }
    for (std::size_t a = 0; a < kJobs; ++a) {
      for (std::size_t b = a + 1; b < kJobs; ++b) {
        vn_add_constraint(o, e2(VN_OPERATOR_OR, e2(VN_OPERATOR_LEQ, ends[a], e1(VN_OPERATOR_START, jobs[b])),
                                e2(VN_OPERATOR_LEQ, ends[b], e1(VN_OPERATOR_START, jobs[a]))));
      }
    }
    const int checked = e2(VN_OPERATOR_INT, constant(0), constant(kJobs - 1));
    const int intervals = vn_create_expression_n(o, VN_OPERATOR_ARRAY, jobs.data(), kJobs);
    vn_add_constraint(o, e2(VN_OPERATOR_LEQ, e1(VN_OPERATOR_END, e2(VN_OPERATOR_AT, intervals, checked)),
                            constant(s.deadline)));
    const int endArray = vn_create_expression_n(o, VN_OPERATOR_ARRAY, ends.data(), kJobs);
    terms.push_back(e2(VN_OPERATOR_AT, endArray, checked));
    terms.push_back(e2(VN_OPERATOR_AT, vn_create_int_const_array(o, s.bonus.data(), kJobs), checked));
    const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "scheduling0.model.liftedNodes"), 0) << log_;
    if (std::getenv("ECS_DEBUG") != nullptr) std::cout << log_;
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_NEAR(vn_solution_double_value(solution, objective), optimum, 1e-9) << log_;
    const std::int64_t c = vn_solution_int_value(solution, checked);
    ASSERT_TRUE(c >= 0 && c < kJobs);
    EXPECT_LE(vn_solution_interval_value(solution, jobs[static_cast<std::size_t>(c)]).end, s.deadline);
  }
  EXPECT_EQ(solved, 3);
}

}  // namespace element_cost_solve_test
}  // namespace vorlan::test
