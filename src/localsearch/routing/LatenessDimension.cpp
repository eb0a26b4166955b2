#include "localsearch/routing/DimensionElements.h"

#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan {

// The schedule of a route through its time windows is not computed by this
// engine yet: no lateness is ever detected, and a hand-built element
// contributes nothing.
DimensionValue LatenessFixedFields::evaluate(Dag& /*dag*/, NodeIndex /*list*/,
                                             std::span<const std::int64_t> /*content*/,
                                             const RoutingDimensions& /*registry*/) const {
  return {};
}

DimensionValue LatenessFixedFields::evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/,
                                                    const RoutingDimensions& /*registry*/) const {
  return {};
}

// Re-timing the departure and waiting decisions is not built yet either.
bool LatenessFixedFields::adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/, NodeIndex /*list*/,
                                               const RoutingDimensions& /*registry*/) {
  return false;
}

}  // namespace vorlan
