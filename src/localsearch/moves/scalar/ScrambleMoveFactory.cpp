// The factory's roll, scramble and mirror moves over windows of sums of
// booleans fixed to one, one group of variants per window size k.
#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/BoolChainMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

// Sizes grow from 2 to neighborhoodSize - 1, and a kind of move is added for a size only if its
// switch is on and its weight list reaches index k. The lists are indexed by k itself, so entries
// 0 and 1 are never read, and a list of five weights serves k = 2, 3 and 4.
void MoveFactory::addScrambleMoves(Pool& target) const {
  const std::uint32_t rate = targetingRate();
  const std::vector<std::int32_t> roll = parameters.get(param::moveRollWeights);
  const std::vector<std::int32_t> scramble = parameters.get(param::moveScrambleWeights);
  const std::vector<std::int32_t> mirror = parameters.get(param::moveMirrorWeights);
  const std::int32_t neighborhoodSize = parameters.get(param::neighborhoodSize);

  BasicMoveStructure& structure = structures.basicMoveStructure;
  TargetingManager& targeting = structures.targeting;
  const std::uint64_t unitSums = structure.fixedFields().unitBoolSums().count();
  const auto has = [](const std::vector<std::int32_t>& weights, std::uint64_t k) { return k < weights.size(); };

  for (std::int64_t i = 2; i < neighborhoodSize; ++i) {
    const auto k = static_cast<std::uint32_t>(i);
    // A window of k needs k such sums, and sizes only grow, so the first size that does not fit
    // ends the loop.
    if (unitSums < k) break;
    for (const std::uint32_t step : {1u, 2u, 3u}) {
      // The window must be at least twice the step: k = 5 gets steps 1 and 2, and step 3 starts at
      // k = 6.
      if (k >= 2 * step && parameters.get(param::moveRollEnabled) && has(roll, k)) {
        target.add(std::make_unique<MoveKRoll>(k, k, step, roll[k], rate, structure, targeting));
      }
    }
    if (k >= 4 && parameters.get(param::moveScrambleEnabled) && has(scramble, k)) {
      target.add(std::make_unique<MoveKScramble>(k, scramble[k], rate, structure, targeting));
    }
    if (parameters.get(param::moveMirrorEnabled) && has(mirror, k)) {
      target.add(std::make_unique<MoveKMirror>(k, k, mirror[k], rate, structure, targeting));
    }
  }
}

}  // namespace vorlan
