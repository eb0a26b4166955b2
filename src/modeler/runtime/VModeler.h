// The modeler: owner of the metaclass, the core classes and the symbol table.
//
// This is the runtime's root for now: the module registry joins it later.
// Construction makes the core module, which creates the core classes in its
// order; the symbol table follows, then the core module's initialize(),
// where each runtime part installs the operations of its own classes through
// one explicit call (the install functions at the end).
#pragma once

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/SymbolTable.h"
#include "modeler/runtime/VClass.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vorlan {

class CodeSegment;
class VirtualMachine;
class VmCustomization;

class VModeler {
public:
  VModeler();
  ~VModeler();
  VModeler(const VModeler&) = delete;
  VModeler& operator=(const VModeler&) = delete;

  VClass& metaclass() const noexcept { return *metaclass_; }
  CoreModule& coreModule() const noexcept { return *core_; }
  VClass& coreClass(CoreClass c) const noexcept { return core_->coreClass(c); }
  VClass& stringClass() const noexcept { return coreClass(CoreClass::String); }
  VClass& mapClass() const noexcept { return coreClass(CoreClass::Map); }

  VSymbolTable& symbols() noexcept { return *symbols_; }
  // The interned String of a text (borrowed: the table keeps it).
  VString* intern(std::string_view text) { return symbols_->intern(text).string; }
  // The interned String of a symbol id (instruction name operands).
  VString* symbol(std::int64_t id) const { return symbols_->symbol(id); }

  // The interned texts of nil, true and false.
  VString* nilText() const noexcept { return nilText_; }
  VString* trueText() const noexcept { return trueText_; }
  VString* falseText() const noexcept { return falseText_; }

private:
  VClass* metaclass_ = nullptr;  // counted
  CoreModule* core_ = nullptr;   // counted; holds the core classes
  std::unique_ptr<VSymbolTable> symbols_;
  VString* nilText_ = nullptr;  // held by the symbol table
  VString* trueText_ = nullptr;
  VString* falseText_ = nullptr;

  // --- Code segments (CodeSegment.cpp) ---
public:
  // Every live code segment, not counted: a segment enters at its creation,
  // with its position as its index, and leaves at its teardown.
  std::vector<CodeSegment*>& codeSegments() noexcept { return codeSegments_; }

private:
  std::vector<CodeSegment*> codeSegments_;

  // --- Registered modules (VModeler.cpp) ---
public:
  // Registers `module` (counted) under its name, replacing a module of the
  // same name. The compiler's use statements find modules here.
  void registerModule(VModule& module);
  // The module registered under `name`, or null.
  VModule* findModule(std::string_view name) const;

private:
  std::vector<VModule*> modules_;  // counted, in registration order

  // --- Native resources (VModeler.cpp) ---
public:
  // Objects holding system handles (open files, readers and writers over
  // them) that the modeler closes when a run ends. The list does not count
  // its objects: each one leaves it when it closes itself or is destroyed.
  // Kind 1 is used for file streams, stream readers and stream writers.
  void registerNativeResource(Reference* object, int kind);
  // Removes the most recent entry for `object`; nothing when it is not listed.
  void unregisterNativeResource(Reference* object);
  // Removes every entry of `kind` (0: every kind), in registration order,
  // and closes each object through its class's end-of-try-with-resources
  // operation.
  void closeNativeResources(int kind);
  [[nodiscard]] std::size_t nativeResourceCount() const noexcept { return resources_.size(); }

private:
  struct NativeResource {
    Reference* object;
    int kind;
  };
  std::vector<NativeResource> resources_;

  // --- The virtual machine (VirtualMachine.h, VmCalls.cpp) ---
public:
  // Builds the machine at rest, taking `customization` (may be null), then
  // calls its install operation. Needed before anything runs modeler code.
  void setUpMachine(std::unique_ptr<VmCustomization> customization);
  bool hasMachine() const noexcept { return machine_ != nullptr; }
  VirtualMachine& machine() const noexcept { return *machine_; }
  // VirtualMachine::execute and VirtualMachine::call of the machine (the
  // call's result carries one reference, which the caller takes over).
  void execute(Value* out);
  void call(Value* out, const Value& callee, const Value* arguments, std::int64_t count);

private:
  struct MachineDeleter {
    void operator()(VirtualMachine* machine) const noexcept;
  };
  std::unique_ptr<VirtualMachine, MachineDeleter> machine_;
};

// Install the operations of the core classes of each runtime part, called
// once by CoreModule::initialize, after the modeler's constructor called
// installStringClasses (StringOperations.h: "String" and "StringBuilder",
// which the symbol table needs first).
void installModuleClass(VModeler& modeler);  // VModule.cpp: "module"
void installCodeClasses(VModeler& modeler);  // CodeSegment.cpp: "CodeSegment", "UserFunction", "StackTraceElement"
void installMapClasses(VModeler& modeler);   // VMap.cpp: "Map", its iterators, "Range", "RangeIterator"
void installNativeFunctionClasses(VModeler& modeler);  // VmCalls.cpp: destroy of "BuiltinFunction", "ExternalFunction"

}  // namespace vorlan
