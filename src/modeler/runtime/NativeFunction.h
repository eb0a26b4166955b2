// Function objects whose code is native: "BuiltinFunction" (a function of a
// builtin module) and "ExternalFunction" (a host function registered through
// the C interface). Like a UserFunction they keep their module and name; the
// machine calls their entry with a pointer to the first argument (the
// receiver is the Value just before it) and the argument count. An entry
// returns through `out` a value carrying no reference of its own, or throws.
// The argument pointer points into the machine's value stack: an entry that
// calls back into modeler code copies the arguments it still needs first.
#pragma once

#include "modeler/runtime/Value.h"

#include <cstdint>

namespace vorlan {

class VModule;

using BuiltinEntry = void (*)(Value* out, Reference* function, Value* arguments,
                              std::int64_t count);
using ExternalEntry = void (*)(Value* out, VModeler& modeler, Value* arguments,
                               std::int64_t count, void* userData1, void* userData2);

class BuiltinFunction : public Reference {
public:
  // A function of `module` named `name` (interned, counted) of the
  // modeler's class "BuiltinFunction". Count 0.
  static BuiltinFunction* create(VModule& module, VString* name, BuiltinEntry entry);
  static void destroy(Reference* object);

  VModule& module() const noexcept { return *module_; }
  VString* name() const noexcept { return name_; }
  BuiltinEntry entry() const noexcept { return entry_; }

private:
  BuiltinFunction(VClass* cls, VModule& module, VString* name, BuiltinEntry entry) noexcept;
  ~BuiltinFunction();

  VModule* module_;  // not counted, as for UserFunction
  VString* name_;    // counted
  BuiltinEntry entry_;
};

class ExternalFunction : public Reference {
public:
  // As BuiltinFunction::create, of class "ExternalFunction", with the two
  // user words passed to every call of `entry`.
  static ExternalFunction* create(VModule& module, VString* name, ExternalEntry entry,
                                  void* userData1, void* userData2);
  static void destroy(Reference* object);

  VModule& module() const noexcept { return *module_; }
  VString* name() const noexcept { return name_; }
  ExternalEntry entry() const noexcept { return entry_; }
  void* userData1() const noexcept { return userData1_; }
  void* userData2() const noexcept { return userData2_; }

private:
  ExternalFunction(VClass* cls, VModule& module, VString* name, ExternalEntry entry,
                   void* userData1, void* userData2) noexcept;
  ~ExternalFunction();

  VModule* module_;
  VString* name_;  // counted
  ExternalEntry entry_;
  void* userData1_;
  void* userData2_;
};

// The module of any function object (UserFunction, BuiltinFunction,
// ExternalFunction), or null for another value.
VModule* functionModule(const Value& function) noexcept;

}  // namespace vorlan
