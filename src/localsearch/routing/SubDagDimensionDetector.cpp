// The detection of the sub-DAG dimensions on the kernel model.
#include "localsearch/routing/DimensionDetection.h"

namespace vorlan {

void SubDagDimensionDetector::run(const KernelDag& /*kernel*/, RoutingDimensions& /*registry*/) {}

}  // namespace vorlan
