#include "modeler/runtime/VRange.h"

#include <functional>

#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

VRange::VRange(VClass* rangeClass, std::int64_t start, std::int64_t end)
    : Reference(rangeClass), start_(start), end_(end) {
  rangeClass->retain();
}

VRange::~VRange() { vclass()->release(); }

VRange* VRange::create(VClass* rangeClass, std::int64_t start, std::int64_t end) {
  return new VRange(rangeClass, start, end);
}

void VRange::destroyObject(Reference* object) { delete static_cast<VRange*>(object); }

std::uint64_t VRange::size() const {
  return isUndefined() ? 0 : static_cast<std::uint64_t>(end_) - static_cast<std::uint64_t>(start_);
}

int VRange::compareTo(const VRange& other) const {
  if (isUndefined()) return other.isUndefined() ? 0 : 1;
  if (other.isUndefined()) return -1;
  if (other.start_ < start_) return 1;
  if (start_ < other.start_) return -1;
  if (other.end_ < end_) return 1;
  if (end_ < other.end_) return -1;
  return 0;
}

std::string VRange::text() const {
  if (isUndefined()) return "undefined range";
  return std::to_string(start_) + "..." + std::to_string(end_);
}

VRangeIterator::VRangeIterator(VClass* iteratorClass, const VRange& range)
    : Reference(iteratorClass), start_(range.start()), current_(range.start()), end_(range.end()) {
  iteratorClass->retain();
}

VRangeIterator::~VRangeIterator() { vclass()->release(); }

VRangeIterator* VRangeIterator::create(VClass* iteratorClass, const VRange& range) {
  return new VRangeIterator(iteratorClass, range);
}

void VRangeIterator::destroyObject(Reference* object) {
  delete static_cast<VRangeIterator*>(object);
}

bool VRangeIterator::next(Value& value) {
  if (current_ >= end_) return false;
  value = Value::fromInt(current_++);
  return true;
}

bool VRangeIterator::nextWithKey(Value& key, Value& value) {
  if (current_ >= end_) return false;
  key = Value::fromInt(static_cast<std::int64_t>(static_cast<std::uint64_t>(current_) -
                                                 static_cast<std::uint64_t>(start_)));
  value = Value::fromInt(current_++);
  return true;
}

namespace {

// The other operand as a range of the receiver's class, or null.
const VRange* otherRange(Reference* self, const Value* other) {
  if (!other->isInstanceOf(self->vclass())) return nullptr;
  return static_cast<const VRange*>(other->asReference());
}

}  // namespace

int rangeCompare(Reference* a, Reference* b) {
  if (a->vclass() != b->vclass()) {
    return std::less<const VClass*>()(a->vclass(), b->vclass()) ? -1 : 1;
  }
  return static_cast<VRange*>(a)->compareTo(*static_cast<VRange*>(b));
}

bool rangeSize(Reference* self, std::int64_t* out) {
  *out = static_cast<std::int64_t>(static_cast<VRange*>(self)->size());
  return true;
}

bool rangeEq(Reference* self, const Value* other, Value* out) {
  const VRange* o = otherRange(self, other);
  *out = Value::fromBool(o != nullptr && static_cast<VRange*>(self)->compareTo(*o) == 0);
  return true;
}

bool rangeNe(Reference* self, const Value* other, Value* out) {
  const VRange* o = otherRange(self, other);
  *out = Value::fromBool(o == nullptr || static_cast<VRange*>(self)->compareTo(*o) != 0);
  return true;
}

bool rangeIterate(Reference* self, Value* out) {
  VClass& iteratorClass = self->vclass()->modeler().coreClass(CoreClass::RangeIterator);
  *out = Value::fromReference(VRangeIterator::create(&iteratorClass, *static_cast<VRange*>(self)));
  return true;
}

VString* rangeToString(Reference* self) {
  return VString::fromText(&self->vclass()->modeler().stringClass(),
                           static_cast<VRange*>(self)->text());
}

bool rangeIteratorNext(Reference* iterator, Value* value) {
  return static_cast<VRangeIterator*>(iterator)->next(*value);
}

bool rangeIteratorNextWithKey(Reference* iterator, Value* key, Value* value) {
  return static_cast<VRangeIterator*>(iterator)->nextWithKey(*key, *value);
}

void installRangeOperations(VClass& rangeClass) {
  ClassOperations& ops = rangeClass.ops();
  ops.destroy = &VRange::destroyObject;
  ops.compare = &rangeCompare;
  ops.eq = &rangeEq;
  ops.eqRight = &rangeEq;
  ops.ne = &rangeNe;
  ops.neRight = &rangeNe;
  ops.iterator = &rangeIterate;
  ops.size = &rangeSize;
  ops.toString = &rangeToString;
}

void installRangeIteratorOperations(VClass& iteratorClass) {
  ClassOperations& ops = iteratorClass.ops();
  ops.destroy = &VRangeIterator::destroyObject;
  ops.next = &rangeIteratorNext;
  ops.nextWithKey = &rangeIteratorNextWithKey;
}

}  // namespace vorlan
