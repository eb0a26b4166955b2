// A single machine with sequence-dependent setups written as a condition
// over the consecutive elements of a list, solved by the scheduling engine
// alone through the C interface against the enumeration of every order:
// fun_and over the positions of a list holding every job, stating that the
// next job starts after the previous one ends plus the setup between them,
// and that both start after their release dates. Setup matrices obeying
// the triangle inequality and violating it, read by the jobs or by their
// families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/MachineOrderMakespan.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace list_transition_solve_test {

// The solves end at their proofs.
constexpr int kTimeLimit = kProofAllowance;

struct Machine {
  std::vector<std::int64_t> lengths, releases;
  std::vector<std::vector<std::int64_t>> setups;

  std::string toString() const {
    std::ostringstream out;
    for (std::size_t j = 0; j < lengths.size(); ++j)
      out << "job " << j << ": length " << lengths[j] << ", release " << releases[j] << "\n";
    out << "setups:";
    for (const auto& row : setups) {
      for (const std::int64_t v : row) out << " " << v;
      out << ";";
    }
    return out.str();
  }
};

// The least makespan over every order, each job as early as its release
// and the previous job's end plus the setup allow; with deadlines, over
// the orders where each job but the first ends by its own, -1 when none.
std::int64_t enumerate(const Machine& m, const std::vector<std::int64_t>& deadlines = {}) {
  const std::size_t n = m.lengths.size();
  return scheduling_solve::leastOverOrders(n, [&](const std::vector<std::size_t>& order) -> std::int64_t {
    std::int64_t end = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = order[k];
      const std::int64_t start = k == 0 ? m.releases[j] : std::max(m.releases[j], end + m.setups[order[k - 1]][j]);
      end = start + m.lengths[j];
      if (k > 0 && !deadlines.empty() && end > deadlines[j]) return -1;
    }
    return end;
  });
}

bool violatesTriangleInequality(const Machine& m) {
  const std::size_t n = m.lengths.size();
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t c = 0; c < n; ++c)
        if (a != b && b != c && a != c && m.setups[a][c] > m.setups[a][b] + m.setups[b][c]) return true;
  return false;
}

class ListTransitionSolveTest : public ApiTest {
 protected:
  // Posts fun_and(range, i => body), minimises the largest end, solves and
  // checks the condensed transition proves the optimum.
  void solveLoop(VnOptimizer* m, int range, int i, int body, std::vector<int>& ends, std::int64_t optimum) {
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, range,
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
    const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
    vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    EXPECT_NE(log_.find("[ listTransition ]"), std::string::npos) << log_;
    VnSolution* solution = vn_best_solution(m);
    ASSERT_NE(solution, nullptr);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, makespan), optimum);
  }

  std::string log_;
};

TEST_F(ListTransitionSolveTest, TheOptimumIsTheEnumeratedOne) {
  std::mt19937 draw(13051);
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(draw);
  };
  int violating = 0;
  for (int round = 0; round < 8; ++round) {
    const std::size_t n = 4 + static_cast<std::size_t>(round % 3);
    Machine mc;
    std::vector<std::int64_t> x(n);
    for (auto& v : x) v = pick(0, 6);
    const bool metric = round % 2 == 0;
    // Rounds 2, 3, 6 and 7 read the setups by the jobs' families (three).
    const bool byFamilies = round % 4 >= 2;
    std::vector<std::int64_t> families(n);
    for (auto& f : families) f = pick(0, 2);
    std::vector<std::vector<std::int64_t>> familySetups(3, std::vector<std::int64_t>(3, 0));
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b)
        if (a != b) familySetups[a][b] = pick(0, 7);
    mc.setups.assign(n, std::vector<std::int64_t>(n, 0));
    for (std::size_t j = 0; j < n; ++j) {
      mc.lengths.push_back(pick(1, 5));
      mc.releases.push_back(pick(0, 8));
      for (std::size_t k = 0; k < n; ++k) {
        if (j == k) continue;
        if (byFamilies) {
          mc.setups[j][k] = familySetups[static_cast<std::size_t>(families[j])][static_cast<std::size_t>(families[k])];
        } else {
          mc.setups[j][k] = metric ? std::abs(x[j] - x[k]) : pick(0, 7);
        }
      }
    }
    if (violatesTriangleInequality(mc)) ++violating;
    const std::int64_t optimum = enumerate(mc);
    // Even rounds loop over range(0, count(L) - 1) with L[i], L[i + 1], odd
    // ones over range(1, count(L)) with L[i - 1], L[i].
    const bool fromOne = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (fromOne ? ", from one" : ", from zero") +
                 (byFamilies ? ", by families" : "") + "\n" + mc.toString());
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::setSchedulingDetectionLog(m, log_, kTimeLimit);
    const auto constant = [&](std::int64_t v) { return vn_create_int_constant(m, v); };
    std::vector<int> jobs;
    std::vector<int> ends;
    for (std::size_t j = 0; j < n; ++j) {
      const int job = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(0), constant(200));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, job),
                                                  constant(mc.lengths[j])));
      jobs.push_back(job);
      ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, job));
    }
    const int matrix = scheduling_solve::constantMatrix(m, mc.setups);
    const int releases = vn_create_int_const_array(m, mc.releases.data(), static_cast<int>(n));
    const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, jobs.data(), static_cast<int>(n));
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(static_cast<std::int64_t>(n)));
    const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, count, constant(static_cast<std::int64_t>(n))));
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int shifted = vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(fromOne ? -1 : 1));
    const int previous = vn_create_expression_2(m, VN_OPERATOR_AT, list, fromOne ? shifted : i);
    const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, fromOne ? i : shifted);
    const auto startOf = [&](int element) {
      return vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, array, element));
    };
    const auto released = [&](int element) {
      return vn_create_expression_2(m, VN_OPERATOR_GEQ, startOf(element),
                                    vn_create_expression_2(m, VN_OPERATOR_AT, releases, element));
    };
    std::vector<int> familyRows;
    for (const auto& row : familySetups) familyRows.push_back(vn_create_int_const_array(m, row.data(), 3));
    const int familyMatrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, familyRows.data(), 3);
    const int familyOf = vn_create_int_const_array(m, families.data(), static_cast<int>(n));
    const int setup = byFamilies ? vn_create_expression_3(m, VN_OPERATOR_AT, familyMatrix,
                                                          vn_create_expression_2(m, VN_OPERATOR_AT, familyOf, previous),
                                                          vn_create_expression_2(m, VN_OPERATOR_AT, familyOf, next))
                                 : vn_create_expression_3(m, VN_OPERATOR_AT, matrix, previous, next);
    const int precedence = vn_create_expression_2(
        m, VN_OPERATOR_LEQ,
        vn_create_expression_2(m, VN_OPERATOR_SUM,
                               vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, array, previous)),
                               setup),
        startOf(next));
    const int body = vn_create_expression_3(m, VN_OPERATOR_AND, precedence, released(previous), released(next));
    const int range = fromOne ? vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(1), count)
                              : vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(0),
                                                       vn_create_expression_2(m, VN_OPERATOR_SUM, count, constant(-1)));
    solveLoop(m, range, i, body, ends, optimum);
  }
  EXPECT_GT(violating, 0);
}

// The setup and a deadline of the next job in one loop body: presolve
// merges the pair of bounds on the next interval into its containment in a
// range, and the transition keeps both bounds. Four spellings: the setup
// added on the left or on the right, as a difference, or the containment
// written by the user.
TEST_F(ListTransitionSolveTest, ASetupAndADeadlineInOneRangeGiveTheEnumeratedOptimum) {
  std::mt19937 draw(40417);
  int binding = 0;
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(draw);
  };
  for (int round = 0; round < 12; ++round) {
    const std::size_t n = 4 + static_cast<std::size_t>(round % 2);
    Machine mc;
    mc.setups.assign(n, std::vector<std::int64_t>(n, 0));
    std::int64_t total = 0;
    for (std::size_t j = 0; j < n; ++j) {
      mc.lengths.push_back(pick(1, 5));
      mc.releases.push_back(pick(0, 8));
      total += mc.lengths.back();
      for (std::size_t k = 0; k < n; ++k)
        if (j != k) mc.setups[j][k] = pick(0, 6);
    }
    std::vector<std::int64_t> deadlines(n);
    // Deadlines the optimum may meet exactly but that leave many orders
    // open: the engine's search is not what this test measures.
    for (auto& d : deadlines) d = pick(total + 2, total + 14);
    // Loosen the deadlines until some order fits.
    while (enumerate(mc, deadlines) < 0)
      for (auto& d : deadlines) d += 3;
    const std::int64_t optimum = enumerate(mc, deadlines);
    if (optimum != enumerate(mc)) ++binding;
    const int spelling = round % 4;
    std::ostringstream text;
    text << "round " << round << ", spelling " << spelling << "\n" << mc.toString() << "\ndeadlines:";
    for (const std::int64_t d : deadlines) text << " " << d;
    SCOPED_TRACE(text.str());
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::setSchedulingDetectionLog(m, log_, kTimeLimit);
    const auto constant = [&](std::int64_t v) { return vn_create_int_constant(m, v); };
    std::vector<int> jobs;
    std::vector<int> ends;
    for (std::size_t j = 0; j < n; ++j) {
      const int job = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(mc.releases[j]), constant(200));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, job),
                                                  constant(mc.lengths[j])));
      jobs.push_back(job);
      ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, job));
    }
    const int matrix = scheduling_solve::constantMatrix(m, mc.setups);
    const int due = vn_create_int_const_array(m, deadlines.data(), static_cast<int>(n));
    const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, jobs.data(), static_cast<int>(n));
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(static_cast<std::int64_t>(n)));
    const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, count, constant(static_cast<std::int64_t>(n))));
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int previous = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
    const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(1)));
    const int ap = vn_create_expression_2(m, VN_OPERATOR_AT, array, previous);
    const int an = vn_create_expression_2(m, VN_OPERATOR_AT, array, next);
    const int setup = vn_create_expression_3(m, VN_OPERATOR_AT, matrix, previous, next);
    const int deadline = vn_create_expression_2(m, VN_OPERATOR_AT, due, next);
    const int earliest =
        vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_1(m, VN_OPERATOR_END, ap), setup);
    const int startNext = vn_create_expression_1(m, VN_OPERATOR_START, an);
    const int endNext = vn_create_expression_1(m, VN_OPERATOR_END, an);
    int body = 0;
    switch (spelling) {
      case 0:
        body = vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_LEQ, earliest, startNext),
                                      vn_create_expression_2(m, VN_OPERATOR_LEQ, endNext, deadline));
        break;
      case 1:
        body = vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_GEQ, startNext, earliest),
                                      vn_create_expression_2(m, VN_OPERATOR_GEQ, deadline, endNext));
        break;
      case 2: {
        const int gap = vn_create_expression_2(m, VN_OPERATOR_SUB, startNext, vn_create_expression_1(m, VN_OPERATOR_END, ap));
        body = vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_GEQ, gap, setup),
                                      vn_create_expression_2(m, VN_OPERATOR_LEQ, endNext, deadline));
        break;
      }
      default:
        body = vn_create_expression_2(m, VN_OPERATOR_CONTAINS,
                                      vn_create_expression_2(m, VN_OPERATOR_RANGE, earliest, deadline), an);
        break;
    }
    const int range = vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(0),
                                             vn_create_expression_2(m, VN_OPERATOR_SUM, count, constant(-1)));
    solveLoop(m, range, i, body, ends, optimum);
    EXPECT_NE(log_.find(": and(binary(3-1 >= M0), unary(4 <= M1))"), std::string::npos) << log_;
  }
  // Some deadline moves the optimum.
  EXPECT_GT(binding, 0);
}

}  // namespace list_transition_solve_test
}  // namespace vorlan::test
