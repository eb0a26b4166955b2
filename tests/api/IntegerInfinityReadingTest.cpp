// Solves through the C interface of models where an integer infinity
// (INT64_MAX or -INT64_MAX) is an operand of a double-valued expression.
// The model evaluator reads it there as the ordinary number +-2^63, never
// as an IEEE infinity, and the local search must read it the same way:
// otherwise it optimises values that the final check of the solution does
// not find. Each row gives the decision values and the objective value of
// the best solution (as the evaluator computes them) and whether its
// constraints are violated. The status must follow: infeasible with a
// violated constraint, otherwise optimal exactly when the proven bound
// reaches the objective value; the bound must be valid for that value, and
// saving and loading the environment (which evaluates the solution again
// from its decisions) must give the same solution and status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace integer_infinity_reading_test {

constexpr std::int64_t kIntInf = std::numeric_limits<std::int64_t>::max();
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();

// What a row builds: the decisions whose values are checked, its single
// objective and its constraints.
struct Built {
  std::vector<int> decisions;
  int objective = -1;
  VnObjectiveDirection direction = VN_OBJECTIVE_MINIMIZE;
  std::vector<int> constraints;
};

struct ReadingCase {
  const char* name;
  std::function<Built(VnOptimizer*)> build;
  std::vector<std::int64_t> values;  // of the decisions
  double objectiveValue;  // NaN: not checked (an infeasible row)
  std::vector<bool> violated;  // of the constraints
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }
int real(VnOptimizer* o, double v) { return vn_create_double_constant(o, v); }
int boolDecision(VnOptimizer* o) { return vn_create_expression(o, VN_OPERATOR_BOOL); }

Built withObjective(VnOptimizer* o, std::vector<int> decisions, int objective, VnObjectiveDirection direction) {
  vn_add_objective(o, objective, direction);
  return {std::move(decisions), objective, direction, {}};
}

// x0 bool, constraint 1e300 <= intinf, minimize x0: 2^63 is below 1e300,
// so no point is feasible.
Built doubleComparisonWithInfinity(VnOptimizer* o) {
  const int x0 = boolDecision(o);
  const int leq = vn_create_expression_2(o, VN_OPERATOR_LEQ, real(o, 1e300), constant(o, kIntInf));
  vn_add_constraint(o, leq);
  Built built = withObjective(o, {x0}, x0, VN_OBJECTIVE_MINIMIZE);
  built.constraints = {leq};
  return built;
}

// x0 bool, constraint pow(iif(x0, intinf, 5), -1e-7) >= 0.5, maximize x0:
// pow(2^63, -1e-7) is about 0.99999563 (not 0), so x0 = 1 is feasible.
Built powerOfInfinity(VnOptimizer* o) {
  const int x0 = boolDecision(o);
  const int base = vn_create_expression_3(o, VN_OPERATOR_IF, x0, constant(o, kIntInf), constant(o, 5));
  const int power = vn_create_expression_2(o, VN_OPERATOR_POW, base, real(o, -1e-7));
  const int geq = vn_create_expression_2(o, VN_OPERATOR_GEQ, power, real(o, 0.5));
  vn_add_constraint(o, geq);
  Built built = withObjective(o, {x0}, x0, VN_OBJECTIVE_MAXIMIZE);
  built.constraints = {geq};
  return built;
}

// x0 int in [2, 3], maximize (-intinf - -2) / x0: the integer difference
// stays -intinf, read as -2^63 by the division; x0 = 3 is the best.
Built divisionOfMinusInfinity(VnOptimizer* o) {
  const int x0 = vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, 2), constant(o, 3));
  const int difference = vn_create_expression_2(o, VN_OPERATOR_SUB, constant(o, -kIntInf), constant(o, -2));
  const int quotient = vn_create_expression_2(o, VN_OPERATOR_DIV, difference, x0);
  return withObjective(o, {x0}, quotient, VN_OBJECTIVE_MAXIMIZE);
}

int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, lo), constant(o, hi));
}

// x0 int in [1, 3], maximize (-1 * x0 * -intinf) + 0.5: the integer
// product saturates to intinf before the double sum reads it as 2^63.
Built integerProductInADoubleSum(VnOptimizer* o) {
  const int x0 = intDecision(o, 1, 3);
  const int factors[] = {constant(o, -1), x0, constant(o, -kIntInf)};
  const int product = vn_create_expression_n(o, VN_OPERATOR_PROD, factors, 3);
  const int sum = vn_create_expression_2(o, VN_OPERATOR_SUM, product, real(o, 0.5));
  return withObjective(o, {}, sum, VN_OBJECTIVE_MAXIMIZE);
}

// x0 int in [-2, 2], minimize (-1 + 1e-7) * (intinf * x0): the inner
// product saturates (intinf for x0 = 1 and 2) before the double product
// reads it.
Built integerProductInADoubleProduct(VnOptimizer* o) {
  const int x0 = intDecision(o, -2, 2);
  const int scale = vn_create_expression_2(o, VN_OPERATOR_SUM, constant(o, -1), real(o, 1e-7));
  const int inner = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, kIntInf), x0);
  return withObjective(o, {}, vn_create_expression_2(o, VN_OPERATOR_PROD, scale, inner), VN_OBJECTIVE_MINIMIZE);
}

// x0 int in [-1, 0], maximize max(intinf * x0 * -3, [-2, 0, 1][x0]): the
// index -1 is undefined, and at x0 = 0 the infinite weight times 0 is 0.
Built infiniteWeightInAMaximum(VnOptimizer* o) {
  const int x0 = intDecision(o, -1, 0);
  const int factors[] = {constant(o, kIntInf), x0, constant(o, -3)};
  const int product = vn_create_expression_n(o, VN_OPERATOR_PROD, factors, 3);
  const int array = vn_create_expression(o, VN_OPERATOR_ARRAY);
  for (const std::int64_t v : {-2, 0, 1}) vn_expr_add_operand(o, array, constant(o, v));
  const int at = vn_create_expression_2(o, VN_OPERATOR_AT, array, x0);
  return withObjective(o, {x0}, vn_create_expression_2(o, VN_OPERATOR_MAX, product, at), VN_OBJECTIVE_MAXIMIZE);
}

// x0 bool, constraint intinf == dist(x0, intinf), maximize x0: dist(1,
// intinf) is 2^63 - 2, which the search's doubles cannot tell from intinf;
// only x0 = 0 is feasible.
Built distanceJustBelowInfinity(VnOptimizer* o) {
  const int x0 = boolDecision(o);
  const int distance = vn_create_expression_2(o, VN_OPERATOR_DIST, x0, constant(o, kIntInf));
  const int eq = vn_create_expression_2(o, VN_OPERATOR_EQ, constant(o, kIntInf), distance);
  vn_add_constraint(o, eq);
  Built built = withObjective(o, {x0}, x0, VN_OBJECTIVE_MAXIMIZE);
  built.constraints = {eq};
  return built;
}

class IntegerInfinityReadingTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<ReadingCase> {};

// The best solution of `o` holds the row's values, and its status follows
// them and the proven bound; returns the status.
VnSolutionStatus expectSolution(VnOptimizer* o, const Built& built, const ReadingCase& c) {
  VnSolution* s = vn_best_solution(o);
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    EXPECT_EQ(vn_solution_int_value(s, built.decisions[i]), c.values[i]) << "decision " << i;
  }
  bool feasible = true;
  for (std::size_t i = 0; i < c.violated.size(); ++i) {
    EXPECT_EQ(vn_solution_is_violated(s, built.constraints[i]), c.violated[i]) << "constraint " << i;
    feasible = feasible && !c.violated[i];
  }
  const VnSolutionStatus status = vn_solution_status(s);
  if (!std::isnan(c.objectiveValue)) {
    const double value = vn_expr_type(o, built.objective) == VN_TYPE_DOUBLE
                             ? vn_solution_double_value(s, built.objective)
                             : static_cast<double>(vn_solution_int_value(s, built.objective));
    EXPECT_EQ(value, c.objectiveValue);
  }
  if (!feasible) {
    EXPECT_EQ(status, VN_SOLUTION_STATUS_INFEASIBLE);
    return status;
  }
  const double bound = vn_expr_type(o, built.objective) == VN_TYPE_DOUBLE
                           ? vn_solution_double_objective_bound(s, 0)
                           : static_cast<double>(vn_solution_int_objective_bound(s, 0));
  const bool minimize = built.direction == VN_OBJECTIVE_MINIMIZE;
  EXPECT_TRUE(minimize ? bound <= c.objectiveValue : bound >= c.objectiveValue)
      << "bound " << bound << " is not valid for the value " << c.objectiveValue;
  const bool reached = std::fabs(bound - c.objectiveValue) <= 1e-9 * std::fabs(c.objectiveValue);
  EXPECT_EQ(status, reached ? VN_SOLUTION_STATUS_OPTIMAL : VN_SOLUTION_STATUS_FEASIBLE) << "bound " << bound;
  return status;
}

TEST_P(IntegerInfinityReadingTest, TheSearchReadsIntegerInfinitiesAsTheEvaluatorDoes) {
  const ReadingCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  vn_attrs_set_llong(vn_params(o.get()), "iterationLimit", 2000);
  const Built built = c.build(o.get());
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  const VnSolutionStatus solved = expectSolution(o.get(), built, c);

  const std::string path = file("solved.vnb");
  vn_save_environment(o.get(), path.c_str());
  OptimizerPtr loaded = createOptimizer();
  vn_load_environment(loaded.get(), path.c_str());
  expectNoError();
  EXPECT_EQ(expectSolution(loaded.get(), built, c), solved);
}

INSTANTIATE_TEST_SUITE_P(
    Models, IntegerInfinityReadingTest,
    ::testing::Values(
        ReadingCase{"DoubleComparisonWithInfinity", doubleComparisonWithInfinity, {}, kUnchecked, {true}},
        ReadingCase{"PowerOfInfinity", powerOfInfinity, {1}, 1, {false}},
        ReadingCase{"DivisionOfMinusInfinity", divisionOfMinusInfinity, {3}, -kTwoPow63 / 3, {}},
        ReadingCase{"IntegerProductInADoubleSum", integerProductInADoubleSum, {}, kTwoPow63 + 0.5, {}},
        ReadingCase{"IntegerProductInADoubleProduct", integerProductInADoubleProduct, {},
                    (-1.0 + 1e-7) * kTwoPow63, {}},
        ReadingCase{"InfiniteWeightInAMaximum", infiniteWeightInAMaximum, {0}, 0, {}},
        ReadingCase{"DistanceJustBelowInfinity", distanceJustBelowInfinity, {0}, 0, {false}}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// x int in [2, 3], maximize dist(intinf, 4 * x): the best value 2^63 - 9
// has no double of its own (the search's 2^63 would read as intinf). The
// solution must hold the model's exact value, and keep it and its status
// through a save and a load.
class LargeIntegerObjectiveTest : public ScratchFolderApiTest {};

TEST_F(LargeIntegerObjectiveTest, TheSolutionHoldsTheModelsExactValue) {
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  vn_attrs_set_llong(vn_params(o.get()), "iterationLimit", 2000);
  const int x = vn_create_expression_2(o.get(), VN_OPERATOR_INT, constant(o.get(), 2), constant(o.get(), 3));
  const int product = vn_create_expression_2(o.get(), VN_OPERATOR_PROD, x, constant(o.get(), 4));
  const int distance = vn_create_expression_2(o.get(), VN_OPERATOR_DIST, constant(o.get(), kIntInf), product);
  vn_add_objective(o.get(), distance, VN_OBJECTIVE_MAXIMIZE);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  VnSolution* s = vn_best_solution(o.get());
  EXPECT_EQ(vn_solution_int_value(s, x), 2);
  EXPECT_EQ(vn_solution_int_value(s, distance), kIntInf - 8);
  const VnSolutionStatus status = vn_solution_status(s);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;

  const std::string path = file("solved.vnb");
  vn_save_environment(o.get(), path.c_str());
  OptimizerPtr loaded = createOptimizer();
  vn_load_environment(loaded.get(), path.c_str());
  expectNoError();
  VnSolution* reloaded = vn_best_solution(loaded.get());
  EXPECT_EQ(vn_solution_int_value(reloaded, distance), kIntInf - 8);
  EXPECT_EQ(vn_solution_status(reloaded), status);
}

}  // namespace
}  // namespace vorlan::test
