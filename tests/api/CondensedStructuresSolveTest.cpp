// Structures the scheduling condenser absorbs, in flexible job-shops solved
// by the scheduling engine alone through the C interface against a brute
// force: hulls over the machine lists read through a descending index, and
// interval equalities that hold under a list's membership.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace condensed_structures_solve_test {

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

class CondensedStructuresSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  CondensedStructuresSolveTest() {
    settings_.verbosity = 1;
    settings_.debugVariable = "HULL_DEBUG";
  }
};

// A flexible job-shop whose makespan bounds the end of the hull of each
// machine's list: hull(L_k, i => R[N - 1 - i]) over the operations
// listed backwards in R. Three jobs of three operations, each on two or
// three eligible machines (durations in [1, 9]), and one operation of
// length 0 that must run on each machine, so that no hull is empty. The
// scheduling engine alone reaches the optimum a brute force over
// assignments and orders gives, and the hulls the model evaluates in the
// returned solution cover the operations each list holds.
constexpr int kJobs = 3;
constexpr int kSteps = 3;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 3;
constexpr int kItems = kOps + kMachines;  // the operations, then one anchor per machine

using Durations = std::array<std::array<std::int64_t, kMachines>, kOps>;

std::string toString(const Durations& d) {
  std::ostringstream out;
  for (int i = 0; i < kOps; ++i) {
    out << "op " << i << ":";
    for (int k = 0; k < kMachines; ++k) out << " " << d[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
    out << "\n";
  }
  return out.str();
}

Durations randomDurations(std::mt19937& draw) {
  Durations d{};
  scheduling_solve::drawDurations(d, draw);
  return d;
}

// An operation whose fixed start is set (not -1) starts there when it runs
// on machine 0.
using Starts = std::array<std::int64_t, kOps>;

// The least makespan, each operation as early as its machine and job allow
// (at its fixed start on machine 0).
std::int64_t bruteForceMakespan(const Durations& d, const Starts& fixed) {
  return scheduling_solve::leastMakespan(d, kJobs, kSteps, [&](int op, int k, std::int64_t t) -> std::int64_t {
    const std::int64_t at = fixed[static_cast<std::size_t>(op)];
    if (k != 0 || at < 0) return t;
    return t > at ? -1 : at;
  });
}

struct Built {
  std::vector<int> items;
  std::vector<int> lists;
  std::vector<int> hulls;
  int objective = -1;
};

// Without fixed starts the makespan bounds the end of every machine's hull;
// with them it bounds the end of every job, and an operation with a fixed
// start that runs on machine 0 coincides with its window, an interval
// never absent that starts there: leq(contains(L_0, i), interval_eq(op_i,
// W_i)).
Built buildModel(VnOptimizer* m, const Durations& d, const Starts* fixed) {
  Built b;
  std::int64_t horizon = 0;
  for (const auto& row : d) horizon += *std::max_element(row.begin(), row.end());
  for (int i = 0; i < kItems; ++i) {
    b.items.push_back(vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, horizon)));
  }
  const int items = vn_create_expression_n(m, VN_OPERATOR_ARRAY, b.items.data(), kItems);
  std::vector<int> reversed(b.items.rbegin(), b.items.rend());
  const int backwards = vn_create_expression_n(m, VN_OPERATOR_ARRAY, reversed.data(), kItems);
  for (int k = 0; k < kMachines; ++k) {
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(m, kItems));
    b.lists.push_back(list);
    // Consecutive items of the list do not overlap.
    scheduling_solve::addListSequence(m, items, list);
    if (fixed != nullptr) continue;
    // The machine's hull, reading its items backwards.
    const int x = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int read = vn_create_expression_2(m, VN_OPERATOR_AT, backwards,
                                            vn_create_expression_2(m, VN_OPERATOR_SUB, constant(m, kItems - 1), x));
    b.hulls.push_back(
        vn_create_expression_2(m, VN_OPERATOR_HULL, list, vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, x, read)));
  }
  for (int i = 0; i < kOps; ++i) {
    std::vector<int> memberships;
    for (int k = 0; k < kMachines; ++k) {
      memberships.push_back(scheduling_solve::addDurationOn(m, b.lists[static_cast<std::size_t>(k)], b.items[static_cast<std::size_t>(i)],
                                                             i, d[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]));
    }
    const int sum = vn_create_expression_n(m, VN_OPERATOR_SUM, memberships.data(), kMachines);
    const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, b.items[static_cast<std::size_t>(i)]);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, sum, presence));
  }
  // The anchors: item kOps + k runs on machine k alone, for no time.
  for (int k = 0; k < kMachines; ++k) {
    const int anchor = b.items[static_cast<std::size_t>(kOps + k)];
    vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, anchor));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, anchor),
                                                constant(m, 0)));
    for (int c = 0; c < kMachines; ++c) {
      const int holds =
          vn_create_expression_2(m, VN_OPERATOR_CONTAINS, b.lists[static_cast<std::size_t>(c)], constant(m, kOps + k));
      vn_add_constraint(m, c == k ? holds : vn_create_expression_1(m, VN_OPERATOR_NOT, holds));
    }
  }
  scheduling_solve::addJobChains(m, b.items, kJobs, kSteps);
  b.objective = vn_create_expression_2(m, VN_OPERATOR_INT, constant(m, 0), constant(m, horizon));
  if (fixed != nullptr) {
    for (int i = 0; i < kOps; ++i) {
      const int op = b.items[static_cast<std::size_t>(i)];
      vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, op));
      const std::int64_t at = (*fixed)[static_cast<std::size_t>(i)];
      if (at < 0 || d[static_cast<std::size_t>(i)][0] == 0) continue;
      const int window = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, horizon));
      vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, window));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_START, window),
                                                  constant(m, at)));
      const int on0 = vn_create_expression_2(m, VN_OPERATOR_CONTAINS, b.lists[0], constant(m, i));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, on0,
                                                  vn_create_expression_2(m, VN_OPERATOR_EQ, op, window)));
    }
    for (int j = 0; j < kJobs; ++j) {
      const int last = b.items[static_cast<std::size_t>(j * kSteps + kSteps - 1)];
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, last),
                                                  b.objective));
    }
    vn_add_objective(m, b.objective, VN_OBJECTIVE_MINIMIZE);
    return b;
  }
  // The makespan bounds the end of every machine's hull.
  for (const int h : b.hulls) {
    // Each machine runs its anchor: its hull is present and has an end.
    vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, h));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, h),
                                                b.objective));
  }
  vn_add_objective(m, b.objective, VN_OBJECTIVE_MINIMIZE);
  return b;
}

TEST_F(CondensedStructuresSolveTest, MachineHullsReadBackwardsGiveTheBruteForceMakespan) {
  std::mt19937 draw(20261231);
  Starts none{};
  none.fill(-1);
  for (int round = 0; round < 10; ++round) {
    const Durations d = randomDurations(draw);
    const std::int64_t best = bruteForceMakespan(d, none);
    SCOPED_TRACE(toString(d));
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    const Built b = buildModel(m, d, nullptr);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, b.objective), best) << log_;
    EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"), 0) << log_;
    // Each evaluated hull covers the items its list holds.
    for (int k = 0; k < kMachines; ++k) {
      const VnInterval h = vn_solution_interval_value(solution, b.hulls[static_cast<std::size_t>(k)]);
      std::int64_t lo = std::numeric_limits<std::int64_t>::max();
      std::int64_t hi = std::numeric_limits<std::int64_t>::min();
      for (int i = 0; i < kItems; ++i) {
        if (!vn_collection_contains(vn_solution_collection_value(solution, b.lists[static_cast<std::size_t>(k)]), i)) {
          continue;
        }
        const VnInterval x = vn_solution_interval_value(solution, b.items[static_cast<std::size_t>(i)]);
        lo = std::min(lo, x.start);
        hi = std::max(hi, x.end);
      }
      EXPECT_EQ(h.start, lo) << "machine " << k;
      EXPECT_EQ(h.end, hi) << "machine " << k;
    }
  }
}

// Operations that run on machine 0 at a fixed start, stated as an interval
// equality under the list's membership: the engine alone reaches the
// brute-force makespan, and every operation on machine 0 with a window
// starts at it.
TEST_F(CondensedStructuresSolveTest, EqualitiesUnderMembershipGiveTheBruteForceMakespan) {
  std::mt19937 draw(20270101);
  for (int round = 0; round < 10; ++round) {
    const Durations d = randomDurations(draw);
    Starts fixed{};
    std::uniform_int_distribution<std::int64_t> at(0, 20);
    std::bernoulli_distribution windowed(0.5);
    std::ostringstream text;
    for (int i = 0; i < kOps; ++i) {
      fixed[static_cast<std::size_t>(i)] = windowed(draw) ? at(draw) : -1;
      text << "start on machine 0 of op " << i << ": " << fixed[static_cast<std::size_t>(i)] << "\n";
    }
    const std::int64_t best = bruteForceMakespan(d, fixed);
    SCOPED_TRACE(toString(d) + text.str());
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    const Built b = buildModel(m, d, &fixed);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, b.objective), best) << log_;
    EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"), 0) << log_;
    VnCollection* on0 = vn_solution_collection_value(solution, b.lists[0]);
    for (int i = 0; i < kOps; ++i) {
      const std::int64_t start = fixed[static_cast<std::size_t>(i)];
      if (start < 0 || d[static_cast<std::size_t>(i)][0] == 0 || !vn_collection_contains(on0, i)) continue;
      EXPECT_EQ(vn_solution_interval_value(solution, b.items[static_cast<std::size_t>(i)]).start, start) << "op " << i;
    }
  }
}

}  // namespace condensed_structures_solve_test
}  // namespace vorlan::test
