// The methods of the core class "String".
//
// Each method is a builtin of the core module whose entry checks its call in
// the fixed order of BuiltinChecks.h (count, arguments from the last to the
// first, receiver) and then hands the work to the VString operation of the
// same meaning. The overloaded methods (split, indexOf, substring) pick their
// form by the argument count and tags alone, trying the richer form first,
// and report the missing overload when no form fits; the chosen form then
// runs the ordinary checks, which pass for the arguments and still test the
// receiver.
#include "modeler/runtime/StringMethods.h"

#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlan {

namespace {

const BuiltinFunction& stringBuiltin(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

CoreModule& coreOf(const BuiltinFunction& f) { return f.module().modeler().coreModule(); }

const VString& receiver(const BuiltinFunction& f, const Value* arguments) {
  return *static_cast<VString*>(checkSelfClass(f, arguments, &coreOf(f).stringClass()));
}

bool isString(const BuiltinFunction& f, const Value& v) {
  return v.isInstanceOf(&coreOf(f).stringClass());
}

[[noreturn]] void noOverload(const BuiltinFunction& f, const Value* arguments, std::int64_t count) {
  throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
}

// Result values: new objects (count 0) are taken over by the machine.
Value resultValue(std::int64_t v) { return Value::fromInt(v); }
Value resultValue(double v) { return Value::fromDouble(v); }
Value resultValue(bool v) { return Value::fromBool(v); }
Value resultValue(VString* v) { return Value::fromReference(v); }

std::int64_t lengthOf(const VString& s) { return s.length(); }

// A method without arguments that returns Work(receiver).
template <auto Work>
void noArgumentMethod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = resultValue(Work(receiver(stringBuiltin(function), arguments)));
}

// startsWith / endsWith: one String argument.
template <bool (*Test)(const VString&, const VString&) noexcept>
void affixMethod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = stringBuiltin(function);
  checkArgumentCount(1, count);
  const VString& affix = *argAsString(f, arguments, 0);
  *out = Value::fromBool(Test(receiver(f, arguments), affix));
}

void replaceMethod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = stringBuiltin(function);
  checkArgumentCount(2, count);
  const VString& replacement = *argAsString(f, arguments, 1);
  const VString& search = *argAsString(f, arguments, 0);
  *out = Value::fromReference(
      VString::replace(receiver(f, arguments), search.view(), replacement.view()));
}

// split(String separator) or split().
void splitMethod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = stringBuiltin(function);
  VClass* mapClass = &coreOf(f).mapClass();
  if (count == 1 && isString(f, arguments[0])) {
    const VString& separator = *argAsString(f, arguments, 0);
    *out = Value::fromReference(VString::split(mapClass, receiver(f, arguments), separator.view()));
  } else if (count == 0) {
    *out = Value::fromReference(VString::splitWhitespace(mapClass, receiver(f, arguments)));
  } else {
    noOverload(f, arguments, count);
  }
}

// indexOf(String sub, int start) or indexOf(String sub).
void indexOfMethod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = stringBuiltin(function);
  if (count == 2 && isString(f, arguments[0]) && arguments[1].isIntegerKind()) {
    const std::int64_t start = argAsInt(arguments, 1);
    const VString& sub = *argAsString(f, arguments, 0);
    *out = Value::fromInt(VString::indexOf(receiver(f, arguments), sub, start));
  } else if (count == 1 && isString(f, arguments[0])) {
    const VString& sub = *argAsString(f, arguments, 0);
    *out = Value::fromInt(VString::indexOf(receiver(f, arguments), sub));
  } else {
    noOverload(f, arguments, count);
  }
}

// substring(int start, int count) or substring(int start).
void substringMethod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = stringBuiltin(function);
  if (count == 2 && arguments[0].isIntegerKind() && arguments[1].isIntegerKind()) {
    const std::int64_t characters = argAsInt(arguments, 1);
    const std::int64_t start = argAsInt(arguments, 0);
    *out = Value::fromReference(VString::substring(receiver(f, arguments), start, characters));
  } else if (count == 1 && arguments[0].isIntegerKind()) {
    const std::int64_t start = argAsInt(arguments, 0);
    *out = Value::fromReference(VString::substring(receiver(f, arguments), start));
  } else {
    noOverload(f, arguments, count);
  }
}

struct StringMethod {
  std::string_view name;
  BuiltinEntry entry;
};

// In registration order.
constexpr StringMethod kStringMethods[] = {
    {"toInt", &noArgumentMethod<&VString::toInt>},
    {"toDouble", &noArgumentMethod<&VString::toDouble>},
    {"trim", &noArgumentMethod<&VString::trim>},
    {"length", &noArgumentMethod<&lengthOf>},
    {"toLowerCase", &noArgumentMethod<&VString::toLower>},
    {"toUpperCase", &noArgumentMethod<&VString::toUpper>},
    {"isLower", &noArgumentMethod<&VString::isLower>},
    {"isUpper", &noArgumentMethod<&VString::isUpper>},
    {"isLetter", &noArgumentMethod<&VString::isLetter>},
    {"isDigit", &noArgumentMethod<&VString::isDigit>},
    {"isSpace", &noArgumentMethod<&VString::isSpace>},
    {"isWhitespace", &noArgumentMethod<&VString::isWhitespace>},
    {"startsWith", &affixMethod<&VString::startsWith>},
    {"endsWith", &affixMethod<&VString::endsWith>},
    {"replace", &replaceMethod},
    {"split", &splitMethod},
    {"indexOf", &indexOfMethod},
    {"substring", &substringMethod},
};

}  // namespace

void installStringMethods(VModeler& modeler) {
  CoreModule& core = modeler.coreModule();
  for (const StringMethod& method : kStringMethods) {
    core.registerBuiltinMethod(core.stringClass(), method.name, method.entry);
  }
}

}  // namespace vorlan
