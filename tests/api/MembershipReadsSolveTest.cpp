// Reads of machine lists in flexible job-shops of two machines, solved by
// the scheduling engine alone through the C interface: the operation x must
// run on another machine than the operation y (find(F, x) != find(F, y), F
// the family of the machine lists) or
// be the second operation there (index_of(L_k, x) == 1, or at(L_k, 1) == x
// with at least two operations on the machine, which the presolve restates
// as the position of x), or the first or the last one (at(L_k, 0) == x,
// at(L_k, count(L_k) - 1) == x, nothing else keeping the machine from
// being empty: the read must have a value for the constraint to hold).
// Each read is translated into the engine (nothing more is lifted than
// without it), every solution returned holds its machine lists in a
// partition that obeys the read, and the solve reaches the optimum a brute
// force over assignments and machine orders gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/MachineOrderMakespan.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace membership_reads_solve_test {

constexpr int kJobs = 3;
constexpr int kSteps = 2;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 2;

enum class Read { Find, IndexOf, Second, First, Last };

const char* nameOf(Read r) {
  switch (r) {
    case Read::Find:
      return "find(F, x) != find(F, y)";
    case Read::IndexOf:
      return "index_of(L_k, x) == 1";
    case Read::Second:
      return "at(L_k, 1) == x";
    case Read::First:
      return "at(L_k, 0) == x";
    default:
      return "at(L_k, count(L_k) - 1) == x";
  }
}

struct Instance {
  // durations[op][machine] in [1, 9]; op j * kSteps + s is step s of job j.
  std::array<std::array<std::int64_t, kMachines>, kOps> durations{};
  int k = 0;
  int x = 0;
  int y = 1;  // another operation than x
};

std::string toString(const Instance& inst, Read read) {
  std::ostringstream out;
  out << scheduling_solve::durationTable(inst.durations);
  out << nameOf(read) << " with k = " << inst.k << ", x = " << inst.x << ", y = " << inst.y << "\n";
  return out.str();
}

Instance randomInstance(std::mt19937& draw) {
  Instance inst;
  scheduling_solve::drawEveryDuration(inst.durations, draw);
  inst.k = static_cast<int>(draw() % kMachines);
  inst.x = static_cast<int>(draw() % kOps);
  inst.y = (inst.x + 1 + static_cast<int>(draw() % (kOps - 1))) % kOps;
  return inst;
}

// Whether the machine sequences obey the read.
bool obeys(const Instance& inst, Read read, const std::array<std::vector<int>, kMachines>& onMachine) {
  const std::vector<int>& seq = onMachine[static_cast<std::size_t>(inst.k)];
  switch (read) {
    case Read::Find: {
      const auto& other = onMachine[static_cast<std::size_t>(1 - inst.k)];
      const auto on = [&](const std::vector<int>& s, int op) { return std::find(s.begin(), s.end(), op) != s.end(); };
      return on(seq, inst.x) != on(seq, inst.y) && on(other, inst.x) != on(other, inst.y);
    }
    case Read::First:
      return !seq.empty() && seq.front() == inst.x;
    case Read::Last:
      return !seq.empty() && seq.back() == inst.x;
    default:
      return seq.size() > 1 && seq[1] == inst.x;
  }
}

// The least makespan over every machine assignment and every order of the
// operations on each machine that obey the read (all of them without one),
// each operation as early as its job and its machine's order allow.
std::int64_t bruteForceMakespan(const Instance& inst, const Read* read) {
  return scheduling_solve::leastTwoMachineMakespan(
      inst.durations, kJobs, kSteps,
      [&](const std::array<std::vector<int>, kMachines>& onMachine) { return read == nullptr || obeys(inst, *read, onMachine); },
      [](int, const auto&, std::vector<scheduling_solve::Arc>&) {});
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

struct Built {
  std::vector<int> ops;
  std::vector<int> lists;
  int objective = -1;
};

// Machine lists in a partition, an operation lasting its duration on the
// machine whose list holds it, consecutive operations of a list apart, jobs
// in order, the makespan minimised; with a read, the read's constraint.
Built buildModel(VnOptimizer* m, const Instance& inst, const Read* read) {
  const scheduling_solve::MachineLists machines =
      scheduling_solve::addFlexibleMachines(m, inst.durations, scheduling_solve::horizonOf(inst.durations));
  Built b;
  b.ops = machines.ops;
  b.lists = machines.lists;
  if (read != nullptr) {
    const int list = b.lists[static_cast<std::size_t>(inst.k)];
    switch (*read) {
      case Read::Find: {
        const int family = vn_create_expression_n(m, VN_OPERATOR_ARRAY, b.lists.data(), kMachines);
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_NEQ, vn_create_expression_2(m, VN_OPERATOR_FIND, family, constant(m, inst.x)),
                                                    vn_create_expression_2(m, VN_OPERATOR_FIND, family, constant(m, inst.y))));
        break;
      }
      case Read::IndexOf:
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_2(m, VN_OPERATOR_INDEXOF, list, constant(m, inst.x)),
                                                    constant(m, 1)));
        break;
      case Read::Second:
        // With two operations at least on the machine the read is defined.
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_1(m, VN_OPERATOR_COUNT, list),
                                                    constant(m, 2)));
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_2(m, VN_OPERATOR_AT, list, constant(m, 1)),
                                                    constant(m, inst.x)));
        break;
      case Read::First:
      case Read::Last: {
        const int position = *read == Read::First ? constant(m, 0)
                                                  : vn_create_expression_2(m, VN_OPERATOR_SUB, vn_create_expression_1(m, VN_OPERATOR_COUNT, list),
                                                                           constant(m, 1));
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_2(m, VN_OPERATOR_AT, list, position),
                                                    constant(m, inst.x)));
        break;
      }
    }
  }
  b.objective = scheduling_solve::addJobsAndMakespan(m, b.ops, kJobs, kSteps);
  return b;
}

class MembershipReadsSolveTest : public scheduling_solve::SchedulingOnlyTest, public ::testing::WithParamInterface<Read> {
 protected:
  MembershipReadsSolveTest() { settings_.debugVariable = "MRS_DEBUG"; }

  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t makespan = -1;
    std::int64_t lifted = -1;
    std::array<std::vector<int>, kMachines> onMachine;  // the machine lists of a returned solution
    std::string log;
  };

  Outcome solve(const Instance& inst, const Read* read) {
    Built b;
    const Solved solved = solveModel([&](VnOptimizer* m) { b = buildModel(m, inst, read); });
    VnSolution* solution = solved.solution;
    Outcome out;
    out.status = solved.status;
    out.lifted = scheduling_solve::liftedNodes(solved.optimizer.get());
    if (scheduling_solve::hasSolution(out.status)) {
      out.makespan = vn_solution_int_value(solution, b.objective);
      for (int k = 0; k < kMachines; ++k) {
        out.onMachine[static_cast<std::size_t>(k)] = scheduling_solve::listValue(solution, b.lists[static_cast<std::size_t>(k)]);
      }
    }
    out.log = takeLog();
    return out;
  }
};

// Every operation on exactly one machine.
bool isPartition(const std::array<std::vector<int>, kMachines>& onMachine) {
  std::array<int, kOps> seen{};
  for (const auto& seq : onMachine) {
    for (const int op : seq) {
      if (op < 0 || op >= kOps) return false;
      ++seen[static_cast<std::size_t>(op)];
    }
  }
  return std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; });
}

TEST_P(MembershipReadsSolveTest, ReadIsTranslatedAndReachesTheBruteForceOptimum) {
  const Read read = GetParam();
  std::mt19937 draw(310119u + static_cast<unsigned>(read));
  int tightened = 0;
  for (int round = 0; round < 4; ++round) {
    const Instance inst = randomInstance(draw);
    SCOPED_TRACE(toString(inst, read));
    const Outcome plain = solve(inst, nullptr);
    ASSERT_EQ(plain.status, VN_SOLUTION_STATUS_OPTIMAL) << plain.log;
    ASSERT_EQ(plain.makespan, bruteForceMakespan(inst, nullptr)) << plain.log;
    const Outcome out = solve(inst, &read);
    const std::int64_t expected = bruteForceMakespan(inst, &read);
    // A solution the model accepts is one the brute force counts, and it
    // is optimal only at the brute-force optimum.
    if (scheduling_solve::hasSolution(out.status)) {
      EXPECT_TRUE(isPartition(out.onMachine)) << scheduling_solve::listsOf(out.onMachine);
      EXPECT_TRUE(obeys(inst, read, out.onMachine)) << scheduling_solve::listsOf(out.onMachine);
      EXPECT_GE(out.makespan, expected) << scheduling_solve::listsOf(out.onMachine) << out.log;
    }
    ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << "brute force: " << expected << "\n" << out.log;
    EXPECT_EQ(out.makespan, expected) << out.log;
    EXPECT_EQ(out.lifted, plain.lifted) << out.log;
    if (expected > plain.makespan) ++tightened;
  }
  // The read matters on some of the instances.
  EXPECT_GE(tightened, 1);
}

INSTANTIATE_TEST_SUITE_P(Reads, MembershipReadsSolveTest,
                         ::testing::Values(Read::Find, Read::IndexOf, Read::Second, Read::First, Read::Last),
                         [](const ::testing::TestParamInfo<Read>& info) {
                           switch (info.param) {
                             case Read::Find:
                               return std::string("Find");
                             case Read::IndexOf:
                               return std::string("IndexOf");
                             case Read::Second:
                               return std::string("Second");
                             case Read::First:
                               return std::string("First");
                             default:
                               return std::string("Last");
                           }
                         });

}  // namespace membership_reads_solve_test
}  // namespace vorlan::test
