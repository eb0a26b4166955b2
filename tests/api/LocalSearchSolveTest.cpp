// Solves run by the local search, as a host sees them through
// libvorlan.so: the lines its tasks and set-up write to the log at each
// verbosity, the final report's iteration count, a stop from another thread
// ending a solve that has no time limit, and a model the local search cannot
// move (a list decision), which closes and solves without any search task.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_solve_test {

constexpr int kItems = 50;

// The whole log of one optimizer.
struct Log {
  std::string text;

  // The number of lines equal to `line`.
  int count(const std::string& line) const {
    std::istringstream in(text);
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
    return n;
  }
};

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<Log*>(data)->text.append(text, static_cast<std::size_t>(length));
}

// A 0/1 knapsack of 50 items, weights and values drawn in [1, 100], the
// capacity half the total weight. Returns the objective.
int buildKnapsack(VnOptimizer* o, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> draw(1, 100);
  std::vector<int> weighted;
  std::vector<int> valued;
  std::int64_t total = 0;
  for (int i = 0; i < kItems; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    const int weight = draw(random);
    total += weight;
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weight), x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, draw(random)), x));
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), kItems);
  const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), kItems);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, total / 2)));
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  return value;
}

class LocalSearchSolveTest : public ApiTest {
protected:
  // A knapsack with its log sent to `log_`, "timeLimit" 1.
  OptimizerPtr knapsackLoggedTo() {
    OptimizerPtr o = createOptimizer();
    buildKnapsack(o.get(), 20240917);
    vn_attrs_set_int(vn_params(o.get()), "timeLimit", 1);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  void closeAndSolve(VnOptimizer* o) {
    vn_close(o);
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(vn_state(o), VN_STATE_STOPPED);
  }

  Log log_;
};

// x + y >= 1 and x + z <= 1 over booleans, with an objective that pulls
// against both: the rules network keeps an or and a nand.
TEST_F(LocalSearchSolveTest, OrsAndNandsOfTwoBooleansGetTheirRules) {
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  const int x = vn_create_expression(m, VN_OPERATOR_BOOL);
  const int y = vn_create_expression(m, VN_OPERATOR_BOOL);
  const int z = vn_create_expression(m, VN_OPERATOR_BOOL);
  const int one = vn_create_int_constant(m, 1);
  const int xy = vn_create_expression_2(m, VN_OPERATOR_SUM, x, y);
  const int xz = vn_create_expression_2(m, VN_OPERATOR_SUM, x, z);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, xy, one));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, xz, one));
  const int zValue = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 3), z);
  const int twoY = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 2), y);
  const int cost = vn_create_expression_2(m, VN_OPERATOR_SUM, x, twoY);
  vn_add_objective(m, vn_create_expression_2(m, VN_OPERATOR_SUB, zValue, cost), VN_OBJECTIVE_MAXIMIZE);
  vn_attrs_set_int(vn_params(m), "timeLimit", 1);
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 2);
  vn_set_log_writer(m, appendToLog, &log_, 0);
  closeAndSolve(m);
  EXPECT_EQ(log_.count("<ls...>   * rule_or = 1"), 1) << log_.text;
  EXPECT_EQ(log_.count("<ls...>   * rule_nand = 1"), 1) << log_.text;
}

class LocalSearchTaskLinesTest : public LocalSearchSolveTest, public ::testing::WithParamInterface<int> {};

TEST_P(LocalSearchTaskLinesTest, EachTaskLogsItsStartAndItsStopOnce) {
  const int threads = GetParam();
  OptimizerPtr o = knapsackLoggedTo();
  vn_attrs_set_int(vn_params(o.get()), "lsVerbosity", 1);
  vn_attrs_set_int(vn_params(o.get()), "nbThreads", threads);
  // Every thread to the local search: the mixed-integer engine would take
  // one of them.
  vn_attrs_set_int(vn_params(o.get()), "minlp", 0);
  closeAndSolve(o.get());
  EXPECT_EQ(log_.count("<ls...> Task started"), threads) << log_.text;
  EXPECT_EQ(log_.count("<ls...> Task stopped"), threads) << log_.text;
}

INSTANTIATE_TEST_SUITE_P(Threads, LocalSearchTaskLinesTest, ::testing::Values(1, 2));

TEST_F(LocalSearchSolveTest, TheTaskLinesStayQuietAtVerbosityZero) {
  OptimizerPtr o = knapsackLoggedTo();
  vn_attrs_set_int(vn_params(o.get()), "lsVerbosity", 0);
  closeAndSolve(o.get());
  EXPECT_EQ(log_.text.find("Task started"), std::string::npos) << log_.text;
  EXPECT_EQ(log_.text.find("Task stopped"), std::string::npos) << log_.text;
}

// Verbosities that add set-up reports to the log, and lines of them.
struct ReportCase {
  const char* label;
  const char* parameter;
  int verbosity;
  std::vector<std::string> lines;  // each must be a whole line of the log
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.label; }

class LocalSearchReportTest : public LocalSearchSolveTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(LocalSearchReportTest, TheLogHoldsTheReport) {
  const ReportCase& c = GetParam();
  OptimizerPtr o = knapsackLoggedTo();
  vn_attrs_set_int(vn_params(o.get()), c.parameter, c.verbosity);
  closeAndSolve(o.get());
  for (const std::string& line : c.lines) {
    EXPECT_EQ(log_.count(line), 1) << "\"" << line << "\" in\n" << log_.text;
  }
}

// The knapsack's 50-term constraint is too large for any rule.
INSTANTIATE_TEST_SUITE_P(
    Verbosities, LocalSearchReportTest,
    ::testing::Values(
        ReportCase{"rules", "lsVerbosity", 2, {"<ls...> [RulesNetworkFixedFields]", "<ls...> - Nb rules detected = 0"}},
        // The smallest "verbosity" that lets messages of level 10 through.
        ReportCase{"kernel", "verbosity", 17, {"Kernel dag statistics:"}}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.label); });

TEST_F(LocalSearchSolveTest, TheFinalReportCountsTheIterationsOfTheSearch) {
  OptimizerPtr o = knapsackLoggedTo();
  // The mixed-integer engine can prove this knapsack optimal before the
  // search's first iteration (on a loaded machine it did): without it the
  // search runs until its time limit or its own proof.
  vn_attrs_set_int(vn_params(o.get()), "minlp", 0);
  closeAndSolve(o.get());
  const std::regex report("(^|\n)([0-9]+) iterations performed in ");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(log_.text, match, report)) << log_.text;
  EXPECT_GT(std::stoll(match[2].str()), 0) << log_.text;
  EXPECT_EQ(std::stoll(match[2].str()), vn_attrs_get_llong(vn_stats(o.get()), "nbIterations"));
}

// What the stop test's threads share: the solve's end and the iteration
// ticks so far (the first comes at iteration 0).
struct StopScene {
  std::mutex mutex;
  std::condition_variable changed;
  int ticks = 0;
  bool solveReturned = false;
};

void noteTick(VnOptimizer*, VnCallbackType, void* data) {
  auto* scene = static_cast<StopScene*>(data);
  {
    std::lock_guard<std::mutex> lock(scene->mutex);
    ++scene->ticks;
  }
  scene->changed.notify_all();
}

// Without a time limit the search runs until the host stops it. Once the
// search has passed 1000 iterations, another thread stops it once; should the
// solve outlive a generous guard, that thread stops it again, so that a lost
// stop fails the test instead of hanging it.
TEST_F(LocalSearchSolveTest, AStopFromAnotherThreadEndsASolveWithoutTimeLimit) {
  OptimizerPtr o = createOptimizer();
  const int value = buildKnapsack(o.get(), 7);
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  // The mixed-integer engine would prove the knapsack optimal and end the
  // solve before the stop.
  vn_attrs_set_int(vn_params(o.get()), "minlp", 0);
  StopScene scene;
  VnCallbackOptions ticks{};
  ticks.iterationBetweenTicks = 1000;
  vn_add_callback_2(o.get(), VN_CALLBACK_ITERATION_TICKED, noteTick, &ticks, &scene);
  vn_close(o.get());

  std::atomic<bool> stopSent{false};
  std::atomic<bool> stopLost{false};
  std::thread stopper([&] {
    std::unique_lock<std::mutex> lock(scene.mutex);
    scene.changed.wait(lock, [&] { return scene.ticks >= 2 || scene.solveReturned; });
    if (scene.solveReturned) return;
    lock.unlock();
    vn_stop(o.get());
    stopSent = true;
    lock.lock();
    if (scene.changed.wait_for(lock, std::chrono::seconds(60), [&] { return scene.solveReturned; })) return;
    stopLost = true;
    while (!scene.solveReturned) {
      lock.unlock();
      vn_stop(o.get());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock.lock();
    }
  });
  vn_solve(o.get());
  {
    std::lock_guard<std::mutex> lock(scene.mutex);
    scene.solveReturned = true;
  }
  scene.changed.notify_all();
  stopper.join();

  expectNoError();
  EXPECT_TRUE(stopSent.load()) << "the solve ended before it was stopped";
  EXPECT_FALSE(stopLost.load()) << "the solve ran on long after the stop";
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
  EXPECT_GE(vn_attrs_get_llong(vn_stats(o.get()), "nbIterations"), 1000);
  VnSolution* solution = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
  EXPECT_GT(vn_solution_int_value(solution, value), 0);
  expectNoError();
}

// count(l) <= 3, maximize count(l), l a list of domain size 5: the local
// search runs a task on the list and fills it up to 3 values.
TEST_F(LocalSearchSolveTest, AModelWithAListDecisionIsSearched) {
  // A permutation of 0 .. 4 whose first item is maximised: the size
  // repairer fills the list, the permutation moves bring 4 to the front.
  OptimizerPtr o = createOptimizer();
  const int list = vn_create_expression_1(o.get(), VN_OPERATOR_LIST, vn_create_int_constant(o.get(), 5));
  const int count = vn_create_expression_1(o.get(), VN_OPERATOR_COUNT, list);
  vn_add_constraint(o.get(),
                    vn_create_expression_2(o.get(), VN_OPERATOR_EQ, count, vn_create_int_constant(o.get(), 5)));
  const int first = vn_create_expression_2(o.get(), VN_OPERATOR_AT, list, vn_create_int_constant(o.get(), 0));
  vn_add_objective(o.get(), first, VN_OBJECTIVE_MAXIMIZE);
  vn_attrs_set_int(vn_params(o.get()), "lsVerbosity", 1);
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", 5);
  vn_attrs_set_int(vn_params(o.get()), "minlp", 0);
  vn_set_log_writer(o.get(), appendToLog, &log_, 0);
  vn_close(o.get());
  vn_set_int_objective_threshold(o.get(), 0, 4);
  vn_solve(o.get());
  EXPECT_EQ(log_.text.find("does not handle"), std::string::npos) << log_.text;
  EXPECT_NE(log_.text.find("Task started"), std::string::npos) << log_.text;
  VnSolution* solution = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
  EXPECT_EQ(vn_solution_int_value(solution, count), 5) << log_.text;
  EXPECT_EQ(vn_solution_int_value(solution, first), 4) << log_.text;
  expectNoError();
}

}  // namespace
}  // namespace vorlan::test
