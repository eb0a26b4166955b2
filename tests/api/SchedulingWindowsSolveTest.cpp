// Time windows and sequence bounds solved by the scheduling engine through
// the C interface: starts restricted to unions of windows written as
// disjunctions of comparisons, and a single machine written as a list
// sequence whose makespan is the end of its last task; each against the
// enumeration of every schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "api/IntervalModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_windows_solve_test {

namespace im = interval_models;

// Three jobs on one machine; job a may start at exactly `at`, anywhere in
// [from, to], or at `after` or later.
struct Windows {
  std::array<std::int64_t, 3> lengths;
  std::array<std::int64_t, 3> at, from, to, after;
  std::int64_t horizon;

  std::string text() const {
    std::ostringstream out;
    for (std::size_t a = 0; a < 3; ++a) {
      out << "job " << a << ": length " << lengths[a] << ", start = " << at[a] << " or in [" << from[a] << ", "
          << to[a] << "] or >= " << after[a] << "\n";
    }
    return out.str();
  }
  bool allowed(std::size_t a, std::int64_t s) const {
    return s == at[a] || (from[a] <= s && s <= to[a]) || s >= after[a];
  }
};

im::Model windowsModel(const Windows& w) {
  im::Model m;
  for (int a = 0; a < 3; ++a) {
    const auto k = static_cast<std::size_t>(a);
    m.intervals.push_back({0, w.horizon, false});
    m.constraints.push_back(im::eq(im::length(a), im::constant(w.lengths[k])));
    m.constraints.push_back(im::anyOf({im::eq(im::start(a), im::constant(w.at[k])),
                                       im::allOf({im::leq(im::constant(w.from[k]), im::start(a)),
                                                  im::leq(im::start(a), im::constant(w.to[k]))}),
                                       im::leq(im::constant(w.after[k]), im::start(a))}));
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      m.constraints.push_back(im::anyOf({im::leq(im::end(a), im::start(b)), im::leq(im::end(b), im::start(a))}));
    }
  }
  m.objective = im::max({im::end(0), im::end(1), im::end(2)});
  return m;
}

// The least makespan over every triple of allowed starts.
std::int64_t enumeratedMakespan(const Windows& w) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::array<std::int64_t, 3> s{};
  for (s[0] = 0; s[0] + w.lengths[0] <= w.horizon; ++s[0]) {
    for (s[1] = 0; s[1] + w.lengths[1] <= w.horizon; ++s[1]) {
      for (s[2] = 0; s[2] + w.lengths[2] <= w.horizon; ++s[2]) {
        bool ok = true;
        for (std::size_t a = 0; a < 3 && ok; ++a) ok = w.allowed(a, s[a]);
        for (std::size_t a = 0; a < 3 && ok; ++a) {
          for (std::size_t b = a + 1; b < 3 && ok; ++b) {
            ok = s[a] + w.lengths[a] <= s[b] || s[b] + w.lengths[b] <= s[a];
          }
        }
        if (!ok) continue;
        std::int64_t makespan = 0;
        for (std::size_t a = 0; a < 3; ++a) makespan = std::max(makespan, s[a] + w.lengths[a]);
        best = std::min(best, makespan);
      }
    }
  }
  return best;
}

class SchedulingWindowsSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  SchedulingWindowsSolveTest() {
    settings_.verbosity = 1;
    settings_.detectionVerbosity = 3;
    settings_.threads = 0;
  }
};

// Random windows (fixed seed): the windows become within constraints on
// the starts (none is left out of the engine model) and the engine reaches
// the enumerated optimum.
TEST_F(SchedulingWindowsSolveTest, StartWindowsReachTheEnumeratedOptimum) {
  std::mt19937 draw(20261231);
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(draw);
  };
  for (int round = 0; round < 5; ++round) {
    Windows w{};
    w.horizon = 24;
    for (std::size_t a = 0; a < 3; ++a) {
      w.lengths[a] = pick(1, 4);
      w.at[a] = pick(0, 6);
      w.from[a] = w.at[a] + pick(2, 4);
      w.to[a] = w.from[a] + pick(0, 3);
      w.after[a] = w.to[a] + pick(2, 5);
    }
    SCOPED_TRACE(w.text());
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    const im::Model model = windowsModel(w);
    const im::Built built = im::build(o.get(), model);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    const std::int64_t optimum = enumeratedMakespan(w);
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, built.objective), optimum) << log_;
    const std::vector<im::Value> values = im::read(solution, built);
    EXPECT_TRUE(im::isFeasible(model, values)) << im::toString(values);
    for (std::size_t a = 0; a < 3; ++a) EXPECT_TRUE(w.allowed(a, values[a].start)) << im::toString(values);
    EXPECT_NE(log_.find("[ within ]"), std::string::npos) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.model.liftedNodes"), 0) << log_;
  }
}

// Four jobs and a list sequence over them (end(A[L[i - 1]]) <= start(A[L[i]])
// for i in [1, count(L))); the list holds count(L) of them.
struct ListSequence {
  int list = -1;
  int count = -1;
  int array = -1;
};

ListSequence listSequence(VnOptimizer* m, const std::array<std::int64_t, 4>& lengths) {
  ListSequence s;
  std::vector<int> jobs;
  for (std::size_t a = 0; a < 4; ++a) {
    const int job =
        vn_create_expression_2(m, VN_OPERATOR_INTERVAL, vn_create_int_constant(m, 0), vn_create_int_constant(m, 40));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, job),
                                                vn_create_int_constant(m, lengths[a])));
    jobs.push_back(job);
  }
  s.array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, jobs.data(), 4);
  s.list = vn_create_expression_1(m, VN_OPERATOR_LIST, vn_create_int_constant(m, 4));
  s.count = vn_create_expression_1(m, VN_OPERATOR_COUNT, s.list);
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int previous = vn_create_expression_2(
      m, VN_OPERATOR_AT, s.list, vn_create_expression_2(m, VN_OPERATOR_SUM, i, vn_create_int_constant(m, -1)));
  const int next = vn_create_expression_2(m, VN_OPERATOR_AT, s.list, i);
  const int body = vn_create_expression_2(
      m, VN_OPERATOR_LEQ,
      vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, s.array, previous)),
      vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, s.array, next)));
  vn_add_constraint(m, vn_create_expression_2(
                           m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 1), s.count),
                           vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  return s;
}

// The end of the last job of the list, L[count(L) - 1].
int lastEnd(VnOptimizer* m, const ListSequence& s) {
  const int last = vn_create_expression_2(
      m, VN_OPERATOR_AT, s.list, vn_create_expression_2(m, VN_OPERATOR_SUM, s.count, vn_create_int_constant(m, -1)));
  return vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, s.array, last));
}

const std::array<std::array<std::int64_t, 4>, 3> kLengthSets = {{{3, 2, 4, 1}, {5, 1, 2, 3}, {2, 2, 2, 6}}};

// Every job in the list (count(L) = 4) and the makespan written as the end
// of the last job: it becomes the maximum end over the sequence, and any
// order back to back from 0 is optimal.
TEST_F(SchedulingWindowsSolveTest, TheEndOfTheLastTaskIsTheMakespan) {
  for (std::size_t round = 0; round < kLengthSets.size(); ++round) {
    const std::array<std::int64_t, 4>& lengths = kLengthSets[round];
    SCOPED_TRACE("round " + std::to_string(round));
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    const ListSequence s = listSequence(m, lengths);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, s.count, vn_create_int_constant(m, 4)));
    const int makespan = lastEnd(m, s);
    vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    std::int64_t total = 0;
    for (const std::int64_t p : lengths) total += p;
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, makespan), total) << log_;
    EXPECT_NE(log_.find("[ disjoint ]"), std::string::npos) << log_;
    EXPECT_NE(log_.find("orderedIntervalsBoundExpr"), std::string::npos) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"), 0) << log_;
  }
}

// The same four jobs with the first job of the list starting no earlier
// than `release` and the last one ending by `deadline`, written without a
// guard (the list is never empty): the presolve moves both bounds into the
// domains of the reads A[L[0]] and A[L[count(L) - 1]], from where they go
// into the jobs' domains. The optimum starts at the release, back to back.
TEST_F(SchedulingWindowsSolveTest, BoundsOnTheFirstAndLastTasksGoIntoTheDomains) {
  const std::array<std::int64_t, 3> releases = {0, 2, 5};
  for (std::size_t round = 0; round < kLengthSets.size(); ++round) {
    const std::array<std::int64_t, 4>& lengths = kLengthSets[round];
    const std::int64_t release = releases[round];
    std::int64_t total = 0;
    for (const std::int64_t p : lengths) total += p;
    SCOPED_TRACE("round " + std::to_string(round));
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    const ListSequence s = listSequence(m, lengths);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, s.count, vn_create_int_constant(m, 4)));
    const int first = vn_create_expression_2(m, VN_OPERATOR_AT, s.list, vn_create_int_constant(m, 0));
    const int firstStart =
        vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, s.array, first));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, firstStart, vn_create_int_constant(m, release)));
    const int makespan = lastEnd(m, s);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, lastEnd(m, s),
                                                vn_create_int_constant(m, release + total + 3)));
    vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, makespan), release + total) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"), 0) << log_;
  }
}

}  // namespace scheduling_windows_solve_test
}  // namespace vorlan::test
