// vn_close refuses integer arithmetic that can leave the finite 64-bit
// integers, as a host meets it through libvorlan.so: every sum, difference,
// product, scalar product and distance is bounded from the decisions'
// bounds and the constants, partial sums included, and the first one that
// can escape is named in the error; models whose bounds are merely large
// close as before, and a refused model stays in modeling.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/IntegerTreeOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace integer_overflow_close_test {

// Half of 2^63, so one such value is finite while two of them make 9223372036854775808, two above
// the largest finite integer 9223372036854775806. With kTwo62 - 1 instead, two terms land exactly
// on that largest integer.
constexpr std::int64_t kTwo62 = std::int64_t{1} << 62;
// Nine of these, 9e18, stay below the limit of about 9.22e18; ten of them, 1e19, pass it.
constexpr std::int64_t kE18 = 1000000000000000000;

// The leading parenthesis closes the one opened before the printed expression, so this text
// matches the message from there to its end. The reach comes in as decimal text because values
// such as 1e19 have no std::int64_t form.
std::string tail(const std::string& reach) {
  return ") can overflow: by the bounds of its operands, its evaluation can reach " + reach +
         ", beyond the finite 64-bit integers [-9223372036854775806, 9223372036854775806]. Narrow the bounds of its "
         "operands, or compute it in floats.";
}

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }
// Both bounds are inclusive and are themselves constant expressions of the model. Equal bounds
// give a decision fixed at one value, which the partial sum case relies on.
int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, lo), constant(o, hi));
}
int boolDecision(VnOptimizer* o) { return vn_create_expression(o, VN_OPERATOR_BOOL); }
int times(VnOptimizer* o, std::int64_t c, int x) { return vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, c), x); }
int sumOf(VnOptimizer* o, const std::vector<int>& terms) {
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}
std::vector<int> bools(VnOptimizer* o, int n) {
  std::vector<int> b;
  for (int i = 0; i < n; ++i) b.push_back(boolDecision(o));
  return b;
}
// Keeps the order of xs, which matters since sums are bounded term by term in that order.
std::vector<int> weighted(VnOptimizer* o, std::int64_t w, const std::vector<int>& xs) {
  std::vector<int> terms;
  for (int x : xs) terms.push_back(times(o, w, x));
  return terms;
}

// One row of the table. The builder runs on an optimizer of its own, and whether reach is null
// decides if the close has to succeed or to fail with that exact value.
struct Case {
  const char* label;
  // Builds the expression that is maximized; the one expected to be named
  // gets the name "watched".
  std::function<int(VnOptimizer*)> build;
  const char* reach;  // null: the model closes
};

class IntegerOverflowCloseTest : public ApiTest {};

// Each builder returns the root of its model, and only that root is given a name. A refusal that
// names an inner expression instead therefore fails the prefix check below.
TEST_F(IntegerOverflowCloseTest, TheFirstExpressionThatCanEscapeIsNamed) {
  // The reach is the first value that escapes, not the final total: three items of 2^62 would
  // total 3 * 2^62, but the message reports 2^63, already made by the second term.
  const Case cases[] = {
      {"three items of weight 2^62", [](VnOptimizer* o) { return sumOf(o, weighted(o, kTwo62, bools(o, 3))); },
       "9223372036854775808"},
      {"two items of weight 2^62 reach 2^63", [](VnOptimizer* o) { return sumOf(o, weighted(o, kTwo62, bools(o, 2))); },
       "9223372036854775808"},
      {"two items of weight 2^62 - 1 reach the largest finite integer",
       [](VnOptimizer* o) { return sumOf(o, weighted(o, kTwo62 - 1, bools(o, 2))); }, nullptr},
      {"large bounds with a small coefficient", [](VnOptimizer* o) { return times(o, 3, intDecision(o, -kE18, kE18)); },
       nullptr},
      {"large bounds with a coefficient of ten",
       [](VnOptimizer* o) { return times(o, 10, intDecision(o, -kE18, kE18)); }, "10000000000000000000"},
      {"nine large decisions summed",
       [](VnOptimizer* o) {
         std::vector<int> xs;
         // The upper ends add up to 9e18, which is still finite, so a large bound alone is no
         // ground for a refusal.
         for (int i = 0; i < 9; ++i) xs.push_back(intDecision(o, -kE18, kE18));
         return sumOf(o, xs);
       },
       nullptr},
      {"ten large decisions summed",
       [](VnOptimizer* o) {
         std::vector<int> xs;
         // The tenth term takes the partial sum from 9e18 to 1e19. The lower side escapes to -1e19
         // as well, and the expected text is the positive one.
         for (int i = 0; i < 10; ++i) xs.push_back(intDecision(o, -kE18, kE18));
         return sumOf(o, xs);
       },
       "10000000000000000000"},
      // The total is 2^62, but the evaluator adds in order and the first two
      // terms already make 2^63.
      {"a partial sum escapes while the total fits",
       [](VnOptimizer* o) {
         return sumOf(o, {intDecision(o, kTwo62, kTwo62), intDecision(o, kTwo62, kTwo62),
                          intDecision(o, -kTwo62, -kTwo62)});
       },
       "9223372036854775808"},
      {"a difference",
       [](VnOptimizer* o) {
         // Each operand fits by itself; the extreme pairs the largest left side with the smallest
         // right side, 5e18 - (-5e18) = 1e19.
         return vn_create_expression_2(o, VN_OPERATOR_SUB, intDecision(o, 0, 5 * kE18), intDecision(o, -5 * kE18, 0));
       },
       "10000000000000000000"},
      {"a distance",
       [](VnOptimizer* o) {
         // The reach is negative although a distance is not: it is the inner difference, -5e18 -
         // 5e18 = -1e19, before its absolute value is taken.
         return vn_create_expression_2(o, VN_OPERATOR_DIST, intDecision(o, -5 * kE18, 0), intDecision(o, 0, 5 * kE18));
       },
       "-10000000000000000000"},
      {"a scalar product",
       [](VnOptimizer* o) {
         // Neither product exceeds 2^62, so it is the addition inside the scalar product that
         // escapes.
         const std::int64_t weights[] = {kTwo62, kTwo62};
         const std::vector<int> xs = bools(o, 2);
         return vn_create_expression_2(o, VN_OPERATOR_SCALAR, vn_create_int_const_array(o, weights, 2),
                                       vn_create_expression_n(o, VN_OPERATOR_ARRAY, xs.data(), 2));
       },
       "9223372036854775808"},
      {"a sum over a range with a lambda",
       [](VnOptimizer* o) {
         const std::vector<int> xs = bools(o, 3);
         const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, xs.data(), 3);
         const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
         const int body = times(o, kTwo62, vn_create_expression_2(o, VN_OPERATOR_AT, array, i));
         // The end of the range is exclusive: i takes 0, 1 and 2, the valid positions of the
         // array. The expected reach is all three terms at once, 3 * 2^62 = 13835058055282163712,
         // unlike the sum over listed terms, which stops at the second.
         const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, constant(o, 0), constant(o, 3));
         return vn_create_expression_2(o, VN_OPERATOR_SUM, range,
                                       vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, body));
       },
       "13835058055282163712"},
      {"through max",
       [](VnOptimizer* o) {
         const std::vector<int> xs = bools(o, 3);
         // The maximum is bounded by the larger operand, 2^62, and not by their sum, so the
         // overflow appears only when the third product is added outside.
         const int larger = vn_create_expression_2(o, VN_OPERATOR_MAX, times(o, kTwo62, xs[0]), times(o, kTwo62, xs[1]));
         return sumOf(o, {larger, times(o, kTwo62, xs[2])});
       },
       "9223372036854775808"},
      {"through iif",
       [](VnOptimizer* o) {
         const int b = boolDecision(o);
         // The result may be either branch, which gives the bounds [-1, 2^62]; the product added
         // next brings the upper end to 2^63.
         const int chosen = vn_create_expression_3(o, VN_OPERATOR_IF, b, constant(o, kTwo62), constant(o, -1));
         return sumOf(o, {chosen, times(o, kTwo62, boolDecision(o))});
       },
       "9223372036854775808"},
      {"through at",
       [](VnOptimizer* o) {
         // The bounds of the element come from the table's values, here [-3, 2^62]. The sum uses
         // the same element twice, 2^62 + 2^62.
         const std::int64_t table[] = {-3, kTwo62};
         const int element =
             vn_create_expression_2(o, VN_OPERATOR_AT, vn_create_int_const_array(o, table, 2), intDecision(o, 0, 1));
         return sumOf(o, {element, element});
       },
       "9223372036854775808"},
      {"through min and abs",
       [](VnOptimizer* o) {
         // The bounds are [-2^62, 0] for the minimum, [0, 2^62] for its absolute value, and the
         // sum with x reaches 2^63. No single x attains that, since the absolute value is 0
         // whenever x is positive: bounds treat the operands as independent, and the model is
         // refused all the same.
         const int x = intDecision(o, -kTwo62, kTwo62);
         const int smaller = vn_create_expression_2(o, VN_OPERATOR_MIN, x, constant(o, 0));
         return sumOf(o, {vn_create_expression_1(o, VN_OPERATOR_ABS, smaller), x});
       },
       "9223372036854775808"},
      // x * x would saturate from x = 3037000500 on.
      {"a square",
       [](VnOptimizer* o) {
         // The reach is the square of the upper bound. The lower bound squared,
         // 9223372030926249001, still fits, so a single overflowing point within the bounds is
         // enough.
         const int x = intDecision(o, 3037000499, 3037000501);
         return vn_create_expression_2(o, VN_OPERATOR_PROD, x, x);
       },
       "9223372043074251001"},
      // The remainder is bounded by the divisor as well as by the dividend.
      {"a remainder scaled within the integers",
       [](VnOptimizer* o) {
         // A remainder by 10 is at most 9, and 9 * 1e17 = 9e17 fits. Bounded by the dividend alone
         // it would be 1e18 * 1e17, far outside.
         return times(o, 100000000000000000, vn_create_expression_2(o, VN_OPERATOR_MOD, intDecision(o, 0, kE18),
                                                                    constant(o, 10)));
       },
       nullptr},
      {"a remainder by a divisor range scaled within the integers",
       [](VnOptimizer* o) {
         // The divisor of largest magnitude, -10, limits the remainder to [-9, 9], and the
         // negative dividends make both signs possible.
         return times(o, 100000000000000000, vn_create_expression_2(o, VN_OPERATOR_MOD, intDecision(o, -kE18, kE18),
                                                                    intDecision(o, -10, 3)));
       },
       nullptr},
      {"a remainder by a larger divisor scaled past them",
       [](VnOptimizer* o) {
         // The remainder can be 99, and 99 * 1e17 = 9.9e18 passes the limit.
         return times(o, 100000000000000000, vn_create_expression_2(o, VN_OPERATOR_MOD, intDecision(o, 0, kE18),
                                                                    constant(o, 100)));
       },
       "9900000000000000000"},
      {"a remainder bounded by its dividend, scaled past them",
       [](VnOptimizer* o) {
         // The divisor is far larger than the dividend, so the remainder can be the dividend
         // itself and takes its sign: -95 * 1e17 = -9.5e18.
         return times(o, 100000000000000000, vn_create_expression_2(o, VN_OPERATOR_MOD, intDecision(o, -95, 0),
                                                                    constant(o, kE18)));
       },
       "-9500000000000000000"},
      {"a deliberate infinity is no overflow",
       [](VnOptimizer* o) {
         // The largest std::int64_t lies one above the finite range and stands for infinity, so a
         // sum that contains it is infinite by intent.
         return sumOf(o, {intDecision(o, 0, 10), constant(o, std::numeric_limits<std::int64_t>::max())});
       },
       nullptr},
      {"floats are not bounded here",
       [](VnOptimizer* o) {
         const int lo = vn_create_double_constant(o, -1e300);
         const int hi = vn_create_double_constant(o, 1e300);
         return sumOf(o, {vn_create_expression_2(o, VN_OPERATOR_FLOAT, lo, hi),
                          vn_create_expression_2(o, VN_OPERATOR_FLOAT, lo, hi)});
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new optimizer for each case, because a refused model stays in modeling and a closed one is
    // done with it.
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    const int watched = c.build(o.get());
    vn_expr_set_name(o.get(), watched, "watched");
    vn_add_objective(o.get(), watched, VN_OBJECTIVE_MAXIMIZE);
    // Clears the building calls of blame, so that an error found after the close belongs to the
    // close.
    expectNoError();
    vn_close(o.get());
    if (c.reach == nullptr) {
      expectNoError();
      EXPECT_TRUE(vn_is_closed(o.get()));
      continue;
    }
    const TakenError e = takeLastError();
    // A fatal assertion: the checks below read fields that mean something only for a pending
    // error, and a failure here ends the whole test, later cases included.
    ASSERT_TRUE(e.pending);
    EXPECT_EQ(e.code, VN_ERROR_MODEL);
    EXPECT_EQ(e.function, "vn_close");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The printed expression between prefix and tail is left unchecked.
    EXPECT_EQ(e.message.rfind("watched (", 0), 0u) << e.message;
    const std::string expectedTail = tail(c.reach);
    // The size is compared first, as the unsigned subtraction would wrap on a shorter message and
    // compare would then throw.
    EXPECT_TRUE(e.message.size() > expectedTail.size() &&
                e.message.compare(e.message.size() - expectedTail.size(), expectedTail.size(), expectedTail) == 0)
        << e.message;
    EXPECT_FALSE(vn_is_closed(o.get()));
    EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING);
  }
}

// Three items of 2^62 against the capacity 2^63 - 1: the weight sum of all
// three would saturate to the infinity the capacity is, and pass. The close
// names the weight sum; with weights of 2^61 and a capacity of 2^62 the
// host's model closes and the search takes two items.
TEST_F(IntegerOverflowCloseTest, TheKnapsackIsRefusedAndItsNarrowedFormSolves) {
  for (const bool narrowed : {false, true}) {
    SCOPED_TRACE(narrowed ? "weights 2^61, capacity 2^62" : "weights 2^62, capacity 2^63 - 1");
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    vn_attrs_set_int(vn_params(m), "verbosity", 0);
    vn_attrs_set_int(vn_params(m), "nbThreads", 1);
    // No engine proves this optimum (the MIP facade refuses coefficients of
    // 2^61): the search runs on an iteration budget and keeps its best point.
    vn_attrs_set_llong(vn_params(m), "iterationLimit", 2000);
    const std::vector<int> xs = bools(m, 3);
    // Narrowed, the three weights total 3 * 2^61, about 6.9e18, so every partial sum is finite and
    // the close accepts the row.
    const int load = sumOf(m, weighted(m, narrowed ? kTwo62 / 2 : kTwo62, xs));
    // The narrowed capacity 2^62 holds exactly two weights of 2^61; a third would exceed it.
    const std::int64_t capacity = narrowed ? kTwo62 : std::numeric_limits<std::int64_t>::max();
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, load, constant(m, capacity)));
    const int taken = sumOf(m, xs);
    vn_add_objective(m, taken, VN_OBJECTIVE_MAXIMIZE);
    vn_close(m);
    if (!narrowed) {
      // The sum has no name here, so the message prints its kind and number. Those numbers follow
      // the order of creation: an expression added before the load would change this text.
      expectError(VN_ERROR_MODEL,
                  "sum#7 (sum(prod(4611686018427387904, bool#0()), prod(4611686018427387904, bool#1()), "
                  "prod(4611686018427387904, bool#2()))" +
                      tail("9223372036854775808"),
                  "vn_close");
      EXPECT_FALSE(vn_is_closed(m));
      continue;
    }
    expectNoError();
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    ASSERT_NE(solution, nullptr);
    const VnSolutionStatus status = vn_solution_status(solution);
    // The iteration budget may end the search before any proof, so a feasible status is as good as
    // an optimal one; the values below are fixed either way.
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
    EXPECT_EQ(vn_solution_int_value(solution, taken), 2);
    // Two weights of 2^61 fill the capacity exactly, which also checks that the large value is
    // returned without rounding.
    EXPECT_EQ(vn_solution_int_value(solution, load), kTwo62);
  }
}

// The oracle: random integer trees (IntegerTreeOracle.h); the close must
// refuse a model exactly when some point takes a value beyond the finite
// integers.
TEST_F(IntegerOverflowCloseTest, TheCloseRefusesExactlyTheTreesSomePointOverflows) {
  // Without these counts the test would pass even if the generated trees all fell on one side.
  int refused = 0;
  int accepted = 0;
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    IntegerTree oracle(seed, IntegerTree::Family::Plain);
    oracle.build(o.get(), 3);
    vn_add_objective(o.get(), oracle.expression(oracle.root()), VN_OBJECTIVE_MAXIMIZE);
    expectNoError();
    // The expected answer is worked out from the tree before the close, independently of what the
    // close reports.
    const bool overflows = oracle.someOverflow(oracle.root());
    vn_close(o.get());
    const TakenError e = takeLastError();
    // Not fatal, so one disagreeing seed does not hide the others; the seed and the printed tree
    // are enough to reproduce it.
    EXPECT_EQ(e.pending, overflows) << "seed " << seed << ": " << oracle.describe(oracle.root()) << "\n"
                                    << e.message;
    if (e.pending) {
      EXPECT_EQ(e.code, VN_ERROR_MODEL) << e.message;
      // Searched for anywhere in the message, since the refused expression may be any node of the
      // tree and its reach is not predicted here.
      EXPECT_NE(e.message.find(") can overflow: by the bounds of its operands"), std::string::npos) << e.message;
    }
    (e.pending ? refused : accepted) += 1;
  }
  // Both outcomes are well represented.
  EXPECT_GT(refused, 40);
  EXPECT_GT(accepted, 40);
}

}  // namespace integer_overflow_close_test
}  // namespace vorlan::test
