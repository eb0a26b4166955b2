/*
 * Tests the tag of a value and either hands back the converted value or throws a ModelerError
 * naming the type that was found. The value checks share one message builder, while the argument
 * and receiver checks pass the module's class on to the runtime's own checks.
 */
#include "modeler/optimizer/ValueChecks.h"

#include <limits>
#include <sstream>

#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// Being noreturn, it lets the checks below use the value right after the test, without an else
// branch.
[[noreturn]] void refuse(std::string_view expected, const Value& value, std::string_view end) {
  std::ostringstream message;
  message << expected << " is expected but '" << value.typeName() << "' was found" << end;
  throw ModelerError(message.str());
}

}  // namespace

VString* expectString(VModeler& modeler, const Value& value) {
  const VClass& stringClass = modeler.coreModule().stringClass();
  if (!value.isInstanceOf(&stringClass)) {
    refuse("A value of type '" + stringClass.name() + "'", value, "");
  }
  return static_cast<VString*>(value.asReference());
}

bool expectBoolean(const Value& value) {
  if (!value.isBooleanLike()) refuse("A boolean", value, ".");
  // The check above leaves only 0 and 1, so comparing with 1 loses nothing.
  return value.payload == 1;
}

std::int64_t expectInteger(const Value& value) {
  if (!value.isIntegerKind()) refuse("An integer", value, ".");
  return value.asInt();
}

std::int32_t expectInt32(const Value& value) {
  // The type is judged before the range: 3.0 fails as no integer, 2147483648 as out of bounds.
  const std::int64_t v = expectInteger(value);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    throw ModelerError("The given integer is out of bounds.");
  }
  return static_cast<std::int32_t>(v);
}

VNode& expectExpressionArgument(VorlanModule& module, const Value* arguments) {
  return *static_cast<VNode*>(argAsObject(arguments, 0, &module.vnClass(VnClass::Expression)));
}

Reference& checkReceiver(const BuiltinFunction& function, const Value* arguments, const VClass& expected) {
  return *checkSelfClass(function, arguments, &expected);
}

}  // namespace vorlan
