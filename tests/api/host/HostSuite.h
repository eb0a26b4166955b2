/* A small table-driven harness for test suites written as C hosts of the
 * library: each suite is a C99 program that includes only the public header
 * and this file, runs its cases and exits non-zero when a check failed.
 * Failures print the case, the file and the line; a passing suite is quiet. */
#ifndef VORLAN_TESTS_HOST_SUITE_H
#define VORLAN_TESTS_HOST_SUITE_H

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vorlan/vorlan.h"

static int hostFailures = 0;
/* Name of the case being run, printed with each failure (a table row's
 * label, for instance). */
static const char* hostCase = "";

static inline void hostFail(const char* file, int line, const char* what) {
  fprintf(stderr, "%s:%d: [%s] %s\n", file, line, hostCase, what);
  ++hostFailures;
}

#define HOST_CHECK(condition) \
  do { \
    if (!(condition)) hostFail(__FILE__, __LINE__, "check failed: " #condition); \
  } while (0)

static inline void hostCheckInt(const char* file, int line, const char* what, long long actual, long long expected) {
  if (actual != expected) {
    char text[256];
    snprintf(text, sizeof text, "%s: got %lld, expected %lld", what, actual, expected);
    hostFail(file, line, text);
  }
}
#define HOST_CHECK_INT(actual, expected) hostCheckInt(__FILE__, __LINE__, #actual, (long long)(actual), (long long)(expected))

static inline void hostCheckDouble(const char* file, int line, const char* what, double actual, double expected) {
  int same = (isnan(actual) && isnan(expected)) || actual == expected;
  if (!same) {
    char text[256];
    snprintf(text, sizeof text, "%s: got %.17g, expected %.17g", what, actual, expected);
    hostFail(file, line, text);
  }
}
#define HOST_CHECK_DOUBLE(actual, expected) hostCheckDouble(__FILE__, __LINE__, #actual, (actual), (expected))

static inline void hostCheckText(const char* file, int line, const char* what, const char* actual, const char* expected) {
  if (actual == NULL || strcmp(actual, expected) != 0) {
    char text[1024];
    snprintf(text, sizeof text, "%s: got \"%s\", expected \"%s\"", what, actual ? actual : "(null)", expected);
    hostFail(file, line, text);
  }
}
#define HOST_CHECK_TEXT(actual, expected) hostCheckText(__FILE__, __LINE__, #actual, (actual), (expected))

/* Expects a pending error of `code` whose message is `message` and, when
 * `function` is not null, recorded by that export; clears it. */
static inline void hostExpectError(const char* file, int line, int code, const char* message, const char* function) {
  VnLastError error;
  if (!vn_check_last_error(&error)) {
    char text[1024];
    snprintf(text, sizeof text, "no error pending, expected \"%s\"", message);
    hostFail(file, line, text);
    return;
  }
  hostCheckInt(file, line, "error code", error.code, code);
  hostCheckText(file, line, "error message", error.message, message);
  if (function != NULL) hostCheckText(file, line, "error function", error.function, function);
}
#define HOST_EXPECT_ERROR(code, message) hostExpectError(__FILE__, __LINE__, (code), (message), NULL)
#define HOST_EXPECT_ERROR_IN(code, message, function) hostExpectError(__FILE__, __LINE__, (code), (message), (function))

/* Expects that nothing failed since the last check; clears the record. */
static inline void hostExpectNoError(const char* file, int line) {
  VnLastError error;
  if (vn_check_last_error(&error)) {
    char text[1024];
    snprintf(text, sizeof text, "unexpected error in %s: \"%s\"", error.function, error.message);
    hostFail(file, line, text);
  }
}
#define HOST_EXPECT_NO_ERROR() hostExpectNoError(__FILE__, __LINE__)

/* A table row's outcome: the error of `code` with `message`, recorded by
 * `function`, or no error when `message` is null; clears it. */
static inline void hostExpectOutcome(const char* file, int line, int code, const char* message, const char* function) {
  if (message == NULL) {
    hostExpectNoError(file, line);
  } else {
    hostExpectError(file, line, code, message, function);
  }
}
#define HOST_EXPECT_OUTCOME(code, message, function) \
  hostExpectOutcome(__FILE__, __LINE__, (code), (message), (function))

/* A new optimizer that writes nothing to the console. */
static inline VnOptimizer* hostQuietOptimizer(void) {
  VnOptimizer* optimizer = vn_create_optimizer();
  if (optimizer != NULL) vn_attrs_set_int(vn_params(optimizer), "verbosity", 0);
  return optimizer;
}

/* The suite's exit status. */
static inline int hostFinish(void) { return hostFailures == 0 ? 0 : 1; }

#endif
