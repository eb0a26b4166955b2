// Solves of large models whose set-up (the search structures every task
// builds before it searches) is a good share of the solve: the time limit
// counts from the start of the solve, set-up included, and a stop reaches
// the set-up too. Whatever moment the limit or the stop meets, the solve
// returns with the solver Stopped, its statistics consistent and the best
// solution of the usual rules (here the starting assignment, all zero, is
// feasible).
#include <gtest/gtest.h>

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
namespace local_search_set_up_test {

// About 300,000 expressions in both shapes.
constexpr int kWideItems = 100000;
constexpr int kChainLength = 150000;

// n booleans, 3 x_i and 5 x_i for each, 3 x_i summed under the capacity n,
// 5 x_i summed and maximised.
void buildWideSum(VnOptimizer* o) {
  const int three = vn_create_int_constant(o, 3);
  const int five = vn_create_int_constant(o, 5);
  std::vector<int> weighted;
  std::vector<int> valued;
  for (int i = 0; i < kWideItems; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, three, x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, five, x));
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), kWideItems);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, kWideItems)));
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), kWideItems), VN_OBJECTIVE_MAXIMIZE);
}

// e_0 = x_0, e_i = dist(e_(i-1), x_i) over booleans x_i, e_n maximised: a
// chain as deep as it is long, which the presolve cannot flatten.
void buildChain(VnOptimizer* o) {
  int e = vn_create_expression(o, VN_OPERATOR_BOOL);
  for (int i = 1; i < kChainLength; ++i) {
    e = vn_create_expression_2(o, VN_OPERATOR_DIST, e, vn_create_expression(o, VN_OPERATOR_BOOL));
  }
  vn_add_objective(o, e, VN_OBJECTIVE_MAXIMIZE);
}

enum class Ending {
  TimeLimit,        // a 1-second limit
  StopAtStart,      // vn_stop from the SolveStarted callback, before any set-up
  StopFromThread,   // vn_stop from another thread once the solve has started
};

struct SetUpCase {
  const char* label;
  void (*build)(VnOptimizer*);
  Ending ending;
};

void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.label; }

// The SolveStarted callback: stops the solve itself, or wakes the stopping
// thread.
struct Starter {
  Ending ending = Ending::TimeLimit;
  std::mutex mutex;
  std::condition_variable started;
  bool solveStarted = false;
};

void onSolveStarted(VnOptimizer* o, VnCallbackType, void* data) {
  auto* starter = static_cast<Starter*>(data);
  if (starter->ending == Ending::StopAtStart) vn_stop(o);
  {
    std::lock_guard<std::mutex> lock(starter->mutex);
    starter->solveStarted = true;
  }
  starter->started.notify_all();
}

class LocalSearchSetUpTest : public ApiTest, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(LocalSearchSetUpTest, TheSolveEndsWithConsistentStatistics) {
  const SetUpCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  c.build(o.get());
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 4);
  // Without a limit, only the stop ends the search.
  if (c.ending == Ending::TimeLimit) vn_attrs_set_int(params, "timeLimit", 1);
  Starter starter;
  starter.ending = c.ending;
  vn_add_callback(o.get(), VN_CALLBACK_SOLVE_STARTED, onSolveStarted, &starter);
  vn_close(o.get());
  ASSERT_FALSE(vn_check_last_error(nullptr));

  std::thread stopper;
  if (c.ending == Ending::StopFromThread) {
    stopper = std::thread([&] {
      std::unique_lock<std::mutex> lock(starter.mutex);
      starter.started.wait(lock, [&] { return starter.solveStarted; });
      lock.unlock();
      vn_stop(o.get());
    });
  }
  vn_solve(o.get());
  if (stopper.joinable()) stopper.join();
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);

  VnAttributes* statistics = vn_stats(o.get());
  const std::int64_t iterations = vn_attrs_get_llong(statistics, "nbIterations");
  const std::int64_t moves = vn_attrs_get_llong(statistics, "nbMoves");
  const std::int64_t outcomes = vn_attrs_get_llong(statistics, "nbAcceptedMoves") +
                                vn_attrs_get_llong(statistics, "nbRejectedMoves") +
                                vn_attrs_get_llong(statistics, "nbInfeasibleMoves");
  EXPECT_GE(iterations, 0);
  EXPECT_GE(moves, iterations);
  EXPECT_LE(outcomes, moves);
  EXPECT_LE(vn_attrs_get_llong(statistics, "nbImprovingMoves"), vn_attrs_get_llong(statistics, "nbAcceptedMoves"));
  const VnSolutionStatus status = vn_solution_status(vn_best_solution(o.get()));
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
  const int runningTime = vn_attrs_get_int(statistics, "runningTime");
  EXPECT_GE(runningTime, 0);
  if (c.ending == Ending::TimeLimit && status != VN_SOLUTION_STATUS_OPTIMAL) {
    // Only the limit ends a search that proved nothing.
    EXPECT_GE(runningTime, 1);
  }
  if (c.ending == Ending::StopAtStart) {
    // Stopped before any task was built: no search took place.
    EXPECT_EQ(iterations, 0);
    EXPECT_EQ(moves, 0);
    EXPECT_FALSE(vn_attrs_is_defined(statistics, "ls0.dag.nbNodes"));
  }
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(
    LargeModels, LocalSearchSetUpTest,
    ::testing::Values(SetUpCase{"WideSumTimeLimit", buildWideSum, Ending::TimeLimit},
                      SetUpCase{"ChainTimeLimit", buildChain, Ending::TimeLimit},
                      SetUpCase{"WideSumStopAtStart", buildWideSum, Ending::StopAtStart},
                      SetUpCase{"ChainStopAtStart", buildChain, Ending::StopAtStart},
                      SetUpCase{"WideSumStopFromThread", buildWideSum, Ending::StopFromThread},
                      SetUpCase{"ChainStopFromThread", buildChain, Ending::StopFromThread}),
    [](const ::testing::TestParamInfo<SetUpCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vorlan::test
