/*
 * Sorts a move's touched values on demand and numbers candidate values by their integer key.
 */
#include "localsearch/kernel/collections/CollectionStores.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/NumericHelpers.h"

namespace vorlan {

void TouchedValueList::sortUnique() {
  if (sortedUnique) return;
  assert(std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }));
  // A NaN would break the ordering std::sort needs; +0 and -0 compare equal, so one survives.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  sortedUnique = true;
}

std::uint32_t HashedDoubleSet::insert(double v) {
  // The size before the append is the new position; inserting 2.0 then 2.7 gives 0 twice and keeps
  // 2.0.
  const auto [it, inserted] = positions.try_emplace(toInt64Saturated(v), static_cast<std::uint32_t>(values.size()));
  if (inserted) values.push_back(v);
  return it->second;
}

std::int64_t HashedDoubleSet::find(std::int64_t v) const noexcept {
  const auto it = positions.find(v);
  return it == positions.end() ? -1 : static_cast<std::int64_t>(it->second);
}

}  // namespace vorlan
