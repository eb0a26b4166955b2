// Solves of models that call the host's own functions, run by the local
// search as a host sees them through libvorlan.so: the search evaluates the
// calls on its threads, finds the optimum, and fails the solve with the
// model error code when a function returns what it may not.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_external_solve_test {

// Passes C++ callbacks to a solve as external functions returning integers, doubles or arrays, and
// checks both the optimum and the errors that come back. Each test wraps a callback in a function
// expression, calls it on decisions or a constant, makes the result an objective, then closes and
// solves the model. The callbacks share one atomic call counter, and the fixture collects the log
// in which tests look for signs that the search accepted the model. Tests of failing callbacks
// check for errors after closing as well, which pins the failure on the solve.
constexpr const char* kBoundsMessage = "External function returned a value that wasn't within its bounds.";
constexpr const char* kNanMessage = "External function returned NaN when it wasn't allowed.";

using local_search_solve_support::appendToLog;
using local_search_solve_support::intDecision;

// The number of calls, counted from every search thread.
std::atomic<long> calls{0};

// Over the decision range 0 to 10 the minimum is 0 and is reached only at x = 3, so a test can
// check the decision as well as the objective. A constant 7 gives 16.
int64_t squareDistanceToThree(VnOptimizer*, VnArguments* arguments, void*) {
  // Relaxed ordering is enough, as the counter is only a tally and no other data depends on its
  // order.
  calls.fetch_add(1, std::memory_order_relaxed);
  const int64_t x = vn_arguments_get_int(arguments, 0);
  return (x - 3) * (x - 3);
}

// The argument is still read as an integer; only the result is a double. Such small whole numbers
// are exact in a double, so the test can compare the minimum with 0.0 directly.
double floatSquareDistanceToThree(VnOptimizer*, VnArguments* arguments, void*) {
  calls.fetch_add(1, std::memory_order_relaxed);
  const double x = static_cast<double>(vn_arguments_get_int(arguments, 0));
  return (x - 3) * (x - 3);
}

// (a[0] - 3)^2 + (a[1] - 5)^2 over an array argument, read in place.
int64_t distanceOfPair(VnOptimizer*, VnArguments* arguments, void*) {
  calls.fetch_add(1, std::memory_order_relaxed);
  VnArray* a = vn_arguments_get_array(arguments, 0);
  // Returns a value no valid pair can reach: with both items in 0 to 10 the largest sum is 49 + 25
  // = 74. An argument that arrived in the wrong shape would therefore show up as an objective of
  // 1000 instead of 0.
  if (a == nullptr || vn_array_count(a) != 2) return 1000;
  const int64_t d0 = vn_array_get_int(a, 0) - 3;
  const int64_t d1 = vn_array_get_int(a, 1) - 5;
  return d0 * d0 + d1 * d1;
}

// [x, (x - 4)^2] as an int array and as a double array.
void pairOfInts(VnOptimizer*, VnArguments* arguments, VnArray* result, void*) {
  calls.fetch_add(1, std::memory_order_relaxed);
  const int64_t x = vn_arguments_get_int(arguments, 0);
  // The order of the additions fixes the indices: x lands at 0 and the squared distance at 1,
  // which is the element the test minimises.
  vn_array_add_int(result, x);
  vn_array_add_int(result, (x - 4) * (x - 4));
}
void pairOfDoubles(VnOptimizer*, VnArguments* arguments, VnArray* result, void*) {
  calls.fetch_add(1, std::memory_order_relaxed);
  const double x = static_cast<double>(vn_arguments_get_int(arguments, 0));
  vn_array_add_double(result, x);
  vn_array_add_double(result, (x - 4) * (x - 4));
}

// Asks the running solve to stop on its first call.
int64_t interrupting(VnOptimizer*, VnArguments*, void*) {
  // This text has to match the message the interruption test expects from vn_solve.
  vn_interrupt("the host stops here", nullptr);
  return 0;
}

// Lies outside the bounds 0 to 10 that its test declares, whatever the argument.
int64_t alwaysHundred(VnOptimizer*, VnArguments*, void*) { return 100; }
double alwaysNan(VnOptimizer*, VnArguments*, void*) { return std::numeric_limits<double>::quiet_NaN(); }

// Holds the log as a member so that it outlives the optimizers, which are locals of the test
// bodies and write to it through the pointer given to the log writer.
class LocalSearchExternalSolveTest : public ApiTest {
protected:
  // "timeLimit" 1 with `threads` search threads, the log kept with the
  // kernel statistics.
  OptimizerPtr optimizer(int threads = 1) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "timeLimit", 1);
    vn_attrs_set_int(params, "nbThreads", threads);
    vn_attrs_set_int(params, "verbosity", 17);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    // The counter is global and survives from one test or loop pass to the next, so it is reset
    // before each solve whose calls are to be counted.
    calls = 0;
    return o;
  }

  // The function expression is the first operand of the call and its argument the second. The
  // returned expression can serve as an objective or as an operand of another expression.
  static int call(VnOptimizer* o, int f, int x) {
    const int operands[] = {f, x};
    return vn_create_expression_n(o, VN_OPERATOR_CALL, operands, 2);
  }

  std::string log_;
};

TEST_F(LocalSearchExternalSolveTest, MinimizingAnExternalSquareDistanceToThreeGivesZeroAtThree) {
  // Runs the same model with one search thread and with four; in the second case the callback may
  // be entered from several threads at once, hence the atomic counter.
  for (const int threads : {1, 4}) {
    OptimizerPtr o = optimizer(threads);
    VnOptimizer* m = o.get();
    const int x = intDecision(m, 0, 10);
    const int f = vn_create_int_external_function(m, squareDistanceToThree, nullptr);
    const int objective = call(m, f, x);
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    // These phrases must be absent: a correct optimum alone would not show that the local search
    // had taken the model, calls included.
    EXPECT_EQ(log_.find("Local search does not apply"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
    EXPECT_NE(log_.find("external_eval = 1"), std::string::npos) << log_;
    EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), 0) << threads;
    EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), x), 3) << threads;
    // Only a lower bound is checked, since the number of evaluations depends on how the search
    // proceeds.
    EXPECT_GT(calls.load(), 0);
    // The writer appends, so without this the next pass could find its expected line in the text
    // of the previous one.
    log_.clear();
  }
}

// A model without decisions whose objective calls a host function on a
// constant: nothing folds the call before the search, which has one point
// to evaluate and ends with it, without any limit set.
TEST_F(LocalSearchExternalSolveTest, AModelWithoutDecisionsEndsItsSearchWithItsOnlyPoint) {
  // Bypasses the fixture's helper, which would set a time limit; the counter therefore has to be
  // reset by hand below.
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "nbThreads", 2);
  vn_attrs_set_int(vn_params(m), "verbosity", 0);
  calls = 0;
  const int f = vn_create_int_external_function(m, squareDistanceToThree, nullptr);
  const int objective = call(m, f, vn_create_int_constant(m, 7));
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  // (7 - 3)^2 = 16, the value at the only point.
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), 16);
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "nbIterations"), 0);
  EXPECT_GT(calls.load(), 0);
}

TEST_F(LocalSearchExternalSolveTest, AFloatExternalFunctionIsMinimizedToo) {
  OptimizerPtr o = optimizer();
  VnOptimizer* m = o.get();
  const int x = intDecision(m, 0, 10);
  const int f = vn_create_double_external_function(m, floatSquareDistanceToThree, nullptr);
  const int objective = call(m, f, x);
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(log_.find("Local search does not apply"), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_double_value(vn_best_solution(m), objective), 0.0);
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), x), 3);
}

TEST_F(LocalSearchExternalSolveTest, AnArrayOfDecisionsIsPassedToTheFunction) {
  OptimizerPtr o = optimizer();
  VnOptimizer* m = o.get();
  const int x = intDecision(m, 0, 10);
  const int y = intDecision(m, 0, 10);
  const int items[] = {x, y};
  // Both decisions travel as one array expression, so the callback sees a single argument with two
  // items. The objective reaches 0 only at x = 3 and y = 5, which also shows that the items keep
  // their order.
  const int pair = vn_create_expression_n(m, VN_OPERATOR_ARRAY, items, 2);
  const int f = vn_create_int_external_function(m, distanceOfPair, nullptr);
  const int objective = call(m, f, pair);
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), 0) << log_;
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), x), 3);
  EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), y), 5);
}

TEST_F(LocalSearchExternalSolveTest, AnElementOfAnArrayFunctionsResultIsMinimized) {
  for (const bool doubles : {false, true}) {
    OptimizerPtr o = optimizer();
    VnOptimizer* m = o.get();
    const int x = intDecision(m, 0, 10);
    const int g = doubles ? vn_create_double_array_external_function(m, pairOfDoubles, nullptr)
                          : vn_create_int_array_external_function(m, pairOfInts, nullptr);
    // Picks the squared distance out of the returned array. Reading index 0 by mistake would
    // minimise x itself and end at x = 0 instead of 4.
    const int objective = vn_create_expression_2(m, VN_OPERATOR_AT, call(m, g, x), vn_create_int_constant(m, 1));
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
    EXPECT_NE(log_.find("array_external_eval = 1"), std::string::npos) << log_;
    EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), x), 4) << doubles;
    if (doubles) {
      EXPECT_EQ(vn_solution_double_value(vn_best_solution(m), objective), 0.0);
    } else {
      EXPECT_EQ(vn_solution_int_value(vn_best_solution(m), objective), 0);
    }
    expectNoError();
    log_.clear();
  }
}

TEST_F(LocalSearchExternalSolveTest, AResultOutsideTheFunctionsBoundsFailsTheSolve) {
  OptimizerPtr o = optimizer();
  VnOptimizer* m = o.get();
  const int x = intDecision(m, 0, 10);
  const int f = vn_create_int_external_function(m, alwaysHundred, nullptr);
  // The bounds are attributes of the function expression, not of the call, and are set before the
  // model is closed. The constant result 100 breaks the upper one at the first evaluation.
  vn_attrs_set_llong(vn_expr_attrs(m, f), "intLowerBound", 0);
  vn_attrs_set_llong(vn_expr_attrs(m, f), "intUpperBound", 10);
  vn_add_objective(m, call(m, f, x), VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  vn_solve(m);
  expectError(VN_ERROR_MODEL, kBoundsMessage, "vn_solve");
}

TEST_F(LocalSearchExternalSolveTest, ANanFromAFunctionThatIsNotNanableFailsTheSolve) {
  OptimizerPtr o = optimizer();
  VnOptimizer* m = o.get();
  const int x = intDecision(m, 0, 10);
  const int f = vn_create_double_external_function(m, alwaysNan, nullptr);
  // Declares that the function may not return NaN, which turns the callback's result into a model
  // error during the solve.
  vn_attrs_set_bool(vn_expr_attrs(m, f), "nanable", false);
  vn_add_objective(m, call(m, f, x), VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  vn_solve(m);
  expectError(VN_ERROR_MODEL, kNanMessage, "vn_solve");
}

TEST_F(LocalSearchExternalSolveTest, AnInterruptionFromInsideTheFunctionFailsTheSolveWithItsMessage) {
  OptimizerPtr o = optimizer();
  VnOptimizer* m = o.get();
  const int x = intDecision(m, 0, 10);
  const int f = vn_create_int_external_function(m, interrupting, nullptr);
  vn_add_objective(m, call(m, f, x), VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  vn_solve(m);
  // An interruption has its own error code, distinct from the model error of the two tests above,
  // and carries the callback's text unchanged.
  expectError(VN_ERROR_INTERRUPTED, "the host stops here", "vn_solve");
}

}  // namespace local_search_external_solve_test
}  // namespace vorlan::test
