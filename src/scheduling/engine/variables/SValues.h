// The value space of the scheduling engine and its notation.
//
// Integers use the saturating encoding of core/NumericHelpers.h: INT64_MAX is
// plus infinity, -INT64_MAX minus infinity and INT64_MIN undefined. A range
// whose max is below its min is empty; the engine writes its empty range as
// [1, -1] and its empty float range as [1.0, -1.0].
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "core/NumericHelpers.h"

namespace vorlan {

inline constexpr std::int64_t kSPlusInf = kIntPlusInfinity;
inline constexpr std::int64_t kSMinusInf = kIntMinusInfinity;
inline constexpr std::int64_t kSUndefined = kIntUndefined;
inline constexpr double kSInf = std::numeric_limits<double>::infinity();

// A closed integer range; empty when max < min.
struct SIntRange {
  std::int64_t min = 1;
  std::int64_t max = -1;

  bool empty() const noexcept { return max < min; }
  friend bool operator==(const SIntRange&, const SIntRange&) = default;
};

// A closed float range; empty when max < min fails to hold the other way
// round (NaN ends included).
struct SFloatRange {
  double min = 1.0;
  double max = -1.0;

  bool empty() const noexcept { return !(min <= max); }
  friend bool operator==(const SFloatRange&, const SFloatRange&) = default;
};

// The engine's value notation: "+oo" above INT64_MAX - 10, followed by
// "-" and the distance when below INT64_MAX ("+oo-2"); "-oo" below
// -INT64_MAX + 10, followed by "+" and the distance when above -INT64_MAX
// (the undefined value prints "-oo"); any other value in decimal.
std::string formatValue(std::int64_t v);
// "-oo" or "+oo" for the infinities (tolerant comparison at 1e-6), else the
// default stream form of the double.
std::string formatFloatValue(double v);
// The single value when min == max, else min ".." max, in the notation above.
std::string formatRange(std::int64_t min, std::int64_t max);
std::string formatFloatRange(double min, double max);

}  // namespace vorlan
