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
 * another call on it runs. */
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

/* Host functions of external functions. They receive the optimizer that owns
 * the model, the arguments of the call and the user data given at creation;
 * the array kinds fill `result`, the gradient function fills `gradient` with
 * the partial derivatives. The engines may call them from several threads at
 * once. vn_interrupt inside one makes the running operation fail. */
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

/* ==== Expression editing (end) ==== */

/* ==== Objective thresholds (begin) ==== */

/* ==== Objective thresholds (end) ==== */

/* ==== Solutions: status, bounds, values and initial values (begin) ==== */

/* ==== Solutions (end) ==== */

/* ==== Collections, arguments and arrays (begin) ==== */

/* ==== Collections, arguments and arrays (end) ==== */

/* ==== Evaluation points of external functions (begin) ==== */

/* ==== Evaluation points of external functions (end) ==== */

#ifdef __cplusplus
}
#endif

#endif /* VORLAN_VORLAN_H */
