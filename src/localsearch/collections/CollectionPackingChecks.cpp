#include "localsearch/collections/CollectionPackingUtils.h"

namespace vorlan {

// The checks are not written yet: no packing move applies.
bool CollectionPackingStructure::canTarget() const noexcept { return false; }
bool CollectionPackingStructure::hasCoveringGroup() const noexcept { return false; }
bool CollectionPackingStructure::hasCoveringGroupFor(std::int32_t /*give*/, std::int32_t /*take*/) const noexcept {
  return false;
}
bool CollectionPackingStructure::canSplit() const noexcept { return false; }
bool CollectionPackingStructure::canShare(std::int32_t /*give*/, std::int32_t /*take*/) const noexcept {
  return false;
}

}  // namespace vorlan
