/*
 * Puts argument, state and name checks in front of solver and attribute calls and lets every
 * failure leave as an exception. An optimizer entry tests the pointer first, because the state
 * check and the call after it dereference it. Attribute entries turn the raw name into a
 * std::string, check it against the container and then use that same string for the real access.
 * Text results are built in full and handed to copyTextOut with the caller's buffer and size.
 * Nothing is remembered here between calls.
 */
#include "solver/checked/CheckedOperations.h"

#include <cstddef>
#include <string>
#include <vector>

#include "solver/checked/ApiChecks.h"
#include "core/ConfigFile.h"
#include "core/ConsoleLogger.h"
#include "core/Errors.h"
#include "model/BFunctionData.h"
#include "model/BModel.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BAttributes.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionContext.h"
#include "solver/attributes/BGlobalAttributes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// Argument names handed to the shared checks for their messages. Changing one changes the error
// text a caller sees.
constexpr const char* kAttrs = "attrs";
constexpr const char* kAttrName = "attrName";
constexpr const char* kValue = "value";
constexpr const char* kBufferSize = "bufferSize";
constexpr const char* kFilename = "filename";

// The reason brings its own verb and full stop: the name gapX with "doesn't exist." gives "The
// attribute or parameter 'gapX' doesn't exist."
[[noreturn]] void refuseName(const std::string& name, const char* reason) {
  throw ApiError("The attribute or parameter '" + name + "' " + reason);
}

// Must run before checkReadable or checkWritable: both dereference attrs and build a std::string
// from attrName, which is undefined for a null pointer.
void checkArguments(const BAttributes* attrs, const char* attrName) {
  checkArgument(attrs, kAttrs);
  checkArgument(attrName, kAttrName);
}

// The owner-state and name checks of a read; returns the name.
std::string checkReadable(const BAttributes& attrs, const char* attrName) {
  // The state comes before the name, so a running owner is what gets reported even when the name
  // is unknown as well.
  checkOwnerNotRunning(attrs);
  std::string name(attrName);
  if (!attrs.isDefined(name)) refuseName(name, "doesn't exist.");
  return name;
}

std::string checkRead(const BAttributes* attrs, const char* attrName) {
  checkArguments(attrs, attrName);
  return checkReadable(*attrs, attrName);
}

// The owner-state, name and read-only checks of a write; returns the name.
std::string checkWritable(const BAttributes& attrs, const char* attrName) {
  checkOwnerModelingOrStopped(attrs);
  std::string name(attrName);
  if (!attrs.isDefined(name)) refuseName(name, "doesn't exist.");
  // Asked only once the name is known to be defined, so an unknown name is reported as missing,
  // not as read-only.
  if (attrs.isReadOnly(name)) refuseName(name, "is read-only and can't be modified.");
  return name;
}

// The types must be equal; nothing is converted, so a double offered to an Llong attribute is
// refused. The int setter, which does accept several types, makes its own choice and doesn't call
// this.
void checkType(const BAttributes& attrs, const std::string& name, AttributeType type) {
  if (attrs.getType(name) != type) refuseName(name, "is not compatible with the given value.");
}

// Every check of a write of a value that suits one type only.
std::string checkWrite(const BAttributes* attrs, const char* attrName, AttributeType type) {
  checkArguments(attrs, attrName);
  std::string name = checkWritable(*attrs, attrName);
  checkType(*attrs, name, type);
  return name;
}

// The function context of expression e, or null when e is no external
// function or its function has none.
BFunctionContext* functionContextOf(const BModel& model, std::uint32_t e) {
  // Only an external function without operands holds a data pointer.
  if (model.op(e) != op::kExternalFunction || model.operandCount(e) != 0) return nullptr;
  // The cast gives null both for a null data pointer and for data of another class, so the two
  // cases share the null return below.
  auto* data = dynamic_cast<BFunctionData*>(model.data(e));
  return data != nullptr ? data->functionContext() : nullptr;
}

}  // namespace

VnState apiCheckedState(const BSolver* optimizer) {
  checkOptimizer(optimizer);
  // There is no state check, so the state can be asked for while a solve is running.
  return optimizer->state();
}

void apiCheckedClose(BSolver* optimizer) {
  checkOptimizer(optimizer);
  // The claim has to be a named local: it then lives until close() has returned or thrown. An
  // unnamed temporary would be destroyed at the end of its own statement, before the work starts.
  const StateChangeClaim claim(*optimizer, StateChangeClaim::From::Modeling);
  optimizer->close();
}

void apiCheckedSolve(BSolver* optimizer) {
  checkOptimizer(optimizer);
  const StateChangeClaim claim(*optimizer, StateChangeClaim::From::Stopped);
  optimizer->solve();
}

void apiCheckedStop(BSolver* optimizer) {
  checkOptimizer(optimizer);
  // Neither a claim nor a state check stands here. apiCheckedSolve holds its claim for the whole
  // search, so asking for one would get in the way just when a stop is wanted.
  optimizer->stop();
}

void apiCheckedOpen(BSolver* optimizer) {
  checkOptimizer(optimizer);
  const StateChangeClaim claim(*optimizer, StateChangeClaim::From::Stopped);
  optimizer->open();
}

bool apiCheckedIsClosed(const BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkNotRunning(*optimizer);
  return optimizer->model().closed();
}

BAttributes* apiCheckedParameters(BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkNotRunning(*optimizer);
  // parameters() gives a reference, so this result is never null. The statistics and best-solution
  // getters pass on a pointer as it comes.
  return &optimizer->parameters();
}

BAttributes* apiCheckedStatistics(BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkPausedOrStopped(*optimizer);
  return optimizer->statistics();
}

BSolution* apiCheckedBestSolution(BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkPausedOrStopped(*optimizer);
  return optimizer->solution();
}

std::int32_t apiCheckedOptimizerToString(const BSolver* optimizer, char* buffer, std::int32_t bufferSize) {
  checkOptimizer(optimizer);
  // The size is checked ahead of the state, so a negative size is the error reported even when the
  // solver is running.
  checkTextBuffer(bufferSize, kBufferSize);
  checkNotRunning(*optimizer);
  // The whole text is rendered before any of it is copied, which is what makes the full length
  // known even if the buffer is too short for it.
  const std::string text = plainText([&](ConsoleLogger& logger) { optimizer->printSolveHeader(logger); });
  return copyTextOut(buffer, text, bufferSize);
}

namespace {

// The checks every solver callback registration and removal runs; the type.
VnCallbackType checkSolverCallback(const BSolver* optimizer, std::int32_t type, CallbackFunction callback) {
  checkOptimizer(optimizer);
  // The cast serves the null test alone; the callback is registered and removed through its own
  // function type.
  checkArgument(reinterpret_cast<const void*>(callback), "callback");
  checkModelingOrStopped(*optimizer);
  // This is a range test, so the enumerators must stay contiguous with PhaseStarted first and
  // SolveEnded last. A code added outside these ends would be refused until the bounds are moved.
  // The cast below relies on the test having passed.
  checkEnum(type, static_cast<std::int32_t>(VnCallbackType::PhaseStarted),
            static_cast<std::int32_t>(VnCallbackType::SolveEnded), "VnCallbackType.");
  return static_cast<VnCallbackType>(type);
}

}  // namespace

void apiCheckedAddSolverCallback(BSolver* optimizer, std::int32_t type, CallbackFunction callback,
                                 void* userData) {
  const VnCallbackType checked = checkSolverCallback(optimizer, type, callback);
  optimizer->addCallback(checked, callback, userData);
}

bool apiCheckedRemoveSolverCallback(BSolver* optimizer, std::int32_t type, CallbackFunction callback,
                                    void* userData) {
  const VnCallbackType checked = checkSolverCallback(optimizer, type, callback);
  return optimizer->removeCallback(checked, callback, userData);
}

void apiCheckedComputeInconsistency(BSolver* optimizer) {
  checkOptimizer(optimizer);
  const StateChangeClaim claim(*optimizer, StateChangeClaim::From::Stopped);
  optimizer->computeInconsistency();
}

std::int32_t apiCheckedInconsistencyCauseCount(const BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkStopped(*optimizer);
  return static_cast<std::int32_t>(optimizer->inconsistency().expressions.size());
}

std::int32_t apiCheckedInconsistencyCause(const BSolver* optimizer, std::int32_t index) {
  checkOptimizer(optimizer);
  checkStopped(*optimizer);
  const std::vector<std::int32_t>& causes = optimizer->inconsistency().expressions;
  // Positions start at 0 and stay meaningful until apiCheckedComputeInconsistency replaces the
  // core. With 3 causes, 2 is the last position accepted and 3 is refused.
  checkIndex("Cause", index, static_cast<std::uint32_t>(causes.size()));
  return causes[static_cast<std::size_t>(index)];
}

std::int32_t apiCheckedInconsistencyToString(const BSolver* optimizer, char* buffer, std::int32_t bufferSize) {
  checkOptimizer(optimizer);
  checkTextBuffer(bufferSize, kBufferSize);
  // Only Running is excluded here, whereas the two cause readers above demand Stopped. The text
  // can therefore be had in states where the single causes can't.
  checkNotRunning(*optimizer);
  return copyTextOut(buffer, BCorvane::inconsistencyCoreText(optimizer->inconsistency()), bufferSize);
}

void apiCheckedSaveEnvironment(BSolver* optimizer, const char* filename) {
  checkOptimizer(optimizer);
  checkNotEmpty(filename, kFilename);
  checkNotRunning(*optimizer);
  optimizer->saveEnvironment(filename);
}

void apiCheckedLoadEnvironment(BSolver* optimizer, const char* filename) {
  checkOptimizer(optimizer);
  checkNotEmpty(filename, kFilename);
  checkNotRunning(*optimizer);
  // Tested before loadEnvironment runs, so a refusal leaves the solver as it was. One expression
  // is enough to refuse, even if no constraint or objective uses it.
  if (optimizer->model().expressionCount() > 0) {
    throw ApiError("Cannot load the given environment. The current model must be empty.");
  }
  optimizer->loadEnvironment(filename);
}

BAttributes* apiCheckedGlobals() { return &BGlobalAttributes::instance(); }

bool apiCheckedStateCheck(const BSolver* optimizer, void (*stateCheck)(const BSolver&)) {
  checkOptimizer(optimizer);
  // The caller chooses the rule by passing the check itself. A refusal leaves as that function's
  // exception, so true is the only value this can return.
  stateCheck(*optimizer);
  return true;
}

bool apiCheckedExpressionIndex(const BSolver* optimizer, std::int32_t expression) {
  checkOptimizer(optimizer);
  checkIndex("Expression", expression, optimizer->model().expressionCount());
  return true;
}

bool apiCheckedOperator(const BSolver* optimizer, std::int32_t expression, std::int32_t op) {
  checkOptimizer(optimizer);
  checkExpressionExists(*optimizer, expression);
  // The cast relies on the existence check above, which has ruled out a negative index. The
  // operator name is looked up only when the codes differ.
  if (optimizer->model().op(static_cast<std::uint32_t>(expression)) != op) {
    throw ApiError("Cannot use this method. The expression is not a " + operatorName(op) + ".");
  }
  return true;
}

bool apiCheckedIsAttributeDefined(BAttributes* attrs, const char* attrName) {
  checkArguments(attrs, attrName);
  checkOwnerNotRunning(*attrs);
  const std::string name(attrName);
  if (attrs->isDefined(name)) return true;
  // An unknown name is an answer here and not an error, but the container is still told about it.
  // This call is why attrs is taken as non-const, unlike in the getters.
  attrs->noteUndefined(name);
  return false;
}

std::int32_t apiCheckedAttributeType(const BAttributes* attrs, const char* attrName) {
  const std::string name = checkRead(attrs, attrName);
  return static_cast<std::int32_t>(attrs->getType(name));
}

// The getters and setters check before they touch `attrs`: in
// attrs->f(check(attrs)) the object is read before the argument is built.
bool apiCheckedGetBoolAttribute(const BAttributes* attrs, const char* attrName) {
  const std::string name = checkRead(attrs, attrName);
  return attrs->getBool(name);
}

std::int32_t apiCheckedGetIntAttribute(const BAttributes* attrs, const char* attrName) {
  const std::string name = checkRead(attrs, attrName);
  return attrs->getInt(name);
}

std::int64_t apiCheckedGetLlongAttribute(const BAttributes* attrs, const char* attrName) {
  const std::string name = checkRead(attrs, attrName);
  return attrs->getLlong(name);
}

double apiCheckedGetDoubleAttribute(const BAttributes* attrs, const char* attrName) {
  const std::string name = checkRead(attrs, attrName);
  return attrs->getDouble(name);
}

std::int32_t apiCheckedGetStringAttribute(const BAttributes* attrs, const char* attrName, char* buffer,
                                          std::int32_t bufferSize) {
  // checkRead can't be used here, because the buffer size has to be tested between the pointer
  // checks and the owner's state.
  checkArguments(attrs, attrName);
  checkTextBuffer(bufferSize, kBufferSize);
  const std::string name = checkReadable(*attrs, attrName);
  return copyTextOut(buffer, attrs->getString(name), bufferSize);
}

void apiCheckedSetBoolAttribute(BAttributes* attrs, const char* attrName, bool value) {
  const std::string name = checkWrite(attrs, attrName, AttributeType::Bool);
  attrs->setBool(name, value);
}

void apiCheckedSetIntAttribute(BAttributes* attrs, const char* attrName, std::int32_t value) {
  checkArguments(attrs, attrName);
  const std::string name = checkWritable(*attrs, attrName);
  // Llong receives the value widened, Int receives it unchanged and Bool takes it under a
  // condition. Double and String match no case, so an int is never turned into a double silently.
  switch (attrs->getType(name)) {
    case AttributeType::Llong: return attrs->setLlong(name, value);
    case AttributeType::Bool:
      // The unsigned cast folds both bounds into one test: 0 and 1 pass, 2 fails, and -1 becomes
      // 4294967295 and fails too.
      if (static_cast<std::uint32_t>(value) <= 1) return attrs->setBool(name, value == 1);
      break;
    case AttributeType::Int: return attrs->setInt(name, value);
    default: break;
  }
  // The accepted cases have all returned by now. What arrives is a Bool attribute given something
  // other than 0 or 1, or an attribute of a type the switch doesn't list.
  refuseName(name, "is not compatible with the given value.");
}

void apiCheckedSetLlongAttribute(BAttributes* attrs, const char* attrName, std::int64_t value) {
  const std::string name = checkWrite(attrs, attrName, AttributeType::Llong);
  attrs->setLlong(name, value);
}

void apiCheckedSetDoubleAttribute(BAttributes* attrs, const char* attrName, double value) {
  const std::string name = checkWrite(attrs, attrName, AttributeType::Double);
  attrs->setDouble(name, value);
}

void apiCheckedSetStringAttribute(BAttributes* attrs, const char* attrName, const char* value) {
  checkArguments(attrs, attrName);
  // The null test of the value sits between the pointer checks and the state check, which is why
  // checkWrite, which runs those in one go, isn't used.
  checkArgument(value, kValue);
  const std::string name = checkWritable(*attrs, attrName);
  checkType(*attrs, name, AttributeType::String);
  attrs->setString(name, value);
}

std::int32_t apiCheckedAttributesToString(const BAttributes* attrs, char* buffer, std::int32_t bufferSize) {
  checkArgument(attrs, kAttrs);
  checkTextBuffer(bufferSize, kBufferSize);
  // This is the owner rule of the writes, stricter than that of the single reads: a Paused owner
  // lets one attribute be read but not the whole container printed.
  checkOwnerModelingOrStopped(*attrs);
  return copyTextOut(buffer, attrs->toString(), bufferSize);
}

BAttributes* apiCheckedExpressionAttributes(BSolver* optimizer, std::int32_t expression) {
  checkOptimizer(optimizer);
  checkNotRunning(*optimizer);
  checkExpressionExists(*optimizer, expression);
  BFunctionContext* context = functionContextOf(optimizer->model(), static_cast<std::uint32_t>(expression));
  if (context == nullptr) throw ApiError("Cannot use this method. The expression doesn't support attributes.");
  // Handed out as plain BAttributes, so the getters and setters above serve a function's
  // attributes with the same checks.
  return context;
}

}  // namespace vorlan
