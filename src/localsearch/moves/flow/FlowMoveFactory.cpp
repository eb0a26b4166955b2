// The flow moves over a detected min-cost-flow sub-model: which variants
// are added depends on whether the network has costed arcs (A), costed
// booleans (B), booleans at all and cardinality groups (sumBools).
//
// Relaxed moves, as (cost selection, boolean mode): flow_Random_none
// always; with booleans the random costs with flip, swap and ratio; with A
// the arc costs without booleans decided, and with booleans also flip, swap
// and ratio; with booleans and B the boolean costs, flat then per unit of
// capacity, each with none, flip, swap and ratio. Residual moves: with A
// the arc costs without booleans fixed, with booleans also at the ratio,
// and with B both boolean pricings over the arc costs; with booleans and B
// the boolean pricings alone. Diving moves, only with a sumBool: the
// selections (arc costs when A is set or B is not, the two boolean
// pricings with B) plain, then most-violated first, then with B the
// cheapest-first and most-violated cheapest-first variants. Every move has
// weight 1; the relaxed ones are 8-swaps at the targeting rate.
#include <cstdint>
#include <vector>

#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

void MoveFactory::addFlowMoves(Pool& target) const {
  if (!parameters.get(param::flowMovesEnabled) || structures.flowStructure == nullptr) return;
  FlowMoveStructure& flowStructure = *structures.flowStructure;
  const DetectedFlow& flow = *flowStructure.flow;
  const bool arcCosts = flow.hasArcCosts;
  const bool boolCosts = flow.hasBoolCosts;
  const bool hasBools = flow.nbBools() > 0;
  const bool hasSumBools = !flow.sumBoolMembers.empty();
  const std::uint32_t rate = targetingRate();
  const auto ratio = static_cast<std::int32_t>(parameters.get(param::moveFlowRatio));

  FlowRelaxedOptions relaxed;
  relaxed.targetingRate = rate;
  relaxed.basic = &structures.basicMoveStructure;
  relaxed.targeting = &structures.targeting;
  relaxed.ratio = ratio;
  relaxed.structure = &flowStructure;
  const auto addRelaxed = [&](std::int32_t selection, std::int32_t mode) {
    relaxed.selection = selection;
    relaxed.mode = mode;
    target.add(buildFlowRelaxedMove(relaxed));
  };
  addRelaxed(3, 3);
  if (hasBools) {
    addRelaxed(3, 1);
    addRelaxed(3, 0);
    addRelaxed(3, 2);
  }
  if (arcCosts) {
    addRelaxed(0, 3);
    if (hasBools) {
      addRelaxed(0, 1);
      addRelaxed(0, 0);
      addRelaxed(0, 2);
    }
  }
  if (hasBools && boolCosts) {
    for (std::int32_t selection : {1, 2}) {
      for (std::int32_t mode : {3, 1, 0, 2}) addRelaxed(selection, mode);
    }
  }

  FlowResidualOptions residual;
  residual.ratio = ratio;
  residual.dag = &dag;
  residual.random = &rng;
  residual.structure = &flowStructure;
  const auto addResidual = [&](std::int32_t selection, std::int32_t mode) {
    residual.selection = selection;
    residual.mode = mode;
    target.add(buildFlowResidualMove(residual));
  };
  if (arcCosts) {
    addResidual(0, 1);
    if (hasBools) addResidual(0, 0);
    if (hasBools && boolCosts) {
      addResidual(1, 1);
      addResidual(1, 0);
      addResidual(2, 1);
      addResidual(2, 0);
    }
  }
  if (hasBools && boolCosts) {
    addResidual(3, 1);
    addResidual(3, 0);
    addResidual(4, 1);
    addResidual(4, 0);
  }

  // Read whether or not a diving move follows.
  const std::int64_t depth = parameters.get(param::moveFlowDivingDepth);
  if (!hasSumBools) return;
  FlowDivingOptions diving;
  diving.dag = &dag;
  diving.random = &rng;
  diving.structure = &flowStructure;
  diving.depth = depth < 0 ? 0 : static_cast<std::uint32_t>(depth);
  std::vector<std::int32_t> selections;
  if (arcCosts || !boolCosts) selections.push_back(0);
  if (boolCosts) {
    selections.push_back(1);
    selections.push_back(2);
  }
  const auto addDiving = [&](std::int32_t selection, bool mostViolated, bool cheapestFirst) {
    diving.selection = selection;
    diving.mostViolated = mostViolated;
    diving.cheapestFirst = cheapestFirst;
    target.add(buildFlowDivingMove(diving));
  };
  for (std::int32_t s : selections) addDiving(s, false, false);
  for (std::int32_t s : selections) addDiving(s, true, false);
  if (boolCosts) {
    for (const bool mostViolated : {false, true}) {
      if (arcCosts) addDiving(0, mostViolated, true);
      addDiving(1, mostViolated, true);
      addDiving(2, mostViolated, true);
    }
  }
}

}  // namespace vorlan
