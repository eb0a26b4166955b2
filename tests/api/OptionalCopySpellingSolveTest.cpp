// Flexible job-shops with an optional copy of each operation per machine,
// written through the C interface in the spellings of "when the copy is
// present, it is the operation and lasts its duration there" that read the
// copy only when it is present: iif(presence(y), y == op, 1) (the canonical
// one), iif(!presence(y), 1, y == op), and the same with copies also on the
// machines where the operation is not eligible, forbidden by !presence(y).
// Each ends as the canonical spelling does: proven optimal at the brute
// force's optimum, one alternative per operation, nothing lifted.
//
// The spellings presence(y) <= (y == op) and or(!presence(y), y == op) are
// another model: the comparison of an absent copy is undefined, so each
// such constraint holds only with its copy present. The model check says
// so, and the last test shows it on one optional interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace optional_copy_spelling_solve_test {

constexpr int kJobs = 3;
constexpr int kSteps = 3;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 3;

using Durations = std::array<std::array<std::int64_t, kMachines>, kOps>;

enum class Spelling { IfPresent, IfAbsent, EveryMachine };

const char* nameOf(Spelling s) {
  switch (s) {
    case Spelling::IfPresent:
      return "iif(presence(y), ..., 1)";
    case Spelling::IfAbsent:
      return "iif(!presence(y), 1, ...)";
    case Spelling::EveryMachine:
      return "a copy on every machine";
  }
  return "";
}

// when(y, then) in spelling s.
int whenPresent(VnOptimizer* m, int y, int then, Spelling s) {
  const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, y);
  if (s == Spelling::IfAbsent) {
    return vn_create_expression_3(m, VN_OPERATOR_IF, vn_create_expression_1(m, VN_OPERATOR_NOT, presence),
                                  vn_create_int_constant(m, 1), then);
  }
  return vn_create_expression_3(m, VN_OPERATOR_IF, presence, then, vn_create_int_constant(m, 1));
}

// The operations, an optional copy per eligible machine (per machine in
// the EveryMachine spelling, the others forbidden), exactly one copy
// present, the copies of a machine apart; returns the makespan.
int build(VnOptimizer* m, const Durations& durations, Spelling s) {
  const std::int64_t horizon = scheduling_solve::horizonOf(durations);
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  std::vector<int> ops;
  std::vector<std::vector<int>> onMachine(kMachines);
  for (int i = 0; i < kOps; ++i) {
    const int op = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c(0), c(horizon));
    ops.push_back(op);
    std::vector<int> presences;
    for (int k = 0; k < kMachines; ++k) {
      const std::int64_t d = durations[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      if (d == 0 && s != Spelling::EveryMachine) continue;
      const int y = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, c(0), c(horizon));
      presences.push_back(vn_create_expression_1(m, VN_OPERATOR_PRESENCE, y));
      if (d == 0) {
        vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_NOT, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, y)));
        continue;
      }
      onMachine[static_cast<std::size_t>(k)].push_back(y);
      vn_add_constraint(m, whenPresent(m, y, vn_create_expression_2(m, VN_OPERATOR_EQ, y, op), s));
      vn_add_constraint(
          m, whenPresent(m, y, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, y), c(d)), s));
    }
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ,
                                                vn_create_expression_n(m, VN_OPERATOR_SUM, presences.data(),
                                                                       static_cast<int>(presences.size())),
                                                c(1)));
  }
  for (const std::vector<int>& copies : onMachine) {
    for (std::size_t a = 0; a < copies.size(); ++a) {
      for (std::size_t b = a + 1; b < copies.size(); ++b) {
        const int p = copies[a];
        const int q = copies[b];
        scheduling_solve::addApartWhenBothPresent(m, p, q);
      }
    }
  }
  return scheduling_solve::addJobsAndMakespan(m, ops, kJobs, kSteps);
}

class OptionalCopySpellingSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  OptionalCopySpellingSolveTest() {
    settings_.verbosity = 1;
    settings_.threads = 4;
    settings_.timeLimit = 120;
    settings_.debugVariable = "COPY_SPELLING_DEBUG";
  }
};

TEST_F(OptionalCopySpellingSolveTest, EverySpellingEndsAsTheCanonicalOne) {
  std::mt19937 draw(20270101);
  for (int round = 0; round < 4; ++round) {
    Durations durations{};
    scheduling_solve::drawDurations(durations, draw);
    const std::int64_t optimum =
        scheduling_solve::leastMakespan(durations, kJobs, kSteps, [](int, int, std::int64_t t) { return t; });
    for (const Spelling s : {Spelling::IfPresent, Spelling::IfAbsent, Spelling::EveryMachine}) {
      SCOPED_TRACE(scheduling_solve::durationTable(durations) + nameOf(s));
      int makespan = -1;
      const Solved solved = solveModel([&](VnOptimizer* m) { makespan = build(m, durations, s); });
      ASSERT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_EQ(vn_solution_int_value(solved.solution, makespan), optimum);
      EXPECT_EQ(vn_solution_int_objective_bound(solved.solution, 0), optimum);
      EXPECT_EQ(vn_attrs_get_llong(vn_stats(solved.optimizer.get()), "scheduling0.model.alternatives"), kOps) << log_;
      EXPECT_EQ(scheduling_solve::liftedNodes(solved.optimizer.get()), 0);
    }
  }
}

// presence(y) <= (length(y) == 3) and or(!presence(y), length(y) == 3)
// read the length of an absent y, which is undefined: the model holds only
// with y present, so the least presence is 1; the iif spelling lets y be
// absent.
TEST_F(OptionalCopySpellingSolveTest, ComparisonsOfAnAbsentCopyRequireIt) {
  for (const int form : {0, 1, 2}) {
    SCOPED_TRACE(form);
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    // The value is all that is read: the proof that 1 is the least is not
    // awaited.
    vn_attrs_set_int(vn_params(m), "timeLimit", 3);
    vn_attrs_set_int(vn_params(m), "verbosity", 0);
    const int y = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, vn_create_int_constant(m, 0),
                                         vn_create_int_constant(m, 10));
    const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, y);
    const int lasts = vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, y),
                                             vn_create_int_constant(m, 3));
    int constraint = -1;
    if (form == 0) constraint = vn_create_expression_2(m, VN_OPERATOR_LEQ, presence, lasts);
    if (form == 1) constraint = vn_create_expression_2(m, VN_OPERATOR_OR, vn_create_expression_1(m, VN_OPERATOR_NOT, presence), lasts);
    if (form == 2) constraint = vn_create_expression_3(m, VN_OPERATOR_IF, presence, lasts, vn_create_int_constant(m, 1));
    vn_add_constraint(m, constraint);
    vn_add_objective(m, presence, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* s = vn_best_solution(m);
    ASSERT_TRUE(scheduling_solve::hasSolution(vn_solution_status(s)));
    EXPECT_EQ(vn_solution_int_value(s, presence), form == 2 ? 0 : 1);
  }
}

}  // namespace optional_copy_spelling_solve_test
}  // namespace vorlan::test
