// The close never refutes a model the evaluator accepts: models whose only
// solutions sit where the evaluator's double comparisons are tolerant, or
// where its arithmetic meets an infinity or a signed zero. Each is closed
// (it must not be declared inconsistent) and solved (the search must reach
// the feasible point). A second table reads integer infinities in double
// arithmetic (where they are the numbers -2^63 and 2^63): the close must
// neither refute the model nor publish an objective bound that a decision
// value beats. A third table folds integer infinities into products and
// extrema whose only feasible point the close must keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace presolve_soundness_test {

int dbl(VnOptimizer* o, double v) { return vn_create_double_constant(o, v); }
int op2(VnOptimizer* o, int op, int a, int b) { return vn_create_expression_2(o, op, a, b); }
int op1(VnOptimizer* o, int op, int a) { return vn_create_expression_1(o, op, a); }
int floatDecision(VnOptimizer* o, double lo, double hi) { return op2(o, VN_OPERATOR_FLOAT, dbl(o, lo), dbl(o, hi)); }

// Builds the constraint of a case on the decision x and returns it.
using Builder = std::function<int(VnOptimizer* o, int x)>;

struct SoundnessCase {
  const char* label;
  const char* text;  // the model as a reader would write it
  double lo;         // x float in [lo, hi]
  double hi;
  Builder constraint;
  double solution;  // the smallest x the evaluator accepts, NaN when not asserted
};

void PrintTo(const SoundnessCase& c, std::ostream* os) { *os << c.text; }

const SoundnessCase kCases[] = {
    {"NotNeqWithinTolerance", "!(0 != 1e-7)", 0, 1,
     [](VnOptimizer* o, int) { return op1(o, VN_OPERATOR_NOT, op2(o, VN_OPERATOR_NEQ, dbl(o, 0), dbl(o, 1e-7))); },
     std::numeric_limits<double>::quiet_NaN()},
    {"LeqWithinTolerance", "1e-7 <= 0", 0, 1,
     [](VnOptimizer* o, int) { return op2(o, VN_OPERATOR_LEQ, dbl(o, 1e-7), dbl(o, 0)); },
     std::numeric_limits<double>::quiet_NaN()},
    {"EqWithinTolerance", "1e-7 == 0", 0, 1,
     [](VnOptimizer* o, int) { return op2(o, VN_OPERATOR_EQ, dbl(o, 1e-7), dbl(o, 0)); },
     std::numeric_limits<double>::quiet_NaN()},
    {"GeqWithinTolerance", "0 >= 1e-7", 0, 1,
     [](VnOptimizer* o, int) { return op2(o, VN_OPERATOR_GEQ, dbl(o, 0), dbl(o, 1e-7)); },
     std::numeric_limits<double>::quiet_NaN()},
    {"NotLtWithinTolerance", "!(0 < 1e-7)", 0, 1,
     [](VnOptimizer* o, int) { return op1(o, VN_OPERATOR_NOT, op2(o, VN_OPERATOR_LT, dbl(o, 0), dbl(o, 1e-7))); },
     std::numeric_limits<double>::quiet_NaN()},
    {"NotGtWithinTolerance", "!(1e-7 > 0)", 0, 1,
     [](VnOptimizer* o, int) { return op1(o, VN_OPERATOR_NOT, op2(o, VN_OPERATOR_GT, dbl(o, 1e-7), dbl(o, 0))); },
     std::numeric_limits<double>::quiet_NaN()},
    {"DecisionLeqBelowItsDomain", "x in [1e-7, 1], x <= 0", 1e-7, 1,
     [](VnOptimizer* o, int x) { return op2(o, VN_OPERATOR_LEQ, x, dbl(o, 0)); }, 1e-7},
    {"DecisionEqBelowItsDomain", "x in [1e-7, 1], x == 0", 1e-7, 1,
     [](VnOptimizer* o, int x) { return op2(o, VN_OPERATOR_EQ, x, dbl(o, 0)); }, 1e-7},
    {"DecisionLeqAboveItsEnd", "x in [1, 2], x <= 1 - 1e-6", 1, 2,
     [](VnOptimizer* o, int x) { return op2(o, VN_OPERATOR_LEQ, x, dbl(o, 1 - 1e-6)); }, 1},
    {"DecisionNotGtAtItsEnd", "x in [1, 2], !(x > 1 - 1e-6)", 1, 2,
     [](VnOptimizer* o, int x) {
       return op1(o, VN_OPERATOR_NOT, op2(o, VN_OPERATOR_GT, x, dbl(o, 1 - 1e-6)));
     },
     1},
    // eq widens its tolerance by the largest constant of a sum operand:
    // |0 - (-1.5)| / 1e6 is within it.
    {"EqWithinTheScaleOfASumConstant", "x in [0, 1], z in [-1000001.5, -1000001.5], x == z + 1000000", 0, 1,
     [](VnOptimizer* o, int x) {
       const int z = floatDecision(o, -1000001.5, -1000001.5);
       return op2(o, VN_OPERATOR_EQ, x, op2(o, VN_OPERATOR_SUM, z, dbl(o, 1000000)));
     },
     0},
    {"InverseOfInverseAtZero", "x in [0, 1], 1/(1/x) == 0", 0, 1,
     [](VnOptimizer* o, int x) {
       const int inverse = op2(o, VN_OPERATOR_DIV, dbl(o, 1), x);
       return op2(o, VN_OPERATOR_EQ, op2(o, VN_OPERATOR_DIV, dbl(o, 1), inverse), dbl(o, 0));
     },
     0},
    {"InverseOfNegativeZero", "x in [0, 0], x > 1/(x*-0.5)", 0, 0,
     [](VnOptimizer* o, int x) {
       const int negativeZero = op2(o, VN_OPERATOR_PROD, x, dbl(o, -0.5));
       return op2(o, VN_OPERATOR_GT, x, op2(o, VN_OPERATOR_DIV, dbl(o, 1), negativeZero));
     },
     0},
    {"PowerOfLogAtZero", "x in [0, 1], pow(log(x), 0.5) >= 1", 0, 1,
     [](VnOptimizer* o, int x) {
       const int power = op2(o, VN_OPERATOR_POW, op1(o, VN_OPERATOR_LOG, x), dbl(o, 0.5));
       return op2(o, VN_OPERATOR_GEQ, power, dbl(o, 1));
     },
     0},
};

class PresolveSoundnessTest : public ApiTest, public ::testing::WithParamInterface<SoundnessCase> {};

TEST_P(PresolveSoundnessTest, TheCloseKeepsAndTheSearchFindsTheFeasiblePoint) {
  const SoundnessCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  const int x = floatDecision(o.get(), c.lo, c.hi);
  vn_add_constraint(o.get(), c.constraint(o.get(), x));
  // The feasible points sit at the low end of x's domain, where the search
  // starts.
  vn_add_objective(o.get(), x, VN_OBJECTIVE_MINIMIZE);
  expectNoError();

  vn_close(o.get());
  expectNoError();
  ASSERT_NE(vn_solution_status(vn_best_solution(o.get())), VN_SOLUTION_STATUS_INCONSISTENT) << c.text;

  vn_solve(o.get());
  expectNoError();
  VnSolution* best = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(best);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
      << c.text << ": status " << status;
  if (!std::isnan(c.solution)) {
    EXPECT_EQ(vn_solution_double_value(best, x), c.solution) << c.text;
  }
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Reproducers, PresolveSoundnessTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SoundnessCase>& info) {
                           return std::string(info.param.label);
                         });

int integer(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

constexpr std::int64_t kIntInf = INT64_MAX;

struct InfinityCase {
  const char* label;
  const char* text;
  bool boolean;  // x bool, else x int in [lo, hi]
  std::int64_t lo;
  std::int64_t hi;
  Builder objective;
  VnObjectiveDirection direction;
};

void PrintTo(const InfinityCase& c, std::ostream* os) { *os << c.text; }

const InfinityCase kInfinityCases[] = {
    {"CosOfMinusIntInf", "x bool; minimize x + cos(-intinf)", true, 0, 1,
     [](VnOptimizer* o, int x) { return op2(o, VN_OPERATOR_SUM, x, op1(o, VN_OPERATOR_COS, integer(o, -kIntInf))); },
     VN_OBJECTIVE_MINIMIZE},
    {"DivByIntInf", "x int in [0, 3]; minimize x / intinf", false, 0, 3,
     [](VnOptimizer* o, int x) { return op2(o, VN_OPERATOR_DIV, x, integer(o, kIntInf)); }, VN_OBJECTIVE_MINIMIZE},
    {"DivOfMinusIntInfSum", "x int in [2, 3]; maximize (-intinf - -2) / x", false, 2, 3,
     [](VnOptimizer* o, int x) {
       return op2(o, VN_OPERATOR_DIV, op2(o, VN_OPERATOR_SUB, integer(o, -kIntInf), integer(o, -2)), x);
     },
     VN_OBJECTIVE_MAXIMIZE},
    {"SqrtOfIntInf", "x int in [0, 2]; maximize x * 0.5 + sqrt(intinf)", false, 0, 2,
     [](VnOptimizer* o, int x) {
       return op2(o, VN_OPERATOR_SUM, op2(o, VN_OPERATOR_PROD, x, dbl(o, 0.5)),
                  op1(o, VN_OPERATOR_SQRT, integer(o, kIntInf)));
     },
     VN_OBJECTIVE_MAXIMIZE},
    {"PowOfMinusIntInf", "x int in [1, 3]; minimize pow(-intinf, x)", false, 1, 3,
     [](VnOptimizer* o, int x) { return op2(o, VN_OPERATOR_POW, integer(o, -kIntInf), x); }, VN_OBJECTIVE_MINIMIZE},
    {"DoubleMaxOfIntInf", "x int in [0, 2]; minimize max(x * 1.5, intinf) + 0.5", false, 0, 2,
     [](VnOptimizer* o, int x) {
       const int m = op2(o, VN_OPERATOR_MAX, op2(o, VN_OPERATOR_PROD, x, dbl(o, 1.5)), integer(o, kIntInf));
       return op2(o, VN_OPERATOR_SUM, m, dbl(o, 0.5));
     },
     VN_OBJECTIVE_MINIMIZE},
    // dist takes the infinities as the extreme integers: dist(1, -intinf) is
    // intinf, and dist(1, intinf) the finite 2^63 - 2.
    {"DistanceOfIntInf", "x bool; minimize dist(x, dist(-intinf, x)) + 0.5", true, 0, 1,
     [](VnOptimizer* o, int x) {
       const int d = op2(o, VN_OPERATOR_DIST, x, op2(o, VN_OPERATOR_DIST, integer(o, -kIntInf), x));
       return op2(o, VN_OPERATOR_SUM, d, dbl(o, 0.5));
     },
     VN_OBJECTIVE_MINIMIZE},
    {"ProductOfIntInfAndZero", "x int in [0, 3]; maximize intinf * -x + 0.5", false, 0, 3,
     [](VnOptimizer* o, int x) {
       const int p = op2(o, VN_OPERATOR_PROD, integer(o, kIntInf), op2(o, VN_OPERATOR_PROD, integer(o, -1), x));
       return op2(o, VN_OPERATOR_SUM, p, dbl(o, 0.5));
     },
     VN_OBJECTIVE_MAXIMIZE},
    // -intinf + dist(-intinf, -1) is the finite -1.
    {"SumOfMinusIntInfAndItsDistance", "x int in [-1, 0]; minimize -intinf + dist(-intinf, x) + 0.5", false, -1, 0,
     [](VnOptimizer* o, int x) {
       const int d = op2(o, VN_OPERATOR_DIST, integer(o, -kIntInf), x);
       return op2(o, VN_OPERATOR_SUM, op2(o, VN_OPERATOR_SUM, integer(o, -kIntInf), d), dbl(o, 0.5));
     },
     VN_OBJECTIVE_MINIMIZE},
    // -intinf absorbs x and the finite dist(-intinf, -1); at x = 1 the
    // distance is intinf and the sum undefined.
    {"SumOfMinusIntInfAndAnUnboundedTerm", "x int in [0, 1]; minimize (-intinf + x + dist(-intinf, x - 1)) + 0.5",
     false, 0, 1,
     [](VnOptimizer* o, int x) {
       const int d = op2(o, VN_OPERATOR_DIST, integer(o, -kIntInf), op2(o, VN_OPERATOR_SUB, x, integer(o, 1)));
       const int terms[] = {integer(o, -kIntInf), x, d};
       return op2(o, VN_OPERATOR_SUM, vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 3), dbl(o, 0.5));
     },
     VN_OBJECTIVE_MINIMIZE},
    // The presolve weighs y by the coefficient -intinf, and -intinf * 0 is 0
    // (y keeps its first value 0 while x is enumerated).
    {"DifferenceOfAnInfiniteMultiple", "x int in [0, 1], y bool; maximize (x - intinf * y) + 0.5", false, 0, 1,
     [](VnOptimizer* o, int x) {
       const int y = vn_create_expression(o, VN_OPERATOR_BOOL);
       const int difference = op2(o, VN_OPERATOR_SUB, x, op2(o, VN_OPERATOR_PROD, integer(o, kIntInf), y));
       return op2(o, VN_OPERATOR_SUM, difference, dbl(o, 0.5));
     },
     VN_OBJECTIVE_MAXIMIZE},
    // The inner products saturate: 4 * -intinf is -intinf, (-2 - x) * -intinf
    // is intinf, and its negation -intinf again.
    {"NegatedSaturatedProduct", "x int in [1, 2]; minimize -((-2 - x) * (4 * -intinf)) + 0.5", false, 1, 2,
     [](VnOptimizer* o, int x) {
       const int inner = op2(o, VN_OPERATOR_PROD, op2(o, VN_OPERATOR_SUB, integer(o, -2), x),
                             op2(o, VN_OPERATOR_PROD, integer(o, 4), integer(o, -kIntInf)));
       return op2(o, VN_OPERATOR_SUM, op2(o, VN_OPERATOR_PROD, integer(o, -1), inner), dbl(o, 0.5));
     },
     VN_OBJECTIVE_MINIMIZE},
};

class IntegerInfinityTest : public ApiTest, public ::testing::WithParamInterface<InfinityCase> {};

// The model's own values at every decision value are the oracle: each
// defined one must be allowed by the close and lie on the right side of the
// objective bound it publishes.
TEST_P(IntegerInfinityTest, TheCloseKeepsEveryValueTheEvaluatorGives) {
  const InfinityCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  const int x = c.boolean ? vn_create_expression(o.get(), VN_OPERATOR_BOOL)
                          : op2(o.get(), VN_OPERATOR_INT, integer(o.get(), c.lo), integer(o.get(), c.hi));
  const int objective = c.objective(o.get(), x);
  vn_add_objective(o.get(), objective, c.direction);
  expectNoError();

  vn_close(o.get());
  expectNoError();
  VnSolution* best = vn_best_solution(o.get());
  ASSERT_NE(vn_solution_status(best), VN_SOLUTION_STATUS_INCONSISTENT) << c.text;
  const double bound = vn_solution_double_objective_bound(best, 0);
  int defined = 0;
  for (std::int64_t v = c.lo; v <= c.hi; ++v) {
    vn_solution_set_int_value(best, x, v);
    expectNoError();
    if (vn_solution_is_undefined(best, objective)) continue;
    ++defined;
    const double value = vn_solution_double_value(best, objective);
    if (c.direction == VN_OBJECTIVE_MINIMIZE) {
      EXPECT_GE(value, bound) << c.text << " at x = " << v;
    } else {
      EXPECT_LE(value, bound) << c.text << " at x = " << v;
    }
  }
  EXPECT_GT(defined, 0) << c.text << ": no decision value gives the objective a value";
  expectNoError();

  vn_solution_clear(best);
  vn_solve(o.get());
  expectNoError();
  const VnSolutionStatus status = vn_solution_status(vn_best_solution(o.get()));
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
      << c.text << ": status " << status;
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Reproducers, IntegerInfinityTest, ::testing::ValuesIn(kInfinityCases),
                         [](const ::testing::TestParamInfo<InfinityCase>& info) {
                           return std::string(info.param.label);
                         });

// Models whose only feasible points meet an integer infinity folded by the
// presolve: the close must keep the point, and the objective there (read in
// double arithmetic, intinf as 2^63) is the one the search reaches.
struct Pinned {
  int objective;
  VnObjectiveDirection direction;
  std::vector<std::pair<int, std::int64_t>> point;  // the feasible point
};

struct PinnedCase {
  const char* label;
  const char* text;
  std::function<Pinned(VnOptimizer*)> build;
  double value;  // the objective at the point
};

void PrintTo(const PinnedCase& c, std::ostream* os) { *os << c.text; }

int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return op2(o, VN_OPERATOR_INT, integer(o, lo), integer(o, hi));
}

// -1e-7 * prod(x, intinf, x) with x == 1.
Pinned scaledSquareTimesIntInf(VnOptimizer* o, bool infinityFirst) {
  const int x = intDecision(o, 0, 3);
  vn_add_constraint(o, op2(o, VN_OPERATOR_EQ, x, integer(o, 1)));
  const int inf = integer(o, kIntInf);
  const int first[] = {x, inf, x};
  const int second[] = {inf, x, x};
  const int p = vn_create_expression_n(o, VN_OPERATOR_PROD, infinityFirst ? second : first, 3);
  return {op2(o, VN_OPERATOR_PROD, dbl(o, -1e-7), p), VN_OBJECTIVE_MINIMIZE, {{x, 1}}};
}

// extremum(bound, iif(y, infinity, x)) with y required true.
Pinned extremumOfAChoiceOfIntInf(VnOptimizer* o, bool max) {
  const int y = vn_create_expression(o, VN_OPERATOR_BOOL);
  vn_add_constraint(o, y);
  const int x = intDecision(o, 0, 2);
  const int choice = vn_create_expression_3(o, VN_OPERATOR_IF, y, integer(o, max ? -kIntInf : kIntInf), x);
  const int extremum = op2(o, max ? VN_OPERATOR_MAX : VN_OPERATOR_MIN, dbl(o, max ? -1e300 : 1e300), choice);
  return {extremum, max ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE, {{y, 1}, {x, 0}}};
}

const PinnedCase kPinnedCases[] = {
    {"ScaledSquareTimesIntInf", "x int in [0, 3], x == 1; minimize -1e-7 * prod(x, intinf, x)",
     [](VnOptimizer* o) { return scaledSquareTimesIntInf(o, false); }, -1e-7 * 0x1p63},
    {"ScaledIntInfTimesSquare", "x int in [0, 3], x == 1; minimize -1e-7 * prod(intinf, x, x)",
     [](VnOptimizer* o) { return scaledSquareTimesIntInf(o, true); }, -1e-7 * 0x1p63},
    {"MinOfAChoiceOfIntInf", "y bool, y; x int in [0, 2]; minimize min(1e300, iif(y, intinf, x))",
     [](VnOptimizer* o) { return extremumOfAChoiceOfIntInf(o, false); }, 0x1p63},
    {"MaxOfAChoiceOfMinusIntInf", "y bool, y; x int in [0, 2]; maximize max(-1e300, iif(y, -intinf, x))",
     [](VnOptimizer* o) { return extremumOfAChoiceOfIntInf(o, true); }, -0x1p63},
};

class IntegerInfinityFoldTest : public ApiTest, public ::testing::WithParamInterface<PinnedCase> {};

TEST_P(IntegerInfinityFoldTest, TheCloseKeepsTheFeasiblePointAndTheSearchReachesIt) {
  const PinnedCase& c = GetParam();
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  const Pinned model = c.build(o.get());
  vn_add_objective(o.get(), model.objective, model.direction);
  expectNoError();

  vn_close(o.get());
  expectNoError();
  VnSolution* best = vn_best_solution(o.get());
  ASSERT_NE(vn_solution_status(best), VN_SOLUTION_STATUS_INCONSISTENT) << c.text;
  const double bound = vn_solution_double_objective_bound(best, 0);
  for (const auto& [decision, value] : model.point) vn_solution_set_int_value(best, decision, value);
  expectNoError();
  ASSERT_FALSE(vn_solution_is_undefined(best, model.objective)) << c.text;
  EXPECT_EQ(vn_solution_double_value(best, model.objective), c.value) << c.text;
  if (model.direction == VN_OBJECTIVE_MINIMIZE) {
    EXPECT_GE(c.value, bound) << c.text;
  } else {
    EXPECT_LE(c.value, bound) << c.text;
  }

  vn_solution_clear(best);
  vn_solve(o.get());
  expectNoError();
  best = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(best);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
      << c.text << ": status " << status;
  EXPECT_EQ(vn_solution_double_value(best, model.objective), c.value) << c.text;
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Reproducers, IntegerInfinityFoldTest, ::testing::ValuesIn(kPinnedCases),
                         [](const ::testing::TestParamInfo<PinnedCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace vorlan::test
