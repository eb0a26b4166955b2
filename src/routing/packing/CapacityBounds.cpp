/*
 * Derives two counting bounds from capacities, taking one constraint at a time and working
 * greedily over a sorted list. The item bound walks the weights from the lightest, keeps the
 * smallest count over the constraints for each bin type, and returns the largest over the types.
 * The truck bound walks truck types from the largest capacity and keeps the largest count over the
 * constraints. Both compare with the same tolerance and keep nothing between calls.
 */
#include "routing/packing/CapacityBounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace capacity_bounds_detail {

constexpr double kCapacityTolerance = 1e-6;

// The number of items the walk over the sorted weights takes for one bin
// capacity before the first that does not fit.
std::uint32_t itemsThatFit(const std::vector<std::pair<double, std::uint32_t>>& sorted, double capacity,
                           const std::unordered_set<std::uint32_t>& forbidden) {
  double load = 0;
  std::uint32_t count = 0;
  for (const auto& [weight, item] : sorted) {
    const double next = load + weight;
    // This test comes before the forbidden one, so a forbidden item that does not fit also ends
    // the walk. That loses nothing, because the items after it weigh at least as much. With
    // weights 2, 3, 4 and capacity 5 the loads are 2 and 5, then 9 stops the walk with a count of
    // 2.
    if (next > capacity && !approxEqual(next, capacity, kCapacityTolerance)) break;
    if (forbidden.count(item) != 0) continue;
    load = next;
    ++count;
  }
  return count;
}

}  // namespace capacity_bounds_detail

std::uint32_t maxItemsPerBin(std::uint32_t nbItems, const std::vector<std::vector<double>>& weights,
                             const std::vector<PackingBinCapacities>& binTypes) {
  std::vector<std::uint32_t> limit(binTypes.size(), nbItems);
  std::vector<std::pair<double, std::uint32_t>> sorted;
  for (std::size_t c = 0; c < weights.size(); ++c) {
    sorted.clear();
    for (std::uint32_t i = 0; i < nbItems && i < weights[c].size(); ++i) sorted.emplace_back(weights[c][i], i);
    std::sort(sorted.begin(), sorted.end());  // by weight, then by item index
    for (std::size_t t = 0; t < binTypes.size(); ++t) {
      const std::vector<double>& caps = binTypes[t].capacities;
      // A missing capacity entry counts as no room, not as unlimited room.
      const double capacity = c < caps.size() ? caps[c] : 0.0;
      limit[t] = std::min(limit[t], capacity_bounds_detail::itemsThatFit(sorted, capacity, binTypes[t].forbiddenItems));
    }
  }
  std::uint32_t best = 0;
  for (const std::uint32_t l : limit) best = std::max(best, l);
  return best;
}

std::uint32_t minNbTrucks(const VrpModel& model) {
  using capacity_bounds_detail::kCapacityTolerance;
  std::int64_t result = 1;
  const std::uint32_t nbTypes = model.nbTruckTypes();
  std::vector<std::pair<std::uint32_t, double>> fleet;
  for (std::size_t d = 0; d < model.capacityConstraints.size(); ++d) {
    double remaining = model.capacityConstraints[d].totalDemand;
    fleet.clear();
    for (std::uint32_t t = 0; t < nbTypes; ++t) {
      const VrpModel::TruckType& type = model.truckTypes[t];
      double cap = 0;
      if (type.formatIndex < model.truckFormats.size()) {
        const std::vector<double>& caps = model.truckFormats[type.formatIndex].capacities;
        if (d < caps.size()) cap = caps[d];
      }
      fleet.emplace_back(type.nbTrucks, cap);
    }
    std::stable_sort(fleet.begin(), fleet.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::int64_t sum = 0;
    for (const auto& [count, cap] : fleet) {
      const double carried = static_cast<double>(count) * cap;
      if (carried >= remaining || approxEqual(carried, remaining, kCapacityTolerance)) {
        // The allowance keeps rounding noise from adding a truck: 2.0000001 gives 2, not 3. With
        // two trucks of 10 and three of 4 for a demand of 26, the first type leaves 6 and ceil(6 /
        // 4) adds 2, so the sum is 4. Zero demand over zero capacity is not a number and is caught
        // below.
        const double trucks = std::ceil(remaining / cap - kCapacityTolerance);
        // Not a number, or beyond the 64-bit range: this type counts nothing.
        if (!std::isnan(trucks) && trucks >= -9.2233720368547758e18 && trucks < 9.2233720368547758e18)
          sum += static_cast<std::int64_t>(trucks);
        break;
      }
      sum += count;
      remaining -= carried;
    }
    // One fleet has to meet every constraint, so the most demanding one decides.
    result = std::max(result, sum);
  }
  return static_cast<std::uint32_t>(std::min<std::int64_t>(result, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace vorlan
