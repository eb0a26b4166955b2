// Which constraints and objectives the warnings pass of vn_close finds able
// to take the undefined value, as a host reads it through libvorlan.so: the
// statistic "nbFailableConstraintsAndObjectives" of a closed model.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace failability_test {

// Both bounds are inclusive, so a range such as -1 to 1 holds zero. The constants are nodes of the
// same optimizer as the decision.
int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
}

int floatDecision(VnOptimizer* o, double lo, double hi) {
  return vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, lo),
                                vn_create_double_constant(o, hi));
}

// Builds the objective into an open model and returns it.
using ObjectiveBuilder = std::function<int(VnOptimizer*)>;

struct FailabilityCase {
  // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* label;
  // Kept as a function because the cases are made before the test body creates the optimizer that
  // the nodes belong to.
  ObjectiveBuilder objective;
  // 0 or 1, as the model has one objective and no constraint.
  std::int64_t failable;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failure would print the raw bytes of the case.
void PrintTo(const FailabilityCase& c, std::ostream* os) { *os << c.label; }

class FailabilityTest : public ApiTest, public ::testing::WithParamInterface<FailabilityCase> {};

// The model is the objective alone, closed with the warnings pass on.
TEST_P(FailabilityTest, TheWarningsPassCountsWhatCanBeUndefined) {
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "warningLevel", 2);
  vn_add_objective(o.get(), GetParam().objective(o.get()), VN_OBJECTIVE_MINIMIZE);
  vn_close(o.get());
  expectNoError();
  // Stops here if the close did not succeed, before the statistic is read.
  ASSERT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "nbFailableConstraintsAndObjectives"), GetParam().failable);
}

ObjectiveBuilder unaryOf(int op, std::int64_t lo, std::int64_t hi) {
  // Captures by value, since the lambda runs after this function has returned.
  return [=](VnOptimizer* o) { return vn_create_expression_1(o, op, intDecision(o, lo, hi)); };
}

// The dividend's and the divisor's ranges.
ObjectiveBuilder binaryOf(int op, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  return [=](VnOptimizer* o) {
    // Named locals create the dividend first, whatever order the compiler evaluates arguments in.
    const int dividend = intDecision(o, a, b);
    const int divisor = intDecision(o, c, d);
    return vn_create_expression_2(o, op, dividend, divisor);
  };
}

// A zero divisor makes a modulo undefined for any dividend, but a division only when the dividend
// is zero too: 1..2 over -1..1 counts 0, while 0..1 over -1..1 can reach 0/0 and counts 1.
INSTANTIATE_TEST_SUITE_P(
    Objectives, FailabilityTest,
    ::testing::Values(
        FailabilityCase{"sqrtOfNonNegative", unaryOf(VN_OPERATOR_SQRT, 0, 4), 0},
        FailabilityCase{"sqrtOfPossiblyNegative", unaryOf(VN_OPERATOR_SQRT, -1, 4), 1},
        FailabilityCase{"sqrtOfNonNegativeFloat",
                        [](VnOptimizer* o) { return vn_create_expression_1(o, VN_OPERATOR_SQRT, floatDecision(o, 0, 4)); },
                        0},
        FailabilityCase{"sqrtOfPossiblyNegativeFloat",
                        [](VnOptimizer* o) {
                          return vn_create_expression_1(o, VN_OPERATOR_SQRT, floatDecision(o, -1, 4));
                        },
                        1},
        FailabilityCase{"moduloByDivisorHoldingZero", binaryOf(VN_OPERATOR_MOD, 0, 7, -3, 5), 1},
        FailabilityCase{"moduloByPositiveDivisor", binaryOf(VN_OPERATOR_MOD, 0, 7, 1, 5), 0},
        FailabilityCase{"divisionOfPositiveByDivisorHoldingZero", binaryOf(VN_OPERATOR_DIV, 1, 2, -1, 1), 0},
        FailabilityCase{"divisionOfZeroByDivisorHoldingZero", binaryOf(VN_OPERATOR_DIV, 0, 1, -1, 1), 1}),
    [](const ::testing::TestParamInfo<FailabilityCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vorlan::test
