// The first or the last element of the list of a family F that holds w:
// at(F, find(F, w), 0) == w and at(F, find(F, w), count(at(F, find(F, w))) - 1)
// == w, solved by the scheduling engine alone through the C interface.
// find reads the first list holding w, so when the lists may share w (a
// cover, or no family constraint) a second list holding w may place it
// anywhere. Two lists over three operations of fixed lengths, consecutive
// operations of a list apart, some memberships and one precedence
// required, the makespan minimised; a brute force over every pair of
// ordered subsets gives the optimum or the infeasibility, and a solution
// returned must obey the model and be optimal only at the brute-force
// value.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/MachineOrderMakespan.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace family_list_ends_solve_test {

constexpr int kOps = 3;
constexpr int kLists = 2;

enum class Family { Free, Cover, Partition };
enum class End { First, Last };

struct Instance {
  std::array<std::int64_t, kOps> durations{};
  // required[k][op]: list k must hold op.
  std::array<std::array<bool, kOps>, kLists> required{};
  int before = 0;  // end(before) <= start(after)
  int after = 1;
  int w = 0;
  Family family = Family::Cover;
  End end = End::First;
};

using Lists = std::array<std::vector<int>, kLists>;

std::string toString(const Instance& inst) {
  std::ostringstream out;
  out << "durations:";
  for (const auto d : inst.durations) out << " " << d;
  out << "\nrequired:";
  for (int k = 0; k < kLists; ++k) {
    for (int i = 0; i < kOps; ++i) {
      if (inst.required[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]) out << " " << i << " in L" << k;
    }
  }
  out << "\nend(" << inst.before << ") <= start(" << inst.after << ")\n"
      << (inst.end == End::First ? "first" : "last") << " of F[find(F, " << inst.w << ")] is " << inst.w << ", family "
      << (inst.family == Family::Free ? "free" : inst.family == Family::Cover ? "cover" : "partition") << "\n";
  return out.str();
}

// Whether the lists obey every constraint but the schedule's.
bool obeys(const Instance& inst, const Lists& lists) {
  std::array<int, kOps> seen{};
  for (int k = 0; k < kLists; ++k) {
    const auto& seq = lists[static_cast<std::size_t>(k)];
    std::array<bool, kOps> in{};
    for (const int op : seq) {
      if (op < 0 || op >= kOps || in[static_cast<std::size_t>(op)]) return false;
      in[static_cast<std::size_t>(op)] = true;
      ++seen[static_cast<std::size_t>(op)];
    }
    for (int i = 0; i < kOps; ++i) {
      if (inst.required[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] && !in[static_cast<std::size_t>(i)]) return false;
    }
  }
  for (const int n : seen) {
    if (inst.family == Family::Cover && n < 1) return false;
    if (inst.family == Family::Partition && n != 1) return false;
  }
  // find(F, w): the first list holding w; undefined (the constraint
  // fails) when none does.
  for (const auto& seq : lists) {
    if (std::find(seq.begin(), seq.end(), inst.w) == seq.end()) continue;
    return (inst.end == End::First ? seq.front() : seq.back()) == inst.w;
  }
  return false;
}

// The least makespan of the lists, each operation as early as the
// precedence and the list orders allow; none on a cycle.
std::optional<std::int64_t> makespanOf(const Instance& inst, const Lists& lists) {
  const auto length = [&](int op) { return inst.durations[static_cast<std::size_t>(op)]; };
  std::vector<scheduling_solve::Arc> arcs{{inst.before, inst.after, length(inst.before)}};
  for (const auto& seq : lists) {
    for (std::size_t p = 0; p + 1 < seq.size(); ++p) arcs.push_back({seq[p], seq[p + 1], length(seq[p])});
  }
  return scheduling_solve::earliestMakespan(kOps, arcs, length);
}

// Every ordered subset of the operations.
std::vector<std::vector<int>> orderedSubsets() {
  std::vector<std::vector<int>> all;
  for (int mask = 0; mask < (1 << kOps); ++mask) {
    std::vector<int> seq;
    for (int i = 0; i < kOps; ++i) {
      if ((mask >> i) & 1) seq.push_back(i);
    }
    do {
      all.push_back(seq);
    } while (std::next_permutation(seq.begin(), seq.end()));
  }
  return all;
}

std::optional<std::int64_t> bruteForce(const Instance& inst) {
  const auto subsets = orderedSubsets();
  std::optional<std::int64_t> best;
  for (const auto& a : subsets) {
    for (const auto& b : subsets) {
      const Lists lists{a, b};
      if (!obeys(inst, lists)) continue;
      const auto m = makespanOf(inst, lists);
      if (m && (!best || *m < *best)) best = m;
    }
  }
  return best;
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }
int e1(VnOptimizer* m, VnOperator op, int a) { return vn_create_expression_1(m, op, a); }
int e2(VnOptimizer* m, VnOperator op, int a, int b) { return vn_create_expression_2(m, op, a, b); }

struct Built {
  std::vector<int> lists;
  int objective = -1;
};

Built buildModel(VnOptimizer* m, const Instance& inst) {
  std::int64_t horizon = 0;
  for (const auto d : inst.durations) horizon += d;
  std::vector<int> ops;
  for (int i = 0; i < kOps; ++i) {
    ops.push_back(e2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, horizon)));
    vn_add_constraint(m, e2(m, VN_OPERATOR_EQ, e1(m, VN_OPERATOR_LENGTH, ops.back()),
                            constant(m, inst.durations[static_cast<std::size_t>(i)])));
  }
  const int items = vn_create_expression_n(m, VN_OPERATOR_ARRAY, ops.data(), kOps);
  Built b;
  for (int k = 0; k < kLists; ++k) {
    b.lists.push_back(e1(m, VN_OPERATOR_LIST, constant(m, kOps)));
    scheduling_solve::addListSequence(m, items, b.lists.back());
    for (int i = 0; i < kOps; ++i) {
      if (inst.required[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]) {
        vn_add_constraint(m, e2(m, VN_OPERATOR_CONTAINS, b.lists.back(), constant(m, i)));
      }
    }
  }
  if (inst.family == Family::Cover) {
    vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_COVER, b.lists.data(), kLists));
  } else if (inst.family == Family::Partition) {
    vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, b.lists.data(), kLists));
  }
  vn_add_constraint(m, e2(m, VN_OPERATOR_LEQ, e1(m, VN_OPERATOR_END, ops[static_cast<std::size_t>(inst.before)]),
                          e1(m, VN_OPERATOR_START, ops[static_cast<std::size_t>(inst.after)])));
  const int family = vn_create_expression_n(m, VN_OPERATOR_ARRAY, b.lists.data(), kLists);
  const int found = e2(m, VN_OPERATOR_FIND, family, constant(m, inst.w));
  const int position = inst.end == End::First
                           ? constant(m, 0)
                           : e2(m, VN_OPERATOR_SUB, e1(m, VN_OPERATOR_COUNT, e2(m, VN_OPERATOR_AT, family, found)), constant(m, 1));
  const std::array<int, 3> read{family, found, position};
  vn_add_constraint(m, e2(m, VN_OPERATOR_EQ, vn_create_expression_n(m, VN_OPERATOR_AT, read.data(), 3), constant(m, inst.w)));
  b.objective = scheduling_solve::addMakespan(m, ops);
  return b;
}

class FamilyListEndsSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  FamilyListEndsSolveTest() {
    settings_.debugVariable = "FLE_DEBUG";
    settings_.verbosity = 1;
  }

  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t makespan = -1;
    Lists lists;
    std::string log;
  };

  Outcome solve(const Instance& inst) {
    Built b;
    const Solved solved = solveModel([&](VnOptimizer* m) { b = buildModel(m, inst); });
    Outcome out;
    out.status = solved.status;
    if (scheduling_solve::hasSolution(out.status)) {
      out.makespan = vn_solution_int_value(solved.solution, b.objective);
      for (int k = 0; k < kLists; ++k) {
        out.lists[static_cast<std::size_t>(k)] = scheduling_solve::listValue(solved.solution, b.lists[static_cast<std::size_t>(k)]);
      }
    }
    out.log = takeLog();
    return out;
  }

  void check(const Instance& inst) {
    SCOPED_TRACE(toString(inst));
    const std::optional<std::int64_t> expected = bruteForce(inst);
    const Outcome out = solve(inst);
    if (scheduling_solve::hasSolution(out.status)) {
      ASSERT_TRUE(expected.has_value()) << scheduling_solve::listsOf(out.lists) << out.log;
      EXPECT_TRUE(obeys(inst, out.lists)) << scheduling_solve::listsOf(out.lists);
      const auto m = makespanOf(inst, out.lists);
      ASSERT_TRUE(m.has_value()) << scheduling_solve::listsOf(out.lists);
      EXPECT_GE(out.makespan, *m) << scheduling_solve::listsOf(out.lists);
      EXPECT_GE(out.makespan, *expected) << scheduling_solve::listsOf(out.lists);
    }
    // Proven optimal only at the brute-force optimum, proven without
    // solution only without one.
    if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_EQ(out.makespan, expected.value_or(-1)) << scheduling_solve::listsOf(out.lists) << out.log;
    }
    if (out.status == VN_SOLUTION_STATUS_INCONSISTENT) {
      EXPECT_FALSE(expected.has_value()) << "brute force: " << expected.value_or(-1) << "\n" << out.log;
    }
    // On a partition the lists share no value and the solve is complete.
    if (inst.family == Family::Partition) {
      if (expected) {
        ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << "brute force: " << *expected << "\n" << out.log;
      } else {
        EXPECT_EQ(out.status, VN_SOLUTION_STATUS_INCONSISTENT) << scheduling_solve::listsOf(out.lists) << out.log;
      }
    }
  }
};

// Both lists hold w and the second must hold u before it: w first there
// is impossible, yet find reads the first list, where w may lead.
TEST_F(FamilyListEndsSolveTest, SecondListHoldingTheValuePlacesItFreely) {
  for (const Family family : {Family::Free, Family::Cover}) {
    for (const End end : {End::First, End::Last}) {
      Instance inst;
      inst.durations = {2, 3, 4};
      inst.w = 0;
      inst.required[0][0] = true;
      inst.required[1][0] = true;
      inst.required[1][1] = true;
      // First: u = 1 before w in L1; last: w before u = 1.
      inst.before = end == End::First ? 1 : 0;
      inst.after = end == End::First ? 0 : 1;
      inst.family = family;
      inst.end = end;
      check(inst);
    }
  }
}

TEST_F(FamilyListEndsSolveTest, RandomFamiliesReachTheBruteForceOptimum) {
  std::mt19937 draw(311950u);
  std::uniform_int_distribution<std::int64_t> duration(1, 6);
  for (int round = 0; round < 24; ++round) {
    Instance inst;
    for (auto& d : inst.durations) d = duration(draw);
    for (auto& row : inst.required) {
      for (auto&& r : row) r = draw() % 3 == 0;
    }
    inst.before = static_cast<int>(draw() % kOps);
    inst.after = (inst.before + 1 + static_cast<int>(draw() % (kOps - 1))) % kOps;
    inst.w = static_cast<int>(draw() % kOps);
    inst.family = static_cast<Family>(round % 3);
    inst.end = static_cast<End>((round / 3) % 2);
    check(inst);
  }
}

}  // namespace family_list_ends_solve_test
}  // namespace vorlan::test

namespace vorlan::test {
namespace family_list_ends_solve_test {

// A constant read at the list holding an operation, A[find(F, 0)] with
// A = [3, 3], in the objective: defined only when a list holds operation
// 0, which then shares a machine with the operation that list must hold.
TEST_F(FamilyListEndsSolveTest, ValueReadAtTheListHoldingAnOperationRequiresIt) {
  std::string log;
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  scheduling_solve::SchedulingOnly settings;
  settings.verbosity = 1;
  scheduling_solve::setSchedulingOnly(m, log, settings);
  std::vector<int> ops;
  for (int i = 0; i < kOps; ++i) {
    ops.push_back(e2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, 20)));
    vn_add_constraint(m, e2(m, VN_OPERATOR_EQ, e1(m, VN_OPERATOR_LENGTH, ops.back()), constant(m, 4)));
  }
  const int items = vn_create_expression_n(m, VN_OPERATOR_ARRAY, ops.data(), kOps);
  std::vector<int> lists;
  for (int k = 0; k < kLists; ++k) {
    lists.push_back(e1(m, VN_OPERATOR_LIST, constant(m, kOps)));
    scheduling_solve::addListSequence(m, items, lists.back());
    vn_add_constraint(m, e2(m, VN_OPERATOR_CONTAINS, lists.back(), constant(m, k + 1)));
  }
  const int family = vn_create_expression_n(m, VN_OPERATOR_ARRAY, lists.data(), kLists);
  const std::int64_t data[] = {3, 3};
  const int read = e2(m, VN_OPERATOR_AT, vn_create_int_const_array(m, data, 2),
                      e2(m, VN_OPERATOR_FIND, family, constant(m, 0)));
  std::vector<int> ends;
  for (const int a : ops) ends.push_back(e1(m, VN_OPERATOR_END, a));
  const int objective =
      e2(m, VN_OPERATOR_SUM, vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), kOps), read);
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  // The model has solutions; one returned holds operation 0 in a list,
  // beside the operation that list must hold: 4 + 4 + 3 at least.
  EXPECT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT) << log;
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_GE(vn_solution_int_value(solution, objective), 11) << log;
  }
  if (status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(vn_solution_int_value(solution, objective), 11) << log;
  }
}

}  // namespace family_list_ends_solve_test
}  // namespace vorlan::test
