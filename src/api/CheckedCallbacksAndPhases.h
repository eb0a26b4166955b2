// The checked operations on an optimizer's callbacks and log writer; the
// phase operations, which the modeler uses too, are the solver's
// (solver/checked/CheckedPhases.h).
//
// Same conventions as solver/checked/CheckedOperations.h: the checks of the export in
// its order, then one call into the solver; failures leave as exceptions.
// Callbacks and the log writer need state Modeling with an open model, or
// Stopped, so they never change while a solve reads them.
#pragma once

#include <cstdint>

#include "solver/BSolver.h"
#include "solver/checked/CheckedPhases.h"
#include "vorlan/vorlan.h"

namespace vorlan {

// --- callbacks ---
// optimizer-null, "callback" not null, Modeling-or-Stopped, then the type
// must be a VnCallbackType code: BuilderError "Invalid enum member for
// VnCallbackType."; the new registration.
CallbackEntry& apiCheckedAddCallback(BSolver* optimizer, std::int32_t type, VnCallback callback, void* userData);
// The same checks; then, with options, a time-ticked registration needs a
// strictly positive "timeBetweenTicks" and an iteration-ticked one a
// strictly positive "iterationBetweenTicks", which the registration keeps
// with the flag. The options of the other types are ignored.
CallbackEntry& apiCheckedAddCallbackWithOptions(BSolver* optimizer, std::int32_t type, VnCallback callback,
                                                const VnCallbackOptions* options, void* userData);
// The checks of apiCheckedAddCallback; removes the first registration of
// `callback` for `type` (with `userData` for the second form). False, and
// nothing thrown, when there is none.
bool apiCheckedRemoveCallbackAnyData(BSolver* optimizer, std::int32_t type, VnCallback callback);
bool apiCheckedRemoveCallback(BSolver* optimizer, std::int32_t type, VnCallback callback, void* userData);

// --- log writer: optimizer-null, Modeling-or-Stopped ---
// A colour mode of -1 stands for the mode detected on the standard output.
void apiCheckedSetLogWriter(BSolver* optimizer, VnLogWriter writer, void* userData, std::int32_t colourMode);
// Writes the writer, its user data and the colour mode to the pointers
// that are not null; true when a writer is set.
bool apiCheckedLogWriter(BSolver* optimizer, VnLogWriter* writer, void** userData, std::int32_t* colourMode);

}  // namespace vorlan
