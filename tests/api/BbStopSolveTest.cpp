// Black-box solves ended by their time limit or by vn_stop from another
// thread, through the C interface: a Rastrigin function behind a
// surrogate-enabled call, with the default inner solves (whose own limits
// run to seconds), on 4 and 2 threads. Every run returns soon after the
// limit or the stop, leaves the optimizer stopped and keeps its best
// solution readable, the host's own value at a point within the box. The
// late returns came in some runs only, so each case runs several times.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/BlackBoxHosts.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace bb_stop_solve_test {

using bb_hosts::Box;
using bb_hosts::CallModel;
using bb_hosts::pointText;
using bb_hosts::RecordingHost;
using Clock = std::chrono::steady_clock;

constexpr int kDimension = 4;
constexpr int kRepetitions = 5;
// A budget the runs never reach within their seconds.
constexpr int kEvaluationLimit = 100000;
constexpr int kTimeLimit = 2;
constexpr auto kStopDelay = std::chrono::milliseconds(1200);
// What a run may take past its limit or its stop: generous, to catch
// hangs only (the figures are measured in the benchmarks).
constexpr auto kAllowance = std::chrono::seconds(10);
// Past this the hang guard stops the solve itself, so that a failing run
// ends.
constexpr auto kHangGuard = std::chrono::seconds(60);

enum class Ending { TimeLimit, Stop };

struct StopCase {
  int threads;
  Ending ending;
  int repetition;  // also the seed
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) {
  return os << c.threads << " threads, " << (c.ending == Ending::TimeLimit ? "time limit" : "vn_stop") << ", run "
            << c.repetition;
}

std::vector<StopCase> allCases() {
  std::vector<StopCase> cases;
  for (const int threads : {4, 2}) {
    for (const Ending ending : {Ending::TimeLimit, Ending::Stop}) {
      for (int r = 0; r < kRepetitions; ++r) cases.push_back({threads, ending, r});
    }
  }
  return cases;
}

class BbStopSolveTest : public ApiTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BbStopSolveTest, ReturnsPromptlyStoppedWithTheBestSolution) {
  const StopCase& c = GetParam();
  RecordingHost host([](const std::vector<double>& x) { return std::vector<double>{bb_hosts::rastrigin(x)}; });
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  const std::vector<Box> boxes(kDimension, Box{-5.12, 5.12, false});
  const CallModel model = bb_hosts::writeCallModel(o, host, boxes, kEvaluationLimit);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "seed", c.repetition);
  vn_attrs_set_int(params, "nbThreads", c.threads);
  vn_attrs_set_int(params, "timeLimit", c.ending == Ending::TimeLimit ? kTimeLimit : 600);
  vn_close(o);
  expectNoError();

  std::atomic<bool> returned{false};
  std::atomic<bool> guardStopped{false};
  const Clock::time_point started = Clock::now();
  Clock::time_point stoppedAt = started + std::chrono::seconds(kTimeLimit);
  std::thread stopper([&] {
    if (c.ending == Ending::Stop) {
      std::this_thread::sleep_for(kStopDelay);
      stoppedAt = Clock::now();
      vn_stop(o);
    }
    while (!returned.load()) {
      if (Clock::now() - started > kHangGuard) {
        guardStopped = true;
        vn_stop(o);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  vn_solve(o);
  const Clock::time_point ended = Clock::now();
  returned = true;
  stopper.join();
  expectNoError();

  EXPECT_FALSE(guardStopped.load()) << "the solve ran on for a minute";
  EXPECT_LT(ended - stoppedAt, kAllowance)
      << "returned " << std::chrono::duration_cast<std::chrono::milliseconds>(ended - stoppedAt).count()
      << " ms after the " << (c.ending == Ending::TimeLimit ? "limit" : "stop");
  EXPECT_EQ(vn_state(o), VN_STATE_STOPPED);
  EXPECT_GT(host.calls(), 1u) << "the engine evaluated nothing before the end";

  VnSolution* solution = vn_best_solution(o);
  ASSERT_NE(solution, nullptr);
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
  const std::vector<double> x = bb_hosts::solutionPoint(solution, model, boxes);
  for (const double v : x) {
    EXPECT_GE(v, -5.12) << pointText(x);
    EXPECT_LE(v, 5.12) << pointText(x);
  }
  EXPECT_NEAR(bb_hosts::readValue(host, solution, model.call), bb_hosts::rastrigin(x), 1e-9) << pointText(x);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Runs, BbStopSolveTest, ::testing::ValuesIn(allCases()));

}  // namespace bb_stop_solve_test
}  // namespace vorlan::test
