/*
 * Checks each request to change or read an optimizer's callbacks or log writer, then passes it on
 * to the host-callback functions. The checks run before anything is changed, so a refused call
 * leaves the registrations as they were. Callback requests share one sequence of checks, which
 * also turns the raw type code into the enum the later steps work with.
 */
#include "api/CheckedCallbacksAndPhases.h"

#include "solver/checked/ApiChecks.h"
#include "api/HostCallbacks.h"
#include "model/BModel.h"

namespace vorlan {

namespace {

constexpr const char* kCallback = "callback";

// The checks every callback registration and removal runs; the type.
VnCallbackType checkCallbackArguments(const BSolver* optimizer, std::int32_t type, VnCallback callback) {
  // Must come first, since the state check below dereferences the pointer.
  checkOptimizer(optimizer);
  checkArgument(reinterpret_cast<const void*>(callback), kCallback);
  checkModelingOrStopped(*optimizer);
  // The two enumerators are the ends of the accepted range, so a type added outside them would be
  // refused here. The cast below relies on this check.
  checkEnum(type, static_cast<std::int32_t>(VnCallbackType::PhaseStarted),
            static_cast<std::int32_t>(VnCallbackType::SolveEnded), "VnCallbackType.");
  return static_cast<VnCallbackType>(type);
}

}  // namespace

CallbackEntry& apiCheckedAddCallback(BSolver* optimizer, std::int32_t type, VnCallback callback, void* userData) {
  const VnCallbackType checked = checkCallbackArguments(optimizer, type, callback);
  return addHostCallback(*optimizer, checked, callback, userData);
}

CallbackEntry& apiCheckedAddCallbackWithOptions(BSolver* optimizer, std::int32_t type, VnCallback callback,
                                                const VnCallbackOptions* options, void* userData) {
  const VnCallbackType checked = checkCallbackArguments(optimizer, type, callback);
  // Only the tick types read their options.
  const bool timeTicked = options != nullptr && checked == VnCallbackType::TimeTicked;
  const bool iterationTicked = options != nullptr && checked == VnCallbackType::IterationTicked;
  // Checked before the registration is made: a period of 0 throws and leaves no entry behind.
  if (timeTicked) checkStrictlyPositive(options->timeBetweenTicks, "timeBetweenTicks");
  if (iterationTicked) checkStrictlyPositive(options->iterationBetweenTicks, "iterationBetweenTicks");
  CallbackEntry& entry = addHostCallback(*optimizer, checked, callback, userData);
  // Written through the returned reference into the new registration. Without options, or for
  // another type, the entry keeps the values addHostCallback gave it.
  if (timeTicked) entry.timeBetweenTicks = options->timeBetweenTicks;
  if (iterationTicked) entry.iterationBetweenTicks = options->iterationBetweenTicks;
  if (timeTicked || iterationTicked) entry.option = options->flag;
  return entry;
}

bool apiCheckedRemoveCallbackAnyData(BSolver* optimizer, std::int32_t type, VnCallback callback) {
  const VnCallbackType checked = checkCallbackArguments(optimizer, type, callback);
  // `false` leaves the user data out of the match, so the null passed with it is not a value to
  // look for.
  return removeHostCallback(*optimizer, checked, callback, false, nullptr);
}

bool apiCheckedRemoveCallback(BSolver* optimizer, std::int32_t type, VnCallback callback, void* userData) {
  const VnCallbackType checked = checkCallbackArguments(optimizer, type, callback);
  // `true` makes the user data part of the match, which tells apart two registrations of one
  // function with different data.
  return removeHostCallback(*optimizer, checked, callback, true, userData);
}

void apiCheckedSetLogWriter(BSolver* optimizer, VnLogWriter writer, void* userData, std::int32_t colourMode) {
  checkOptimizer(optimizer);
  // The writer is not tested for null here, unlike a callback; a null one is passed on.
  checkModelingOrStopped(*optimizer);
  setHostLogWriter(*optimizer, writer, userData, colourMode);
}

bool apiCheckedLogWriter(BSolver* optimizer, VnLogWriter* writer, void** userData, std::int32_t* colourMode) {
  checkOptimizer(optimizer);
  checkModelingOrStopped(*optimizer);
  const HostLogWriter current = hostLogWriter(*optimizer);
  // Each output is optional and is written even when no writer is set, so the caller should go by
  // the result and not by a changed value.
  if (writer != nullptr) *writer = current.function;
  if (userData != nullptr) *userData = current.userData;
  // Read from the optimizer's log output, not from the writer record used above.
  if (colourMode != nullptr) *colourMode = static_cast<std::int32_t>(optimizer->logOutput().colourMode);
  return current.function != nullptr;
}

}  // namespace vorlan
