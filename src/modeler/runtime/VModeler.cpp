/*
 * Builds and tears down the modeler and keeps its tables of modules, lookup paths and native
 * resources. A module enters loadedModules_ through registerModule, or through instantiateBuiltin,
 * which fills builtinModules_ as well; getBuiltinModule looks only in the latter before it makes a
 * module, so one loaded under a builtin's name does not take its place there. Both tables use
 * interned Strings as keys but hash and compare them by text, which lets a plain string_view find
 * an entry. Native resources form an uncounted list whose changes are announced to listeners.
 */
#include "modeler/runtime/VModeler.h"

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VirtualMachine.h"
#include "modeler/runtime/VmCustomization.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vorlan {

VModeler::VModeler() {
  metaclass_ = VClass::createMetaclass(*this);
  metaclass_->retain();
  core_ = new CoreModule(*this);
  core_->retain();
  installStringClasses(*this);  // the symbol table's Strings need their operations
  // From here on intern works; the three texts below, the registry entries and the lookup path all
  // go through it.
  symbols_ = std::make_unique<VSymbolTable>(stringClass());
  nilText_ = intern("nil");
  trueText_ = intern("true");
  falseText_ = intern("false");
  core_->initialize();
  registerBuiltinModules(*this);
  addLookupPath(".");
}

VModeler::~VModeler() {
  machine_.reset();  // its customization may hold values of the classes below
  // Module tables in the reverse order of their fields; a module's teardown
  // may reach back into the modeler, so each table is detached first.
  std::exchange(loadedModules_, {}).clear();
  std::exchange(builtinModules_, {}).clear();
  registry_.clear();
  resourceListeners_.clear();
  resources_.clear();  // nothing is closed: the objects may already be gone
  lookupPaths_.clear();
  // The module tables keep bare pointers to interned Strings as keys, so they had to be emptied
  // before the symbol table that keeps those Strings alive.
  symbols_.reset();
  // Strings do not count their class: "String" outlives the core module,
  // whose global names are Strings.
  VClass& strings = stringClass();
  // This extra reference keeps the class alive while the core module releases its own. It is taken
  // first because stringClass() reads core_, which is null from the next line on.
  strings.retain();
  std::exchange(core_, nullptr)->release();
  strings.release();
  metaclass_->release();
}

// --- Module names and tables -------------------------------------------------

std::size_t VModeler::ModuleNameHash::operator()(const VString* name) const noexcept {
  // Must give the same result as the string_view overload for equal text, or a lookup by text
  // would search the wrong bucket.
  return moduleNameHash(name->hash());
}

std::size_t VModeler::ModuleNameHash::operator()(std::string_view name) const noexcept {
  return moduleNameHash(stringHash(name));
}

bool VModeler::ModuleNameEqual::operator()(const VString* a, const VString* b) const noexcept {
  // Equal pointers settle the usual case of interned Strings without reading the text.
  return a == b || a->view() == b->view();
}

bool VModeler::ModuleNameEqual::operator()(std::string_view a, const VString* b) const noexcept {
  return a == b->view();
}

bool VModeler::ModuleNameEqual::operator()(const VString* a, std::string_view b) const noexcept {
  return a->view() == b;
}

namespace {

// ASCII only: in the C locale bytes of 128 and above are no letters.
bool isIdentifierStart(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentifierPart(char c) noexcept { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

bool isIdentifier(std::string_view part) noexcept {
  return !part.empty() && isIdentifierStart(part.front()) &&
         std::all_of(part.begin() + 1, part.end(), isIdentifierPart);
}

}  // namespace

// Checks one dot-separated part per round. "a.b" passes "a", then "b", where no dot is left; "a."
// leaves an empty last part and fails, as does an empty name.
bool VModeler::isValidModuleName(std::string_view name) noexcept {
  for (;;) {
    const std::size_t dot = name.find('.');
    if (!isIdentifier(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

void VModeler::checkModuleName(std::string_view name) {
  if (!isValidModuleName(name)) {
    throw ModelerError("'" + std::string(name) + "' is not a valid module name.");
  }
}

void VModeler::registerModule(VModule& module) {
  loadedModules_.insert_or_assign(intern(module.name()), RefPtr<VModule>(&module));
}

VModule* VModeler::findModule(std::string_view name) const {
  const auto it = loadedModules_.find(name);
  return it == loadedModules_.end() ? nullptr : it->second.get();
}

VModule* VModeler::findLoadedModule(std::string_view name) const {
  checkModuleName(name);
  return findModule(name);
}

// Compares identity, not just the name: if another module has since been registered under it, that
// one stays.
void VModeler::forgetModule(std::string_view name, const VModule& module) {
  const auto it = loadedModules_.find(name);
  if (it == loadedModules_.end() || it->second.get() != &module) return;
  const RefPtr<VModule> held = std::move(it->second);  // released after the erase
  loadedModules_.erase(it);
}

// The result is neither counted nor registered, so the caller must take a reference and register
// it.
VModule* VModeler::newModule(std::string_view name) {
  if (findLoadedModule(name) != nullptr) {
    throw ModelerError("A module with the name '" + std::string(name) + "' is already loaded");
  }
  return new VModule(*this, name);
}

VModule& VModeler::createModule(std::string_view name) {
  // This reference holds the module until the table has its own. If prepareModule throws, it frees
  // the module, and the name was never registered.
  const RefPtr<VModule> module(newModule(name));
  if (hasMachine()) {
    if (VmCustomization* customization = machine().customization()) {
      customization->prepareModule(*module);
    }
  }
  registerModule(*module);
  return *module;  // the table keeps it
}

// --- Builtin modules -----------------------------------------------------------

void VModeler::registerBuiltinModule(std::string_view name, std::string_view alias,
                                     BuiltinModuleFactory factory) {
  BuiltinModuleEntry entry{RefPtr<VString>(intern(name)), {}, factory};
  if (!alias.empty()) entry.alias = RefPtr<VString>(intern(alias));
  registry_.push_back(std::move(entry));
}

VModule* VModeler::instantiateBuiltin(std::string_view name) {
  // The first match wins, so an earlier entry hides a later one with the same name or alias.
  const auto entry = std::find_if(registry_.begin(), registry_.end(), [&](const auto& e) {
    return e.name->view() == name || (e.alias && e.alias->view() == name);
  });
  if (entry == registry_.end() || entry->factory == nullptr) return nullptr;
  // The entry's Strings stay valid: the registry is only appended to.
  VString* entryName = entry->name.get();
  VString* alias = entry->alias.get();
  // Should the factory append to the registry, the entries may move and `entry` would dangle; only
  // the two String pointers are used after this call.
  const RefPtr<VModule> module(entry->factory(*this));
  for (VString* key : {entryName, alias}) {
    if (key == nullptr) continue;
    builtinModules_.insert_or_assign(key, module);
    loadedModules_.insert_or_assign(key, module);
  }
  return module.get();  // the tables keep it
}

VModule& VModeler::getBuiltinModule(std::string_view name) {
  const auto it = builtinModules_.find(name);
  if (it != builtinModules_.end()) return *it->second;
  if (VModule* module = instantiateBuiltin(name)) return *module;
  throw ModelerError("No builtin module with the name '" + std::string(name) + "' exists.");
}

// --- Lookup paths ----------------------------------------------------------------

void VModeler::addLookupPath(std::string_view path) {
  lookupPaths_.emplace_back(intern(path));
}

void VModeler::clearLookupPaths() noexcept { lookupPaths_.clear(); }

// --- Native resources --------------------------------------------------------------

void VModeler::registerNativeResource(Reference* object, int kind) {
  resources_.push_back({object, kind});
  for (NativeResourceListener* listener : resourceListeners_) {
    listener->resourceRegistered(object, kind);
  }
}

void VModeler::notifyUnregistered(const NativeResource& entry) {
  for (NativeResourceListener* listener : resourceListeners_) {
    listener->resourceUnregistered(entry.object, entry.kind);
  }
}

void VModeler::unregisterNativeResource(Reference* object) {
  // Searches from the back so that an object listed twice loses its newest entry first.
  const auto it = std::find_if(resources_.rbegin(), resources_.rend(),
                               [&](const NativeResource& r) { return r.object == object; });
  if (it == resources_.rend()) return;
  const NativeResource entry = *it;
  // A reverse iterator's base() points one past its element, hence the step. In a list A, B, A the
  // search for A stops at index 2; it.base() would be index 3, while next(it).base() is index 2.
  resources_.erase(std::next(it).base());
  notifyUnregistered(entry);
}

// Closing kind 1 in a list of kinds 1, 2, 1 removes index 0, steps over the 2 now there, then
// removes index 1 and leaves only the 2.
void VModeler::closeNativeResources(int kind) {
  // An entry leaves the list before it closes: closing unregisters it again
  // (finding nothing) and may register or close others, so the walk goes on
  // by position.
  std::size_t i = 0;
  while (i < resources_.size()) {
    if (kind != 0 && resources_[i].kind != kind) {
      ++i;
      continue;
    }
    // A copy, since the erase and whatever exit registers can move the list's storage.
    const NativeResource entry = resources_[i];
    resources_.erase(resources_.begin() + static_cast<std::ptrdiff_t>(i));
    entry.object->vclass()->ops().exit(entry.object);
    notifyUnregistered(entry);
  }
}

void VModeler::addNativeResourceListener(NativeResourceListener& listener) {
  resourceListeners_.push_back(&listener);
}

void VModeler::removeNativeResourceListener(NativeResourceListener& listener) {
  // Removes every occurrence; a listener added twice is called twice per event until then.
  std::erase(resourceListeners_, &listener);
}

}  // namespace vorlan
