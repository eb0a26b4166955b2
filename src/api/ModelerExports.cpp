// The modeler C interface: modelers, modules and running them.
//
// Each export is one line: its body below run under the exception guard
// (api/ErrorGuard.h). A modeler made here always runs its machine under the
// optimizer customization, so programs see the module "vorlan" and every
// optimizer they create solves with the registered engines. The module
// exports hold their module (and the run its optimizer and its argument
// map) for the duration of the call: a program may replace the globals that
// kept them.
#include "vorlan/vorlan.h"

#include <cstdint>
#include <memory>

#include "api/CheckedOptimizers.h"
#include "api/EngineRegistration.h"
#include "api/ErrorGuard.h"
#include "api/ModelerHandles.h"
#include "modeler/optimizer/ModuleRunner.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanCustomization.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "solver/checked/ApiChecks.h"

namespace {

using namespace vorlan;

constexpr std::int32_t kFirstIteratorType = VN_MODULE_ITERATOR_ALL;
constexpr std::int32_t kLastIteratorType = VN_MODULE_ITERATOR_ASSIGNABLE;

VnmData moduleValue(VModule& module) { return publicValue(Value::fromReference(&module)); }

// The module type check on an object already past its null check.
VModule& asModule(Reference& object) {
  checkClass(object, object.vclass()->modeler().coreClass(CoreClass::Module));
  return static_cast<VModule&>(object);
}

VModule& checkedModule(VnmReference* ref) { return asModule(checkedReference(ref, "module")); }

// A run's argument buffer: every NUL byte ends one argument; the bytes
// after the last NUL are no argument. A null buffer is only allowed without
// bytes to read.
void checkArgumentBuffer(const char* args, std::int32_t size) {
  if (size > 0) checkArgument(args, "args");
}

// The Map of the arguments' Strings, in buffer order.
RefPtr<VMap> argumentList(VModeler& modeler, const char* args, std::int32_t size) {
  RefPtr<VMap> list(modeler.coreModule().newMap());
  const char* start = args;
  for (std::int32_t i = 0; i < size; ++i) {
    if (args[i] != '\0') continue;
    const RefPtr<VString> argument(VString::fromBytes(&modeler.stringClass(), start, args + i));
    list->add(Value::fromReference(argument.get()));
    start = args + i + 1;
  }
  return list;
}

// --- modelers ---

VnmModeler* createModeler() {
  // Programs create optimizers whenever they like: the engines must be
  // known before the first one.
  registerEngines();
  // Programs' optimizers are made as vn_create_optimizer makes them.
  VorlanModule::setSolverMaker(&apiCheckedCreateOptimizer);
  auto modeler = std::make_unique<VModeler>();
  modeler->setUpMachine(std::make_unique<VorlanCustomization>());
  return modelerHandle(modeler.release());
}

VnOptimizer* activeOptimizer(VnmModeler* handle) {
  VorlanModule& vorlan = checkedOptimizerModule(checkedModeler(handle));
  VVorlanOptimizer* active = vorlan.activeOptimizer();
  if (active == nullptr) throwNoActiveSolver();
  BSolver* solver = active->handle().optimizer();
  if (solver == nullptr) throwInvalidObject();
  return reinterpret_cast<VnOptimizer*>(solver);
}

// --- modules of a modeler ---

VnmData createModule(VnmModeler* handle, const char* name) {
  VModeler& modeler = checkedModeler(handle);
  checkNotEmpty(name, "name");
  return moduleValue(modeler.createModule(name));
}

VnmData loadModuleFromFile(VnmModeler* handle, const char* name, const char* path) {
  VModeler& modeler = checkedModeler(handle);
  checkNotEmpty(name, "name");
  checkNotEmpty(path, "filepath");
  return moduleValue(modeler.loadModuleFromFile(name, path));
}

VnmData getModule(VnmModeler* handle, const char* name) {
  VModeler& modeler = checkedModeler(handle);
  checkNotEmpty(name, "name");
  return moduleValue(modeler.getModule(name));
}

void addLookupPath(VnmModeler* handle, const char* path) {
  VModeler& modeler = checkedModeler(handle);
  checkNotEmpty(path, "path");
  modeler.addLookupPath(path);
}

void clearLookupPaths(VnmModeler* handle) { checkedModeler(handle).clearLookupPaths(); }

void closeNativeResources(VnmModeler* handle, int kind) { checkedModeler(handle).closeNativeResources(kind); }
void interrupt(VnmModeler* handle) { checkedModeler(handle).requestInterrupt(); }

// --- one module ---

std::int32_t moduleName(VnmReference* ref, char* buffer, std::int32_t size) {
  return copyBytesOut(checkedModule(ref).name(), buffer, size);
}

// The module after the checks of the global accessors, in their order.
VModule& checkedGlobalAccess(VnmReference* ref, const char* varName) {
  Reference& object = checkedReference(ref, "module");
  checkNotEmpty(varName, "varName");
  checkIdentifier(varName);
  return asModule(object);
}

VnmData moduleGet(VnmReference* ref, const char* varName) {
  const RefPtr<VModule> module(&checkedGlobalAccess(ref, varName));
  std::uint32_t index = 0;
  if (!module->findGlobal(module->modeler().intern(varName), index)) return kNilData;
  return publicValue(module->global(index));
}

void moduleSet(VnmReference* ref, const char* varName, VnmData data) {
  const RefPtr<VModule> module(&checkedGlobalAccess(ref, varName));
  const Value value = valueOf(data);
  checkSameModeler(value, module->modeler());
  VString* name = module->modeler().intern(varName);
  std::uint32_t index = 0;
  // The host may overwrite any global, those the program reserved included;
  // the global keeps its kind.
  if (module->findGlobal(name, index)) {
    module->defineGlobal(index, value);
  } else {
    module->addGlobal(name, kGlobalAssigned, value);
  }
}

VnmData evaluate(VnmReference* ref, const char* input) {
  Reference& object = checkedReference(ref, "module");
  checkArgument(input, "input");
  const RefPtr<VModule> module(&asModule(object));
  HeldValue result = module->modeler().eval(*module, input);
  return floatingValue(result);
}

VnmData createModuleIterator(VnmReference* ref, int type) {
  Reference& object = checkedReference(ref, "module");
  checkEnum(type, kFirstIteratorType, kLastIteratorType, "VnModuleIteratorType.");
  const RefPtr<VModule> module(&asModule(object));
  return publicValue(Value::fromReference(vorlan::createModuleIterator(*module, type)));
}

// --- running ---

void runModule(VnmReference* moduleRef, VnmReference* optimizerRef, const char* args, std::int32_t size) {
  Reference& moduleObject = checkedReference(moduleRef, "module");
  Reference& optimizerObject = checkedReference(optimizerRef, "optimizer");
  checkArgumentBuffer(args, size);
  VModeler& modeler = optimizerObject.vclass()->modeler();
  VorlanModule& vorlan = checkedOptimizerModule(modeler);
  checkSameModeler(Value::fromReference(&moduleObject), modeler);
  const RefPtr<VModule> module(&asModule(moduleObject));
  checkClass(optimizerObject, vorlan.vnClass(VnClass::Optimizer));
  const RefPtr<VVorlanOptimizer> optimizer(static_cast<VVorlanOptimizer*>(&optimizerObject));
  const RefPtr<VMap> arguments = argumentList(modeler, args, size);
  ModuleRunner(modeler, *module).run(*optimizer, *arguments);
}

void runMain(VnmReference* moduleRef, const char* args, std::int32_t size) {
  Reference& object = checkedReference(moduleRef, "module");
  checkArgumentBuffer(args, size);
  const RefPtr<VModule> module(&asModule(object));
  const RefPtr<VMap> arguments = argumentList(module->modeler(), args, size);
  ModuleRunner(module->modeler(), *module).runMain(*arguments);
}

}  // namespace

// --- modelers ---

extern "C" VN_API VnmModeler* vnm_create_modeler(void) { return VN_GUARDED(nullptr, createModeler()); }
// Unguarded: destruction raises nothing a host could act on.
extern "C" VN_API void vnm_delete_modeler(VnmModeler* modeler) { delete modelerOf(modeler); }
extern "C" VN_API VnOptimizer* vnm_optimizer(VnmModeler* modeler) {
  return VN_GUARDED(nullptr, activeOptimizer(modeler));
}

// --- modules of a modeler ---

extern "C" VN_API VnmData vnm_create_module(VnmModeler* modeler, const char* name) {
  return VN_GUARDED(kNilData, createModule(modeler, name));
}
extern "C" VN_API VnmData vnm_load_module_from_file(VnmModeler* modeler, const char* name,
                                                    const char* filepath) {
  return VN_GUARDED(kNilData, loadModuleFromFile(modeler, name, filepath));
}
extern "C" VN_API VnmData vnm_get_module(VnmModeler* modeler, const char* name) {
  return VN_GUARDED(kNilData, getModule(modeler, name));
}
extern "C" VN_API void vnm_add_module_lookup_path(VnmModeler* modeler, const char* path) {
  VN_GUARDED_VOID(addLookupPath(modeler, path));
}
extern "C" VN_API void vnm_clear_module_lookup_paths(VnmModeler* modeler) {
  VN_GUARDED_VOID(clearLookupPaths(modeler));
}
extern "C" VN_API void vnm_close_native_resources(VnmModeler* modeler, int kind) {
  VN_GUARDED_VOID(closeNativeResources(modeler, kind));
}
extern "C" VN_API void vnm_interrupt(VnmModeler* modeler) { VN_GUARDED_VOID(interrupt(modeler)); }

// --- one module ---

extern "C" VN_API int vnm_module_name(VnmReference* module, char* buffer, int size) {
  return VN_GUARDED(-1, moduleName(module, buffer, size));
}
extern "C" VN_API VnmData vnm_module_get(VnmReference* module, const char* varName) {
  return VN_GUARDED(kNilData, moduleGet(module, varName));
}
extern "C" VN_API void vnm_module_set(VnmReference* module, const char* varName, VnmData value) {
  VN_GUARDED_VOID(moduleSet(module, varName, value));
}
extern "C" VN_API VnmData vnm_eval(VnmReference* module, const char* input) {
  return VN_GUARDED(kNilData, evaluate(module, input));
}
extern "C" VN_API VnmData vnm_module_create_iterator(VnmReference* module, int type) {
  return VN_GUARDED(kNilData, createModuleIterator(module, type));
}

// --- running ---

extern "C" VN_API void vnm_module_run(VnmReference* module, VnmReference* optimizer, const char* args,
                                      int argsSize) {
  VN_GUARDED_VOID(runModule(module, optimizer, args, argsSize));
}
extern "C" VN_API void vnm_module_run_main(VnmReference* module, const char* args, int argsSize) {
  VN_GUARDED_VOID(runMain(module, args, argsSize));
}
