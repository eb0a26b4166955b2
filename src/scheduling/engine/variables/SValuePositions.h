#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

// Position map of a list of integer values in ascending order.
// The mode is chosen once from the shape of the values: consecutive values
// (0) answer by subtraction, a dense span (1) by a look-up table, a short
// list (2) by a linear scan and any other list (3) by binary search. A list
// built by withRepeats may hold a value several times: the value then maps
// to the first of its positions (and is never consecutive).
class SValuePositions {
 public:
  // The answer of positionOf for a value the list does not hold. Callers
  // test for it and never index with it.
  static constexpr std::uint32_t kNotFound = UINT32_MAX;

  SValuePositions() = default;
  // The values must be distinct and ascending; throws SError otherwise.
  explicit SValuePositions(std::vector<std::int64_t> sortedValues);
  // The values must be ascending, equal neighbours allowed; throws SError
  // otherwise.
  static SValuePositions withRepeats(std::vector<std::int64_t> ascendingValues);

  std::uint32_t positionOf(std::int64_t v) const noexcept;
  std::size_t size() const noexcept { return values.size(); }

  std::int32_t mode = 0;
  std::vector<std::int64_t> values;
  std::int64_t base = 0;
  std::vector<std::int32_t> table;

 private:
  void build(bool repeats);
};

}  // namespace vorlan
