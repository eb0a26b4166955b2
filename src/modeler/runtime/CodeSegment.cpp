#include "modeler/runtime/CodeSegment.h"

#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <algorithm>
#include <utility>

namespace vorlan {

void destroyCodeSegment(Reference* object) {
  auto* segment = static_cast<CodeSegment*>(object);
  segment->destroy();
  delete segment;
}
void destroyUserFunction(Reference* object) { delete static_cast<UserFunction*>(object); }
void destroyStackTraceElement(Reference* object) { delete static_cast<StackTraceElement*>(object); }

void installCodeClasses(VModeler& modeler) {
  modeler.coreClass(CoreClass::CodeSegment).ops().destroy = &destroyCodeSegment;
  modeler.coreClass(CoreClass::UserFunction).ops().destroy = &destroyUserFunction;
  modeler.coreClass(CoreClass::StackTraceElement).ops().destroy = &destroyStackTraceElement;
}

CodeSegment* CodeSegment::create(VModeler& modeler) {
  std::vector<CodeSegment*>& table = modeler.codeSegments();
  table.reserve(table.size() + 1);
  auto* segment = new CodeSegment(&modeler.coreClass(CoreClass::CodeSegment));
  segment->vclass()->retain();
  segment->index = static_cast<std::uint32_t>(table.size());
  table.push_back(segment);
  return segment;
}

CodeSegment::~CodeSegment() = default;

namespace {

template <class T>
void freeVector(std::vector<T>& v) noexcept {
  std::vector<T>().swap(v);
}

}  // namespace

void CodeSegment::destroy() noexcept {
  // The table keeps no order, so the last segment fills the hole.
  std::vector<CodeSegment*>& table = vclass()->modeler().codeSegments();
  if (index < table.size() && table[index] == this) {
    CodeSegment* moved = table.back();
    table[index] = moved;
    moved->index = index;
    table.pop_back();
  }
  if (fileName) std::exchange(fileName, nullptr)->release();
  freeVector(patches);
  for (CodeSegment* s : nested) s->release();
  freeVector(nested);
  freeVector(sourcePositions);
  for (const UpvalueNameRecord& u : upvalueNames) u.name->release();
  freeVector(upvalueNames);
  for (const LocalVariableRecord& l : localVariables) l.name->release();
  freeVector(localVariables);
  freeVector(words);
  freeVector(handlers);
  vclass()->release();
}

std::uint32_t CodeSegment::addNested(CodeSegment* segment) {
  nested.reserve(nested.size() + 1);
  segment->retain();
  nested.push_back(segment);
  return static_cast<std::uint32_t>(nested.size() - 1);
}

const PatchRecord* CodeSegment::findOpcodeOverride(
    const std::uint32_t* instruction) const noexcept {
  return findPatch(static_cast<std::uint32_t>(instruction - words.data()));
}

const PatchRecord* CodeSegment::findPatch(std::uint32_t position) const noexcept {
  const auto it = std::find_if(patches.begin(), patches.end(),
                               [position](const PatchRecord& p) { return p.position == position; });
  return it == patches.end() ? nullptr : &*it;
}

UserFunction* UserFunction::create(VModule& module, VString* name, CodeSegment& segment) {
  VModeler& modeler = module.modeler();
  if (name == nullptr) name = modeler.intern("<anonymous>");
  return new UserFunction(&modeler.coreClass(CoreClass::UserFunction), module, name, segment);
}

UserFunction::UserFunction(VClass* cls, VModule& module, VString* name, CodeSegment& segment)
    : Reference(cls),
      modeler_(&module.modeler()),
      module_(&module),
      name_(name),
      segment_(&segment),
      upvalues_(segment.upvalueCount) {
  cls->retain();
  name->retain();
  segment.retain();
}

UserFunction::~UserFunction() {
  for (std::size_t i = upvalues_.size(); i-- > 0;) releaseValue(upvalues_[i]);
  segment_->release();
  name_->release();
  vclass()->release();
}

StackTraceElement* StackTraceElement::create(VModeler& modeler, Reference* function,
                                             std::int64_t position) {
  return new StackTraceElement(&modeler.coreClass(CoreClass::StackTraceElement), function,
                               position);
}

StackTraceElement::StackTraceElement(VClass* cls, Reference* function,
                                     std::int64_t position) noexcept
    : Reference(cls), function_(function), position_(position) {
  cls->retain();
  if (function_) function_->retain();
}

StackTraceElement::~StackTraceElement() {
  if (function_) function_->release();
  vclass()->release();
}

}  // namespace vorlan
