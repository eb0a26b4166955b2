/* External functions of every kind evaluated by a solve through the C
 * interface. An observer function takes the calls of the others as its
 * arguments, so what each host function returned or filled is what the
 * observer receives. */
#include <stdint.h>

#include "HostSuite.h"

/* What a host function saw; one per function. */
typedef struct {
  VnOptimizer* expectedOptimizer;
  int calls;
  int wrongOptimizer;
} Seen;

static void note(Seen* seen, VnOptimizer* o) {
  ++seen->calls;
  if (o != seen->expectedOptimizer) ++seen->wrongOptimizer;
}

/* x -> 100 + x */
static int64_t intHost(VnOptimizer* o, VnArguments* arguments, void* userData) {
  note((Seen*)userData, o);
  return 100 + vn_arguments_get_int(arguments, 0);
}

/* x -> 2 x */
static double doubleHost(VnOptimizer* o, VnArguments* arguments, void* userData) {
  note((Seen*)userData, o);
  return 2.0 * vn_arguments_get_double(arguments, 0);
}

static void gradientHost(VnOptimizer* o, VnArguments* arguments, VnArray* gradient, void* userData) {
  (void)o;
  (void)arguments;
  (void)userData;
  vn_array_add_double(gradient, 2.0);
}

/* x -> {x, x + 1, x + 2} */
static void intArrayHost(VnOptimizer* o, VnArguments* arguments, VnArray* result, void* userData) {
  int64_t x = vn_arguments_get_int(arguments, 0);
  note((Seen*)userData, o);
  vn_array_add_int(result, x);
  vn_array_add_int(result, x + 1);
  vn_array_add_int(result, x + 2);
}

/* x -> {x, -x} */
static void doubleArrayHost(VnOptimizer* o, VnArguments* arguments, VnArray* result, void* userData) {
  double x = vn_arguments_get_double(arguments, 0);
  note((Seen*)userData, o);
  vn_array_add_double(result, x);
  vn_array_add_double(result, -x);
}

/* The arguments the observer received at its last call. */
typedef struct {
  Seen seen;
  int count;
  int types[5];
  int64_t intResult;
  double doubleResult;
  double gradientResult;
  int64_t intArray[4];
  int intArrayCount;
  double doubleArray[3];
  int doubleArrayCount;
  int resultAddRefused; /* the int array function's result refused a change */
} Observed;

static int64_t observerHost(VnOptimizer* o, VnArguments* arguments, void* userData) {
  Observed* observed = (Observed*)userData;
  VnArray* array;
  int i;
  note(&observed->seen, o);
  observed->count = vn_arguments_count(arguments);
  for (i = 0; i < observed->count && i < 5; ++i) observed->types[i] = vn_arguments_type(arguments, i);
  observed->intResult = vn_arguments_get_int(arguments, 0);
  observed->doubleResult = vn_arguments_get_double(arguments, 1);
  observed->gradientResult = vn_arguments_get_double(arguments, 2);
  array = vn_arguments_get_array(arguments, 3);
  /* What a function filled is a computed value now: read-only. */
  vn_array_add_int(array, 99);
  if (vn_check_last_error(NULL)) ++observed->resultAddRefused;
  observed->intArrayCount = vn_array_count(array);
  if (observed->intArrayCount >= 0 && observed->intArrayCount <= 4) {
    vn_array_copy_int(array, observed->intArray, observed->intArrayCount);
  }
  array = vn_arguments_get_array(arguments, 4);
  observed->doubleArrayCount = vn_array_count(array);
  if (observed->doubleArrayCount >= 0 && observed->doubleArrayCount <= 3) {
    vn_array_copy_double(array, observed->doubleArray, observed->doubleArrayCount);
  }
  return 0;
}

static int call1(VnOptimizer* o, int function, int argument) {
  return vn_create_expression_2(o, VN_OPERATOR_CALL, function, argument);
}

int main(void) {
  enum { INT_KIND, DOUBLE_KIND, GRADIENT_KIND, INT_ARRAY_KIND, DOUBLE_ARRAY_KIND, NB_KINDS };
  static const char* const labels[] = {"int function", "double function", "double function with gradient",
                                       "int array function", "double array function"};
  static const int expectedTypes[] = {VN_TYPE_INT, VN_TYPE_DOUBLE, VN_TYPE_DOUBLE, VN_TYPE_ARRAY, VN_TYPE_ARRAY};
  VnOptimizer* o = hostQuietOptimizer();
  Seen seen[NB_KINDS];
  Observed observed;
  int functions[NB_KINDS];
  int calls[NB_KINDS];
  int observer;
  int observation;
  int k;

  memset(seen, 0, sizeof seen);
  memset(&observed, 0, sizeof observed);
  for (k = 0; k < NB_KINDS; ++k) seen[k].expectedOptimizer = o;
  observed.seen.expectedOptimizer = o;

  functions[INT_KIND] = vn_create_int_external_function(o, intHost, &seen[INT_KIND]);
  functions[DOUBLE_KIND] = vn_create_double_external_function(o, doubleHost, &seen[DOUBLE_KIND]);
  functions[GRADIENT_KIND] =
      vn_create_double_external_function_with_gradient(o, doubleHost, gradientHost, &seen[GRADIENT_KIND]);
  functions[INT_ARRAY_KIND] = vn_create_int_array_external_function(o, intArrayHost, &seen[INT_ARRAY_KIND]);
  functions[DOUBLE_ARRAY_KIND] =
      vn_create_double_array_external_function(o, doubleArrayHost, &seen[DOUBLE_ARRAY_KIND]);
  observer = vn_create_int_external_function(o, observerHost, &observed);

  calls[INT_KIND] = call1(o, functions[INT_KIND], vn_create_int_constant(o, 5));
  calls[DOUBLE_KIND] = call1(o, functions[DOUBLE_KIND], vn_create_double_constant(o, 1.25));
  calls[GRADIENT_KIND] = call1(o, functions[GRADIENT_KIND], vn_create_double_constant(o, -3.0));
  calls[INT_ARRAY_KIND] = call1(o, functions[INT_ARRAY_KIND], vn_create_int_constant(o, 7));
  calls[DOUBLE_ARRAY_KIND] = call1(o, functions[DOUBLE_ARRAY_KIND], vn_create_double_constant(o, 0.5));
  {
    int operands[NB_KINDS + 1];
    operands[0] = observer;
    for (k = 0; k < NB_KINDS; ++k) operands[k + 1] = calls[k];
    observation = vn_create_expression_n(o, VN_OPERATOR_CALL, operands, NB_KINDS + 1);
  }
  vn_add_objective(o, observation, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  vn_solve(o);
  hostCase = "solve";
  HOST_EXPECT_NO_ERROR();

  for (k = 0; k < NB_KINDS; ++k) {
    hostCase = labels[k];
    HOST_CHECK(seen[k].calls > 0);
    HOST_CHECK_INT(seen[k].wrongOptimizer, 0);
    HOST_CHECK_INT(vn_expr_type(o, calls[k]), expectedTypes[k]);
  }
  hostCase = "observer";
  HOST_CHECK(observed.seen.calls > 0);
  HOST_CHECK_INT(observed.seen.wrongOptimizer, 0);
  HOST_CHECK_INT(observed.count, NB_KINDS);
  for (k = 0; k < NB_KINDS; ++k) HOST_CHECK_INT(observed.types[k], expectedTypes[k]);
  HOST_CHECK_INT(observed.intResult, 105);
  HOST_CHECK_DOUBLE(observed.doubleResult, 2.5);
  HOST_CHECK_DOUBLE(observed.gradientResult, -6.0);
  HOST_CHECK(observed.resultAddRefused == observed.seen.calls);
  HOST_CHECK_INT(observed.intArrayCount, 3);
  HOST_CHECK(observed.intArray[0] == 7 && observed.intArray[1] == 8 && observed.intArray[2] == 9);
  HOST_CHECK_INT(observed.doubleArrayCount, 2);
  HOST_CHECK(observed.doubleArray[0] == 0.5 && observed.doubleArray[1] == -0.5);
  HOST_EXPECT_NO_ERROR();

  hostCase = "result read from the solution";
  {
    VnSolution* solution = vn_best_solution(o);
    VnArray* result = vn_solution_array_value(solution, calls[INT_ARRAY_KIND]);
    char message[128];
    HOST_CHECK_INT(vn_array_count(result), 3);
    vn_array_set_int(result, 0, -1);
    snprintf(message, sizeof message, "The array '%p' is read-only and can't be modified.", (void*)result);
    HOST_EXPECT_ERROR(VN_ERROR_API, message);
    HOST_CHECK_INT(vn_array_get_int(result, 0), 7);
  }
  vn_delete_optimizer(o);
  return hostFinish();
}
