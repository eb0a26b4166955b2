#include "localsearch/collections/CollectionPackingUtils.h"
#include "localsearch/collections/PackingTargeters.h"

namespace vorlan {

CollectionPackingTargeter::~CollectionPackingTargeter() = default;

}  // namespace vorlan
