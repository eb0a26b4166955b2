// The exported C functions of errors, checks, the library's facts and
// attributes (the optimizer's own are in api/OptimizerExports.cpp).
//
// Each export is one line: its checked operation run under the exception
// guard, which records the export's own name and line on failure and returns
// the failure value given first. The handles are the addresses of the
// objects behind them: a VnOptimizer is a BSolver, a VnAttributes a
// BAttributes (always converted through these base classes).
#include "vorlan/vorlan.h"

#include "solver/checked/ApiChecks.h"
#include "solver/checked/CheckedOperations.h"
#include "api/ErrorGuard.h"
#include "api/OptimizerHandles.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "solver/attributes/BAttributes.h"
#include "solver/BSolver.h"

using namespace vorlan::handles;

namespace {

constexpr int kVersionCode = 150;

}  // namespace

using vorlan::apiCheckedAttributesToString;
using vorlan::apiCheckedAttributeType;
using vorlan::apiCheckedExpressionAttributes;
using vorlan::apiCheckedExpressionIndex;
using vorlan::apiCheckedGetBoolAttribute;
using vorlan::apiCheckedGetDoubleAttribute;
using vorlan::apiCheckedGetIntAttribute;
using vorlan::apiCheckedGetLlongAttribute;
using vorlan::apiCheckedGetStringAttribute;
using vorlan::apiCheckedGlobals;
using vorlan::apiCheckedIsAttributeDefined;
using vorlan::apiCheckedOperator;
using vorlan::apiCheckedSetBoolAttribute;
using vorlan::apiCheckedSetDoubleAttribute;
using vorlan::apiCheckedSetIntAttribute;
using vorlan::apiCheckedSetLlongAttribute;
using vorlan::apiCheckedSetStringAttribute;
using vorlan::apiCheckedStateCheck;
using vorlan::checkModeling;
using vorlan::checkModelingOrStopped;
using vorlan::checkNotRunning;
using vorlan::checkPausedOrStopped;
using vorlan::checkStopped;

// --- errors (unguarded) ---

extern "C" VN_API void vn_set_exception_callback(VnExceptionCallback callback, void* userData) {
  // No guard is needed, as the setter is noexcept. A null callback switches the reporting off:
  // errors then stay pending until vn_check_last_error fetches them.
  vorlan::setExceptionCallback(callback, userData);
}

// The texts handed out point into this thread's record, so they last only until the next failure
// on the same thread overwrites it. Judge by the returned flag and not by the code: a thread
// without any error also reports code 0, which is the code of an ApiError. A null argument just
// clears the flag.
extern "C" VN_API bool vn_check_last_error(VnLastError* error) { return vorlan::checkLastError(error); }

extern "C" VN_API void vn_interrupt(const char* message, void* data) {
  // Handled here and not by the guard, because a failure must still end in a request for
  // interruption; the guard would only record an error and the request would be lost.
  try {
    vorlan::requestInterrupt(message, data);
  } catch (...) {
    // No memory for the message: the interruption is requested without it.
    vorlan::InterruptRequest& request = vorlan::interruptRequest();
    // Clearing a string allocates nothing, so the handler can't run out of memory in its turn, and
    // no text of an earlier request is left beside the new data.
    request.message.clear();
    request.data = data;
    // Set last, when message and data already belong to this request.
    request.requested = true;
  }
}

// Returns a constant, so nothing can throw, and the last-error record stays as it was.
extern "C" VN_API int vn_version_code(void) { return kVersionCode; }

// --- checks ---

extern "C" VN_API bool vn_check_modeling(VnOptimizer* o) {
  // The check is passed as a function and not called here. The five state exports differ in this
  // argument alone, and whatever the check throws inside the call ends in the guard as false.
  return VN_GUARDED(false, apiCheckedStateCheck(solverOf(o), checkModeling));
}
extern "C" VN_API bool vn_check_paused_or_stopped(VnOptimizer* o) {
  return VN_GUARDED(false, apiCheckedStateCheck(solverOf(o), checkPausedOrStopped));
}
extern "C" VN_API bool vn_check_modeling_or_stopped(VnOptimizer* o) {
  return VN_GUARDED(false, apiCheckedStateCheck(solverOf(o), checkModelingOrStopped));
}
extern "C" VN_API bool vn_check_not_running(VnOptimizer* o) {
  return VN_GUARDED(false, apiCheckedStateCheck(solverOf(o), checkNotRunning));
}
extern "C" VN_API bool vn_check_stopped(VnOptimizer* o) {
  return VN_GUARDED(false, apiCheckedStateCheck(solverOf(o), checkStopped));
}
extern "C" VN_API bool vn_check_expr_index(VnOptimizer* o, int expr) {
  // An exception gives false and also leaves an error record, so the host can find out the reason
  // for the refusal.
  return VN_GUARDED(false, apiCheckedExpressionIndex(solverOf(o), expr));
}
extern "C" VN_API bool vn_check_operator(VnOptimizer* o, int expr, int op) {
  return VN_GUARDED(false, apiCheckedOperator(solverOf(o), expr, op));
}

// --- library ---

extern "C" VN_API VnAttributes* vn_globals(void) { return VN_GUARDED(nullptr, handleOf(apiCheckedGlobals())); }

// --- attributes ---

extern "C" VN_API bool vn_attrs_is_defined(VnAttributes* a, const char* attrName) {
  return VN_GUARDED(false, apiCheckedIsAttributeDefined(attrsOf(a), attrName));
}
extern "C" VN_API int vn_attrs_type(VnAttributes* a, const char* attrName) {
  // The failure value is 0 here, unlike the -1 of the integer getters.
  return VN_GUARDED(0, apiCheckedAttributeType(attrsOf(a), attrName));
}
extern "C" VN_API bool vn_attrs_get_bool(VnAttributes* a, const char* attrName) {
  // False is also a legitimate value, so only the error record tells a failed read from an
  // attribute that is false.
  return VN_GUARDED(false, apiCheckedGetBoolAttribute(attrsOf(a), attrName));
}
extern "C" VN_API int vn_attrs_get_int(VnAttributes* a, const char* attrName) {
  // An attribute that holds -1 and a failed read look alike. A successful call doesn't touch the
  // pending flag, so a host that polls should clear it with vn_check_last_error before the read;
  // otherwise an older failure could be taken for this one.
  return VN_GUARDED(-1, apiCheckedGetIntAttribute(attrsOf(a), attrName));
}
extern "C" VN_API int64_t vn_attrs_get_llong(VnAttributes* a, const char* attrName) {
  // The guard takes the type of the failure value from the body's result, so the plain int -1 is
  // converted to that type.
  return VN_GUARDED(-1, apiCheckedGetLlongAttribute(attrsOf(a), attrName));
}
extern "C" VN_API double vn_attrs_get_double(VnAttributes* a, const char* attrName) {
  return VN_GUARDED(-1.0, apiCheckedGetDoubleAttribute(attrsOf(a), attrName));
}
extern "C" VN_API int vn_attrs_get_string(VnAttributes* a, const char* attrName, char* buffer, int bufferSize) {
  // The int result is the only sign of failure in the return path: the guard leaves the buffer
  // alone, so check for -1 before using the text.
  return VN_GUARDED(-1, apiCheckedGetStringAttribute(attrsOf(a), attrName, buffer, bufferSize));
}
extern "C" VN_API void vn_attrs_set_bool(VnAttributes* a, const char* attrName, bool value) {
  VN_GUARDED_VOID(apiCheckedSetBoolAttribute(attrsOf(a), attrName, value));
}
extern "C" VN_API void vn_attrs_set_int(VnAttributes* a, const char* attrName, int value) {
  VN_GUARDED_VOID(apiCheckedSetIntAttribute(attrsOf(a), attrName, value));
}
extern "C" VN_API void vn_attrs_set_llong(VnAttributes* a, const char* attrName, int64_t value) {
  VN_GUARDED_VOID(apiCheckedSetLlongAttribute(attrsOf(a), attrName, value));
}
extern "C" VN_API void vn_attrs_set_double(VnAttributes* a, const char* attrName, double value) {
  VN_GUARDED_VOID(apiCheckedSetDoubleAttribute(attrsOf(a), attrName, value));
}
extern "C" VN_API void vn_attrs_set_string(VnAttributes* a, const char* attrName, const char* value) {
  // The setters return nothing; a host that needs to know whether the value was taken must have a
  // callback installed or poll the last error.
  VN_GUARDED_VOID(apiCheckedSetStringAttribute(attrsOf(a), attrName, value));
}
extern "C" VN_API int vn_attrs_to_string(VnAttributes* a, char* buffer, int bufferSize) {
  return VN_GUARDED(-1, apiCheckedAttributesToString(attrsOf(a), buffer, bufferSize));
}
extern "C" VN_API VnAttributes* vn_expr_attrs(VnOptimizer* o, int expr) {
  // The conversion to a handle runs inside the guard too, and a failure gives null. The handle is
  // the address of the attributes object itself, with no wrapper around it, so it is good only
  // while that object lives.
  return VN_GUARDED(nullptr, handleOf(apiCheckedExpressionAttributes(solverOf(o), expr)));
}
