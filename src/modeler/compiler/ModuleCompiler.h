// Declaration state of one module under compilation: the reservation of
// constant global names, module functions, classes (with the resolution of
// a super class through dotted module paths), use statements, pragmas, the
// hand-over of the module to the customization hook after its header, and
// the module's static initializer, which collects the code of the static
// field initializers of all its classes in source order.
//
// A module has no top-level statements: everything it runs is reached
// through its globals (functions, classes, imports) and its initializer.
// Every failure is a compile error raised through the Compiler, except the
// module lookup's own failures, which end the compilation at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

class ClassCompiler;
class Compiler;
class FunctionCompiler;
class VClass;
class VModule;
class VString;
struct Value;

class ModuleCompiler {
public:
  // Takes a reference on `module` for its lifetime.
  ModuleCompiler(Compiler& compiler, VModule& module);
  ~ModuleCompiler();
  ModuleCompiler(const ModuleCompiler&) = delete;
  ModuleCompiler& operator=(const ModuleCompiler&) = delete;

  Compiler& compiler() const noexcept { return *compiler_; }
  VModule& module() const noexcept { return *module_; }

  // function name (params) { ... }: reserves the constant global, pushes a
  // function compiler of kind function and declares the pending parameters.
  FunctionCompiler& beginFunction(VString* name);
  // Ends the current function and stores it as the global's value.
  void endFunction();

  // class name { and class name extends a.b.C {: the class becomes the
  // value of a new constant global and its ClassCompiler the current one.
  ClassCompiler& createClass(VString* name, bool isFinal);
  ClassCompiler& createDerivedClass(VString* name, std::string_view superName, bool isFinal);
  // The closing brace: implicit constructor, reserved initializer call,
  // member functions, then the ClassCompiler leaves the Compiler's stack.
  void endClass();

  // use a; / use a.b as c; / use f, g as h from a.b;
  void useModule(VString* name);
  void useModuleAs(std::string_view name, VString* alias);
  void addImport(VString* name);
  void addImportAs(VString* name, VString* alias);
  void useFromModule(std::string_view name);

  // pragma name; / pragma name value; (value: an int, a double or a String).
  void pragma(VString* name);
  void pragmaWithValue(VString* name, const Value& value);

  // After the pragmas: hands the module to the customization's module hook.
  void endHeader();
  // After the parse: turns the static initializer into the module's
  // initializer function.
  void finishModule();

  // Reserves `name` as a constant global (flag 2) and returns its index;
  // `what` is the operation text of the messages ("create function", ...).
  std::uint32_t declareConstantGlobal(std::string_view what, VString* name);
  // "<module name>.<name>", interned (borrowed).
  VString* qualifiedName(std::string_view name) const;
  // Pushes the ClassCompiler of `cls` held by global `index`.
  ClassCompiler& openClass(std::uint32_t index, VClass& cls);
  VClass& resolveSuperClass(std::string_view name);
  VModule& findModule(std::string_view name);
  // The number of a pragma value between minimum and maximum inclusive.
  double pragmaNumber(const Value& value, double minimum, double maximum);

  // The "<initializer>" function of the static field initializers, parked
  // here between fields (null until the first one).
  std::unique_ptr<FunctionCompiler>& staticInitializer() noexcept { return staticInitializer_; }

private:
  struct QueuedImport {
    VString* name;  // counted
    std::uint32_t index;
  };

  Compiler* compiler_;
  VModule* module_;  // counted
  std::vector<QueuedImport> queuedImports_;
  std::unique_ptr<FunctionCompiler> staticInitializer_;
};

}  // namespace vorlan
