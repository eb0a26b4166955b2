// The checked operations: the throwing form of the C interface.
//
// Each operation takes the arguments of its export (handles as the objects
// behind them), runs the export's checks in the export's order with the same
// messages, then does the export's work. It has no guard: failures leave it
// as exceptions (ApiError for refused arguments, states and names,
// BuilderError where noted, and whatever the called operation throws), and
// nothing is written to the last-error record. The exports are these
// operations run under the guard; the modeler calls them directly.
#pragma once

#include <cstdint>

#include "solver/BSolver.h"

namespace vorlan {

class BAttributes;
class BSolution;

// --- optimizer (creating and deleting one is the C interface's:
// api/CheckedOptimizers.h) ---
// Close, solve, open and the inconsistency core change the state: each
// makes its state check under the solver's claim and holds it until it
// returns (StateChangeClaim), so that a second of them, from another thread
// or from host code the first one runs, is refused by its state check.
// optimizer-null.
VnState apiCheckedState(const BSolver* optimizer);
// optimizer-null, Modeling; BSolver::close.
void apiCheckedClose(BSolver* optimizer);
// optimizer-null, Stopped; BSolver::solve, which blocks until the search
// ends and rethrows the first error raised inside it.
void apiCheckedSolve(BSolver* optimizer);
// optimizer-null; BSolver::stop, in any state and from any thread.
void apiCheckedStop(BSolver* optimizer);
// optimizer-null, Stopped; BSolver::open.
void apiCheckedOpen(BSolver* optimizer);
// optimizer-null, not-Running; the model's closed flag.
bool apiCheckedIsClosed(const BSolver* optimizer);
// optimizer-null, not-Running.
BAttributes* apiCheckedParameters(BSolver* optimizer);
// optimizer-null, Paused-or-Stopped.
BAttributes* apiCheckedStatistics(BSolver* optimizer);
// optimizer-null, Paused-or-Stopped; the best solution (null before the
// first close).
BSolution* apiCheckedBestSolution(BSolver* optimizer);
// optimizer-null, (the buffer size must not be negative), not-Running; the
// solver's description, as the header of a solve prints it, without colour
// sequences, by the caller-buffer rule; the full length.
std::int32_t apiCheckedOptimizerToString(const BSolver* optimizer, char* buffer, std::int32_t bufferSize);
// optimizer-null, filename not empty ("filename"), not-Running;
// BSolver::saveEnvironment with the file name.
void apiCheckedSaveEnvironment(BSolver* optimizer, const char* filename);
// The same checks, then ApiError "Cannot load the given environment. The
// current model must be empty." when the model holds an expression;
// BSolver::loadEnvironment with the file name.
void apiCheckedLoadEnvironment(BSolver* optimizer, const char* filename);
// The process-wide global attributes; no check.
BAttributes* apiCheckedGlobals();

// --- callbacks in the solver's own function type (the modeler registers
// its trampoline this way; the C interface wraps host functions,
// api/CheckedCallbacksAndPhases.h) ---
// optimizer-null, "callback" not null, Modeling-or-Stopped, then the type
// must be a VnCallbackType code: BuilderError "Invalid enum member for
// VnCallbackType."; BSolver::addCallback.
void apiCheckedAddSolverCallback(BSolver* optimizer, std::int32_t type, CallbackFunction callback,
                                 void* userData);
// The same checks; BSolver::removeCallback of the first registration of
// exactly (type, callback, userData). False, and nothing thrown, when there
// is none.
bool apiCheckedRemoveSolverCallback(BSolver* optimizer, std::int32_t type, CallbackFunction callback,
                                    void* userData);

// --- inconsistency core ---
// optimizer-null, Stopped; BSolver::computeInconsistency, which replaces
// the core the next three read.
void apiCheckedComputeInconsistency(BSolver* optimizer);
// optimizer-null, Stopped; the number of causes.
std::int32_t apiCheckedInconsistencyCauseCount(const BSolver* optimizer);
// optimizer-null, Stopped, index check with the word "Cause" over the
// causes; the expression index of cause `index`.
std::int32_t apiCheckedInconsistencyCause(const BSolver* optimizer, std::int32_t index);
// optimizer-null, (the buffer size must not be negative), not-Running; the
// core's text (BCorvane::inconsistencyCoreText) by the caller-buffer rule;
// the full length.
std::int32_t apiCheckedInconsistencyToString(const BSolver* optimizer, char* buffer, std::int32_t bufferSize);

// --- the exported checks: optimizer-null, then the check; true ---
bool apiCheckedStateCheck(const BSolver* optimizer, void (*stateCheck)(const BSolver&));
// Index check with the word "Expression" over the model's expressions.
bool apiCheckedExpressionIndex(const BSolver* optimizer, std::int32_t expression);
// Expression-exists check, then the expression's operator must be `op`:
// "Cannot use this method. The expression is not a <name of op>." (an
// unknown code fails the operator lookup with BuilderError).
bool apiCheckedOperator(const BSolver* optimizer, std::int32_t expression, std::int32_t op);

// --- attributes ---
// Reads: "attrs", "attrName", (the buffer size must not be negative), owner
// not-Running, then, except for the defined test, the name must exist. Reads
// make no type check.
bool apiCheckedIsAttributeDefined(BAttributes* attrs, const char* attrName);
std::int32_t apiCheckedAttributeType(const BAttributes* attrs, const char* attrName);
bool apiCheckedGetBoolAttribute(const BAttributes* attrs, const char* attrName);
std::int32_t apiCheckedGetIntAttribute(const BAttributes* attrs, const char* attrName);
std::int64_t apiCheckedGetLlongAttribute(const BAttributes* attrs, const char* attrName);
double apiCheckedGetDoubleAttribute(const BAttributes* attrs, const char* attrName);
// The value by the caller-buffer rule (a null buffer, whatever its size,
// receives nothing); the full length.
std::int32_t apiCheckedGetStringAttribute(const BAttributes* attrs, const char* attrName, char* buffer,
                                          std::int32_t bufferSize);

// Writes: "attrs", "attrName", ("value"), owner Modeling-or-Stopped, the
// name must exist, must not be read-only and must suit the value; then the
// container's setter, which may refuse the value itself.
void apiCheckedSetBoolAttribute(BAttributes* attrs, const char* attrName, bool value);
// Into an llong attribute widened, a bool attribute for 0 and 1 only, or an
// int attribute.
void apiCheckedSetIntAttribute(BAttributes* attrs, const char* attrName, std::int32_t value);
void apiCheckedSetLlongAttribute(BAttributes* attrs, const char* attrName, std::int64_t value);
void apiCheckedSetDoubleAttribute(BAttributes* attrs, const char* attrName, double value);
void apiCheckedSetStringAttribute(BAttributes* attrs, const char* attrName, const char* value);

// "attrs", buffer size not negative, owner Modeling-or-Stopped; the whole
// container's text by the caller-buffer rule; the full length.
std::int32_t apiCheckedAttributesToString(const BAttributes* attrs, char* buffer, std::int32_t bufferSize);

// optimizer-null, not-Running, expression-exists; then the expression must be
// an external function with a function context, else "Cannot use this
// method. The expression doesn't support attributes.". The context, owned by
// the function's data.
BAttributes* apiCheckedExpressionAttributes(BSolver* optimizer, std::int32_t expression);

}  // namespace vorlan
