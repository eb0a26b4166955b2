// The element count of vorlan.VnCollection: the method count() and the
// size slot. A collection copied from a solution points into data that a
// solve, a close, an open or a written value may replace, so both check
// that the object is still current before they read the solver's count.
#include <cstdint>

#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "solver/checked/CheckedValues.h"

namespace vorlan {

namespace {

// The solver's count of `collection`, after the validity check.
std::int32_t currentCount(const VCollection& collection) {
  const VHandle& handle = collection.handle();
  if (handle.optimizer() == nullptr || !handle.isCurrent(collection.generation())) throwInvalidObject();
  return apiCheckedCollectionCount(collection.collection());
}

void collectionCount(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  const auto& f = *static_cast<BuiltinFunction*>(function);
  const VClass& collectionClass = vorlanModuleOf(f).vnClass(VnClass::Collection);
  const auto& collection = static_cast<const VCollection&>(checkReceiver(f, arguments, collectionClass));
  *out = Value::fromInt(currentCount(collection));
}

bool collectionSize(Reference* self, std::int64_t* out) {
  *out = currentCount(*static_cast<const VCollection*>(self));
  return true;
}

}  // namespace

void installCollectionCount(VorlanModule& module, VClass& collection) {
  collection.ops().size = &collectionSize;
  module.registerMethod(collection, "count", &collectionCount);
}

}  // namespace vorlan
