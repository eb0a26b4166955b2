// The members of one class under compilation: constructor, methods (an
// inherited method is replaced only with an explicit override), fields with
// or without an initial value, static functions and static fields.
//
// Two generated functions carry initial values: one method per class level,
// "<initializerN>", assigns the instance fields (the constructor calls it on
// this through four words reserved at its start, or right after the super
// constructor call), and the module's "<initializer>" assigns the static
// fields of every class of the module in source order. Every class ends with
// a constructor member holding a function; a derived class's constructor
// calls its parent's exactly once, before any use of this.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vorlan {

class Compiler;
class FunctionCompiler;
class ModuleCompiler;
class VClass;
class VString;

class ClassCompiler {
public:
  // Takes a reference on `cls`, held by global `globalIndex` of the module.
  ClassCompiler(Compiler& compiler, VClass& cls, std::uint32_t globalIndex);
  ~ClassCompiler();
  ClassCompiler(const ClassCompiler&) = delete;
  ClassCompiler& operator=(const ClassCompiler&) = delete;

  VClass& classObject() const noexcept { return *class_; }
  std::uint32_t globalIndex() const noexcept { return globalIndex_; }

  // constructor (params) { ... }
  void beginConstructor();
  void endConstructor();
  // [override] name (params) { ... }
  void beginMethod(VString* name, bool isOverride);
  void endMethod();
  // name ; / name = expression ;
  void declareField(VString* name);
  void beginFieldInitializer(VString* name);
  void endFieldInitializer();
  // static name (params) { ... } / static name ; / static name = expression ;
  void beginStaticFunction(VString* name);
  void endStaticFunction();
  void declareStaticField(VString* name);
  void beginStaticFieldInitializer(VString* name);
  void endStaticFieldInitializer();

  // The closing brace (ModuleCompiler::endClass): implicit constructor when
  // none was written, the initializer call, the finished member functions.
  void endClass();

  // State read by the super-call and this-resolution code of the emitter.
  bool superCalled() const noexcept { return superCalled_; }
  void setSuperCalled() noexcept { superCalled_ = true; }
  void setInitializerCallPc(std::uint32_t pc) noexcept { initializerCallPc_ = pc; }

  // Fails when `name` is already a static member.
  void checkStaticName(VString* name);
  // "<class name>.<member name>", interned (borrowed).
  VString* qualifiedName(std::string_view memberName) const;

private:
  FunctionCompiler& constructorCompiler();
  VString* freshInitializerName() const;
  void implicitSuperCall();
  void finishConstructor();
  void finishFieldInitializer();
  ModuleCompiler& moduleCompiler() const;
  // Ends `function` and stores it, as a function named after the class,
  // in its member slot (or static member slot).
  void storeMember(std::unique_ptr<FunctionCompiler> function, bool isStatic);

  Compiler* compiler_;
  std::unique_ptr<FunctionCompiler> fieldInitializer_;
  std::unique_ptr<FunctionCompiler> constructor_;
  VString* pendingMember_ = nullptr;  // counted
  VClass* class_;                     // counted
  std::uint32_t globalIndex_;
  bool constructorDefined_ = false;
  bool superCalled_ = false;
  std::int64_t initializerCallPc_ = -1;  // -1 until the four words are reserved
};

}  // namespace vorlan
