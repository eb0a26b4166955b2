/* Objective thresholds through the C interface: defaults by direction,
 * values set and read back, the type, index and NaN refusals, the states,
 * and a threshold following its objective when an earlier one is removed. */
#include <math.h>
#include <stdint.h>

#include "HostSuite.h"

/* The lowest integer threshold is the exact negation of the highest, -9223372036854775807, which
   is one above INT64_MIN. A default of INT64_MIN would fail testDefaults. */
#define SMALLEST_THRESHOLD (-INT64_MAX)

/* This text is compared character for character, by the error checks of testStates and by strcmp
   inside the callback, so any change of wording in the library must be copied here. */
static const char* const kStopped =
    "This method is only allowed in state Stopped (the model must be closed and the solver must be stopped).";
static const char* const kPausedOrStopped =
    "This method is only allowed in states Paused or Stopped (the model must be closed and the solver must be "
    "paused or stopped).";

/* The objectives of the model, by position. */
enum { INT_MIN_OBJ, DOUBLE_MAX_OBJ, BOOL_MAX_OBJ, INT_MAX_OBJ, DOUBLE_MIN_OBJ, NB_OBJECTIVES };

/* int x in [0, 10], float y in [0, 5], bool b; objectives: minimize x,
 * maximize y, maximize b, maximize x, minimize y. */
static VnOptimizer* buildModel(void) {
  VnOptimizer* o = hostQuietOptimizer();
  /* The operands are the lower bound, then the upper one. The constants are themselves expressions
     of the model, referred to by the int index that each creation call returns. */
  int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 10));
  int y = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.0),
                                 vn_create_double_constant(o, 5.0));
  int b = vn_create_expression(o, VN_OPERATOR_BOOL);
  /* The solves only read the thresholds: a short search ends them. */
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 1000);
  /* The order of these five calls gives the objectives their positions, so it must match the enum
     above. A swap would send the integer calls to double objectives and get type errors instead of
     values. */
  vn_add_objective(o, x, VN_OBJECTIVE_MINIMIZE);
  vn_add_objective(o, y, VN_OBJECTIVE_MAXIMIZE);
  vn_add_objective(o, b, VN_OBJECTIVE_MAXIMIZE);
  /* x is an objective for the second time, now in the other direction, as y is below. This lets
     the tests tell a threshold kept per objective entry from one kept per expression. */
  vn_add_objective(o, x, VN_OBJECTIVE_MAXIMIZE);
  vn_add_objective(o, y, VN_OBJECTIVE_MINIMIZE);
  HOST_EXPECT_NO_ERROR();
  /* The model is returned still open and the caller must delete the optimizer. Callers close it
     before they use thresholds, except testStates, which first needs the open state to provoke the
     refusals. */
  return o;
}

/* Reading an objective that has no threshold gives the infinity of its
 * direction. */
static void testDefaults(void) {
  static const struct {
    const char* label;
    int position;
    int64_t expected;
  } intCases[] = {
      {"minimized integer", INT_MIN_OBJ, SMALLEST_THRESHOLD},
      {"maximized integer", INT_MAX_OBJ, INT64_MAX},
      {"maximized boolean", BOOL_MAX_OBJ, INT64_MAX},
  };
  static const struct {
    const char* label;
    int position;
    /* The sign is multiplied by INFINITY to get the expected value: 1 for a maximized objective,
       -1 for a minimized one. */
    int sign;
  } doubleCases[] = {
      {"maximized double", DOUBLE_MAX_OBJ, 1},
      {"minimized double", DOUBLE_MIN_OBJ, -1},
  };
  VnOptimizer* o = buildModel();
  size_t i;
  /* Closing takes the optimizer out of the modeling state, where even the threshold readers are
     refused. */
  vn_close(o);
  for (i = 0; i < sizeof intCases / sizeof intCases[0]; ++i) {
    hostCase = intCases[i].label;
    HOST_CHECK_INT(vn_int_objective_threshold(o, intCases[i].position), intCases[i].expected);
    HOST_EXPECT_NO_ERROR();
  }
  for (i = 0; i < sizeof doubleCases / sizeof doubleCases[0]; ++i) {
    hostCase = doubleCases[i].label;
    HOST_CHECK_DOUBLE(vn_double_objective_threshold(o, doubleCases[i].position), doubleCases[i].sign * INFINITY);
    HOST_EXPECT_NO_ERROR();
  }
  vn_delete_optimizer(o);
}

/* Values set are read back, whatever their sign; the double setter takes the
 * infinities. */
static void testSetAndRead(void) {
  /* The rows run in order on one optimizer, so a later row overwrites an earlier one at the same
     position: INT_MIN_OBJ gets 1, then -1. The value 1 << 40 does not fit in 32 bits and would
     expose a truncation, and 7 shows that a boolean objective's threshold is not cut down to 0 or
     1. */
  static const struct {
    const char* label;
    int position;
    int64_t value;
  } intCases[] = {
      {"one (a boolean threshold)", INT_MIN_OBJ, 1},
      {"minus one", INT_MIN_OBJ, -1},
      {"a large integer", INT_MAX_OBJ, INT64_C(1) << 40},
      {"zero on a boolean objective", BOOL_MAX_OBJ, 0},
      {"seven on a boolean objective", BOOL_MAX_OBJ, 7},
  };
  static const struct {
    const char* label;
    int position;
    double value;
  } doubleCases[] = {
      {"a double", DOUBLE_MAX_OBJ, 2.5},
      {"plus infinity", DOUBLE_MAX_OBJ, INFINITY},
      {"minus infinity", DOUBLE_MIN_OBJ, -INFINITY},
      {"minus zero", DOUBLE_MIN_OBJ, -0.0},
  };
  VnOptimizer* o = buildModel();
  size_t i;
  vn_close(o);
  for (i = 0; i < sizeof intCases / sizeof intCases[0]; ++i) {
    hostCase = intCases[i].label;
    vn_set_int_objective_threshold(o, intCases[i].position, intCases[i].value);
    /* The setter returns nothing, so its success is checked here, before the reader runs and could
       record an error of its own. */
    HOST_EXPECT_NO_ERROR();
    HOST_CHECK_INT(vn_int_objective_threshold(o, intCases[i].position), intCases[i].value);
  }
  for (i = 0; i < sizeof doubleCases / sizeof doubleCases[0]; ++i) {
    hostCase = doubleCases[i].label;
    vn_set_double_objective_threshold(o, doubleCases[i].position, doubleCases[i].value);
    HOST_EXPECT_NO_ERROR();
    HOST_CHECK_DOUBLE(vn_double_objective_threshold(o, doubleCases[i].position), doubleCases[i].value);
  }
  hostCase = "one objective expression, two entries";
  /* Both positions refer to x. Each must still hold the last value its own rows stored, -1 for the
     minimized entry and 1 << 40 for the maximized one. */
  HOST_CHECK_INT(vn_int_objective_threshold(o, INT_MIN_OBJ), -1);
  HOST_CHECK_INT(vn_int_objective_threshold(o, INT_MAX_OBJ), INT64_C(1) << 40);
  vn_delete_optimizer(o);
}

/* Each refused call records its error, returns the failure value and stores
 * nothing: the thresholds set before stay. */
static void testRefusals(void) {
  /* The order of the kinds must match the order of names below, because the kind of a case is the
     index of the function name expected in the error. */
  enum Kind { INT_READ, DOUBLE_READ, INT_SET, DOUBLE_SET };
  static const char* const names[] = {"vn_int_objective_threshold", "vn_double_objective_threshold",
                                      "vn_set_int_objective_threshold", "vn_set_double_objective_threshold"};
  static const struct {
    const char* label;
    enum Kind kind;
    int nullOptimizer;
    int position;
    /* Only the setters use this value. It is a double for both, so an INT_SET row needs a number
       that survives the cast to int64_t, such as 3; NaN belongs in DOUBLE_SET rows only, since
       casting it to an integer is undefined. */
    double value;
    int code;
    const char* message;
  } cases[] = {
      {"int reader, null optimizer", INT_READ, 1, 0, 0, VN_ERROR_API, "Argument optimizer cannot be null."},
      {"double reader, null optimizer", DOUBLE_READ, 1, 0, 0, VN_ERROR_API, "Argument optimizer cannot be null."},
      {"int setter, null optimizer", INT_SET, 1, 0, 3, VN_ERROR_API, "Argument optimizer cannot be null."},
      {"double setter, null optimizer", DOUBLE_SET, 1, 0, 3, VN_ERROR_API, "Argument optimizer cannot be null."},
      {"int reader, past the end", INT_READ, 0, 5, 0, VN_ERROR_API,
       "Objective with index 5 does not exist. Only indices from 0 to 4 are currently allowed."},
      {"double reader, negative position", DOUBLE_READ, 0, -1, 0, VN_ERROR_API,
       "Objective with index -1 does not exist. Only indices from 0 to 4 are currently allowed."},
      {"int setter, past the end", INT_SET, 0, 5, 3, VN_ERROR_API,
       "Objective with index 5 does not exist. Only indices from 0 to 4 are currently allowed."},
      {"double setter, past the end", DOUBLE_SET, 0, 7, 3, VN_ERROR_API,
       "Objective with index 7 does not exist. Only indices from 0 to 4 are currently allowed."},
      {"int reader, double objective", INT_READ, 0, DOUBLE_MAX_OBJ, 0, VN_ERROR_MODEL,
       "Cannot use this method. Expression of type double but boolean or integer was expected."},
      {"int setter, double objective", INT_SET, 0, DOUBLE_MIN_OBJ, 3, VN_ERROR_MODEL,
       "Cannot use this method. Expression of type double but boolean or integer was expected."},
      {"double reader, integer objective", DOUBLE_READ, 0, INT_MIN_OBJ, 0, VN_ERROR_MODEL,
       "Cannot use this method. Expression of type integer but double was expected."},
      {"double setter, boolean objective", DOUBLE_SET, 0, BOOL_MAX_OBJ, 3, VN_ERROR_MODEL,
       "Cannot use this method. Expression of type boolean but double was expected."},
      {"double setter, NaN", DOUBLE_SET, 0, DOUBLE_MAX_OBJ, NAN, VN_ERROR_MODEL,
       "Cannot use NaN (Not a Number) as objective bound."},
  };
  VnOptimizer* o = buildModel();
  size_t i;
  int position;
  vn_close(o);
  /* Each position gets a different nonzero number: 2, 2.5, 4, 5 and 5.5 for positions 0 to 4. A
     refused reader's 0 therefore cannot be mistaken for a stored threshold, nor one position's
     value for another's. */
  for (position = 0; position < NB_OBJECTIVES; ++position) {
    if (position == DOUBLE_MAX_OBJ || position == DOUBLE_MIN_OBJ) {
      vn_set_double_objective_threshold(o, position, 1.5 + position);
    } else {
      vn_set_int_objective_threshold(o, position, 2 + position);
    }
  }
  HOST_EXPECT_NO_ERROR();
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    VnOptimizer* target = cases[i].nullOptimizer ? NULL : o;
    hostCase = cases[i].label;
    switch (cases[i].kind) {
      /* A refused reader must return 0 as well as record its error. For the setters below, the
         recorded error is the only thing to check at this point. */
      case INT_READ: HOST_CHECK_INT(vn_int_objective_threshold(target, cases[i].position), 0); break;
      case DOUBLE_READ: HOST_CHECK_DOUBLE(vn_double_objective_threshold(target, cases[i].position), 0.0); break;
      case INT_SET: vn_set_int_objective_threshold(target, cases[i].position, (int64_t)cases[i].value); break;
      case DOUBLE_SET: vn_set_double_objective_threshold(target, cases[i].position, cases[i].value); break;
    }
    HOST_EXPECT_ERROR_IN(cases[i].code, cases[i].message, names[cases[i].kind]);
  }
  hostCase = "after the refusals";
  /* The refused setters tried to store 3 or NaN. The double setter aimed at the boolean objective,
     for example, must have left its 4 in place, and the integer setter aimed at the minimized
     double its 5.5. */
  HOST_CHECK_INT(vn_int_objective_threshold(o, INT_MIN_OBJ), 2);
  HOST_CHECK_DOUBLE(vn_double_objective_threshold(o, DOUBLE_MAX_OBJ), 2.5);
  HOST_CHECK_INT(vn_int_objective_threshold(o, BOOL_MAX_OBJ), 4);
  HOST_CHECK_DOUBLE(vn_double_objective_threshold(o, DOUBLE_MIN_OBJ), 5.5);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(o);
}

/* What a Paused optimizer (inside a callback) saw. */
typedef struct {
  /* The callback fills this view during the solve and testStates checks it afterwards. It starts
     as all zeros, which no later check accepts, so a callback that never ran makes the test fail. */
  int64_t intThreshold;
  double doubleThreshold;
  int intSetRefused;
  int doubleSetRefused;
} PausedView;

/* The optimizer is paused while this runs, so the readers must work and the setters must be
   refused. Results go into the view rather than being checked here. */
static void readWhilePaused(VnOptimizer* o, VnCallbackType type, void* userData) {
  PausedView* view = (PausedView*)userData;
  VnLastError error;
  (void)type;
  /* The readings come before the attempts to set, so they show the thresholds stored before the
     solve. */
  view->intThreshold = vn_int_objective_threshold(o, INT_MIN_OBJ);
  view->doubleThreshold = vn_double_objective_threshold(o, DOUBLE_MAX_OBJ);
  vn_set_int_objective_threshold(o, INT_MIN_OBJ, 9);
  /* The flag becomes 1 only if an error was recorded and its text is the Stopped one. The && keeps
     the message from being read when there is no error. */
  view->intSetRefused = vn_check_last_error(&error) && strcmp(error.message, kStopped) == 0;
  vn_set_double_objective_threshold(o, DOUBLE_MAX_OBJ, 9.0);
  view->doubleSetRefused = vn_check_last_error(&error) && strcmp(error.message, kStopped) == 0;
}

/* Readers need Paused or Stopped, setters Stopped. */
static void testStates(void) {
  VnOptimizer* o = buildModel();
  PausedView view = {0, 0.0, 0, 0};
  hostCase = "modeling";
  /* buildModel left the model open, so even a valid position with the right type is refused and 0
     comes back. */
  HOST_CHECK_INT(vn_int_objective_threshold(o, INT_MIN_OBJ), 0);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kPausedOrStopped, "vn_int_objective_threshold");
  HOST_CHECK_DOUBLE(vn_double_objective_threshold(o, DOUBLE_MAX_OBJ), 0.0);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kPausedOrStopped, "vn_double_objective_threshold");
  vn_set_int_objective_threshold(o, INT_MIN_OBJ, 1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kStopped, "vn_set_int_objective_threshold");
  vn_set_double_objective_threshold(o, DOUBLE_MAX_OBJ, 1.0);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kStopped, "vn_set_double_objective_threshold");

  hostCase = "paused";
  /* The local search searches this model and no bound ends it: a limit
   * does. */
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 1000);
  /* Closing reaches the Stopped state, the only one in which the two setters below are accepted. */
  vn_close(o);
  vn_set_int_objective_threshold(o, INT_MIN_OBJ, 3);
  vn_set_double_objective_threshold(o, DOUBLE_MAX_OBJ, 4.5);
  /* The callback writes through this pointer to a local variable, which stays alive because
     vn_solve runs within this function. */
  vn_add_callback(o, VN_CALLBACK_SOLVE_STARTED, readWhilePaused, &view);
  vn_solve(o);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK_INT(view.intThreshold, 3);
  HOST_CHECK_DOUBLE(view.doubleThreshold, 4.5);
  HOST_CHECK(view.intSetRefused);
  HOST_CHECK(view.doubleSetRefused);
  /* The callback tried to store 9 in both thresholds. Finding 3 and 4.5 again shows that the
     refusals stored nothing and that the solve kept the thresholds. */
  HOST_CHECK_INT(vn_int_objective_threshold(o, INT_MIN_OBJ), 3);
  HOST_CHECK_DOUBLE(vn_double_objective_threshold(o, DOUBLE_MAX_OBJ), 4.5);
  vn_delete_optimizer(o);
}

/* Removing an objective removes its threshold: the later ones move up with
 * their objectives. */
static void testRemovalMovesLaterThresholds(void) {
  VnOptimizer* o = buildModel();
  hostCase = "removal";
  vn_close(o);
  vn_set_int_objective_threshold(o, INT_MIN_OBJ, 6);
  vn_set_double_objective_threshold(o, DOUBLE_MAX_OBJ, 0.5);
  vn_set_int_objective_threshold(o, BOOL_MAX_OBJ, 1);
  /* The model is reopened for the removal and closed again because the readers need a closed
     model. The thresholds must survive both steps. */
  vn_open(o);
  vn_remove_objective(o, INT_MIN_OBJ);
  vn_close(o);
  HOST_EXPECT_NO_ERROR();
  /* With position 0 removed, the maximized y moves from 1 to 0 and must bring its 0.5 along, in
     place of the 6 that belonged to the removed objective. */
  HOST_CHECK_DOUBLE(vn_double_objective_threshold(o, DOUBLE_MAX_OBJ - 1), 0.5);
  HOST_CHECK_INT(vn_int_objective_threshold(o, BOOL_MAX_OBJ - 1), 1);
  /* The maximized integer had none and still has none. */
  HOST_CHECK_INT(vn_int_objective_threshold(o, INT_MAX_OBJ - 1), INT64_MAX);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(o);
}

/* Each test builds and deletes its own optimizer, so none depends on thresholds set by another.
   The value of hostFinish becomes the exit status. */
int main(void) {
  testDefaults();
  testSetAndRead();
  testRefusals();
  testStates();
  testRemovalMovesLaterThresholds();
  return hostFinish();
}
