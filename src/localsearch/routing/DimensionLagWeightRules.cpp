// The time-lag rule and the load rule of the route dimension detection,
// and the registration of what the load rule records.
#include "localsearch/routing/DimensionDetection.h"

namespace vorlan {

// The rules are not written yet: nothing is ever recorded.
void DimensionPatternDetector::addTimeLagRule() {}
void DimensionPatternDetector::addWeightRule() {}

void registerWeightMatch(RoutingDimensions& /*registry*/, const WeightMatch& /*match*/) {}

}  // namespace vorlan
