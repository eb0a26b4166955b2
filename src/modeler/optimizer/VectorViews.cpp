#include "modeler/optimizer/VectorViews.h"

#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/VClass.h"

namespace vorlan {

VVector::VVector(VClass& cls) noexcept : Reference(&cls) { cls.retain(); }

VVector::~VVector() { vclass()->release(); }

void VVector::destroy(Reference* object) { delete static_cast<VVector*>(object); }

bool VVector::size(Reference* self, std::int64_t* out) {
  *out = static_cast<VVector*>(self)->count();
  return true;
}

bool VVector::iterate(Reference* self, Value* out) {
  auto* view = static_cast<VVector*>(self);
  const VorlanModule& module = vorlanModuleOf(*view->vclass());
  *out = Value::fromReference(VVectorIterator::create(module.vnClass(VnClass::VectorIterator), *view));
  return true;
}

// Integer and boolean indices only; the view takes the low 32 bits and its
// owner checks the range.
bool VVector::indexGet(Reference* self, const Value* index, Value* out) {
  if (!index->isIntegerKind()) return false;
  *out = static_cast<VVector*>(self)->get(static_cast<std::int32_t>(index->payload));
  return true;
}

bool VVector::indexSet(Reference* self, const Value* index, const Value* value) {
  auto* view = static_cast<VVector*>(self);
  if (!index->isIntegerKind() || view->isReadOnly()) return false;
  view->set(static_cast<std::int32_t>(index->payload), *value);
  return true;
}

namespace {

bool sameView(Reference* self, const Value& other) {
  if (!other.isInstanceOf(self->vclass())) return false;
  return static_cast<VVector*>(self)->equals(*static_cast<VVector*>(other.asReference()));
}

}  // namespace

bool VVector::equalOperator(Reference* self, const Value* other, Value* out) {
  *out = Value::fromBool(sameView(self, *other));
  return true;
}

bool VVector::notEqualOperator(Reference* self, const Value* other, Value* out) {
  *out = Value::fromBool(!sameView(self, *other));
  return true;
}

// --- VVectorIterator ---

VVectorIterator::VVectorIterator(VClass& cls, VVector& view) noexcept : Reference(&cls), view_(&view) {
  cls.retain();
  view.retain();
}

VVectorIterator::~VVectorIterator() {
  view_->release();
  vclass()->release();
}

VVectorIterator* VVectorIterator::create(VClass& iteratorClass, VVector& view) {
  return new VVectorIterator(iteratorClass, view);
}

void VVectorIterator::destroy(Reference* object) { delete static_cast<VVectorIterator*>(object); }

// The count is read at every step: elements the owner gains during the loop
// are visited, and a lost one fails with the owner's index error.
bool VVectorIterator::nextValue(Reference* self, Value* value) {
  auto* it = static_cast<VVectorIterator*>(self);
  if (it->position_ == it->view_->count()) return false;
  *value = it->view_->get(it->position_);
  ++it->position_;
  return true;
}

bool VVectorIterator::nextKeyValue(Reference* self, Value* key, Value* value) {
  auto* it = static_cast<VVectorIterator*>(self);
  if (it->position_ == it->view_->count()) return false;
  *key = Value::fromInt(it->position_);
  *value = it->view_->get(it->position_);
  ++it->position_;
  return true;
}

namespace {

// count(): the view's element count.
void vectorCount(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  const auto& f = *static_cast<BuiltinFunction*>(function);
  const VorlanModule& module = vorlanModuleOf(f);
  auto& view = static_cast<VVector&>(checkReceiver(f, arguments, module.vnClass(VnClass::Vector)));
  *out = Value::fromInt(view.count());
}

}  // namespace

void installVectorClasses(VorlanModule& module, VClass& vector, VClass& iterator) {
  ClassOperations& ops = vector.ops();
  ops.destroy = &VVector::destroy;
  ops.size = &VVector::size;
  ops.iterator = &VVector::iterate;
  ops.indexGet = &VVector::indexGet;
  ops.indexGetDefault = &VVector::indexGet;
  ops.indexSet = &VVector::indexSet;
  ops.eq = &VVector::equalOperator;
  ops.eqRight = &VVector::equalOperator;
  ops.ne = &VVector::notEqualOperator;
  ops.neRight = &VVector::notEqualOperator;
  module.registerMethod(vector, "count", &vectorCount);

  iterator.ops().destroy = &VVectorIterator::destroy;
  iterator.ops().next = &VVectorIterator::nextValue;
  iterator.ops().nextWithKey = &VVectorIterator::nextKeyValue;
}

}  // namespace vorlan
