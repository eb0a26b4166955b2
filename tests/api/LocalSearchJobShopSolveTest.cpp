// A job-shop written with interval decisions, one list per machine kept in
// order by a loop over the list, solved through libvorlan.so: the optimum
// is reached with both engines and by the local search alone, whose log
// shows one task family per machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_job_shop_solve_test {

namespace jm = jobshop_models;
using local_search_solve_support::appendToLog;

// (machine, duration) in job order; its optimum is 26.
jm::Instance threeByThree() {
  jm::Instance instance;
  instance.name = "3 x 3";
  instance.machines = 3;
  instance.jobs = {
      {{0, 6}, {1, 9}, {2, 1}},
      {{2, 1}, {0, 3}, {1, 2}},
      {{0, 4}, {2, 7}, {1, 9}},
  };
  return instance;
}

// Ends the solve once the best makespan reaches the optimum, so that the
// local search alone (which proves nothing) does not use the whole limit.
struct StopAtOptimum {
  int objective;
  std::int64_t optimum;
};

void stopAtOptimum(VnOptimizer* o, VnCallbackType, void* data) {
  const auto* stop = static_cast<const StopAtOptimum*>(data);
  VnSolution* best = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(best);
  if ((status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) &&
      vn_solution_int_value(best, stop->objective) <= stop->optimum) {
    vn_stop(o);
  }
}

struct Engines {
  const char* name;
  int scheduling;
};

class LocalSearchJobShopSolveTest : public ApiTest, public ::testing::WithParamInterface<Engines> {};

TEST_P(LocalSearchJobShopSolveTest, ReachesTheOptimumWithinTenSeconds) {
  const Engines engines = GetParam();
  const jm::Instance instance = threeByThree();
  ASSERT_EQ(jm::ExactSolver(instance).solve(), 26) << jm::toString(instance);
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  std::string log;
  vn_set_log_writer(m, appendToLog, &log, 0);
  const jm::Built built = jm::build(m, instance, jm::Formulation::Lists);
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "timeLimit", 10);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_int(params, "seed", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", engines.scheduling);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  StopAtOptimum stop{built.objective, 26};
  VnCallbackOptions every{0, 1, false};
  vn_add_callback_2(m, VN_CALLBACK_TIME_TICKED, stopAtOptimum, &every, &stop);
  vn_close(m);
  expectNoError();
  vn_solve(m);
  expectNoError();

  VnSolution* best = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(best);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log;
  const std::int64_t makespan = vn_solution_int_value(best, built.objective);
  const jm::Schedule schedule = jm::read(best, built);
  EXPECT_EQ(jm::checkSchedule(instance, schedule, makespan), std::vector<std::string>{}) << jm::toString(schedule);
  EXPECT_EQ(makespan, 26) << jm::toString(schedule) << log;
  if (engines.scheduling != 0) return;
  // The local search alone found it, over one fixed-duration family per
  // machine.
  EXPECT_EQ(log.find("does not handle"), std::string::npos) << log;
  EXPECT_GT(vn_attrs_get_llong(vn_stats(m), "nbIterations"), 0) << log;
  EXPECT_NE(log.find("[SchedulingFixedFields]"), std::string::npos) << log;
  EXPECT_NE(log.find("- Nb taskFamilies detected: 3\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" * fixed_duration_task_family = 3\n"), std::string::npos) << log;
}

const Engines kEngines[] = {{"BothEngines", 1}, {"LocalSearchAlone", 0}};

INSTANTIATE_TEST_SUITE_P(Engines, LocalSearchJobShopSolveTest, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<Engines>& info) { return std::string(info.param.name); });

}  // namespace local_search_job_shop_solve_test
}  // namespace vorlan::test
