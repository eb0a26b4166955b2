// The core module: creation of the core classes, their wiring, the creators
// of simple objects and the variadic-vector cache.
//
// Each runtime part installs the operations of its own classes through one
// install function (strings, maps and ranges, code segments, native
// functions, exceptions, enumerations); this file calls them in order and
// adds what belongs to no part: the operations of the class "module" and of
// module iterators, the calling and printing of function objects, the final
// flags and the exported globals.
#include "modeler/runtime/CoreModule.h"

#include "modeler/runtime/MapMethods.h"
#include "modeler/runtime/StringMethods.h"

#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VString.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace vorlan {

namespace {

constexpr std::array<std::string_view, kCoreClassCount> kCoreClassNames = {
    "module",
    "ModuleIterator",
    "String",
    "StringBuilder",
    "CodeSegment",
    "UserFunction",
    "BuiltinFunction",
    "ExternalFunction",
    "Exception",
    "StackTraceElement",
    "Range",
    "RangeIterator",
    "VariadicVector",
    "Enum",
    "EnumIterator",
    "Map",
    "MapEmptyIterator",
    "MapUniformBoolZeroBasedIterator",
    "MapUniformIntZeroBasedIterator",
    "MapUniformDoubleZeroBasedIterator",
    "MapUniformRefZeroBasedIterator",
    "MapUniformBoolOneBasedIterator",
    "MapUniformIntOneBasedIterator",
    "MapUniformDoubleOneBasedIterator",
    "MapUniformRefOneBasedIterator",
    "MapValueVectorIterator",
    "MapTreeMapIterator",
};
static_assert(kCoreClassNames.back() == "MapTreeMapIterator");
static_assert(static_cast<std::size_t>(CoreClass::MapTreeMapIterator) + 1 == kCoreClassCount);

// The classes that programs see as globals of "core", in declaration order.
constexpr CoreClass kExportedClasses[] = {
    CoreClass::String, CoreClass::StringBuilder, CoreClass::Map,
    CoreClass::Range,  CoreClass::Exception,     CoreClass::StackTraceElement,
};

// The two classes that programs may extend.
bool isExtensible(CoreClass c) {
  return c == CoreClass::StringBuilder || c == CoreClass::VariadicVector;
}

VString* newText(VModeler& modeler, const std::string& text) {
  return VString::fromBytes(&modeler.stringClass(), text.data(), text.data() + text.size());
}

// Writes the decimal digits of `magnitude`, most significant first, ending
// at `end`; returns the first digit.
char* writeDecimalDigits(std::uint64_t magnitude, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return p;
}

// --- The class "module" ---------------------------------------------------

VModule& asModule(Reference* self) { return *static_cast<VModule*>(self); }

[[noreturn]] void throwNoGlobal(const VModule& module, const VString* name) {
  throw ModelerError("The module '" + module.name() +
                     "' has no class, function or global variable named '" +
                     std::string(name->view()) + "'.");
}

bool moduleMemberGet(Reference* self, VString* name, Value* out) {
  VModule& module = asModule(self);
  std::uint32_t index;
  if (!module.findGlobal(name, index)) throwNoGlobal(module, name);
  *out = module.global(index);
  return true;
}

bool moduleMemberSet(Reference* self, VString* name, const Value* value) {
  VModule& module = asModule(self);
  std::uint32_t index;
  if (!module.findGlobal(name, index)) throwNoGlobal(module, name);
  module.storeGlobal(index, *value);
  return true;
}

// The String an index names, or null for another index type.
VString* stringIndex(Reference* self, const Value* index) {
  if (!index->isInstanceOf(&self->vclass()->modeler().stringClass())) return nullptr;
  return static_cast<VString*>(index->asReference());
}

bool moduleIndexGet(Reference* self, const Value* index, Value* out) {
  VString* name = stringIndex(self, index);
  return name != nullptr && moduleMemberGet(self, name, out);
}

bool moduleIndexSet(Reference* self, const Value* index, const Value* value) {
  VString* name = stringIndex(self, index);
  return name != nullptr && moduleMemberSet(self, name, value);
}

VString* moduleToString(Reference* self) {
  const VModule& module = asModule(self);
  return newText(module.modeler(), "<module " + module.name() + ">");
}

void installModuleOperations(VClass& cls) {
  ClassOperations& ops = cls.ops();
  ops.memberGet = ops.memberGetDefault = &moduleMemberGet;
  ops.memberSet = &moduleMemberSet;
  ops.indexGet = ops.indexGetDefault = &moduleIndexGet;
  ops.indexSet = &moduleIndexSet;
  ops.toString = &moduleToString;
}

// --- Module iterators -----------------------------------------------------

class ModuleIterator final : public Reference {
public:
  ModuleIterator(VClass& cls, VModule& module, std::int64_t kind)
      : Reference(&cls), module_(&module), kind_(kind) {
    cls.retain();
    module.retain();
  }

  static void destroy(Reference* object) {
    auto* it = static_cast<ModuleIterator*>(object);
    VClass* cls = it->vclass();
    it->module_->release();
    delete it;
    cls->release();
  }

  static bool nextWithKey(Reference* object, Value* key, Value* value) {
    auto* it = static_cast<ModuleIterator*>(object);
    const VModule& module = *it->module_;
    while (it->position_ < module.globalCount() && it->kind_ == kIterateWritableGlobals &&
           module.globalFlags(it->position_) == kGlobalReadOnly) {
      ++it->position_;
    }
    if (it->position_ >= module.globalCount()) return false;
    *key = Value::fromReference(module.globalName(it->position_));
    *value = module.global(it->position_);
    ++it->position_;
    return true;
  }

  static bool next(Reference* object, Value* value) {
    Value key;
    return nextWithKey(object, &key, value);
  }

  static void install(VClass& cls) {
    cls.ops().destroy = &destroy;
    cls.ops().next = &next;
    cls.ops().nextWithKey = &nextWithKey;
  }

private:
  ~ModuleIterator() = default;

  VModule* module_;  // counted
  std::int64_t kind_;
  std::uint32_t position_ = 0;
};

// --- Function objects -----------------------------------------------------

// The function forms: "<function NAME>", with " (builtin)" or " (external)"
// before the ">" for native functions.
VString* functionText(VModeler& modeler, const VString* name, std::string_view suffix) {
  std::string text = "<function ";
  text += name->view();
  text += suffix;
  text += '>';
  return newText(modeler, text);
}

VString* userFunctionToString(Reference* self) {
  auto* f = static_cast<UserFunction*>(self);
  return functionText(f->modeler(), f->name(), "");
}

VString* builtinToString(Reference* self) {
  auto* f = static_cast<BuiltinFunction*>(self);
  return functionText(f->module().modeler(), f->name(), " (builtin)");
}

VString* externalToString(Reference* self) {
  auto* f = static_cast<ExternalFunction*>(self);
  return functionText(f->module().modeler(), f->name(), " (external)");
}

// Surplus arguments are dropped; too few reach the machine, which refuses a
// count other than the declared one.
bool callUserFunction(Reference* self, Value* arguments, std::int64_t count, Value* out) {
  auto* f = static_cast<UserFunction*>(self);
  const std::int64_t passed = std::min<std::int64_t>(count, f->argumentCount());
  Value result;
  f->modeler().call(&result, Value::fromReference(f), arguments, passed);
  // The machine hands over one reference; an out value carries none, so the
  // result goes back to the state of a new object for the receiver to take.
  if (result.isReference()) result.asReference()->disown();
  *out = result;
  return true;
}

bool callBuiltin(Reference* self, Value* arguments, std::int64_t count, Value* out) {
  auto* f = static_cast<BuiltinFunction*>(self);
  f->entry()(out, f, arguments, count);
  return true;
}

bool callExternal(Reference* self, Value* arguments, std::int64_t count, Value* out) {
  auto* f = static_cast<ExternalFunction*>(self);
  f->entry()(out, f->module().modeler(), arguments, count, f->userData1(), f->userData2());
  return true;
}

void installFunctionOperations(VModeler& modeler) {
  ClassOperations& user = modeler.coreClass(CoreClass::UserFunction).ops();
  user.call = &callUserFunction;
  user.toString = &userFunctionToString;
  ClassOperations& builtin = modeler.coreClass(CoreClass::BuiltinFunction).ops();
  builtin.call = &callBuiltin;
  builtin.toString = &builtinToString;
  ClassOperations& external = modeler.coreClass(CoreClass::ExternalFunction).ops();
  external.call = &callExternal;
  external.toString = &externalToString;
}

}  // namespace

std::string_view coreClassName(CoreClass c) noexcept {
  return kCoreClassNames[static_cast<std::size_t>(c)];
}

// --- Construction and teardown --------------------------------------------

CoreModule::CoreModule(VModeler& modeler)
    : VModule(modeler, *new VClass(modeler, this, kCoreClassNames[0]), "core") {
  try {
    createClasses();
  } catch (...) {
    releaseClasses();
    throw;
  }
}

CoreModule::~CoreModule() {
  // First, so that String's member names and builtins (which hold Strings
  // and their own class) are gone while every class is still held.
  stringClass().clearMembers();
  if (variadicCache_) std::exchange(variadicCache_, nullptr)->release();
  releaseClasses();
}

void CoreModule::createClasses() {
  classes_[0] = vclass();  // the second reference to "module"
  classes_[0]->retain();
  for (std::size_t i = 1; i < kCoreClassCount; ++i) {
    classes_[i] = new VClass(modeler(), this, kCoreClassNames[i]);
    classes_[i]->retain();
  }
}

void CoreModule::releaseClasses() noexcept {
  for (std::size_t i = kCoreClassCount; i-- > 0;) {
    if (VClass* c = std::exchange(classes_[i], nullptr)) c->release();
  }
}

void CoreModule::initialize() {
  VModeler& m = modeler();
  installModuleClass(m);
  installModuleOperations(coreClass(CoreClass::Module));
  ModuleIterator::install(coreClass(CoreClass::ModuleIterator));
  installMapClasses(m);  // "Range", "RangeIterator", "Map" and the map iterators
  installExceptionClass(m);  // "Exception", "StackTraceElement" members
  installEnumClasses(m);
  installCodeClasses(m);  // "CodeSegment", "UserFunction", "StackTraceElement"
  installNativeFunctionClasses(m);
  installFunctionOperations(m);
  installStringMethods(m);
  installMapMethods(m);
  coreClass(CoreClass::VariadicVector).ops().destroy = &VariadicVector::destroy;
  for (std::size_t i = 0; i < kCoreClassCount; ++i) {
    classes_[i]->setFinal(!isExtensible(static_cast<CoreClass>(i)));
  }
  exportClasses();
}

void CoreModule::exportClasses() {
  for (CoreClass c : kExportedClasses) {
    VClass& cls = coreClass(c);
    addGlobal(modeler().intern(cls.name()), kGlobalReadOnly, Value::fromReference(&cls));
  }
}

// --- Member registration ---------------------------------------------------

namespace {

// The member of `cls` named `name` if it has the given kind (it becomes the
// class's own), otherwise a new one appended by `append`.
template <class Append>
std::size_t ownOrAppend(VClass& cls, VString* name, MemberKind kind, Append append) {
  std::size_t index;
  if (cls.findMember(name, index) && cls.member(index).kind == kind) {
    cls.setMemberInherited(index, false);
    return index;
  }
  return append();
}

}  // namespace

std::size_t CoreModule::registerBuiltinMethod(VClass& cls, std::string_view name,
                                              BuiltinEntry entry) {
  VString* member = modeler().intern(name);
  // A class made by native code without a module gets its builtins from core.
  VModule& owner = cls.module() != nullptr ? *cls.module() : *this;
  const RefPtr<BuiltinFunction> function(
      BuiltinFunction::create(owner, qualifiedBuiltinName(owner, name), entry));
  const std::size_t index =
      ownOrAppend(cls, member, MemberKind::Method, [&] { return cls.addMethod(member); });
  cls.setMemberFunction(index, function.get());
  return index;
}

std::size_t CoreModule::registerBuiltinProperty(VClass& cls, std::string_view name,
                                                PropertyGetter getter) {
  VString* member = modeler().intern(name);
  const std::size_t index =
      ownOrAppend(cls, member, MemberKind::Property, [&] { return cls.addProperty(member); });
  cls.setPropertyAccessors(index, getter, nullptr);
  return index;
}

VString* qualifiedBuiltinName(VModule& module, std::string_view name) {
  VModeler& modeler = module.modeler();
  const RefPtr<StringBuilder> builder(modeler.coreModule().newStringBuilder());
  const std::string& moduleName = module.name();
  builder->appendBytes(moduleName.data(), moduleName.data() + moduleName.size());
  builder->appendCodePoint(U'.');
  builder->appendBytes(name.data(), name.data() + name.size());
  return modeler.intern(builder->view());
}

// --- Creators ---------------------------------------------------------------

VRange* CoreModule::newRange(std::int64_t start, std::int64_t end) const {
  return VRange::create(&coreClass(CoreClass::Range), start, end);
}

VString* CoreModule::newString(const char* text) const {
  return newStringFromBytes(text, text + std::strlen(text));
}

VString* CoreModule::newStringFromBytes(const char* first, const char* last) const {
  return VString::fromBytes(&stringClass(), first, last);
}

VString* CoreModule::newStringFromInt(std::int64_t value) const {
  char buffer[24];
  char* end = buffer + sizeof buffer;
  const auto bits = static_cast<std::uint64_t>(value);
  char* first = writeDecimalDigits(value < 0 ? 0 - bits : bits, end);
  if (value < 0) *--first = '-';
  return newStringFromBytes(first, end);
}

StringBuilder* CoreModule::newStringBuilder() const {
  return StringBuilder::create(&coreClass(CoreClass::StringBuilder));
}

VMap* CoreModule::newMap() const { return VMap::create(&mapClass()); }

// --- Variadic vectors -------------------------------------------------------

VariadicVector* CoreModule::acquireVariadicVector() {
  if (variadicCache_ == nullptr) return VariadicVector::create(coreClass(CoreClass::VariadicVector));
  VariadicVector* cached = std::exchange(variadicCache_, nullptr);
  cached->disown();
  return cached;
}

void CoreModule::releaseVariadicVector(VariadicVector* vector) {
  if (variadicCache_ != nullptr && variadicCache_->capacity() >= vector->capacity()) return;
  vector->retain();
  if (variadicCache_ != nullptr) variadicCache_->release();
  variadicCache_ = vector;
  vector->clear();
}

VariadicVector* VariadicVector::create(VClass& cls) { return new VariadicVector(cls); }

VariadicVector::VariadicVector(VClass& cls) : Reference(&cls) { cls.retain(); }

VariadicVector::~VariadicVector() { clear(); }

void VariadicVector::destroy(Reference* object) {
  auto* vector = static_cast<VariadicVector*>(object);
  VClass* cls = vector->vclass();
  delete vector;
  cls->release();
}

void VariadicVector::append(const Value& v) {
  // Room first, so that the push cannot fail once the value is retained;
  // growing geometrically keeps a call over n values linear.
  if (values_.size() == values_.capacity()) values_.reserve(values_.empty() ? 8 : 2 * values_.size());
  retainValue(v);
  values_.push_back(v);
}

void VariadicVector::clear() {
  for (const Value& v : values_) releaseValue(v);
  values_.clear();
}

Reference* createModuleIterator(VModule& module, std::int64_t kind) {
  return new ModuleIterator(module.modeler().coreClass(CoreClass::ModuleIterator), module, kind);
}

}  // namespace vorlan
