#include "localsearch/routing/DimensionElements.h"

#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan {

// Running the compiled function over a route is not built yet: no sub-DAG
// dimension is ever detected, and a hand-built one contributes nothing.
DimensionValue SubDagDimensionFixedFields::evaluate(Dag& /*dag*/, NodeIndex /*list*/,
                                                    std::span<const std::int64_t> /*content*/,
                                                    const RoutingDimensions& /*registry*/) const {
  return {};
}

DimensionValue SubDagDimensionFixedFields::evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/,
                                                           const RoutingDimensions& /*registry*/) const {
  return {};
}

// Searching the extra decision's value is not built yet.
bool SubDagDimensionFixedFields::adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/,
                                                      NodeIndex /*list*/, const RoutingDimensions& /*registry*/) {
  return false;
}

// Weighing a route against its capacity is not built yet: no weight
// dimension is ever detected, and a hand-built one contributes nothing.
DimensionValue PickUpAndDeliveryWeightFixedFields::evaluate(Dag& /*dag*/, NodeIndex /*list*/,
                                                            std::span<const std::int64_t> /*content*/,
                                                            const RoutingDimensions& /*registry*/) const {
  return {};
}

DimensionValue PickUpAndDeliveryWeightFixedFields::evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/,
                                                                   const RoutingDimensions& /*registry*/) const {
  return {};
}

// A weight dimension owns no decision to set.
bool PickUpAndDeliveryWeightFixedFields::adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/,
                                                              NodeIndex /*list*/,
                                                              const RoutingDimensions& /*registry*/) {
  return false;
}

// The weight tables are not built yet: every weight dimension keeps a null
// table.
void RoutingDimensions::buildWeightTables(Dag& /*dag*/) {}

}  // namespace vorlan
