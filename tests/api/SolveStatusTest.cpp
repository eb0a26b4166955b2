// The status of a solved model through the C interface: models whose
// objectives are undefined at some points (no feasible point at all, or a
// feasible point the search must prefer), powers and remainders of
// undefined values. Each row gives the status, the values and the
// objective bounds of the best solution, which must not change when the
// environment is saved and loaded again (the loaded solution is evaluated
// from its decisions alone). Then whether the local search runs on models
// with float decisions, a maximum read from a constant array or an integer
// decision (one warning line when it cannot).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace solve_status_test {

constexpr std::int64_t kUndefinedInt = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMinusInfinityInt = std::numeric_limits<std::int64_t>::min() + 1;
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// What a row builds: the decisions whose values are checked and the
// objectives whose values and bounds are checked.
struct Built {
  std::vector<int> decisions;
  std::vector<int> objectives;
};

struct StatusCase {
  const char* name;
  std::function<Built(VnOptimizer*)> build;
  VnSolutionStatus afterClose;
  VnSolutionStatus afterSolve;
  std::vector<std::int64_t> values;  // of the decisions
  // Of the objectives, as doubles: the value, NaN when it has none.
  std::vector<double> objectiveValues;
  std::vector<double> objectiveBounds;
};

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, lo), constant(o, hi));
}

// x int in [1, 2], minimize 5 % (x % x): x % x is 0 everywhere.
Built remainderByZero(VnOptimizer* o) {
  const int x = intDecision(o, 1, 2);
  const int zero = vn_create_expression_2(o, VN_OPERATOR_MOD, x, x);
  const int objective = vn_create_expression_2(o, VN_OPERATOR_MOD, constant(o, 5), zero);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return {{x}, {objective}};
}

// No decision: minimize round(log(0)).
Built roundedLogOfZero(VnOptimizer* o) {
  const int log = vn_create_expression_1(o, VN_OPERATOR_LOG, constant(o, 0));
  const int objective = vn_create_expression_1(o, VN_OPERATOR_ROUND, log);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return {{}, {objective}};
}

// b bool, minimize b, then maximize -2 % b: b = 0 is better on the first
// objective but leaves the second undefined.
Built secondObjectiveUndefined(VnOptimizer* o) {
  const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
  vn_add_objective(o, b, VN_OBJECTIVE_MINIMIZE);
  const int second = vn_create_expression_2(o, VN_OPERATOR_MOD, constant(o, -2), b);
  vn_add_objective(o, second, VN_OBJECTIVE_MAXIMIZE);
  return {{b}, {b, second}};
}

// x int in [0, 1], b bool, minimize pow(0 % x, 0 - b): at x = 0 the base
// is undefined, and so is the power even with exponent 0.
Built powerOfUndefined(VnOptimizer* o) {
  const int x = intDecision(o, 0, 1);
  const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
  const int base = vn_create_expression_2(o, VN_OPERATOR_MOD, constant(o, 0), x);
  const int exponent = vn_create_expression_2(o, VN_OPERATOR_SUB, constant(o, 0), b);
  const int objective = vn_create_expression_2(o, VN_OPERATOR_POW, base, exponent);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return {{x, b}, {objective}};
}

// x int in [0, 3], maximize {5, -1, 7, 2}[x].
void maximumOfConstantArray(VnOptimizer* o) {
  const int x = intDecision(o, 0, 3);
  const int elements[] = {constant(o, 5), constant(o, -1), constant(o, 7), constant(o, 2)};
  const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, elements, 4);
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_AT, array, x), VN_OBJECTIVE_MAXIMIZE);
}

class SolveStatusTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<StatusCase> {};

// The status, the decision values, the objective values and bounds of the
// best solution of `o`.
void expectSolution(VnOptimizer* o, const Built& built, const StatusCase& c, VnSolutionStatus status) {
  VnSolution* s = vn_best_solution(o);
  EXPECT_EQ(vn_solution_status(s), status);
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    EXPECT_EQ(vn_solution_int_value(s, built.decisions[i]), c.values[i]) << "decision " << i;
  }
  for (std::size_t k = 0; k < c.objectiveValues.size(); ++k) {
    SCOPED_TRACE("objective " + std::to_string(k));
    const int e = built.objectives[k];
    const bool undefined = std::isnan(c.objectiveValues[k]);
    const int index = static_cast<int>(k);
    // The value of an undefined expression is refused by the getters.
    EXPECT_EQ(vn_solution_is_undefined(s, e), undefined);
    EXPECT_EQ(vn_solution_is_violated(s, e), undefined);
    if (vn_expr_type(o, e) == VN_TYPE_DOUBLE) {
      if (!undefined) {
        EXPECT_EQ(vn_solution_double_value(s, e), c.objectiveValues[k]);
      }
      EXPECT_EQ(vn_solution_double_objective_bound(s, index), c.objectiveBounds[k]);
    } else {
      if (!undefined) {
        EXPECT_EQ(vn_solution_int_value(s, e), static_cast<std::int64_t>(c.objectiveValues[k]));
      }
      const std::int64_t bound = vn_solution_int_objective_bound(s, index);
      EXPECT_NE(bound, kUndefinedInt);
      EXPECT_EQ(bound, c.objectiveBounds[k] == -kInfinity ? kMinusInfinityInt
                                                          : static_cast<std::int64_t>(c.objectiveBounds[k]));
    }
  }
}

TEST_P(SolveStatusTest, TheStatusFollowsTheUndefinedObjectivesAndSurvivesASaveAndALoad) {
  const StatusCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  vn_attrs_set_llong(vn_params(o.get()), "iterationLimit", 2000);
  // The expected bounds are those the presolve proves: the mixed-integer
  // engine, which may prove more before the search reaches its iteration
  // limit or not, is off (its claims are checked by the soundness oracle).
  vn_attrs_set_int(vn_params(o.get()), "minlp", 0);
  const Built built = c.build(o.get());
  vn_close(o.get());
  EXPECT_EQ(vn_solution_status(vn_best_solution(o.get())), c.afterClose);
  vn_solve(o.get());
  expectNoError();
  expectSolution(o.get(), built, c, c.afterSolve);

  const std::string path = file("solved.vnb");
  vn_save_environment(o.get(), path.c_str());
  OptimizerPtr loaded = createOptimizer();
  vn_load_environment(loaded.get(), path.c_str());
  expectNoError();
  expectSolution(loaded.get(), built, c, c.afterSolve);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SolveStatusTest,
    ::testing::Values(
        StatusCase{"RemainderByZero", remainderByZero, VN_SOLUTION_STATUS_INFEASIBLE, VN_SOLUTION_STATUS_INFEASIBLE,
                   {1}, {kUndefined}, {0}},
        StatusCase{"RoundedLogOfZero", roundedLogOfZero, VN_SOLUTION_STATUS_INFEASIBLE,
                   VN_SOLUTION_STATUS_INFEASIBLE, {}, {kUndefined}, {-kInfinity}},
        StatusCase{"SecondObjectiveUndefined", secondObjectiveUndefined, VN_SOLUTION_STATUS_INFEASIBLE,
                   VN_SOLUTION_STATUS_FEASIBLE, {1}, {1, 0}, {0, 0}},
        StatusCase{"PowerOfUndefined", powerOfUndefined, VN_SOLUTION_STATUS_INFEASIBLE, VN_SOLUTION_STATUS_OPTIMAL,
                   {1, 0}, {1}, {1}}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// A model the local search cannot run on is still solved (it keeps its
// starting values), and the log says what is not handled, in one line.
struct UnhandledCase {
  const char* name;
  std::function<void(VnOptimizer*)> build;
  // The whole warning line, or "" when the search handles the model.
  std::string warning;
};

// The log lines that start with "Warning: ".
std::vector<std::string> warningLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.rfind("Warning: ", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A float beside an integer: the search has moves whatever the moves on
// floats, so it iterates.
void floatObjective(VnOptimizer* o) {
  const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.5),
                                       vn_create_double_constant(o, 2.5));
  const int y = intDecision(o, 0, 3);
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_1(o, VN_OPERATOR_SQRT, x), y),
                   VN_OBJECTIVE_MAXIMIZE);
}

void floatAndArray(VnOptimizer* o) {
  const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.5),
                                       vn_create_double_constant(o, 2.5));
  const int y = intDecision(o, 0, 1);
  const int elements[] = {x, vn_create_double_constant(o, 4.0)};
  const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, elements, 2);
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_AT, array, y), VN_OBJECTIVE_MAXIMIZE);
}

void integerObjective(VnOptimizer* o) {
  const int x = intDecision(o, 0, 5);
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_PROD, x, x), VN_OBJECTIVE_MAXIMIZE);
}

class UnhandledModelTest : public ApiTest, public ::testing::WithParamInterface<UnhandledCase> {};

TEST_P(UnhandledModelTest, TheSolveNamesWhatTheSearchDoesNotHandleInOneWarningLine) {
  const UnhandledCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_llong(vn_params(o.get()), "iterationLimit", 100);
  // About the local search: the mixed-integer engine, which may prove the
  // optimum before the search moves, is off.
  vn_attrs_set_int(vn_params(o.get()), "minlp", 0);
  c.build(o.get());
  std::string log;
  vn_set_log_writer(o.get(), appendToStringLog, &log, 0);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  const std::vector<std::string> warnings = warningLines(log);
  if (c.warning.empty()) {
    EXPECT_TRUE(warnings.empty()) << log;
    EXPECT_GT(vn_attrs_get_llong(vn_stats(o.get()), "nbIterations"), 0);
  } else {
    ASSERT_EQ(warnings.size(), 1u) << log;
    EXPECT_EQ(warnings[0], c.warning);
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "nbIterations"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, UnhandledModelTest,
    ::testing::Values(
        UnhandledCase{"FloatDecision", floatObjective, ""},
        UnhandledCase{"ConstantArray", maximumOfConstantArray, ""},
        UnhandledCase{"FloatDecisionInArray", floatAndArray, ""},
        UnhandledCase{"IntegerDecision", integerObjective, ""}),
    [](const ::testing::TestParamInfo<UnhandledCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlan::test
