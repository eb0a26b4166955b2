// The ejection chain over one packing group: the collections of a packing
// weight function are bins with capacities, their values items with
// weights. An item leaves a collection and enters a receiving collection;
// when the receiver overflows, one of its own items is ejected in turn, and
// so on, until an item lands in a collection with room, the chain closes on
// its first collection or reaches its length limit.
//
// Works on set decisions (kind 0) or list decisions (kind 1). Receivers are
// drawn at random (first fit, else any acceptable collection), or, for
// lists in the neighbour mode, among the collections holding the item's
// nearest neighbours under the list's distance. Items of lists enter at
// their best position when the list has a distance, else at a random one.
// A value of a detected value group travels with the members of its group
// that its collection holds.
//
// All choices are made while the chain is built: apply returns false
// before touching anything, and writes the steps only once the chain is
// complete. It never commits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class AbstractCollectionPackingUtils;
class CollectionPackingStructure;
template <class T>
class CollectionPackingUtils;

// One collection of the chain (by its index in the packing group), the
// values that enter it and those that leave it.
struct WeightChainStep {
  std::uint32_t position = 0;
  std::vector<std::uint32_t> arriving;
  std::vector<std::uint32_t> leaving;
};

class MoveCollectionEjectionChainWeight final : public Move {
public:
  static constexpr std::int32_t kSets = 0;
  static constexpr std::int32_t kLists = 1;
  static constexpr std::int32_t kRandomReceivers = 0;
  static constexpr std::int32_t kNeighborReceivers = 1;
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  static constexpr std::uint32_t kBestInsertionLimit = 100;

  // `packing` must outlive the move; the Dag and the generator are those
  // of its collection move structure. `size`: the chain length limit;
  // `kind`: kSets or kLists; `receiverMode`: kRandomReceivers or
  // kNeighborReceivers.
  MoveCollectionEjectionChainWeight(std::string name, int weight, std::uint32_t size, std::int32_t kind,
                                    CollectionPackingStructure& packing, std::int32_t receiverMode);

  bool apply(HeuristicPulsar* pulsar) override;

  // Whether the move can act on the packing structure's model for the kind.
  static bool canEjectByWeight(const CollectionPackingStructure& packing, std::int32_t kind);

  const std::vector<WeightChainStep>& chain() const noexcept { return chain_; }
  std::uint32_t size() const noexcept { return size_; }
  std::int32_t kindOfCollections() const noexcept { return kind_; }
  std::int32_t receiverMode() const noexcept { return receiverMode_; }
  // The chain's minimum length before it may end on a collection with room.
  std::uint32_t minLength() const noexcept;

private:
  template <class T>
  bool run(CollectionPackingUtils<T>& group, HeuristicPulsar* pulsar);
  template <class T>
  struct Run;

  void applySetStep(AbstractCollectionPackingUtils& group, const WeightChainStep& step);
  void applyListStep(AbstractCollectionPackingUtils& group, const WeightChainStep& step, HeuristicPulsar* pulsar);

  CollectionPackingStructure* packing_;
  std::uint32_t size_;
  std::int32_t kind_;
  std::vector<WeightChainStep> chain_;
  std::int32_t receiverMode_;
};

// The move with the factory's arguments in its constructor's order.
std::unique_ptr<MoveCollectionEjectionChainWeight> buildMoveCollectionEjectionChainWeight(
    std::string name, int weight, std::uint32_t size, std::int32_t kind, CollectionPackingStructure& packing,
    std::int32_t receiverMode);

}  // namespace vorlan
