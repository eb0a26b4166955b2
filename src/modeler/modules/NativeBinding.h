// How a builtin module binds native code into the modeling language.
//
// A module is a class derived from VModule that keeps counted handles to the
// classes it creates (and to its native state), released in reverse order of
// declaration by its destructor. Its classes are named "<module>.<class>",
// have no constructor and no static members, and are declared, like its
// functions and constants, as read-only globals in registration order.
// Methods and properties are attached with CoreModule::registerBuiltinMethod
// and CoreModule::registerBuiltinProperty (a method of any class of module m
// is named "m.<method>"); natives check their calls with the routines of
// modeler/runtime/BuiltinChecks.h.
//
// An object with virtual operations (a stream, a charset, a module) derives
// from Reference after its virtual-table pointer: a Value refers to the
// Reference base and a static_cast from Reference* reaches the object.
#pragma once

#include <cstdint>
#include <string_view>

#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VModule;

// The destroy operation of a class whose instances are `T` objects with a
// virtual destructor: deletes the object.
template <class T>
void destroyNativeObject(Reference* object) {
  delete static_cast<T*>(object);
}

// The enter and exit operations of try-with-resources for a class whose
// instances are `T` objects: the object's isResource() and closeResource().
template <class T>
bool nativeIsResource(Reference* object) {
  return static_cast<T*>(object)->isResource();
}
template <class T>
bool nativeCloseResource(Reference* object) {
  return static_cast<T*>(object)->closeResource();
}

// Creates the class "<module name>.<name>" of `module` (a subclass of
// `base` when given, starting with copies of its members marked inherited),
// with `destroy` as its destroy operation and the given final flag, and
// declares it as the read-only global `name` of the module. The result is
// the module's class handle: the caller keeps it for the module's lifetime.
RefPtr<VClass> createBuiltinClass(VModule& module, std::string_view name, DestroyOp destroy,
                                  bool final, VClass* base = nullptr);

// Declares the module function `name` (a BuiltinFunction named
// "<module>.<name>" over `entry`) as a read-only global; returns its index.
std::uint32_t registerModuleFunction(VModule& module, std::string_view name, BuiltinEntry entry);

// Declares the module constant `name` holding `value` (counted by the
// module) as a read-only global; returns its index.
std::uint32_t registerModuleConstant(VModule& module, std::string_view name, const Value& value);

}  // namespace vorlan
