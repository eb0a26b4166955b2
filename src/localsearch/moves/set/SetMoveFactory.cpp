// The factory operations of the moves on set decisions: which set moves a
// task gets, in which order, under which parameters and model conditions.
// The model conditions count categories over all their members, whatever
// their priority level; the relocation, addition, removal and replacement
// guards are the collection structure record's own.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ElementArrayRegistry.h"
#include "localsearch/collections/groups/SetClusterHelpers.h"
#include "localsearch/collections/patterns/IntersectionSelector.h"
#include "localsearch/collections/packing/PackingTargeters.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/packing/CapacityExchangeMoves.h"
#include "localsearch/moves/packing/CollectionEjectionChainWeight.h"
#include "localsearch/moves/scalar/ImplicationMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/packing/PackingChangeMoves.h"
#include "localsearch/moves/packing/PackingTargetMoves.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/set/SetChainMoves.h"
#include "localsearch/moves/set/SetClusterMoves.h"
#include "localsearch/moves/set/SetClusteringMoves.h"
#include "localsearch/moves/set/SetFamilyGroupMoves.h"
#include "localsearch/moves/set/SetGaugeMoves.h"
#include "localsearch/moves/set/SetGroupEqualMoves.h"
#include "localsearch/moves/set/SetIntersectionMoves.h"
#include "localsearch/moves/set/SetMoves.h"
#include "localsearch/moves/set/SetNearestNeighborMoves.h"
#include "localsearch/moves/packing/SetPackingMoves.h"
#include "localsearch/moves/packing/SetPrecedencePackingMoves.h"
#include "localsearch/moves/set/SetReplaceMoves.h"
#include "localsearch/moves/set/SetSharingMoves.h"
#include "localsearch/moves/set/SetTransferMoves.h"
#include "localsearch/moves/set/SetTypeMoves.h"
#include "localsearch/moves/SequenceBuilders.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// The model counts the set-move guards read.
struct SetMoveCounts {
  std::uint64_t sets = 0;              // set decisions
  std::uint64_t linkedSets = 0;        // under a partition, disjoint or cover node
  std::uint64_t collectionLinks = 0;   // partition, disjoint and cover nodes
  std::uint64_t exchangeRows = 0;      // rows of the record's exchange table
  std::uint64_t covers = 0;            // cover nodes
  bool emptiableSet = false;           // some set decision holds no required value
};

// Most counts are read off directly; only emptiableSet needs a scan, which stops at the first set
// that has no required value.
SetMoveCounts setMoveCountsOf(const KernelDag& kernel, const CollectionVarFixedFields& fields) {
  SetMoveCounts counts;
  counts.sets = kernel.category(KernelCategory::SetDecisions).count();
  counts.linkedSets = fields.linkedSets.count();
  counts.collectionLinks = kernel.aggregate(KernelAggregate::CollectionConstraints).count();
  counts.exchangeRows = fields.exchangeTable().size();
  counts.covers = kernel.category(KernelCategory::Covers).count();
  const Category& sets = kernel.category(KernelCategory::SetDecisions);
  for (std::uint32_t i = 0; i < sets.count() && !counts.emptiableSet; ++i) {
    // Starts at false, so a set without any fixed-value entry counts as emptiable, and so does one
    // whose entries are all not required.
    bool required = false;
    for (const CollectionVarFixedFields::FixedValueEntry& entry : fields.fixedValueEntries(sets.at(i))) {
      required = required || entry.required;
    }
    counts.emptiableSet = !required;
  }
  return counts;
}

}  // namespace

// Each block is guarded twice, by a parameter that switches the family on or by the presence of a
// helper structure, and by a condition on the model. The order of the push_back calls is the order
// of the result, which addSequenceMoves keeps when it fills the pool. Moves such as the
// intersection ones keep a pointer to the collection structure, so `structures` must outlive what
// is returned.
std::vector<std::unique_ptr<Move>> MoveFactory::buildSetMoves() const {
  std::vector<std::unique_ptr<Move>> moves;
  CollectionVarMoveStructure* structure = structures.collectionMoveStructure.get();
  const KernelDag& kernel = dag.kernel();
  // Has to come before fixedFields() below, which reads through the structure. A model without set
  // decisions gets an empty list.
  if (structure == nullptr || kernel.category(KernelCategory::SetDecisions).count() == 0) return moves;
  const std::uint32_t rate = targetingRate();
  // The default weight of the set moves. The type moves read their own weight parameters and the
  // ejection chains pass a literal 10, so changing this parameter leaves those as they are.
  const std::int32_t weight = parameters.get(param::moveSetDefaultUtilRate);
  const CollectionVarFixedFields& fields = structure->fixedFields();
  const SetMoveCounts counts = setMoveCountsOf(kernel, fields);
  // May be null when the model has no packing structure to offer; each use below is therefore
  // preceded by a null test, directly or through an enclosing condition.
  CollectionPackingStructure* packing = structures.collectionPacking.get();

  if (parameters.get(param::moveSetBasicEnabled)) {
    for (std::int32_t k = 1; k <= 4; ++k) {
      // The guard does not depend on k, so the four sizes are built together or not at all. The
      // removal loop below works the same way.
      if (!fields.canAdd()) continue;
      moves.push_back(std::make_unique<MoveSetAdd>("MoveSetAdd" + std::to_string(k), weight, rate, k, *structure));
    }
    for (std::int32_t k = 1; k <= 2; ++k) {
      if (!fields.canRemove()) continue;
      moves.push_back(
          std::make_unique<MoveSetRemove>("MoveSetRemove" + std::to_string(k), weight, rate, k, *structure));
    }
    // Here the guard does depend on the pair, so some shapes may be built without the others. The
    // digits in the name are removed then added: MoveSetReplace12 takes one value out and puts two
    // in.
    for (const auto& [removeCount, addCount] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}, std::pair{2, 2}}) {
      if (!fields.canReplace(removeCount, addCount)) continue;
      moves.push_back(std::make_unique<MoveSetReplace>(
          "MoveSetReplace" + std::to_string(removeCount) + std::to_string(addCount), weight, rate, removeCount,
          addCount, *structure));
    }
    // k is the number of addable values drawn and 40 the most groups the exact size search may
    // combine. The model condition ignores k, so both moves appear or neither does.
    for (std::int32_t k = 1; k <= 2; ++k) {
      if (!GroupEqualChecks::canReplace(kernel, fields)) continue;
      moves.push_back(std::make_unique<MoveSetGroupEqualReplace>("MoveSetGroupEqualReplace" + std::to_string(k), weight,
                                                                 rate, k, 40, *structure));
    }
    // Sharing and splitting needs two sets that may hold the same value at once, hence a cover
    // node and not just any linking node.
    if (counts.sets > 1 && counts.covers > 0) {
      moves.push_back(std::make_unique<MoveSetShareAndSplit>(weight, rate, *structure));
    }
  }

  // Ejection chains through the bins of a packing group; the set instances
  // keep the list-style names under which they were always known.
  if (parameters.get(param::moveCollectionEjectionChainWeightEnabled) && packing != nullptr &&
      MoveCollectionEjectionChainWeight::canEjectByWeight(*packing, MoveCollectionEjectionChainWeight::kSets)) {
    using Chain = MoveCollectionEjectionChainWeight;
    for (const std::uint32_t length : {4u, 10u}) {
      const std::string name = "MoveListEjectionChainWeight_" + std::to_string(length);
      moves.push_back(
          buildMoveCollectionEjectionChainWeight(name, 10, length, Chain::kSets, *packing, Chain::kRandomReceivers));
    }
  }

  // The moves on whole element types, one per type selector that can
  // choose in this model (-u single, -m multiple, -a all).
  const std::pair<TypeSelector*, const char*> typeSelectors[] = {
      {structures.singleTypeSelector.get(), "-u"},
      {structures.multipleTypeSelector.get(), "-m"},
      {structures.allTypeSelector.get(), "-a"}};
  if (parameters.get(param::moveSetSwapTypeEnabled) && MoveSetSwapType::isApplicable(*structure)) {
    const std::int32_t typeWeight = parameters.get(param::moveSetSwapTypeWeight);
    for (const auto& [selector, suffix] : typeSelectors) {
      if (selector == nullptr || !selector->isApplicable()) continue;
      // Four shapes for each usable selector, so twelve moves at most. The pair (0, 2) with the
      // first selector gives MoveSetSwapType02-u.
      for (const auto& [x, y] : {std::pair{0u, 1u}, std::pair{0u, 2u}, std::pair{1u, 1u}, std::pair{1u, 2u}}) {
        moves.push_back(std::make_unique<MoveSetSwapType>(
            "MoveSetSwapType" + std::to_string(x) + std::to_string(y) + suffix, typeWeight, rate, x, y, *structure,
            *selector));
      }
    }
  }
  if (parameters.get(param::moveSetRemoveTypeEnabled) && MoveSetRemoveType::isApplicable(*structure)) {
    const std::int32_t typeWeight = parameters.get(param::moveSetRemoveTypeWeight);
    for (const auto& [selector, suffix] : typeSelectors) {
      if (selector == nullptr || !selector->isApplicable()) continue;
      moves.push_back(std::make_unique<MoveSetRemoveType>(std::string("MoveSetRemoveType1") + suffix, typeWeight,
                                                          rate, 1, *structure, *selector));
    }
  }
  if (parameters.get(param::moveSetClearTypeEnabled) && MoveSetClearType::isApplicable(*structure)) {
    const std::int32_t typeWeight = parameters.get(param::moveSetClearTypeWeight);
    for (const auto& [selector, suffix] : typeSelectors) {
      if (selector == nullptr || !selector->isApplicable()) continue;
      moves.push_back(std::make_unique<MoveSetClearType>(std::string("MoveSetClearType") + suffix, typeWeight,
                                                         *structure, *selector));
    }
  }

  if (parameters.get(param::moveSetRelocateSwapEnabled)) {
    // The guard sits inside the helper, so a shape the model does not allow is dropped silently
    // and callers can list every shape they want.
    const auto interSet = [&](std::string name, std::int32_t give, std::int32_t take) {
      if (!fields.canRelocate(give, take)) return;
      moves.push_back(std::make_unique<MoveKLInterSet>(std::move(name), weight, rate, give, take, *structure));
    };
    // Each size is offered in both directions: size 2 gives MoveSetRelocate20, which gives two
    // values and takes none, and MoveSetRelocate02, the reverse. A maxRelocateSize of 0 builds no
    // relocation but leaves the swaps below.
    for (std::int32_t i = 1; i <= parameters.get(param::maxRelocateSize); ++i) {
      interSet("MoveSetRelocate" + std::to_string(i) + "0", i, 0);
      interSet("MoveSetRelocate0" + std::to_string(i), 0, i);
    }
    interSet("MoveSetSwap11", 1, 1);
    interSet("MoveSetSwap21", 2, 1);
    interSet("MoveSetSwap22", 2, 2);
    // Three sizes under one condition that ignores k: here k counts the members of the first set
    // that are drawn to leave, along with their groups.
    for (std::int32_t k = 1; k <= 3; ++k) {
      if (!GroupEqualChecks::canExchange(kernel, fields)) continue;
      moves.push_back(std::make_unique<MoveSetGroupEqualExchange>("MoveSetGroupEqualExchange" + std::to_string(k),
                                                                  weight, rate, k, 40, *structure));
    }
    if (packing != nullptr && packing->hasCoveringGroup()) {
      moves.push_back(std::make_unique<MoveCapacityTargetRelocate>(weight, *packing));
    }
    // Unlike interSet, this helper has no guard and dereferences packing, so it may only be called
    // behind a null test and the matching hasCoveringGroupFor.
    const auto capacityInterSet = [&](std::string name, std::uint32_t give, std::uint32_t take) {
      moves.push_back(std::make_unique<MoveKLCapacityInterSet>(std::move(name), weight, give, take, *packing));
    };
    if (packing != nullptr && packing->hasCoveringGroupFor(1, 1)) capacityInterSet("Move11CapacityInterSet", 1, 1);
    // One test on (1, 2) admits both mirrored moves: one given for two taken, and two given for
    // one taken.
    if (packing != nullptr && packing->hasCoveringGroupFor(1, 2)) {
      capacityInterSet("Move12CapacityInterSet", 1, 2);
      capacityInterSet("Move21CapacityInterSet", 2, 1);
    }
    if (packing != nullptr && packing->hasCoveringGroupFor(2, 2)) capacityInterSet("Move22CapacityInterSet", 2, 2);
    if (packing != nullptr && packing->canTarget()) {
      addTargetInterSetMoves(moves, weight, *packing);
    }
  }

  if (parameters.get(param::moveSetExchangeEnabled)) {
    // An exchange needs two different sets, a node that links sets, and at least two rows in the
    // exchange table.
    if (counts.sets > 1 && counts.collectionLinks > 0 && counts.exchangeRows >= 2) {
      moves.push_back(std::make_unique<MoveSetExchange>(weight, rate, *structure, *structures.occurrenceTracker));
    }
    // Same conditions plus one: a set holding a required value cannot be emptied, so some set must
    // be free of required values.
    if (counts.sets > 1 && counts.collectionLinks > 0 && counts.exchangeRows >= 2 && counts.emptiableSet) {
      moves.push_back(
          std::make_unique<MoveSetTransferToEmpty>(weight, rate, *structure, *structures.occurrenceTracker));
    }
    if (packing != nullptr && packing->canTarget()) {
      moves.push_back(std::make_unique<MoveTargetSetExchange>(weight, *packing));
    }
    if (packing != nullptr && packing->hasCoveringGroup()) {
      // The name carries the close count then the open count: the pair (2, 1) becomes
      // Move21CapacitySetExchange. All six share the covering-group condition, whatever their
      // counts.
      for (const auto& [closeCount, openCount] : {std::pair{1u, 0u}, std::pair{0u, 1u}, std::pair{1u, 1u},
                                                  std::pair{2u, 2u}, std::pair{2u, 1u}, std::pair{1u, 2u}}) {
        moves.push_back(std::make_unique<MoveKLCapacitySetExchange>(
            "Move" + std::to_string(closeCount) + std::to_string(openCount) + "CapacitySetExchange", weight, *packing,
            closeCount, openCount));
      }
    }
  }

  if (parameters.get(param::moveSetCycleEnabled)) {
    for (const std::uint32_t k : {3u, 4u}) {
      // A cycle visits k sets, so there must be that many linked ones. With three linked sets the
      // cycle of 3 is built and that of 4 is not.
      if (counts.linkedSets >= k && counts.collectionLinks > 0 && counts.sets >= k) {
        moves.push_back(std::make_unique<MoveSetCycleK>("MoveSetCycle" + std::to_string(k) + "-1", weight, k, 1,
                                                        *structure));
      }
    }
    for (const std::uint32_t k : {3u, 4u}) {
      // This condition depends on k, so it is asked again for each length. The arguments 1 and 20
      // are the values drawn per set and the most groups per search, a tighter bound than the 40
      // of the two-set moves.
      if (!GroupEqualChecks::canCycle(kernel, fields, k)) continue;
      moves.push_back(std::make_unique<MoveSetGroupEqualCycleK>("MoveSetGroupEqualCycle" + std::to_string(k) + "-1",
                                                                weight, k, 1, 20, *structure));
    }
    if (packing != nullptr && packing->hasCoveringGroup()) {
      addTargetSetCycleMoves(moves, weight, *packing);
    }
  }
  if (parameters.get(param::moveSetChainEnabled)) {
    // Chains are open, so their conditions are separate from the cycles' and may hold for other
    // models: the group-equal ones also ask for at least two linked sets of variable size, since
    // the first set only gives and the last only receives.
    for (const std::uint32_t k : {3u, 4u}) {
      if (!MoveSetChainK::canChain(kernel, fields, k)) continue;
      moves.push_back(
          std::make_unique<MoveSetChainK>("MoveSetChain" + std::to_string(k) + "-1", weight, k, 1, *structure));
    }
    for (const std::uint32_t k : {3u, 4u}) {
      if (!GroupEqualChecks::canChain(kernel, fields, k)) continue;
      moves.push_back(std::make_unique<MoveSetGroupEqualChainK>("MoveSetGroupEqualChain" + std::to_string(k) + "-1",
                                                                weight, k, 1, 20, *structure));
    }
  }

  // The moves on the bounded intersections of sets.
  const std::uint32_t setOnlyIntersections = IntersectionSelector::countSetOnly(fields.intersections);
  if (parameters.get(param::moveSetIntersectionAddEnabled) && counts.sets > 0 && setOnlyIntersections > 0) {
    for (std::uint32_t k = 1; k <= 5; ++k) {
      // k is the most new common values one application may add; the move lowers it to the
      // deficit. The last argument, 1, asks for an intersection under its requirement, the kind
      // that has a deficit to fill.
      moves.push_back(std::make_unique<MoveSetIntersectionAdd>("MoveSetIntersectionAdd" + std::to_string(k), weight,
                                                               rate, k, *structure, fields.intersections, 1));
    }
  }
  if (parameters.get(param::moveSetIntersectionDuplicateEnabled) && counts.sets > 1 && setOnlyIntersections > 1) {
    // The modes are passed source first, then target, the order in which the move draws its two
    // intersections.
    const auto duplicate = [&](const char* name, bool oneWay, int sourceMode, int targetMode) {
      moves.push_back(std::make_unique<MoveSetIntersectionDuplicate>(name, weight, rate, *structure,
                                                                     fields.intersections, oneWay, sourceMode,
                                                                     targetMode));
    };
    // With oneWay set, the move is refused as soon as some value could also go back from the
    // target to the source.
    duplicate("MoveSetInterDuplicate:F->U", true, 3, 1);
    // The only variant with oneWay off: it goes on when values can be copied in at least one
    // direction, so either intersection may grow.
    duplicate("MoveSetInterDuplicate:F<->E", false, 3, 2);
    duplicate("MoveSetInterDuplicate:R->U", true, 0, 1);
  }

  if (parameters.get(param::moveSetMergeEnabled) && MoveSetMerge::isApplicable(*structure)) {
    moves.push_back(std::make_unique<MoveSetMerge>(weight, *structure));
  }

  if (packing != nullptr && parameters.get(param::moveSetPackingEnabled)) {
    // Exchanges with the least loaded non-empty bin, then with any
    // non-empty bin.
    const auto exchange = [&](std::string name, std::int32_t give, std::int32_t take,
                              CollectionPackingTargeter* targeter) {
      // A targeter that was not built is null and is dropped here, before the dereference on the
      // next line. canShare is asked with the same give and take as the move, so each shape is
      // decided separately.
      if (targeter == nullptr || !packing->canShare(give, take)) return;
      moves.push_back(std::make_unique<MoveSetPacking>(std::move(name), weight, give, take, *packing, *targeter));
    };
    CollectionPackingTargeter* smallest = structures.smallestNonEmptyTargeter.get();
    CollectionPackingTargeter* nonEmpty = structures.nonEmptyTargeter.get();
    // The digits are give then take: MoveSetPacking12 gives one value and takes two. The names
    // with R use the second targeter, for which only the shapes 01 and 11 are built.
    exchange("MoveSetPacking01", 0, 1, smallest);
    exchange("MoveSetPacking12", 1, 2, smallest);
    exchange("MoveSetPacking11", 1, 1, smallest);
    exchange("MoveSetPacking22", 2, 2, smallest);
    exchange("MoveSetPackingR01", 0, 1, nonEmpty);
    exchange("MoveSetPackingR11", 1, 1, nonEmpty);
    if (packing->canSplit()) moves.push_back(std::make_unique<MoveSetPackingMakeChange>(weight, 10, *packing));
    if (packing->canSplit()) moves.push_back(std::make_unique<MoveSetPackingClear>(weight, 10, *packing));
    // Nested in the packing block, so the sharing moves need both switches on, and packing is
    // known to be non-null here.
    if (parameters.get(param::moveSetSharingEnabled)) {
      const auto sharing = [&](const char* suffix, std::int32_t give, std::int32_t take,
                               CollectionPackingTargeter* targeter) {
        // The same two filters as in exchange above; a null targeter removes all the shapes that
        // depend on it and leaves the others.
        if (targeter == nullptr || !packing->canShare(give, take)) return;
        moves.push_back(std::make_unique<MoveSetSharing>(std::string("MoveSetSharing") + suffix, weight, give, take,
                                                         *packing, *targeter));
      };
      CollectionPackingTargeter* big = structures.bigNonEmptyTargeter.get();
      CollectionPackingTargeter* random = structures.randomTargeter.get();
      sharing("10", 1, 0, big);
      sharing("21", 2, 1, big);
      sharing("11", 1, 1, big);
      sharing("22", 2, 2, big);
      sharing("R10", 1, 0, random);
      sharing("R11", 1, 1, random);
      if (packing->canSplit()) moves.push_back(std::make_unique<MoveSetSharingSplit>(weight, 100, *packing));
    }
  }

  // The hyperplane cluster moves over k = 1, 2, ... coordinate arrays read
  // over the sets, then the nearest-neighbour moves over one and two.
  if (parameters.get(param::moveSetClusterEnabled) && fields.elementArrays != nullptr) {
    // This local vector hides the SetMoveCounts of the same name until the end of the block: here
    // `counts` holds the numbers of arrays to try, and the model counts cannot be reached.
    std::vector<std::uint32_t> counts;
    clusterCounts(fields.elementArrays->maxArrays(), counts);
    for (const std::uint32_t k : counts) {
      // One test per k decides for both moves, the discrete and the range variant, so they are
      // built in pairs. A k that is refused does not stop the larger ones from being tried.
      if (!MoveSetCluster<0>::isApplicable(*structure, k)) continue;
      moves.push_back(std::make_unique<MoveSetCluster<0>>("MoveSetClusterDiscrete" + std::to_string(k) + "D", weight,
                                                          rate, *structure, k));
      moves.push_back(std::make_unique<MoveSetCluster<1>>("MoveSetClusterRange" + std::to_string(k) + "D", weight,
                                                          rate, *structure, k));
    }
  }
  if (parameters.get(param::moveSetNearestNeighborsEnabled)) {
    // The one-array and two-array versions are tested separately. Within each, the two moves
    // differ only in their name and the flag that is false for relocation and true for swap.
    if (MoveSetNearestNeighbors<1>::isApplicable(*structure)) {
      moves.push_back(std::make_unique<MoveSetNearestNeighbors<1>>("MoveSetNNRelocate1D", weight, rate, *structure,
                                                                   false, 2, 10));
      moves.push_back(std::make_unique<MoveSetNearestNeighbors<1>>("MoveSetNNSwap1D", weight, rate, *structure, true,
                                                                   2, 10));
    }
    if (MoveSetNearestNeighbors<2>::isApplicable(*structure)) {
      moves.push_back(std::make_unique<MoveSetNearestNeighbors<2>>("MoveSetNNRelocate2D", weight, rate, *structure,
                                                                   false, 2, 10));
      moves.push_back(std::make_unique<MoveSetNearestNeighbors<2>>("MoveSetNNSwap2D", weight, rate, *structure, true,
                                                                   2, 10));
    }
  }

  // The centroid moves over k = 1, 2, ... coordinate arrays read over the
  // sets.
  if (parameters.get(param::moveSetCentroidEnabled) && fields.elementArrays != nullptr) {
    // Computed again because the vector of the cluster block was local to it. The centroid moves
    // have their own switch and must work when the cluster moves are off.
    std::vector<std::uint32_t> counts;
    clusterCounts(fields.elementArrays->maxArrays(), counts);
    for (const std::uint32_t k : counts) {
      if (!MoveSetCentroid::isApplicable(*structure, k)) continue;
      moves.push_back(std::make_unique<MoveSetCentroid>("MoveSetCentroid" + std::to_string(k) + "D", weight, rate,
                                                        *structure, k));
    }
  }

  // The moves over the distance matrices of clustered collection families.
  if (parameters.get(param::moveSetDistancesClusteringEnabled) && ClusteringSetMove::isApplicable(*structure)) {
    if (parameters.get(param::moveSetClosestPointsEnabled)) {
      const std::int32_t maxPoints = parameters.get(param::moveSetClosestPointsMaxNbPoints);
      moves.push_back(std::make_unique<MoveSetClosestPoints>(weight, rate, *structure, maxPoints));
    }
    if (parameters.get(param::moveSetMedoidEnabled)) {
      const std::int32_t sampleSize = parameters.get(param::moveSetMedoidSampleSize);
      moves.push_back(std::make_unique<MoveSetMedoid>(weight, rate, *structure, sampleSize));
    }
    if (parameters.get(param::moveSetBestInsertEnabled)) {
      for (const std::int32_t x : {2, 10, 20, 50}) {
        // The same parameter as for the medoid move above: changing it changes the sample size of
        // both families. Only x differs between the four insertion moves, and it is the number in
        // their names.
        const std::int32_t sampleSize = parameters.get(param::moveSetMedoidSampleSize);
        moves.push_back(std::make_unique<MoveSetBestInsert>("MoveSetBestInsert" + std::to_string(x), weight, rate,
                                                            *structure, x, sampleSize));
      }
    }
  }

  // The window repacks of the precedence-packing families: the topological
  // ones need allocation costs.
  {
    // Each call builds ten moves, five widths in two directions, so thirty when the three cases
    // below all apply. They share one name, so the name does not tell the variants apart.
    const auto windows = [&](std::int32_t topological, std::int32_t allItems) {
      for (const std::int32_t width : {2, 4, 6, 8, 10}) {
        for (const std::int32_t direction : {0, 1}) {
          moves.push_back(std::make_unique<MoveSetPrecedencePacking>("MoveSetPrecedencePacking", weight, *structure,
                                                                     width, direction, topological, allItems));
        }
      }
    };
    if (parameters.get(param::moveSetPrecedencePackingTopoSortAncestorsEnabled) && structure->hasAllocationCosts()) {
      windows(1, 0);
    }
    if (parameters.get(param::moveSetPrecedencePackingTopoSortAllEnabled) && structure->hasAllocationCosts()) {
      windows(1, 1);
    }
    // The plain variant passes 0 for topological, so it needs a precedence-packing family but no
    // allocation costs. It passes 1 for allItems, as the second topological case does.
    if (parameters.get(param::moveSetPrecedencePackingSimpleEnabled) && structure->hasPrecedencePacking()) {
      windows(0, 1);
    }
  }

  // The packing chains over the collections near a random bin, then over
  // the window of a precedence-packing family's order around it.
  if (packing != nullptr) {
    for (const std::int32_t windowMode : {0, 1}) {
      const bool force = parameters.get(param::moveSetPackingChainForceEnable);
      for (const std::int32_t length : {10, 20, 30, 40}) {
        for (const std::int32_t relocate : {0, 1}) {
          // The test depends on the window mode but not on length or relocate, so each mode yields
          // its eight moves or none, sixteen in all at most.
          if (!MoveSetPackingChain::isApplicable(*packing, force, windowMode)) continue;
          moves.push_back(std::make_unique<MoveSetPackingChain>("MoveSetPackingChain", weight, *packing, 20, length,
                                                                relocate, windowMode));
        }
      }
    }
  }

  // Exchanges of the values of an exclusion gauge.
  if (parameters.get(param::moveSetGaugeEnabled) && MoveSetExclusionGauge::isApplicable(*structure)) {
    moves.push_back(std::make_unique<MoveSetExclusionGauge>(weight, *structure));
  }

  // Family groups moved between the families that may host them.
  if (family_group_moves::applies(kernel, fields)) {
    if (parameters.get(param::moveSetFamilyGroupRelocateEnabled)) {
      moves.push_back(std::make_unique<MoveSetFamilyGroupRelocate>(weight, *structure));
    }
    if (parameters.get(param::moveSetFamilyGroupSwapEnabled)) {
      moves.push_back(std::make_unique<MoveSetFamilyGroupSwap>(weight, *structure));
    }
  }

  // Super groups asserted through the values of a set.
  if (parameters.get(param::moveSetImplicationEnabled) && structures.occurrenceTracker != nullptr &&
      MoveSetFullImplication::isApplicable(kernel, fields)) {
    moves.push_back(std::make_unique<MoveSetFullImplication>(weight, rate, *structure, *structures.occurrenceTracker));
  }
  return moves;
}

// Adds the set moves first and unconditionally; the returns below only decide whether the location
// sequence follows them.
void MoveFactory::addSequenceMoves(Pool& target) const {
  // Ownership of each move passes to the pool. The temporary vector lives until the loop ends and
  // then holds only null pointers.
  for (std::unique_ptr<Move>& move : buildSetMoves()) target.add(std::move(move));
  CollectionPackingStructure* packing = structures.collectionPacking.get();
  // Both pointers are dereferenced further down, packing already on the next line, so this test
  // must stay ahead of it.
  if (heuristic == nullptr || packing == nullptr) return;
  // The aggregate covers lists as well as sets, so a model with list decisions alone can still get
  // the sequence, provided that some packing group is covering.
  if (dag.kernel().aggregate(KernelAggregate::ListAndSetDecisions).count() == 0 || !packing->hasCoveringGroup()) return;
  if (!parameters.get(param::moveSequenceEnabled)) return;
  const auto repairMoves =
      static_cast<std::uint32_t>(std::max<std::int32_t>(0, parameters.get(param::drLocationSequenceNbMaxRepairMoves)));
  target.add(sequences::buildLocationSequence(*heuristic, *packing, parameters, structures, repairMoves));
}

}  // namespace vorlan
