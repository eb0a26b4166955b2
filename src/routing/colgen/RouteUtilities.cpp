/*
 * Turns pricing paths back into customer lists by undoing the shift of 2, and reduces arc costs to
 * their minimum over the truck types. Both work on their arguments alone and keep no state.
 */
#include "routing/colgen/RouteUtilities.h"

#include <limits>

#include "routing/vrp/VrpModel.h"

namespace vorlan {

VrpColgenColumn routeFromPath(std::int32_t truckType, const std::vector<std::int32_t>& path) {
  VrpColgenColumn column;
  column.truckType = truckType;
  column.bound = -std::numeric_limits<double>::infinity();
  // Shorter paths hold no customer, and the test keeps the unsigned subtraction from wrapping.
  if (path.size() > 2) {
    column.customers.reserve(path.size() - 2);
    for (std::size_t k = 1; k + 1 < path.size(); ++k) column.customers.push_back(static_cast<std::uint32_t>(path[k] - 2));
  }
  return column;
}

double minArcCost(const VrpModel& model, std::uint32_t i, std::uint32_t j) {
  const std::uint32_t nbTypes = model.nbTruckTypes();
  if (nbTypes == 0) return std::numeric_limits<double>::infinity();
  double best = model.arcCost(0, i, j);
  for (std::uint32_t t = 1; t < nbTypes; ++t) {
    const double c = model.arcCost(t, i, j);
    if (c < best) best = c;
  }
  return best;
}

}  // namespace vorlan
