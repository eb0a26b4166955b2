#include "modeler/runtime/VModule.h"

#include "core/ReserveForAppend.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <utility>

namespace vorlan {

namespace {

void destroyModule(Reference* object) { delete static_cast<VModule*>(object); }

}  // namespace

void installModuleClass(VModeler& modeler) {
  modeler.coreClass(CoreClass::Module).ops().destroy = &destroyModule;
}

std::size_t VModule::NameHash::operator()(const VString* s) const noexcept {
  return moduleNameHash(s->hash());
}

bool VModule::NameEqual::operator()(const VString* a, const VString* b) const noexcept {
  return a == b || (a->hash() == b->hash() && a->view() == b->view());
}

VModule::VModule(VModeler& modeler, std::string_view name)
    : VModule(modeler, modeler.coreClass(CoreClass::Module), name) {}

VModule::VModule(VModeler& modeler, VClass& moduleClass, std::string_view name)
    : Reference(&moduleClass), name_(name), modeler_(&modeler) {
  moduleClass.retain();
}

VModule::~VModule() {
  for (std::size_t i = values_.size(); i-- > 0;) releaseValue(values_[i]);
  values_.clear();
  nameIndex_.clear();
  for (VString* n : names_) n->release();
  names_.clear();
  if (initFunction_) initFunction_->release();
  vclass()->release();
}

std::uint32_t VModule::addGlobal(VString* name, std::uint8_t flags, const Value& value) {
  const auto index = static_cast<std::uint32_t>(values_.size());
  reserveForAppend(names_);
  reserveForAppend(values_);
  reserveForAppend(flags_);
  nameIndex_.insert_or_assign(name, index);
  name->retain();
  names_.push_back(name);
  retainValue(value);
  values_.push_back(value);
  flags_.push_back(flags);
  return index;
}

bool VModule::findGlobal(const VString* name, std::uint32_t& index) const {
  const auto it = nameIndex_.find(name);
  if (it == nameIndex_.end()) return false;
  index = it->second;
  return true;
}

void VModule::storeGlobal(std::uint32_t index, const Value& value) {
  if (flags_[index] == kGlobalReadOnly) {
    throw ModelerError("The class, function or global variable '" +
                       std::string(names_[index]->view()) + "' for the module '" + name_ +
                       "' is readonly and cannot be modified.");
  }
  storeValue(values_[index], value);
}

void VModule::setInitFunction(Reference* function) {
  if (function) function->retain();
  if (Reference* old = std::exchange(initFunction_, function)) old->release();
}

}  // namespace vorlan
