// The family of moves on float decisions: the float k-flips at every scale
// of "moveFlipRange", the moves inside float sums, the mortgage, clique and
// propagation moves, the float knapsack and the float bin-packing move.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/ExchangeMoves.h"
#include "localsearch/moves/float/FloatMoves.h"
#include "localsearch/moves/float/FloatPropagationMoves.h"
#include "localsearch/moves/float/FloatSumDirection.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/packing/PackingPartitionMoves.h"
#include "localsearch/moves/Pool.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

// A model without float decisions gets none of these moves, not even the simple flips, which could
// also redraw its boolean and integer decisions.
void MoveFactory::addFloatMoves(Pool& target) const {
  if (dag.kernel().category(KernelCategory::FloatDecisions).count() == 0) return;
  if (parameters.get(param::basicFloatMovesEnabled)) addBasicFloatMoves(target);
}

void MoveFactory::addBasicFloatMoves(Pool& target) const {
  const std::uint32_t rate = targetingRate();
  const std::vector<std::int32_t> flip = parameters.get(param::moveFlipWeights);
  const std::vector<std::int32_t> range = parameters.get(param::moveFlipRange);
  const std::int32_t neighborhoodSize = parameters.get(param::neighborhoodSize);

  BasicMoveStructure& structure = structures.basicMoveStructure;
  TargetingManager& targeting = structures.targeting;
  const BasicMoveFixedFields& fields = structure.fixedFields();
  const KernelDag& kernel = dag.kernel();
  const std::uint64_t floats = kernel.category(KernelCategory::FloatDecisions).count();
  const std::uint64_t decisions = kernel.aggregate(KernelAggregate::Decisions).count();

  // No variant past the end of the weight list, whatever the neighbourhood.
  const std::uint64_t end =
      neighborhoodSize <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(neighborhoodSize), flip.size());
  // Starts at 1 and stops before end, so flip[0] is not read here. With a neighbourhood size of 3
  // and five weights, k takes the values 1 and 2; two divisors then give at most 8 flips.
  for (std::uint64_t k = 1; k < end; ++k) {
    const auto size = static_cast<std::uint32_t>(k);
    for (const std::int32_t divisor : range) {
      // Divisors 1 and 10 give scales 1 and 0.1. The division is done in floating point, since an
      // integer one would turn the second into 0.
      const double scale = 1.0 / static_cast<double>(divisor);
      // The two constructors take the weight and the size in opposite orders. Both are integers,
      // so exchanging them would compile without an error.
      if (floats >= k) {
        target.add(std::make_unique<MoveFloatNormalKFlip>(flip[k], size, rate, structure, targeting, scale));
      }
      // Counts decisions of the whole model; the move itself counts the scalar ones at the
      // optimized level again on each attempt.
      if (decisions >= k) {
        target.add(std::make_unique<MoveFloatSimpleKFlip>(size, flip[k], rate, structure, targeting, scale));
      }
    }
  }

  const std::uint32_t floatSums = fields.floatSums().count();
  // The direction object is optional and is tested before it is dereferenced. When it is there,
  // this block adds seven moves, four of which share it.
  if (floatSums > 0 && structures.floatSumDirection) {
    FloatSumDirection& direction = *structures.floatSumDirection;
    target.add(std::make_unique<MoveFloatIncreaseInSum>(rate, structure, targeting));
    target.add(std::make_unique<MoveFloatExchange>(rate, structure));
    target.add(std::make_unique<MoveFloatBalance>(rate, structure, targeting));
    for (const bool strict : {false, true}) target.add(std::make_unique<MoveFloatMortage>(direction, rate, strict));
    for (const bool strict : {false, true}) target.add(std::make_unique<MoveFloatClique>(direction, rate, strict));
  }
  // The strict and non-strict variants share one propagator, which must outlive them. The second
  // propagation move also needs a comparison listed in doubleComparisons, so the block adds two
  // moves or four.
  if (floats > 0 && structures.floatPropagator) {
    FloatDeltaPropagator& propagator = *structures.floatPropagator;
    for (const bool strict : {false, true}) {
      target.add(std::make_unique<MoveFloatPropagation>(1, propagator, rate, strict));
    }
    if (fields.doubleComparisons().count() > 0) {
      for (const bool strict : {false, true}) {
        target.add(std::make_unique<MoveFloatPropagation2>(1, propagator, rate, strict));
      }
    }
  }
  // Needs a sum from fixedFloatSums, a narrower test than the count of float sums used above.
  if (parameters.get(param::moveKnapsackEnabled) && fields.fixedFloatSums().count() > 0) {
    const std::int32_t size = parameters.get(param::moveKnapsackSize);
    // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    target.add(std::make_unique<MoveFloatKnapsack>(1, structure, static_cast<std::uint32_t>(std::max(size, 0))));
  }
  // This test does not depend on the direction object, so the move can be added even when the
  // block of sum moves above was skipped.
  if (floatSums >= 2) {
    target.add(std::make_unique<MoveFloatBinPacking>(1, structure, parameters.get(param::moveBinPackingSize)));
  }
}

}  // namespace vorlan
