// A job-shop written with interval decisions, one list per machine kept in
// order by a loop over the list, solved through libvorlan.so: the optimum
// is reached with both engines and by the local search alone, whose log
// shows one task family per machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_job_shop_solve_test {

namespace jm = jobshop_models;
using local_search_solve_support::appendToLog;

struct Case {
  const char* name;
  jm::Instance instance;
  int families;  // machines holding two tasks or more
};

jm::Instance instanceOf(const char* name, int machines, std::vector<std::vector<jm::Operation>> jobs) {
  jm::Instance instance;
  instance.name = name;
  instance.machines = machines;
  instance.jobs = std::move(jobs);
  return instance;
}

// (machine, duration) in job order. The 3 x 3 has optimum 26; the others
// have machines whose list holds one task, or one job alone, where the
// loop over a list has no consecutive pair to order.
std::vector<Case> cases() {
  return {
      {"ThreeByThree", instanceOf("3 x 3", 3, {{{0, 6}, {1, 9}, {2, 1}}, {{2, 1}, {0, 3}, {1, 2}}, {{0, 4}, {2, 7}, {1, 9}}}), 3},
      {"OneMachineOfOneTask", instanceOf("one machine of one task", 3, {{{0, 3}, {1, 2}}, {{1, 4}, {0, 1}, {2, 5}}}), 2},
      {"OneJob", instanceOf("one job", 2, {{{0, 3}, {1, 2}}}), 0},
  };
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

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Engines& e, std::ostream* os) { *os << e.name; }

class LocalSearchJobShopSolveTest : public ApiTest,
                                    public ::testing::WithParamInterface<std::tuple<Case, Engines>> {};

TEST_P(LocalSearchJobShopSolveTest, ReachesTheOptimum) {
  const Case& c = std::get<0>(GetParam());
  const Engines engines = std::get<1>(GetParam());
  const jm::Instance& instance = c.instance;
  const std::int64_t optimum = jm::ExactSolver(instance).solve();
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  std::string log;
  vn_set_log_writer(m, appendToLog, &log, 0);
  const jm::Built built = jm::build(m, instance, jm::Formulation::Lists);
  VnAttributes* params = vn_params(m);
  // The callback below stops the solve at the optimum.
  vn_attrs_set_int(params, "timeLimit", kProofAllowance);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_int(params, "seed", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", engines.scheduling);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  StopAtOptimum stop{built.objective, optimum};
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
  EXPECT_EQ(makespan, optimum) << jm::toString(schedule) << log;
  if (engines.scheduling != 0) return;
  // The local search alone found it, over one fixed-duration family per
  // machine that holds a pair of tasks to order.
  EXPECT_EQ(log.find("does not handle"), std::string::npos) << log;
  // One job alone is scheduled by the close; the others need iterations.
  if (c.families == 0) return;
  EXPECT_GT(vn_attrs_get_llong(vn_stats(m), "nbIterations"), 0) << log;
  EXPECT_NE(log.find("[SchedulingFixedFields]"), std::string::npos) << log;
  EXPECT_NE(log.find("- Nb taskFamilies detected: " + std::to_string(c.families) + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" * fixed_duration_task_family = " + std::to_string(c.families) + "\n"), std::string::npos)
      << log;
}

const Engines kEngines[] = {{"BothEngines", 1}, {"LocalSearchAlone", 0}};

INSTANTIATE_TEST_SUITE_P(Instances, LocalSearchJobShopSolveTest,
                         ::testing::Combine(::testing::ValuesIn(cases()), ::testing::ValuesIn(kEngines)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Engines>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace local_search_job_shop_solve_test
}  // namespace vorlan::test
