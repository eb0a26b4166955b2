// Argument and receiver checks of native functions.
//
// Every builtin method or module function validates its call in one order
// before it does any work: the argument count, then the arguments from the
// last to the first, then the receiver. Each check either gives the checked
// value converted or throws ModelerError with a fixed sentence, so a call
// that is wrong in several ways reports the count first, then the highest
// wrong argument, and the receiver last; nothing changes before all passed.
// Positions are counted from 0 after the receiver, which is the Value just
// before the first argument. Class tests compare exact classes: a subclass
// of the expected class does not pass. Overloaded natives choose their form
// by testing tags (Value::isIntegerKind, Value::isInstanceOf) without
// throwing, and call throwNoOverload when none fits.
#pragma once

#include <cstdint>

#include "modeler/runtime/Value.h"

namespace vorlan {

class BuiltinFunction;
class VMap;
class VString;

// Throws unless `count` equals `expected`.
void checkArgumentCount(std::int64_t expected, std::int64_t count);

// A boolean, or the integer 0 or 1 (payload 1 gives true).
bool argAsBool(const Value* arguments, std::int64_t position);
// An int, or a bool read as 0 or 1.
std::int64_t argAsInt(const Value* arguments, std::int64_t position);
// As argAsInt, within the 32-bit range.
std::int32_t argAsInt32(const Value* arguments, std::int64_t position);
// An int or bool converted to double, or a double.
double argAsDouble(const Value* arguments, std::int64_t position);
// An object of class exactly `expected`; a null `expected` (a class handle
// that does not exist) refuses everything and names the class "(null)".
Reference* argAsObject(const Value* arguments, std::int64_t position,
                       const VClass* expected);
// argAsObject with the core "String" / "Map" class of the function's modeler.
VString* argAsString(const BuiltinFunction& function, const Value* arguments,
                     std::int64_t position);
VMap* argAsMap(const BuiltinFunction& function, const Value* arguments,
               std::int64_t position);

// The receiver (arguments[-1]) when its class is exactly `expected`;
// otherwise throws naming the function's qualified name.
Reference* checkSelfClass(const BuiltinFunction& function, const Value* arguments,
                          const VClass* expected);

}  // namespace vorlan
