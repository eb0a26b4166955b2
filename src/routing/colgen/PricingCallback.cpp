// The column-generation pricing callback.
#include "routing/colgen/PricingCallback.h"

#include <algorithm>

#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/colgen/VrpColGenSolver.h"

namespace vorlan {

VrpColgenPricingCallback::VrpColgenPricingCallback(VrpColGenSolver* solverIn, std::int32_t truckTypeIn,
                                                   const ColgenPricingInput* pricingInputIn,
                                                   double initialBound) noexcept
    : finalBoundValue(initialBound), solver(solverIn), truckType(truckTypeIn), pricingInput(pricingInputIn) {}

bool VrpColgenPricingCallback::tick() {
  // The solver's own tick runs first, so a request it raises there is seen by the flags read next.
  solver->tick();
  return solver->stopRequested || solver->resyncRequested;
}

void VrpColgenPricingCallback::newPath(const std::vector<std::int32_t>& path, double reducedCost) {
  if (reducedCost <= kImprovingReducedCost) {
    solver->pendingColumns.push_back(routeFromPath(truckType, path));
    return;
  }
  // Without a second input there are no other duals to try, and the path is dropped.
  if (pricingInput == nullptr) return;
  // The labeling priced with other duals than those of pricingInput: the
  // path may still improve under these.
  VrpColgenColumn column = routeFromPath(truckType, path);
  const RcspCostMatrix rc(pricingInput->matrices.matrix(truckType));
  // A path reported at 0.5 is still added if it comes to -0.2 under these duals.
  const double trueCost =
      routeReducedCost(column.customers, *solver->model, rc, pricingInput->cutTables, pricingInput->latenessWeight);
  if (trueCost <= kImprovingReducedCost) solver->pendingColumns.push_back(std::move(column));
}

// Starts from the constructor's initial bound. A NaN report changes nothing, because the
// comparison fails and max returns its first argument.
void VrpColgenPricingCallback::finalBound(double value) { finalBoundValue = std::max(finalBoundValue, value); }

// Counts everything pending in the solver, including columns that were there before this labeling
// began.
bool VrpColgenPricingCallback::enoughPaths() { return solver->pendingColumns.size() >= kEnoughPendingColumns; }

}  // namespace vorlan
