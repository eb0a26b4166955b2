/*
 * Turns the raw Value array of a native call into typed C++ values and throws ModelerError on a
 * mismatch. The readers index the array without knowing its length, so checkArgumentCount has to
 * pass before they run. The scalar readers test the value's tag and report through refuse. The
 * object readers share argAsObject, with the string and map forms finding the class to test
 * through the function's module and modeler. No state is kept between calls.
 */
#include "modeler/runtime/BuiltinChecks.h"

#include <limits>
#include <sstream>
#include <string>

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// Prints the position as given, so the first argument reads "#0". Because it never returns, the
// code after a caller's tag test runs only with a fitting value.
[[noreturn]] void refuse(std::string_view expected, std::int64_t position, const Value& given) {
  std::ostringstream message;
  message << expected << " is expected for argument #" << position << " but '"
          << given.typeName() << "' was provided.";
  throw ModelerError(message.str());
}

CoreModule& checkingCoreOf(const BuiltinFunction& function) {
  return function.module().modeler().coreModule();
}

}  // namespace

void checkArgumentCount(std::int64_t expected, std::int64_t count) {
  if (count == expected) return;
  std::ostringstream message;
  message << expected << " argument(s) were expected but " << count << " were provided.";
  throw ModelerError(message.str());
}

bool argAsBool(const Value* arguments, std::int64_t position) {
  const Value& v = arguments[position];
  if (!v.isBooleanLike()) refuse("A boolean", position, v);
  // A bool and an integer 0 or 1 both keep their value in the payload, so one comparison serves
  // both.
  return v.payload == 1;
}

std::int64_t argAsInt(const Value* arguments, std::int64_t position) {
  const Value& v = arguments[position];
  if (!v.isIntegerKind()) refuse("An integer", position, v);
  return v.asInt();
}

// The type is refused first, by argAsInt. 2147483648 passes that test and is refused here, where a
// bare cast would turn it into -2147483648.
std::int32_t argAsInt32(const Value* arguments, std::int64_t position) {
  const std::int64_t value = argAsInt(arguments, position);
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    std::ostringstream message;
    message << "The integer for argument #" << position << " is out of bounds.";
    throw ModelerError(message.str());
  }
  return static_cast<std::int32_t>(value);
}

double argAsDouble(const Value* arguments, std::int64_t position) {
  const Value& v = arguments[position];
  if (v.isDouble()) return v.asDouble();
  if (!v.isIntegerKind()) refuse("An integer or a double", position, v);
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  return static_cast<double>(v.asInt());
}

Reference* argAsObject(const Value* arguments, std::int64_t position, const VClass* expected) {
  const Value& v = arguments[position];
  // The null test must come first, as both isInstanceOf and the callers' downcasts rely on a real
  // class.
  if (expected == nullptr || !v.isInstanceOf(expected)) {
    std::ostringstream message;
    message << "'" << (expected != nullptr ? std::string_view(expected->name()) : "(null)")
            << "' is expected for agument #" << position << " but '" << v.typeName()
            << "' was provided.";
    throw ModelerError(message.str());
  }
  return v.asReference();
}

VString* argAsString(const BuiltinFunction& function, const Value* arguments,
                     std::int64_t position) {
  // The static_cast rests on the class test that argAsObject has just made.
  return static_cast<VString*>(
      argAsObject(arguments, position, &checkingCoreOf(function).stringClass()));
}

VMap* argAsMap(const BuiltinFunction& function, const Value* arguments, std::int64_t position) {
  return static_cast<VMap*>(argAsObject(arguments, position, &checkingCoreOf(function).mapClass()));
}

Reference* checkSelfClass(const BuiltinFunction& function, const Value* arguments,
                          const VClass* expected) {
  // Index -1 requires `arguments` to point inside a larger array, one past the receiver, not at
  // the start of one.
  const Value& self = arguments[-1];
  if (expected == nullptr || !self.isInstanceOf(expected)) {
    std::ostringstream message;
    message << "Function '" << function.name()->view() << "' cannot be applied on type '"
            << self.typeName() << "'. Type '"
            << (expected != nullptr ? std::string_view(expected->name()) : "(null)")
            << "' is expected.";
    throw ModelerError(message.str());
  }
  return self.asReference();
}

}  // namespace vorlan
