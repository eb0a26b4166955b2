// The optimizer customization of the modeler's machine.
//
// The machine itself knows nothing of optimizers: numbers reach the model
// through linkInt/linkDouble and modifyInt/modifyDouble, maps, ranges and
// user functions through the linkValue operations installed here on their
// core classes, and a map indexed by an expression becomes an "at"
// expression through the Map class's indexGet. Each of them works on the
// model of the module's active optimizer at the time of the call.
//
// The class operations are plain function pointers without context: they
// find the module again through the modeler of the object they receive,
// whose machine holds this customization (install puts them in place only
// under it).
#include "modeler/optimizer/VorlanCustomization.h"

#include <array>
#include <string_view>

#include "model/OperatorCodes.h"
#include "modeler/modules/IoClasses.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/optimizer/DeprecatedBuiltins.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VirtualMachine.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"

namespace vorlan {

namespace {

// The globals every module receives from the core module, in declaration
// order.
constexpr std::array<std::string_view, 3> kCoreGlobalNames = {"print", "println", "map"};

// The optimizer module of a modeler whose machine runs under this
// customization (the only one that installs the operations below).
VorlanModule& vorlanOf(VModeler& modeler) {
  return static_cast<VorlanCustomization*>(modeler.machine().customization())->module();
}

VorlanModule& vorlanOf(const Reference& object) { return vorlanOf(object.vclass()->modeler()); }

// Hands the object held by `held` back as a new one (count 0) for an out
// value.
template <class T>
T* handOver(RefPtr<T>& held) noexcept {
  T* object = held.get();
  object->retain();
  held.reset();
  object->disown();
  return object;
}

// --- Class operations of Map, Range and UserFunction ---

bool mapLinkValue(Reference* self, Value* out) {
  VMap& map = *static_cast<VMap*>(self);
  *out = Value::fromReference(vorlanOf(map).activeModel().toArrayExpression(map));
  return true;
}

bool rangeLinkValue(Reference* self, Value* out) {
  const VRange& range = *static_cast<VRange*>(self);
  *out = Value::fromReference(vorlanOf(range).activeModel().toRangeExpression(range));
  return true;
}

bool userFunctionLinkValue(Reference* self, Value* out) {
  UserFunction& function = *static_cast<UserFunction*>(self);
  *out = Value::fromReference(vorlanOf(function).activeModel().toLambdaExpression(function));
  return true;
}

// at(array of `map`, `index`) in the active model. The index is checked
// against the model before the map is converted, so a foreign index leaves
// both the map and the model untouched; the expression is created with its
// two operands at once, so a refused operand adds nothing.
VNode* atExpression(VorlanModule& vorlan, VMap& map, const VNode& index) {
  VModel& model = vorlan.activeModel();
  const std::int32_t indexExpression = model.ownIndex(index);
  const RefPtr<VNode> array(model.toArrayExpression(map));
  return model.newNode(
      apiCheckedCreateExpression2(&model.solver(), op::kAt, array->index(), indexExpression));
}

bool mapIndexGetWithExpressions(Reference* self, const Value* index, Value* out) {
  VMap& map = *static_cast<VMap*>(self);
  VorlanModule& vorlan = vorlanOf(map);
  if (const VNode* node = asNode(*index, &vorlan.vnClass(VnClass::Expression))) {
    *out = Value::fromReference(atExpression(vorlan, map, *node));
    return true;
  }
  return mapIndexGet(self, index, out);
}

// --- The core globals ---

VModeler& modelerOf(Reference* function) {
  return static_cast<BuiltinFunction*>(function)->module().modeler();
}

void printEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  HeldValue writer;  // the global may be replaced while the writer prints
  getIoModule(modelerOf(function)).standardOutput(writer).print(arguments, count);
  *out = Value::nil();
}

void printlnEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  HeldValue writer;
  getIoModule(modelerOf(function)).standardOutput(writer).println(arguments, count);
  *out = Value::nil();
}

void mapEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  RefPtr<VMap> map(modelerOf(function).coreModule().newMap());
  for (std::int64_t i = 0; i < count; ++i) map->add(arguments[i]);
  *out = Value::fromReference(handOver(map));
}

constexpr std::array<BuiltinEntry, 3> kCoreGlobalEntries = {&printEntry, &printlnEntry, &mapEntry};

// Both module hooks: the core globals, then the modeling functions whose
// version the module's modeling set reaches, all read-only; last the
// deprecated functions of a module that asks for them, which replace
// globals of the same names in place.
void declareModuleGlobals(VorlanModule& vorlan, VModule& module) {
  VModeler& modeler = module.modeler();
  const CoreModule& core = modeler.coreModule();
  for (const std::string_view name : kCoreGlobalNames) {
    VString* interned = modeler.intern(name);
    std::uint32_t index = 0;
    if (core.findGlobal(interned, index)) module.addGlobal(interned, kGlobalReadOnly, core.global(index));
  }
  const std::vector<BuiltinFunction*>& functions = vorlan.modelingFunctions();
  const std::vector<double>& versions = vorlan.modelingFunctionVersions();
  const double modelingSet = module.modelingSet();
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (versions[i] > modelingSet) continue;
    module.addGlobal(functions[i]->name(), kGlobalReadOnly, Value::fromReference(functions[i]));
  }
  installDeprecatedFunctions(module);
}

// Adds the expression to the model as the statement asks (a known code).
void applyStatement(VModel& model, std::int32_t expression, std::int32_t statement) {
  if (statement == kStatementConstraint) {
    apiCheckedAddConstraint(&model.solver(), expression);
  } else {
    apiCheckedAddObjective(&model.solver(), expression, statement);
  }
}

bool isStatement(std::int32_t statement) noexcept {
  return statement >= kStatementMinimize && statement <= kStatementConstraint;
}

}  // namespace

VorlanCustomization::VorlanCustomization() noexcept = default;

VorlanCustomization::~VorlanCustomization() {
  if (module_ != nullptr) module_->release();
}

std::int32_t VorlanCustomization::identityCode() const noexcept { return kIdentityCode; }

void VorlanCustomization::install(VModeler& modeler) {
  auto& vorlan = static_cast<VorlanModule&>(modeler.getBuiltinModule("vorlan"));
  vorlan.retain();
  if (module_ != nullptr) module_->release();
  module_ = &vorlan;

  ClassOperations& map = modeler.coreClass(CoreClass::Map).ops();
  map.indexGet = &mapIndexGetWithExpressions;
  map.indexGetDefault = &mapIndexGetDefault;
  map.linkValue = &mapLinkValue;
  modeler.coreClass(CoreClass::Range).ops().linkValue = &rangeLinkValue;
  modeler.coreClass(CoreClass::UserFunction).ops().linkValue = &userFunctionLinkValue;

  CoreModule& core = modeler.coreModule();
  for (std::size_t i = 0; i < kCoreGlobalNames.size(); ++i) {
    VString* name = modeler.intern(kCoreGlobalNames[i]);
    const RefPtr<BuiltinFunction> function(BuiltinFunction::create(core, name, kCoreGlobalEntries[i]));
    core.addGlobal(name, kGlobalReadOnly, Value::fromReference(function.get()));
  }
}

void VorlanCustomization::bindModule(VModule& module, ModuleCompiler&) {
  declareModuleGlobals(*module_, module);
}

void VorlanCustomization::prepareModule(VModule& module) { declareModuleGlobals(*module_, module); }

bool VorlanCustomization::linkInt(std::int64_t value, Value* out) {
  *out = Value::fromReference(module_->activeModel().createIntConstant(value));
  return true;
}

bool VorlanCustomization::linkDouble(double value, Value* out) {
  *out = Value::fromReference(module_->activeModel().createDoubleConstant(value));
  return true;
}

bool VorlanCustomization::modifyInt(std::int64_t value, std::int32_t statement) {
  if (!isStatement(statement)) return false;
  VModel& model = module_->activeModel();
  applyStatement(model, model.intConstant(value), statement);
  return true;
}

bool VorlanCustomization::modifyDouble(double value, std::int32_t statement) {
  if (!isStatement(statement)) return false;
  VModel& model = module_->activeModel();
  applyStatement(model, model.doubleConstant(value), statement);
  return true;
}

}  // namespace vorlan
