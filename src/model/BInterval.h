// Interval values: the half-open integer range [start, end).
#pragma once

#include <cstdint>
#include <string>

#include "core/NumericHelpers.h"

namespace vorlan {

// Undefined when either bound is the undefined integer; empty when
// end <= start. 16 bytes, copied by value.
struct BInterval {
  std::int64_t start = 0;
  std::int64_t end = 0;

  bool isUndefined() const noexcept { return start == kIntUndefined || end == kIntUndefined; }

  // "(undefined)" when undefined, "[)" when end < start, else
  // "[start, end)" with both bounds in decimal.
  std::string toString() const {
    if (isUndefined()) return "(undefined)";
    if (end < start) return "[)";
    return "[" + std::to_string(start) + ", " + std::to_string(end) + ")";
  }

  friend bool operator==(const BInterval&, const BInterval&) = default;
};

}  // namespace vorlan
