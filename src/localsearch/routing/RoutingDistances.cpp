#include "localsearch/routing/RoutingDistances.h"

#include <algorithm>

#include "localsearch/kernel/SubDagFunctionBuilder.h"

namespace vorlan {

RoutingDistances::RoutingDistances(std::int64_t maxSizeCachedDistance)
    : maxSizeCachedDistance_(static_cast<std::uint64_t>(std::max<std::int64_t>(0, maxSizeCachedDistance))) {}

RoutingDistances::~RoutingDistances() = default;

}  // namespace vorlan
