/* Evaluation points of external functions through the C interface:
 * creating and listing points, their return values and arrays, their
 * arguments, the refusals of each function, the states, and points checked
 * and used by a solve. */
#include <math.h>
#include <stdint.h>

#include "HostSuite.h"

#define COUNT(table) (sizeof(table) / sizeof((table)[0]))

static const char* const kModelingOrStopped =
    "This method is only allowed in states Modeling or Stopped (the model must not be closed or the solver must "
    "be stopped).";
static const char* const kNotExternal = "Cannot use this method. The expression is not a externalFunction.";
static const char* const kNoExpression = "The given expression does not exist in this instance of Vorlan Optimizer.";
static const char* const kPointNull = "Argument point cannot be null.";
static const char* const kNotIntegerReturn =
    "Cannot use this method. The function associated to this evaluation point does not return integer values.";
static const char* const kNotDoubleReturn =
    "Cannot use this method. The function associated to this evaluation point does not return double values.";
static const char* const kNotArrayReturn =
    "Cannot use this method. The function associated to this evaluation point does not return array values.";
static const char* const kNotIntArrayReturn =
    "Cannot use this method. The function associated to this evaluation point does not return integer arrays.";
static const char* const kNotDoubleArrayReturn =
    "Cannot use this method. The function associated to this evaluation point does not return double arrays.";

/* Host functions. The int function counts its calls in its user data. */
static int64_t intHost(VnOptimizer* o, VnArguments* arguments, void* userData) {
  (void)o;
  ++*(int*)userData;
  return 100 + vn_arguments_get_int(arguments, 0);
}
static double doubleHost(VnOptimizer* o, VnArguments* arguments, void* userData) {
  (void)o;
  (void)arguments;
  (void)userData;
  return 0.5;
}
static void gradientHost(VnOptimizer* o, VnArguments* arguments, VnArray* gradient, void* userData) {
  (void)o;
  (void)arguments;
  (void)userData;
  vn_array_add_double(gradient, 1.0);
}
static void arrayHost(VnOptimizer* o, VnArguments* arguments, VnArray* result, void* userData) {
  (void)o;
  (void)arguments;
  (void)result;
  (void)userData;
}

/* One function of each kind, a bool decision that is the objective, and the
 * counter of the int function's calls. */
typedef struct {
  VnOptimizer* o;
  int decision;
  int intFunction;
  int doubleFunction;
  int gradientFunction;
  int intArrayFunction;
  int doubleArrayFunction;
  int intCalls;
} Model;

static void buildModel(Model* m) {
  m->o = hostQuietOptimizer();
  /* The solves minimize calls of the host on constants, whose values no
   * bound proves optimal: the search stops at its iteration limit. */
  vn_attrs_set_llong(vn_params(m->o), "iterationLimit", 1000);
  m->intCalls = 0;
  m->decision = vn_create_expression(m->o, VN_OPERATOR_BOOL);
  vn_add_objective(m->o, m->decision, VN_OBJECTIVE_MAXIMIZE);
  m->intFunction = vn_create_int_external_function(m->o, intHost, &m->intCalls);
  m->doubleFunction = vn_create_double_external_function(m->o, doubleHost, NULL);
  m->gradientFunction = vn_create_double_external_function_with_gradient(m->o, doubleHost, gradientHost, NULL);
  m->intArrayFunction = vn_create_int_array_external_function(m->o, arrayHost, NULL);
  m->doubleArrayFunction = vn_create_double_array_external_function(m->o, arrayHost, NULL);
  HOST_EXPECT_NO_ERROR();
}

/* Points are listed in creation order; a wrong index or expression fails. */
static void testPointsOfAFunction(void) {
  static const struct {
    const char* label;
    int index;
    const char* message;
  } badIndices[] = {
      {"past the last point", 3,
       "Evaluation point with index 3 does not exist. Only indices from 0 to 2 are currently allowed."},
      {"negative index", -1,
       "Evaluation point with index -1 does not exist. Only indices from 0 to 2 are currently allowed."},
  };
  Model m;
  buildModel(&m);
  VnEvaluationPoint* created[3];
  size_t i;

  hostCase = "no point yet";
  HOST_CHECK_INT(vn_nb_evaluation_points(m.o, m.intFunction), 0);
  HOST_CHECK(vn_evaluation_point(m.o, m.intFunction, 0) == NULL);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, "Evaluation point with index 0 does not exist. The collection is empty.",
                       "vn_evaluation_point");

  hostCase = "three points";
  for (i = 0; i < 3; ++i) created[i] = vn_create_evaluation_point(m.o, m.intFunction);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK(created[0] != NULL && created[0] != created[1] && created[1] != created[2]);
  HOST_CHECK_INT(vn_nb_evaluation_points(m.o, m.intFunction), 3);
  HOST_CHECK_INT(vn_nb_evaluation_points(m.o, m.doubleFunction), 0);
  for (i = 0; i < 3; ++i) HOST_CHECK(vn_evaluation_point(m.o, m.intFunction, (int)i) == created[i]);
  HOST_EXPECT_NO_ERROR();
  for (i = 0; i < COUNT(badIndices); ++i) {
    hostCase = badIndices[i].label;
    HOST_CHECK(vn_evaluation_point(m.o, m.intFunction, badIndices[i].index) == NULL);
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, badIndices[i].message, "vn_evaluation_point");
  }

  hostCase = "a closed model (state Stopped)";
  vn_close(m.o);
  HOST_CHECK(vn_create_evaluation_point(m.o, m.doubleFunction) != NULL);
  HOST_CHECK_INT(vn_nb_evaluation_points(m.o, m.doubleFunction), 1);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(m.o);
}

/* The three function-level exports refuse a null optimizer, a missing
 * expression and an expression that is no external function. */
static void testFunctionLookupRefusals(void) {
  enum Export { CREATE, COUNT_POINTS, POINT };
  static const char* const names[] = {"vn_create_evaluation_point", "vn_nb_evaluation_points",
                                      "vn_evaluation_point"};
  Model m;
  buildModel(&m);
  const struct {
    const char* label;
    VnOptimizer* optimizer;
    int expr;
    const char* message;
  } cases[] = {
      {"null optimizer", NULL, m.intFunction, "Argument optimizer cannot be null."},
      {"a decision", m.o, m.decision, kNotExternal},
      {"past the last expression", m.o, m.doubleArrayFunction + 1, kNoExpression},
      {"negative expression", m.o, -1, kNoExpression},
  };
  size_t i;
  int e;
  for (i = 0; i < COUNT(cases); ++i) {
    hostCase = cases[i].label;
    for (e = CREATE; e <= POINT; ++e) {
      switch (e) {
        case CREATE: HOST_CHECK(vn_create_evaluation_point(cases[i].optimizer, cases[i].expr) == NULL); break;
        case COUNT_POINTS: HOST_CHECK_INT(vn_nb_evaluation_points(cases[i].optimizer, cases[i].expr), -1); break;
        default: HOST_CHECK(vn_evaluation_point(cases[i].optimizer, cases[i].expr, 0) == NULL); break;
      }
      HOST_EXPECT_ERROR_IN(VN_ERROR_API, cases[i].message, names[e]);
    }
  }
  vn_delete_optimizer(m.o);
}

/* The return kind comes from the function; a fresh point returns zero. */
static void testReturnKinds(void) {
  Model m;
  buildModel(&m);
  const struct {
    const char* label;
    int function;
    int type;
  } cases[] = {
      {"int function", m.intFunction, VN_TYPE_INT},
      {"double function", m.doubleFunction, VN_TYPE_DOUBLE},
      {"double function with gradient", m.gradientFunction, VN_TYPE_DOUBLE},
      {"int array function", m.intArrayFunction, VN_TYPE_ARRAY},
      {"double array function", m.doubleArrayFunction, VN_TYPE_ARRAY},
  };
  VnEvaluationPoint* ip;
  VnEvaluationPoint* dp;
  size_t i;
  for (i = 0; i < COUNT(cases); ++i) {
    hostCase = cases[i].label;
    HOST_CHECK_INT(vn_evaluation_point_return_type(vn_create_evaluation_point(m.o, cases[i].function)),
                   cases[i].type);
    HOST_EXPECT_NO_ERROR();
  }
  hostCase = "scalar return values";
  ip = vn_evaluation_point(m.o, m.intFunction, 0);
  dp = vn_evaluation_point(m.o, m.doubleFunction, 0);
  HOST_CHECK_INT(vn_evaluation_point_int_return_value(ip), 0);
  HOST_CHECK_DOUBLE(vn_evaluation_point_double_return_value(dp), 0.0);
  vn_evaluation_point_set_int_return_value(ip, -7);
  vn_evaluation_point_set_double_return_value(dp, 2.5);
  HOST_CHECK_INT(vn_evaluation_point_int_return_value(ip), -7);
  HOST_CHECK_DOUBLE(vn_evaluation_point_double_return_value(dp), 2.5);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(m.o);
}

/* Each return-value export refuses a point of another kind, with its
 * failure value, and changes nothing. */
static void testWrongReturnKinds(void) {
  enum Op { GET_INT, GET_DOUBLE, GET_ARRAY, SET_INT, SET_DOUBLE, SET_INT_ARRAY, SET_DOUBLE_ARRAY };
  enum Kind { INT_POINT, DOUBLE_POINT, INT_ARRAY_POINT, DOUBLE_ARRAY_POINT };
  /* The export of each operation and its refusal, indexed by enum Op. */
  static const struct {
    const char* function;
    const char* message;
  } ops[] = {
      {"vn_evaluation_point_int_return_value", kNotIntegerReturn},
      {"vn_evaluation_point_double_return_value", kNotDoubleReturn},
      {"vn_evaluation_point_array_return_value", kNotArrayReturn},
      {"vn_evaluation_point_set_int_return_value", kNotIntegerReturn},
      {"vn_evaluation_point_set_double_return_value", kNotDoubleReturn},
      {"vn_evaluation_point_set_int_array_return_value", kNotIntArrayReturn},
      {"vn_evaluation_point_set_double_array_return_value", kNotDoubleArrayReturn},
  };
  static const struct {
    const char* label;
    enum Kind kind;
    enum Op op;
  } cases[] = {
      {"int get, double point", DOUBLE_POINT, GET_INT},
      {"int get, int array point", INT_ARRAY_POINT, GET_INT},
      {"int set, double point", DOUBLE_POINT, SET_INT},
      {"double get, int point", INT_POINT, GET_DOUBLE},
      {"double set, double array point", DOUBLE_ARRAY_POINT, SET_DOUBLE},
      {"array get, int point", INT_POINT, GET_ARRAY},
      {"array get, double point", DOUBLE_POINT, GET_ARRAY},
      {"int array set, double array point", DOUBLE_ARRAY_POINT, SET_INT_ARRAY},
      {"int array set, int point", INT_POINT, SET_INT_ARRAY},
      {"double array set, int array point", INT_ARRAY_POINT, SET_DOUBLE_ARRAY},
  };
  static const int64_t ints[] = {1, 2};
  static const double doubles[] = {1.5, 2.5};
  Model m;
  buildModel(&m);
  VnEvaluationPoint* points[4];
  size_t i;
  points[INT_POINT] = vn_create_evaluation_point(m.o, m.intFunction);
  points[DOUBLE_POINT] = vn_create_evaluation_point(m.o, m.doubleFunction);
  points[INT_ARRAY_POINT] = vn_create_evaluation_point(m.o, m.intArrayFunction);
  points[DOUBLE_ARRAY_POINT] = vn_create_evaluation_point(m.o, m.doubleArrayFunction);
  vn_evaluation_point_set_int_return_value(points[INT_POINT], 5);
  vn_evaluation_point_set_double_return_value(points[DOUBLE_POINT], 6.5);
  vn_evaluation_point_set_int_array_return_value(points[INT_ARRAY_POINT], ints, 1);
  vn_evaluation_point_set_double_array_return_value(points[DOUBLE_ARRAY_POINT], doubles, 1);
  HOST_EXPECT_NO_ERROR();
  for (i = 0; i < COUNT(cases); ++i) {
    VnEvaluationPoint* p = points[cases[i].kind];
    hostCase = cases[i].label;
    switch (cases[i].op) {
      case GET_INT: HOST_CHECK_INT(vn_evaluation_point_int_return_value(p), -1); break;
      case GET_DOUBLE: HOST_CHECK_DOUBLE(vn_evaluation_point_double_return_value(p), -1.0); break;
      case GET_ARRAY: HOST_CHECK(vn_evaluation_point_array_return_value(p) == NULL); break;
      case SET_INT: vn_evaluation_point_set_int_return_value(p, 9); break;
      case SET_DOUBLE: vn_evaluation_point_set_double_return_value(p, 9.0); break;
      case SET_INT_ARRAY: vn_evaluation_point_set_int_array_return_value(p, ints, 2); break;
      case SET_DOUBLE_ARRAY: vn_evaluation_point_set_double_array_return_value(p, doubles, 2); break;
    }
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, ops[cases[i].op].message, ops[cases[i].op].function);
  }
  hostCase = "after the refusals";
  HOST_CHECK_INT(vn_evaluation_point_int_return_value(points[INT_POINT]), 5);
  HOST_CHECK_DOUBLE(vn_evaluation_point_double_return_value(points[DOUBLE_POINT]), 6.5);
  HOST_CHECK_INT(vn_array_count(vn_evaluation_point_array_return_value(points[INT_ARRAY_POINT])), 1);
  HOST_CHECK_INT(vn_array_count(vn_evaluation_point_array_return_value(points[DOUBLE_ARRAY_POINT])), 1);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(m.o);
}

/* The return array of an array point is the stored value itself: set whole,
 * extended through the array exports, emptied by a count of 0 or less. */
static void testReturnArrays(void) {
  static const int64_t ints[] = {4, -5, 6};
  static const double doubles[] = {0.25, -1.5};
  Model m;
  buildModel(&m);
  VnEvaluationPoint* ip = vn_create_evaluation_point(m.o, m.intArrayFunction);
  VnEvaluationPoint* dp = vn_create_evaluation_point(m.o, m.doubleArrayFunction);
  VnArray* ia = vn_evaluation_point_array_return_value(ip);
  VnArray* da = vn_evaluation_point_array_return_value(dp);
  int64_t copied[4] = {0, 0, 0, 0};

  hostCase = "fresh arrays";
  HOST_CHECK(ia != NULL && da != NULL && ia != da);
  HOST_CHECK_INT(vn_array_type(ia), VN_TYPE_INT);
  HOST_CHECK_INT(vn_array_type(da), VN_TYPE_DOUBLE);
  HOST_CHECK_INT(vn_array_count(ia), 0);
  HOST_CHECK_INT(vn_array_count(da), 0);

  hostCase = "set whole";
  vn_evaluation_point_set_int_array_return_value(ip, ints, 3);
  vn_evaluation_point_set_double_array_return_value(dp, doubles, 2);
  HOST_CHECK_INT(vn_array_count(ia), 3);
  vn_array_copy_int(ia, copied, 3);
  HOST_CHECK(copied[0] == 4 && copied[1] == -5 && copied[2] == 6);
  HOST_CHECK_DOUBLE(vn_array_get_double(da, 1), -1.5);
  HOST_CHECK(vn_evaluation_point_array_return_value(ip) == ia);

  hostCase = "extended by the array exports";
  vn_array_add_int(ia, 7);
  vn_array_add_double(da, 8.5);
  HOST_CHECK_INT(vn_array_count(ia), 4);
  HOST_CHECK_INT(vn_array_get_int(ia, 3), 7);
  HOST_CHECK_DOUBLE(vn_array_get_double(da, 2), 8.5);

  hostCase = "replaced by a shorter content";
  vn_evaluation_point_set_int_array_return_value(ip, ints + 1, 1);
  HOST_CHECK_INT(vn_array_count(ia), 1);
  HOST_CHECK_INT(vn_array_get_int(ia, 0), -5);
  HOST_EXPECT_NO_ERROR();

  hostCase = "null values keep the content";
  vn_evaluation_point_set_int_array_return_value(ip, NULL, 0);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, "Argument retValues cannot be null.",
                       "vn_evaluation_point_set_int_array_return_value");
  vn_evaluation_point_set_double_array_return_value(dp, NULL, 2);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, "Argument retValues cannot be null.",
                       "vn_evaluation_point_set_double_array_return_value");
  HOST_CHECK_INT(vn_array_count(ia), 1);
  HOST_CHECK_INT(vn_array_count(da), 3);

  hostCase = "a count of 0 or less empties";
  vn_evaluation_point_set_int_array_return_value(ip, ints, 0);
  vn_evaluation_point_set_double_array_return_value(dp, doubles, -3);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK_INT(vn_array_count(ia), 0);
  HOST_CHECK_INT(vn_array_count(da), 0);
  vn_delete_optimizer(m.o);
}

/* Integers 0 and 1 are booleans, other integers (negative ones included)
 * integers; replacing an argument may change its type. */
static void testArguments(void) {
  static const struct {
    const char* label;
    int isDouble;
    int64_t intValue;
    double doubleValue;
    int type;
  } added[] = {
      {"one", 0, 1, 0, VN_TYPE_BOOL},   {"zero", 0, 0, 0, VN_TYPE_BOOL},
      {"two", 0, 2, 0, VN_TYPE_INT},    {"minus one", 0, -1, 0, VN_TYPE_INT},
      {"a double", 1, 0, 0.5, VN_TYPE_DOUBLE}, {"a whole double", 1, 0, 1.0, VN_TYPE_DOUBLE},
  };
  Model m;
  buildModel(&m);
  VnEvaluationPoint* p = vn_create_evaluation_point(m.o, m.intFunction);
  size_t i;
  hostCase = "no argument";
  HOST_CHECK_INT(vn_evaluation_point_nb_arguments(p), 0);
  for (i = 0; i < COUNT(added); ++i) {
    hostCase = added[i].label;
    if (added[i].isDouble) {
      vn_evaluation_point_add_double_argument(p, added[i].doubleValue);
      HOST_CHECK_DOUBLE(vn_evaluation_point_double_argument(p, (int)i), added[i].doubleValue);
    } else {
      vn_evaluation_point_add_int_argument(p, added[i].intValue);
      HOST_CHECK_INT(vn_evaluation_point_int_argument(p, (int)i), added[i].intValue);
    }
    HOST_CHECK_INT(vn_evaluation_point_argument_type(p, (int)i), added[i].type);
    HOST_CHECK_INT(vn_evaluation_point_nb_arguments(p), (int)i + 1);
    HOST_EXPECT_NO_ERROR();
  }
  hostCase = "replaced";
  vn_evaluation_point_set_double_argument(p, 0, -2.5);
  vn_evaluation_point_set_int_argument(p, 4, 9);
  vn_evaluation_point_set_int_argument(p, 2, 1);
  HOST_CHECK_INT(vn_evaluation_point_argument_type(p, 0), VN_TYPE_DOUBLE);
  HOST_CHECK_DOUBLE(vn_evaluation_point_double_argument(p, 0), -2.5);
  HOST_CHECK_INT(vn_evaluation_point_argument_type(p, 4), VN_TYPE_INT);
  HOST_CHECK_INT(vn_evaluation_point_int_argument(p, 4), 9);
  HOST_CHECK_INT(vn_evaluation_point_argument_type(p, 2), VN_TYPE_BOOL);
  HOST_CHECK_INT(vn_evaluation_point_nb_arguments(p), 6);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(m.o);
}

/* Position and kind refusals of the argument exports. */
static void testArgumentRefusals(void) {
  enum Op { TYPE, GET_INT, GET_DOUBLE, SET_INT, SET_DOUBLE };
  static const char* const names[] = {"vn_evaluation_point_argument_type", "vn_evaluation_point_int_argument",
                                      "vn_evaluation_point_double_argument", "vn_evaluation_point_set_int_argument",
                                      "vn_evaluation_point_set_double_argument"};
  static const struct {
    const char* label;
    int onEmptyPoint;
    enum Op op;
    int position;
    int code;
    const char* message;
  } cases[] = {
      {"type past the end", 0, TYPE, 2, VN_ERROR_MODEL, "Index out of bounds. Indices go from 0 to 1 but 2 provided."},
      {"int at -1", 0, GET_INT, -1, VN_ERROR_MODEL, "Index out of bounds. Indices go from 0 to 1 but -1 provided."},
      {"double past the end", 0, GET_DOUBLE, 2, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 1 but 2 provided."},
      {"set int past the end", 0, SET_INT, 2, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 1 but 2 provided."},
      {"set double on an empty point", 1, SET_DOUBLE, 0, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 4294967295 but 0 provided."},
      {"type on an empty point", 1, TYPE, 0, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 4294967295 but 0 provided."},
      {"int of a double", 0, GET_INT, 1, VN_ERROR_API, "Cannot use this method. The argument is not an integer."},
      {"double of an integer", 0, GET_DOUBLE, 0, VN_ERROR_API, "Cannot use this method. The argument is not a double."},
  };
  Model m;
  buildModel(&m);
  VnEvaluationPoint* p = vn_create_evaluation_point(m.o, m.intFunction);
  VnEvaluationPoint* empty = vn_create_evaluation_point(m.o, m.intFunction);
  size_t i;
  vn_evaluation_point_add_int_argument(p, 3);
  vn_evaluation_point_add_double_argument(p, 3.5);
  for (i = 0; i < COUNT(cases); ++i) {
    VnEvaluationPoint* target = cases[i].onEmptyPoint ? empty : p;
    hostCase = cases[i].label;
    switch (cases[i].op) {
      case TYPE: HOST_CHECK_INT(vn_evaluation_point_argument_type(target, cases[i].position), 0); break;
      case GET_INT: HOST_CHECK_INT(vn_evaluation_point_int_argument(target, cases[i].position), -1); break;
      case GET_DOUBLE: HOST_CHECK_DOUBLE(vn_evaluation_point_double_argument(target, cases[i].position), -1.0); break;
      case SET_INT: vn_evaluation_point_set_int_argument(target, cases[i].position, 8); break;
      case SET_DOUBLE: vn_evaluation_point_set_double_argument(target, cases[i].position, 8.0); break;
    }
    HOST_EXPECT_ERROR_IN(cases[i].code, cases[i].message, names[cases[i].op]);
  }
  hostCase = "after the refusals";
  HOST_CHECK_INT(vn_evaluation_point_nb_arguments(p), 2);
  HOST_CHECK_INT(vn_evaluation_point_nb_arguments(empty), 0);
  HOST_CHECK_INT(vn_evaluation_point_int_argument(p, 0), 3);
  HOST_CHECK_DOUBLE(vn_evaluation_point_double_argument(p, 1), 3.5);
  vn_delete_optimizer(m.o);
}

/* Every point export refuses a null point with its failure value. */
static void testNullPoint(void) {
  static const int64_t ints[] = {1};
  static const double doubles[] = {1.0};
  static const char* const names[] = {
      "vn_evaluation_point_return_type",
      "vn_evaluation_point_int_return_value",
      "vn_evaluation_point_double_return_value",
      "vn_evaluation_point_array_return_value",
      "vn_evaluation_point_set_int_return_value",
      "vn_evaluation_point_set_double_return_value",
      "vn_evaluation_point_set_int_array_return_value",
      "vn_evaluation_point_set_double_array_return_value",
      "vn_evaluation_point_nb_arguments",
      "vn_evaluation_point_argument_type",
      "vn_evaluation_point_int_argument",
      "vn_evaluation_point_double_argument",
      "vn_evaluation_point_add_int_argument",
      "vn_evaluation_point_add_double_argument",
      "vn_evaluation_point_set_int_argument",
      "vn_evaluation_point_set_double_argument",
  };
  size_t i;
  hostCase = "null point";
  for (i = 0; i < COUNT(names); ++i) {
    switch (i) {
      case 0: HOST_CHECK_INT(vn_evaluation_point_return_type(NULL), 0); break;
      case 1: HOST_CHECK_INT(vn_evaluation_point_int_return_value(NULL), -1); break;
      case 2: HOST_CHECK_DOUBLE(vn_evaluation_point_double_return_value(NULL), -1.0); break;
      case 3: HOST_CHECK(vn_evaluation_point_array_return_value(NULL) == NULL); break;
      case 4: vn_evaluation_point_set_int_return_value(NULL, 1); break;
      case 5: vn_evaluation_point_set_double_return_value(NULL, 1.0); break;
      case 6: vn_evaluation_point_set_int_array_return_value(NULL, ints, 1); break;
      case 7: vn_evaluation_point_set_double_array_return_value(NULL, doubles, 1); break;
      case 8: HOST_CHECK_INT(vn_evaluation_point_nb_arguments(NULL), -1); break;
      case 9: HOST_CHECK_INT(vn_evaluation_point_argument_type(NULL, 0), 0); break;
      case 10: HOST_CHECK_INT(vn_evaluation_point_int_argument(NULL, 0), -1); break;
      case 11: HOST_CHECK_DOUBLE(vn_evaluation_point_double_argument(NULL, 0), -1.0); break;
      case 12: vn_evaluation_point_add_int_argument(NULL, 1); break;
      case 13: vn_evaluation_point_add_double_argument(NULL, 1.0); break;
      case 14: vn_evaluation_point_set_int_argument(NULL, 0, 1); break;
      default: vn_evaluation_point_set_double_argument(NULL, 0, 1.0); break;
    }
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, kPointNull, names[i]);
  }
}

/* What a callback (optimizer Paused) could do with a point. */
typedef struct {
  Model* model;
  VnEvaluationPoint* point;
  int reads;
  int refusedWrites;
} PausedVisit;

static void visitWhilePaused(VnOptimizer* o, VnCallbackType type, void* userData) {
  PausedVisit* visit = (PausedVisit*)userData;
  VnLastError error;
  (void)type;
  visit->reads += vn_nb_evaluation_points(o, visit->model->intFunction) == 1;
  visit->reads += vn_evaluation_point(o, visit->model->intFunction, 0) == visit->point;
  visit->reads += vn_evaluation_point_int_return_value(visit->point) == 3;
  visit->reads += vn_evaluation_point_int_argument(visit->point, 0) == 4;
  vn_create_evaluation_point(o, visit->model->intFunction);
  visit->refusedWrites += vn_check_last_error(&error) && strcmp(error.message, kModelingOrStopped) == 0;
  vn_evaluation_point_set_int_return_value(visit->point, 9);
  visit->refusedWrites += vn_check_last_error(&error) && strcmp(error.message, kModelingOrStopped) == 0;
  vn_evaluation_point_add_int_argument(visit->point, 9);
  visit->refusedWrites += vn_check_last_error(&error) && strcmp(error.message, kModelingOrStopped) == 0;
}

/* Inside a callback points are read, never written. */
static void testPausedOptimizer(void) {
  Model m;
  buildModel(&m);
  PausedVisit visit;
  visit.model = &m;
  visit.point = vn_create_evaluation_point(m.o, m.intFunction);
  visit.reads = 0;
  visit.refusedWrites = 0;
  vn_evaluation_point_set_int_return_value(visit.point, 3);
  vn_evaluation_point_add_int_argument(visit.point, 4);
  vn_add_callback(m.o, VN_CALLBACK_SOLVE_STARTED, visitWhilePaused, &visit);
  vn_close(m.o);
  vn_solve(m.o);
  hostCase = "paused";
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK_INT(visit.reads, 4);
  HOST_CHECK_INT(visit.refusedWrites, 3);
  HOST_CHECK_INT(vn_nb_evaluation_points(m.o, m.intFunction), 1);
  HOST_CHECK_INT(vn_evaluation_point_int_return_value(visit.point), 3);
  HOST_CHECK_INT(vn_evaluation_point_nb_arguments(visit.point), 1);
  vn_delete_optimizer(m.o);
}

/* A solve checks the points against the calls of their function: a point
 * with the wrong number of arguments is refused when the solve starts. */
static void testPointsAreCheckedBySolve(void) {
  Model m;
  buildModel(&m);
  VnEvaluationPoint* p;
  VnLastError error;
  int call = vn_create_expression_2(m.o, VN_OPERATOR_CALL, m.intFunction, vn_create_int_constant(m.o, 5));
  vn_add_objective(m.o, call, VN_OBJECTIVE_MINIMIZE);
  p = vn_create_evaluation_point(m.o, m.intFunction);
  vn_evaluation_point_add_int_argument(p, 5);
  vn_evaluation_point_add_int_argument(p, 6);
  vn_close(m.o);
  vn_solve(m.o);
  hostCase = "a point with two arguments for calls with one";
  HOST_CHECK(vn_check_last_error(&error));
  HOST_CHECK_INT(error.code, VN_ERROR_MODEL);
  HOST_CHECK(strstr(error.message, "Evaluation point for function ") == error.message);
  HOST_CHECK(strstr(error.message, " is invalid: 1 arguments were expected but 2 were provided.") != NULL);
  HOST_CHECK_TEXT(error.function, "vn_solve");
  vn_delete_optimizer(m.o);
}

/* With "surrogateEnabled" set, a call whose arguments are a point's takes
 * the point's value: the host is not called for it. The black-box engine is
 * off ("bb" 0): it would refuse a call on a constant at close. */
static void testSurrogatesReplaceHostCalls(void) {
  static const struct {
    const char* label;
    int surrogate;
    int64_t pointArgument;
    int hostCalled;
  } cases[] = {
      {"surrogates off", 0, 5, 1},
      {"surrogates on, matching point", 1, 5, 0},
      {"surrogates on, other point", 1, 6, 1},
  };
  size_t i;
  for (i = 0; i < COUNT(cases); ++i) {
    Model m;
    buildModel(&m);
    VnEvaluationPoint* p = vn_create_evaluation_point(m.o, m.intFunction);
    int call = vn_create_expression_2(m.o, VN_OPERATOR_CALL, m.intFunction, vn_create_int_constant(m.o, 5));
    hostCase = cases[i].label;
    vn_add_objective(m.o, call, VN_OBJECTIVE_MINIMIZE);
    vn_evaluation_point_add_int_argument(p, cases[i].pointArgument);
    vn_evaluation_point_set_int_return_value(p, 42);
    vn_attrs_set_bool(vn_expr_attrs(m.o, m.intFunction), "surrogateEnabled", cases[i].surrogate != 0);
    vn_attrs_set_int(vn_params(m.o), "bb", 0);
    vn_close(m.o);
    vn_solve(m.o);
    HOST_EXPECT_NO_ERROR();
    HOST_CHECK_INT(m.intCalls > 0, cases[i].hostCalled);
    vn_delete_optimizer(m.o);
  }
}

int main(void) {
  testPointsOfAFunction();
  testFunctionLookupRefusals();
  testReturnKinds();
  testWrongReturnKinds();
  testReturnArrays();
  testArguments();
  testArgumentRefusals();
  testNullPoint();
  testPausedOptimizer();
  testPointsAreCheckedBySolve();
  testSurrogatesReplaceHostCalls();
  return hostFinish();
}
