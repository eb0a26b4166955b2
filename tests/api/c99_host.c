/* A C99 host of the library: builds only if the public header is clean C99,
 * then drives the optimizer, its attributes and the error model. */
#include <stdio.h>
#include <string.h>

#include "vorlan/vorlan.h"

/* Walks one optimizer through creation, checks, parameters and deletion in a fixed order, and
   counts the expectations that do not hold. A failed call leaves its error pending until
   vn_check_last_error reads it, so calls that fail on purpose are followed by a read, and later
   reads can then show that nothing new went wrong. While a callback is installed, the error goes
   to onError instead. The process exits with 1 when the count is above zero. */
static int failures = 0;
/* Counts the runs of onError; its address is also the user data that onError expects to get back. */
static int callbackCalls = 0;

static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "c99_host: %s\n", what);
    ++failures;
  }
}

static void onError(int code, const char* message, const char* file, const char* function, int line, void* data,
                    void* userData) {
  (void)file;
  (void)line;
  (void)data;
  expect(code == VN_ERROR_API, "callback code");
  expect(strcmp(message, "Argument optimizer cannot be null.") == 0, "callback message");
  expect(strcmp(function, "vn_params") == 0, "callback function");
  expect(userData == (void*)&callbackCalls, "callback user data");
  ++callbackCalls;
}

int main(void) {
  VnLastError error;
  VnOptimizer* optimizer;
  VnAttributes* params;
  char platform[16];
  int length;

  expect(vn_version_code() == 150, "version code");

  expect(vn_state(NULL) == VN_STATE_MODELING, "failure value of vn_state");
  expect(vn_check_last_error(&error), "pending error");
  expect(error.code == VN_ERROR_API, "error code");
  expect(strcmp(error.message, "Argument optimizer cannot be null.") == 0, "error message");
  expect(strcmp(error.file, "src/api/entrypoint") == 0, "error file");
  expect(strcmp(error.function, "vn_state") == 0, "error function");
  /* The read before has already cleared the flag. A null pointer just asks whether an error is
     pending, without a copy. */
  expect(!vn_check_last_error(NULL), "flag cleared");

  optimizer = vn_create_optimizer();
  expect(optimizer != NULL, "optimizer created");
  expect(vn_state(optimizer) == VN_STATE_MODELING, "new optimizer is modeling");
  expect(vn_check_modeling(optimizer), "modeling check");
  expect(!vn_check_stopped(optimizer), "stopped check");
  /* A check that answers no also records an error, which this read takes off again. */
  expect(vn_check_last_error(NULL), "stopped check recorded");
  expect(!vn_check_expr_index(optimizer, 0), "empty model");
  expect(!vn_check_operator(optimizer, 0, 0), "no expression");
  expect(vn_check_not_running(optimizer) && vn_check_modeling_or_stopped(optimizer), "not running");
  expect(!vn_check_paused_or_stopped(optimizer), "not paused");
  expect(vn_stats(optimizer) == NULL, "no statistics while modeling");
  /* Drops what the refused checks above left pending, so that later reads speak for later calls
     alone. */
  vn_check_last_error(NULL);

  params = vn_params(optimizer);
  expect(params != NULL, "parameters");
  vn_attrs_set_int(params, "nbThreads", 2);
  expect(vn_attrs_get_int(params, "nbThreads") == 2, "nbThreads written");
  vn_attrs_set_int(params, "nbThreads", 2000);
  expect(vn_check_last_error(&error), "nbThreads refused");
  expect(strcmp(error.message, "nbThreads must be an integer between 0 and 1024.") == 0, "range message");
  /* The refusal of 2000, above the limit of 1024, must leave the earlier 2 in place. */
  expect(vn_attrs_get_int(params, "nbThreads") == 2, "nbThreads kept");
  vn_attrs_set_llong(params, "iterationLimit", 1000);
  expect(vn_attrs_get_llong(params, "iterationLimit") == 1000, "iterationLimit written");
  vn_attrs_set_double(params, "gapLimit", 0.5);
  expect(vn_attrs_get_double(params, "gapLimit") == 0.5, "gapLimit written");
  vn_attrs_set_bool(params, "preprocessingEnabled", false);
  expect(!vn_attrs_get_bool(params, "preprocessingEnabled"), "bool written");
  vn_attrs_set_string(params, "dumpFile", "out.vnm");
  expect(vn_attrs_type(params, "dumpFile") == VN_ATTRIBUTE_STRING, "string type");
  expect(vn_attrs_is_defined(params, "dumpFile") && !vn_attrs_is_defined(params, "noSuchName"), "defined");
  /* A null buffer of size 0 asks for the length alone. */
  length = vn_attrs_to_string(params, NULL, 0);
  expect(length > 0, "parameters text");
  expect(!vn_check_last_error(NULL), "no error while writing accepted values");

  length = vn_attrs_get_string(vn_globals(), "platform", platform, (int)sizeof platform);
  /* The length leaves out the terminator: the text has 7 characters and takes 8 of the 16 bytes. */
  expect(length == 7 && strcmp(platform, "Linux64") == 0, "platform");
  expect(vn_attrs_get_int(vn_globals(), "majorVersion") == 15, "major version");

  vn_set_exception_callback(onError, &callbackCalls);
  expect(vn_params(NULL) == NULL, "failure value of vn_params");
  expect(callbackCalls == 1, "callback called once");
  expect(!vn_check_last_error(NULL), "nothing pending after the callback");
  vn_set_exception_callback(NULL, NULL);

  vn_interrupt("unused", NULL);
  vn_delete_optimizer(optimizer);
  /* Deleting null must record no error, which the read below confirms. */
  vn_delete_optimizer(NULL);
  expect(!vn_check_last_error(NULL), "nothing pending at the end");
  return failures == 0 ? 0 : 1;
}
