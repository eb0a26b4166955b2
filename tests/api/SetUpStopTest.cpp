// A solve whose set-up (the search structures every task builds before the
// search starts) takes seconds: many local-search tasks over a wide sum on
// one thread, built one after the other before the first one searches. A
// stop from another thread and the time limit both end the set-up, and the
// host's time ticks keep their period through it.
//
// The figures of how soon the solve returns belong to bench/stop_latency;
// the allowances here only tell a set-up that answers from one that runs to
// its end (a few seconds more on this model): the strong check is that the
// last task was never built.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace set_up_stop_test {

using Clock = std::chrono::steady_clock;

constexpr int kItems = 50000;
// Under a hundredth of a second and about 8 MB each: a few seconds of
// set-up in all, of which a solve ended after one second builds about a
// third (and a gigabyte).
constexpr int kTasks = 400;
// Generous on purpose: the behaviour is that the set-up ends and the ticks
// go on through it; how fast is the benchmark's (bench/LsSetUpBench.cpp,
// bench/stop_latency.cpp), and a loaded two-core machine is slow.
constexpr double kAllowanceSeconds = 10.0;
constexpr auto kNoTickBackstop = std::chrono::seconds(10);

// n booleans, 3 x_i summed under the capacity n, 5 x_i summed and
// maximised: the all-zero start is feasible.
void buildWideSum(VnOptimizer* o) {
  const int three = vn_create_int_constant(o, 3);
  const int five = vn_create_int_constant(o, 5);
  std::vector<int> weighted;
  std::vector<int> valued;
  for (int i = 0; i < kItems; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, three, x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, five, x));
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), kItems);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, kItems)));
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), kItems), VN_OBJECTIVE_MAXIMIZE);
}

// The statistic the last task defines once it is built.
std::string lastTaskStatistic() { return "ls" + std::to_string(kTasks - 1) + ".dag.nbNodes"; }

// What the time ticks saw: when each came, from the call of vn_solve, and
// whether the set-up was still under way.
struct TickLog {
  Clock::time_point solveCalled;
  std::mutex mutex;
  std::condition_variable ticked;
  std::vector<double> seconds;
  std::vector<bool> duringSetUp;
  // The "runningTime" statistic each tick of the set-up read.
  std::vector<int> setUpRunningTimes;

  int setUpTicks() {
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (const bool during : duringSetUp) count += during ? 1 : 0;
    return count;
  }
};

void onTimeTick(VnOptimizer* o, VnCallbackType, void* data) {
  auto* log = static_cast<TickLog*>(data);
  const bool during = !vn_attrs_is_defined(vn_stats(o), lastTaskStatistic().c_str());
  const int runningTime = vn_attrs_get_int(vn_stats(o), "runningTime");
  {
    std::lock_guard<std::mutex> lock(log->mutex);
    if (during) log->setUpRunningTimes.push_back(runningTime);
    log->seconds.push_back(std::chrono::duration<double>(Clock::now() - log->solveCalled).count());
    log->duringSetUp.push_back(during);
  }
  log->ticked.notify_all();
}

enum class Ending {
  StopFromThread,  // vn_stop at the first tick of the set-up past its start
  TimeLimit,       // "timeLimit" 1
};

struct EndingCase {
  const char* label;
  Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.label; }

class SetUpStopTest : public ApiTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(SetUpStopTest, TheSetUpEndsAndTheTicksKeepTheirPeriod) {
  const EndingCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  buildWideSum(o.get());
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  for (const char* engine : {"nlp", "minlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "taskAllocationStrategy", 1);
  vn_attrs_set_int(params, "nbTasks", kTasks);
  vn_attrs_set_int(params, "timeBetweenTicks", 1);
  const int limit = 1;
  if (c.ending == Ending::TimeLimit) vn_attrs_set_int(params, "timeLimit", limit);
  TickLog log;
  vn_add_callback(o.get(), VN_CALLBACK_TIME_TICKED, onTimeTick, &log);
  vn_close(o.get());
  ASSERT_FALSE(vn_check_last_error(nullptr));

  Clock::time_point stopSent = Clock::time_point::max();
  std::thread stopper;
  bool solveReturned = false;
  if (c.ending == Ending::StopFromThread) {
    stopper = std::thread([&] {
      std::unique_lock<std::mutex> lock(log.mutex);
      // Without a tick in the set-up the stop goes anyway, later, so that
      // the solve ends and the test fails on the ticks.
      log.ticked.wait_for(lock, kNoTickBackstop, [&] {
        for (const bool during : log.duringSetUp) {
          if (during) return true;
        }
        return solveReturned;
      });
      if (solveReturned) return;
      stopSent = Clock::now();
      lock.unlock();
      vn_stop(o.get());
    });
  }
  log.solveCalled = Clock::now();
  vn_solve(o.get());
  const Clock::time_point returned = Clock::now();
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    solveReturned = true;
  }
  log.ticked.notify_all();
  if (stopper.joinable()) stopper.join();
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);

  VnAttributes* statistics = vn_stats(o.get());
  EXPECT_FALSE(vn_attrs_is_defined(statistics, lastTaskStatistic().c_str())) << "the set-up ran to its end";
  EXPECT_GE(log.setUpTicks(), 1) << "no tick came during the set-up";
  // The set-up ticks from its first second on, and counts its time.
  for (const int runningTime : log.setUpRunningTimes) EXPECT_GE(runningTime, 1);
  const double total = std::chrono::duration<double>(returned - log.solveCalled).count();
  if (c.ending == Ending::StopFromThread) {
    ASSERT_NE(stopSent, Clock::time_point::max());
    EXPECT_LE(std::chrono::duration<double>(returned - stopSent).count(), kAllowanceSeconds);
  } else {
    EXPECT_LE(total, limit + kAllowanceSeconds);
  }
  // From the call to the first tick past the start, between two ticks, and
  // from the last one to the return: never much more than the period.
  std::vector<double> moments{0.0};
  for (const double s : log.seconds) {
    if (s >= 0.5) moments.push_back(s);
  }
  moments.push_back(total);
  for (std::size_t i = 1; i < moments.size(); ++i) {
    EXPECT_LE(moments[i] - moments[i - 1], 1.0 + kAllowanceSeconds) << "between " << moments[i - 1] << " s and "
                                                                     << moments[i] << " s";
  }
  const VnSolutionStatus status = vn_solution_status(vn_best_solution(o.get()));
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Endings, SetUpStopTest,
                         ::testing::Values(EndingCase{"StopFromThread", Ending::StopFromThread},
                                           EndingCase{"TimeLimit", Ending::TimeLimit}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.label); });

}  // namespace set_up_stop_test
}  // namespace vorlan::test
