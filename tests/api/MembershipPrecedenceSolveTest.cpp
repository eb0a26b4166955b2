// A precedence stated under an open membership, in flexible job-shops of
// two machines solved by the scheduling engine alone through the C
// interface: contains(L_k, x) => end(a) <= start(b), x an operation other
// than a and b that may run on either machine. The precedence holds on a
// copy of b that exists exactly when L_k holds x; the engine ties that copy
// to the membership, so it keeps the precedence (nothing is lifted) and
// reaches the optimum a brute force over assignments and machine orders
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/MachineOrderMakespan.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace membership_precedence_solve_test {

constexpr int kJobs = 3;
constexpr int kSteps = 2;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 2;

struct Instance {
  // durations[op][machine] in [1, 9]: every operation may run on both
  // machines, so every membership is open; op j * kSteps + s is step s of
  // job j.
  std::array<std::array<std::int64_t, kMachines>, kOps> durations{};
  int k = 0;  // the machine of the condition
  int x = 0;  // the operation of the condition
  int a = 0;  // end(a) <= start(b) when L_k holds x
  int b = 0;
};

std::string toString(const Instance& inst) {
  std::ostringstream out;
  out << scheduling_solve::durationTable(inst.durations);
  out << "contains(L_" << inst.k << ", " << inst.x << ") => end(op " << inst.a << ") <= start(op " << inst.b << ")\n";
  return out.str();
}

Instance randomInstance(std::mt19937& draw) {
  Instance inst;
  scheduling_solve::drawEveryDuration(inst.durations, draw);
  std::array<int, kOps> ops{};
  std::iota(ops.begin(), ops.end(), 0);
  std::shuffle(ops.begin(), ops.end(), draw);
  inst.k = static_cast<int>(draw() % kMachines);
  inst.x = ops[0];
  inst.a = ops[1];
  inst.b = ops[2];
  return inst;
}

// The least makespan over every machine assignment and every order of the
// operations on each machine, starts as early as the job chains, the
// machine orders and the conditional precedence allow; the largest value
// when no assignment and order fits (a cycle).
std::int64_t bruteForceMakespan(const Instance& inst, bool conditional) {
  return scheduling_solve::leastTwoMachineMakespan(
      inst.durations, kJobs, kSteps, [](const std::array<std::vector<int>, kMachines>&) { return true; },
      [&](int mask, const auto& length, std::vector<scheduling_solve::Arc>& arcs) {
        if (conditional && ((mask >> inst.x) & 1) == inst.k) arcs.push_back({inst.a, inst.b, length(inst.a)});
      });
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

struct Built {
  std::vector<int> ops;
  std::vector<int> lists;
  int objective = -1;
};

// Machine lists in a partition, an operation lasting its duration on the
// machine whose list holds it, consecutive operations of a list apart, jobs
// in order, the makespan minimised; with `conditional`, the precedence under
// the membership.
Built buildModel(VnOptimizer* m, const Instance& inst, bool conditional) {
  const scheduling_solve::MachineLists machines =
      scheduling_solve::addFlexibleMachines(m, inst.durations, scheduling_solve::horizonOf(inst.durations));
  Built b;
  b.ops = machines.ops;
  b.lists = machines.lists;
  if (conditional) {
    const int holds =
        vn_create_expression_2(m, VN_OPERATOR_CONTAINS, b.lists[static_cast<std::size_t>(inst.k)], constant(m, inst.x));
    const int precedence =
        vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, b.ops[static_cast<std::size_t>(inst.a)]),
                               vn_create_expression_1(m, VN_OPERATOR_START, b.ops[static_cast<std::size_t>(inst.b)]));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, holds, precedence));
  }
  b.objective = scheduling_solve::addJobsAndMakespan(m, b.ops, kJobs, kSteps);
  return b;
}

class MembershipPrecedenceSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  MembershipPrecedenceSolveTest() { settings_.debugVariable = "MPS_DEBUG"; }

  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t makespan = -1;
    std::int64_t lifted = -1;
    bool holds = false;  // the solution's L_k holds x
    VnInterval a{}, b{};
    std::string log;
  };

  Outcome solve(const Instance& inst, bool conditional) {
    Built b;
    const Solved solved = solveModel([&](VnOptimizer* m) { b = buildModel(m, inst, conditional); });
    VnSolution* solution = solved.solution;
    Outcome out;
    out.status = solved.status;
    out.lifted = scheduling_solve::liftedNodes(solved.optimizer.get());
    if (scheduling_solve::hasSolution(out.status)) {
      out.makespan = vn_solution_int_value(solution, b.objective);
      out.holds = vn_collection_contains(vn_solution_collection_value(solution, b.lists[static_cast<std::size_t>(inst.k)]), inst.x);
      out.a = vn_solution_interval_value(solution, b.ops[static_cast<std::size_t>(inst.a)]);
      out.b = vn_solution_interval_value(solution, b.ops[static_cast<std::size_t>(inst.b)]);
    }
    out.log = takeLog();
    return out;
  }
};

TEST_F(MembershipPrecedenceSolveTest, OpenMembershipKeepsTheCopysPrecedenceAndReachesTheBruteForceOptimum) {
  std::mt19937 draw(221143);
  int tightened = 0;
  for (int round = 0; round < 8; ++round) {
    const Instance inst = randomInstance(draw);
    SCOPED_TRACE(toString(inst));
    const Outcome plain = solve(inst, false);
    ASSERT_EQ(plain.status, VN_SOLUTION_STATUS_OPTIMAL) << plain.log;
    ASSERT_EQ(plain.makespan, bruteForceMakespan(inst, false)) << plain.log;
    const Outcome out = solve(inst, true);
    ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
    const std::int64_t expected = bruteForceMakespan(inst, true);
    EXPECT_EQ(out.makespan, expected) << out.log;
    // The precedence reaches the engine: nothing more is lifted than in the
    // model without it, and the solution obeys it.
    EXPECT_EQ(out.lifted, plain.lifted) << out.log;
    if (out.holds) {
      EXPECT_LE(out.a.end, out.b.start) << out.log;
    }
    if (expected > plain.makespan) ++tightened;
  }
  // The condition matters on some of the instances.
  EXPECT_GE(tightened, 1);
}

}  // namespace membership_precedence_solve_test
}  // namespace vorlan::test
