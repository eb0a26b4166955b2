// The modeler: owner of the metaclass, the core classes, the symbol table,
// the modules and the virtual machine.
//
// Construction makes the core module, which creates the core classes in its
// order; the symbol table follows, then the core module's initialize(),
// where each runtime part installs the operations of its own classes through
// one explicit call (the install functions at the end). Then the builtin
// module registry is filled and the lookup path "." added.
#pragma once

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/SymbolTable.h"
#include "modeler/runtime/VClass.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlan {

class CodeSegment;
class VInputStream;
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

  // --- Modules (VModeler.cpp) ---
public:
  // A builtin module's factory: a new module bound to `modeler`, count 0.
  using BuiltinModuleFactory = VModule* (*)(VModeler& modeler);
  // One registry entry. A null factory lists a builtin module that this
  // build does not provide: its name behaves as an unknown one.
  struct BuiltinModuleEntry {
    RefPtr<VString> name;   // interned
    RefPtr<VString> alias;  // interned, or null
    BuiltinModuleFactory factory;
  };

  // Appends a registry entry (the constructor registers the builtin modules
  // through registerBuiltinModules); an empty alias means none.
  void registerBuiltinModule(std::string_view name, std::string_view alias,
                             BuiltinModuleFactory factory);
  const std::vector<BuiltinModuleEntry>& builtinModuleRegistry() const noexcept { return registry_; }

  // True when `name` is a dot-separated sequence of ASCII identifiers.
  static bool isValidModuleName(std::string_view name) noexcept;
  // Throws ModelerError "'<name>' is not a valid module name." unless valid.
  static void checkModuleName(std::string_view name);

  // A new empty module named `name`, handed to the customization's
  // prepareModule (when the machine is set up) and registered. Throws the
  // name check's error, or "A module with the name '<name>' is already
  // loaded" when a module of that name is registered.
  VModule& createModule(std::string_view name);
  // The builtin module `name` (or alias), instantiated on first use and then
  // registered under its name and its alias, replacing registered modules
  // of those names; modules loaded or created under the name are ignored.
  // Throws "No builtin module with the name '<name>' exists." when the
  // registry has no such module.
  VModule& getBuiltinModule(std::string_view name);
  // The module registered under `name`, or null, after the name check.
  VModule* findLoadedModule(std::string_view name) const;

  // Directories searched for module files, in order; "." after construction.
  void addLookupPath(std::string_view path);
  void clearLookupPaths() noexcept;
  const std::vector<RefPtr<VString>>& lookupPaths() const noexcept { return lookupPaths_; }

  // Registers `module` (counted) under its name, replacing a module of the
  // same name.
  void registerModule(VModule& module);
  // The module registered under `name`, or null (no name check).
  VModule* findModule(std::string_view name) const;

  // --- Loading and evaluation (compiler/ModuleLoader.cpp) ---
public:
  // The module of that name: a registered one (refused with "Module '<name>'
  // is not initialized yet. This error is caused by circular dependencies
  // between modules." while it is being compiled); else the first file
  // <path>/<name with "." as "/">.vnm, then .cvp, along the lookup paths,
  // loaded; else the builtin module. Throws "Cannot load module '<name>':
  // The module doesn't exist or is not accessible." when there is none.
  // Errors of a found file's compilation or initialization propagate.
  VModule& getModule(std::string_view name);
  // Compiles the file at `path` as the module `name` and initializes it; an
  // unreadable file raises the io module's "Error with I/O operation: ..."
  // and registers nothing.
  VModule& loadModuleFromFile(std::string_view name, std::string_view path);
  // Registers a new module `name` (checks as createModule), marked loading,
  // compiles the source read from `stream` into it under the file name
  // `fileName`, clears the mark and runs its initializer. On any failure the
  // name is forgotten again and the error propagates.
  VModule& loadModule(std::string_view name, VInputStream& stream, std::string_view fileName);
  // Compiles `text` as one expression in `module` (names it does not
  // declare become new globals of it, nil) and returns its value. Compile
  // errors raise their bare message; errors of the evaluation propagate.
  HeldValue eval(VModule& module, std::string_view text);

private:
  struct ModuleNameHash {
    using is_transparent = void;
    std::size_t operator()(const VString* name) const noexcept;
    std::size_t operator()(std::string_view name) const noexcept;
  };
  struct ModuleNameEqual {
    using is_transparent = void;
    bool operator()(const VString* a, const VString* b) const noexcept;
    bool operator()(std::string_view a, const VString* b) const noexcept;
    bool operator()(const VString* a, std::string_view b) const noexcept;
  };
  // Keys are interned Strings, which the symbol table keeps alive.
  using ModuleTable =
      std::unordered_map<const VString*, RefPtr<VModule>, ModuleNameHash, ModuleNameEqual>;

  // The module made by the first registry entry named or aliased `name`,
  // registered under the entry's name and alias; null when there is none.
  VModule* instantiateBuiltin(std::string_view name);
  // A new module `name` (count 0) after the name and "already loaded" checks.
  VModule* newModule(std::string_view name);
  // Removes the entry `name` when it still holds `module`.
  void forgetModule(std::string_view name, const VModule& module);

  std::vector<RefPtr<VString>> lookupPaths_;
  std::vector<BuiltinModuleEntry> registry_;
  ModuleTable builtinModules_;
  ModuleTable loadedModules_;

  // --- Native resources (VModeler.cpp) ---
public:
  // Told of every entry that joins or leaves the native-resource list.
  class NativeResourceListener {
  public:
    virtual ~NativeResourceListener() = default;
    virtual void resourceRegistered(Reference* object, int kind) = 0;
    virtual void resourceUnregistered(Reference* object, int kind) = 0;
  };

  // Objects holding system handles that the modeler can close in bulk. The
  // list does not count its objects: each one leaves it when it closes
  // itself or is destroyed. Kind 1: streams, readers and writers of the io
  // module; kind 2: optimizer objects.
  // Appends the entry, then tells every listener in order.
  void registerNativeResource(Reference* object, int kind);
  // Removes the most recent entry for `object` and tells every listener;
  // nothing when it is not listed.
  void unregisterNativeResource(Reference* object);
  // Walks the list from the front: every entry of `kind` (0: every entry)
  // is taken out, then closed through its class's exit operation, then
  // reported to the listeners. An error of exit propagates; the entries
  // already taken out stay out.
  void closeNativeResources(int kind);
  [[nodiscard]] std::size_t nativeResourceCount() const noexcept { return resources_.size(); }

  // Listeners are not owned; one must be removed before it dies.
  void addNativeResourceListener(NativeResourceListener& listener);
  void removeNativeResourceListener(NativeResourceListener& listener);

private:
  struct NativeResource {
    Reference* object;
    int kind;
  };
  void notifyUnregistered(const NativeResource& entry);

  std::vector<NativeResource> resources_;
  std::vector<NativeResourceListener*> resourceListeners_;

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

  // --- Interruption (VirtualMachine.cpp) ---
  //
  // A host (a shell tool on Ctrl-C) asks, from any thread, that the running
  // program stop. The request stays pending until the machine acts on it at
  // its next call or backward jump, throwing InterruptedError, which
  // programs may catch; or until the runner takes it. While the runner
  // solves, the machine is masked (the solve's callbacks run on) and a relay
  // stops the solve instead.
public:
  class InterruptRelay {
  public:
    virtual ~InterruptRelay() = default;
    // Called by requestInterrupt, in the requesting thread, under the lock
    // that setInterruptRelay takes.
    virtual void interrupt() noexcept = 0;
  };
  // From any thread while the modeler exists.
  void requestInterrupt() noexcept;
  // True, and no longer pending, when a request was pending.
  bool takeInterrupt() noexcept { return interruptPending_.exchange(false); }
  // Not owned; null removes it. Returns the relay set before.
  InterruptRelay* setInterruptRelay(InterruptRelay* relay) noexcept;
  // Nested: the machine acts on requests only while no mask is held.
  void maskInterrupts(bool masked) noexcept { interruptMasks_.fetch_add(masked ? 1 : -1); }
  // What the machine polls: a pending request and no mask.
  bool interruptDue() const noexcept {
    return interruptPending_.load(std::memory_order_relaxed) &&
           interruptMasks_.load(std::memory_order_relaxed) == 0;
  }

private:
  std::atomic<bool> interruptPending_{false};
  std::atomic<int> interruptMasks_{0};
  std::mutex interruptLock_;
  InterruptRelay* interruptRelay_ = nullptr;  // under interruptLock_
};

// Install the operations of the core classes of each runtime part, called
// once by CoreModule::initialize, after the modeler's constructor called
// installStringClasses (StringOperations.h: "String" and "StringBuilder",
// which the symbol table needs first).
void installModuleClass(VModeler& modeler);  // VModule.cpp: "module"
void installCodeClasses(VModeler& modeler);  // CodeSegment.cpp: "CodeSegment", "UserFunction", "StackTraceElement"
void installMapClasses(VModeler& modeler);   // VMap.cpp: "Map", its iterators, "Range", "RangeIterator"
void installNativeFunctionClasses(VModeler& modeler);  // VmCalls.cpp: destroy of "BuiltinFunction", "ExternalFunction"

// Fills the builtin-module registry of a new modeler, in its fixed order
// (modules/BuiltinModules.cpp).
void registerBuiltinModules(VModeler& modeler);

}  // namespace vorlan
