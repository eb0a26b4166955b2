// The presence-chain family of the move factory: which moves the chains of
// optional intervals get, in pool order. The chains come in three groups:
// those whose occurrences may change length, those of equal fixed lengths,
// and the others; the rows read the sizes of the groups.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "localsearch/intervals/IntervalFamilies.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/intervals/PresenceChainMoves.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

// Each row is gated by the groups its moves draw from, so a move without a chain to work on stays
// out of the pool. One variable-length chain alone yields 21 moves, two yield 38, and a single
// chain of the third group yields just the two presence flips.
void MoveFactory::addPresenceChainMoves(Pool& target) const {
  if (!parameters.get(param::movePresenceChainEnabled)) return;
  if (dag.kernel().category(KernelCategory::IntervalDecisions).count() == 0) return;
  // Has to precede the dereference on the next line; a model without the interval structure gets
  // no chain moves.
  if (structures.intervalStructure == nullptr) return;
  IntervalMoveStructure& s = *structures.intervalStructure;
  const IntervalMoveFixedFields& fields = s.fields();
  if (fields.nbOptionalIntervals() == 0) return;
  const std::size_t p1 = fields.variableLengthChains().size();
  const std::size_t p2 = fields.uniformLengthChains().size();
  const std::size_t p3 = fields.otherChains().size();
  constexpr int kWeight = 100;
  const auto add = [&](std::unique_ptr<Move> move) { target.add(std::move(move)); };

  // Insert and remove pick from the variable-length and uniform-length groups together, so either
  // one suffices. Sides 0, 1 and 2 are left, right and random.
  if (p1 + p2 > 0) {
    for (const std::int32_t side : {0, 1, 2}) add(std::make_unique<MovePresenceChainInsert>(kWeight, s, side));
    add(std::make_unique<MovePresenceChainRemove>(kWeight, s));
  }
  // Flips draw from the chains of all groups: mode 0 drops the last present interval, mode 1 adds
  // one after it.
  if (p1 + p2 + p3 > 0) {
    for (const std::int32_t mode : {0, 1}) add(std::make_unique<MovePresenceChainFlipPresence>(kWeight, s, mode));
  }
  // Counts chains across groups, so one chain in each of two groups is enough.
  if (p1 + p2 + p3 > 1) add(std::make_unique<MovePresenceChainSwapPresence>(kWeight, s));
  if (p1 > 0) {
    add(std::make_unique<MovePresenceChainSplit>(kWeight, s));
    add(std::make_unique<MovePresenceChainSlide>(kWeight, s));
    for (const std::int32_t mode : {0, 1}) add(std::make_unique<MovePresenceChainChangeStart>(kWeight, s, mode));
  }
  // From here on, a row that needs a second variable-length chain tests p1 > 1, as there is no
  // partner to draw otherwise.
  if (p1 > 1) {
    for (const std::int32_t mode : {0, 1}) add(std::make_unique<MovePresenceChainSplitSwitch>(kWeight, s, mode));
  }
  if (p1 > 0) {
    // The nesting fixes the pool order: right changes slowest, so both pop variants of the left
    // side come first.
    for (const bool right : {false, true}) {
      for (const bool pop : {false, true}) add(std::make_unique<MovePresenceChainResourceSpan>(kWeight, s, right, pop));
    }
    for (const std::uint32_t window : {3u, 4u, 5u, 6u}) {
      add(std::make_unique<MovePresenceChainSmallWindowFlip>(kWeight, s, window));
    }
    // Merging draws its chain from the variable-length group. Sides 0, 1 and 2 keep the left end,
    // the right end, or the full span of the pair.
    for (const std::int32_t side : {0, 1, 2}) add(std::make_unique<MovePresenceChainMerge>(kWeight, s, side));
  }
  if (p1 > 1) {
    for (const std::int32_t mode : {0, 1}) add(std::make_unique<MovePresenceChainClearResource>(kWeight, s, mode));
    // Size 0 small, 1 random; side 0 left, 1 right.
    for (const auto& [size, side] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
      add(std::make_unique<MovePresenceChainShift>(kWeight, s, size, side));
    }
    add(std::make_unique<MovePresenceChainSwapResource>(kWeight, s));
    for (const std::int32_t mode : {0, 1, 2}) add(std::make_unique<MovePresenceChainSwitchResource>(kWeight, s, mode));
    for (const std::uint32_t k : {2u, 3u, 4u, 5u}) add(std::make_unique<MovePresenceChainSwapDuration>(kWeight, s, k));
  }
}

}  // namespace vorlan
