// The form a model must have when it calls an external function with
// surrogate modeling enabled, as a host meets it through libvorlan.so:
// vn_close refuses every other use of such a function with one message,
// leaves the model in modeling, and a model built with "bb" 0 is not
// checked at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace bb_model_checks_close_test {

// Reads each argument as a double, so it serves calls that mix float and int decisions, and gives
// 0 when the call has no arguments. The tests here judge only whether the model closes, never the
// value returned.
double sumOfArguments(VnOptimizer*, VnArguments* arguments, void*) {
  double total = 0;
  for (int i = 0; i < vn_arguments_count(arguments); ++i) total += vn_arguments_get_double(arguments, i);
  return total;
}

// Reads argument 0 without looking at the count, so a call to it needs at least one argument. The
// one case that uses it passes an int decision in [0, 2], which keeps the result a valid index
// into a table of three entries.
int64_t firstArgument(VnOptimizer*, VnArguments* arguments, void*) { return vn_arguments_get_int(arguments, 0); }

// Appends exactly two values, so slots 0 and 1 are the ones an at over the call may read. Argument
// 0 is read without a check of the count.
void twoValues(VnOptimizer*, VnArguments* arguments, VnArray* result, void*) {
  vn_array_add_double(result, vn_arguments_get_double(arguments, 0));
  vn_array_add_double(result, 1.0);
}

// A model under construction: decisions, surrogate-enabled functions and
// calls made with one optimizer.
struct Builder {
  // Borrowed: the test's OptimizerPtr owns the optimizer and must outlive the builder. The ints
  // passed around below are expression indices of this one optimizer and mean nothing in another.
  VnOptimizer* o;

  int floatDecision(double lo, double hi) {
    return vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, lo),
                                  vn_create_double_constant(o, hi));
  }
  int intDecision(std::int64_t lo, std::int64_t hi) {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
  }
  // Sets the flag on the function's own attributes and hands back the same index, so that creation
  // and marking nest in one expression. It must happen before vn_close, which is where the form of
  // the model is checked.
  int surrogate(int function) {
    vn_attrs_set_bool(vn_expr_attrs(o, function), "surrogateEnabled", true);
    return function;
  }
  int realFunction() { return surrogate(vn_create_double_external_function(o, sumOfArguments, nullptr)); }
  int integerFunction() { return surrogate(vn_create_int_external_function(o, firstArgument, nullptr)); }
  int arrayFunction() { return surrogate(vn_create_double_array_external_function(o, twoValues, nullptr)); }
  // The function is operand 0 and the arguments follow: call(f, {x, y}) passes {f, x, y} with
  // count 3, and call(f, {}) passes {f} with count 1. The vector is taken by value, so the
  // insertion leaves the caller's list alone.
  int call(int function, std::vector<int> arguments) {
    arguments.insert(arguments.begin(), function);
    return vn_create_expression_n(o, VN_OPERATOR_CALL, arguments.data(), static_cast<int>(arguments.size()));
  }
  int node(int op, std::vector<int> operands) {
    return vn_create_expression_n(o, op, operands.data(), static_cast<int>(operands.size()));
  }
  // Adds an objective after those already there instead of replacing them. Cases call it twice to
  // bring a second expression into the model, and the second one then has index 1.
  void minimize(int e) { vn_add_objective(o, e, VN_OBJECTIVE_MINIMIZE); }
};

// One row of the table that both tests walk: the first compares the outcome with the message, the
// second ignores the message and expects every model to close.
struct CheckCase {
  const char* name;
  std::function<void(Builder&)> build;
  std::string message;  // empty: the model closes
};

// The builders capture nothing and reach the model only through their argument, so each can run
// again on a fresh optimizer. Keep new cases free of shared state for the same reason.
std::vector<CheckCase> checkCases() {
  return {
      {"one call as the objective",
       [](Builder& b) { b.minimize(b.call(b.realFunction(), {b.floatDecision(0, 1), b.intDecision(0, 3)})); }, ""},
      {"array slots under constrained comparisons",
       [](Builder& b) {
         const int c = b.call(b.arrayFunction(), {b.floatDecision(0, 1)});
         const int first = b.node(VN_OPERATOR_AT, {c, vn_create_int_constant(b.o, 0)});
         const int second = b.node(VN_OPERATOR_AT, {c, vn_create_int_constant(b.o, 1)});
         // The comparison over slot 1 is itself the constraint, which is what makes it acceptable;
         // slot 0 goes to the objective directly.
         vn_add_constraint(b.o, b.node(VN_OPERATOR_LEQ, {second, vn_create_double_constant(b.o, 4)}));
         b.minimize(first);
       },
       ""},
      {"objectives apart from the call",
       [](Builder& b) {
         const int x = b.floatDecision(0, 1);
         const int y = b.intDecision(0, 5);
         const int c = b.call(b.realFunction(), {x});
         // The call is compared with a decision here, not with a constant, and that is accepted
         // too. The sum in the objective shares x with the call but does not contain the call, so
         // the rule on sums does not apply.
         vn_add_constraint(b.o, b.node(VN_OPERATOR_GEQ, {c, y}));
         b.minimize(b.node(VN_OPERATOR_SUM, {x, y}));
       },
       ""},
      {"two surrogate functions, one called",
       [](Builder& b) {
         const int f = b.realFunction();
         // Created and marked but never called: its presence alone breaks the rule of exactly one
         // function.
         b.realFunction();
         b.minimize(b.call(f, {b.floatDecision(0, 1)}));
       },
       "The model should have exactly one external function with surrogate modeling"},
      {"no call at all",
       [](Builder& b) {
         b.realFunction();
         b.minimize(b.floatDecision(0, 1));
       },
       // Without a call the presolve graph holds nothing to check.
       ""},
      {"a function called twice",
       [](Builder& b) {
         const int f = b.realFunction();
         const int x = b.floatDecision(0, 1);
         b.minimize(b.call(f, {x}));
         // The second call has the same function and the same argument as the first, yet it is a
         // separate call expression and counts as another call.
         vn_add_constraint(b.o, b.node(VN_OPERATOR_LEQ, {b.call(f, {x}), vn_create_double_constant(b.o, 3)}));
       },
       "External function with surrogate modeling should be called exactly once"},
      {"the call inside a sum",
       [](Builder& b) {
         const int x = b.floatDecision(0, 1);
         b.minimize(b.node(VN_OPERATOR_SUM, {b.call(b.realFunction(), {x}), x}));
       },
       "Operator of type sum cannot currently contains a call."},
      {"an unconstrained comparison",
       [](Builder& b) {
         const int c = b.call(b.realFunction(), {b.floatDecision(0, 1)});
         b.minimize(c);
         b.minimize(b.node(VN_OPERATOR_GEQ, {c, vn_create_double_constant(b.o, 2)}));
       },
       "Operator geq containing the call must be directly constrained."},
      {"at with a decision index",
       [](Builder& b) {
         const int k = b.intDecision(0, 1);
         // k is a legal int argument of the call, so the only fault left in this model is its use
         // as the index in the next line.
         const int c = b.call(b.arrayFunction(), {b.floatDecision(0, 1), k});
         b.minimize(b.node(VN_OPERATOR_AT, {c, k}));
       },
       "The index of the at operator used on the call must be a constant value."},
      {"at over something else than the call",
       [](Builder& b) {
         const std::int64_t values[] = {3, 1, 2};
         const int table = vn_create_int_const_array(b.o, values, 3);
         const int c = b.call(b.integerFunction(), {b.intDecision(0, 2)});
         // The roles are swapped against the accepted form: the call supplies the index and a
         // constant table is the array.
         b.minimize(b.node(VN_OPERATOR_AT, {table, c}));
       },
       "Operator at can only be used directly on the call."},
      {"a set decision anywhere",
       [](Builder& b) {
         const int s = b.node(VN_OPERATOR_SET, {vn_create_int_constant(b.o, 4)});
         b.minimize(b.call(b.realFunction(), {b.floatDecision(0, 1)}));
         // The set shares no operand with the call; being in the model is enough for the refusal.
         // The count ties it to an objective.
         b.minimize(b.node(VN_OPERATOR_COUNT, {s}));
       },
       "Surrogate modeling feature is not currently compatible with operator set"},
      {"a list decision anywhere",
       [](Builder& b) {
         b.minimize(b.call(b.realFunction(), {b.floatDecision(0, 1)}));
         const int l = b.node(VN_OPERATOR_LIST, {vn_create_int_constant(b.o, 3)});
         b.minimize(b.node(VN_OPERATOR_COUNT, {l}));
       },
       "Surrogate modeling feature is not currently compatible with operator list"},
      {"an interval decision anywhere",
       [](Builder& b) {
         b.minimize(b.call(b.realFunction(), {b.floatDecision(0, 1)}));
         const int i =
             b.node(VN_OPERATOR_INTERVAL, {vn_create_int_constant(b.o, 0), vn_create_int_constant(b.o, 10)});
         b.minimize(b.node(VN_OPERATOR_LENGTH, {i}));
       },
       "Surrogate modeling feature is not currently compatible with operator interval"},
      {"no decision argument",
       [](Builder& b) {
         b.minimize(b.call(b.realFunction(), {}));
         // Gives the model a decision that is not passed to the call, so the message is about the
         // call's arguments and not about a model without decisions.
         b.minimize(b.floatDecision(0, 1));
       },
       "At least one decision must be passed to the function's call"},
      {"an argument that is no decision",
       [](Builder& b) {
         const int x = b.floatDecision(0, 1);
         // The first argument is a plain decision and valid; the second is computed from that
         // decision, which does not make it one.
         b.minimize(b.call(b.realFunction(), {x, b.node(VN_OPERATOR_SUM, {x, vn_create_double_constant(b.o, 1)})}));
       },
       "Only bool, float and integer variables are accepted as function call arguments when surrogate modeling is "
       "enabled"},
      {"a constant argument",
       [](Builder& b) { b.minimize(b.call(b.realFunction(), {b.floatDecision(0, 1), vn_create_int_constant(b.o, 2)})); },
       "Only bool, float and integer variables are accepted as function call arguments when surrogate modeling is "
       "enabled"},
      // The scan goes in index order: the sum over the call comes before the
      // set, so its message wins.
      {"the first failure in index order wins",
       [](Builder& b) {
         const int x = b.floatDecision(0, 1);
         b.minimize(b.node(VN_OPERATOR_SUM, {b.call(b.realFunction(), {x}), x}));
         // Must stay after the sum: created earlier, the set would have the lower index and its
         // message would be the one reported.
         const int s = b.node(VN_OPERATOR_SET, {vn_create_int_constant(b.o, 4)});
         b.minimize(b.node(VN_OPERATOR_COUNT, {s}));
       },
       "Operator of type sum cannot currently contains a call."},
  };
}

class BbModelChecksCloseTest : public ApiTest {};

TEST_F(BbModelChecksCloseTest, CloseRefusesEveryOtherUseOfASurrogateFunction) {
  for (const CheckCase& c : checkCases()) {
    SCOPED_TRACE(c.name);
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    Builder b{o.get()};
    c.build(b);
    // Shows that building raised no error, so whatever is found after the next line comes from
    // vn_close.
    expectNoError();
    vn_close(o.get());
    if (c.message.empty()) {
      expectNoError();
      EXPECT_TRUE(vn_is_closed(o.get()));
    } else {
      expectError(VN_ERROR_MODEL, c.message, "vn_close");
      EXPECT_FALSE(vn_is_closed(o.get()));
      EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING);
    }
  }
}

// With the engine switched off nothing looks at the form of the model.
TEST_F(BbModelChecksCloseTest, AModelBuiltWithBbZeroIsNotChecked) {
  for (const CheckCase& c : checkCases()) {
    SCOPED_TRACE(c.name);
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    // Set before the case is built, since the switch has to be in place by the time vn_close would
    // check the model.
    vn_attrs_set_int(vn_params(o.get()), "bb", 0);
    Builder b{o.get()};
    c.build(b);
    vn_close(o.get());
    expectNoError();
    EXPECT_TRUE(vn_is_closed(o.get()));
  }
}

// The refused model stays open: the comparison, no longer an objective but
// a constraint, is accepted at the next close.
TEST_F(BbModelChecksCloseTest, TheHostMendsTheModelAndClosesAgain) {
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  Builder b{o.get()};
  const int c = b.call(b.realFunction(), {b.floatDecision(0, 1)});
  b.minimize(c);
  const int comparison = b.node(VN_OPERATOR_GEQ, {c, vn_create_double_constant(o.get(), 2)});
  b.minimize(comparison);
  vn_close(o.get());
  // Only looks for a pending error; the text is covered by the table's unconstrained comparison,
  // which has the same form.
  EXPECT_TRUE(takeLastError().pending);
  // Index 0 is the call and index 1 the comparison, so the call stays as the objective. The
  // comparison's expression outlives its removal as an objective and is reused as the constraint
  // below.
  vn_remove_objective(o.get(), 1);
  vn_add_constraint(o.get(), comparison);
  expectNoError();
  vn_close(o.get());
  expectNoError();
  EXPECT_TRUE(vn_is_closed(o.get()));
}

}  // namespace bb_model_checks_close_test
}  // namespace vorlan::test
