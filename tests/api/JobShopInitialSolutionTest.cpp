// An initial solution given through the C interface reaches the scheduling
// engine's search: an optimal ft06 schedule is taken as it is and reported
// at once, and the same schedule with two operations of one machine
// swapped (no longer a schedule) is repaired to one that the independent
// checker accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace jobshop_initial_solution_test {

namespace js = jobshop_models;

void appendToInitialSolutionLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

class JobShopInitialSolutionTest : public ApiTest {
 protected:
  OptimizerPtr schedulingOnly(int timeLimit, int verbosity) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    js::useSchedulingEngineOnly(params, timeLimit);
    vn_attrs_set_int(params, "schedulingVerbosity", verbosity);
    vn_set_log_writer(o.get(), appendToInitialSolutionLog, &log_, 0);
    return o;
  }

  // An optimal schedule of ft06, found by a solve of its own.
  js::Schedule optimalFt06(const js::Instance& ft06) {
    OptimizerPtr o = schedulingOnly(20, 1);
    const js::Built built = js::build(o.get(), ft06, js::Formulation::Pairs);
    vn_close(o.get());
    vn_set_int_objective_threshold(o.get(), 0, 55);
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const js::Schedule schedule = js::read(solution, built);
    EXPECT_EQ(js::makespanOf(schedule), 55);
    EXPECT_TRUE(js::checkSchedule(ft06, schedule, 55).empty()) << js::toString(schedule);
    return schedule;
  }

  // Solves ft06 from the given schedule on `threads` tasks, stopping at the
  // optimum when asked; the schedule returned.
  js::Schedule solveFrom(const js::Instance& ft06, const js::Schedule& given, int timeLimit, bool stopAtOptimum,
                         VnSolutionStatus& status, int threads = 2) {
    log_.clear();
    OptimizerPtr o = schedulingOnly(timeLimit, 4);
    vn_attrs_set_int(vn_params(o.get()), "nbThreads", threads);
    const js::Built built = js::build(o.get(), ft06, js::Formulation::Pairs);
    vn_close(o.get());
    if (stopAtOptimum) vn_set_int_objective_threshold(o.get(), 0, 55);
    VnSolution* solution = vn_best_solution(o.get());
    for (std::size_t j = 0; j < built.operations.size(); ++j) {
      for (std::size_t k = 0; k < built.operations[j].size(); ++k) {
        vn_solution_set_interval_value(solution, built.operations[j][k], VnInterval{given.start[j][k], given.end[j][k]});
      }
    }
    expectNoError();
    vn_solve(o.get());
    expectNoError();
    solution = vn_best_solution(o.get());
    status = vn_solution_status(solution);
    return js::read(solution, built);
  }

  bool logged(const std::string& text) const { return log_.find(text) != std::string::npos; }

  std::string log_;
};

TEST_F(JobShopInitialSolutionTest, AnOptimalScheduleGivenAsInitialSolutionIsReportedAtOnce) {
  const js::Instance ft06 = js::parseOrLibrary(js::kFt06, "ft06");
  const js::Schedule optimal = optimalFt06(ft06);
  ASSERT_EQ(js::makespanOf(optimal), 55);
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  // No threshold: a complete initial solution at the threshold would end
  // the solve before any search ran.
  const js::Schedule result = solveFrom(ft06, optimal, 2, false, status);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_EQ(js::makespanOf(result), 55);
  EXPECT_TRUE(js::checkSchedule(ft06, result, 55).empty()) << js::toString(result);
  // The replay of the base task stores the schedule as it is.
  EXPECT_TRUE(logged("#0 Processing fixed initial solution")) << log_;
}

TEST_F(JobShopInitialSolutionTest, TwoOperationsSwappedOnAMachineAreRepairedToASchedule) {
  const js::Instance ft06 = js::parseOrLibrary(js::kFt06, "ft06");
  const js::Schedule optimal = optimalFt06(ft06);
  ASSERT_EQ(js::makespanOf(optimal), 55);
  // The first two operations of machine 0, in the order of their starts,
  // exchange their places.
  std::vector<std::pair<std::size_t, std::size_t>> onMachine;
  for (std::size_t j = 0; j < ft06.jobs.size(); ++j) {
    for (std::size_t k = 0; k < ft06.jobs[j].size(); ++k) {
      if (ft06.jobs[j][k].machine == 0) onMachine.emplace_back(j, k);
    }
  }
  std::sort(onMachine.begin(), onMachine.end(), [&](const auto& a, const auto& b) {
    return optimal.start[a.first][a.second] < optimal.start[b.first][b.second];
  });
  ASSERT_GE(onMachine.size(), 2u);
  js::Schedule swapped = optimal;
  const auto [ja, ka] = onMachine[0];
  const auto [jb, kb] = onMachine[1];
  const std::int64_t da = ft06.jobs[ja][ka].duration;
  const std::int64_t db = ft06.jobs[jb][kb].duration;
  swapped.start[jb][kb] = optimal.start[ja][ka];
  swapped.end[jb][kb] = swapped.start[jb][kb] + db;
  swapped.start[ja][ka] = swapped.end[jb][kb];
  swapped.end[ja][ka] = swapped.start[ja][ka] + da;
  ASSERT_FALSE(js::checkSchedule(ft06, swapped, js::makespanOf(swapped)).empty())
      << "the swap left a schedule:\n" << js::toString(swapped);

  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  // One task: on two, the second task's large-neighbourhood search may
  // reach the optimum, which ends the solve, before the first task has
  // taken its first step.
  const js::Schedule result = solveFrom(ft06, swapped, 20, true, status, 1);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  EXPECT_TRUE(js::checkSchedule(ft06, result, js::makespanOf(result)).empty()) << js::toString(result);
  EXPECT_TRUE(logged("#0 Processing infeasible initial solution")) << log_;
}

}  // namespace jobshop_initial_solution_test
}  // namespace vorlan::test
