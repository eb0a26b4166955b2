/*
 * Turns values the solver passes to external functions into modeler values. A block object pairs a
 * solver pointer with a handle and a generation number. Reading an element goes through three
 * steps: the count bounds the index, the public type selects the typed read, and the result is
 * wrapped. Neither conversion function checks validity itself, so checkValidValueObject has to run
 * before them.
 */
#include "modeler/optimizer/CollectionObjects.h"

#include <string>

#include "core/Errors.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"
#include "model/BInterval.h"
#include "solver/checked/ApiChecks.h"
#include "solver/checked/CheckedValues.h"

namespace vorlan {

VExternalArgumentValues::VExternalArgumentValues(VClass& cls, VHandle& handle, const BArguments* arguments,
                                                 std::uint64_t generation) noexcept
    : Reference(&cls), handle_(&handle), arguments_(arguments), generation_(generation) {
  // Both counts are needed because the destructor still uses the handle and the class. The
  // argument block gets no count, as the solver owns it.
  cls.retain();
  handle.retain();
}

VExternalArgumentValues::~VExternalArgumentValues() {
  handle_->release();
  vclass()->release();
}

VExternalArgumentValues* VExternalArgumentValues::create(VClass& cls, VHandle& handle,
                                                         const BArguments* arguments,
                                                         std::uint64_t generation) {
  return new VExternalArgumentValues(cls, handle, arguments, generation);
}

// The destructor is private, so deletion has to happen in a member. The cast is unchecked: object
// must really be a VExternalArgumentValues.
void VExternalArgumentValues::destroy(Reference* object) {
  delete static_cast<VExternalArgumentValues*>(object);
}

void checkValidValueObject(const VHandle& handle, std::uint64_t generation) {
  // The null test comes first, so the generation is compared only while the handle has a solver.
  if (handle.optimizer() == nullptr || !handle.isCurrent(generation)) throwInvalidObject();
}

// The upper index is printed signed: a container without elements has no
// valid index, and "0 to -1" says so where an unsigned count - 1 would
// print 4294967295.
std::int32_t checkValueIndex(std::int64_t index, std::int32_t count) {
  // The comparison is done in 64 bits and narrowing follows it, so index 4294967296 is refused
  // instead of becoming 0.
  if (index >= 0 && index < count) return static_cast<std::int32_t>(index);
  throw BuilderError("Index out of bounds. Indices go from 0 to " + std::to_string(count - 1) + " but " +
                     std::to_string(index) + " provided.");
}

namespace {

Value rangeValue(VorlanModule& module, const BInterval& interval) {
  return Value::fromReference(module.modeler().coreModule().newRange(interval.start, interval.end));
}

// The new object is stamped with the handle's generation of this moment, not its parent's. A stale
// parent must therefore be refused earlier, or its old pointer would pass as current.
Value arrayObject(VorlanModule& module, VHandle& handle, const BArray* array) {
  return Value::fromReference(VArray::create(module.vnClass(VnClass::Array), handle, array, handle.generation()));
}

// Collections inside arguments and arrays belong to no decision: read-only.
Value collectionObject(VorlanModule& module, VHandle& handle, const BCollection* collection) {
  return Value::fromReference(VCollection::create(module.vnClass(VnClass::Collection), handle, collection,
                                                  nullptr, handle.generation(), 0));
}

}  // namespace

Value argumentValue(VorlanModule& module, VHandle& handle, const BArguments* arguments, std::int64_t index) {
  const std::int32_t i = checkValueIndex(index, apiCheckedArgumentsCount(arguments));
  // Arguments may differ in type, so the type is read per position, after the index check.
  switch (apiCheckedArgumentsType(arguments, i)) {
    case publictype::kBool:
    case publictype::kInt:
      return Value::fromInt(apiCheckedArgumentsGetInt(arguments, i));
    case publictype::kDouble:
      return Value::fromDouble(apiCheckedArgumentsGetDouble(arguments, i));
    case publictype::kArray:
      return arrayObject(module, handle, apiCheckedArgumentsGetArray(arguments, i));
    case publictype::kCollection:
      return collectionObject(module, handle, apiCheckedArgumentsGetCollection(arguments, i));
    case publictype::kInterval:
      return rangeValue(module, apiCheckedArgumentsGetInterval(arguments, i));
    default:
      // The index was valid here: nil means a type without conversion, not a missing argument.
      return Value::nil();
  }
}

Value arrayElementValue(VorlanModule& module, VHandle& handle, const BArray* array, std::int64_t index) {
  const std::int32_t i = checkValueIndex(index, apiCheckedArrayCount(array));
  // One type covers the whole array, so no index is passed.
  switch (apiCheckedArrayType(array)) {
    case publictype::kBool:
    case publictype::kInt:
      return Value::fromInt(apiCheckedArrayGetInt(array, i));
    case publictype::kDouble:
      return Value::fromDouble(apiCheckedArrayGetDouble(array, i));
    case publictype::kArray:
      return arrayObject(module, handle, apiCheckedArrayGetArray(array, i));
    case publictype::kCollection:
      return collectionObject(module, handle, apiCheckedArrayGetCollection(array, i));
    case publictype::kInterval:
      return rangeValue(module, apiCheckedArrayGetInterval(array, i));
    default:
      return Value::nil();
  }
}

}  // namespace vorlan
