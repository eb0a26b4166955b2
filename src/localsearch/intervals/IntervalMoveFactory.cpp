// The interval family of the move factory: which interval moves a model
// gets, with which weights and targeting rates, in pool order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/intervals/IntervalFamilies.h"
#include "localsearch/intervals/IntervalKMoves.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/intervals/IntervalPresenceMoves.h"
#include "localsearch/intervals/IntervalSwapShareMoves.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace interval_move_factory {

// Some interval decision may change its length: a stretch can move one side
// without the other.
bool hasVariableLength(const KernelDag& kernel) {
  const NodeCategory& intervals = kernel.category(KernelCategory::IntervalDecisions);
  for (std::uint32_t i = 0; i < intervals.count(); ++i) {
    const IntervalDecisionBounds bounds = intervalDecisionBounds(kernel, intervals.at(i));
    // The comparison is strict, so a length range of 5 to 5 counts as fixed and 5 to 6 as
    // variable. A decision without a descriptor gets lengths from 0 to infinity and therefore
    // counts as variable too.
    if (bounds.lengthMax > bounds.lengthMin) return true;
  }
  return false;
}

// A sum each of whose operands reads the length (or the count) of an
// interval decision; an empty sum qualifies.
bool isLengthSum(const KernelDag& kernel, NodeIndex node) {
  if (kernel.kind[node] != kind::kSum) return false;
  for (const NodeIndex operand : kernel.childrenOf(node)) {
    const NodeKind k = kernel.kind[operand];
    if (k != kind::kLength && k != kind::kCount) return false;
    // The child count is tested first because child 0 may only be read when there is one. A length
    // or count of something other than an interval decision disqualifies the whole sum, since part
    // of the total would then lie outside the windows the moves can change.
    if (kernel.nbChildren(operand) == 0 || !kernel.isInterval(kernel.child(operand, 0))) return false;
  }
  return true;
}

// Both the plain and the double forms must be listed: a kind missing here falls to the default,
// and its constraint is then ignored when looking for length sums.
bool isOrderComparison(NodeKind k) noexcept {
  switch (k) {
    case kind::kEq: case kind::kGeq: case kind::kGt: case kind::kLeq: case kind::kLt:
    case kind::kDoubleEq: case kind::kDoubleGeq: case kind::kDoubleGt: case kind::kDoubleLeq: case kind::kDoubleLt:
      return true;
    default:
      return false;
  }
}

// A constraint bounds a total of interval lengths: a share keeps that total
// while it moves length from one interval to another. A neq leaves no total
// to keep.
bool hasLengthSumConstraint(const KernelDag& kernel) {
  for (const NodeIndex constraint : kernel.constraints) {
    if (!isOrderComparison(kernel.kind[constraint])) continue;
    // The sum may stand on either side, as in sum <= 10 or 10 >= sum, so both operands are tried.
    // The minimum keeps the loop within the children of a node that has fewer than two.
    const std::uint32_t operands = std::min<std::uint32_t>(kernel.nbChildren(constraint), 2);
    for (std::uint32_t i = 0; i < operands; ++i) {
      if (isLengthSum(kernel, kernel.child(constraint, i))) return true;
    }
  }
  return false;
}

}  // namespace interval_move_factory

void MoveFactory::addIntervalMoves(Pool& target) const {
  // The null test has to precede the dereference just below; a model without an interval structure
  // gets no interval move at all.
  if (!parameters.get(param::moveIntervalEnabled) || structures.intervalStructure == nullptr) return;
  IntervalMoveStructure& structure = *structures.intervalStructure;
  const KernelDag& kernel = dag.kernel();
  const std::uint64_t intervals = kernel.category(KernelCategory::IntervalDecisions).count();
  if (intervals == 0) return;

  const auto rate = static_cast<std::int32_t>(targetingRate());
  const std::vector<std::int32_t> flip = parameters.get(param::moveFlipWeights);
  const std::int32_t neighborhoodSize = parameters.get(param::neighborhoodSize);
  // Exclusive limit of every k loop below, which also keeps flip[k] in range. With 6 weights and a
  // neighborhood size of 4, end is 4 and k runs over 1, 2, 3; flip[0] is not used. The sign is
  // tested before the cast because -1 would become a huge unsigned value and the minimum would
  // then pick the whole weight list. An end of 0 or 1 leaves the k loops empty, but the moves
  // added outside them still come.
  const std::uint64_t end =
      neighborhoodSize <= 0 ? 0 : std::min<std::uint64_t>(flip.size(), static_cast<std::uint64_t>(neighborhoodSize));

  const bool kFlips = parameters.get(param::moveIntervalKFlipEnabled);
  const bool kSlides = parameters.get(param::moveIntervalKSlideEnabled);
  for (std::uint64_t k = 1; k < end; ++k) {
    const auto size = static_cast<std::uint32_t>(k);
    // A k-move needs k distinct present intervals, so with fewer than k decisions in the model it
    // could never run. Having enough decisions does not mean enough are present during the search;
    // apply checks that again at each attempt.
    if (kFlips && intervals >= k) {
      target.add(std::make_unique<MoveIntervalKFlip>(size, 0, flip[k], rate, structure));
      target.add(std::make_unique<MoveIntervalKFlip>(size, 1, flip[k], rate, structure));
    }
    // Slides stop at k = 4 whatever the neighborhood size, and take a fixed weight of 10 instead
    // of flip[k]. Each size adds the left slide (mode 1) before the right one (mode 0), both with
    // a step of 1.
    if (kSlides && k < 5 && intervals >= k) {
      target.add(std::make_unique<MoveIntervalKSlide>(size, 1, 1, 10, rate, structure));
      target.add(std::make_unique<MoveIntervalKSlide>(size, 1, 0, 10, rate, structure));
    }
  }
  if (parameters.get(param::moveIntervalSwapEnabled) && intervals >= 2) {
    target.add(std::make_unique<MoveIntervalSwap>(8, rate, structure));
  }
  // Pushing against a bound is only worth trying where the targeting says
  // which interval: always targeted.
  if (parameters.get(param::moveIntervalKFlipToBoundEnabled)) {
    target.add(std::make_unique<MoveIntervalKFlipToBound>(1, 1, 8, 100, structure));
    target.add(std::make_unique<MoveIntervalKFlipToBound>(1, 0, 8, 100, structure));
  }
  // A stretch keeps one side and moves the other, so it changes the length; when every length is
  // fixed, each such window would fall outside its bounds. The scan over the decisions runs only
  // if the parameter is on.
  if (parameters.get(param::moveIntervalKStretchEnabled) && interval_move_factory::hasVariableLength(kernel)) {
    for (std::int32_t mode = 0; mode < 4; ++mode) {
      target.add(std::make_unique<MoveIntervalKStretch>(1, mode, 8, rate, structure));
    }
  }
  if (parameters.get(param::moveIntervalShareEnabled) && interval_move_factory::hasLengthSumConstraint(kernel)) {
    // Adds 3 x 4 = 12 moves, all types of one choice before the next choice. The constructor takes
    // type before choice, the reverse of the nesting.
    for (std::int32_t choice = 0; choice < 3; ++choice) {
      for (std::int32_t type = 0; type < 4; ++type) {
        target.add(std::make_unique<MoveIntervalShare>(8, rate, structure, type, choice));
      }
    }
  }

  const IntervalMoveFixedFields& fields = structure.fields();
  if (parameters.get(param::moveIntervalKFlipPresenceEnabled)) {
    // Here the limit is the number of optional intervals, not of all decisions: with 2 optional
    // ones and end = 4, only k = 1 and k = 2 are added.
    for (std::uint64_t k = 1; k < end && fields.nbOptionalIntervals() >= k; ++k) {
      target.add(std::make_unique<MoveIntervalKFlipPresence>(static_cast<std::uint32_t>(k), flip[k], rate, structure));
    }
  }
  const bool hasAlternatives = structure.nbAlternativeFamilies() > 0;
  if (parameters.get(param::moveIntervalKSwapAlternativeEnabled) && hasAlternatives) {
    for (std::uint64_t k = 1; k < end; ++k) {
      // Size k needs an alternative size of at least 2k and an upper bound of at least k. Both
      // demands grow with k, so the first failure ends the loop. With a largest size of 5 and a
      // largest bound of 1, k = 1 passes (5 >= 2, 1 >= 1) and k = 2 stops on the bound (5 >= 4,
      // but 1 < 2).
      if (structure.maxAlternativeSize() < 2 * k) break;
      if (structure.maxAlternativeUpperBound() < static_cast<double>(k)) break;
      target.add(std::make_unique<MoveIntervalKSwapAlternative>(static_cast<std::uint32_t>(k), flip[k], structure));
    }
  }
  if (parameters.get(param::moveIntervalKFlipAlternativeEnabled) && hasAlternatives) {
    // Only the size limits k here, so the same largest size of 5 admits k up to 5. Like the swap
    // above, this move is given no targeting rate.
    for (std::uint64_t k = 1; k < end && structure.maxAlternativeSize() >= k; ++k) {
      target.add(std::make_unique<MoveIntervalKFlipAlternative>(static_cast<std::uint32_t>(k), flip[k], structure));
    }
  }
}

}  // namespace vorlan
