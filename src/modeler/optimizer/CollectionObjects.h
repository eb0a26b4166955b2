// The argument block of one external-function call (vorlan.VnExternalArgumentValues),
// the iterators of collections, arrays and argument blocks, and the members
// and class operations of vorlan.VnCollection, vorlan.VnArray and
// vorlan.VnExternalArgumentValues (CollectionMembers.cpp).
//
// Like VArray and VCollection (ValueObjects.h), an argument block object
// points into data the solver owns and remembers the handle's generation:
// the block lives only while the call that received it runs, and the next
// solve or write of a value bumps the generation. Every member and
// operation first checks that the handle still holds its solver and that
// the remembered generation is current, else ModelerError "Cannot call this
// method on an object that is no longer valid.".
//
// Element conversion (an argument of a block or an element of an array), by
// the public type of the value: booleans and integers give an integer, a
// double a double, an array a new VnArray and a collection a new read-only
// VnCollection (both remembering the handle's current generation), an
// interval a new core Range (void when its end is below its start), any
// other type nil.
//
// Index messages print the upper index as a signed number: an empty block,
// array or collection says "Indices go from 0 to -1".
#pragma once

#include <cstdint>

#include "modeler/runtime/Value.h"

namespace vorlan {

class BArguments;
class BArray;
class BCollection;
class VClass;
class VHandle;
class VorlanModule;

class VExternalArgumentValues final : public Reference {
public:
  // Count 0; counts its class and the handle. `arguments` may be null (the
  // reads then refuse it as the checked argument reads do).
  static VExternalArgumentValues* create(VClass& cls, VHandle& handle, const BArguments* arguments,
                                         std::uint64_t generation);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  const BArguments* arguments() const noexcept { return arguments_; }
  std::uint64_t generation() const noexcept { return generation_; }

private:
  VExternalArgumentValues(VClass& cls, VHandle& handle, const BArguments* arguments,
                          std::uint64_t generation) noexcept;
  ~VExternalArgumentValues();

  VHandle* handle_;  // counted
  const BArguments* arguments_;
  std::uint64_t generation_;
};

// throwInvalidObject unless `handle` holds its solver and `generation` is
// current for it.
void checkValidValueObject(const VHandle& handle, std::uint64_t generation);
// `index` as a position when 0 <= index < count, else BuilderError "Index out
// of bounds. Indices go from 0 to <count - 1> but <index> provided." (count
// - 1 signed).
std::int32_t checkValueIndex(std::int64_t index, std::int32_t count);

// Argument `index` of `arguments`, converted (a new object has count 0):
// ApiError "Argument arguments cannot be null." for a missing block, then
// the index check (BuilderError), then the checked typed read. The caller
// checks validity.
Value argumentValue(VorlanModule& module, VHandle& handle, const BArguments* arguments, std::int64_t index);
// Element `index` of `array`, converted: the checked array count, the index
// check, then the checked typed read of the array's element type.
Value arrayElementValue(VorlanModule& module, VHandle& handle, const BArray* array, std::int64_t index);

// CollectionMembers.cpp: the class operations and members of the three
// value classes and of their iterators (destroy operations included).
void installCollectionClasses(VorlanModule& module, VClass& collection, VClass& collectionIterator,
                              VClass& array, VClass& arrayIterator, VClass& argumentValues,
                              VClass& argumentValuesIterator);

}  // namespace vorlan
