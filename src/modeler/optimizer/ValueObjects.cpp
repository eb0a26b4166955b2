/*
 * Implements the lifetime of three kinds of object that show solver data to programs. Each takes a
 * count on its class and on the optimizer's handle when it is made and gives both back when it is
 * destroyed, while the solver data is held as a bare pointer and not freed here. Arrays and
 * collections also carry the generation they were made in.
 */
#include "modeler/optimizer/ValueObjects.h"

#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/runtime/VClass.h"

namespace vorlan {

// --- VArray ---

VArray::VArray(VClass& cls, VHandle& handle, const BArray* array, std::uint64_t generation) noexcept
    : Reference(&cls), handle_(&handle), array_(array), generation_(generation) {
  // Matched by the two releases in the destructor; a change to one side needs the same change to
  // the other.
  cls.retain();
  handle.retain();
}

VArray::~VArray() {
  handle_->release();
  vclass()->release();
}

VArray* VArray::create(VClass& arrayClass, VHandle& handle, const BArray* array, std::uint64_t generation) {
  return new VArray(arrayClass, handle, array, generation);
}

// The cast fits only objects of this class, so this function belongs in the operations of the
// array class alone.
void VArray::destroy(Reference* object) { delete static_cast<VArray*>(object); }

// --- VCollection ---

VCollection::VCollection(VClass& cls, VHandle& handle, const BCollection* collection, BSolution* solution,
                         std::uint64_t generation, std::int32_t expression) noexcept
    : Reference(&cls),
      handle_(&handle),
      collection_(collection),
      solution_(solution),
      generation_(generation),
      expression_(expression) {
  cls.retain();
  handle.retain();
}

// The collection and the solution are left alone, as no count was taken on either.
VCollection::~VCollection() {
  handle_->release();
  vclass()->release();
}

VCollection* VCollection::create(VClass& collectionClass, VHandle& handle, const BCollection* collection,
                                 BSolution* solution, std::uint64_t generation, std::int32_t expression) {
  return new VCollection(collectionClass, handle, collection, solution, generation, expression);
}

void VCollection::destroy(Reference* object) { delete static_cast<VCollection*>(object); }

// --- VExternalContext ---

VExternalContext::VExternalContext(VClass& cls, VHandle& handle, BAttributes* attributes,
                                   std::int32_t expression) noexcept
    : Reference(&cls), handle_(&handle), attributes_(attributes), expression_(expression) {
  // The attributes get no count here; only the class and the handle are kept alive by this object.
  cls.retain();
  handle.retain();
}

VExternalContext::~VExternalContext() {
  handle_->release();
  vclass()->release();
}

VExternalContext* VExternalContext::create(VClass& contextClass, VHandle& handle, BAttributes* attributes,
                                           std::int32_t expression) {
  return new VExternalContext(contextClass, handle, attributes, expression);
}

void VExternalContext::destroy(Reference* object) { delete static_cast<VExternalContext*>(object); }

}  // namespace vorlan
