// A stop or the time limit on a large pure LP (4,000 rows over a tenth of
// 4,000 floats each: 1.6 million entries, several seconds of CLP's dual
// simplex) read from an LP file, at the default engines, on 1 and 4
// threads. The stop comes 2 s after the solve started running and the
// limit is 1 s: both land while the LP is built, loaded or solved by CLP,
// seconds before its optimum. The solve must end stopped, without the
// LP's optimum, and the polish of the answer, which would rebuild and
// solve the whole LP again after the end, must be cut off and counted so.
// How soon it ends is for bench/LargeMipStopBench.cpp to measure; the
// watchdog only catches a solve that runs on to the LP's optimum and far
// beyond.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveWatch.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace large_lp_stop_test {

constexpr int kSize = 4000;

// The LP of the family: rows sum a_ij x_j <= 5 sum a_ij over a tenth of the
// columns, a_ij in 1-100, x in [0, 10], maximise sum c_j x_j, c_j in 1-100.
std::string writeLargeLp() {
  // One file a process: ctest runs each case in a process of its own, side
  // by side, and one case's removal must not meet another's load.
  const std::string path = ::testing::TempDir() + "/large_lp_stop_test-" + std::to_string(::getpid()) + ".lp";
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return {};
  std::mt19937 random(2);
  std::uniform_int_distribution<int> draw(1, 100);
  std::fprintf(out, "Maximize\n obj:");
  for (int j = 0; j < kSize; ++j) std::fprintf(out, " + %d x%d\n", draw(random), j);
  std::fprintf(out, "Subject To\n");
  std::vector<int> columns(kSize);
  for (int i = 0; i < kSize; ++i) {
    for (int j = 0; j < kSize; ++j) columns[j] = j;
    std::shuffle(columns.begin(), columns.end(), random);
    long long sum = 0;
    std::fprintf(out, " c%d:", i);
    for (int k = 0; k < kSize / 10; ++k) {
      const int a = draw(random);
      sum += a;
      std::fprintf(out, " + %d x%d", a, columns[k]);
    }
    std::fprintf(out, " <= %lld\n", 5 * sum);
  }
  std::fprintf(out, "Bounds\n");
  for (int j = 0; j < kSize; ++j) std::fprintf(out, " 0 <= x%d <= 10\n", j);
  std::fprintf(out, "End\n");
  std::fclose(out);
  return path;
}

long long statistic(VnOptimizer* o, const char* name) {
  VnAttributes* stats = vn_stats(o);
  return vn_attrs_is_defined(stats, name) ? static_cast<long long>(vn_attrs_get_llong(stats, name)) : -1;
}

struct Cell {
  int threads;
  bool stop;  // vn_stop 2 s after the solve runs; else "timeLimit" 1
};

class LargeLpStopTest : public ApiTest, public ::testing::WithParamInterface<Cell> {
protected:
  static void SetUpTestSuite() { path_ = writeLargeLp(); }
  static void TearDownTestSuite() { std::remove(path_.c_str()); }
  static std::string path_;
};

std::string LargeLpStopTest::path_;

TEST_P(LargeLpStopTest, EndsStoppedWithThePolishCutOff) {
  const Cell cell = GetParam();
  ASSERT_FALSE(path_.empty());
  const std::string name = std::to_string(cell.threads) + (cell.stop ? " threads, stop" : " threads, limit");
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_bool(vn_params(o.get()), "useAdvancedFormats", true);
  vn_load_environment(o.get(), path_.c_str());
  expectNoError();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", cell.threads);
  vn_attrs_set_int(params, "timeLimit", cell.stop ? 600 : 1);
  if (vn_state(o.get()) == VN_STATE_MODELING) vn_close(o.get());
  {
    Watchdog watchdog(name, std::chrono::seconds(300));
    std::thread stopper;
    std::atomic<bool> returned{false};
    if (cell.stop) {
      stopper = std::thread([&] {
        while (!returned && vn_state(o.get()) != VN_STATE_RUNNING) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto at = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!returned && std::chrono::steady_clock::now() < at) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!returned) vn_stop(o.get());
      });
    }
    vn_solve(o.get());
    returned = true;
    if (stopper.joinable()) stopper.join();
  }
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED) << name;
  EXPECT_NE(vn_solution_status(vn_best_solution(o.get())), VN_SOLUTION_STATUS_OPTIMAL) << name;
  EXPECT_GE(statistic(o.get(), "minlp.polish.cutOff"), 1) << name;
  EXPECT_EQ(statistic(o.get(), "minlp.polish.published"), 0) << name;
}

INSTANTIATE_TEST_SUITE_P(Cells, LargeLpStopTest,
                         ::testing::Values(Cell{1, false}, Cell{4, false}, Cell{1, true}, Cell{4, true}),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                           return std::to_string(info.param.threads) + (info.param.stop ? "ThreadsStop" : "ThreadsLimit");
                         });

}  // namespace large_lp_stop_test
}  // namespace vorlan::test
