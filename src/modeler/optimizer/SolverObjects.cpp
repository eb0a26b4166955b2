// The members and slots of vorlan.VnParam, vorlan.VnSolution and
// vorlan.VnStatistics.
//
// Parameters and statistics are attribute objects of the solver: named
// values of one of five types (boolean, 32-bit and 64-bit integer, double,
// string). VnParam shows the usual parameters as typed properties and any
// other through setAdvancedParam; VnStatistics has no member of its own and
// answers "." and "[ ]" with the statistic of that name.
#include "modeler/optimizer/SolverObjects.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "modeler/optimizer/AttributeProperties.h"
#include "modeler/optimizer/CheckedText.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/VectorViews.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "model/BSolution.h"
#include "solver/attributes/BAttributes.h"
#include "solver/checked/ApiChecks.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"
#include "solver/checked/CheckedThresholds.h"

namespace vorlan {

// --- VParam ---

VParam::VParam(VClass& cls, VHandle& handle, BAttributes* parameters) noexcept
    : Reference(&cls), handle_(&handle), parameters_(parameters) {
  // These two counts pair with the two releases in the destructor. The handle must outlive this
  // object because every later access asks it for the solver.
  cls.retain();
  handle.retain();
}

// Gives back only the two counts taken at construction. The attributes are not deleted here, since
// they belong to the solver.
VParam::~VParam() {
  handle_->release();
  vclass()->release();
}

VParam* VParam::create(VClass& cls, VHandle& handle, BAttributes* parameters) {
  return new VParam(cls, handle, parameters);
}

// The destructor is private, so deletion goes through this function, installed as the class's
// destroy operation. The cast holds only for objects made by create.
void VParam::destroy(Reference* object) { delete static_cast<VParam*>(object); }

BAttributes* VParam::parameters() const {
  // Called for its exception alone and its result is dropped. Without it a closed handle would let
  // a pointer to attributes of a solver that is gone reach the caller.
  handle_->solver();  // validity
  return parameters_;
}

namespace {

// True when objective `position` is a double expression: the objective
// access checks the index, the expression type needs state Paused or
// Stopped.
bool isDoubleObjective(const BSolver& solver, std::int32_t position) {
  // Boolean and integer objectives both give false, so the callers treat them alike on their
  // integer path. The inner call runs first, so a bad index is reported before the type is asked
  // for.
  return apiCheckedExpressionType(&solver, apiCheckedObjective(&solver, position)) == publictype::kDouble;
}

}  // namespace

// Asks the solver on each call and stores no number, so a view made earlier sees the current
// count.
std::int32_t VParam::objectiveCount() { return apiCheckedObjectiveCount(&handle_->solver()); }

Value VParam::thresholdAt(std::int32_t position) {
  const BSolver& solver = handle_->solver();
  // The type has to be settled first, because the solver has a separate threshold getter for
  // double objectives and for integer ones.
  if (isDoubleObjective(solver, position)) {
    return Value::fromDouble(apiCheckedDoubleObjectiveThreshold(&solver, position));
  }
  return Value::fromInt(apiCheckedIntObjectiveThreshold(&solver, position));
}

// Accepts a value by the type of the objective, not by the type of the value alone: 5 is good for
// both kinds, 5.0 only for a double objective. A refused value throws before any threshold is set.
void VParam::setThreshold(std::int32_t position, const Value& value) {
  BSolver& solver = handle_->solver();
  if (isDoubleObjective(solver, position)) {
    if (value.isDouble()) {
      apiCheckedSetDoubleObjectiveThreshold(&solver, position, value.asDouble());
    } else if (value.isIntegerKind()) {
      // Integers and booleans widen here: 5 is passed as 5.0 and true as 1.0. Beyond 2^53 the
      // conversion can round, so 9007199254740993 is passed as 9007199254740992.
      apiCheckedSetDoubleObjectiveThreshold(&solver, position, static_cast<double>(value.asInt()));
    } else {
      throw ModelerError("The objective threshold must be an integer, a double or a boolean for objective " +
                         std::to_string(position));
    }
    // Leaves before the integer check below, which would refuse the doubles that are valid here.
    return;
  }
  // The tag decides, not the number: 3.0 is refused for an integer objective although it is whole,
  // so no fraction is ever cut off silently.
  if (!value.isIntegerKind()) {
    throw ModelerError("The objective threshold must be an integer or a boolean for objective " +
                       std::to_string(position));
  }
  apiCheckedSetIntObjectiveThreshold(&solver, position, value.asInt());
}

// --- VSolution ---

VSolution::VSolution(VClass& cls, VHandle& handle, BSolution* solution) noexcept
    : Reference(&cls), handle_(&handle), solution_(solution) {
  cls.retain();
  handle.retain();
}

VSolution::~VSolution() {
  handle_->release();
  vclass()->release();
}

VSolution* VSolution::create(VClass& cls, VHandle& handle, BSolution* solution) {
  return new VSolution(cls, handle, solution);
}

void VSolution::destroy(Reference* object) { delete static_cast<VSolution*>(object); }

BSolution* VSolution::solution() const {
  // This checks the handle only. The solution pointer itself may be null and is returned as it is,
  // leaving the checked operations to deal with it.
  handle_->solver();  // validity
  return solution_;
}

std::int32_t VSolution::objectiveCount() { return apiCheckedObjectiveCount(&handle_->solver()); }

Value VSolution::boundAt(std::int32_t position) {
  // Fetching the solver for the type query is also the validity check, so the stored solution
  // pointer can be used directly in both branches.
  if (isDoubleObjective(handle_->solver(), position)) {
    return Value::fromDouble(apiCheckedSolutionDoubleObjectiveBound(solution_, position));
  }
  return Value::fromInt(apiCheckedSolutionIntObjectiveBound(solution_, position));
}

Value VSolution::gapAt(std::int32_t position) {
  // A gap is a double for integer objectives too, so no type query is needed here. That query is
  // what checks the handle in boundAt, hence the separate call.
  handle_->solver();  // validity
  return Value::fromDouble(apiCheckedSolutionObjectiveGap(solution_, position));
}

// --- VStatistics ---

VStatistics::VStatistics(VClass& cls, VHandle& handle, BAttributes* statistics) noexcept
    : Reference(&cls), handle_(&handle), statistics_(statistics) {
  cls.retain();
  handle.retain();
}

VStatistics::~VStatistics() {
  handle_->release();
  vclass()->release();
}

VStatistics* VStatistics::create(VClass& cls, VHandle& handle, BAttributes* statistics) {
  return new VStatistics(cls, handle, statistics);
}

void VStatistics::destroy(Reference* object) { delete static_cast<VStatistics*>(object); }

BAttributes* VStatistics::statistics() const {
  handle_->solver();  // validity
  return statistics_;
}

namespace {

// Goes through the object's class, so the callbacks below need no modeler argument and no global.
VModeler& modelerOf(const Reference& object) { return object.vclass()->modeler(); }

std::string stringAttribute(const BAttributes* attributes, const char* name) {
  // The solver writes its text into a buffer supplied by the caller. checkedText provides the
  // buffer and its size and turns the outcome into a string.
  return checkedText([&](char* buffer, std::int32_t size) {
    return apiCheckedGetStringAttribute(attributes, name, buffer, size);
  });
}

// Reads the attribute `name` into `out` as a modeler value (strings as new
// Strings, count 0); false when there is no such attribute.
bool readAttribute(VModeler& modeler, BAttributes* attributes, const char* name, Value* out) {
  // Asking first makes an unknown name an ordinary false, which the callers handle each in their
  // own way, instead of a type query on an attribute that does not exist.
  if (!apiCheckedIsAttributeDefined(attributes, name)) return false;
  // Each type has its own getter, so the stored type picks the call. The 32-bit and 64-bit cases
  // both end in the one integer kind of the modeler, and a program cannot tell them apart.
  switch (static_cast<AttributeType>(apiCheckedAttributeType(attributes, name))) {
    case AttributeType::Bool:
      *out = Value::fromBool(apiCheckedGetBoolAttribute(attributes, name));
      break;
    case AttributeType::Int:
      *out = Value::fromInt(apiCheckedGetIntAttribute(attributes, name));
      break;
    case AttributeType::Llong:
      *out = Value::fromInt(apiCheckedGetLlongAttribute(attributes, name));
      break;
    case AttributeType::Double:
      *out = Value::fromDouble(apiCheckedGetDoubleAttribute(attributes, name));
      break;
    case AttributeType::String: {
      // The bytes stay in this local while the String is built from them. Passing both ends gives
      // the length explicitly.
      const std::string text = stringAttribute(attributes, name);
      *out = Value::fromReference(
          modeler.coreModule().newStringFromBytes(text.data(), text.data() + text.size()));
      break;
    }
    // A type outside the five still counts as found: the result is nil and the function returns
    // true, so a member lookup does not go on to the class.
    default:
      *out = Value::nil();
      break;
  }
  return true;
}

// The text of the parameters or the statistics: the attribute object's own
// text, allowed in state Modeling with the model open or in state Stopped.
VString* attributesText(const Reference& object, const BAttributes* attributes) {
  // Shared by both toString operations. Their callers fetch the attributes through the checked
  // accessor, so the handle has already been tested here.
  const std::string text = checkedText([&](char* buffer, std::int32_t size) {
    return apiCheckedAttributesToString(attributes, buffer, size);
  });
  return modelerOf(object).coreModule().newStringFromBytes(text.data(), text.data() + text.size());
}

// --- VnParam ---

VParam& paramOf(Reference* object) { return *static_cast<VParam*>(object); }

// The parameters, after the validity check.
BAttributes* parameters(Reference* object) { return paramOf(object).parameters(); }

// The log file's name is interned: programs compare it often and it rarely
// changes.
bool logFileParameter(Value* out, Reference* object) {
  const std::string text = stringAttribute(paramOf(object).parameters(), "logFile");
  *out = Value::fromReference(modelerOf(*object).intern(text));
  return true;
}

bool setLogFileParameter(Reference* object, const Value* value) {
  // Throws for anything but a String, before the parameter is touched.
  const VString* name = expectString(modelerOf(*object), *value);
  apiCheckedSetStringAttribute(paramOf(object).parameters(), "logFile", name->data());
  return true;
}

bool objectiveThresholdsProperty(Value* out, Reference* object) {
  VParam& param = paramOf(object);
  // The view could be built without this call. Checking now makes reading the property fail at
  // once for a closed optimizer, not only when an element is used.
  param.parameters();  // validity
  // The view receives the accessors of VParam and no copy of the thresholds, so reading or
  // assigning an element goes through thresholdAt or setThreshold with their checks.
  VClass& vectorClass = vorlanModuleOf(*object->vclass()).vnClass(VnClass::Vector);
  *out = Value::fromReference(VReadWriteVector<VParam>::create(
      vectorClass, param, &VParam::objectiveCount, &VParam::thresholdAt, &VParam::setThreshold));
  return true;
}

// setAdvancedParam(name, value): any parameter by name. A name that is no
// String or names no parameter is ignored, and so is a value of a type no
// parameter has; integers within 32 bits go through the 32-bit setter,
// which also serves boolean and 64-bit parameters.
void setAdvancedParam(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // Must come first: the reads of arguments[0] and arguments[1] below rely on exactly two
  // arguments being there.
  checkArgumentCount(2, count);
  const auto& f = *static_cast<BuiltinFunction*>(function);
  const VClass& paramClass = vorlanModuleOf(f).vnClass(VnClass::Param);
  VParam& param = static_cast<VParam&>(checkReceiver(f, arguments, paramClass));
  // Comes before the silent returns below, so a call on a closed optimizer throws even when its
  // name or value would have been ignored. The result is then set to nil once for all of those
  // exits.
  BAttributes* parameters = param.parameters();
  *out = Value::nil();
  const Value& name = arguments[0];
  if (!name.isInstanceOf(&modelerOf(param).coreModule().stringClass())) return;
  // The cast is valid only because the line above has let nothing but a String through.
  const char* text = static_cast<VString*>(name.asReference())->data();
  if (!apiCheckedIsAttributeDefined(parameters, text)) return;
  const Value& value = arguments[1];
  // Booleans are of integer kind as well, so true arrives here as 1 and needs no branch of its
  // own.
  if (value.isIntegerKind()) {
    const std::int64_t v = value.asInt();
    // Both limits are included: 2147483647 takes the 32-bit setter, 2147483648 the 64-bit one. The
    // test keeps the narrowing cast from changing the number.
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
      apiCheckedSetIntAttribute(parameters, text, static_cast<std::int32_t>(v));
    } else {
      apiCheckedSetLlongAttribute(parameters, text, v);
    }
  } else if (value.isDouble()) {
    apiCheckedSetDoubleAttribute(parameters, text, value.asDouble());
  } else if (value.isInstanceOf(&modelerOf(param).coreModule().stringClass())) {
    apiCheckedSetStringAttribute(parameters, text, static_cast<VString*>(value.asReference())->data());
  }
}

VString* paramToString(Reference* self) {
  const BAttributes* parameters = paramOf(self).parameters();
  return attributesText(*self, parameters);
}

// One property of VnParam. The setter is null for objectiveThresholds, whose elements are assigned
// through its view and which is not replaced as a whole.
struct ParameterProperty {
  const char* name;
  PropertyGetter getter;
  PropertySetter setter;
};

// Registration order is the order of the class's members.
using namespace attribute_properties;
// The attribute name is a template argument, so each entry is a plain function pointer that
// already knows its attribute and reaches it through parameters(), validity check included. The
// first column is the name programs see; the getter and setter must be of the family that fits the
// attribute's type. logFile and objectiveThresholds need functions of their own.
constexpr ParameterProperty kParameterProperties[] = {
    {"nbThreads", &intGetter<&parameters, "nbThreads">, &intSetter<&parameters, "nbThreads">},
    {"nbDisplayedObjectives", &intGetter<&parameters, "nbDisplayedObjectives">,
     &intSetter<&parameters, "nbDisplayedObjectives">},
    {"nbDisplayedViolatedConstraints", &intGetter<&parameters, "nbDisplayedViolatedConstraints">,
     &intSetter<&parameters, "nbDisplayedViolatedConstraints">},
    {"warningLevel", &intGetter<&parameters, "warningLevel">, &intSetter<&parameters, "warningLevel">},
    {"verbosity", &intGetter<&parameters, "verbosity">, &intSetter<&parameters, "verbosity">},
    {"seed", &intGetter<&parameters, "seed">, &intSetter<&parameters, "seed">},
    {"timeLimit", &intGetter<&parameters, "timeLimit">, &intSetter<&parameters, "timeLimit">},
    {"iterationLimit", &llongGetter<&parameters, "iterationLimit">, &llongSetter<&parameters, "iterationLimit">},
    {"gapLimit", &doubleGetter<&parameters, "gapLimit">, &doubleSetter<&parameters, "gapLimit">},
    {"annealingLevel", &intGetter<&parameters, "annealingLevel">, &intSetter<&parameters, "annealingLevel">},
    {"timeBetweenDisplays", &intGetter<&parameters, "timeBetweenDisplays">,
     &intSetter<&parameters, "timeBetweenDisplays">},
    {"timeBetweenTicks", &intGetter<&parameters, "timeBetweenTicks">, &intSetter<&parameters, "timeBetweenTicks">},
    {"iterationBetweenTicks", &llongGetter<&parameters, "iterationBetweenTicks">,
     &llongSetter<&parameters, "iterationBetweenTicks">},
    {"logFile", &logFileParameter, &setLogFileParameter},
    {"objectiveThresholds", &objectiveThresholdsProperty, nullptr},
};

// --- VnSolution ---

VSolution& solutionOf(Reference* object) { return *static_cast<VSolution*>(object); }

// checkReceiver throws unless the receiver is of the solution class, which is what makes the
// downcast valid.
VSolution& solutionReceiver(const BuiltinFunction& f, const Value* arguments) {
  return static_cast<VSolution&>(checkReceiver(f, arguments, vorlanModuleOf(f).vnClass(VnClass::Solution)));
}

// The member of VnSolutionStatus at the status code, or nil.
bool statusProperty(Value* out, Reference* object) {
  const auto code = static_cast<std::int32_t>(apiCheckedSolutionStatus(solutionOf(object).solution()));
  const auto& names = vorlanModuleOf(*object->vclass()).enumeration(VnEnum::SolutionStatus).members();
  // The status code is used as an index. With four members, code 2 gives the third one, while -1
  // and 4 give nil. A negative code turns into a huge index here, so the sign is tested before the
  // index is used; an empty slot also gives nil.
  const auto at = static_cast<std::size_t>(code);
  *out =
      code >= 0 && at < names.size() && names[at] != nullptr ? Value::fromReference(names[at]) : Value::nil();
  return true;
}

void getValue(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const auto& f = *static_cast<BuiltinFunction*>(function);
  // The argument is checked before the receiver, so when both are wrong the message is about the
  // argument.
  const VNode& node = expectExpressionArgument(vorlanModuleOf(f), arguments);
  // The returned pointer is dropped: the receiver only has to be valid, and the value is read from
  // the expression alone.
  solutionReceiver(f, arguments).solution();  // validity
  *out = expressionValue(node);
}

void setValue(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const auto& f = *static_cast<BuiltinFunction*>(function);
  const VNode& node = expectExpressionArgument(vorlanModuleOf(f), arguments);
  solutionReceiver(f, arguments).solution();  // validity
  // The type of the new value is judged in this call and not before it. If it throws, the result
  // is not set.
  assignExpressionValue(node, arguments[1]);
  *out = Value::nil();
}

// Resets every value. The generation moves on before the checks, so values
// copied earlier are stale even when the solver refuses the clear.
void clearSolution(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  const auto& f = *static_cast<BuiltinFunction*>(function);
  VSolution& solution = solutionReceiver(f, arguments);
  // Runs before the generation moves, so a closed handle throws and leaves the generation as it
  // was.
  BSolution* s = solution.solution();  // validity
  solution.handle().bumpGeneration();
  apiCheckedClearSolution(s);
  *out = Value::nil();
}

// A property getter is a plain function pointer with no room for extra data, so the element
// accessor is a template argument. Bounds and gaps share this body and differ only in that
// accessor; both take their length from objectiveCount.
template <Value (VSolution::*element)(std::int32_t)>
bool objectiveView(Value* out, Reference* object) {
  VSolution& solution = solutionOf(object);
  solution.solution();  // validity
  VClass& vectorClass = vorlanModuleOf(*object->vclass()).vnClass(VnClass::Vector);
  *out = Value::fromReference(
      VReadOnlyVector<VSolution>::create(vectorClass, solution, &VSolution::objectiveCount, element));
  return true;
}

// --- VnStatistics ---

VStatistics& statisticsOf(Reference* object) { return *static_cast<VStatistics*>(object); }

// `.name`: the statistic of that name, else the class's own lookup (which
// reports the missing member).
bool statisticMember(Reference* self, VString* name, Value* out) {
  // Fetched before any lookup, so on a closed optimizer every member name throws, also one that
  // the class itself could answer.
  BAttributes* statistics = statisticsOf(self).statistics();
  // The class lookup runs only when no statistic has the name, so a statistic hides a class member
  // of the same name.
  return readAttribute(modelerOf(*self), statistics, name->data(), out) ||
         VClass::defaultMemberGet(self, name, out);
}

// `[key]`: a String key gives the statistic of that name or nil; other keys
// are declined.
bool statisticAt(Reference* self, const Value* key, Value* out) {
  // The key's type is tested before the handle, so a number as key is declined even after the
  // optimizer is gone, while a String key then throws.
  if (!key->isInstanceOf(&modelerOf(*self).coreModule().stringClass())) return false;
  BAttributes* statistics = statisticsOf(self).statistics();
  // Unlike the member form, an unknown name is answered with nil and true. Programs can thus probe
  // for a statistic without an error.
  if (!readAttribute(modelerOf(*self), statistics, static_cast<VString*>(key->asReference())->data(), out)) {
    *out = Value::nil();
  }
  return true;
}

VString* statisticsToString(Reference* self) {
  const BAttributes* statistics = statisticsOf(self).statistics();
  return attributesText(*self, statistics);
}

}  // namespace

// Fills in three classes that already exist and creates no object. The destroy operations must be
// in place before objects of these classes are released, since only they know the concrete type to
// delete.
void installSolverObjectClasses(VorlanModule& module, VClass& param, VClass& solution, VClass& statistics) {
  param.ops().destroy = &VParam::destroy;
  for (const ParameterProperty& p : kParameterProperties) {
    module.registerProperty(param, p.name, p.getter, p.setter);
  }
  module.registerMethod(param, "setAdvancedParam", &setAdvancedParam);
  param.ops().toString = &paramToString;

  solution.ops().destroy = &VSolution::destroy;
  module.registerProperty(solution, "status", &statusProperty);
  module.registerMethod(solution, "getValue", &getValue);
  module.registerMethod(solution, "setValue", &setValue);
  module.registerMethod(solution, "clear", &clearSolution);
  // Two instances of the same template give the two views; no setter is passed for them, nor for
  // the status.
  module.registerProperty(solution, "objectiveBounds", &objectiveView<&VSolution::boundAt>);
  module.registerProperty(solution, "objectiveGaps", &objectiveView<&VSolution::gapAt>);

  ClassOperations& ops = statistics.ops();
  ops.destroy = &VStatistics::destroy;
  // The slot and its default counterpart get the same function, so a lookup through either one
  // reaches the statistics. The index slots below are set the same way.
  ops.memberGet = ops.memberGetDefault = &statisticMember;
  ops.indexGet = ops.indexGetDefault = &statisticAt;
  ops.toString = &statisticsToString;
}

}  // namespace vorlan
