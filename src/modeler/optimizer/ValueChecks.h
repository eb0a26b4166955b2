// The checks that the native callbacks of the module "vorlan" share: value
// checks of property setters, the expression argument, and receivers. Each
// returns the converted value or throws ModelerError; none changes anything.
// Checks read tags only: 3.0 is no integer, and 0 or 1 pass as booleans.
#pragma once

#include <cstdint>

#include "modeler/runtime/Value.h"

namespace vorlan {

class BuiltinFunction;
class VClass;
class VModeler;
class VNode;
class VString;
class VorlanModule;

// A String: else "A value of type 'String' is expected but '<type>' was
// found" (no final period).
VString* expectString(VModeler& modeler, const Value& value);
// 0 or 1 (booleans included): else "A boolean is expected but '<type>' was
// found.".
bool expectBoolean(const Value& value);
// Any integer or boolean: else "An integer is expected but '<type>' was
// found.".
std::int64_t expectInteger(const Value& value);
// As expectInteger within the 32-bit range: else "The given integer is out
// of bounds.".
std::int32_t expectInt32(const Value& value);

// Argument #0 as an expression of the module: else "'vorlan.VnExpression'
// is expected for agument #0 but '<type>' was provided.".
VNode& expectExpressionArgument(VorlanModule& module, const Value* arguments);

// The receiver (arguments[-1]) when it is an object of exactly `expected`:
// else "Function '<name>' cannot be applied on type '<type>'. Type
// '<class>' is expected.".
Reference& checkReceiver(const BuiltinFunction& function, const Value* arguments, const VClass& expected);

}  // namespace vorlan
