// The host's callbacks, log writer and external functions behind a solver's
// slots.
//
// The solver calls its callbacks and its log writer through function types
// of its own (solver/BSolver.h), and the model its external functions
// (model/BNativeFunctionData.h), while a host hands C functions of the
// public types; calling a function through a pointer of another type is
// undefined. So each host registration becomes a record {host function, host
// data}: the solver or the model holds the record as its user data together
// with a trampoline of its own type, which calls the host function through
// the function's declared type with the handles of the objects it was given
// (the optimizer, the arguments, the array to fill). The records of a solver
// live in one table keyed by the solver, from their registration until they
// are removed or replaced or the solver is deleted (external functions keep
// theirs until then: a copy of the model may still call them); the table's
// lock is never held while host code runs.
#pragma once

#include <cstdint>

#include "solver/BSolver.h"
#include "vorlan/vorlan.h"

namespace vorlan {

// What vn_log_writer reports: the host's writer (null while the log goes to
// the standard output) and user data as last set, both null before.
struct HostLogWriter {
  VnLogWriter function = nullptr;
  void* userData = nullptr;
};

// Appends a registration of (type, function, userData) to the solver's
// callbacks and returns it; its tick settings are the defaults.
CallbackEntry& addHostCallback(BSolver& solver, VnCallbackType type, VnCallback function, void* userData);

// Removes the first registration of `function` for `type` made by
// addHostCallback, with this user data when `matchUserData`, whatever its
// user data otherwise. False when none matched.
bool removeHostCallback(BSolver& solver, VnCallbackType type, VnCallback function, bool matchUserData,
                        void* userData);

// Sends the solver's log to `function` (null: the standard output) with
// `userData`, in `colourMode` (BSolver::setLogWriter).
void setHostLogWriter(BSolver& solver, VnLogWriter function, void* userData, std::int32_t colourMode);
HostLogWriter hostLogWriter(const BSolver& solver);

// The external-function creations of the C interface: the checked
// creations of solver/checked/CheckedModelOperations.h, with the same checks, messages
// and result, given a trampoline calling `function` (and `gradient`)
// through its own type with `userData`. A null host function reaches the
// checked creation as null, so it is refused as such. A refused creation
// keeps no record.
std::int32_t createHostIntExternalFunction(BSolver* optimizer, VnIntExternalFunction function, void* userData);
std::int32_t createHostDoubleExternalFunction(BSolver* optimizer, VnDoubleExternalFunction function,
                                              void* userData);
std::int32_t createHostDoubleExternalFunctionWithGradient(BSolver* optimizer, VnDoubleExternalFunction function,
                                                          VnDoubleGradientFunction gradient, void* userData);
std::int32_t createHostIntArrayExternalFunction(BSolver* optimizer, VnIntArrayExternalFunction function,
                                                void* userData);
std::int32_t createHostDoubleArrayExternalFunction(BSolver* optimizer, VnDoubleArrayExternalFunction function,
                                                   void* userData);

// Deletes the solver, then the records of its host functions. Null does
// nothing.
void deleteWithHostFunctions(BSolver* solver) noexcept;

}  // namespace vorlan
