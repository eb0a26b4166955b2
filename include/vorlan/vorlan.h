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
 * more) and returns the full length of the text in bytes. Nothing is copied
 * into a null buffer, whatever its size: ask with a null buffer for the
 * length, then again with length + 1 bytes. A negative size is refused as an
 * argument error.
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

/* ==== Optimizer: life cycle, callbacks, log writer and phases (begin) ====
 *
 * States: vn_close moves Modeling to Stopped, vn_solve runs through Running
 * back to Stopped, vn_open moves Stopped back to Modeling. While a callback
 * runs the optimizer is Paused. A call made in a state that does not allow
 * it fails with an API error naming the states that do. */

/* A phase of the solve, owned by its optimizer. */
typedef struct VnPhase VnPhase;
/* A solution, owned by its optimizer. */
typedef struct VnSolution VnSolution;

/* When a callback is called. */
typedef enum VnCallbackType {
  VN_CALLBACK_PHASE_STARTED = 0,
  VN_CALLBACK_PHASE_ENDED = 1,
  VN_CALLBACK_DISPLAY = 2,          /* each time the progress is displayed */
  VN_CALLBACK_TIME_TICKED = 3,      /* every "timeBetweenTicks" seconds */
  VN_CALLBACK_ITERATION_TICKED = 4, /* every "iterationBetweenTicks" iterations */
  VN_CALLBACK_SOLVE_STARTED = 5,    /* once, when a solve starts */
  VN_CALLBACK_SOLVE_ENDED = 6       /* once, when a solve ends, also when it fails */
} VnCallbackType;

/* A callback, called with the optimizer Paused, on the thread that fires it
 * (possibly a worker thread of the solve). It may read the optimizer (state,
 * parameters, statistics, best solution), call vn_stop, or call vn_interrupt
 * to make the solve fail. */
typedef void (*VnCallback)(VnOptimizer* optimizer, VnCallbackType type, void* userData);

/* Options of vn_add_callback_2: the registration's own tick period, used in
 * place of the parameter for type VN_CALLBACK_TIME_TICKED (seconds) or
 * VN_CALLBACK_ITERATION_TICKED (iterations); the other field is ignored.
 * `flag` is stored with the registration; the library does not read it. */
typedef struct VnCallbackOptions {
  int64_t iterationBetweenTicks;
  int32_t timeBetweenTicks;
  bool flag;
} VnCallbackOptions;

/* Receives the optimizer's log, one block of `length` bytes per call (not
 * necessarily NUL-terminated). Never called concurrently for one optimizer;
 * it may call the library, which holds none of its own locks during the
 * call. vn_interrupt inside it makes the running operation fail. */
typedef void (*VnLogWriter)(VnOptimizer* optimizer, const char* text, int length, void* userData);

/* ---- Life cycle ---- */

/* A new optimizer in state Modeling with an empty, open model and default
 * parameters. Failure: null. */
VN_API VnOptimizer* vn_create_optimizer(void);
/* Deletes the optimizer and everything it owns; null does nothing. Not while
 * another call on it runs on another thread; refused inside one of its own
 * callbacks or its log writer, and while it closes, solves or computes an
 * inconsistency core. */
VN_API void vn_delete_optimizer(VnOptimizer* optimizer);
/* The state; any thread, any state. Failure: 0. */
VN_API VnState vn_state(VnOptimizer* optimizer);
/* Closes the model (state Modeling) and preprocesses it; the optimizer is
 * then Stopped. After a failure the model is open again. */
VN_API void vn_close(VnOptimizer* optimizer);
/* Solves the closed model (state Stopped); blocks until the search ends, by
 * a limit, by vn_stop or by an error, and leaves the optimizer Stopped. */
VN_API void vn_solve(VnOptimizer* optimizer);
/* Asks a running search to end and returns at once; any thread, any state
 * (nothing happens while no search runs). */
VN_API void vn_stop(VnOptimizer* optimizer);
/* Reopens the model for changes (state Stopped); the optimizer is then
 * Modeling. */
VN_API void vn_open(VnOptimizer* optimizer);
/* Whether the model is closed; any state but Running. Failure: false. */
VN_API bool vn_is_closed(VnOptimizer* optimizer);
/* The parameters; any state but Running. Failure: null. */
VN_API VnAttributes* vn_params(VnOptimizer* optimizer);
/* The statistics; states Paused and Stopped. Failure: null. */
VN_API VnAttributes* vn_stats(VnOptimizer* optimizer);
/* The best solution found; states Paused and Stopped. Failure: null. */
VN_API VnSolution* vn_best_solution(VnOptimizer* optimizer);
/* The optimizer's description (model summary, parameters, phases,
 * objectives) by the caller-buffer rule; any state but Running. Returns the
 * full length. Failure: -1. */
VN_API int vn_to_string(VnOptimizer* optimizer, char* buffer, int bufferSize);

/* ---- Inconsistency core ----
 * A small set of constraints and objectives of an infeasible closed model
 * that cannot hold together (its causes), computed on request and kept
 * until the next vn_compute_iis. The parameter "iisLevel" chooses the
 * method: 0 a fast search in the presolve, 1 (default) the fast search then,
 * when it proves nothing, a deeper one that checks subsets of the model, 2
 * the deeper one alone. vn_stop (and, for the deeper one, "timeLimit") ends
 * the search early with a core that is not proven irreducible. */

/* Computes the inconsistency core of the closed model (state Stopped);
 * empty when no inconsistency is proven. */
VN_API void vn_compute_iis(VnOptimizer* optimizer);
/* The number of causes of the core (state Stopped). Failure: -1. */
VN_API int vn_iis_nb_causes(VnOptimizer* optimizer);
/* The expression index of the cause at `index` (state Stopped). Failure:
 * -1. */
VN_API int vn_iis_cause(VnOptimizer* optimizer, int index);
/* The core as text, "<n> causes in inconsistency core: " then one line per
 * cause, or "Empty inconsistency core.", by the caller-buffer rule; any
 * state but Running. Returns the full length. Failure: -1. */
VN_API int vn_iis_to_string(VnOptimizer* optimizer, char* buffer, int bufferSize);

/* ---- Environment files ----
 * An environment is the model with, once it is closed, its phases, the
 * parameters that were set and the current solution. The file name's last
 * extension chooses the format, without regard to case: "vnb" (or "cvb")
 * the binary format, in the version of the parameter "cvbVersion"; "sol"
 * the solution as text (save only; the model must be closed); "cvm" the
 * text format, only while the parameter "useAdvancedFormats" is true. A
 * further last extension "gz" compresses the file with gzip
 * ("model.vnb.gz"). Failures are VN_ERROR_FILE errors. */

/* Saves to `filename`; any state but Running. The previous file of that
 * name is replaced only once the new one is completely written: after a
 * failure (a full disk, an unknown extension) it is left as it was. */
VN_API void vn_save_environment(VnOptimizer* optimizer, const char* filename);
/* Loads `filename` into the optimizer, whose model must hold no expression
 * yet; any state but Running. A failed load keeps what it had already
 * read. */
VN_API void vn_load_environment(VnOptimizer* optimizer, const char* filename);

/* ---- Callbacks and log writer (states Modeling and Stopped) ----
 * Registrations stay until removed, across solves; each one is called, in
 * registration order, when its type fires. `type` is a VnCallbackType code
 * (another code is a model error). */

/* Registers `callback` with `userData`; the same pair may be registered
 * twice and is then called twice. */
VN_API void vn_add_callback(VnOptimizer* optimizer, int type, VnCallback callback, void* userData);
/* The same with `options` (may be null). A time or iteration period that is
 * not strictly positive is refused for its type. */
VN_API void vn_add_callback_2(VnOptimizer* optimizer, int type, VnCallback callback,
                              const VnCallbackOptions* options, void* userData);
/* Removes the first registration of `callback` for `type`, whatever its user
 * data (vn_remove_callback) or with this user data (vn_remove_callback_2).
 * False when there was none. */
VN_API bool vn_remove_callback(VnOptimizer* optimizer, int type, VnCallback callback);
VN_API bool vn_remove_callback_2(VnOptimizer* optimizer, int type, VnCallback callback, void* userData);
/* Sends the log to `writer` (null: the standard output). `colourMode`: 0 no
 * colour sequences, 1 a console without them, 2 a console with colour
 * sequences, -1 the mode detected on the standard output. */
VN_API void vn_set_log_writer(VnOptimizer* optimizer, VnLogWriter writer, void* userData, int colourMode);
/* The current writer, user data and colour mode, each written when its
 * pointer is not null; true when a writer is set. Failure: false. */
VN_API bool vn_log_writer(VnOptimizer* optimizer, VnLogWriter* writer, void** userData, int* colourMode);

/* ---- Phases ----
 * Consecutive stages of a solve, run in creation order, each with its own
 * limits and optimized objective ("timeLimit", "iterationLimit",
 * "optimizedObjective", "enabled"). At most 20000 per optimizer; a phase
 * lives as long as its optimizer. */

/* A new phase at the end (states Modeling and Stopped). Failure: null. */
VN_API VnPhase* vn_add_phase(VnOptimizer* optimizer);
/* The phase at `index`; any state but Running. Failure: null. */
VN_API VnPhase* vn_phase(VnOptimizer* optimizer, int index);
/* The number of phases; any state but Running. Failure: -1. */
VN_API int vn_nb_phases(VnOptimizer* optimizer);
/* The phase's attributes; any state but Running. Failure: null. */
VN_API VnAttributes* vn_phase_params(VnPhase* phase);
/* "phase disabled", or its limits and optimized objective, by the
 * caller-buffer rule; any state but Running. Returns the full length.
 * Failure: -1. */
VN_API int vn_phase_to_string(VnPhase* phase, char* buffer, int bufferSize);

/* ==== Optimizer (end) ==== */

/* ---- Library ---- */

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

/* ==== Model (begin): constants, external functions, expressions, lists ==== */

/* A model is a list of expressions numbered from 0 in order of creation:
 * constants, decisions and every other expression share one numbering. An
 * expression is named by that index; -1 is the failure value of every
 * function returning one. Building and editing need state Modeling (model
 * open); reading works in every state but Running. A refused call changes
 * nothing: no expression, operand or list entry is added. */

/* Operator of an expression. Code 50 is not assigned. The decisions are
 * bool, float and int (operands: the bounds), list and set (operand: the
 * domain size), interval and optional interval (operands: the bounds). */
typedef enum VnOperator {
  VN_OPERATOR_BOOL = 0,
  VN_OPERATOR_FLOAT = 1,
  VN_OPERATOR_CONST = 2, /* made by vn_create_int_constant and vn_create_double_constant only */
  VN_OPERATOR_SUM = 3,
  VN_OPERATOR_SUB = 4,
  VN_OPERATOR_PROD = 5,
  VN_OPERATOR_MAX = 6,
  VN_OPERATOR_MIN = 7,
  VN_OPERATOR_EQ = 8,
  VN_OPERATOR_NEQ = 9,
  VN_OPERATOR_GEQ = 10,
  VN_OPERATOR_LEQ = 11,
  VN_OPERATOR_GT = 12,
  VN_OPERATOR_LT = 13,
  VN_OPERATOR_IF = 14,
  VN_OPERATOR_NOT = 15,
  VN_OPERATOR_AND = 16,
  VN_OPERATOR_OR = 17,
  VN_OPERATOR_XOR = 18,
  VN_OPERATOR_ABS = 19,
  VN_OPERATOR_DIST = 20,
  VN_OPERATOR_DIV = 21,
  VN_OPERATOR_MOD = 22,
  VN_OPERATOR_ARRAY = 23,
  VN_OPERATOR_AT = 24,
  VN_OPERATOR_SCALAR = 25,
  VN_OPERATOR_CEIL = 26,
  VN_OPERATOR_FLOOR = 27,
  VN_OPERATOR_ROUND = 28,
  VN_OPERATOR_SQRT = 29,
  VN_OPERATOR_LOG = 30,
  VN_OPERATOR_EXP = 31,
  VN_OPERATOR_POW = 32,
  VN_OPERATOR_COS = 33,
  VN_OPERATOR_SIN = 34,
  VN_OPERATOR_TAN = 35,
  VN_OPERATOR_INT = 36,
  VN_OPERATOR_PIECEWISE = 37,
  VN_OPERATOR_LIST = 38,
  VN_OPERATOR_COUNT = 39,
  VN_OPERATOR_INDEXOF = 40,
  VN_OPERATOR_PARTITION = 41,
  VN_OPERATOR_DISJOINT = 42,
  VN_OPERATOR_EXTERNAL_FUNCTION = 43, /* made by the vn_create_*_external_function functions only */
  VN_OPERATOR_CALL = 44,
  VN_OPERATOR_LAMBDA_FUNCTION = 45,
  VN_OPERATOR_ARGUMENT = 46,
  VN_OPERATOR_RANGE = 47,
  VN_OPERATOR_CONTAINS = 48,
  VN_OPERATOR_SET = 49,
  VN_OPERATOR_COVER = 51,
  VN_OPERATOR_FIND = 52,
  VN_OPERATOR_SORT = 53,
  VN_OPERATOR_INTERVAL = 54,
  VN_OPERATOR_START = 55,
  VN_OPERATOR_END = 56,
  VN_OPERATOR_LENGTH = 57,
  VN_OPERATOR_DISTINCT = 58,
  VN_OPERATOR_INTERSECTION = 59,
  VN_OPERATOR_HULL = 60,
  VN_OPERATOR_STEP_ARRAY = 61,
  VN_OPERATOR_CONST_ARRAY = 62, /* made by vn_create_int_const_array and vn_create_double_const_array only */
  VN_OPERATOR_UNION = 63,
  VN_OPERATOR_OPTIONAL_INTERVAL = 64,
  VN_OPERATOR_PRESENCE = 65
} VnOperator;

/* Direction of an objective. In C++ the enumeration has the range of int,
 * so that a code outside it reaches the library's check rather than
 * undefined behaviour. */
typedef enum VnObjectiveDirection
#ifdef __cplusplus
    : int
#endif
{
  VN_OBJECTIVE_MINIMIZE = 0,
  VN_OBJECTIVE_MAXIMIZE = 1
} VnObjectiveDirection;

/* Value type of an expression (vn_expr_type), one bit per kind; arrays and
 * arrays of lists or sets are all VN_TYPE_ARRAY, lists and sets
 * VN_TYPE_COLLECTION. */
typedef enum VnType {
  VN_TYPE_NONE = 0,
  VN_TYPE_BOOL = 1,
  VN_TYPE_INT = 2,
  VN_TYPE_DOUBLE = 4,
  VN_TYPE_ARRAY = 8,
  VN_TYPE_COLLECTION = 16,
  VN_TYPE_FUNCTION = 32,
  VN_TYPE_INTERVAL = 64
} VnType;

/* The arguments of one call of an external function, and an array that an
 * external function fills; both belong to the library and are valid during
 * the call only. */
typedef struct VnArguments VnArguments;
typedef struct VnArray VnArray;

/* A collection: the value of a list or set, a sequence of 64-bit integers.
 * It belongs to the library (to the solution, array or arguments it comes
 * from). */
typedef struct VnCollection VnCollection;

/* An interval passed by value: the half-open range [start, end). Either
 * bound equal to INT64_MIN makes it undefined; end below start makes it
 * empty. */
typedef struct VnInterval {
  int64_t start;
  int64_t end;
} VnInterval;

/* Host functions of external functions. They receive the optimizer that owns
 * the model, the arguments of the call and the user data given at creation;
 * the array kinds fill `result`, the gradient function fills `gradient` with
 * the partial derivatives. The engines may call them from several threads at
 * once: the local search calls them from every one of its threads at the
 * same time, without a lock, so a host function must be safe to call
 * concurrently (and must not keep the arguments, which are valid during the
 * call only). A result outside the function's bounds ("intLowerBound",
 * "intUpperBound", "doubleLowerBound", "doubleUpperBound"), or NaN (INT64_MIN
 * for integer functions) from a function that is not "nanable", fails the
 * solve with VN_ERROR_MODEL. vn_interrupt inside one makes the running
 * operation fail. */
typedef int64_t (*VnIntExternalFunction)(VnOptimizer* optimizer, VnArguments* arguments, void* userData);
typedef double (*VnDoubleExternalFunction)(VnOptimizer* optimizer, VnArguments* arguments, void* userData);
typedef void (*VnDoubleGradientFunction)(VnOptimizer* optimizer, VnArguments* arguments, VnArray* gradient,
                                         void* userData);
typedef void (*VnIntArrayExternalFunction)(VnOptimizer* optimizer, VnArguments* arguments, VnArray* result,
                                           void* userData);
typedef void (*VnDoubleArrayExternalFunction)(VnOptimizer* optimizer, VnArguments* arguments, VnArray* result,
                                              void* userData);

/* ---- Constants and external functions (state Modeling) ---- */

/* The constant of this value: one expression per value, returned again for
 * the same value. INT64_MIN is refused (the smallest constant is
 * -9223372036854775807), and so are NaN and the infinities. */
VN_API int vn_create_int_constant(VnOptimizer* optimizer, int64_t value);
VN_API int vn_create_double_constant(VnOptimizer* optimizer, double value);
/* A new constant array holding a copy of the nbValues values (0 allowed;
 * never shared). The values obey the rules of the scalar constants; the
 * first refused value fails the call. */
VN_API int vn_create_int_const_array(VnOptimizer* optimizer, const int64_t* values, int nbValues);
VN_API int vn_create_double_const_array(VnOptimizer* optimizer, const double* values, int nbValues);
/* A new external function calling `func` (and `grad`) with `userData`. Its
 * settings are reached through vn_expr_attrs; call it with the call operator
 * (VN_OPERATOR_CALL, the function first, then the arguments). */
VN_API int vn_create_int_external_function(VnOptimizer* optimizer, VnIntExternalFunction func, void* userData);
VN_API int vn_create_double_external_function(VnOptimizer* optimizer, VnDoubleExternalFunction func,
                                              void* userData);
VN_API int vn_create_double_external_function_with_gradient(VnOptimizer* optimizer, VnDoubleExternalFunction func,
                                                            VnDoubleGradientFunction grad, void* userData);
VN_API int vn_create_int_array_external_function(VnOptimizer* optimizer, VnIntArrayExternalFunction func,
                                                 void* userData);
VN_API int vn_create_double_array_external_function(VnOptimizer* optimizer, VnDoubleArrayExternalFunction func,
                                                    void* userData);

/* ---- Expressions (state Modeling) ----
 * A new expression of operator `op` (a VnOperator code other than
 * VN_OPERATOR_CONST) with the given operands in order. Refused: an unknown
 * or deprecated code, more operands than the operator takes, an operand that
 * does not exist or whose operator can never give a type the operator
 * accepts at that position; the bounds of int and float decisions made by
 * vn_create_expression_2 must be constants in order (integers for int), the
 * domain size of a list or set made by vn_create_expression_1 an integer
 * constant of at least 1. The other rules of each operator are checked when
 * the model is closed. */
VN_API int vn_create_expression(VnOptimizer* optimizer, int op);
VN_API int vn_create_expression_1(VnOptimizer* optimizer, int op, int operand0);
VN_API int vn_create_expression_2(VnOptimizer* optimizer, int op, int operand0, int operand1);
VN_API int vn_create_expression_3(VnOptimizer* optimizer, int op, int operand0, int operand1, int operand2);
/* `count` operands read from `operands` (null allowed when count is 0). */
VN_API int vn_create_expression_n(VnOptimizer* optimizer, int op, const int* operands, int count);

/* ---- Model lists and queries ----
 * Reading: every state but Running. Positions count from 0. */

VN_API int vn_nb_expressions(VnOptimizer* optimizer);
VN_API int vn_nb_decisions(VnOptimizer* optimizer);
VN_API int vn_nb_constraints(VnOptimizer* optimizer);
VN_API int vn_nb_objectives(VnOptimizer* optimizer);
/* The number of operands over all expressions. */
VN_API int vn_nb_operands(VnOptimizer* optimizer);
/* The decision, constraint or objective at a position of its list. */
VN_API int vn_decision(VnOptimizer* optimizer, int position);
VN_API int vn_constraint(VnOptimizer* optimizer, int position);
VN_API int vn_objective(VnOptimizer* optimizer, int position);
/* Failure: VN_OBJECTIVE_MINIMIZE. */
VN_API VnObjectiveDirection vn_objective_direction(VnOptimizer* optimizer, int position);

/* Editing (state Modeling). A constraint is a boolean expression (the
 * constants 0 and 1 included); adding one twice keeps one entry. An
 * objective is a boolean, integer or double expression; one expression may
 * be several objectives. Removing an expression that is no constraint does
 * nothing. */
VN_API void vn_add_constraint(VnOptimizer* optimizer, int expr);
VN_API void vn_remove_constraint(VnOptimizer* optimizer, int position);
VN_API void vn_remove_constraint_with_expr(VnOptimizer* optimizer, int expr);
VN_API void vn_add_objective(VnOptimizer* optimizer, int expr, VnObjectiveDirection direction);
VN_API void vn_remove_objective(VnOptimizer* optimizer, int position);

/* The expression bearing this name (a non-empty text). */
VN_API int vn_expression_with_name(VnOptimizer* optimizer, const char* name);
/* Failure: false. */
VN_API bool vn_expr_is_objective(VnOptimizer* optimizer, int expr);
VN_API bool vn_expr_is_constraint(VnOptimizer* optimizer, int expr);
VN_API bool vn_expr_is_decision(VnOptimizer* optimizer, int expr);
/* Failure: VN_OPERATOR_CONST. */
VN_API VnOperator vn_expr_operator(VnOptimizer* optimizer, int expr);
/* A VnType code. The types are known once the model is closed: states
 * Paused and Stopped only. Failure: 0. */
VN_API int vn_expr_type(VnOptimizer* optimizer, int expr);
/* Any state, Running included. */
VN_API int vn_expr_nb_operands(VnOptimizer* optimizer, int expr);
VN_API int vn_expr_operand(VnOptimizer* optimizer, int expr, int position);

/* ==== Model (end) ==== */

/* ==== Expression editing (begin) ==== */

/* ---- Operands (state Modeling) ----
 * Refused, leaving the expression as it was: an expression or operand that
 * does not exist, a negative count, more operands than the operator takes
 * or than the model's total of 2000000000, an operand whose operator can
 * never give a type the operator accepts at its position, an operand that is
 * the expression itself or has it among its own operands, directly or
 * through others (the model must stay free of cycles). Appending also
 * checks the decisions: the first operand of a list or set (its domain size)
 * must be an integer constant of at least 1, and the two operands of an int
 * or float decision (its bounds) constants in order, integers for int. */

/* Replaces the operand at `position` (0 to the operand count - 1). */
VN_API void vn_expr_set_operand(VnOptimizer* optimizer, int expr, int position, int operand);
/* Appends one operand, or `count` operands read from `operands` in order. */
VN_API void vn_expr_add_operand(VnOptimizer* optimizer, int expr, int operand);
VN_API void vn_expr_add_operands(VnOptimizer* optimizer, int expr, const int* operands, int count);
/* Appends the constant of each of the `count` values, in order. A value
 * refused as a constant (INT64_MIN, NaN, an infinity) fails the call before
 * anything is appended. */
VN_API void vn_expr_add_int_operands(VnOptimizer* optimizer, int expr, const int64_t* operands, int count);
VN_API void vn_expr_add_double_operands(VnOptimizer* optimizer, int expr, const double* operands, int count);
/* Makes room for `count` operands, so that appending up to that many needs
 * no new storage. Changes nothing when count is 2 or less or the expression
 * has that many operands already. */
VN_API void vn_expr_reserve_operands(VnOptimizer* optimizer, int expr, int count);

/* ---- Flags, names and texts ----
 * Reading, and setting the flags: every state but Running. Naming: state
 * Modeling. Texts by the caller-buffer rule; failure: -1. */

/* The expression's four flags of the host's own, 0 to 15 (all 0 at
 * creation; the library never reads them). Failure: -1. */
VN_API int vn_expr_flags(VnOptimizer* optimizer, int expr);
/* Clears the flags in `clearFlags`, then sets those in `setFlags`; only the
 * low four bits of each count. */
VN_API void vn_expr_set_flags(VnOptimizer* optimizer, int expr, int clearFlags, int setFlags);
/* The name ("" when none). */
VN_API int vn_expr_name(VnOptimizer* optimizer, int expr, char* buffer, int bufferSize);
/* Names the expression (a non-empty text, unique in the model); the same
 * name again changes nothing. A name that another expression bears is
 * refused, and the expression is then left without a name. */
VN_API void vn_expr_set_name(VnOptimizer* optimizer, int expr, const char* name);
/* "objective " and "constraint " when they apply, the name (or operator
 * name, "#" and index), ": " and the expression written out, its deeper
 * operands abbreviated: "constraint leq#5: x <= 3". */
VN_API int vn_expr_to_string(VnOptimizer* optimizer, int expr, char* buffer, int bufferSize);
/* "Model:  expressions = 5, decisions = 1, constraints = 1, objectives = 1". */
VN_API int vn_model_to_string(VnOptimizer* optimizer, char* buffer, int bufferSize);

/* ---- Model listener ---- */

/* Called with an expression index and the user data given with the
 * listener. */
typedef void (*VnModelCallback)(int expr, void* userData);
/* Callbacks the model calls, on the caller's thread and inside the call
 * that made the change, after it: a new expression (constants included), a
 * constraint added or removed, an objective entry added or removed. Any
 * member may be null. Operand changes are not reported. */
typedef struct VnModelListener {
  VnModelCallback expression_created;
  VnModelCallback constraint_added;
  VnModelCallback constraint_removed;
  VnModelCallback objective_added;
  VnModelCallback objective_removed;
} VnModelListener;
/* Installs a copy of `listener` with `userData`, replacing the previous one;
 * null installs none. Any state. */
VN_API void vn_set_model_listener(VnOptimizer* optimizer, const VnModelListener* listener, void* userData);

/* ==== Expression editing (end) ==== */

/* ==== Objective thresholds (begin) ==== */

/* A target value for the objective at `position` of the objective list,
 * one of the solve's stopping rules. The int pair serves boolean and
 * integer objectives, the double pair double objectives (another type fails
 * with VN_ERROR_MODEL). Reading needs state Paused or Stopped and gives, when
 * no threshold of the pair was set, the infinity of the objective's
 * direction: -9223372036854775807 or 9223372036854775807, -INFINITY or
 * INFINITY. Setting needs state Stopped; NaN is refused, the infinities are
 * accepted. A threshold stays until set again or its objective is removed.
 * Failure: 0 for the readers. */
VN_API int64_t vn_int_objective_threshold(VnOptimizer* optimizer, int position);
VN_API double vn_double_objective_threshold(VnOptimizer* optimizer, int position);
VN_API void vn_set_int_objective_threshold(VnOptimizer* optimizer, int position, int64_t threshold);
VN_API void vn_set_double_objective_threshold(VnOptimizer* optimizer, int position, double threshold);

/* ==== Objective thresholds (end) ==== */

/* ==== Solutions: status, bounds, values and initial values (begin) ====
 *
 * A solution (vn_best_solution) holds a value for every expression of its
 * optimizer's model: the decisions' values, and every other value computed
 * from them when first read. Expressions are named by their index, objectives
 * by their position in the objective list. Reading needs the optimizer Paused
 * (inside a callback) or Stopped; editing needs it Stopped. Expressions
 * inside a lambda function have no value: the value getters refuse them.
 *
 * Collections and arrays handed out by the getters belong to the solution.
 * They are views of its current values: once the solution changes (a
 * decision set, a clear, a solution found by a solve, a close after
 * vn_open), every access to them fails with an API error ("This collection
 * is no longer valid: the solution it belongs to has changed.", the same for
 * an array). A list or set decision's own collection stays valid while only
 * its content changes (vn_solution_collection_clear,
 * vn_solution_collection_add...). */

/* Status of a solution. */
typedef enum VnSolutionStatus {
  VN_SOLUTION_STATUS_INCONSISTENT = 0, /* the model was proven to have no solution */
  VN_SOLUTION_STATUS_INFEASIBLE = 1,   /* a constraint is violated or an objective undefined */
  VN_SOLUTION_STATUS_FEASIBLE = 2,
  VN_SOLUTION_STATUS_OPTIMAL = 3 /* every objective within "gapLimit" of its bound */
} VnSolutionStatus;

/* ---- Reading (states Paused and Stopped) ---- */

/* The status under the optimizer's "gapLimit". Failure: 0 (tell it from
 * INCONSISTENT through the last error). */
VN_API VnSolutionStatus vn_solution_status(VnSolution* solution);
/* The bound of the objective at `objIndex`: its proven bound, or the
 * solution's value when that is better; the proven bound alone when the
 * solution is infeasible. Use the getter of the objective's type (boolean or
 * integer; double). Failures: 0 and 0.0. */
VN_API int64_t vn_solution_int_objective_bound(VnSolution* solution, int objIndex);
VN_API double vn_solution_double_objective_bound(VnSolution* solution, int objIndex);
/* The relative gap between the objective's value and its bound (infinity
 * for an infeasible solution). Failure: 0.0. */
VN_API double vn_solution_objective_gap(VnSolution* solution, int objIndex);
/* Whether the expression is a constraint whose value is not 1, or an
 * objective without a valid value. Failure: false. */
VN_API bool vn_solution_is_violated(VnSolution* solution, int expr);
/* Whether the expression has no valid value (arithmetic or out-of-bounds
 * error). Failure: false. */
VN_API bool vn_solution_is_undefined(VnSolution* solution, int expr);
/* The value of an expression, by its type: boolean or integer; double;
 * interval (an absent optional interval reads as [0, -1)); list or set;
 * array. An undefined value is an error. Failures: 0, 0.0, the interval
 * [1, 0) and null. */
VN_API int64_t vn_solution_int_value(VnSolution* solution, int expr);
VN_API double vn_solution_double_value(VnSolution* solution, int expr);
VN_API VnInterval vn_solution_interval_value(VnSolution* solution, int expr);
VN_API VnCollection* vn_solution_collection_value(VnSolution* solution, int expr);
VN_API VnArray* vn_solution_array_value(VnSolution* solution, int expr);

/* ---- Editing: an initial solution for the next solve (state Stopped) ----
 * Only decisions can be set, each within its domain; a refused call changes
 * nothing. The decisions set are remembered until vn_solution_clear: the
 * next solve starts from them and reports a complete or partial initial
 * solution. */

/* Every decision back to the value of its domain closest to zero (lists and
 * sets empty, as new collections), none marked as set. */
VN_API void vn_solution_clear(VnSolution* solution);
/* Sets a boolean or integer, a float or an interval decision (NaN is
 * refused). */
VN_API void vn_solution_set_int_value(VnSolution* solution, int expr, int64_t value);
VN_API void vn_solution_set_double_value(VnSolution* solution, int expr, double value);
VN_API void vn_solution_set_interval_value(VnSolution* solution, int expr, VnInterval value);
/* Empties a list or set decision's collection in place. */
VN_API void vn_solution_collection_clear(VnSolution* solution, int expr);
/* Appends a value to a list or set decision: within [0, domain size) and not
 * already in the collection. */
VN_API void vn_solution_collection_add(VnSolution* solution, int expr, int64_t value);
/* Appends `count` values in order, all checked before the first is added. */
VN_API void vn_solution_collection_add_all(VnSolution* solution, int expr, const int64_t* values, int count);
VN_API void vn_solution_collection_add_all_32_bits(VnSolution* solution, int expr, const int32_t* values,
                                                   int count);

/* ==== Solutions (end) ==== */

/* ==== Collections, arguments and arrays (begin) ==== */

/* Values that are not scalars: collections (VnCollection, declared with the
 * model), the arguments of an external function (VnArguments) and arrays
 * (VnArray), all owned by the library, and intervals (VnInterval), passed by
 * value. These functions work in every state, Running included (from inside
 * an external function). Positions count from 0; a position outside
 * [0, count) fails with VN_ERROR_MODEL ("Index out of bounds. ..."), every
 * other refusal with VN_ERROR_API. A collection or array that a solution
 * handed out is refused once that solution has replaced or released it. A
 * refused call changes nothing and leaves the output buffer untouched.
 *
 * The text functions follow the caller-buffer rule (a negative size is
 * refused, as everywhere). Type codes are VnType codes. */

/* "(undefined)" when a bound is INT64_MIN, "[)" when end < start, else
 * "[start, end)". Failure: -1. */
VN_API int vn_interval_to_string(VnInterval interval, char* buffer, int size);

/* ---- Collections ---- */

/* Failure: -1. */
VN_API int vn_collection_count(VnCollection* collection);
/* The element at a position. Failure: -1. */
VN_API int64_t vn_collection_get(VnCollection* collection, int position);
/* Whether the value is an element. Failure: false. */
VN_API bool vn_collection_contains(VnCollection* collection, int64_t value);
/* Copies the first `size` elements (0 <= size <= count) into `output`. */
VN_API void vn_collection_copy(VnCollection* collection, int64_t* output, int size);
/* "{ 1, 5, 2 }". Failure: -1. */
VN_API int vn_collection_to_string(VnCollection* collection, char* buffer, int size);

/* ---- Arguments of an external function ----
 * An argument is undefined when it is an integer or boolean equal to
 * INT64_MIN, a NaN double, an interval with an undefined bound, a missing
 * array or collection, or of any other type. The getters refuse an
 * undefined argument first, then an argument of another type. */

/* Failure: -1. */
VN_API int vn_arguments_count(VnArguments* arguments);
/* The argument's VnType code. Failure: 0. */
VN_API int vn_arguments_type(VnArguments* arguments, int position);
/* Failure: false. */
VN_API bool vn_arguments_is_undefined(VnArguments* arguments, int position);
/* A boolean or integer argument. Failure: -1. */
VN_API int64_t vn_arguments_get_int(VnArguments* arguments, int position);
/* Failure: -1.0. */
VN_API double vn_arguments_get_double(VnArguments* arguments, int position);
/* An empty interval reads as [0, -1] whatever its bounds. Failure: the
 * interval [1, 0]. */
VN_API VnInterval vn_arguments_get_interval(VnArguments* arguments, int position);
/* Valid during the call. Failure: null. */
VN_API VnArray* vn_arguments_get_array(VnArguments* arguments, int position);
VN_API VnCollection* vn_arguments_get_collection(VnArguments* arguments, int position);

/* ---- Arrays ----
 * Element types: VN_TYPE_INT (bool and int arrays), VN_TYPE_DOUBLE,
 * VN_TYPE_INTERVAL, VN_TYPE_COLLECTION, VN_TYPE_ARRAY (arrays of arrays).
 * The getters refuse an array of another element type first, then an
 * undefined element (INT64_MIN, NaN, an undefined interval, a missing
 * collection or array). */

/* Failure: -1. */
VN_API int vn_array_count(VnArray* array);
/* The element type code. Failure: 0. */
VN_API int vn_array_type(VnArray* array);
/* Failure: false. */
VN_API bool vn_array_is_undefined(VnArray* array, int position);
/* Failure: -1, -1.0, the interval [1, 0] (bounds returned as stored),
 * null (collections and arrays: owned by the array). */
VN_API int64_t vn_array_get_int(VnArray* array, int position);
VN_API double vn_array_get_double(VnArray* array, int position);
VN_API VnInterval vn_array_get_interval(VnArray* array, int position);
VN_API VnCollection* vn_array_get_collection(VnArray* array, int position);
VN_API VnArray* vn_array_get_array(VnArray* array, int position);
/* Copy the first `size` elements (0 <= size <= count) into `output`. */
VN_API void vn_array_copy_int(VnArray* array, int64_t* output, int size);
VN_API void vn_array_copy_double(VnArray* array, double* output, int size);
/* Changing an array: only arrays the host is given to fill (the result of
 * an array external function, the return array of an evaluation point) are
 * modifiable; any other is refused as read-only. The
 * values are not checked. Clearing destroys the collections and arrays the
 * array holds. */
VN_API void vn_array_add_int(VnArray* array, int64_t value);
VN_API void vn_array_add_double(VnArray* array, double value);
VN_API void vn_array_add_interval(VnArray* array, VnInterval value);
VN_API void vn_array_set_int(VnArray* array, int position, int64_t value);
VN_API void vn_array_set_double(VnArray* array, int position, double value);
VN_API void vn_array_set_interval(VnArray* array, int position, VnInterval value);
VN_API void vn_array_clear(VnArray* array);
/* "{ 1, 2 }", each element in its own text form. Failure: -1. */
VN_API int vn_array_to_string(VnArray* array, char* buffer, int size);

/* ==== Collections, arguments and arrays (end) ==== */

/* ==== Evaluation points of external functions (begin) ==== */

/* An evaluation point: one known evaluation of an external function, the
 * argument values and the value the function returns for them. When the
 * function's attribute "surrogateEnabled" is set, a call whose arguments
 * equal those of a point takes the point's return value instead of calling
 * the host, and the points are checked against the function's calls when a
 * solve starts. A point belongs to its function, which keeps its points in
 * creation order; a handle stays valid while the optimizer lives. No
 * function removes a point. */
typedef struct VnEvaluationPoint VnEvaluationPoint;

/* The function is named by its expression `expr`, which must be an external
 * function. Creating needs state Modeling (model open) or Stopped; reading
 * any state but Running. A new point has the return kind of its function,
 * return value 0 (or an empty array) and no argument. Failure: null, or -1
 * for the count. */
VN_API VnEvaluationPoint* vn_create_evaluation_point(VnOptimizer* optimizer, int expr);
VN_API int vn_nb_evaluation_points(VnOptimizer* optimizer, int expr);
VN_API VnEvaluationPoint* vn_evaluation_point(VnOptimizer* optimizer, int expr, int index);

/* Functions on a point: reading is refused while its optimizer is Running,
 * writing unless its optimizer is Modeling (model open) or Stopped. */

/* The return kind as a VnType code: VN_TYPE_INT, VN_TYPE_DOUBLE or, for
 * both array kinds, VN_TYPE_ARRAY. Failure: 0. */
VN_API int vn_evaluation_point_return_type(VnEvaluationPoint* point);
/* The return value of an int or double point. Failure: -1, -1.0. */
VN_API int64_t vn_evaluation_point_int_return_value(VnEvaluationPoint* point);
VN_API double vn_evaluation_point_double_return_value(VnEvaluationPoint* point);
/* The return array of an array point itself, owned by the point: the host
 * may also fill it with vn_array_add_int or vn_array_add_double. Failure:
 * null. */
VN_API VnArray* vn_evaluation_point_array_return_value(VnEvaluationPoint* point);
VN_API void vn_evaluation_point_set_int_return_value(VnEvaluationPoint* point, int64_t value);
VN_API void vn_evaluation_point_set_double_return_value(VnEvaluationPoint* point, double value);
/* Replace the whole return array by the nbValues values (none for a count
 * of 0 or less; `retValues` must not be null). */
VN_API void vn_evaluation_point_set_int_array_return_value(VnEvaluationPoint* point, const int64_t* retValues,
                                                          int nbValues);
VN_API void vn_evaluation_point_set_double_array_return_value(VnEvaluationPoint* point, const double* retValues,
                                                             int nbValues);

/* The arguments, by position from 0. An integer argument of value 0 or 1 is
 * a boolean (VN_TYPE_BOOL), any other an integer (VN_TYPE_INT); a double
 * argument is VN_TYPE_DOUBLE. The int getter reads booleans and integers.
 * Failure: -1 for the count and the getters, 0 for the type. */
VN_API int vn_evaluation_point_nb_arguments(VnEvaluationPoint* point);
VN_API int vn_evaluation_point_argument_type(VnEvaluationPoint* point, int position);
VN_API int64_t vn_evaluation_point_int_argument(VnEvaluationPoint* point, int position);
VN_API double vn_evaluation_point_double_argument(VnEvaluationPoint* point, int position);
/* Append an argument, or replace the one at `position` (its type
 * included). */
VN_API void vn_evaluation_point_add_int_argument(VnEvaluationPoint* point, int64_t value);
VN_API void vn_evaluation_point_add_double_argument(VnEvaluationPoint* point, double value);
VN_API void vn_evaluation_point_set_int_argument(VnEvaluationPoint* point, int position, int64_t value);
VN_API void vn_evaluation_point_set_double_argument(VnEvaluationPoint* point, int position, double value);

/* ==== Evaluation points of external functions (end) ==== */

/* ==== Modeler: values, references, maps, strings and iterators (begin) ====
 *
 * A modeler runs programs of the modeling language. Its data crosses this
 * interface as VnmData records of two words: the payload, then its type.
 *
 *   kind        type word                     value word
 *   nil         0                             0
 *   integer     1                             the signed 64-bit integer
 *   boolean     5                             0 or 1
 *   double      2                             the IEEE 754 bits
 *   reference   address of its class, plus 3  address of the object
 *
 * A type word below 8 is an immediate value, 8 or above a reference. The
 * object of a reference (a VnmReference: `(VnmReference*)(uintptr_t)
 * data.value`) starts with a header: its class, then a 32-bit reference
 * count. Functions that take a reference take that address.
 *
 * Reference counts. A new object starts with count 0. No function adds a
 * count for its caller: a returned reference is borrowed, valid while
 * something holds it (a module, a map, a global), or, for new objects and
 * results that nobody stored, floating. A host that keeps a reference calls
 * vnm_inc_ref at once and vnm_dec_ref when done; the vnm_dec_ref that
 * brings the count to 0 destroys the object. Functions said to hold their
 * argument count it for the duration of the call and release it at the end,
 * so a floating object given to them is destroyed by the call. Storing a
 * value into a container counts it and releases the value it replaces.
 *
 * Values of two modelers never mix: a reference of one modeler given to an
 * object of another is refused with "Cannot mix values that belong to
 * different modeler instances.". A reference of the wrong class is refused
 * with "Incorrect value type. Expected type: <class>. Type found:
 * <class>.".
 */

/* A modeler: created by vnm_create_modeler, owned by the host until
 * vnm_delete_modeler. */
typedef struct VnmModeler VnmModeler;

/* The object of a reference record: the address held in its value word. */
typedef struct VnmReference VnmReference;

/* A modeler value: the payload, then its type (see above). */
typedef struct VnmData {
  uint64_t value;
  uint64_t type;
} VnmData;

/* Kind of a value (vnm_type); the names in brackets are those of the
 * messages. */
typedef enum VnmType {
  VNM_TYPE_NIL = 0,        /* "nil" */
  VNM_TYPE_INT = 1,        /* "int": integers and booleans */
  VNM_TYPE_DOUBLE = 2,     /* "double" */
  VNM_TYPE_STRING = 3,     /* "string" */
  VNM_TYPE_EXPRESSION = 4, /* "vnexpression": an expression of an optimizer's model */
  VNM_TYPE_FUNCTION = 5,   /* "function" */
  VNM_TYPE_MAP = 6,        /* "map" */
  VNM_TYPE_MODULE = 7,     /* "module" */
  VNM_TYPE_CLASS = 8,      /* "class": the value is a class */
  VNM_TYPE_OTHER = 9       /* "other": an object of any other class */
} VnmType;

/* ---- Types and reference counts ---- */

/* The kind of the value whose type word is `type`. Failure: 9. */
VN_API int vnm_type(uint64_t type);
/* True when vnm_type(type) is `expected`; otherwise false with the error
 * "Incorrect value type. Expected type: <name of expected>. " (codes outside
 * 0 to 9 are named "unknown"). */
VN_API bool vnm_check_type(uint64_t type, int expected);
VN_API void vnm_inc_ref(VnmReference* ref);
/* At count 0 the object is destroyed. */
VN_API void vnm_dec_ref(VnmReference* ref);
/* The modeler the object belongs to. Failure: null. */
VN_API VnmModeler* vnm_ref_modeler(VnmReference* ref);

/* ---- Maps ----
 * A map is a list, an array, a dictionary and a set at once: any non-nil
 * value is a key. Every function below but vnm_create_map holds its map.
 * A nil key is refused with "Values of type 'nil' are not allowed as keys
 * in maps."; a map in use by an optimization model is read-only and refuses
 * changes with "This map is read-only. This error usually appears when you
 * try to modify a map used in the optimization model.". A refused change
 * leaves the map unchanged. Failure: nil, false, -1 for the count. */

/* A new empty map, floating. */
VN_API VnmData vnm_create_map(VnmModeler* modeler);
VN_API bool vnm_map_is_defined(VnmReference* map, VnmData key);
/* The value under `key` (borrowed), nil when absent. */
VN_API VnmData vnm_map_get(VnmReference* map, VnmData key);
/* Stores `value` under `key`; a nil value removes the key. */
VN_API void vnm_map_set(VnmReference* map, VnmData key, VnmData value);
/* Appends `value` after the last integer key, as the language's add does;
 * a nil value is ignored. */
VN_API void vnm_map_add(VnmReference* map, VnmData value);
VN_API void vnm_map_clear(VnmReference* map);
VN_API int64_t vnm_map_count(VnmReference* map);

/* ---- Strings ----
 * Strings are immutable byte strings (UTF-8 by convention). Failure: nil,
 * -1 for the length, null for the pointer. */

/* A new string of the bytes of `str` up to its NUL, floating. */
VN_API VnmData vnm_create_string(VnmModeler* modeler, const char* str);
/* A new string of exactly `strSize` bytes (NUL bytes included; 0 gives an
 * empty string), floating. */
VN_API VnmData vnm_create_string_2(VnmModeler* modeler, const char* str, int strSize);
/* Copies the string's bytes by the caller-buffer rule (a size of 0 or less
 * copies nothing) and returns its length in bytes. Holds the string. */
VN_API int vnm_string(VnmReference* str, char* buffer, int size);
/* The string's bytes, followed by a NUL byte, valid while the string lives.
 * A floating string stays floating (the call never destroys it): hold it to
 * keep the pointer, or hold and release it to free it. */
VN_API const char* vnm_string_c_str(VnmReference* str);

/* ---- Iterators ---- */

/* A new iterator over a map or another iterable object, floating; refused
 * with "The given object is not iterable" otherwise. Failure: nil. */
VN_API VnmData vnm_create_iterator(VnmReference* iterable);
/* Writes the next key and value (borrowed) and returns true; false once
 * the iteration is over (and on failure). Changing a map while iterating
 * over it makes the next step fail. */
VN_API bool vnm_iterator_next(VnmReference* iterator, VnmData* key, VnmData* value);

/* ==== Modeler: values (end) ==== */

/* ==== Modeler: modelers, modules and running (begin) ====
 *
 * A module holds the globals of one program. Modules are found by name:
 * loaded ones first, then the files <path>/<name>.vnm and <path>/<name>.cvp
 * along the lookup paths in order (a point in the name is a directory
 * level), then the builtin modules. Module references are kept by the
 * modeler (borrowed); they stay valid until the modeler is deleted.
 * Functions that take a module hold it during the call. Names of globals
 * must match [a-zA-Z_][a-zA-Z0-9_]*.
 *
 * Failure: null, nil, -1 for a length, nothing for the others.
 */

/* Kinds of globals a module iterator visits. */
typedef enum VnModuleIteratorType {
  VN_MODULE_ITERATOR_ALL = 0,       /* every global */
  VN_MODULE_ITERATOR_ASSIGNABLE = 1 /* not the functions, classes and names of use statements */
} VnModuleIteratorType;

/* A new modeler with the optimizer module "vorlan" and the functions print,
 * println and map; its lookup path list holds ".". */
VN_API VnmModeler* vnm_create_modeler(void);
/* Destroys the modeler and everything it holds; null does nothing. Records
 * no error. */
VN_API void vnm_delete_modeler(VnmModeler* modeler);
/* The optimizer a running program works on, owned by the program (do not
 * delete it). Refused outside a run with "There is no active solver. Please
 * create a solver before attempting this action.". */
VN_API VnOptimizer* vnm_optimizer(VnmModeler* modeler);

/* A new empty module; a name already loaded is refused. */
VN_API VnmData vnm_create_module(VnmModeler* modeler, const char* name);
/* Compiles the program file as module `name` and runs its top-level code. */
VN_API VnmData vnm_load_module_from_file(VnmModeler* modeler, const char* name, const char* filepath);
/* The module of that name, loaded on first use; "Cannot load module
 * '<name>': The module doesn't exist or is not accessible." when none is
 * found. */
VN_API VnmData vnm_get_module(VnmModeler* modeler, const char* name);
/* Appends a path (again when already listed). */
VN_API void vnm_add_module_lookup_path(VnmModeler* modeler, const char* path);
VN_API void vnm_clear_module_lookup_paths(VnmModeler* modeler);

/* The module's name by the caller-buffer rule (a size of 0 or less copies
 * nothing); returns its length. */
VN_API int vnm_module_name(VnmReference* module, char* buffer, int size);
/* The global's value (borrowed); nil when the module has no such global. */
VN_API VnmData vnm_module_get(VnmReference* module, const char* varName);
/* Assigns the global, declaring it when absent; any global may be
 * overwritten, functions included. */
VN_API void vnm_module_set(VnmReference* module, const char* varName, VnmData value);
/* The value of the expression `input` evaluated in the module, floating.
 * Names the expression assigns become globals of the module. */
VN_API VnmData vnm_eval(VnmReference* module, const char* input);
/* A new iterator over the module's globals in declaration order (keys:
 * names, values: values), floating. `type` is a VnModuleIteratorType. */
VN_API VnmData vnm_module_create_iterator(VnmReference* module, int type);

/* ---- Running ----
 * `args` holds the arguments one after the other, each ended by a NUL byte;
 * `argsSize` counts bytes, not arguments (bytes after the last NUL are
 * ignored). `args` may be null only with a size of 0 or less. */

/* The optimization run of the program module with `optimizer` (an object of
 * the optimizer module, such as the value of vorlan.create()): each
 * argument "name=value" assigns a global, then the program's input and
 * model run, the model closes, param runs, the optimizer solves and output
 * runs. Refused with "Cannot run this module without a model function."
 * when the module's "model" is nil. */
VN_API void vnm_module_run(VnmReference* module, VnmReference* optimizer, const char* args, int argsSize);
/* Calls the module's "main": without argument when it declares no
 * parameter, otherwise with the map of the argument strings. */
VN_API void vnm_module_run_main(VnmReference* module, const char* args, int argsSize);

/* Closes the files the programs opened (kind 1), deletes the optimizers
 * they created (kind 2), or both (kind 0). */
VN_API void vnm_close_native_resources(VnmModeler* modeler, int kind);

/* Asks the program that runs on `modeler` to stop; callable from any thread
 * (one that handles SIGINT, say) while the modeler exists. A solve that
 * vnm_module_run started stops as with vn_stop. Any other function of the
 * program fails at its next call or loop round with an exception of the
 * language ("The program was interrupted."), which the program may catch;
 * when input, model or param of vnm_module_run lets it through, the run
 * skips the solve, still calls output, and then fails with that message.
 * A request made while no program runs waits for the next one. */
VN_API void vnm_interrupt(VnmModeler* modeler);

/* ==== Modeler: modelers, modules and running (end) ==== */

/* ==== Modeler: native functions and optimizer objects (begin) ====
 *
 * Argument arrays of calls start with the receiver slot: a count of n
 * records carries the n - 1 arguments that follow it. Host functions receive
 * such arrays; their receiver slot holds nothing they may rely on.
 */

/* A host function callable from programs. It returns the call's value: a
 * new object (count 0) or a borrowed reference both do. It reports a failure
 * by calling vn_interrupt before it returns: the program then fails with
 * that message, and the function that ran the program records code 3. */
typedef VnmData (*VnmNativeFunction)(VnmModeler* modeler, VnmData* args, int nbArgs, void* userData);
/* The same, leaving its value in `result` (nil when it writes nothing). */
typedef void (*VnmNativeFunction2)(VnmModeler* modeler, VnmData* args, int nbArgs, VnmData* result,
                                   void* userData);

/* A new function object of the host function, floating. `name` (null gives
 * "<anonymous>") must match [a-zA-Z_][a-zA-Z0-9_]*. The function and its
 * user data must stay valid while the object may be called. Failure: nil. */
VN_API VnmData vnm_create_function(VnmModeler* modeler, const char* name, VnmNativeFunction functor,
                                   void* userData);
VN_API VnmData vnm_create_function_2(VnmModeler* modeler, const char* name, VnmNativeFunction2 functor,
                                     void* userData);
/* Calls a function value (a function of a program, of a builtin module or
 * of the host) with the receiver `args[0]` and the nbArgs - 1 arguments
 * after it (nbArgs >= 1), holding the function during the call. Returns the
 * result, floating when nothing else keeps it. Any other value is refused
 * with "Incorrect value type. Expected type: UserFunction, BuiltinFunction
 * or ExternalFunction. Type found: <class>.". Failure: nil. */
VN_API VnmData vnm_function_call(VnmReference* function, const VnmData* args, int nbArgs);
/* The function's name by the caller-buffer rule (a size of 0 or less copies
 * nothing); returns its length. Failure: -1. */
VN_API int vnm_function_name(VnmReference* function, char* buffer, int size);

/* A new object of the optimizer module (as vorlan.create() makes it): its
 * handle owns a new optimizer, deleted by vnm_optimizer_reset, by
 * vnm_close_native_resources (kind 2 or 0) or with the handle. Floating.
 * Failure: nil. */
VN_API VnmData vnm_create_optimizer(VnmModeler* modeler);
/* The optimizer object's handle (borrowed). Failure: nil. */
VN_API VnmData vnm_optimizer_handle(VnmReference* optimizer);
/* Deletes the optimizer the object's handle owns and leaves the handle
 * empty. The objects that hold the handle stay; those that need the
 * optimizer refuse from then on with "Cannot call this method on an object
 * that is no longer valid.". */
VN_API void vnm_optimizer_reset(VnmReference* optimizer);
/* A new expression object for expression `index` of the handle's optimizer
 * (the index is not checked), floating. Failure: nil. */
VN_API VnmData vnm_create_expr(VnmReference* handle, int index);
/* The expression object's handle (borrowed). Failure: nil. */
VN_API VnmData vnm_expr_handle(VnmReference* expr);
/* The expression's index; refused once its handle is empty. Failure: -1. */
VN_API int vnm_expr_index(VnmReference* expr);
/* The optimizer the handle owns, still owned by the handle (do not delete
 * it); refused once the handle is empty. Failure: null. */
VN_API VnOptimizer* vnm_handle_optimizer(VnmReference* handle);

/* ==== Modeler: native functions and optimizer objects (end) ==== */

/* ==== Modeler: classes and members (begin) ====
 *
 * Classes are values of type VNM_TYPE_CLASS. Member kinds: 1 method, 2
 * property, 3 field (0 is the constructor). Member and static member
 * indices run from 0 in declaration order, inherited members first. The
 * class argument is checked under the name "clazz"; none of these functions
 * holds its class or instance argument.
 */

/* The class of the object `value` refers to (borrowed); an immediate value
 * is refused with "The value is not an object.". Failure: nil. */
VN_API VnmData vnm_get_class(VnmData value);
/* The class's name as strncpy copies it; returns its length. Failure: -1. */
VN_API int vnm_class_name(VnmReference* clazz, char* buffer, int size);
VN_API bool vnm_class_is_final(VnmReference* clazz);
VN_API bool vnm_class_has_super_class(VnmReference* clazz);
/* The super class (borrowed); refused when there is none. Failure: nil. */
VN_API VnmData vnm_class_super_class(VnmReference* clazz);
/* True when `parent` is a super class of clazz, at any depth; a class is
 * not a subclass of itself. */
VN_API bool vnm_class_is_subclass_of(VnmReference* clazz, VnmReference* parent);
/* True when value refers to an object of clazz or of one of its
 * subclasses; false for immediate values. */
VN_API bool vnm_class_is_instance_of(VnmReference* clazz, VnmData value);
/* Refuses with "The given value is not an object or is not an instance of
 * the given class." unless vnm_class_is_instance_of holds. */
VN_API void vnm_check_class_instance(VnmReference* clazz, VnmData value);
/* A new instance made by the class's constructor: args[0] is the receiver
 * slot (it holds the instance during the call and nil afterwards), the
 * nbArgs - 1 records after it are the constructor's arguments (nbArgs >= 1).
 * The instance is floating unless the constructor stored it. Failure:
 * nil. */
VN_API VnmData vnm_class_new_instance(VnmReference* clazz, VnmData* args, int nbArgs);
/* Failure: -1. */
VN_API int vnm_class_nb_members(VnmReference* clazz);
/* The member's kind. Failure: 0. */
VN_API int vnm_class_member_type(VnmReference* clazz, int memberIndex);
/* The member's name by the caller-buffer rule; returns its length.
 * Failure: -1. */
VN_API int vnm_class_member_name(VnmReference* clazz, int memberIndex, char* buffer, int size);
/* The index of the member, or -1 without an error when there is none. */
VN_API int vnm_class_find_member(VnmReference* clazz, const char* memberName);
/* The same, refusing an unknown name. Failure: -1. */
VN_API int vnm_class_member_id(VnmReference* clazz, const char* memberName);
/* The method's function (borrowed). Failure: nil. */
VN_API VnmData vnm_class_member_method(VnmReference* clazz, int memberIndex);
/* The field's instance slot index. Failure: -1. */
VN_API int vnm_class_member_slot(VnmReference* clazz, int memberIndex);
/* Refuses unless the member is a property. */
VN_API void vnm_check_class_property(VnmReference* clazz, int memberIndex);
/* Calls the property's getter on `instance` (not null; whether it is an
 * instance of clazz is not checked). Failure: nil. */
VN_API VnmData vnm_class_member_get_property(VnmReference* clazz, int memberIndex, VnmReference* instance);
/* Calls the property's setter; a read-only property is refused. */
VN_API void vnm_class_member_set_property(VnmReference* clazz, int memberIndex, VnmReference* instance,
                                          VnmData value);
VN_API bool vnm_class_member_is_readonly_property(VnmReference* clazz, int memberIndex);
/* Failure: -1. */
VN_API int vnm_class_nb_static_members(VnmReference* clazz);
/* As vnm_class_member_name. */
VN_API int vnm_class_static_member_name(VnmReference* clazz, int staticMemberIndex, char* buffer, int size);
/* As vnm_class_find_member and vnm_class_member_id. */
VN_API int vnm_class_find_static_member(VnmReference* clazz, const char* staticMemberName);
VN_API int vnm_class_static_member_id(VnmReference* clazz, const char* staticMemberName);
/* The static member's value (borrowed). Failure: nil. */
VN_API VnmData vnm_class_get_static_member(VnmReference* clazz, int staticMemberIndex);
/* Stores the value (counted), releasing the previous one. */
VN_API void vnm_class_set_static_member(VnmReference* clazz, int staticMemberIndex, VnmData value);
/* The value of instance slot `slotIndex` (borrowed). Failure: nil. */
VN_API VnmData vnm_ref_get_slot(VnmReference* ref, int slotIndex);
/* Stores the value into the slot (counted), releasing the previous one. */
VN_API void vnm_ref_set_slot(VnmReference* ref, int slotIndex, VnmData value);

/* ==== Modeler: classes and members (end) ==== */

/* ==== Modeler: standard streams (begin) ==== */

/* Receives `size` bytes of a program's output (UTF-8); `size` may be 0. It
 * reports a failure by calling vn_interrupt before it returns: the program's
 * statement then fails with that message. */
typedef void (*VnmWriteCallback)(VnmModeler* modeler, const char* bytes, int size, void* userData);
/* Called after every hand-over of output. Failure as for the writer. */
typedef void (*VnmFlushCallback)(VnmModeler* modeler, void* userData);

/* Sends what programs write to io.stdout (stream 1) or io.stderr (stream
 * 2), print and println included, to the host's writer and flusher: each
 * write operation hands its output over and flushes at once; line ends are
 * "\r\n". Any other stream code changes nothing. The writer installed
 * before for that stream is detached: its callbacks are never called again
 * and a program that kept it gets "Stream closed" when it writes to it. The
 * callbacks and user data must stay valid until the writer is replaced or
 * the modeler deleted. */
VN_API void vnm_set_std_stream(VnmModeler* modeler, int stream, VnmWriteCallback writer,
                               VnmFlushCallback flusher, void* userData);

/* ==== Modeler: standard streams (end) ==== */

#ifdef __cplusplus
}
#endif

#endif /* VORLAN_VORLAN_H */
