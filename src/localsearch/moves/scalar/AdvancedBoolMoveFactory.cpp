// The boolean moves that rest on detected structure: the bin-packing and
// ejection-chain moves over the constraints tracked by the
// constraint-tracking structure, and the set-partition move over the
// exactly-one sums.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/packing/PackingPartitionMoves.h"
#include "localsearch/moves/Pool.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// Step and flip limit k with its violation slack, one row per size.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 3> kTrackedChainSizes{{{2, 1}, {3, 1}, {4, 2}}};
constexpr std::uint32_t kTrackedChainLinkDelay = 1;
constexpr std::uint32_t kTrackedChainFailureLimit = 10;

}  // namespace

void MoveFactory::addAdvancedBoolMoves(Pool& target) const {
  const std::uint32_t rate = targetingRate();
  AutonomousStructure* tracked = structures.autonomousStructure.get();
  const bool hasTracked = tracked != nullptr && !tracked->trackedConstraints().empty();
  if (parameters.get(param::moveBinPackingEnabled) && hasTracked) {
    for (const auto& [k, slack] : kTrackedChainSizes) {
      target.add(std::make_unique<MoveBinPacking>(1, *tracked, rate, k, kTrackedChainLinkDelay, k, slack,
                                                  kTrackedChainFailureLimit));
    }
  }
  if (parameters.get(param::moveEjectionChainEnabled) && hasTracked) {
    for (const auto& [k, slack] : kTrackedChainSizes) {
      target.add(std::make_unique<MoveEjectionChain>(1, *tracked, rate, k, kTrackedChainLinkDelay, k, slack,
                                                     kTrackedChainFailureLimit));
    }
  }
  BasicMoveStructure& basic = structures.basicMoveStructure;
  if (parameters.get(param::moveSetPartitionEnabled) && basic.fixedFields().unitBoolSums().count() > 0) {
    target.add(std::make_unique<MoveSetPartition>(1, basic));
  }
}

}  // namespace vorlan
