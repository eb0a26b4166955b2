// The column-generation loop of one node: master solves alternate with
// pricing until the Lagrangian bound meets the master's value.
//
// Infeasibility of a node is only reported when it is proved: by a Farkas
// bound over complete pricings of every truck type. A master that stays
// infeasible for any other reason (no phase-one duals, a pricing that
// cannot complete) is a failure of the run, never a pruned node.
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "core/TraceContext.h"
#include "model/ObjectiveComparator.h"
#include "routing/colgen/BidirectionalLabeling.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/PricingCallback.h"
#include "routing/colgen/TruckCountBoundModel.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

void VrpColGenSolver::run() {
  alpha = stabilize == 1 ? 0.9 : 0.0;
  stopRequested = false;
  feasibleReached = false;
  phaseOneActive = false;
  justFeasible = false;

  const auto poolStart = static_cast<std::uint32_t>(columns.size());
  phaseOneBasis = PhaseOneBasis{};
  startBoundModel();
  stabilityCenter.resize(static_cast<std::size_t>(master.constraintCount()), 0.0);
  if (auto* os = trace(TraceChannel::Vrp, 3)) *os << "Column generation started" << std::endl;

  const auto converged = [this] { return relativeDifference(master.getObjectiveValue(), lowerBound) <= gapLimit; };

  for (;;) {
    tick();
    for (VrpColgenCallback* cb : callbacks) cb->processMessages();
    if (stopRequested) break;
    if (resyncRequested) {
      resyncRequested = false;
      fetchExternalSolution();
      const std::int32_t own = boundModel->ownRowOf(fleetRow());
      boundModel->lp.setConstraintUpper(own, static_cast<double>(nbTrucks));
      boundModel->tightenBoundsFromRow(own);
    }

    MasterSolveOutcome o = solveMaster();
    if (o.stopped) continue;
    // The phase-one LP just reached zero: the next pass solves the master.
    if (o.infeasible && !phaseOneActive) continue;
    if (o.error) {
      if (auto* os = trace(TraceChannel::Vrp, 1))
        *os << "VRP Colgen solver has stopped due to simplex solution status" << std::endl;
      fail();
      break;
    }
    if (o.infeasible) {
      if (handleInfeasibleMaster(o)) continue;
      break;
    }

    if (converged()) {
      if (convergenceStep(poolStart)) continue;
      break;
    }

    tick();
    if (stopRequested) break;
    if (resyncRequested) continue;

    const ColgenPricingEnd end = pricingIteration(o.duals);
    if (end == ColgenPricingEnd::Leave) break;
    if (end == ColgenPricingEnd::NewBound && converged()) {
      if (convergenceStep(poolStart)) continue;
      break;
    }
  }
  boundModel.reset();
}

ColgenPricingEnd VrpColGenSolver::pricingIteration(const std::vector<double>& duals) {
  ColgenPricingInput trueInput = buildPricingInput(duals, true);
  const bool smoothing = stabilize == 1;
  std::vector<double> used;
  ColgenPricingInput smoothed;
  if (smoothing) {
    used = smoothDuals(duals);
    smoothed = buildPricingInput(used, true);
  }
  ColgenPricingInput& priced = smoothing ? smoothed : trueInput;
  ColgenPricingInput* truth = smoothing ? &trueInput : nullptr;
  // Found columns, or a stop the next loop top acts on.
  if (runPricingHeuristics(priced, truth) != 0) return ColgenPricingEnd::NextPass;

  const ExactPricingResult result = runExactPricing(priced, truth, smoothing ? used : duals, duals);
  switch (result.outcome) {
    case ExactPricingOutcome::stopped:
      return ColgenPricingEnd::Leave;
    case ExactPricingOutcome::incomplete:
      return ColgenPricingEnd::NextPass;
    case ExactPricingOutcome::boundFailed:
      fail();
      return ColgenPricingEnd::Leave;
    case ExactPricingOutcome::bounded:
      break;
  }
  notifyBounds({0.0, lowerBound});
  return ColgenPricingEnd::NewBound;
}

bool VrpColGenSolver::convergenceStep(std::uint32_t poolStart) {
  if (auto* os = trace(TraceChannel::Vrp, 3)) *os << "Colgen convergence" << std::endl;
  pendingColumns.clear();
  updateColumnBounds(poolStart);
  computeArcFlows();
  const bool changed = strengthen();
  // New cut rows start with a zero dual in the stability center.
  stabilityCenter.resize(static_cast<std::size_t>(master.constraintCount()), 0.0);
  if (stopRequested) return false;
  if (resyncRequested) return true;
  return changed;
}

bool VrpColGenSolver::handleInfeasibleMaster(const MasterSolveOutcome& outcome) {
  if (outcome.farkasDuals.empty()) {
    // Bounds of a row or column that cross (a truck-count bound from the
    // demand above the fleet, contradictory branching bounds) hold whatever
    // columns are added: the node is infeasible, and the phase-one LP,
    // whose artificial columns cannot repair them, has no solution.
    if (masterBoundsCross()) {
      if (auto* os = trace(TraceChannel::Vrp, 3))
        *os << "VRP Colgen solver has stopped due to LP infeasibility" << std::endl;
      notifyInfeasible();
      return false;
    }
    // Otherwise nothing is proved about the node: reporting it infeasible
    // would prune a node that may hold feasible routes.
    if (auto* os = trace(TraceChannel::Vrp, 3))
      *os << "VRP Colgen solver has stopped since no farkas ray was found" << std::endl;
    fail();
    return false;
  }
  farkasFailed_ = false;
  if (farkasPricing(outcome.farkasDuals)) return true;
  if (farkasFailed_) {
    fail();
    return false;
  }
  if (auto* os = trace(TraceChannel::Vrp, 3))
    *os << "VRP Colgen solver has stopped due to LP infeasibility" << std::endl;
  notifyInfeasible();
  return false;
}

bool VrpColGenSolver::farkasPricing(const std::vector<double>& farkasDuals) {
  tick();
  if (stopRequested) return true;
  ColgenPricingInput input = buildPricingInput(farkasDuals, false);
  const std::int32_t heuristic = runPricingHeuristics(input, nullptr);
  if (heuristic != 0) return true;

  const double scale = input.integerScale(maxLateness);
  input.applyScale(scale);
  std::vector<double> values(nbTruckTypes, -std::numeric_limits<double>::infinity());
  for (std::uint32_t t = 0; t < nbTruckTypes; ++t) {
    tick();
    if (stopRequested) return true;
    const std::uint32_t profile = model->truckTypes[t].formatIndex;
    const RcspBucketGraph* graph = profile < pricingGraphs.size() ? pricingGraphs[profile].get() : nullptr;
    if (graph == nullptr) {
      // Without a pricing graph the type's best route is unknown, so no
      // bound can be formed.
      farkasFailed_ = true;
      return false;
    }
    RcspBidirectionalLabeling labeling(*graph, symmetricPricing,
                                       RcspCostMatrix(input.matrices.matrix(static_cast<std::int32_t>(t))),
                                       ngNeighbourhoods, &input.cutTables);
    if (model->hasTimeWindows() && maxLateness > 0) {
      labeling.setMaxLateness(maxLateness);
      labeling.setLatenessWeight(input.latenessWeight);
    }
    VrpColgenPricingCallback callback(this, static_cast<std::int32_t>(t), nullptr);
    labeling.solve(callback);
    values[t] = callback.finalBoundValue / scale;
  }
  for (const double v : values)
    if (v == -std::numeric_limits<double>::infinity()) return true;

  double bound = dualObjective(farkasDuals);
  for (std::uint32_t t = 0; t < nbTruckTypes; ++t)
    bound += static_cast<double>(model->nbTrucksOfType(t)) * std::min(0.0, values[t]);
  if (bound > zeroTolerance) return false;
  // Not proved infeasible: the columns the pricing found reduce the
  // violation on the next pass. Without any, the loop could not progress.
  if (!pendingColumns.empty()) return true;
  farkasFailed_ = true;
  return false;
}

}  // namespace vorlan
