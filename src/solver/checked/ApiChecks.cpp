#include "solver/checked/ApiChecks.h"

#include <string>

#include "core/Errors.h"
#include "model/BModel.h"
#include "solver/attributes/BAttributes.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

constexpr const char* kModelingOnly =
    "This method is only allowed in state Modeling (the model must not be closed).";
constexpr const char* kStoppedOnly =
    "This method is only allowed in state Stopped (the model must be closed and the solver must be stopped).";
constexpr const char* kPausedOrStoppedOnly =
    "This method is only allowed in states Paused or Stopped (the model must be closed and the solver must be "
    "paused or stopped).";
constexpr const char* kModelingOrStoppedOnly =
    "This method is only allowed in states Modeling or Stopped (the model must not be closed or the solver must "
    "be stopped).";
constexpr const char* kNotWhileRunning =
    "This method cannot be called in state Running (the model must not be closed or the solver must be paused or "
    "stopped).";

bool isModeling(const BSolver& optimizer) {
  return optimizer.state() == VnState::Modeling && !optimizer.model().closed();
}

[[noreturn]] void refuse(const char* message) { throw ApiError(message); }

}  // namespace

void checkOptimizer(const BSolver* optimizer) { checkArgument(optimizer, "optimizer"); }

void checkArgument(const void* pointer, const char* name) {
  if (pointer == nullptr) throw ApiError(std::string("Argument ") + name + " cannot be null.");
}

void checkNotEmpty(const char* text, const char* name) {
  if (text == nullptr || *text == '\0') throw ApiError(std::string("Argument ") + name + " cannot be an empty string.");
}

void checkArray(const void* pointer, std::int64_t count, const char* pointerName, const char* countName) {
  if (count > 0) checkArgument(pointer, pointerName);
  checkPositive(count, countName);
}

void checkTextBuffer(std::int64_t size, const char* sizeName) { checkPositive(size, sizeName); }

void checkModeling(const BSolver& optimizer) {
  if (!isModeling(optimizer)) refuse(kModelingOnly);
}

void checkStopped(const BSolver& optimizer) {
  if (optimizer.state() != VnState::Stopped) refuse(kStoppedOnly);
}

void checkPausedOrStopped(const BSolver& optimizer) {
  const VnState state = optimizer.state();
  if (state != VnState::Paused && state != VnState::Stopped) refuse(kPausedOrStoppedOnly);
}

void checkModelingOrStopped(const BSolver& optimizer) {
  if (!isModeling(optimizer) && optimizer.state() != VnState::Stopped) refuse(kModelingOrStoppedOnly);
}

void checkNotRunning(const BSolver& optimizer) {
  if (optimizer.state() == VnState::Running) refuse(kNotWhileRunning);
}

void checkOwnerNotRunning(const BAttributes& attrs) {
  if (const BSolver* owner = attrs.getOwner()) checkNotRunning(*owner);
}

void checkOwnerModelingOrStopped(const BAttributes& attrs) {
  if (const BSolver* owner = attrs.getOwner()) checkModelingOrStopped(*owner);
}

StateChangeClaim::StateChangeClaim(BSolver& optimizer, From allowed) : optimizer_(optimizer) {
  const char* refusal = allowed == From::Modeling ? kModelingOnly : kStoppedOnly;
  if (!optimizer_.tryClaim()) refuse(refusal);
  const bool allowedNow = allowed == From::Modeling ? isModeling(optimizer_) : optimizer_.state() == VnState::Stopped;
  if (!allowedNow) {
    optimizer_.releaseClaim();
    refuse(refusal);
  }
}

StateChangeClaim::~StateChangeClaim() { optimizer_.releaseClaim(); }

void checkExpressionExists(const BSolver& optimizer, std::int32_t expression) {
  checkExpressionExists(optimizer.model(), expression);
}

void checkExpressionExists(const BModel& model, std::int32_t expression) {
  if (expression < 0 || static_cast<std::uint32_t>(expression) >= model.expressionCount()) {
    refuse("The given expression does not exist in this instance of Vorlan Optimizer.");
  }
}

void checkIndex(const char* word, std::int64_t index, std::uint32_t count) {
  if (index >= 0 && index < static_cast<std::int64_t>(count)) return;
  std::string message = std::string(word) + " with index " + std::to_string(index) + " does not exist. ";
  if (count > 0) {
    message += "Only indices from 0 to " + std::to_string(count - 1) + " are currently allowed.";
  } else {
    message += "The collection is empty.";
  }
  throw ApiError(message);
}

void checkPosition(std::int32_t position, std::uint32_t count) {
  if (position >= 0 && static_cast<std::uint32_t>(position) < count) return;
  throw BuilderError("Index out of bounds. Indices go from 0 to " + std::to_string(count - 1u) + " but " +
                     std::to_string(position) + " provided.");
}

void checkEnum(std::int32_t code, std::int32_t first, std::int32_t last, const char* enumName) {
  if (code < first || code > last) throw BuilderError(std::string("Invalid enum member for ") + enumName);
}

void checkLimit(std::uint32_t count, std::uint32_t limit, const char* things) {
  if (count >= limit) {
    throw BuilderError(std::string("Number of ") + things + " cannot exceed " + std::to_string(limit) + ".");
  }
}

void checkExpressionLimit(const BSolver& optimizer) {
  checkLimit(optimizer.model().expressionCount(), kMaxExpressions, "expressions");
}

void checkPositive(std::int64_t value, const char* name) {
  if (value < 0) throw ApiError(std::string(name) + " must be positive.");
}

void checkStrictlyPositive(std::int64_t value, const char* name) {
  if (value <= 0) throw ApiError(std::string(name) + " must be strictly positive.");
}

}  // namespace vorlan
