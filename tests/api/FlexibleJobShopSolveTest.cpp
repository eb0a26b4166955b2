// Flexible job-shops solved by the scheduling engine through the C
// interface. Each operation is an interval that runs on one of its eligible
// machines; a machine is a list of the operations it runs, in order, and the
// duration of an operation is the one of the machine whose list holds it.
// That an operation runs on exactly one machine is written two ways: a sum
// of memberships equal to the operation's presence, or a partition of the
// machine lists. A third writing has no lists: each operation has an
// optional interval per eligible machine, equal to the operation when
// present and lasting the machine's duration, exactly one of them present
// (a sum of presences equal to 1), and the intervals of one machine apart
// pairwise. All three reach the optimum a brute force over assignments and
// orders gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace flexible_jobshop_solve_test {

constexpr int kJobs = 3;
constexpr int kSteps = 3;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 3;

// durations[op][machine], 0 where the machine is not eligible; operation
// j * kSteps + s is step s of job j.
struct Instance {
  std::array<std::array<std::int64_t, kMachines>, kOps> durations{};
};

// Two or three eligible machines per operation, durations in [1, 9].
Instance randomInstance(std::mt19937& draw) {
  Instance inst;
  scheduling_solve::drawDurations(inst.durations, draw);
  return inst;
}

// The least makespan, each operation as early as its machine and its job
// allow.
std::int64_t bruteForceMakespan(const Instance& inst) {
  return scheduling_solve::leastMakespan(inst.durations, kJobs, kSteps, [](int, int, std::int64_t t) { return t; });
}

enum class Assignment { MembershipSums, Partition, PresenceSums };

const char* nameOf(Assignment a) {
  switch (a) {
    case Assignment::MembershipSums:
      return "membership sums";
    case Assignment::Partition:
      return "partition";
    case Assignment::PresenceSums:
      break;
  }
  return "presence sums";
}

// The operations; a list per machine in the list writings, an optional
// interval per operation and eligible machine (-1 where not eligible) in
// the presence writing.
struct Built {
  std::vector<int> ops;
  std::vector<int> lists;
  std::vector<std::vector<int>> onMachine;
  int objective = -1;
};

// The job precedences and the makespan, over the operations.
void addJobs(VnOptimizer* m, Built& b) { b.objective = scheduling_solve::addJobsAndMakespan(m, b.ops, kJobs, kSteps); }

// Optional intervals, no lists: y(i, k) equals operation i and lasts
// d(i, k) when present, exactly one y(i, .) is present, and two present
// intervals of one machine do not overlap.
Built buildPresenceModel(VnOptimizer* m, const Instance& inst, std::int64_t horizon) {
  scheduling_solve::Alternatives alternatives = scheduling_solve::addAlternatives(m, inst.durations, horizon);
  Built b;
  b.ops = std::move(alternatives.ops);
  b.onMachine = std::move(alternatives.onMachine);
  addJobs(m, b);
  return b;
}

Built buildModel(VnOptimizer* m, const Instance& inst, Assignment assignment) {
  const std::int64_t horizon = scheduling_solve::horizonOf(inst.durations);
  if (assignment == Assignment::PresenceSums) return buildPresenceModel(m, inst, horizon);
  // Consecutive operations of a list do not overlap.
  const scheduling_solve::MachineLists machines = scheduling_solve::addMachineLists(m, kOps, kMachines, horizon);
  Built b;
  b.ops = machines.ops;
  b.lists = machines.lists;
  for (int i = 0; i < kOps; ++i) {
    std::vector<int> memberships;
    for (int k = 0; k < kMachines; ++k) {
      memberships.push_back(scheduling_solve::addDurationOn(m, b.lists[static_cast<std::size_t>(k)], b.ops[static_cast<std::size_t>(i)], i,
                                                             inst.durations[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]));
    }
    if (assignment == Assignment::MembershipSums) {
      const int sum = vn_create_expression_n(m, VN_OPERATOR_SUM, memberships.data(), kMachines);
      const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, b.ops[static_cast<std::size_t>(i)]);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, sum, presence));
    }
  }
  if (assignment == Assignment::Partition) {
    vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, b.lists.data(), kMachines));
  }
  addJobs(m, b);
  return b;
}

class FlexibleJobShopSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  FlexibleJobShopSolveTest() {
    settings_.verbosity = 1;
    settings_.debugVariable = "FJS_DEBUG";
  }
};

// The machine each operation runs on in a solution, -1 where it runs on
// none or on more than one; a machine holds an operation when its list
// contains it, or when its optional interval is present.
std::array<int, kOps> machinesOf(VnSolution* solution, const Built& b, Assignment assignment) {
  std::array<int, kOps> machine{};
  for (int i = 0; i < kOps; ++i) {
    int found = 0;
    for (int k = 0; k < kMachines; ++k) {
      bool holds = false;
      if (assignment == Assignment::PresenceSums) {
        const int y = b.onMachine[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
        if (y >= 0) {
          const VnInterval v = vn_solution_interval_value(solution, y);
          holds = v.end >= v.start;
        }
      } else {
        holds = vn_collection_contains(vn_solution_collection_value(solution, b.lists[static_cast<std::size_t>(k)]), i);
      }
      if (!holds) continue;
      machine[static_cast<std::size_t>(i)] = k;
      ++found;
    }
    if (found != 1) machine[static_cast<std::size_t>(i)] = -1;
  }
  return machine;
}

// Random instances with a fixed seed, each written the three ways: the
// engine alone reaches the brute-force optimum, proves it, lifts nothing
// of the assignment and holds it in one alternative per operation; the
// schedule it returns runs every operation on one eligible machine for its
// duration there, one operation at a time on each machine, in job order.
TEST_F(FlexibleJobShopSolveTest, EveryWritingReachesTheBruteForceOptimum) {
  std::mt19937 draw(20261231);
  for (int round = 0; round < 10; ++round) {
    const Instance inst = randomInstance(draw);
    const std::int64_t optimum = bruteForceMakespan(inst);
    for (const Assignment assignment : {Assignment::MembershipSums, Assignment::Partition, Assignment::PresenceSums}) {
      SCOPED_TRACE(scheduling_solve::durationTable(inst.durations) + nameOf(assignment));
      Built b;
      const Solved solved = solveModel([&](VnOptimizer* m) { b = buildModel(m, inst, assignment); });
      VnSolution* solution = solved.solution;
      ASSERT_TRUE(scheduling_solve::hasSolution(solved.status)) << log_;
      EXPECT_EQ(vn_solution_int_value(solution, b.objective), optimum) << log_;
      EXPECT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
      // The membership and presence sums are all condensed, and the count
      // sum presolve adds beside a partition reaches the engine over the
      // lists' sizes: nothing is lifted.
      EXPECT_EQ(scheduling_solve::liftedNodes(solved.optimizer.get()), 0) << log_;
      // Every writing reaches the engine as one alternative per operation.
      EXPECT_EQ(vn_attrs_get_llong(vn_stats(solved.optimizer.get()), "scheduling0.model.alternatives"), kOps) << log_;
      const std::array<int, kOps> machine = machinesOf(solution, b, assignment);
      std::array<VnInterval, kOps> runs{};
      for (int i = 0; i < kOps; ++i) {
        runs[static_cast<std::size_t>(i)] = vn_solution_interval_value(solution, b.ops[static_cast<std::size_t>(i)]);
        const int k = machine[static_cast<std::size_t>(i)];
        ASSERT_GE(k, 0) << "operation " << i << " on no machine or on several";
        const VnInterval& x = runs[static_cast<std::size_t>(i)];
        EXPECT_EQ(x.end - x.start, inst.durations[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]) << i;
        if (assignment == Assignment::PresenceSums) {
          const VnInterval y =
              vn_solution_interval_value(solution, b.onMachine[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]);
          EXPECT_TRUE(y.start == x.start && y.end == x.end) << i;
        }
        if (i % kSteps != 0) {
          EXPECT_LE(runs[static_cast<std::size_t>(i - 1)].end, x.start) << i;
        }
      }
      scheduling_solve::expectApartOnMachines(runs, machine);
    }
  }
}

}  // namespace flexible_jobshop_solve_test
}  // namespace vorlan::test
