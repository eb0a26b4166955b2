// The members of an external function's context, surrogate parameters and
// evaluation points, and the operations behind them.
#include <cstdint>
#include <string>
#include <vector>

#include "model/BNativeFunctionData.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/SurrogateObjects.h"
#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/optimizer/VectorViews.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "solver/checked/ApiChecks.h"
#include "solver/checked/CheckedEvaluationPoints.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedValues.h"

namespace vorlan {

namespace {

// Never returns, so callers can end an if chain with it and need no value after it. With what set
// to "A map", the text reads "A map is expected but '...' was found.", the quotes holding the type
// name of v.
[[noreturn]] void throwExpected(const char* what, const Value& v) {
  throw ModelerError(std::string(what) + " is expected but '" + std::string(v.typeName()) + "' was found.");
}

constexpr const char* kIntOrDouble = "An int or a double";

}  // namespace

// --- bounds ---

Value externalBound(VExternalContext& context, const char* intName, const char* doubleName) {
  context.handle().solver();  // validity
  BAttributes* attributes = context.attributes();
  // The int attribute is looked up first, and the first one defined decides the type of the
  // result: a function with intLowerBound reads back an int, one with only doubleLowerBound a
  // double. A function with neither has no bound to report and ends in the error below.
  if (apiCheckedIsAttributeDefined(attributes, intName)) {
    return Value::fromInt(apiCheckedGetLlongAttribute(attributes, intName));
  }
  if (apiCheckedIsAttributeDefined(attributes, doubleName)) {
    return Value::fromDouble(apiCheckedGetDoubleAttribute(attributes, doubleName));
  }
  throw ModelerError("This function does not have bounds.");
}

// The state is checked before the type of the value, so a call outside modeling fails on the state
// even when v is also of a wrong type. In both cases no attribute has been written yet.
void setExternalBound(VExternalContext& context, const char* intName, const char* doubleName, const Value& v) {
  checkModeling(context.handle().solver());
  BAttributes* attributes = context.attributes();
  if (v.isDouble()) {
    apiCheckedSetDoubleAttribute(attributes, doubleName, v.asDouble());
  } else if (v.isIntegerKind()) {
    // An int follows the kind of bound the function has. On a function with the int attribute, 5
    // is stored as the integer 5; otherwise it is widened and stored as 5.0. Integers beyond 2^53
    // may be rounded by that widening.
    if (apiCheckedIsAttributeDefined(attributes, intName)) {
      apiCheckedSetLlongAttribute(attributes, intName, v.asInt());
    } else {
      apiCheckedSetDoubleAttribute(attributes, doubleName, static_cast<double>(v.asInt()));
    }
  } else {
    throwExpected(kIntOrDouble, v);
  }
}

// --- VSurrogateParameters ---

VSurrogateParameters::VSurrogateParameters(VClass& cls, VHandle& handle, BAttributes* attributes,
                                           std::int32_t expression) noexcept
    : Reference(&cls), handle_(&handle), attributes_(attributes), expression_(expression) {
  // The object counts a reference on its class and on the handle, and the destructor gives both
  // back. attributes_ and expression_ are a bare pointer and an index that keep nothing alive,
  // which is why the users of this object go through handle_->solver() before they use them.
  cls.retain();
  handle.retain();
}

VSurrogateParameters::~VSurrogateParameters() {
  // Released in the reverse order of the constructor. The class goes last because vclass() is
  // still read from this object.
  handle_->release();
  vclass()->release();
}

VSurrogateParameters* VSurrogateParameters::create(VClass& cls, VHandle& handle, BAttributes* attributes,
                                                   std::int32_t expression) {
  return new VSurrogateParameters(cls, handle, attributes, expression);
}

// Installed as the destroy operation of the surrogate class by installExternalFunctionMembers. The
// cast is unchecked, so it must not be installed on a class whose objects have another type.
void VSurrogateParameters::destroy(Reference* object) { delete static_cast<VSurrogateParameters*>(object); }

void VSurrogateParameters::setEvaluationLimit(std::int32_t limit) {
  // Looser than the bounds, which demand checkModeling: the limit may also be changed once the
  // solver has stopped. The check comes first, so a refused call leaves the old limit in place.
  checkModelingOrStopped(handle_->solver());
  apiCheckedSetIntAttribute(attributes_, "evaluationLimit", limit);
}

namespace {

// Wraps a solver point in a new modeler object. Nothing is cached, so asking twice for the same
// index gives two distinct wrappers. The Array class is handed over here because the point needs
// it later to present an array return value.
Value newPoint(VHandle& handle, BEvaluationPoint* point) {
  const VorlanModule& module = vorlanModuleOf(*handle.vclass());
  return Value::fromReference(VEvaluationPoint::create(module.vnClass(VnClass::EvaluationPoint), handle, point,
                                                       module.vnClass(VnClass::Array)));
}

}  // namespace

Value VSurrogateParameters::createEvaluationPoint() {
  // The solver creates the point under the expression's index and the wrapper only refers to it:
  // destroying the VEvaluationPoint does not delete the BEvaluationPoint.
  BEvaluationPoint* point = apiCheckedCreateEvaluationPoint(&handle_->solver(), expression_);
  return newPoint(*handle_, point);
}

// Together with pointAt this forms the pair of functions that evaluationPointsProperty gives to
// its read-only vector, so both signatures must keep fitting VReadOnlyVector. The count is asked
// from the solver at each call and not stored here.
std::int32_t VSurrogateParameters::pointCount() {
  return apiCheckedEvaluationPointCount(&handle_->solver(), expression_);
}

Value VSurrogateParameters::pointAt(std::int32_t index) {
  return newPoint(*handle_, apiCheckedEvaluationPoint(&handle_->solver(), expression_, index));
}

// --- VEvaluationPoint ---

VEvaluationPoint::VEvaluationPoint(VClass& cls, VHandle& handle, BEvaluationPoint* point,
                                   VClass& arrayClass) noexcept
    : Reference(&cls), handle_(&handle), point_(point), arrayClass_(&arrayClass) {
  // Three counted references, given back in reverse order by the destructor. point_ is not
  // counted, so the methods below first call handle_->solver() and only then touch the point.
  cls.retain();
  handle.retain();
  arrayClass.retain();
}

VEvaluationPoint::~VEvaluationPoint() {
  arrayClass_->release();
  handle_->release();
  vclass()->release();
}

VEvaluationPoint* VEvaluationPoint::create(VClass& cls, VHandle& handle, BEvaluationPoint* point,
                                           VClass& arrayClass) {
  return new VEvaluationPoint(cls, handle, point, arrayClass);
}

void VEvaluationPoint::destroy(Reference* object) { delete static_cast<VEvaluationPoint*>(object); }

namespace {

// Type codes of the solver's values. They are compared with the return type of a point, with the
// type of an argument and with the element type of an array, so they must stay equal to the codes
// the solver reports.
constexpr std::int32_t kIntType = 2;
constexpr std::int32_t kDoubleType = 4;
constexpr std::int32_t kArrayType = 8;

}  // namespace

Value VEvaluationPoint::returnValue() {
  handle_->solver();  // validity
  // The type declared by the point picks the accessor. An array is wrapped in a VArray that
  // receives the handle's generation as of now, and callExternal bumps that generation after every
  // external call made through the same handle. Types not listed read as nil.
  switch (apiCheckedEvaluationPointReturnType(point_)) {
    case kIntType:
      return Value::fromInt(apiCheckedEvaluationPointIntReturnValue(point_));
    case kDoubleType:
      return Value::fromDouble(apiCheckedEvaluationPointDoubleReturnValue(point_));
    case kArrayType:
      return Value::fromReference(VArray::create(*arrayClass_, *handle_,
                                                 apiCheckedEvaluationPointArrayReturnValue(point_),
                                                 handle_->generation()));
    default:
      return Value::nil();
  }
}

void VEvaluationPoint::setReturnValue(const Value& v) {
  handle_->solver();  // validity
  // The point's own type decides what is accepted, not the type of v. A double point takes the int
  // 3 and stores 3.0, while an int point refuses 3.0 with an error instead of truncating it.
  const std::int32_t type = apiCheckedEvaluationPointReturnType(point_);
  if (type == 1 || type == kIntType) {
    if (!v.isIntegerKind()) throwExpected("An int", v);
    apiCheckedSetEvaluationPointIntReturnValue(point_, v.asInt());
  } else if (type == kDoubleType) {
    if (!v.isIntegerKind() && !v.isDouble()) throwExpected("A double", v);
    apiCheckedSetEvaluationPointDoubleReturnValue(point_,
                                                 v.isDouble() ? v.asDouble() : static_cast<double>(v.asInt()));
  } else if (type == kArrayType) {
    // This test is what makes the cast to VMap on the next line valid, so it must stay ahead of
    // it.
    if (!v.isInstanceOf(&handle_->vclass()->modeler().coreClass(CoreClass::Map))) throwExpected("A map", v);
    const auto& map = *static_cast<const VMap*>(v.asReference());
    // The element type is read from the array the point already holds, so the program's map cannot
    // change it.
    const std::int32_t elements = apiCheckedArrayType(apiCheckedEvaluationPointArrayReturnValue(point_));
    // Every value is checked before the stored array changes.
    VMap::Cursor cursor(map);
    Value key;
    Value value;
    if (elements == kIntType) {
      std::vector<std::int64_t> values;
      // The keys are read but not used: values are stored in iteration order. A map with keys 5
      // and 9 and values 1 and 2 gives the array 1, 2. If the second value were 2.5, the error
      // would leave the loop with only the local vector changed.
      while (cursor.next(key, value)) {
        if (!value.isIntegerKind()) throwExpected("An int", value);
        values.push_back(value.asInt());
      }
      apiCheckedSetEvaluationPointIntArrayReturnValue(point_, values.data(),
                                                      static_cast<std::int32_t>(values.size()));
    } else if (elements == kDoubleType) {
      std::vector<double> values;
      while (cursor.next(key, value)) {
        // Ints and doubles may be mixed here. A map holding 1 and 2.5 is stored as 1.0 and 2.5.
        if (!value.isIntegerKind() && !value.isDouble()) throwExpected("A double", value);
        values.push_back(value.isDouble() ? value.asDouble() : static_cast<double>(value.asInt()));
      }
      apiCheckedSetEvaluationPointDoubleArrayReturnValue(point_, values.data(),
                                                         static_cast<std::int32_t>(values.size()));
    }
  }
}

void VEvaluationPoint::addArgument(const Value& v) {
  handle_->solver();  // validity
  if (!v.isIntegerKind() && !v.isDouble()) throwExpected(kIntOrDouble, v);
  // Must precede the next line, which dereferences point_. The type of v was checked even earlier,
  // so a value of a wrong type is reported first.
  checkArgument(point_, "point");
  // A point without an owning solver has no state to check, and the argument is then added
  // directly.
  if (const BSolver* owner = point_->optimizer()) checkModelingOrStopped(*owner);
  if (v.isDouble()) {
    apiCheckedAddEvaluationPointDoubleArgument(point_, v.asDouble());
  } else {
    apiCheckedAddEvaluationPointIntArgument(point_, v.asInt());
  }
}

void VEvaluationPoint::setArgument(std::int32_t position, const Value& v) {
  handle_->solver();  // validity
  // The kind of the new value picks the setter; the type already stored at that position is not
  // consulted here. A value that is neither int nor double throws before the point is touched.
  if (v.isIntegerKind()) {
    apiCheckedSetEvaluationPointIntArgument(point_, position, v.asInt());
  } else if (v.isDouble()) {
    apiCheckedSetEvaluationPointDoubleArgument(point_, position, v.asDouble());
  } else {
    throwExpected(kIntOrDouble, v);
  }
}

std::int32_t VEvaluationPoint::argumentCount() {
  handle_->solver();  // validity
  return apiCheckedEvaluationPointArgumentCount(point_);
}

Value VEvaluationPoint::argumentAt(std::int32_t position) {
  handle_->solver();  // validity
  // The type is asked per position, as one point can mix int and double arguments. Code 1 is read
  // through the int accessor just like kIntType, and any other code gives nil.
  switch (apiCheckedEvaluationPointArgumentType(point_, position)) {
    case 1:
    case kIntType:
      return Value::fromInt(apiCheckedEvaluationPointIntArgument(point_, position));
    case kDoubleType:
      return Value::fromDouble(apiCheckedEvaluationPointDoubleArgument(point_, position));
    default:
      return Value::nil();
  }
}

// --- members ---

namespace {

// These three casts are unchecked. They hold because installExternalFunctionMembers registers each
// property accessor on the class whose objects it expects; registering one on another class would
// break them.
VExternalContext& contextOf(Reference* object) { return *static_cast<VExternalContext*>(object); }
VSurrogateParameters& surrogateOf(Reference* object) { return *static_cast<VSurrogateParameters*>(object); }
VEvaluationPoint& pointOf(Reference* object) { return *static_cast<VEvaluationPoint*>(object); }

const BuiltinFunction& callee(Reference* function) { return *static_cast<BuiltinFunction*>(function); }

// Methods find their receiver through the argument frame, so its class is tested before use, with
// the class C taken from the module of the called function. The callers then cast the result
// statically, which is right only while C and the cast name the same type; change them together.
template <VnClass C>
Reference& receiverOf(Reference* function, const Value* arguments) {
  const BuiltinFunction& f = callee(function);
  return checkReceiver(f, arguments, vorlanModuleOf(f).vnClass(C));
}

// Each bound is backed by two attributes, one per numeric type. externalBound and setExternalBound
// take them in the order int, double, and both parameters are plain strings, so swapping them
// would still compile.
constexpr const char* kIntLower = "intLowerBound";
constexpr const char* kDoubleLower = "doubleLowerBound";
constexpr const char* kIntUpper = "intUpperBound";
constexpr const char* kDoubleUpper = "doubleUpperBound";

bool lowerBoundProperty(Value* out, Reference* object) {
  *out = externalBound(contextOf(object), kIntLower, kDoubleLower);
  return true;
}

bool setLowerBound(Reference* object, const Value* value) {
  setExternalBound(contextOf(object), kIntLower, kDoubleLower, *value);
  return true;
}

bool upperBoundProperty(Value* out, Reference* object) {
  *out = externalBound(contextOf(object), kIntUpper, kDoubleUpper);
  return true;
}

bool setUpperBound(Reference* object, const Value* value) {
  setExternalBound(contextOf(object), kIntUpper, kDoubleUpper, *value);
  return true;
}

void enableSurrogateModeling(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  VExternalContext& context =
      static_cast<VExternalContext&>(receiverOf<VnClass::ExternalContext>(function, arguments));
  BSolver& solver = context.handle().solver();
  // The state is checked before the flag is set, so a call outside modeling changes nothing.
  checkModeling(solver);
  apiCheckedSetBoolAttribute(context.attributes(), "surrogateEnabled", true);
  // Looked up through the solver by the expression's index. The returned object reads and writes
  // evaluationLimit in these attributes. Each successful call creates another such object for the
  // same expression.
  BAttributes* attributes = apiCheckedExpressionAttributes(&solver, context.expression());
  VClass& cls = vorlanModuleOf(callee(function)).vnClass(VnClass::SurrogateParameters);
  *out = Value::fromReference(VSurrogateParameters::create(cls, context.handle(), attributes, context.expression()));
}

bool evaluationLimitProperty(Value* out, Reference* object) {
  VSurrogateParameters& surrogate = surrogateOf(object);
  surrogate.handle().solver();  // validity
  *out = Value::fromInt(apiCheckedGetIntAttribute(surrogate.attributes(), "evaluationLimit"));
  return true;
}

// The value is converted first, so a wrong value leaves the limit unchanged
// whatever the state.
bool setEvaluationLimit(Reference* object, const Value* value) {
  const std::int32_t limit = expectInt32(*value);
  surrogateOf(object).setEvaluationLimit(limit);
  return true;
}

bool nbEvaluationPointsProperty(Value* out, Reference* object) {
  VSurrogateParameters& surrogate = surrogateOf(object);
  surrogate.handle().solver();  // validity
  *out = Value::fromInt(surrogate.pointCount());
  return true;
}

void createEvaluationPoint(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = static_cast<VSurrogateParameters&>(receiverOf<VnClass::SurrogateParameters>(function, arguments))
             .createEvaluationPoint();
}

bool evaluationPointsProperty(Value* out, Reference* object) {
  VSurrogateParameters& surrogate = surrogateOf(object);
  surrogate.handle().solver();  // validity
  // A property receives no function object, so the module is found through the class of the object
  // itself. The vector gets the surrogate and two member functions rather than a list of points:
  // entries are made by pointAt when they are asked for.
  VClass& vectorClass = vorlanModuleOf(*object->vclass()).vnClass(VnClass::Vector);
  *out = Value::fromReference(VReadOnlyVector<VSurrogateParameters>::create(
      vectorClass, surrogate, &VSurrogateParameters::pointCount, &VSurrogateParameters::pointAt));
  return true;
}

bool returnValueProperty(Value* out, Reference* object) {
  *out = pointOf(object).returnValue();
  return true;
}

bool setReturnValue(Reference* object, const Value* value) {
  pointOf(object).setReturnValue(*value);
  return true;
}

bool argumentsProperty(Value* out, Reference* object) {
  VEvaluationPoint& point = pointOf(object);
  // The check is made here as well as in argumentCount and argumentAt, so an invalid handle fails
  // when the property is read and not only when the vector is used.
  point.handle().solver();  // validity
  VClass& vectorClass = vorlanModuleOf(*object->vclass()).vnClass(VnClass::Vector);
  *out = Value::fromReference(VReadOnlyVector<VEvaluationPoint>::create(
      vectorClass, point, &VEvaluationPoint::argumentCount, &VEvaluationPoint::argumentAt));
  return true;
}

bool nbArgumentsProperty(Value* out, Reference* object) {
  *out = Value::fromInt(pointOf(object).argumentCount());
  return true;
}

void addArgument(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // The count is checked before arguments[0] is read, since the frame holds only as many values as
  // were passed.
  checkArgumentCount(1, count);
  static_cast<VEvaluationPoint&>(receiverOf<VnClass::EvaluationPoint>(function, arguments)).addArgument(arguments[0]);
  *out = Value::nil();
}

void setArgument(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  // The position is converted before the receiver is tested, so with both wrong the position is
  // reported.
  const std::int32_t position = argAsInt32(arguments, 0);
  static_cast<VEvaluationPoint&>(receiverOf<VnClass::EvaluationPoint>(function, arguments))
      .setArgument(position, arguments[1]);
  *out = Value::nil();
}

}  // namespace

// Connects the functions above to the three classes. The destroy operations are set for surrogate
// and point, whose objects are created in this code; context gets members only. A property
// registered with nullptr as its setter has no function to write it.
void installExternalFunctionMembers(VorlanModule& module, VClass& context, VClass& surrogate, VClass& point) {
  surrogate.ops().destroy = &VSurrogateParameters::destroy;
  point.ops().destroy = &VEvaluationPoint::destroy;
  module.registerProperty(context, "lowerBound", &lowerBoundProperty, &setLowerBound);
  module.registerProperty(context, "upperBound", &upperBoundProperty, &setUpperBound);
  module.registerMethod(context, "enableSurrogateModeling", &enableSurrogateModeling);
  module.registerProperty(surrogate, "evaluationLimit", &evaluationLimitProperty, &setEvaluationLimit);
  module.registerProperty(surrogate, "evaluationPoints", &evaluationPointsProperty, nullptr);
  module.registerProperty(surrogate, "nbEvaluationPoints", &nbEvaluationPointsProperty, nullptr);
  module.registerMethod(surrogate, "createEvaluationPoint", &createEvaluationPoint);
  module.registerProperty(point, "returnValue", &returnValueProperty, &setReturnValue);
  module.registerProperty(point, "arguments", &argumentsProperty, nullptr);
  module.registerProperty(point, "nbArguments", &nbArgumentsProperty, nullptr);
  module.registerMethod(point, "addArgument", &addArgument);
  module.registerMethod(point, "setArgument", &setArgument);
}

}  // namespace vorlan
