// How the set and list moves choose the collections they work on: random
// draws, or the targeting manager's proposals, from the candidate slots of
// the collection move structure, remembering every collection picked for
// the current move so that a move never picks one twice.
//
// Every pick is bounded: at most 5 random tries, one pass over the allowed
// list, or at most 300 members of a family. A collection is free when the
// picker has not activated it in the current move and the move structure's
// closed mask does not hold it; it is allowed when the allowed list is empty
// or lists it. Draws use the search's generator: draw(n) consumes a step
// only for n >= 2.
//
// Slot index = 3 * linkage + sizeKind over the move structure's set slots
// (current set slot) and list slots (current list slot): linkage 0 any,
// 1 linked, 2 standalone; sizeKind 0 any, 1 variable, 2 fixed.
//
// A move resets the picker (reset), sets linkage, sizeKind, targeted and
// allowed as it needs, calls picks, and reads `picked` afterwards. The
// picker belongs to one move structure of one search thread.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class TargetingManager;
struct CandidateSlot;

class CollectionCandidatePicker {
public:
  static constexpr std::uint32_t kNoMaxSize = 4294967295u;
  static constexpr std::int64_t kNoTargetValue = std::numeric_limits<std::int64_t>::min();

  // Stores the references; `structure` is the owner. Call resize once the
  // owner knows the number of collection decisions.
  CollectionCandidatePicker(RandomGenerator& random, CollectionVarMoveStructure& structure,
                            const CollectionVarFixedFields& fixedFields, TargetingManager* targeting)
      : rng_(&random), structure_(&structure), fixedFields_(&fixedFields), targeting_(targeting) {}

  // One entry per collection decision, identity order, none active.
  void resize(std::uint32_t nbCollections);
  // The start of every move: target value to kNoTargetValue, sizeKind and
  // linkage 0, targeted off, the active prefix and `picked` emptied. The
  // allowed list is left to the move.
  void reset();

  std::uint32_t sizeKind = 0;
  std::uint32_t linkage = 0;
  bool targeted = false;
  std::vector<NodeIndex> allowed;
  std::vector<NodeIndex> picked;
  std::int64_t targetValue = kNoTargetValue;

  // Appends the collection to `picked` and makes it active (once).
  void activate(NodeIndex collection);
  // Whether the collection is free (not active, not closed).
  bool isFree(NodeIndex collection) const noexcept;
  bool isAllowed(NodeIndex collection) const noexcept;

  const CandidateSlot& currentSetSlot() const noexcept;
  const CandidateSlot& currentListSlot() const noexcept;

  // Slot picks (the slot is one of the owner's set or list slots).
  bool pickForSlot(const CandidateSlot& slot);
  bool pickNonEmpty(const CandidateSlot& slot);
  bool pickEmpty(const CandidateSlot& slot);
  bool pickTargeted(const CandidateSlot& slot);
  bool pickTargetedNonEmpty(const CandidateSlot& slot, std::uint64_t minSize, std::uint64_t maxSize);
  bool pickTargetedEmpty(const CandidateSlot& slot);
  // On the current set slot: a non-empty collection (targeted first).
  bool hasCandidate();
  // The same on the current list slot.
  bool hasCandidateInGroup();
  bool pickEmptyList();
  bool pickListBySize(std::uint64_t minSize, std::uint64_t maxSize);
  bool pickForValue(std::int64_t node, const CandidateSlot& slot);
  bool pickEmptyForValue(std::int64_t node, const CandidateSlot& slot);

  // Families.
  //
  // A random linking family (the family operand of a partition, disjoint or
  // cover node of the collection's rows), -1 when standalone.
  std::int64_t pickLinkingFamily(NodeIndex collection);
  std::int64_t pickFromFirstList(NodeIndex collection);
  std::int64_t pickFromThirdList(NodeIndex collection);
  // A uniform draw over the collection families; the model must hold one.
  NodeIndex pickRandomFamily();
  // A scan of at most 300 of the family's collections from a random start.
  std::int64_t pickFromNeighbors(NodeIndex family, const CandidateSlot& slot, std::span<const NodeIndex> exclude,
                                 std::uint32_t minSize);
  // A scan of the window of the family's order record around `around`.
  std::int64_t pickNearInFamily(NodeIndex family, const CandidateSlot& slot, std::int64_t around,
                                std::span<const NodeIndex> exclude, std::uint32_t minSize);
  // Whether to take the near pick this time (at most half of the time).
  bool useNearPick(NodeIndex family);

  // Combinations: true after activating what they picked.
  bool pickNeighbor(NodeIndex collection, const CandidateSlot& slot, std::span<const NodeIndex> exclude,
                    std::uint32_t minSize);
  bool pickNearNeighbor(NodeIndex collection, const CandidateSlot& slot, std::span<const NodeIndex> exclude,
                        std::uint32_t minSize);
  bool pickListNeighbor(NodeIndex collection, std::uint32_t minSize);
  bool pickSetNeighbor(NodeIndex collection);
  bool pickSizedSetNeighbor(NodeIndex collection, std::uint32_t minSize);
  bool pickNearSetNeighbor(NodeIndex collection, std::uint32_t minSize);
  bool pickInFamily(std::int64_t family, std::span<const NodeIndex> exclude, std::uint32_t minSize);
  bool pickSetNeighborPreferNear(NodeIndex collection, std::uint32_t minSize);
  bool pickInFamilyPreferNear(std::int64_t family, std::int64_t around, std::span<const NodeIndex> exclude,
                              std::uint32_t minSize);
  bool pickNeighborPreferNear(NodeIndex collection, std::span<const NodeIndex> exclude, std::uint32_t minSize);
  // A collection of `group` other than `collection`, drawn as by
  // pickNeighborPreferNear with the allowed list restricted to the group
  // (restored afterwards).
  bool pickInGroup(NodeIndex collection, std::span<const std::uint32_t> group);

  RandomGenerator& random() const noexcept { return *rng_; }

private:
  // A part of a slot: all its member indices, the non-empty members (the
  // active prefix of the permutation) or the empty ones (the rest).
  enum class SlotPart { Whole, NonEmpty, Empty };

  static std::uint32_t partSize(const CandidateSlot& slot, SlotPart part) noexcept;
  static bool inPart(const CandidateSlot& slot, SlotPart part, NodeIndex collection) noexcept;
  std::uint32_t drawInPart(const CandidateSlot& slot, SlotPart part);
  // Up to 5 random draws from the part; activates the first free collection
  // that `accept` takes.
  template <class Accept>
  bool drawFromPart(const CandidateSlot& slot, SlotPart part, Accept accept);
  // Random draws from the part when the allowed list is empty, else one pass
  // over the allowed list from a random start.
  bool pickFromPart(const CandidateSlot& slot, SlotPart part);
  // The targeting manager's first free, allowed proposal in the part that
  // `accept` takes.
  template <class Accept>
  bool pickTargetedInPart(const CandidateSlot& slot, SlotPart part, Accept accept);
  // Random draws from the part of collections that are allowed and hold a
  // parent `node`.
  bool pickForValueInPart(std::int64_t node, const CandidateSlot& slot, SlotPart part);
  bool sizeWithin(NodeIndex collection, std::uint64_t minSize, std::uint64_t maxSize) const;

  RandomGenerator* rng_;
  CollectionVarMoveStructure* structure_;
  const CollectionVarFixedFields* fixedFields_;
  TargetingManager* targeting_;
  IndexedPermutation active_;  // over collection positions
};

}  // namespace vorlan
