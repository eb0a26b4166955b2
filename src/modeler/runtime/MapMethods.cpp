// Builtin methods of "Map" and members of "Range".
//
// Every entry checks its call in the common order (count, arguments from the
// last to the first, receiver) before it touches anything, then forwards to
// the map storage (VMap) or to the map algorithms (MapOperations). filter and
// sort with a comparator call back into modeler code through the machine;
// those algorithms keep their own counted copies of what they still need, so
// the entries pass the arguments on without holding them.
#include "modeler/runtime/MapMethods.h"

#include <cstdint>

#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VirtualMachine.h"

namespace vorlan {

namespace {

// The cast is unchecked: it relies on these entries being reached only through the BuiltinFunction
// that registerBuiltinMethod creates around them.
const BuiltinFunction& builtin(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

// The modeler is reached through the function's own module, so the entries need no global state.
VModeler& modelerOf(const BuiltinFunction& f) { return f.module().modeler(); }

// The static_cast relies on checkSelfClass having matched the receiver against the "Map" class
// first. Call this after the count and argument checks to keep the common order.
VMap& receiverMap(const BuiltinFunction& f, const Value* arguments) {
  return *static_cast<VMap*>(
      checkSelfClass(f, arguments, &modelerOf(f).coreModule().mapClass()));
}

const VRange& receiverRange(const BuiltinFunction& f, const Value* arguments) {
  return *static_cast<VRange*>(
      checkSelfClass(f, arguments, &modelerOf(f).coreClass(CoreClass::Range)));
}

// --- Map --------------------------------------------------------------------

void mapCountEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  // The expected count leaves the receiver out: a call such as m.count() passes 0.
  checkArgumentCount(0, count);
  *out = Value::fromInt(receiverMap(f, arguments).count());
}

void mapValuesEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  checkArgumentCount(0, count);
  *out = Value::fromReference(mapValues(receiverMap(f, arguments)));
}

void mapKeysEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  checkArgumentCount(0, count);
  *out = Value::fromReference(mapKeys(receiverMap(f, arguments)));
}

void mapAddEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  // This check comes before arguments[0] is read, since that slot belongs to the call only when
  // one argument was passed.
  checkArgumentCount(1, count);
  receiverMap(f, arguments).add(arguments[0]);
  *out = Value::nil();
}

void mapSetEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  checkArgumentCount(2, count);
  // The first argument is the key and the second the value. Both are handed on as they came,
  // without a type check here.
  receiverMap(f, arguments).set(arguments[0], arguments[1]);
  *out = Value::nil();
}

void mapUnsetEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  checkArgumentCount(1, count);
  receiverMap(f, arguments).remove(arguments[0]);
  *out = Value::nil();
}

void mapFilterEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  checkArgumentCount(1, count);
  VMap& self = receiverMap(f, arguments);
  // The caller object is a local that lives only for this call; through it mapFilter runs the
  // program's function. Whether arguments[0] can be called is not tested in this entry.
  VmFunctionCaller caller(modelerOf(f));
  *out = Value::fromReference(mapFilter(self, arguments[0], caller));
}

// sort() in the natural order of values, sort(comparator) in the order the
// comparator gives; the argument's type does not choose the form.
void mapSortEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  // Two counts are valid, so the single-count check used by the other entries does not fit. A call
  // with two arguments is refused here, before the receiver is looked at, and the error gets the
  // function's qualified name, "core.sort".
  if (count != 0 && count != 1) {
    throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
  }
  VMap& self = receiverMap(f, arguments);
  if (count == 0) {
    *out = Value::fromReference(mapSort(self));
    // Leaving here keeps the code below from reading arguments[0], which a call without arguments
    // does not have.
    return;
  }
  VmFunctionCaller caller(modelerOf(f));
  *out = Value::fromReference(mapSortWith(self, arguments[0], caller));
}

// --- Range ------------------------------------------------------------------

void rangeIsVoidEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  // A range created with start 5 and end 3 is a legal object. This method lets a program recognise
  // it before reading its bounds, which would throw.
  checkArgumentCount(0, count);
  *out = Value::fromBool(receiverRange(f, arguments).isUndefined());
}

void rangeIsDegenerateEntry(Value* out, Reference* function, Value* arguments,
                            std::int64_t count) {
  // The range is asked directly, without definedRange, so this entry does not itself refuse a
  // range whose end lies before its start.
  const BuiltinFunction& f = builtin(function);
  checkArgumentCount(0, count);
  *out = Value::fromBool(receiverRange(f, arguments).isDegenerate());
}

void rangeCountEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  checkArgumentCount(0, count);
  *out = Value::fromInt(static_cast<std::int64_t>(receiverRange(f, arguments).size()));
}

void rangeContainsEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = builtin(function);
  checkArgumentCount(1, count);
  // The argument is converted in its own statement so that it is checked before the receiver.
  // Written inside the contains call, the receiver would be checked first, and a call wrong in
  // both ways would report the other error.
  const std::int64_t x = argAsInt(arguments, 0);
  *out = Value::fromBool(receiverRange(f, arguments).contains(x));
}

// Gives the getters a range whose bounds may be read. For start 3 and end 5 it returns the range;
// for start 5 and end 3 it throws, so neither bound of such a range reaches a program. No class
// check is made: the cast relies on the getters being registered on the "Range" class only.
const VRange& definedRange(Reference* object) {
  const auto& range = *static_cast<VRange*>(object);
  if (range.isUndefined()) throw ModelerError("This interval is void and has no valid bounds.");
  return range;
}

bool rangeStartGetter(Value* out, Reference* object) {
  *out = Value::fromInt(definedRange(object).start());
  // The result is true whenever the getter returns at all; a void range leaves by the exception
  // instead, before *out is written.
  return true;
}

bool rangeEndGetter(Value* out, Reference* object) {
  *out = Value::fromInt(definedRange(object).end());
  return true;
}

}  // namespace

// The core module and its classes must exist already, because both are looked up here. Registering
// a name again replaces the function of that member rather than adding a second one.
void installMapMethods(VModeler& modeler) {
  CoreModule& core = modeler.coreModule();
  VClass& map = core.mapClass();
  core.registerBuiltinMethod(map, "count", &mapCountEntry);
  core.registerBuiltinMethod(map, "values", &mapValuesEntry);
  core.registerBuiltinMethod(map, "keys", &mapKeysEntry);
  core.registerBuiltinMethod(map, "add", &mapAddEntry);
  core.registerBuiltinMethod(map, "set", &mapSetEntry);
  core.registerBuiltinMethod(map, "unset", &mapUnsetEntry);
  core.registerBuiltinMethod(map, "filter", &mapFilterEntry);
  // Both forms of sort share this one member, and mapSortEntry picks between them by argument
  // count.
  core.registerBuiltinMethod(map, "sort", &mapSortEntry);

  VClass& range = core.coreClass(CoreClass::Range);
  core.registerBuiltinMethod(range, "isVoid", &rangeIsVoidEntry);
  core.registerBuiltinMethod(range, "isDegenerate", &rangeIsDegenerateEntry);
  // "Map" and "Range" each get their own "count" member, yet both functions carry the name
  // "core.count". What tells them apart is the class that each entry checks its receiver against.
  core.registerBuiltinMethod(range, "count", &rangeCountEntry);
  core.registerBuiltinMethod(range, "contains", &rangeContainsEntry);
  // The bounds are properties, read without a call and without a setter, so a program cannot
  // change them through these members.
  core.registerBuiltinProperty(range, "start", &rangeStartGetter);
  core.registerBuiltinProperty(range, "end", &rangeEndGetter);
}

}  // namespace vorlan
