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

std::string toString(const Durations& d) {
  std::ostringstream out;
  for (int i = 0; i < kOps; ++i) {
    out << "op " << i << ":";
    for (int k = 0; k < kMachines; ++k) out << " " << d[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
    out << "\n";
  }
  return out.str();
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }
int e1(VnOptimizer* m, VnOperator o, int a) { return vn_create_expression_1(m, o, a); }
int e2(VnOptimizer* m, VnOperator o, int a, int b) { return vn_create_expression_2(m, o, a, b); }

std::int64_t horizonOf(const Durations& d) {
  std::int64_t h = 0;
  for (const auto& row : d) h += *std::max_element(row.begin(), row.end());
  return h;
}

struct Built {
  std::vector<int> ops;
  std::vector<int> machineOf;  // the element writing's machine decisions
  int objective = -1;
};

// The element writing: length(op i) = at(d(i), m(i)), m(i) never an
// ineligible machine, contains(list k, i) = (m(i) = k), the lists a
// partition of the operations, their consecutive operations apart.
Built buildElementModel(VnOptimizer* m, const Durations& d) {
  const std::int64_t horizon = horizonOf(d);
  Built b;
  for (int i = 0; i < kOps; ++i) b.ops.push_back(e2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, horizon)));
  const int ops = vn_create_expression_n(m, VN_OPERATOR_ARRAY, b.ops.data(), kOps);
  std::vector<int> lists;
  for (int k = 0; k < kMachines; ++k) {
    lists.push_back(e1(m, VN_OPERATOR_LIST, constant(m, kOps)));
    scheduling_solve::addListSequence(m, ops, lists.back());
  }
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

// iif(presence(x), then, 1).
int whenPresent(VnOptimizer* m, int x, int then) {
  return vn_create_expression_3(m, VN_OPERATOR_IF, e1(m, VN_OPERATOR_PRESENCE, x), then, constant(m, 1));
}

// The alternative writing: an optional interval per eligible machine, equal
// to its operation and lasting the machine's duration when present, one of
// them present, and those of a machine pairwise apart.
Built buildAlternativeModel(VnOptimizer* m, const Durations& d) {
  const std::int64_t horizon = horizonOf(d);
  Built b;
  std::array<std::vector<int>, kMachines> onMachine;
  for (int i = 0; i < kOps; ++i) {
    const int op = e2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, horizon));
    b.ops.push_back(op);
    std::vector<int> presences;
    for (int k = 0; k < kMachines; ++k) {
      const std::int64_t duration = d[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      if (duration == 0) continue;
      const int y = e2(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 0), constant(m, horizon));
      vn_add_constraint(m, whenPresent(m, y, e2(m, VN_OPERATOR_EQ, y, op)));
      vn_add_constraint(m, whenPresent(m, y, e2(m, VN_OPERATOR_EQ, e1(m, VN_OPERATOR_LENGTH, y), constant(m, duration))));
      presences.push_back(e1(m, VN_OPERATOR_PRESENCE, y));
      onMachine[static_cast<std::size_t>(k)].push_back(y);
    }
    const int sum = vn_create_expression_n(m, VN_OPERATOR_SUM, presences.data(), static_cast<int>(presences.size()));
    vn_add_constraint(m, e2(m, VN_OPERATOR_EQ, sum, constant(m, 1)));
  }
  for (const std::vector<int>& ys : onMachine) {
    for (std::size_t p = 0; p < ys.size(); ++p) {
      for (std::size_t q = p + 1; q < ys.size(); ++q) {
        const int both = e2(m, VN_OPERATOR_AND, e1(m, VN_OPERATOR_PRESENCE, ys[p]), e1(m, VN_OPERATOR_PRESENCE, ys[q]));
        const int apart =
            e2(m, VN_OPERATOR_OR, e2(m, VN_OPERATOR_LEQ, e1(m, VN_OPERATOR_END, ys[p]), e1(m, VN_OPERATOR_START, ys[q])),
               e2(m, VN_OPERATOR_LEQ, e1(m, VN_OPERATOR_END, ys[q]), e1(m, VN_OPERATOR_START, ys[p])));
        vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, both, apart, constant(m, 1)));
      }
    }
  }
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
    SCOPED_TRACE(toString(d));
    for (const bool element : {true, false}) {
      SCOPED_TRACE(element ? "element lookups" : "alternatives");
      log_.clear();
      OptimizerPtr o = schedulingOnly();
      const Built b = element ? buildElementModel(o.get(), d) : buildAlternativeModel(o.get(), d);
      vn_close(o.get());
      vn_solve(o.get());
      expectNoError();
      VnSolution* solution = vn_best_solution(o.get());
      const VnSolutionStatus status = vn_solution_status(solution);
      ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_EQ(vn_solution_int_value(solution, b.objective), optimum) << log_;
      EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.model.liftedNodes"), 0) << log_;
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
      for (int i = 0; i < kOps; ++i) {
        for (int j = i + 1; j < kOps; ++j) {
          if (machine[static_cast<std::size_t>(i)] != machine[static_cast<std::size_t>(j)]) continue;
          const VnInterval& p = runs[static_cast<std::size_t>(i)];
          const VnInterval& q = runs[static_cast<std::size_t>(j)];
          EXPECT_TRUE(p.end <= q.start || q.end <= p.start) << i << " and " << j << " overlap";
        }
      }
    }
  }
}

}  // namespace element_jobshop_solve_test
}  // namespace vorlan::test
