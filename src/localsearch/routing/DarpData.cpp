#include "localsearch/routing/DarpData.h"

namespace vorlan {

void DarpData::detect(const Dag& /*dag*/, const CollectionVarFixedFields& /*collections*/,
                      const RoutingDimensions& /*dimensions*/) {}

}  // namespace vorlan
