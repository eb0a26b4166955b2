// Double constants that many sources name at file scope. A source takes
// them with a using-declaration in its anonymous namespace: the sources
// merged into one file of a unity build may all repeat it, where
// definitions of their own would clash.
#pragma once

#include <limits>

#include "core/NumericHelpers.h"

namespace vorlan::numeric_constants {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr double kInf = kInfinity;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using numeric_detail::kTwoPow63;

}  // namespace vorlan::numeric_constants
