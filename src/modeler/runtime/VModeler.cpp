#include "modeler/runtime/VModeler.h"

#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <algorithm>
#include <utility>

namespace vorlan {

VModeler::VModeler() {
  metaclass_ = VClass::createMetaclass(*this);
  metaclass_->retain();
  core_ = new CoreModule(*this);
  core_->retain();
  installStringClasses(*this);  // the symbol table's Strings need their operations
  symbols_ = std::make_unique<VSymbolTable>(stringClass());
  nilText_ = intern("nil");
  trueText_ = intern("true");
  falseText_ = intern("false");
  core_->initialize();
}

VModeler::~VModeler() {
  machine_.reset();  // its customization may hold values of the classes below
  for (VModule* module : std::exchange(modules_, {})) module->release();
  symbols_.reset();
  // Strings do not count their class: "String" outlives the core module,
  // whose global names are Strings.
  VClass& strings = stringClass();
  strings.retain();
  std::exchange(core_, nullptr)->release();
  strings.release();
  metaclass_->release();
}

void VModeler::registerModule(VModule& module) {
  modules_.reserve(modules_.size() + 1);
  module.retain();
  const auto same = std::find_if(modules_.begin(), modules_.end(),
                                 [&](const VModule* m) { return m->name() == module.name(); });
  if (same == modules_.end()) {
    modules_.push_back(&module);
  } else {
    std::exchange(*same, &module)->release();
  }
}

VModule* VModeler::findModule(std::string_view name) const {
  const auto it = std::find_if(modules_.begin(), modules_.end(),
                               [&](const VModule* m) { return m->name() == name; });
  return it == modules_.end() ? nullptr : *it;
}

void VModeler::registerNativeResource(Reference* object, int kind) {
  resources_.push_back({object, kind});
}

void VModeler::unregisterNativeResource(Reference* object) {
  const auto it = std::find_if(resources_.rbegin(), resources_.rend(),
                               [&](const NativeResource& r) { return r.object == object; });
  if (it != resources_.rend()) resources_.erase(std::next(it).base());
}

void VModeler::closeNativeResources(int kind) {
  // Take the matching entries out first: closing an object unregisters it
  // (finding nothing) and may open or close others.
  std::vector<NativeResource> closing;
  std::erase_if(resources_, [&](const NativeResource& r) {
    if (kind != 0 && r.kind != kind) return false;
    closing.push_back(r);
    return true;
  });
  for (const NativeResource& r : closing) r.object->vclass()->ops().exit(r.object);
}

}  // namespace vorlan
