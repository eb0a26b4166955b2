// Small flexible job-shops whose durations are looked up by a decision:
// operation i runs on machine m(i), an integer decision, and lasts
// at(d(i), m(i)), d(i) the constant array of its durations per machine; the
// machine lists are a partition of the operations, list k holding i exactly
// when m(i) = k. The same instance written with an optional interval per
// eligible machine (one of them present, each apart from the others of its
// machine) and the brute force over assignments and orders give the same
// least makespan.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace element_jobshop_solve_test {

constexpr int kJobs = 2;
constexpr int kSteps = 2;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 3;

using Durations = std::array<std::array<std::int64_t, kMachines>, kOps>;

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }
int e1(VnOptimizer* m, VnOperator o, int a) { return vn_create_expression_1(m, o, a); }
int e2(VnOptimizer* m, VnOperator o, int a, int b) { return vn_create_expression_2(m, o, a, b); }

struct Built {
  std::vector<int> ops;
  std::vector<int> machineOf;  // the element writing's machine decisions
  int objective = -1;
};

// The element writing: length(op i) = at(d(i), m(i)), m(i) never an
// ineligible machine, contains(list k, i) = (m(i) = k), the lists a
// partition of the operations, their consecutive operations apart.
Built buildElementModel(VnOptimizer* m, const Durations& d) {
  const scheduling_solve::MachineLists machines = scheduling_solve::addMachineLists(m, kOps, kMachines, scheduling_solve::horizonOf(d));
  const std::vector<int>& lists = machines.lists;
  Built b;
  b.ops = machines.ops;
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, lists.data(), kMachines));
  for (int i = 0; i < kOps; ++i) {
    const auto& row = d[static_cast<std::size_t>(i)];
    const int machine = e2(m, VN_OPERATOR_INT, constant(m, 0), constant(m, kMachines - 1));
    b.machineOf.push_back(machine);
    const int durations = vn_create_int_const_array(m, row.data(), kMachines);
    const int lookup = e2(m, VN_OPERATOR_AT, durations, machine);
    vn_add_constraint(m, e2(m, VN_OPERATOR_EQ, e1(m, VN_OPERATOR_LENGTH, b.ops[static_cast<std::size_t>(i)]), lookup));
    for (int k = 0; k < kMachines; ++k) {
      const int on = e2(m, VN_OPERATOR_EQ, machine, constant(m, k));
      if (row[static_cast<std::size_t>(k)] == 0) vn_add_constraint(m, e1(m, VN_OPERATOR_NOT, on));
      const int holds = e2(m, VN_OPERATOR_CONTAINS, lists[static_cast<std::size_t>(k)], constant(m, i));
      vn_add_constraint(m, e2(m, VN_OPERATOR_EQ, holds, on));
    }
  }
  b.objective = scheduling_solve::addJobsAndMakespan(m, b.ops, kJobs, kSteps);
  return b;
}

// The alternative writing: an optional interval per eligible machine, equal
// to its operation and lasting the machine's duration when present, one of
// them present, and those of a machine pairwise apart.
Built buildAlternativeModel(VnOptimizer* m, const Durations& d) {
  Built b;
  b.ops = scheduling_solve::addAlternatives(m, d, scheduling_solve::horizonOf(d)).ops;
  b.objective = scheduling_solve::addJobsAndMakespan(m, b.ops, kJobs, kSteps);
  return b;
}

class ElementJobShopSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  ElementJobShopSolveTest() {
    settings_.verbosity = 2;
    settings_.debugVariable = "EJS_DEBUG";
  }
};

// Four random instances with a fixed seed: both writings are proven at the
// brute-force optimum by the scheduling engine alone, the element writing
// with its lookups taken by the engine (nothing lifted: neither a lookup
// nor the count sums presolve adds beside the partition); in
// its schedule every operation lasts its duration on the machine its
// decision names, and two operations of a machine do not overlap.
TEST_F(ElementJobShopSolveTest, ElementLookupsReachTheOptimumOfTheAlternativesAndOfBruteForce) {
  std::mt19937 draw(20270101);
  for (int round = 0; round < 4; ++round) {
    Durations d{};
    scheduling_solve::drawDurations(d, draw);
    const std::int64_t optimum =
        scheduling_solve::leastMakespan(d, kJobs, kSteps, [](int, int, std::int64_t t) { return t; });
    SCOPED_TRACE(scheduling_solve::durationTable(d));
    for (const bool element : {true, false}) {
      SCOPED_TRACE(element ? "element lookups" : "alternatives");
      Built b;
      const Solved solved = solveModel([&](VnOptimizer* m) { b = element ? buildElementModel(m, d) : buildAlternativeModel(m, d); });
      VnSolution* solution = solved.solution;
      ASSERT_TRUE(scheduling_solve::hasSolution(solved.status)) << log_;
      EXPECT_EQ(vn_solution_int_value(solution, b.objective), optimum) << log_;
      EXPECT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_EQ(scheduling_solve::liftedNodes(solved.optimizer.get()), 0) << log_;
      // No lookup of the durations is among the lifted nodes.
      std::istringstream lines(log_);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("Lifting node") == std::string::npos) continue;
        EXPECT_EQ(line.find("const_array"), std::string::npos) << line;
      }
      if (!element) continue;
      std::array<VnInterval, kOps> runs{};
      std::array<std::int64_t, kOps> machine{};
      for (int i = 0; i < kOps; ++i) {
        runs[static_cast<std::size_t>(i)] = vn_solution_interval_value(solution, b.ops[static_cast<std::size_t>(i)]);
        machine[static_cast<std::size_t>(i)] = vn_solution_int_value(solution, b.machineOf[static_cast<std::size_t>(i)]);
        const std::int64_t k = machine[static_cast<std::size_t>(i)];
        ASSERT_TRUE(k >= 0 && k < kMachines) << i;
        const std::int64_t duration = d[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
        EXPECT_GT(duration, 0) << "operation " << i << " on an ineligible machine";
        EXPECT_EQ(runs[static_cast<std::size_t>(i)].end - runs[static_cast<std::size_t>(i)].start, duration) << i;
      }
      scheduling_solve::expectApartOnMachines(runs, machine);
    }
  }
}

}  // namespace element_jobshop_solve_test
}  // namespace vorlan::test
