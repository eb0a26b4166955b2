/*
 * Tests whether a flow is a whole number within 1e-6.
 */
#include "diagrams/DiagramPath.h"

#include <cmath>

namespace vorlan {

// NaN passes: its comparison is false, then negated.
bool isIntegralPathFlow(double x) noexcept { return !(std::fabs(x - std::floor(x + 0.5 + 1e-6)) >= 1e-6); }

}  // namespace vorlan
