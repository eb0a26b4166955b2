// Properties of optimizer objects that stand for one attribute of a solver
// attribute container (parameters, phase settings), by name. A setter
// converts the value first, then the owner hands out its container (which
// checks the owner's validity), then the container's checked setter runs.
//
//   BAttributes* phaseSettings(Reference* phase);
//   registerProperty(cls, "timeLimit", &intGetter<&phaseSettings, "timeLimit">,
//                    &intSetter<&phaseSettings, "timeLimit">);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "modeler/optimizer/ValueChecks.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/Value.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan::attribute_properties {

// An attribute name as a template argument, so that each property gets its
// own getter and setter functions (the slots carry no context).
template <std::size_t N>
struct Name {
  // Implicit, so that a string literal names the attribute.
  constexpr Name(const char (&text)[N]) { std::copy_n(text, N, chars); }  // NOLINT
  char chars[N];
};

// The container of an object, after the object's validity check.
using ContainerOf = BAttributes* (*)(Reference* object);

// Double attributes take integers and booleans as well.
inline double expectNumber(const Value& value) {
  if (value.isDouble()) return value.asDouble();
  if (value.isIntegerKind()) return static_cast<double>(value.asInt());
  throw ModelerError("A double is expected but '" + std::string(value.typeName()) + "' was found.");
}

template <ContainerOf container, Name name>
bool intGetter(Value* out, Reference* object) {
  *out = Value::fromInt(apiCheckedGetIntAttribute(container(object), name.chars));
  return true;
}

template <ContainerOf container, Name name>
bool intSetter(Reference* object, const Value* value) {
  const std::int32_t v = expectInt32(*value);
  apiCheckedSetIntAttribute(container(object), name.chars, v);
  return true;
}

template <ContainerOf container, Name name>
bool llongGetter(Value* out, Reference* object) {
  *out = Value::fromInt(apiCheckedGetLlongAttribute(container(object), name.chars));
  return true;
}

template <ContainerOf container, Name name>
bool llongSetter(Reference* object, const Value* value) {
  const std::int64_t v = expectInteger(*value);
  apiCheckedSetLlongAttribute(container(object), name.chars, v);
  return true;
}

template <ContainerOf container, Name name>
bool doubleGetter(Value* out, Reference* object) {
  *out = Value::fromDouble(apiCheckedGetDoubleAttribute(container(object), name.chars));
  return true;
}

template <ContainerOf container, Name name>
bool doubleSetter(Reference* object, const Value* value) {
  const double v = expectNumber(*value);
  apiCheckedSetDoubleAttribute(container(object), name.chars, v);
  return true;
}

template <ContainerOf container, Name name>
bool boolGetter(Value* out, Reference* object) {
  *out = Value::fromBool(apiCheckedGetBoolAttribute(container(object), name.chars));
  return true;
}

template <ContainerOf container, Name name>
bool boolSetter(Reference* object, const Value* value) {
  const bool v = expectBoolean(*value);
  apiCheckedSetBoolAttribute(container(object), name.chars, v);
  return true;
}

}  // namespace vorlan::attribute_properties
