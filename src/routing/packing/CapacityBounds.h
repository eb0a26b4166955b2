// Bounds derived from capacities alone: the most items a bin of some type
// can hold, and the fewest trucks whose capacities cover every total demand
// of a routing model.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace vorlan {

class VrpModel;

// What the bin bound reads of one bin type: one capacity per capacity
// constraint and the items it may not take.
struct PackingBinCapacities {
  std::vector<double> capacities;
  std::unordered_set<std::uint32_t> forbiddenItems;
};

// The largest number of items that one bin of some type can hold: per
// constraint and type, the lightest items (ties by index) are taken until
// the next would overflow the capacity beyond a relative 1e-6; forbidden
// items are passed over. Without constraints every type holds all items; 0
// without bin types. `weights[c][i]` is the weight of item i in constraint c.
std::uint32_t maxItemsPerBin(std::uint32_t nbItems, const std::vector<std::vector<double>>& weights,
                             const std::vector<PackingBinCapacities>& binTypes);

// A lower bound, at least 1, on the number of trucks of any solution of the
// model: per capacity constraint, the largest trucks are used first until
// their summed capacities cover the total demand, the last type counted
// fractionally and rounded up after a 1e-6 allowance.
std::uint32_t minNbTrucks(const VrpModel& model);

}  // namespace vorlan
