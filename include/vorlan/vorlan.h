/*
 * Vorlan optimizer: the public C interface.
 *
 * Every function is declared with C linkage; the header compiles as C99 and
 * as C++.
 *
 * Errors. No function of this interface lets an exception or a crash reach
 * the host for a misuse. Apart from vn_version_code,
 * vn_set_exception_callback, vn_check_last_error and vn_interrupt, every
 * function checks its arguments and the state of the optimizer first; when a
 * check or the work fails it records the failure in the calling thread's
 * last-error record and returns its failure value (given with each
 * function). The host learns of the failure through the exception callback
 * when one is set (vn_set_exception_callback), otherwise by polling
 * vn_check_last_error.
 *
 * Texts handed out (caller-buffer rule): a function that returns a text
 * takes a buffer and its size in bytes, copies at most that many bytes of the
 * text into the buffer (the rest of the buffer filled with NUL bytes when the
 * text is shorter, and no terminating NUL when the text has `size` bytes or
 * more) and returns the full length of the text in bytes. Ask with a null
 * buffer and size 0 for the length, then again with length + 1 bytes. A null
 * buffer with a positive size, or a negative size, is refused as an argument
 * error.
 */
#ifndef VORLAN_VORLAN_H
#define VORLAN_VORLAN_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define VN_API __attribute__((visibility("default")))
#else
#define VN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An optimizer: created by vn_create_optimizer, owned by the host until
 * vn_delete_optimizer. */
typedef struct VnOptimizer VnOptimizer;

/* A set of named, typed attributes (parameters, statistics, global facts),
 * owned by the optimizer it comes from or, for vn_globals, by the library. */
typedef struct VnAttributes VnAttributes;

/* State of an optimizer. Modeling also requires the model to be open. */
typedef enum VnState {
  VN_STATE_MODELING = 0,
  VN_STATE_RUNNING = 1,
  VN_STATE_PAUSED = 2, /* a callback of a running solve is executing */
  VN_STATE_STOPPED = 3
} VnState;

/* Code of the last error. */
typedef enum VnErrorCode {
  VN_ERROR_API = 0,         /* misuse of this interface: argument, state, name, type */
  VN_ERROR_FILE = 1,        /* reading or writing a file */
  VN_ERROR_MODEL = 2,       /* building the model */
  VN_ERROR_INTERRUPTED = 3, /* the host called vn_interrupt from its own code */
  VN_ERROR_INTERNAL = 6,    /* any other failure inside the library */
  VN_ERROR_MODELER = 7,     /* an uncaught error of a modeler program */
  VN_ERROR_CLOUD = 8        /* remote solving (the service may send codes of its own) */
} VnErrorCode;

/* Value type of an attribute (vn_attrs_type). */
typedef enum VnAttributeType {
  VN_ATTRIBUTE_BOOL = 0,
  VN_ATTRIBUTE_INT = 1,
  VN_ATTRIBUTE_LLONG = 2,
  VN_ATTRIBUTE_DOUBLE = 3,
  VN_ATTRIBUTE_STRING = 4,
  VN_ATTRIBUTE_BOOL_ARRAY = 5,
  VN_ATTRIBUTE_INT_ARRAY = 6,
  VN_ATTRIBUTE_LLONG_ARRAY = 7,
  VN_ATTRIBUTE_DOUBLE_ARRAY = 8,
  VN_ATTRIBUTE_STRING_ARRAY = 9
} VnAttributeType;

/* A copy of the calling thread's last error. The texts belong to the
 * library and stay valid until the next error is recorded on this thread.
 * `file` is always "src/api/entrypoint", `function` the name of the failing
 * function, `data` the value given to vn_interrupt for an interruption and
 * null otherwise. */
typedef struct VnLastError {
  int code;
  const char* message;
  const char* file;
  const char* function;
  int line;
  void* data;
} VnLastError;

/* Called once for each failure, on the thread of the failing call, with the
 * fields of VnLastError and the user data given to
 * vn_set_exception_callback. */
typedef void (*VnExceptionCallback)(int code, const char* message, const char* file, const char* function,
                                    int line, void* data, void* userData);

/* ---- Errors (no error recording of their own) ---- */

/* Installs the process-wide exception callback (null: none) with its user
 * data, replacing the previous pair. Set it before calling the library from
 * several threads. While a callback is set, failures are reported through it
 * and vn_check_last_error finds nothing pending. */
VN_API void vn_set_exception_callback(VnExceptionCallback callback, void* userData);

/* Whether a failure was recorded on the calling thread since the last call
 * (or since the callback reported it). When `error` is not null, the last
 * error's fields are copied into it, pending or not. Clears the pending
 * flag. */
VN_API bool vn_check_last_error(VnLastError* error);

/* From inside host code that the library calls (callbacks, log writer,
 * external functions): makes the running operation fail with
 * VN_ERROR_INTERRUPTED, `message` (copied; null counts as "") and `data`
 * once the host code returns. Affects only the calling thread. */
VN_API void vn_interrupt(const char* message, void* data);

/* The version code of the library: 150. Any state, no optimizer needed. */
VN_API int vn_version_code(void);

/* ---- Checks: true when the check passes; false, with the error recorded,
 * otherwise (also for a null optimizer). ---- */

VN_API bool vn_check_modeling(VnOptimizer* optimizer);
VN_API bool vn_check_paused_or_stopped(VnOptimizer* optimizer);
VN_API bool vn_check_modeling_or_stopped(VnOptimizer* optimizer);
VN_API bool vn_check_not_running(VnOptimizer* optimizer);
VN_API bool vn_check_stopped(VnOptimizer* optimizer);
/* 0 <= expr < number of expressions of the model. */
VN_API bool vn_check_expr_index(VnOptimizer* optimizer, int expr);
/* The expression exists and has the operator of code `op`. */
VN_API bool vn_check_operator(VnOptimizer* optimizer, int expr, int op);

/* ---- Optimizer ---- */

/* A new optimizer in state Modeling with an empty, open model and default
 * parameters. Failure: null. */
VN_API VnOptimizer* vn_create_optimizer(void);
/* Deletes the optimizer and everything it owns; null does nothing. Not while
 * another call on it runs. */
VN_API void vn_delete_optimizer(VnOptimizer* optimizer);
/* The state; any thread, any state. Failure: 0. */
VN_API VnState vn_state(VnOptimizer* optimizer);
/* The parameters; any state but Running. Failure: null. */
VN_API VnAttributes* vn_params(VnOptimizer* optimizer);
/* The statistics; states Paused and Stopped. Failure: null. */
VN_API VnAttributes* vn_stats(VnOptimizer* optimizer);
/* The library's read-only facts ("version", "majorVersion", "minorVersion",
 * "buildDate", "platform", "info", "copyright"); any state. */
VN_API VnAttributes* vn_globals(void);

/* ---- Attributes ----
 * Reading is refused while the attributes' optimizer is Running; writing and
 * vn_attrs_to_string need it in state Modeling (model open) or Stopped.
 * Attributes without optimizer (vn_globals) are never refused by state. */

/* Whether the name exists. Failure: false. */
VN_API bool vn_attrs_is_defined(VnAttributes* attrs, const char* attrName);
/* A VnAttributeType code. Failure: 0. */
VN_API int vn_attrs_type(VnAttributes* attrs, const char* attrName);
/* Getters: use the getter of the attribute's type. Failures: false, -1, -1,
 * -1.0 and -1. */
VN_API bool vn_attrs_get_bool(VnAttributes* attrs, const char* attrName);
VN_API int vn_attrs_get_int(VnAttributes* attrs, const char* attrName);
VN_API int64_t vn_attrs_get_llong(VnAttributes* attrs, const char* attrName);
VN_API double vn_attrs_get_double(VnAttributes* attrs, const char* attrName);
/* The text by the caller-buffer rule; returns its full length. */
VN_API int vn_attrs_get_string(VnAttributes* attrs, const char* attrName, char* buffer, int bufferSize);
/* Setters: the attribute must be writable and of a suitable type; an int
 * value also sets an llong attribute, and a bool attribute when it is 0 or
 * 1. A refused value leaves the attribute unchanged. */
VN_API void vn_attrs_set_bool(VnAttributes* attrs, const char* attrName, bool value);
VN_API void vn_attrs_set_int(VnAttributes* attrs, const char* attrName, int value);
VN_API void vn_attrs_set_llong(VnAttributes* attrs, const char* attrName, int64_t value);
VN_API void vn_attrs_set_double(VnAttributes* attrs, const char* attrName, double value);
VN_API void vn_attrs_set_string(VnAttributes* attrs, const char* attrName, const char* value);
/* One "name = value" line per attribute, by the caller-buffer rule; returns
 * the full length. Failure: -1. */
VN_API int vn_attrs_to_string(VnAttributes* attrs, char* buffer, int bufferSize);
/* The attributes of the external function that expression `expr` is:
 * "surrogateEnabled", "evaluationLimit", "fromPavLanguage", and the result
 * bounds ("doubleLowerBound", "doubleUpperBound" and "nanable" when it
 * returns doubles, "intLowerBound" and "intUpperBound" otherwise). Any state
 * but Running; owned by the function. Failure: null. */
VN_API VnAttributes* vn_expr_attrs(VnOptimizer* optimizer, int expr);

#ifdef __cplusplus
}
#endif

#endif /* VORLAN_VORLAN_H */
