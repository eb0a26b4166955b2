// vn_stop from another thread while the host closes, solves and reopens,
// through libvorlan.so. Meant for the sanitizer build as much as for the
// plain one: a stop must never reach freed memory, whenever it comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace stop_test {

class StopTest : public ApiTest {};

TEST_F(StopTest, StopsAtRandomMomentsFromAnotherThreadAreHarmless) {
  constexpr int kRounds = 40;
  constexpr int kStopsPerRound = 12;
  std::mt19937 random(20240612);
  std::uniform_int_distribution<int> delayMicros(0, 400);
  for (int round = 0; round < kRounds; ++round) {
    OptimizerPtr o = createOptimizer();
    buildSmallKnapsack(o.get());
      vn_attrs_set_int(vn_params(o.get()), "timeLimit", 20);
    std::vector<int> delays(kStopsPerRound);
    for (int& d : delays) d = delayMicros(random);

    std::atomic<bool> hostDone{false};
    std::atomic<bool> stopFailed{false};
    std::thread stopper([&] {
      auto stop = [&] {
        vn_stop(o.get());
        if (vn_check_last_error(nullptr)) stopFailed = true;
      };
      for (const int d : delays) {
        std::this_thread::sleep_for(std::chrono::microseconds(d));
        stop();
      }
      while (!hostDone.load()) stop();  // and between and after the host's calls
    });
    vn_close(o.get());
    vn_solve(o.get());
    vn_open(o.get());
    vn_close(o.get());
    vn_solve(o.get());
    hostDone = true;
    stopper.join();

    expectNoError();  // a stop is no failure of the solve
    EXPECT_FALSE(stopFailed.load()) << "round " << round;
    EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED) << "round " << round;
  }
}

}  // namespace
}  // namespace vorlan::test
