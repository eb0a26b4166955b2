// Two machines whose lists partition the items, solved by the scheduling
// engine alone through the C interface: each item lasts its duration (the
// same on both machines, or the one of the machine whose list holds it),
// the items of a list run one after the other, and the objective adds to
// the makespan the premium of the items on the second machine,
// sum(L_1, i => premium[i]), and the largest setup among them,
// if(count(L_1) > 0, max(L_1, i => setup[i]), 0). The partition of the
// machine lists becomes the items' alternatives, the sum and the
// conditional maximum reach the engine as its own expressions (neither is
// lifted), and the solve reaches the optimum a brute force over the
// assignments gives.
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
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace collection_aggregates_solve_test {

constexpr int kItems = 5;
constexpr int kMachines = 2;

struct Instance {
  // durations[item][machine] in [1, 9].
  std::array<std::array<std::int64_t, kMachines>, kItems> durations{};
  // The premium of an item on machine 1, in [0, 9].
  std::array<std::int64_t, kItems> premium{};
  // The setup of an item on machine 1, in [0, 9]: the machine pays the
  // largest setup of its items, nothing when it has none.
  std::array<std::int64_t, kItems> setup{};
  // Identical machines: an item lasts the same on both, stated on its
  // interval alone (no membership reads it). Otherwise the duration
  // depends on the list that holds the item, and the lists form
  // alternatives.
  bool identical = false;
};

std::string toString(const Instance& inst) {
  std::ostringstream out;
  out << (inst.identical ? "identical machines\n" : "durations per machine\n");
  for (int i = 0; i < kItems; ++i) {
    const auto u = static_cast<std::size_t>(i);
    out << "item " << i << ": durations " << inst.durations[u][0] << " " << inst.durations[u][1] << ", premium "
        << inst.premium[u] << ", setup " << inst.setup[u] << "\n";
  }
  return out.str();
}

Instance randomInstance(std::mt19937& draw, bool identical) {
  Instance inst;
  inst.identical = identical;
  scheduling_solve::drawEveryDuration(inst.durations, draw);
  std::uniform_int_distribution<std::int64_t> premium(0, 9);
  for (auto& p : inst.premium) p = premium(draw);
  for (auto& p : inst.setup) p = premium(draw);
  if (identical) {
    for (auto& row : inst.durations) row[1] = row[0];
  }
  return inst;
}

// The least makespan plus premium and setup over every assignment of the items to the
// machines; the items of a machine run back to back from 0, so a machine
// ends at its load whatever their order.
std::int64_t bruteForceOptimum(const Instance& inst) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (int mask = 0; mask < (1 << kItems); ++mask) {
    std::array<std::int64_t, kMachines> load{};
    std::int64_t premium = 0;
    std::int64_t setup = 0;
    for (int i = 0; i < kItems; ++i) {
      const int k = (mask >> i) & 1;
      const auto u = static_cast<std::size_t>(i);
      load[static_cast<std::size_t>(k)] += inst.durations[u][static_cast<std::size_t>(k)];
      if (k == 1) premium += inst.premium[u];
      if (k == 1) setup = std::max(setup, inst.setup[u]);
    }
    best = std::min(best, std::max(load[0], load[1]) + premium + setup);
  }
  return best;
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

struct Built {
  std::vector<int> items;
  std::vector<int> lists;
  int premium = -1;
  int setup = -1;
  int objective = -1;
};

// Without `premium` the makespan alone is minimised (no sum, no
// conditional maximum).
Built buildModel(VnOptimizer* m, const Instance& inst, bool premium = true) {
  const scheduling_solve::MachineLists machines =
      scheduling_solve::addMachineLists(m, kItems, kMachines, scheduling_solve::horizonOf(inst.durations));
  Built b;
  b.items = machines.ops;
  b.lists = machines.lists;
  for (int i = 0; i < kItems && inst.identical; ++i) {
    const int length = vn_create_expression_1(m, VN_OPERATOR_LENGTH, b.items[static_cast<std::size_t>(i)]);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, length,
                                                constant(m, inst.durations[static_cast<std::size_t>(i)][0])));
  }
  if (!inst.identical) scheduling_solve::addDurationsOn(m, machines, inst.durations);
  std::vector<int> ends;
  for (const int a : b.items) ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, a));
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), kItems);
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, b.lists.data(), kMachines));
  const int premiums = vn_create_int_const_array(m, inst.premium.data(), kItems);
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int lookup = vn_create_expression_2(m, VN_OPERATOR_AT, premiums, i);
  b.premium = vn_create_expression_2(m, VN_OPERATOR_SUM, b.lists[1], vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, lookup));
  const int setups = vn_create_int_const_array(m, inst.setup.data(), kItems);
  const int j = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int largest = vn_create_expression_2(m, VN_OPERATOR_MAX, b.lists[1],
                                             vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, j,
                                                                    vn_create_expression_2(m, VN_OPERATOR_AT, setups, j)));
  const int used = vn_create_expression_2(m, VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, b.lists[1]),
                                          constant(m, 0));
  b.setup = vn_create_expression_3(m, VN_OPERATOR_IF, used, largest, constant(m, 0));
  const int terms[] = {makespan, b.premium, b.setup};
  b.objective = premium ? vn_create_expression_n(m, VN_OPERATOR_SUM, terms, 3) : makespan;
  vn_add_objective(m, b.objective, VN_OBJECTIVE_MINIMIZE);
  return b;
}

class CollectionAggregatesSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  CollectionAggregatesSolveTest() {
    // These levels name every lifted node in the log.
    settings_.verbosity = 4;
    settings_.detectionVerbosity = 3;
    settings_.debugVariable = "CAS_DEBUG";
  }

  struct Outcome {
    VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
    std::int64_t objective = -1;
    std::int64_t premium = -1;
    std::int64_t lifted = -1;
    // The premium of the items the solution's L_1 holds, and how many lists
    // hold each item.
    std::int64_t premiumOfList = -1;
    std::array<int, kItems> holders{};
    std::string log;
  };

  Outcome solve(const Instance& inst, bool premium = true) {
    Built b;
    const Solved solved = solveModel([&](VnOptimizer* m) { b = buildModel(m, inst, premium); });
    VnSolution* solution = solved.solution;
    Outcome out;
    out.status = solved.status;
    out.lifted = scheduling_solve::liftedNodes(solved.optimizer.get());
    if (scheduling_solve::hasSolution(out.status)) {
      out.objective = vn_solution_int_value(solution, b.objective);
      out.premium = vn_solution_int_value(solution, b.premium);
      out.premiumOfList = 0;
      for (int k = 0; k < kMachines; ++k) {
        VnCollection* c = vn_solution_collection_value(solution, b.lists[static_cast<std::size_t>(k)]);
        for (int i = 0; i < kItems; ++i) {
          if (!vn_collection_contains(c, i)) continue;
          ++out.holders[static_cast<std::size_t>(i)];
          if (k == 1) out.premiumOfList += inst.premium[static_cast<std::size_t>(i)];
        }
      }
    }
    out.log = takeLog();
    return out;
  }
};

TEST_F(CollectionAggregatesSolveTest, ListPartitionAndPremiumSumReachTheBruteForceOptimum) {
  std::mt19937 draw(35124);
  for (int round = 0; round < 8; ++round) {
    const Instance inst = randomInstance(draw, round % 2 == 0);
    SCOPED_TRACE(toString(inst));
    const Outcome out = solve(inst);
    ASSERT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << out.log;
    EXPECT_EQ(out.objective, bruteForceOptimum(inst)) << out.log;
    // The sum adds nothing to what the engine lifts.
    EXPECT_EQ(out.lifted, solve(inst, false).lifted);
    // Neither the partition nor the sum is among the lifted nodes the
    // translation names.
    std::istringstream lines(out.log);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Lifting node:") == std::string::npos) continue;
      EXPECT_EQ(line.find("partition"), std::string::npos) << line;
      EXPECT_EQ(line.find("sum"), std::string::npos) << line;
    }
    EXPECT_EQ(out.premium, out.premiumOfList);
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(out.holders[static_cast<std::size_t>(i)], 1) << "item " << i;
  }
}

}  // namespace collection_aggregates_solve_test
}  // namespace vorlan::test
