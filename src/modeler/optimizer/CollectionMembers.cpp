// The class operations and members of vorlan.VnCollection, vorlan.VnArray,
// vorlan.VnExternalArgumentValues and their iterators.
//
// Every operation checks the object's validity first; element reads,
// counts and texts then go through the checked value operations, whose
// messages reach the program unchanged.
#include <cstdint>
#include <string>

#include "modeler/optimizer/CheckedText.h"
#include "modeler/optimizer/CollectionObjects.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "solver/checked/CheckedSolutions.h"
#include "solver/checked/CheckedValues.h"

namespace vorlan {

namespace {

VCollection& validCollection(Reference* self) {
  auto& c = *static_cast<VCollection*>(self);
  checkValidValueObject(c.handle(), c.generation());
  return c;
}

VArray& validArray(Reference* self) {
  auto& a = *static_cast<VArray*>(self);
  checkValidValueObject(a.handle(), a.generation());
  return a;
}

VExternalArgumentValues& validArguments(Reference* self) {
  auto& a = *static_cast<VExternalArgumentValues*>(self);
  checkValidValueObject(a.handle(), a.generation());
  return a;
}

VString* newText(const Reference& owner, const std::string& text) {
  return owner.vclass()->modeler().coreModule().newStringFromBytes(text.data(), text.data() + text.size());
}

// --- iterators ---

// Shared state of the three iterators: the handle (counted), the pointed-to
// data, the remembered generation and the position. `Source` reads the
// count and the elements.
template <class Source>
class ValueObjectIterator final : public Reference {
public:
  using Data = typename Source::Data;

  static ValueObjectIterator* create(VClass& cls, VHandle& handle, Data data, std::uint64_t generation,
                                     std::int32_t count) {
    return new ValueObjectIterator(cls, handle, data, generation, count);
  }
  static void destroy(Reference* object) { delete static_cast<ValueObjectIterator*>(object); }

  static bool next(Reference* self, Value* value) {
    auto& it = *static_cast<ValueObjectIterator*>(self);
    if (!it.advance()) return false;
    *value = Source::element(it.module(), *it.handle_, it.data_, it.position_ - 1);
    return true;
  }
  static bool nextWithKey(Reference* self, Value* key, Value* value) {
    auto& it = *static_cast<ValueObjectIterator*>(self);
    if (!it.advance()) return false;
    *key = Value::fromInt(it.position_ - 1);
    *value = Source::element(it.module(), *it.handle_, it.data_, it.position_ - 1);
    return true;
  }

private:
  ValueObjectIterator(VClass& cls, VHandle& handle, Data data, std::uint64_t generation,
                      std::int32_t count) noexcept
      : Reference(&cls), handle_(&handle), data_(data), generation_(generation), count_(count) {
    cls.retain();
    handle.retain();
  }
  ~ValueObjectIterator() {
    handle_->release();
    vclass()->release();
  }

  VorlanModule& module() const { return vorlanModuleOf(*vclass()); }

  // Validity, then the end test against the current count (or the count
  // taken at creation); moves past the element it admits.
  bool advance() {
    checkValidValueObject(*handle_, generation_);
    const std::int32_t count = Source::kFixedCount ? count_ : Source::count(data_);
    if (position_ == count) return false;
    ++position_;
    return true;
  }

  VHandle* handle_;  // counted
  Data data_;
  std::uint64_t generation_;
  std::int32_t count_;
  std::int32_t position_ = 0;
};

struct CollectionSource {
  using Data = const BCollection*;
  static constexpr bool kFixedCount = false;
  static std::int32_t count(Data c) { return apiCheckedCollectionCount(c); }
  static Value element(VorlanModule&, VHandle&, Data c, std::int32_t i) {
    return Value::fromInt(apiCheckedCollectionGet(c, i));
  }
};

struct ArraySource {
  using Data = const BArray*;
  static constexpr bool kFixedCount = false;
  static std::int32_t count(Data a) { return apiCheckedArrayCount(a); }
  static Value element(VorlanModule& module, VHandle& handle, Data a, std::int32_t i) {
    return arrayElementValue(module, handle, a, i);
  }
};

struct ArgumentsSource {
  using Data = const BArguments*;
  static constexpr bool kFixedCount = true;
  static std::int32_t count(Data a) { return apiCheckedArgumentsCount(a); }
  static Value element(VorlanModule& module, VHandle& handle, Data a, std::int32_t i) {
    return argumentValue(module, handle, a, i);
  }
};

using CollectionIterator = ValueObjectIterator<CollectionSource>;
using ArrayIterator = ValueObjectIterator<ArraySource>;
using ArgumentsIterator = ValueObjectIterator<ArgumentsSource>;

// --- VnCollection ---

bool collectionIndex(Reference* self, const Value* index, Value* out) {
  const VCollection& c = validCollection(self);
  if (!index->isIntegerKind()) return false;
  const std::int32_t count = apiCheckedCollectionCount(c.collection());
  *out = Value::fromInt(apiCheckedCollectionGet(c.collection(), checkValueIndex(index->asInt(), count)));
  return true;
}

bool collectionIterate(Reference* self, Value* out) {
  VCollection& c = validCollection(self);
  VClass& cls = vorlanModuleOf(*self->vclass()).vnClass(VnClass::CollectionIterator);
  *out = Value::fromReference(CollectionIterator::create(cls, c.handle(), c.collection(), c.generation(), 0));
  return true;
}

VString* collectionToString(Reference* self) {
  const VCollection& c = validCollection(self);
  return newText(*self, checkedText([&](char* buffer, std::int32_t size) {
                   return apiCheckedCollectionToString(c.collection(), buffer, size);
                 }));
}

VCollection& collectionReceiver(Reference* function, Value* arguments) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  const VorlanModule& module = vorlanModuleOf(f);
  return validCollection(&checkReceiver(f, arguments, module.vnClass(VnClass::Collection)));
}

void collectionContains(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int64_t v = argAsInt(arguments, 0);
  const VCollection& c = collectionReceiver(function, arguments);
  *out = Value::fromBool(apiCheckedCollectionContains(c.collection(), v));
}

// The decision's collection is changed through its solution; the bump
// leaves this object valid (it remembers 0) and makes every other copy of
// solver data stale.
VCollection& modifiableCollection(Reference* function, Value* arguments) {
  VCollection& c = collectionReceiver(function, arguments);
  if (c.solution() == nullptr) throw ModelerError("This collection is read-only and cannot be modified");
  c.handle().bumpGeneration();
  return c;
}

void collectionAdd(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int64_t v = argAsInt(arguments, 0);
  const VCollection& c = modifiableCollection(function, arguments);
  apiCheckedAddToSolutionCollection(c.solution(), c.expression(), v);
  *out = Value::nil();
}

void collectionClear(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  const VCollection& c = modifiableCollection(function, arguments);
  apiCheckedClearSolutionCollection(c.solution(), c.expression());
  *out = Value::nil();
}

// --- VnArray ---

bool arraySize(Reference* self, std::int64_t* out) {
  *out = apiCheckedArrayCount(validArray(self).array());
  return true;
}

bool arrayIndex(Reference* self, const Value* index, Value* out) {
  VArray& a = validArray(self);
  if (!index->isIntegerKind()) return false;
  *out = arrayElementValue(vorlanModuleOf(*self->vclass()), a.handle(), a.array(), index->asInt());
  return true;
}

bool arrayIterate(Reference* self, Value* out) {
  VArray& a = validArray(self);
  VClass& cls = vorlanModuleOf(*self->vclass()).vnClass(VnClass::ArrayIterator);
  *out = Value::fromReference(ArrayIterator::create(cls, a.handle(), a.array(), a.generation(), 0));
  return true;
}

VString* arrayToString(Reference* self) {
  const VArray& a = validArray(self);
  return newText(*self, checkedText([&](char* buffer, std::int32_t size) {
                   return apiCheckedArrayToString(a.array(), buffer, size);
                 }));
}

VArray& arrayReceiver(Reference* function, Value* arguments) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  return validArray(&checkReceiver(f, arguments, vorlanModuleOf(f).vnClass(VnClass::Array)));
}

void arrayCount(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromInt(apiCheckedArrayCount(arrayReceiver(function, arguments).array()));
}

void arrayIsUndefined(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int32_t i = argAsInt32(arguments, 0);
  const VArray& a = arrayReceiver(function, arguments);
  const std::int32_t position = checkValueIndex(i, apiCheckedArrayCount(a.array()));
  *out = Value::fromBool(apiCheckedArrayIsUndefined(a.array(), position));
}

// --- VnExternalArgumentValues ---

bool argumentsIndex(Reference* self, const Value* index, Value* out) {
  VExternalArgumentValues& a = validArguments(self);
  if (!index->isIntegerKind()) return false;
  *out = argumentValue(vorlanModuleOf(*self->vclass()), a.handle(), a.arguments(), index->asInt());
  return true;
}

bool argumentsSize(Reference* self, std::int64_t* out) {
  *out = apiCheckedArgumentsCount(validArguments(self).arguments());
  return true;
}

VExternalArgumentValues& argumentsReceiver(Reference* function, Value* arguments) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  return validArguments(&checkReceiver(f, arguments, vorlanModuleOf(f).vnClass(VnClass::ExternalArgumentValues)));
}

void argumentsCount(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromInt(apiCheckedArgumentsCount(argumentsReceiver(function, arguments).arguments()));
}

// The null test and the count come first so that the index message prints
// its upper index signed.
void argumentsIsUndefined(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int32_t i = argAsInt32(arguments, 0);
  const BArguments* block = argumentsReceiver(function, arguments).arguments();
  const std::int32_t position = checkValueIndex(i, apiCheckedArgumentsCount(block));
  *out = Value::fromBool(apiCheckedArgumentsIsUndefined(block, position));
}

bool argumentsIterate(Reference* self, Value* out) {
  VExternalArgumentValues& a = validArguments(self);
  const std::int32_t count = apiCheckedArgumentsCount(a.arguments());
  VClass& cls = vorlanModuleOf(*self->vclass()).vnClass(VnClass::ExternalArgumentValuesIterator);
  *out = Value::fromReference(ArgumentsIterator::create(cls, a.handle(), a.arguments(), a.generation(), count));
  return true;
}

}  // namespace

void installCollectionClasses(VorlanModule& module, VClass& collection, VClass& collectionIterator,
                              VClass& array, VClass& arrayIterator, VClass& argumentValues,
                              VClass& argumentValuesIterator) {
  ClassOperations& c = collection.ops();
  c.indexGet = &collectionIndex;
  c.indexGetDefault = &collectionIndex;
  c.iterator = &collectionIterate;
  c.toString = &collectionToString;
  module.registerMethod(collection, "clear", &collectionClear);
  module.registerMethod(collection, "contains", &collectionContains);
  module.registerMethod(collection, "add", &collectionAdd);

  ClassOperations& a = array.ops();
  a.size = &arraySize;
  a.indexGet = &arrayIndex;
  a.indexGetDefault = &arrayIndex;
  a.iterator = &arrayIterate;
  a.toString = &arrayToString;
  module.registerMethod(array, "count", &arrayCount);
  module.registerMethod(array, "isUndefined", &arrayIsUndefined);

  ClassOperations& v = argumentValues.ops();
  v.destroy = &VExternalArgumentValues::destroy;
  v.size = &argumentsSize;
  v.indexGet = &argumentsIndex;
  v.indexGetDefault = &argumentsIndex;
  v.iterator = &argumentsIterate;
  module.registerMethod(argumentValues, "count", &argumentsCount);
  module.registerMethod(argumentValues, "isUndefined", &argumentsIsUndefined);

  collectionIterator.ops().destroy = &CollectionIterator::destroy;
  collectionIterator.ops().next = &CollectionIterator::next;
  collectionIterator.ops().nextWithKey = &CollectionIterator::nextWithKey;
  arrayIterator.ops().destroy = &ArrayIterator::destroy;
  arrayIterator.ops().next = &ArrayIterator::next;
  arrayIterator.ops().nextWithKey = &ArrayIterator::nextWithKey;
  argumentValuesIterator.ops().destroy = &ArgumentsIterator::destroy;
  argumentValuesIterator.ops().next = &ArgumentsIterator::next;
  argumentValuesIterator.ops().nextWithKey = &ArgumentsIterator::nextWithKey;
}

}  // namespace vorlan
