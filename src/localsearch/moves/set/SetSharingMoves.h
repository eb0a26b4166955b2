// The sharing moves rebalance the load between two bins of one packing
// utility (a set family whose values are items with weights and whose sets
// are bins with capacities):
//
// - MoveSetSharing exchanges `give` random items of the heavier bin for
//   `take` random items of the lighter one, when the lighter bin has room
//   for the weight it gains (never more than it loses).
// - MoveSetSharingSplit moves from the heavier bin items (whole value
//   groups) whose total weight comes as close as possible to half the load
//   difference without exceeding it, nor the lighter bin's free room.
//
// Both draw a utility of the set family groups with at least two
// collections; their changes go through the Dag and are never committed
// here. A refusal returns false; the caller rolls back what was changed.
//
// The helpers of namespace packing_moves are shared with the change-making
// moves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionPackingTargeter;

namespace packing_moves {

// A uniformly drawn set utility of family groups 0 to 5 holding at least
// two collections; null when the draw finds none or a single collection.
AbstractCollectionPackingUtils* drawMultiCollectionUtility(CollectionPackingStructure& packing);

// Weight arithmetic of both weight types: integer weights follow the
// kernel's special values (INT64_MIN undefined, INT64_MAX and INT64_MIN + 1
// the infinities), double weights are plain.
long long addWeights(long long a, long long b) noexcept;
double addWeights(double a, double b) noexcept;
long long subtractWeights(long long a, long long b) noexcept;
double subtractWeights(double a, double b) noexcept;
bool isUndefinedWeight(long long a) noexcept;
bool isUndefinedWeight(double a) noexcept;
// Integers: a > b. Doubles: a > b and the two differ by more than the
// relative tolerance 2e-6 * max(1, |a|, |b|).
bool exceeds(long long a, long long b) noexcept;
bool exceeds(double a, double b) noexcept;

// The sum of the weights of `values` in the weight arithmetic above.
template <class T>
T totalWeight(const CollectionPackingUtils<T>& utils, std::span<const std::uint32_t> values) {
  T total = 0;
  for (const std::uint32_t v : values) total = addWeights(total, utils.weight(v));
  return total;
}

// Takes every value out of set `from` and puts it into set `to` (when
// absent there), through the Dag's set edits.
void transferItems(Dag& dag, NodeIndex from, NodeIndex to, std::span<const std::uint32_t> values);

}  // namespace packing_moves

// Exchanges `give` items of the heavier of two bins of a utility for
// `take` items of the lighter one. The first bin is the targeter's, the
// second one related to it (or random). With value groups the items bring
// their groups along, and lists of different lengths need two
// variable-size bins.
class MoveSetSharing final : public Move {
public:
  // `packing` and `targeter` must outlive the move.
  MoveSetSharing(std::string name, int weight, std::int32_t give, std::int32_t take,
                 CollectionPackingStructure& packing, CollectionPackingTargeter& targeter);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  template <class T>
  bool applyTyped(CollectionPackingUtils<T>& utils);

  std::int32_t give_;
  std::int32_t take_;
  CollectionPackingStructure* packing_;
  CollectionPackingTargeter* targeter_;
  std::vector<std::uint32_t> given_;  // sampled members of the heavier bin
  std::vector<std::uint32_t> taken_;  // sampled members of the lighter bin
  std::vector<std::uint32_t> leaving_;
  std::vector<std::uint32_t> returning_;
};

// Moves from the most loaded bin to a related (or random) one the blocks
// whose total weight best approaches half the load difference from below.
// Both bins must be open and of variable size.
class MoveSetSharingSplit final : public Move {
public:
  // At most `maxBlocks` blocks enter the subset search. `packing` must
  // outlive the move.
  MoveSetSharingSplit(int weight, std::int32_t maxBlocks, CollectionPackingStructure& packing);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  template <class T>
  bool applyTyped(CollectionPackingUtils<T>& utils);

  std::int32_t maxBlocks_;
  CollectionPackingStructure* packing_;
  std::vector<std::uint32_t> candidates_;
  std::vector<std::uint32_t> chosen_;
};

}  // namespace vorlan
