// The machine load of flexible job-shops through the C interface: a list
// per machine under a partition, an operation lasting its duration on the
// machine whose list holds it and kept off the others. The relaxation of
// the alternatives keeps each machine group's energy (every operation's
// least work over its eligible machines) and, under the bound's trials, the
// job chains: tiny shops end proven optimal at the brute force's optimum
// on one, two and four threads, and a ten-job shop publishes at least the
// load bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace flexible_load_bound_solve_test {

class FlexibleLoadBoundSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  FlexibleLoadBoundSolveTest() {
    settings_.verbosity = 1;
    settings_.timeLimit = 120;
    settings_.debugVariable = "FLEXIBLE_LOAD_DEBUG";
  }
};

// The machine lists over the operations, jobs of `steps` operations in
// order; returns the makespan.
template <class Durations>
int build(VnOptimizer* m, const Durations& durations, int jobs, int steps) {
  const scheduling_solve::MachineLists lists =
      scheduling_solve::addFlexibleMachines(m, durations, scheduling_solve::horizonOf(durations));
  return scheduling_solve::addJobsAndMakespan(m, lists.ops, jobs, steps);
}

// The larger of the longest job at its least durations and the least total
// work spread over the machines.
template <class Durations>
std::int64_t loadBound(const Durations& durations, int jobs, int steps, int machines) {
  std::int64_t longest = 0;
  std::int64_t total = 0;
  for (int j = 0; j < jobs; ++j) {
    std::int64_t chain = 0;
    for (int s = 0; s < steps; ++s) {
      std::int64_t least = std::numeric_limits<std::int64_t>::max();
      for (const std::int64_t d : durations[static_cast<std::size_t>(j * steps + s)]) {
        if (d > 0) least = std::min(least, d);
      }
      chain += least;
    }
    longest = std::max(longest, chain);
    total += chain;
  }
  return std::max(longest, (total + machines - 1) / machines);
}

// Three operations on two machines (three one-operation jobs, or one job
// of three), each eligible on one or both machines: proven optimal.
TEST_F(FlexibleLoadBoundSolveTest, TinyShopsEndProvenOptimal) {
  std::mt19937 draw(20270102);
  std::uniform_int_distribution<std::int64_t> duration(1, 9);
  std::uniform_int_distribution<int> eligible(0, 2);  // machine 0, machine 1, both
  for (int round = 0; round < 6; ++round) {
    std::array<std::array<std::int64_t, 2>, 3> durations{};
    for (auto& row : durations) {
      const int e = eligible(draw);
      if (e != 1) row[0] = duration(draw);
      if (e != 0) row[1] = duration(draw);
    }
    const int jobs = round % 2 == 0 ? 3 : 1;
    const int steps = 3 / jobs;
    const std::int64_t optimum =
        scheduling_solve::leastMakespan(durations, jobs, steps, [](int, int, std::int64_t t) { return t; });
    for (const int threads : {1, 2, 4}) {
      SCOPED_TRACE(scheduling_solve::durationTable(durations) + std::to_string(jobs) + " jobs, " +
                   std::to_string(threads) + " threads");
      settings_.threads = threads;
      int makespan = -1;
      const Solved solved = solveModel([&](VnOptimizer* m) { makespan = build(m, durations, jobs, steps); });
      ASSERT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_EQ(vn_solution_int_value(solved.solution, makespan), optimum);
      EXPECT_EQ(vn_solution_int_objective_bound(solved.solution, 0), optimum);
    }
  }
}

// Ten jobs of five operations on five machines, one to three eligible
// machines each, durations 1 to 20: too large for the searches to close
// the gap, so the published bound is the relaxations'. It is at least the
// load bound, and no schedule found lies below it.
TEST_F(FlexibleLoadBoundSolveTest, TheBoundReachesTheLoadBound) {
  constexpr int kJobs = 10;
  constexpr int kSteps = 5;
  constexpr int kMachines = 5;
  for (const unsigned seed : {11u, 12u}) {
    std::mt19937 draw(seed);
    std::uniform_int_distribution<std::int64_t> duration(1, 20);
    // One to three eligible machines: an operation with one is held by no
    // alternative and loads its machine by its own length.
    std::uniform_int_distribution<int> count(1, 3);
    std::array<std::array<std::int64_t, kMachines>, kJobs * kSteps> durations{};
    for (auto& row : durations) {
      std::array<int, kMachines> machines{0, 1, 2, 3, 4};
      std::shuffle(machines.begin(), machines.end(), draw);
      const int k = count(draw);
      for (int e = 0; e < k; ++e) row[static_cast<std::size_t>(machines[static_cast<std::size_t>(e)])] = duration(draw);
    }
    const std::int64_t load = loadBound(durations, kJobs, kSteps, kMachines);
    SCOPED_TRACE(scheduling_solve::durationTable(durations) + "load bound " + std::to_string(load));
    settings_.threads = 2;
    settings_.timeLimit = 10;
    int makespan = -1;
    const Solved solved = solveModel([&](VnOptimizer* m) { makespan = build(m, durations, kJobs, kSteps); });
    ASSERT_TRUE(scheduling_solve::hasSolution(solved.status)) << log_;
    const std::int64_t bound = vn_solution_int_objective_bound(solved.solution, 0);
    EXPECT_GE(bound, load);
    EXPECT_LE(bound, vn_solution_int_value(solved.solution, makespan));
  }
}

}  // namespace flexible_load_bound_solve_test
}  // namespace vorlan::test
