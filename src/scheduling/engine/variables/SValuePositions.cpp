/*
 * Maps integer values to their positions in an ascending list. Both ways of construction store the
 * list and run build, which checks it and picks one of four lookup modes. positionOf then relies
 * on that choice, so the list must not change afterwards.
 */
#include "scheduling/engine/variables/SValuePositions.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "scheduling/engine/SError.h"

namespace vorlan {

SValuePositions::SValuePositions(std::vector<std::int64_t> sortedValues) : values(std::move(sortedValues)) {
  build(false);
}

SValuePositions SValuePositions::withRepeats(std::vector<std::int64_t> ascendingValues) {
  SValuePositions map;
  map.values = std::move(ascendingValues);
  map.build(true);
  return map;
}

void SValuePositions::build(bool repeats) {
  // Table entries are int32 positions with -1 for a gap, so every position has to fit an int32.
  if (values.size() > std::numeric_limits<std::int32_t>::max())
    throw SError("SValuePositions: too many values");
  // Stays true while no value repeats. The list 1, 1, 3 has span 2 = n - 1 just like 1, 2, 3, but
  // subtraction would give wrong positions for it.
  bool strict = true;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] < values[i - 1] || (!repeats && values[i] == values[i - 1]))
      throw SError(repeats ? "SValuePositions: values must be ascending"
                           : "SValuePositions: values must be distinct and ascending");
    strict = strict && values[i] > values[i - 1];
  }
  base = values.empty() ? 0 : values.front();
  const std::uint64_t n = values.size();
  // Span from the first to the last value, exact in unsigned arithmetic.
  const std::uint64_t span =
      values.empty() ? 0 : static_cast<std::uint64_t>(values.back()) - static_cast<std::uint64_t>(values.front());
  table.clear();
  if (n == 0 || (strict && span == n - 1)) {
    mode = 0;
  } else if (span <= 16 || span <= 2 * n - 1) {
    mode = 1;
    // For 3, 5, 9 the span is 6 and the table becomes 0, -1, 1, -1, -1, -1, 2.
    table.assign(static_cast<std::size_t>(span) + 1, -1);
    // Descending, so that a repeated value keeps its first position.
    for (std::size_t i = values.size(); i-- > 0;)
      table[static_cast<std::size_t>(static_cast<std::uint64_t>(values[i]) - static_cast<std::uint64_t>(base))] =
          static_cast<std::int32_t>(i);
  } else if (n <= 64) {
    mode = 2;
  } else {
    mode = 3;
  }
}

std::uint32_t SValuePositions::positionOf(std::int64_t v) const noexcept {
  // Keeps the unsigned offset from wrapping, and is the only test mode 0 needs because its list
  // has no gaps.
  if (values.empty() || v < values.front() || v > values.back()) return kNotFound;
  const std::uint64_t offset = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(base);
  switch (mode) {
    case 0:
      return static_cast<std::uint32_t>(offset);
    case 1: {
      if (offset >= table.size()) return kNotFound;
      const std::int32_t p = table[static_cast<std::size_t>(offset)];
      return p < 0 ? kNotFound : static_cast<std::uint32_t>(p);
    }
    case 2:
      for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == v) return static_cast<std::uint32_t>(i);
      return kNotFound;
    case 3: {
      // Lands on the first of equal values, as the scan and the table do.
      const auto it = std::lower_bound(values.begin(), values.end(), v);
      if (it == values.end() || *it != v) return kNotFound;
      return static_cast<std::uint32_t>(it - values.begin());
    }
    default:
      return kNotFound;
  }
}

}  // namespace vorlan
