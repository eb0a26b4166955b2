/* The solution functions as a C host calls them: reading the status, the
 * objective bounds and the values of every expression type, setting
 * decisions as an initial solution for the next solve, and the collections
 * and arrays a solution hands out, which are refused once the solution has
 * changed. No engine is built, so vn_solve returns at once and leaves the
 * best solution as the host set it. Every table walks one function family:
 * its main path and each of its refusals with the exact message. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "HostSuite.h"

/* Runs the solution functions against small models and checks each call's returned value together
   with the error it leaves. Most tests share the model that openModel builds, closes and solves.
   Rows name an expression by its role, an index into Model.e, and a switch on the row picks the
   function to call. Rows that run on one open model see the edits of the rows before them, so
   their order matters where decisions are set. The last test builds its own two-decision model and
   reads the log of each solve instead. Every optimizer is deleted by the test that opened it. */
#define COUNT(table) ((int)(sizeof(table) / sizeof((table)[0])))

#define SOLUTION_NULL "Argument solution cannot be null."
#define VALUES_NULL "Argument values cannot be null."
#define NO_EXPRESSION "The given expression does not exist in this instance of Vorlan Optimizer."
#define IN_LAMBDA "This expression belongs to a lambda function and has no value."
/* Used as a printf format by messageFor, so it must keep exactly one int conversion. A table that
   can hold this message has to pass it through messageFor before comparing. */
#define NO_VALUE "Expression %d has no valid value (arithmetic or out of bounds exception)."
#define ONLY_DECISIONS "Only decisions can be set."
#define OUTSIDE_BOUNDS "Cannot set a decision outside of its bounds"
#define NAN_VALUE "Cannot use NaN (Not a Number) as decision value."
/* Expected from the calls that edit a solution, both inside a callback and while the model is
   open. */
#define STOPPED_ONLY \
  "This method is only allowed in state Stopped (the model must be closed and the solver must be stopped)."
/* Expected from the calls that only read a solution. They fail while the model is open but pass
   inside a callback. */
#define PAUSED_OR_STOPPED_ONLY \
  "This method is only allowed in states Paused or Stopped (the model must be closed and the solver must be " \
  "paused or stopped)."
/* Joins adjacent string literals, so both arguments must be literals themselves. TYPE("integer",
   "double") gives "Cannot use this method. Expression of type integer but double was expected." */
#define TYPE(found, expected) "Cannot use this method. Expression of type " found " but " expected " was expected."
#define DETACHED_COLLECTION "This collection is no longer valid: the solution it belongs to has changed."
#define DETACHED_ARRAY "This array is no longer valid: the solution it belongs to has changed."

/* ---- the model ---- */

/* The expressions of the model, by role. */
enum {
  /* The roles index Model.e, which lets static tables name expressions whose real indices are
     known only once openModel has created them. A new role goes before NB_ROLES and needs an
     assignment in openModel. */
  B,         /* bool decision, the only constraint */
  I1,        /* int decision in [3, 8] */
  I2,        /* int decision in [-8, -3] */
  I3,        /* int decision in [-2, 5] */
  F,         /* float decision in [0.5, 2.5], maximised (objective 1) */
  IV,        /* interval decision in [0, 10] */
  OI,        /* optional interval decision in [0, 10] */
  L,         /* list decision of domain size 5 */
  L2,        /* another list of domain size 5 */
  ST,        /* set decision of domain size 5 */
  /* Starts at 3 + 0 = 3, as i1 starts at 3 and i3 at 0. */
  SUM_I,     /* i1 + i3, minimised (objective 0) */
  SUM_F,     /* f + 1.5 */
  ARR,       /* array(i1, i2) */
  FAM,       /* array(l, l2) */
  UNION,     /* union(l, st) */
  /* The array has two elements, so index 5 is out of bounds and the expression has no value. */
  UNDEF_INT, /* at(arr, 5) */
  UNDEF_D,   /* sqrt(-1) */
  /* Its value depends on the lambda's argument, so it has none of its own to read from a solution. */
  BODY,      /* arg + i1, in the lambda of sum(range(0, 3), arg => arg + i1) */
  MISSING,   /* no such expression */
  NB_ROLES
};

/* Owns the optimizer, which closeModel deletes. The solution pointer comes from that optimizer and
   is never released separately, and e holds one expression index per role. */
typedef struct Model {
  VnOptimizer* optimizer;
  VnSolution* solution;
  int e[NB_ROLES];
} Model;

static int constant(VnOptimizer* o, int64_t value) { return vn_create_int_constant(o, value); }

/* Builds the model, closes it and solves it. */
static void openModel(Model* m) {
  /* Operands have to exist before the expressions that use them, so the decisions come first and
     the derived expressions follow. */
  VnOptimizer* o = hostQuietOptimizer();
  int* e = m->e;
  int lambda, argument, sum;
  m->optimizer = o;
  /* The cases read the decisions' starting values: no engine may search,
   * so the local search and the mixed-integer engine are off. */
  vn_attrs_set_int(vn_params(o), "minlp", 0);
  vn_attrs_set_int(vn_params(o), "ls", 0);
  e[B] = vn_create_expression(o, VN_OPERATOR_BOOL);
  /* The starting value of a decision is the one of its domain closest to zero: 3 here, -3 for i2,
     0 for i3 and 0.5 for f. The expected values in the tests rest on this. */
  e[I1] = vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, 3), constant(o, 8));
  e[I2] = vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, -8), constant(o, -3));
  e[I3] = vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, -2), constant(o, 5));
  e[F] = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.5),
                                vn_create_double_constant(o, 2.5));
  e[IV] = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, constant(o, 0), constant(o, 10));
  e[OI] = vn_create_expression_2(o, VN_OPERATOR_OPTIONAL_INTERVAL, constant(o, 0), constant(o, 10));
  e[L] = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(o, 5));
  e[L2] = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(o, 5));
  e[ST] = vn_create_expression_1(o, VN_OPERATOR_SET, constant(o, 5));
  e[SUM_I] = vn_create_expression_2(o, VN_OPERATOR_SUM, e[I1], e[I3]);
  e[SUM_F] = vn_create_expression_2(o, VN_OPERATOR_SUM, e[F], vn_create_double_constant(o, 1.5));
  e[ARR] = vn_create_expression_2(o, VN_OPERATOR_ARRAY, e[I1], e[I2]);
  e[FAM] = vn_create_expression_2(o, VN_OPERATOR_ARRAY, e[L], e[L2]);
  e[UNION] = vn_create_expression_2(o, VN_OPERATOR_UNION, e[L], e[ST]);
  /* Neither this expression nor the square root below is used by a constraint or an objective, so
     being undefined does not keep the solution from becoming feasible. */
  e[UNDEF_INT] = vn_create_expression_2(o, VN_OPERATOR_AT, e[ARR], constant(o, 5));
  e[UNDEF_D] = vn_create_expression_1(o, VN_OPERATOR_SQRT, constant(o, -1));
  /* The lambda is created empty because its body needs the argument first. The argument is then
     added as an operand before the body. */
  lambda = vn_create_expression(o, VN_OPERATOR_LAMBDA_FUNCTION);
  argument = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  e[BODY] = vn_create_expression_2(o, VN_OPERATOR_SUM, argument, e[I1]);
  vn_expr_add_operand(o, lambda, argument);
  vn_expr_add_operand(o, lambda, e[BODY]);
  sum = vn_create_expression_2(o, VN_OPERATOR_SUM,
                               vn_create_expression_2(o, VN_OPERATOR_RANGE, constant(o, 0), constant(o, 3)), lambda);
  /* Puts the lambda to use in the model. With i1 at most 8 the sum stays far below 100, so this
     constraint holds for every choice and b alone decides feasibility. */
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, constant(o, 100)));
  vn_add_constraint(o, e[B]);
  /* The order of these two calls fixes the objective indices: 0 is the integer sum and 1 is the
     float. The bound and gap checks use those numbers. */
  vn_add_objective(o, e[SUM_I], VN_OBJECTIVE_MINIMIZE);
  vn_add_objective(o, e[F], VN_OBJECTIVE_MAXIMIZE);
  /* Far above the number of expressions created here, so no expression has this index. */
  e[MISSING] = 100000;
  vn_close(o);
  vn_solve(o);
  /* Fetched once and used for the whole test, even across later solves and a reopening of the
     model. */
  m->solution = vn_best_solution(o);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK(m->solution != NULL);
}

/* Deletes the optimizer, which is more than vn_close does. The solution and the values it handed
   out must not be used afterwards. */
static void closeModel(Model* m) { vn_delete_optimizer(m->optimizer); }

/* The row's message, with the expression index in place of %d. */
static const char* messageFor(const Model* m, const char* message, int role, char* buffer, size_t size) {
  /* A null message means that no error is expected and passes through, as does a text without a
     placeholder. Otherwise the result lives in the caller's buffer and is valid only as long as
     that is. If e[UNDEF_INT] were 40, the text would begin "Expression 40 has no valid value". */
  if (message == NULL || strstr(message, "%d") == NULL) return message;
  snprintf(buffer, size, message, m->e[role]);
  return buffer;
}

/* ---- reading values ---- */

typedef enum Getter { GET_INT, GET_DOUBLE, GET_INTERVAL, GET_COLLECTION, GET_ARRAY } Getter;

/* Indexed by Getter, so the order must follow the enum. */
static const char* const getterNames[] = {"vn_solution_int_value", "vn_solution_double_value",
                                          "vn_solution_interval_value", "vn_solution_collection_value",
                                          "vn_solution_array_value"};

/* All rows share one model because getters leave the solution as it is. Refused rows check the
   returned value as well as the error: 0 for numbers, start 1 and end 0 for an interval, null for
   a collection or an array. */
static void testValueGetters(void) {
  static const struct {
    const char* label;
    Getter getter;
    int role;
    bool nullSolution;
    /* One double serves every getter. The integers in the table are small, so the casts back to
       integer types are exact. */
    double value;   /* int, double, interval start, collection or array count */
    int64_t end;    /* interval end */
    int code;
    const char* message; /* null: no error */
  } rows[] = {
      {"bool decision", GET_INT, B, false, 0, 0, 0, NULL},
      {"int decision above 0", GET_INT, I1, false, 3, 0, 0, NULL},
      {"int decision below 0", GET_INT, I2, false, -3, 0, 0, NULL},
      {"int decision around 0", GET_INT, I3, false, 0, 0, 0, NULL},
      {"int sum", GET_INT, SUM_I, false, 3, 0, 0, NULL},
      {"double as int", GET_INT, F, false, 0, 0, VN_ERROR_MODEL, TYPE("double", "boolean or integer")},
      {"list as int", GET_INT, L, false, 0, 0, VN_ERROR_MODEL, TYPE("ordered collection", "boolean or integer")},
      {"undefined int", GET_INT, UNDEF_INT, false, 0, 0, VN_ERROR_API, NO_VALUE},
      {"inside a lambda", GET_INT, BODY, false, 0, 0, VN_ERROR_MODEL, IN_LAMBDA},
      {"no such expression", GET_INT, MISSING, false, 0, 0, VN_ERROR_API, NO_EXPRESSION},
      {"int, no solution", GET_INT, I1, true, 0, 0, VN_ERROR_API, SOLUTION_NULL},
      {"float decision", GET_DOUBLE, F, false, 0.5, 0, 0, NULL},
      {"double sum", GET_DOUBLE, SUM_F, false, 2.0, 0, 0, NULL},
      {"int as double", GET_DOUBLE, I1, false, 0.0, 0, VN_ERROR_MODEL, TYPE("integer", "double")},
      {"NaN", GET_DOUBLE, UNDEF_D, false, 0.0, 0, VN_ERROR_API, NO_VALUE},
      {"double, no solution", GET_DOUBLE, F, true, 0.0, 0, VN_ERROR_API, SOLUTION_NULL},
      {"interval decision", GET_INTERVAL, IV, false, 0, 0, 0, NULL},
      {"int as interval", GET_INTERVAL, I1, false, 1, 0, VN_ERROR_MODEL, TYPE("integer", "interval")},
      {"interval, no solution", GET_INTERVAL, IV, true, 1, 0, VN_ERROR_API, SOLUTION_NULL},
      {"list", GET_COLLECTION, L, false, 0, 0, 0, NULL},
      {"set union", GET_COLLECTION, UNION, false, 0, 0, 0, NULL},
      {"int as collection", GET_COLLECTION, I1, false, 0, 0, VN_ERROR_MODEL, TYPE("integer", "collection")},
      {"collection, no solution", GET_COLLECTION, L, true, 0, 0, VN_ERROR_API, SOLUTION_NULL},
      {"int array", GET_ARRAY, ARR, false, 2, 0, 0, NULL},
      {"list array", GET_ARRAY, FAM, false, 2, 0, 0, NULL},
      {"list as array", GET_ARRAY, L, false, 0, 0, VN_ERROR_MODEL,
       TYPE("ordered collection", "array or collection array")},
      {"array in a lambda", GET_ARRAY, BODY, false, 0, 0, VN_ERROR_MODEL, IN_LAMBDA},
      {"array, no such expression", GET_ARRAY, MISSING, false, 0, 0, VN_ERROR_API, NO_EXPRESSION},
      {"array, no solution", GET_ARRAY, ARR, true, 0, 0, VN_ERROR_API, SOLUTION_NULL},
  };
  Model m;
  int r;
  openModel(&m);
  for (r = 0; r < COUNT(rows); ++r) {
    VnSolution* s = rows[r].nullSolution ? NULL : m.solution;
    const int expr = m.e[rows[r].role];
    char text[160];
    /* Worked out before the switch, because the collection and array cases use it to tell whether
       a null handle is expected. */
    const char* message = messageFor(&m, rows[r].message, rows[r].role, text, sizeof text);
    hostCase = rows[r].label;
    switch (rows[r].getter) {
      case GET_INT:
        HOST_CHECK_INT(vn_solution_int_value(s, expr), (int64_t)rows[r].value);
        break;
      case GET_DOUBLE:
        HOST_CHECK_DOUBLE(vn_solution_double_value(s, expr), rows[r].value);
        break;
      case GET_INTERVAL: {
        /* A refused call gives start 1 and end 0, which cannot be mistaken for the starting value
           of the real interval, start 0 and end 0. */
        const VnInterval interval = vn_solution_interval_value(s, expr);
        HOST_CHECK_INT(interval.start, (int64_t)rows[r].value);
        HOST_CHECK_INT(interval.end, rows[r].end);
        break;
      }
      case GET_COLLECTION: {
        VnCollection* collection = vn_solution_collection_value(s, expr);
        /* A handle must come back exactly when the row expects no error. */
        HOST_CHECK(message == NULL ? collection != NULL : collection == NULL);
        /* Counted only when there is a handle, so a refused row makes no second call before its
           error is checked below. The union counts 0 because the list and the set both start
           empty. */
        if (collection != NULL) HOST_CHECK_INT(vn_collection_count(collection), (int)rows[r].value);
        break;
      }
      case GET_ARRAY: {
        VnArray* array = vn_solution_array_value(s, expr);
        /* Same rule as for collections. The count is the number of elements, 2 for both array(i1,
           i2) and array(l, l2), even though the two lists are empty. */
        HOST_CHECK(message == NULL ? array != NULL : array == NULL);
        if (array != NULL) HOST_CHECK_INT(vn_array_count(array), (int)rows[r].value);
        break;
      }
    }
    /* Checked after the value, since the error is the one left by the call in the switch. It must
       be consumed in each row so that it does not reach the next one. */
    HOST_EXPECT_OUTCOME(rows[r].code, message, getterNames[rows[r].getter]);
  }
  closeModel(&m);
}

/* ---- status, objective bounds and gaps, violation ---- */

static void testStatusAndObjectives(void) {
  /* The steps build on each other: the first block needs the untouched starting solution, and
     setting b then makes it feasible for the blocks that follow. */
  Model m;
  openModel(&m);
  /* b is 0: the constraint b is violated. */
  hostCase = "infeasible";
  HOST_CHECK_INT(vn_solution_status(m.solution), VN_SOLUTION_STATUS_INFEASIBLE);
  HOST_CHECK(vn_solution_is_violated(m.solution, m.e[B]));
  /* An infeasible solution has no objective value to compare with the bound, so the gap is
     infinite. */
  HOST_CHECK(isinf(vn_solution_objective_gap(m.solution, 0)));
  /* The proven bounds alone: i1 + i3 >= 3 - 2 on the sum; the maximised
   * float's own upper bound. */
  HOST_CHECK_INT(vn_solution_int_objective_bound(m.solution, 0), 1);
  /* For a maximised objective the bound is an upper one, so it is 2.5 although f itself is at 0.5. */
  HOST_CHECK_DOUBLE(vn_solution_double_objective_bound(m.solution, 1), 2.5);
  HOST_EXPECT_NO_ERROR();

  hostCase = "feasible";
  /* Setting b is enough to turn the status, as the other constraint already holds. No solve is
     needed: the status follows the edit at once. */
  vn_solution_set_int_value(m.solution, m.e[B], 1);
  HOST_CHECK_INT(vn_solution_status(m.solution), VN_SOLUTION_STATUS_FEASIBLE);
  HOST_CHECK(!vn_solution_is_violated(m.solution, m.e[B]));
  /* The distance from value to bound relative to the value: (3 - 1) / 3. */
  HOST_CHECK_DOUBLE(vn_solution_objective_gap(m.solution, 0), 2.0 / 3.0); /* value 3, bound 1 */
  HOST_EXPECT_NO_ERROR();

  hostCase = "violation and definedness";
  /* The sum is 3 and is not a constraint, so it cannot be violated. */
  HOST_CHECK(!vn_solution_is_violated(m.solution, m.e[SUM_I]));
  /* A lambda's body is answered with false and no error by both of these functions, whereas the
     value getters refuse it with IN_LAMBDA. */
  HOST_CHECK(!vn_solution_is_violated(m.solution, m.e[BODY]));
  HOST_CHECK(!vn_solution_is_undefined(m.solution, m.e[BODY]));
  HOST_CHECK(vn_solution_is_undefined(m.solution, m.e[UNDEF_INT]));
  HOST_CHECK(vn_solution_is_undefined(m.solution, m.e[UNDEF_D]));
  /* The array is well defined. Only the access at index 5 is not. */
  HOST_CHECK(!vn_solution_is_undefined(m.solution, m.e[ARR]));
  HOST_EXPECT_NO_ERROR();

  {
    /* Every row here is a refusal, so the error check after the switch is unconditional and each
       function must also return its neutral value. */
    static const struct {
      const char* label;
      int function; /* 0 int bound, 1 double bound, 2 gap, 3 violated, 4 undefined */
      bool nullSolution;
      /* An objective index for functions 0 to 2, and a plain expression index for 3 and 4. It is
         not a role, which is why the missing expression is written out as 100000. */
      int index;
      int code;
      const char* message;
      const char* name;
    } rows[] = {
        {"int bound of a double objective", 0, false, 1, VN_ERROR_MODEL, TYPE("double", "boolean or integer"),
         "vn_solution_int_objective_bound"},
        {"double bound of an int objective", 1, false, 0, VN_ERROR_MODEL, TYPE("integer", "double"),
         "vn_solution_double_objective_bound"},
        {"gap past the end", 2, false, 2, VN_ERROR_API,
         "Objective with index 2 does not exist. Only indices from 0 to 1 are currently allowed.",
         "vn_solution_objective_gap"},
        {"bound at -1", 0, false, -1, VN_ERROR_API,
         "Objective with index -1 does not exist. Only indices from 0 to 1 are currently allowed.",
         "vn_solution_int_objective_bound"},
        {"gap, no solution", 2, true, 0, VN_ERROR_API, SOLUTION_NULL, "vn_solution_objective_gap"},
        {"violated, no such expression", 3, false, 100000, VN_ERROR_API, NO_EXPRESSION, "vn_solution_is_violated"},
        {"undefined, no solution", 4, true, 0, VN_ERROR_API, SOLUTION_NULL, "vn_solution_is_undefined"},
    };
    int r;
    for (r = 0; r < COUNT(rows); ++r) {
      VnSolution* s = rows[r].nullSolution ? NULL : m.solution;
      hostCase = rows[r].label;
      /* A refused call gives 0, 0.0 or false. The default case takes function 4, so a new function
         number needs its own case. */
      switch (rows[r].function) {
        case 0: HOST_CHECK_INT(vn_solution_int_objective_bound(s, rows[r].index), 0); break;
        case 1: HOST_CHECK_DOUBLE(vn_solution_double_objective_bound(s, rows[r].index), 0.0); break;
        case 2: HOST_CHECK_DOUBLE(vn_solution_objective_gap(s, rows[r].index), 0.0); break;
        case 3: HOST_CHECK(!vn_solution_is_violated(s, rows[r].index)); break;
        default: HOST_CHECK(!vn_solution_is_undefined(s, rows[r].index)); break;
      }
      HOST_EXPECT_ERROR_IN(rows[r].code, rows[r].message, rows[r].name);
    }
  }

  hostCase = "status, no solution";
  /* A null solution gives 0 for the status, and the error tells the refusal apart from a real
     status. */
  HOST_CHECK_INT(vn_solution_status(NULL), 0);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, SOLUTION_NULL, "vn_solution_status");
  closeModel(&m);
}

/* ---- setting decisions ---- */

typedef enum Setter { SET_INT, SET_DOUBLE, SET_INTERVAL, COLLECTION_CLEAR, COLLECTION_ADD } Setter;

/* Indexed by Setter, so the order must follow the enum. */
static const char* const setterNames[] = {"vn_solution_set_int_value", "vn_solution_set_double_value",
                                          "vn_solution_set_interval_value", "vn_solution_collection_clear",
                                          "vn_solution_collection_add"};

/* The rows run in order on one solution and the accepted ones stay in force. "add 3 again" fails
   only because "add 3" ran before it, and the values checked after the table are those of the last
   accepted rows. Moving or adding an accepted row can change both. */
static void testSetters(void) {
  static const struct {
    const char* label;
    Setter setter;
    int role;
    bool nullSolution;
    /* For the collection rows this is the element to add. The clearing rows do not use it. */
    double value; /* int, double or interval start */
    /* An end before the start asks for an absent interval. With 5 and 3, the optional interval
       accepts it and the plain one refuses it as out of bounds. */
    int64_t end;  /* interval end */
    int code;
    const char* message;
  } rows[] = {
      {"2 on a bool", SET_INT, B, false, 2, 0, VN_ERROR_MODEL, OUTSIDE_BOUNDS},
      {"1 on a bool", SET_INT, B, false, 1, 0, 0, NULL},
      {"above the bounds", SET_INT, I1, false, 9, 0, VN_ERROR_MODEL, OUTSIDE_BOUNDS},
      {"below the bounds", SET_INT, I2, false, -9, 0, VN_ERROR_MODEL, OUTSIDE_BOUNDS},
      {"upper bound", SET_INT, I1, false, 8, 0, 0, NULL},
      {"lower bound", SET_INT, I2, false, -8, 0, 0, NULL},
      {"a sum", SET_INT, SUM_I, false, 4, 0, VN_ERROR_API, ONLY_DECISIONS},
      {"int on a float", SET_INT, F, false, 1, 0, VN_ERROR_MODEL, TYPE("double", "boolean or integer")},
      {"int in a lambda", SET_INT, BODY, false, 1, 0, VN_ERROR_MODEL, IN_LAMBDA},
      {"int, no such expression", SET_INT, MISSING, false, 1, 0, VN_ERROR_API, NO_EXPRESSION},
      {"int, no solution", SET_INT, I1, true, 4, 0, VN_ERROR_API, SOLUTION_NULL},
      {"double on an int", SET_DOUBLE, I1, false, 4, 0, VN_ERROR_MODEL, TYPE("integer", "double")},
      {"NaN on a sum", SET_DOUBLE, SUM_F, false, NAN, 0, VN_ERROR_MODEL, NAN_VALUE},
      {"NaN on a float", SET_DOUBLE, F, false, NAN, 0, VN_ERROR_MODEL, NAN_VALUE},
      {"double sum", SET_DOUBLE, SUM_F, false, 1.0, 0, VN_ERROR_API, ONLY_DECISIONS},
      {"above a float's bounds", SET_DOUBLE, F, false, 2.75, 0, VN_ERROR_MODEL, OUTSIDE_BOUNDS},
      {"within a float's bounds", SET_DOUBLE, F, false, 1.25, 0, 0, NULL},
      {"double, no solution", SET_DOUBLE, F, true, 1.0, 0, VN_ERROR_API, SOLUTION_NULL},
      {"interval", SET_INTERVAL, IV, false, 2, 5, 0, NULL},
      {"interval before its bounds", SET_INTERVAL, IV, false, -1, 5, VN_ERROR_MODEL, OUTSIDE_BOUNDS},
      {"interval after its bounds", SET_INTERVAL, IV, false, 5, 11, VN_ERROR_MODEL, OUTSIDE_BOUNDS},
      {"absent, not optional", SET_INTERVAL, IV, false, 5, 3, VN_ERROR_MODEL, OUTSIDE_BOUNDS},
      {"absent optional interval", SET_INTERVAL, OI, false, 5, 3, 0, NULL},
      {"interval on an int", SET_INTERVAL, I1, false, 1, 2, VN_ERROR_MODEL, TYPE("integer", "interval")},
      {"interval, no solution", SET_INTERVAL, IV, true, 1, 2, VN_ERROR_API, SOLUTION_NULL},
      {"add 3", COLLECTION_ADD, ST, false, 3, 0, 0, NULL},
      {"add 3 again", COLLECTION_ADD, ST, false, 3, 0, VN_ERROR_MODEL, "Value 3 is already included."},
      {"add 5", COLLECTION_ADD, ST, false, 5, 0, VN_ERROR_MODEL, "Value 5 is out of range (must be in [0..5))."},
      {"add -1", COLLECTION_ADD, L, false, -1, 0, VN_ERROR_MODEL, "Value -1 is out of range (must be in [0..5))."},
      {"add 4 to a list", COLLECTION_ADD, L, false, 4, 0, 0, NULL},
      {"add 0 to a list", COLLECTION_ADD, L, false, 0, 0, 0, NULL},
      {"add to a union", COLLECTION_ADD, UNION, false, 1, 0, VN_ERROR_API, ONLY_DECISIONS},
      {"add to an int", COLLECTION_ADD, I1, false, 1, 0, VN_ERROR_MODEL, TYPE("integer", "collection")},
      {"add, no solution", COLLECTION_ADD, L, true, 1, 0, VN_ERROR_API, SOLUTION_NULL},
      {"clear a list", COLLECTION_CLEAR, L2, false, 0, 0, 0, NULL},
      {"clear an int", COLLECTION_CLEAR, I1, false, 0, 0, VN_ERROR_MODEL, TYPE("integer", "collection")},
      {"clear a union", COLLECTION_CLEAR, UNION, false, 0, 0, VN_ERROR_API, ONLY_DECISIONS},
      {"clear, no such expression", COLLECTION_CLEAR, MISSING, false, 0, 0, VN_ERROR_API, NO_EXPRESSION},
      {"clear, no solution", COLLECTION_CLEAR, L, true, 0, 0, VN_ERROR_API, SOLUTION_NULL},
  };
  Model m;
  int r;
  char text[64];
  VnCollection* list;
  openModel(&m);
  for (r = 0; r < COUNT(rows); ++r) {
    VnSolution* s = rows[r].nullSolution ? NULL : m.solution;
    const int expr = m.e[rows[r].role];
    VnInterval interval;
    hostCase = rows[r].label;
    switch (rows[r].setter) {
      /* Only the rows of integer setters hold integral values: a double
       * row's value (NaN among them) is never converted to an integer. */
      case SET_INT: vn_solution_set_int_value(s, expr, (int64_t)rows[r].value); break;
      case SET_DOUBLE: vn_solution_set_double_value(s, expr, rows[r].value); break;
      case SET_INTERVAL:
        /* Start and end are passed as the row gives them, without putting them in order, so that
           the absent rows reach the function as such. */
        interval.start = (int64_t)rows[r].value;
        interval.end = rows[r].end;
        vn_solution_set_interval_value(s, expr, interval);
        break;
      case COLLECTION_CLEAR: vn_solution_collection_clear(s, expr); break;
      case COLLECTION_ADD: vn_solution_collection_add(s, expr, (int64_t)rows[r].value); break;
    }
    /* The message is compared without messageFor, so this table cannot hold a text with a
       placeholder such as NO_VALUE. */
    HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, setterNames[rows[r].setter]);
  }

  /* What the accepted rows stored, and nothing of the refused ones. */
  hostCase = "values after the table";
  /* Each refused row would have left a visible trace: 2 in b, 9 in i1 or -9 in i2. */
  HOST_CHECK_INT(vn_solution_int_value(m.solution, m.e[B]), 1);
  HOST_CHECK_INT(vn_solution_int_value(m.solution, m.e[I1]), 8);
  HOST_CHECK_INT(vn_solution_int_value(m.solution, m.e[I2]), -8);
  /* Derived expressions follow the edits without a solve: i1 + i3 is 8 + 0, and f + 1.5 below is
     1.25 + 1.5 = 2.75. */
  HOST_CHECK_INT(vn_solution_int_value(m.solution, m.e[SUM_I]), 8);
  HOST_CHECK_DOUBLE(vn_solution_double_value(m.solution, m.e[F]), 1.25);
  HOST_CHECK_DOUBLE(vn_solution_double_value(m.solution, m.e[SUM_F]), 2.75);
  HOST_CHECK_INT(vn_solution_interval_value(m.solution, m.e[IV]).start, 2);
  HOST_CHECK_INT(vn_solution_interval_value(m.solution, m.e[IV]).end, 5);
  /* An absent interval reads as [0, -1). */
  HOST_CHECK_INT(vn_solution_interval_value(m.solution, m.e[OI]).start, 0);
  HOST_CHECK_INT(vn_solution_interval_value(m.solution, m.e[OI]).end, -1);
  /* Kept in a variable because the in-place clear further down is checked through this same
     handle. */
  list = vn_solution_collection_value(m.solution, m.e[L]);
  vn_collection_to_string(list, text, (int)sizeof text);
  HOST_CHECK_TEXT(text, "{ 4, 0 }");
  /* The list gives 4 and 0 in the order they were added, then the set adds its 3. */
  vn_collection_to_string(vn_solution_collection_value(m.solution, m.e[UNION]), text, (int)sizeof text);
  HOST_CHECK_TEXT(text, "{ 4, 0, 3 }");
  HOST_EXPECT_NO_ERROR();

  /* Clearing in place: the handle sees the empty list. */
  hostCase = "collection clear in place";
  vn_solution_collection_clear(m.solution, m.e[L]);
  HOST_CHECK_INT(vn_collection_count(list), 0);
  /* Asking again yields the same pointer: the list still has the collection it had before the
     clear. */
  HOST_CHECK(vn_solution_collection_value(m.solution, m.e[L]) == list);
  HOST_EXPECT_NO_ERROR();

  /* Every decision back to the value of its domain closest to zero. */
  hostCase = "solution clear";
  /* Gives the list an element again, so that the count of 0 after the clear shows that something
     was removed. */
  vn_solution_collection_add(m.solution, m.e[L], 2);
  vn_solution_clear(m.solution);
  HOST_CHECK_INT(vn_solution_int_value(m.solution, m.e[B]), 0);
  HOST_CHECK_INT(vn_solution_int_value(m.solution, m.e[I1]), 3);
  HOST_CHECK_INT(vn_solution_int_value(m.solution, m.e[I2]), -3);
  HOST_CHECK_INT(vn_solution_int_value(m.solution, m.e[I3]), 0);
  HOST_CHECK_DOUBLE(vn_solution_double_value(m.solution, m.e[F]), 0.5);
  /* The starting interval is empty: start 0 and end 0. */
  HOST_CHECK_INT(vn_solution_interval_value(m.solution, m.e[IV]).end, 0);
  HOST_CHECK_INT(vn_collection_count(vn_solution_collection_value(m.solution, m.e[L])), 0);
  HOST_CHECK_INT(vn_collection_count(vn_solution_collection_value(m.solution, m.e[ST])), 0);
  HOST_EXPECT_NO_ERROR();
  vn_solution_clear(NULL);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, SOLUTION_NULL, "vn_solution_clear");
  closeModel(&m);
}

/* ---- adding several values ---- */

static void testAddAll(void) {
  static const int64_t oneTwo[] = {1, 2};
  static const int64_t oneOne[] = {1, 1};
  static const int64_t five[] = {5};
  /* The valid 2 comes first, so an empty set afterwards shows that nothing is added when a later
     value is refused. The smallest accepted integer is one above INT64_MIN. */
  static const int64_t smallest[] = {2, INT64_MIN};
  static const int32_t oneTwo32[] = {1, 2};
  static const int32_t threeThree32[] = {3, 3};
  static const struct {
    const char* label;
    int role;
    bool nullSolution;
    const int64_t* values;
    /* Chooses the function to call, so a row with both pointers null always goes to the 64-bit
       one. The 32-bit refusal of null values is checked separately after the loop. */
    const int32_t* values32; /* vn_solution_collection_add_all_32_bits when not null */
    int count;
    int code;
    const char* message;
    /* The set is expected to be empty after every refusal. An empty collection prints as two
       spaces between the braces. */
    const char* text; /* the set afterwards */
  } rows[] = {
      {"1, 2", ST, false, oneTwo, NULL, 2, 0, NULL, "{ 1, 2 }"},
      {"1, 2 in 32 bits", ST, false, NULL, oneTwo32, 2, 0, NULL, "{ 1, 2 }"},
      {"nothing", ST, false, oneTwo, NULL, 0, 0, NULL, "{  }"},
      {"1, 1", ST, false, oneOne, NULL, 2, VN_ERROR_MODEL, "Value 1 is already included.", "{  }"},
      {"3, 3 in 32 bits", ST, false, NULL, threeThree32, 2, VN_ERROR_MODEL, "Value 3 is already included.",
       "{  }"},
      {"5", ST, false, five, NULL, 1, VN_ERROR_MODEL, "Value 5 is out of range (must be in [0..5)).", "{  }"},
      {"the smallest integer", ST, false, smallest, NULL, 2, VN_ERROR_MODEL,
       "Cannot use this number as an integer constant. Constants cannot be smaller than -9223372036854775807",
       "{  }"},
      {"a negative count", ST, false, oneTwo, NULL, -1, VN_ERROR_API, "count must be positive.", "{  }"},
      {"a union", UNION, false, oneTwo, NULL, 2, VN_ERROR_API, ONLY_DECISIONS, "{  }"},
      {"an int", I1, false, oneTwo, NULL, 2, VN_ERROR_MODEL, TYPE("integer", "collection"), "{  }"},
      {"no solution", ST, true, oneTwo, NULL, 2, VN_ERROR_API, SOLUTION_NULL, "{  }"},
      /* The values are checked before the solution. */
      {"no values, no solution", ST, true, NULL, NULL, 2, VN_ERROR_API, VALUES_NULL, "{  }"},
      {"no values, count 0", ST, false, NULL, NULL, 0, VN_ERROR_API, VALUES_NULL, "{  }"},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    /* A fresh model for each row, because an accepted row leaves its values in the set and would
       make later ones duplicates. */
    Model m;
    VnSolution* s;
    char text[32];
    /* Set before openModel, so that a failure while building the model is reported under this
       row's label. */
    hostCase = rows[r].label;
    openModel(&m);
    s = rows[r].nullSolution ? NULL : m.solution;
    if (rows[r].values32 != NULL) {
      vn_solution_collection_add_all_32_bits(s, m.e[rows[r].role], rows[r].values32, rows[r].count);
      HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_solution_collection_add_all_32_bits");
    } else {
      vn_solution_collection_add_all(s, m.e[rows[r].role], rows[r].values, rows[r].count);
      HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_solution_collection_add_all");
    }
    /* Reads the set through the model's own solution, not through s, which is null in some rows.
       It is always the set, even for rows aimed at the union or the int, to show that they left it
       alone. */
    vn_collection_to_string(vn_solution_collection_value(m.solution, m.e[ST]), text, (int)sizeof text);
    HOST_CHECK_TEXT(text, rows[r].text);
    HOST_EXPECT_NO_ERROR();
    closeModel(&m);
  }
  {
    Model m;
    hostCase = "32 bits without values";
    openModel(&m);
    /* Both pointers are null, and the message about the values shows which check comes first. */
    vn_solution_collection_add_all_32_bits(NULL, m.e[ST], NULL, 1);
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, VALUES_NULL, "vn_solution_collection_add_all_32_bits");
    closeModel(&m);
  }
}

/* ---- states ---- */

/* One call of each export on valid arguments; `edits` for the setters. */
static void callExport(const Model* m, int which) {
  /* The number is the position of the function in exportsByState, so the cases and that table must
     be changed together. Results are dropped because the callers look only at the error. The edits
     would be valid on a stopped solver, with 4 inside [3, 8] and 1 inside every collection's
     domain, so a refusal can come only from the state. */
  static const int64_t values[] = {1};
  static const int32_t values32[] = {1};
  VnSolution* s = m->solution;
  const int* e = m->e;
  VnInterval interval;
  interval.start = 1;
  interval.end = 2;
  switch (which) {
    case 0: (void)vn_solution_status(s); break;
    case 1: (void)vn_solution_int_objective_bound(s, 0); break;
    case 2: (void)vn_solution_double_objective_bound(s, 1); break;
    case 3: (void)vn_solution_objective_gap(s, 0); break;
    case 4: (void)vn_solution_is_violated(s, e[B]); break;
    case 5: (void)vn_solution_is_undefined(s, e[B]); break;
    case 6: (void)vn_solution_int_value(s, e[I1]); break;
    case 7: (void)vn_solution_double_value(s, e[F]); break;
    case 8: (void)vn_solution_interval_value(s, e[IV]); break;
    case 9: (void)vn_solution_collection_value(s, e[L]); break;
    case 10: (void)vn_solution_array_value(s, e[ARR]); break;
    case 11: vn_solution_clear(s); break;
    case 12: vn_solution_set_int_value(s, e[I1], 4); break;
    case 13: vn_solution_set_double_value(s, e[F], 1.0); break;
    case 14: vn_solution_set_interval_value(s, e[IV], interval); break;
    case 15: vn_solution_collection_clear(s, e[L]); break;
    case 16: vn_solution_collection_add(s, e[L], 1); break;
    case 17: vn_solution_collection_add_all(s, e[L2], values, 1); break;
    /* Takes the last position, 18. An entry added to the table without a case here would end up in
       this call too. */
    default: vn_solution_collection_add_all_32_bits(s, e[ST], values32, 1); break;
  }
}

/* Position n names the function that callExport(m, n) calls. The flag says whether it edits the
   solution, which decides the message expected in each state. */
static const struct {
  const char* function;
  bool edits;
} exportsByState[] = {
    {"vn_solution_status", false},
    {"vn_solution_int_objective_bound", false},
    {"vn_solution_double_objective_bound", false},
    {"vn_solution_objective_gap", false},
    {"vn_solution_is_violated", false},
    {"vn_solution_is_undefined", false},
    {"vn_solution_int_value", false},
    {"vn_solution_double_value", false},
    {"vn_solution_interval_value", false},
    {"vn_solution_collection_value", false},
    {"vn_solution_array_value", false},
    {"vn_solution_clear", true},
    {"vn_solution_set_int_value", true},
    {"vn_solution_set_double_value", true},
    {"vn_solution_set_interval_value", true},
    {"vn_solution_collection_clear", true},
    {"vn_solution_collection_add", true},
    {"vn_solution_collection_add_all", true},
    {"vn_solution_collection_add_all_32_bits", true},
};

/* Counts the runs of the callback. Without it the checks in whilePaused could be skipped entirely
   and the test would still pass. */
static int pausedCalls = 0;

/* Inside a callback the optimizer is Paused: reads pass, edits fail. */
static void whilePaused(VnOptimizer* optimizer, VnCallbackType type, void* userData) {
  /* The user data is the Model in testStates, a local variable that outlives the solve during
     which this runs. */
  const Model* m = (const Model*)userData;
  int r;
  (void)optimizer;
  (void)type;
  ++pausedCalls;
  for (r = 0; r < COUNT(exportsByState); ++r) {
    hostCase = exportsByState[r].function;
    callExport(m, r);
    /* The error code is given for reading rows too: the null message is what says that no error is
       expected. */
    HOST_EXPECT_OUTCOME(VN_ERROR_API, exportsByState[r].edits ? STOPPED_ONLY : NULL, exportsByState[r].function);
  }
}

static void testStates(void) {
  Model m;
  int r;
  openModel(&m);
  /* Registered after openModel, whose own solve therefore does not count. The solve below runs the
     callback once. */
  vn_add_callback(m.optimizer, VN_CALLBACK_SOLVE_STARTED, whilePaused, &m);
  vn_solve(m.optimizer);
  HOST_CHECK_INT(pausedCalls, 1);
  HOST_EXPECT_NO_ERROR();

  /* Model open again: every export fails with its state message. */
  vn_open(m.optimizer);
  for (r = 0; r < COUNT(exportsByState); ++r) {
    hostCase = exportsByState[r].function;
    callExport(&m, r);
    /* Both groups fail here, but each with its own message, as reading is also allowed while
       paused and editing is not. */
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, exportsByState[r].edits ? STOPPED_ONLY : PAUSED_OR_STOPPED_ONLY,
                         exportsByState[r].function);
  }
  hostCase = "status while modeling";
  /* The loop above drops the results, so the value returned by a refused call in this state is
     checked here. */
  HOST_CHECK_INT(vn_solution_status(m.solution), 0);
  HOST_EXPECT_ERROR(VN_ERROR_API, PAUSED_OR_STOPPED_ONLY);
  closeModel(&m);
}

/* ---- values handed out ---- */

/* Reads a collection and arrays, changes the solution, and finds the old
 * handles refused; a list's own collection survives changes made in place. */
static void testHandedOutValues(void) {
  Model m;
  VnCollection* unionOf;
  VnCollection* list;
  VnCollection* listInFamily;
  VnArray* ints;
  VnArray* family;
  char text[32];
  openModel(&m);
  /* One element in the list makes the union hold one as well, so its count before the change
     differs from the -1 of a refused handle. */
  vn_solution_collection_add(m.solution, m.e[L], 2);
  unionOf = vn_solution_collection_value(m.solution, m.e[UNION]);
  list = vn_solution_collection_value(m.solution, m.e[L]);
  ints = vn_solution_array_value(m.solution, m.e[ARR]);
  family = vn_solution_array_value(m.solution, m.e[FAM]);
  /* Element 0 of the family is l itself, so this gives the list's own collection rather than a
     copy, as the pointer comparison below checks. */
  listInFamily = vn_array_get_collection(family, 0);
  hostCase = "before any change";
  HOST_CHECK_INT(vn_collection_count(unionOf), 1);
  HOST_CHECK_INT(vn_array_get_int(ints, 0), 3);
  HOST_CHECK(listInFamily == list);
  HOST_EXPECT_NO_ERROR();

  hostCase = "a decision set";
  /* The union does not depend on i1, yet its handle is refused below: any decision set through
     this call detaches the computed collections and the arrays. */
  vn_solution_set_int_value(m.solution, m.e[I1], 5);
  HOST_CHECK_INT(vn_collection_count(unionOf), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, DETACHED_COLLECTION, "vn_collection_count");
  /* A null buffer of size 0 does not matter here, as the detached handle is refused with -1. */
  HOST_CHECK_INT(vn_collection_to_string(unionOf, NULL, 0), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, DETACHED_COLLECTION, "vn_collection_to_string");
  /* -1 could also be an array element, so only the error shows that the read was refused. */
  HOST_CHECK_INT(vn_array_get_int(ints, 0), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, DETACHED_ARRAY, "vn_array_get_int");
  HOST_CHECK_INT(vn_array_count(family), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, DETACHED_ARRAY, "vn_array_count");
  /* The list's own collection, reached through the family, is still the
   * list's value. */
  vn_solution_collection_add(m.solution, m.e[L], 4);
  /* The handle was taken when the list held only 2. It survived the change of i1 and sees the 4
     added since. */
  vn_collection_to_string(listInFamily, text, (int)sizeof text);
  HOST_CHECK_TEXT(text, "{ 2, 4 }");
  HOST_EXPECT_NO_ERROR();

  hostCase = "fresh values";
  /* A detached handle does not come back to life. The array has to be asked for again, and then
     shows the new value of i1. */
  ints = vn_solution_array_value(m.solution, m.e[ARR]);
  HOST_CHECK_INT(vn_array_get_int(ints, 0), 5);
  HOST_EXPECT_NO_ERROR();

  /* No engine runs: the solve leaves the solution as it was. */
  hostCase = "a solve that finds nothing";
  vn_solve(m.optimizer);
  /* The array read before the solve is still attached, because the solve did not change the
     solution. */
  HOST_CHECK_INT(vn_array_get_int(ints, 0), 5);
  HOST_EXPECT_NO_ERROR();

  hostCase = "reopened and closed";
  vn_open(m.optimizer);
  vn_close(m.optimizer);
  /* Reopening and closing detaches the array although no decision was changed. */
  HOST_CHECK_INT(vn_array_count(ints), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, DETACHED_ARRAY, "vn_array_count");
  /* The list's own collection survives the reopening together with its values, 2 and 4. */
  HOST_CHECK_INT(vn_collection_count(list), 2);
  HOST_EXPECT_NO_ERROR();

  hostCase = "a clear replaces the list's collection";
  vn_solution_clear(m.solution);
  /* vn_solution_clear gives the list a new collection, so the old handle is refused and the answer
     is false. vn_solution_collection_clear, by contrast, empties the collection in place and keeps
     the handle usable. */
  HOST_CHECK(!vn_collection_contains(list, 2));
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, DETACHED_COLLECTION, "vn_collection_contains");
  HOST_CHECK_INT(vn_collection_count(vn_solution_collection_value(m.solution, m.e[L])), 0);
  HOST_EXPECT_NO_ERROR();
  closeModel(&m);
}

/* ---- the initial solution reported by the next solve ---- */

static char logText[1 << 16];
/* The number of characters held in logText, without the terminator. */
static size_t logLength = 0;

static void captureLog(VnOptimizer* optimizer, const char* text, int length, void* userData) {
  (void)optimizer;
  (void)userData;
  /* The strict comparison keeps room for the terminator. With 65530 characters held in the 65536
     available, a piece of 5 fits and one of 6 is dropped whole, leaving the text before it intact. */
  if (logLength + (size_t)length < sizeof logText) {
    /* Copied by the given length, so the piece need not end with a zero. The terminator is written
       after each append, so logText can be searched at any time. */
    memcpy(logText + logLength, text, (size_t)length);
    logLength += (size_t)length;
    logText[logLength] = '\0';
  }
}

/* Solves and returns the log of that solve. */
static const char* solveLog(VnOptimizer* o) {
  /* Starting from an empty buffer drops what closing the model and earlier solves wrote, so a text
     not found is known to be missing from this solve. The returned pointer is the shared buffer,
     so it must be searched before the next call. */
  logLength = 0;
  logText[0] = '\0';
  vn_solve(o);
  return logText;
}

/* Each step solves the same closed model again and builds on the decisions set so far: none, then
   x, then x and the list, then none again after a clear. */
static void testInitialSolutionReport(void) {
  static const char* const partial = "Info: A partial initial solution has been provided.";
  static const char* const complete = "Info: A complete initial solution has been provided.";
  /* Two of the list's three possible values. The solution still counts as complete, since what
     matters is that each decision was given, not that the list is full. */
  static const int64_t listValues[] = {1, 0};
  VnOptimizer* o = hostQuietOptimizer();
  VnSolution* s;
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, constant(o, 0), constant(o, 9));
  const int l = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(o, 3));
  const char* log;
  /* Minimises x plus the number of elements in the list, so both decisions are part of the model
     and the best value would be 0. */
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUM, x, vn_create_expression_1(o, VN_OPERATOR_COUNT, l)),
                   VN_OBJECTIVE_MINIMIZE);
  vn_set_log_writer(o, captureLog, NULL, 0);
  vn_attrs_set_int(vn_params(o), "verbosity", 1);
  /* The list stays a list (nothing reads its order, and the presolve
   * would make it a set) and the local search, which searches lists, is
   * off: no engine searches, and each solve ends at once. */
  vn_attrs_set_int(vn_params(o), "listSetifierEnabled", 0);
  vn_attrs_set_int(vn_params(o), "ls", 0);
  vn_close(o);
  s = vn_best_solution(o);

  hostCase = "nothing given";
  log = solveLog(o);
  /* Searches for the words common to both messages, so neither of them may appear. */
  HOST_CHECK(strstr(log, "initial solution") == NULL);

  hostCase = "one decision of two";
  vn_solution_set_int_value(s, x, 4);
  log = solveLog(o);
  HOST_CHECK(strstr(log, partial) != NULL);
  /* The two messages exclude each other, so each step checks that one is present and the other is
     not. */
  HOST_CHECK(strstr(log, complete) == NULL);

  hostCase = "both decisions";
  /* x was set in the step before and still counts as given after that solve, so adding the list
     completes the solution. */
  vn_solution_collection_add_all(s, l, listValues, 2);
  log = solveLog(o);
  HOST_CHECK(strstr(log, complete) != NULL);
  HOST_CHECK(strstr(log, partial) == NULL);
  /* A search would have brought x down towards 0, so the 4 shows that the solve kept the given
     solution. */
  HOST_CHECK_INT(vn_solution_int_value(s, x), 4);

  hostCase = "after a clear";
  vn_solution_clear(s);
  log = solveLog(o);
  /* The clear also withdraws what was given: x and the list have values again, but they are no
     longer reported as an initial solution. */
  HOST_CHECK(strstr(log, "initial solution") == NULL);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(o);
}

/* The tests share no optimizer. The result of hostFinish becomes the exit status of the program. */
int main(void) {
  testValueGetters();
  testStatusAndObjectives();
  testSetters();
  testAddAll();
  testStates();
  testHandedOutValues();
  testInitialSolutionReport();
  return hostFinish();
}
