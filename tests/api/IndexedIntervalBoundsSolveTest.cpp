// Interval bounds that depend on an index, in flexible job-shops solved by
// the scheduling engine alone through the C interface: a release date per
// machine read at the machine holding the operation,
// start(op_i) >= release[find(F, i)] over the family F of the machine
// lists, and a bound per operation on machine 0 stated over its list,
// and(L_0, i => start(ops[i]) >= 2 * r[i] + 1). The engine reaches the
// optimum a brute force over assignments and orders gives, and neither
// form adds a lifted node.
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
namespace indexed_interval_bounds_solve_test {

constexpr int kJobs = 3;
constexpr int kSteps = 3;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 3;

struct Instance {
  // durations[op][machine], 0 where the machine is not eligible; operation
  // j * kSteps + s is step s of job j.
  std::array<std::array<std::int64_t, kMachines>, kOps> durations{};
  std::array<std::int64_t, kMachines> release{};  // per machine
  std::array<std::int64_t, kOps> r{};             // on machine 0, op i starts at 2 r[i] + 1 or later
};

std::string toString(const Instance& inst) {
  std::ostringstream out;
  for (int i = 0; i < kOps; ++i) {
    out << scheduling_solve::durationRow(i, inst.durations[static_cast<std::size_t>(i)]);
    out << ", r " << inst.r[static_cast<std::size_t>(i)] << "\n";
  }
  out << "releases:";
  for (const std::int64_t v : inst.release) out << " " << v;
  return out.str() + "\n";
}

Instance randomInstance(std::mt19937& draw) {
  Instance inst;
  scheduling_solve::drawDurations(inst.durations, draw);
  std::uniform_int_distribution<std::int64_t> release(0, 12);
  std::uniform_int_distribution<std::int64_t> r(0, 6);
  for (auto& v : inst.release) v = release(draw);
  for (auto& v : inst.r) v = r(draw);
  return inst;
}

// Which bounds a model states.
struct Bounds {
  bool releases = false;
  bool elementwise = false;
};

// The earliest start of op on machine k under the bounds.
std::int64_t earliest(const Instance& inst, const Bounds& bounds, int op, int k) {
  std::int64_t t = 0;
  if (bounds.releases) t = std::max(t, inst.release[static_cast<std::size_t>(k)]);
  if (bounds.elementwise && k == 0) t = std::max(t, 2 * inst.r[static_cast<std::size_t>(op)] + 1);
  return t;
}

// The least makespan under the bounds.
std::int64_t bruteForceMakespan(const Instance& inst, const Bounds& bounds) {
  return scheduling_solve::leastMakespan(inst.durations, kJobs, kSteps, [&](int op, int k, std::int64_t t) {
    return std::max(t, earliest(inst, bounds, op, k));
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
// in order, the makespan minimised; then the bounds asked for.
Built buildModel(VnOptimizer* m, const Instance& inst, const Bounds& bounds) {
  // Past the latest release and element-wise bound.
  const std::int64_t horizon = 2 * 6 + 1 + 12 + scheduling_solve::horizonOf(inst.durations);
  const scheduling_solve::MachineLists machines = scheduling_solve::addFlexibleMachines(m, inst.durations, horizon);
  const int ops = machines.array;
  Built b;
  b.ops = machines.ops;
  b.lists = machines.lists;
  if (bounds.releases) {
    const int family = vn_create_expression_n(m, VN_OPERATOR_ARRAY, b.lists.data(), kMachines);
    const int release = vn_create_int_const_array(m, inst.release.data(), kMachines);
    for (int i = 0; i < kOps; ++i) {
      const int at = vn_create_expression_2(m, VN_OPERATOR_AT, release,
                                            vn_create_expression_2(m, VN_OPERATOR_FIND, family, constant(m, i)));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ,
                                                  vn_create_expression_1(m, VN_OPERATOR_START, b.ops[static_cast<std::size_t>(i)]),
                                                  at));
    }
  }
  if (bounds.elementwise) {
    const int r = vn_create_int_const_array(m, inst.r.data(), kOps);
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int bound = vn_create_expression_2(
        m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_PROD, constant(m, 2), vn_create_expression_2(m, VN_OPERATOR_AT, r, i)),
        constant(m, 1));
    const int body = vn_create_expression_2(
        m, VN_OPERATOR_GEQ, vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, ops, i)), bound);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, b.lists[0],
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  }
  b.objective = scheduling_solve::addJobsAndMakespan(m, b.ops, kJobs, kSteps);
  return b;
}

class IndexedIntervalBoundsSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  IndexedIntervalBoundsSolveTest() { settings_.debugVariable = "IIB_DEBUG"; }

  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t makespan = -1;
    std::int64_t lifted = -1;
    std::size_t liftingLines = 0;
    std::vector<VnInterval> runs;
    std::vector<int> machine;  // per operation, -1 for none or several
    std::string log;
  };

  Outcome solve(const Instance& inst, const Bounds& bounds) {
    Built b;
    const Solved solved = solveModel([&](VnOptimizer* m) { b = buildModel(m, inst, bounds); });
    VnSolution* solution = solved.solution;
    Outcome out;
    out.status = solved.status;
    out.lifted = scheduling_solve::liftedNodes(solved.optimizer.get());
    if (scheduling_solve::hasSolution(out.status)) {
      out.makespan = vn_solution_int_value(solution, b.objective);
      for (int i = 0; i < kOps; ++i) {
        out.runs.push_back(vn_solution_interval_value(solution, b.ops[static_cast<std::size_t>(i)]));
        int machine = -1;
        for (int k = 0; k < kMachines; ++k) {
          if (!vn_collection_contains(vn_solution_collection_value(solution, b.lists[static_cast<std::size_t>(k)]), i)) continue;
          machine = machine == -1 ? k : -2;
        }
        out.machine.push_back(machine < 0 ? -1 : machine);
      }
    }
    out.liftingLines = scheduling_solve::countOf(log_, "Lifting node");
    out.log = takeLog();
    return out;
  }
};

TEST_F(IndexedIntervalBoundsSolveTest, IndexedBoundsGiveTheBruteForceMakespanAndLiftNothing) {
  std::mt19937 draw(36133);
  for (int round = 0; round < 8; ++round) {
    const Instance inst = randomInstance(draw);
    SCOPED_TRACE(toString(inst));
    const Outcome plain = solve(inst, Bounds{});
    ASSERT_EQ(plain.status, VN_SOLUTION_STATUS_OPTIMAL) << plain.log;
    for (const Bounds bounds : {Bounds{true, false}, Bounds{false, true}, Bounds{true, true}}) {
      SCOPED_TRACE(std::string(bounds.releases ? "releases " : "") + (bounds.elementwise ? "element-wise" : ""));
      const Outcome out = solve(inst, bounds);
      ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
      EXPECT_EQ(out.makespan, bruteForceMakespan(inst, bounds)) << out.log;
      // The bounds reach the engine condensed: nothing is lifted beyond
      // what the model without them lifts.
      EXPECT_EQ(out.lifted, plain.lifted) << out.log;
      EXPECT_EQ(out.liftingLines, plain.liftingLines) << out.log;
      for (int i = 0; i < kOps; ++i) {
        const int k = out.machine[static_cast<std::size_t>(i)];
        ASSERT_GE(k, 0) << "operation " << i << " on no machine or on several";
        EXPECT_GE(out.runs[static_cast<std::size_t>(i)].start, earliest(inst, bounds, i, k)) << "operation " << i;
      }
    }
  }
}

}  // namespace indexed_interval_bounds_solve_test
}  // namespace vorlan::test
