/*
 * Turns the declarations of one module into values of its global variables. A declaration first
 * reserves a read-only global through declareConstantGlobal, which rejects name clashes, and
 * defineGlobal stores the function, class or module there once it exists. Functions and classes
 * are open on the Compiler's stacks between their begin and end calls, so those calls must pair
 * up. Selective imports are queued with their slots reserved, and useFromModule fills them when
 * the source module's name is known. Code for static fields gathers in one parked function, which
 * finishModule installs after the parse.
 */
#include "modeler/compiler/ModuleCompiler.h"

#include "modeler/compiler/ClassCompiler.h"
#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/FunctionCompiler.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/Value.h"
#include "modeler/runtime/VirtualMachine.h"
#include "modeler/runtime/VmCustomization.h"

#include <sstream>
#include <utility>

namespace vorlan {

namespace {

// The parts of a compound name a.b.c.
std::vector<std::string_view> splitAtDots(std::string_view s) {
  // "a.b.C" gives "a", "b" and "C"; a text without dots gives itself. There is at least one part
  // even for empty text, which is why resolveSuperClass may call back() unchecked. The parts are
  // views into `s` and must not outlive it.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::string printedNumber(double value) {
  // Stream formatting prints 15 as "15", where std::to_string would put "15.000000" into the
  // message.
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

ModuleCompiler::ModuleCompiler(Compiler& compiler, VModule& module)
    : compiler_(&compiler), module_(&module) {
  module_->retain();
}

ModuleCompiler::~ModuleCompiler() {
  // Names are still queued here only when no useFromModule call followed their addImport.
  for (QueuedImport& queued : queuedImports_) queued.name->release();
  // Destroying an unfinished initializer still ends its code, so it goes while the module
  // reference is held.
  staticInitializer_.reset();
  module_->release();
}

std::uint32_t ModuleCompiler::declareConstantGlobal(std::string_view what, VString* name) {
  std::uint32_t index = 0;
  if (!module_->findGlobal(name, index)) {
    // The slot holds nil until defineGlobal fills it, so a name can be reserved and refer to its
    // index before its value exists.
    return module_->addGlobal(name, kGlobalReadOnly, Value::nil());
  }
  const std::string prefix = "Cannot " + std::string(what) + " '" + std::string(name->view());
  switch (module_->globalFlags(index)) {
    case kGlobalReadOnly:
      compiler_->fail(prefix + "': this name is already used by" +
                      " a use statement, a class, a variable or a function.");
    case kGlobalAssigned:
      compiler_->fail(prefix + "': this name is already used by a read-write global variable.");
    default:
      // The name is known but neither read-only nor assigned. It keeps its index, so code already
      // using that index reaches the value defined later.
      module_->setGlobalFlags(index, kGlobalReadOnly);
      return index;
  }
}

VString* ModuleCompiler::qualifiedName(std::string_view name) const {
  std::string text = module_->name();
  text += '.';
  text += name;
  return module_->modeler().intern(text);
}

FunctionCompiler& ModuleCompiler::beginFunction(VString* name) {
  // Reserving the global before the body is compiled lets the function refer to itself by name.
  // The parameters are declared after the push, when the new function is the current one.
  const std::uint32_t index = declareConstantGlobal("create function", name);
  compiler_->pushFunction(
      std::make_unique<FunctionCompiler>(FunctionKind::Function, *compiler_, nullptr, name, index));
  compiler_->declarePendingArguments();
  return *compiler_->currentFunction();
}

void ModuleCompiler::endFunction() {
  std::unique_ptr<FunctionCompiler> function = compiler_->popFunction();
  // This extra reference keeps the segment alive when the FunctionCompiler, which holds its own,
  // is destroyed below. Slot and name are read beforehand for the same reason, and the code must
  // be ended before a UserFunction is built over it.
  RefPtr<CodeSegment> segment(&function->segment());
  const std::uint32_t slot = function->slot();
  VString* name = qualifiedName(function->name()->view());
  function.reset();  // ends its code
  module_->defineGlobal(slot, Value::fromReference(UserFunction::create(*module_, name, *segment)));
}

ClassCompiler& ModuleCompiler::createClass(VString* name, bool isFinal) {
  const std::uint32_t index = declareConstantGlobal("create class", name);
  auto* cls = new VClass(module_->modeler(), module_, qualifiedName(name->view())->view());
  cls->setFinal(isFinal);
  return openClass(index, *cls);
}

ClassCompiler& ModuleCompiler::createDerivedClass(VString* name, std::string_view superName,
                                                  bool isFinal) {
  // The parent is resolved before the new name is reserved. In "class A extends A" with no earlier
  // A, the lookup therefore reports that type 'A' does not exist instead of finding the empty slot
  // of the class being declared.
  VClass& parent = resolveSuperClass(superName);
  const std::uint32_t index = declareConstantGlobal("create class", name);
  auto* cls = new VClass(module_->modeler(), module_, parent, qualifiedName(name->view())->view());
  cls->setFinal(isFinal);
  return openClass(index, *cls);
}

ClassCompiler& ModuleCompiler::openClass(std::uint32_t index, VClass& cls) {
  cls.ops().destroy = &VClass::destroyInstance;
  // Stored before any member is compiled, so code inside the class body can already reach the
  // class through its global.
  module_->defineGlobal(index, Value::fromReference(&cls));  // the global holds the class
  compiler_->pushClass(std::make_unique<ClassCompiler>(*compiler_, cls, index));
  return *compiler_->currentClass();
}

void ModuleCompiler::endClass() {
  // The class leaves the stack even when its end fails (a derived class
  // whose parent has no constructor).
  try {
    compiler_->currentClass()->endClass();
  } catch (...) {
    compiler_->popClass();
    throw;
  }
  compiler_->popClass();
}

VClass& ModuleCompiler::resolveSuperClass(std::string_view name) {
  const std::vector<std::string_view> parts = splitAtDots(name);
  const std::string prefix = "Cannot find the super class '" + std::string(name) + "': the ";
  VModeler& modeler = module_->modeler();
  VModule* scope = module_;
  // For "a.b.C" this looks up "a" in the current module and "b" in that module, leaving "C" for
  // the lookup below. A plain name skips the loop, so the class must be a global of this module,
  // declared or imported earlier. Each value's type is tested before the cast, and the code after
  // every fail call relies on it not returning.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::uint32_t index = 0;
    const std::string part(parts[i]);
    if (!scope->findGlobal(modeler.intern(part), index)) {
      compiler_->fail(prefix + "module '" + part + "' does not exist.");
    }
    const Value& v = scope->global(index);
    if (!v.isInstanceOf(&modeler.coreClass(CoreClass::Module))) {
      compiler_->fail(prefix + "global variable '" + part + "' is not a module.");
    }
    scope = static_cast<VModule*>(v.asReference());
  }
  const std::string last(parts.back());
  std::uint32_t index = 0;
  if (!scope->findGlobal(modeler.intern(last), index)) {
    compiler_->fail(prefix + "type '" + last + "' does not exist.");
  }
  const Value& v = scope->global(index);
  // A slot that is reserved but still nil also ends up here, as it holds no class.
  if (!v.isInstanceOf(&modeler.metaclass())) {
    compiler_->fail(prefix + "global variable '" + last + "' is not a type.");
  }
  auto* cls = static_cast<VClass*>(v.asReference());
  if (cls->isFinal()) {
    compiler_->fail("Cannot extend the class '" + std::string(name) + "' which is marked final.");
  }
  return *cls;
}

VModule& ModuleCompiler::findModule(std::string_view name) {
  // Registered, loaded from a file or instantiated; a module still being
  // compiled is refused there (a circular use).
  return module_->modeler().getModule(name);
}

void ModuleCompiler::useModule(VString* name) { useModuleAs(name->view(), name); }

void ModuleCompiler::useModuleAs(std::string_view name, VString* alias) {
  // The module is fetched before the alias is reserved, so a failed lookup leaves no empty global
  // behind.
  VModule& found = findModule(name);
  const std::uint32_t index = declareConstantGlobal("import module", alias);
  module_->defineGlobal(index, Value::fromReference(&found));
}

void ModuleCompiler::addImport(VString* name) { addImportAs(name, name); }

void ModuleCompiler::addImportAs(VString* name, VString* alias) {
  // "use f, g as h from a.b;" queues f with the slot of f, and g with the slot of h. Clashes are
  // checked on the alias, while the original name is kept for the lookup in the other module.
  const std::uint32_t index = declareConstantGlobal("import function or class", alias);
  name->retain();
  queuedImports_.push_back({name, index});
}

void ModuleCompiler::useFromModule(std::string_view name) {
  // Emptying the member first means a failure below cannot leave entries for the next use
  // statement, or for the destructor to release a second time. `release` drops the names on both
  // the normal and the throwing path.
  std::vector<QueuedImport> queued = std::exchange(queuedImports_, {});
  struct Release {
    std::vector<QueuedImport>& names;
    ~Release() {
      for (QueuedImport& q : names) q.name->release();
    }
  } release{queued};
  VModule& from = findModule(name);
  for (const QueuedImport& q : queued) {
    std::uint32_t index = 0;
    if (!from.findGlobal(q.name, index)) {
      compiler_->fail("Module '" + std::string(name) + "' has no variable '" +
                      std::string(q.name->view()) + "'.");
    }
    // Nil marks a global without a definition; importing it would fill a read-only slot with
    // nothing.
    if (from.global(index).isNil()) {
      compiler_->fail("Variable '" + std::string(q.name->view()) + "' in the module '" +
                      std::string(name) +
                      "' cannot be imported because it is not a function, a class or a module.");
    }
    module_->defineGlobal(q.index, from.global(index));
  }
}

void ModuleCompiler::pragma(VString* name) { pragmaWithValue(name, Value::nil()); }

void ModuleCompiler::pragmaWithValue(VString* name, const Value& value) {
  const std::string_view n = name->view();
  if (n == "modelingset") {
    module_->setModelingSet(pragmaNumber(value, 0, 15));
  } else if (n == "usedeprecated") {
    module_->setUseDeprecated(true);
  } else if (n == "altexternalfunction") {
    module_->setAltExternalFunction(true);
  } else {
    compiler_->fail("The pragma '" + std::string(n) + "' does not exist or is not supported.");
  }
}

double ModuleCompiler::pragmaNumber(const Value& value, double minimum, double maximum) {
  const std::string prefix = "The pragma 'modelingset'";
  if (!value.isInt() && !value.isDouble()) {
    compiler_->fail(prefix + " only accepts numbers but a value of type '" +
                    std::string(value.typeName()) + "' was found.");
  }
  const double number = value.isInt() ? static_cast<double>(value.asInt()) : value.asDouble();
  // The negated form also rejects NaN, for which both comparisons are false. With the bounds 0 and
  // 15, 0, 7.5 and 15 pass and 15.5 fails.
  if (!(number >= minimum && number <= maximum)) {
    compiler_->fail(prefix + " must be between " + printedNumber(minimum) + " and " +
                    printedNumber(maximum) + ".");
  }
  return number;
}

void ModuleCompiler::endHeader() {
  VModeler& modeler = module_->modeler();
  // Without a machine, or with one that has no customization, the module simply continues unbound.
  if (!modeler.hasMachine()) return;
  if (VmCustomization* customization = modeler.machine().customization()) {
    customization->bindModule(*module_, *this);
  }
}

void ModuleCompiler::finishModule() {
  // A module without static field initializers gets no initializer function.
  if (!staticInitializer_) return;
  // As in endFunction, the segment needs its own reference before the reset, which ends the code
  // and drops the compiler's reference. The parked pointer is null afterwards, so a second call
  // does nothing.
  RefPtr<CodeSegment> segment(&staticInitializer_->segment());
  staticInitializer_.reset();  // ends its code
  RefPtr<UserFunction> function(
      UserFunction::create(*module_, qualifiedName("<initializer>"), *segment));
  module_->setInitFunction(function.get());
}

}  // namespace vorlan
