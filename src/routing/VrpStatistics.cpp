/*
 * Turns detected routing and packing models into named, typed attributes whose values are computed
 * on demand. The entry point walks the model list once, picks a helper from each model's kind, and
 * the helper defines one getter lambda per statistic. Nothing is read from the statistics' fields
 * during registration; the lambdas keep just the model pointer.
 */
#include "routing/VrpStatistics.h"

#include <cstdint>
#include <string>

#include "routing/packing/PackingModel.h"
#include "routing/vrp/VrpModel.h"
#include "solver/attributes/BFunctionalAttributes.h"

namespace vorlan {

namespace vrp_statistics {

void registerRouting(BFunctionalAttributes& attributes, const VrpModel* m) {
  FunctionalAttributeRegistrar group(attributes, "vrp");
  group.define<bool>("vrpIsTsp", [m] { return m->isTsp; });
  // Plain negation of vrpIsTsp, so exactly one of the two is true: a non-TSP model with time
  // windows or with no capacity constraint still reports true here.
  group.define<bool>("vrpIsCvrp", [m] { return !m->isTsp; });
  group.define<bool>("vrpHasTimeWindows", [m] { return m->hasTimeWindows(); });
  group.define<bool>("vrpHasFromDepotDistances", [m] { return m->hasFromDepotDistances(); });
  group.define<bool>("vrpHasToDepotDistances", [m] { return m->hasToDepotDistances(); });
  group.define<std::int64_t>("vrpNbTrucks", [m] { return static_cast<std::int64_t>(m->nbTrucks()); });
  group.define<std::int64_t>("vrpNbCustomers", [m] { return static_cast<std::int64_t>(m->nbCustomers()); });
  group.define<std::int64_t>("vrpNbCapacityConstraints",
                             [m] { return static_cast<std::int64_t>(m->capacityConstraints.size()); });
  // A yes/no flag despite the Nb in its name, hence bool rather than the int64 used for the
  // counts.
  group.define<bool>("vrpNbTrucksPriority", [m] { return m->nbTrucksPriority(); });
  group.define<std::int64_t>("vrpNbTruckTypes", [m] { return static_cast<std::int64_t>(m->truckTypes.size()); });
  group.define<std::int64_t>("vrpNbTruckFormats", [m] { return static_cast<std::int64_t>(m->truckFormats.size()); });
}

void registerPacking(BFunctionalAttributes& attributes, const PackingModel* m) {
  FunctionalAttributeRegistrar group(attributes, "packing");
  group.define<std::int64_t>("packingNbBins", [m] { return static_cast<std::int64_t>(m->nbBins); });
  group.define<std::int64_t>("packingNbItems", [m] { return static_cast<std::int64_t>(m->nbItems); });
  group.define<std::int64_t>("packingNbCapacityConstraints",
                             [m] { return static_cast<std::int64_t>(m->capacityConstraints.size()); });
  group.define<std::int64_t>("packingNbColorConstraints",
                             [m] { return static_cast<std::int64_t>(m->colorConstraints.size()); });
  group.define<bool>("packingNbBinsPriority", [m] { return m->fewerBinsFirst; });
}

}  // namespace vrp_statistics

// For kinds 1, 0, null, 1 the packing statistics come from the first entry, the routing ones from
// the second, and the last entry is ignored. An empty list registers nothing.
void registerModelStatistics(BFunctionalAttributes& attributes, const std::vector<const AbstractVrpModel*>& models) {
  bool routingSeen = false;
  bool packingSeen = false;
  for (const AbstractVrpModel* model : models) {
    if (model == nullptr) continue;
    // Only the two model classes answer these kinds.
    if (model->kind() == 0 && !routingSeen) {
      routingSeen = true;
      // The cast is unchecked, so kind 0 must be returned by VrpModel objects alone, as kind 1
      // must be by PackingModel.
      vrp_statistics::registerRouting(attributes, static_cast<const VrpModel*>(model));
    } else if (model->kind() == 1 && !packingSeen) {
      packingSeen = true;
      vrp_statistics::registerPacking(attributes, static_cast<const PackingModel*>(model));
    }
  }
}

}  // namespace vorlan
