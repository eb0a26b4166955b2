// The factory operations of the moves on list decisions: which list moves a
// task gets, in which order, under which parameters and model conditions.
// Model conditions count categories over all their members, whatever their
// priority level. Every move is made by its builder (ListMoveBuilders.h)
// and receives the task's list move structure.
//
// Segment descriptions are written (minLength, maxLength, anchor, mirrored,
// gap): anchor 2 places a segment anywhere between its neighbours, anchor
// 0 right after the preceding segment, at most `gap` positions away; a
// maxLength of -1 sets no limit and a length of 0 is an insertion point.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/packing/CollectionEjectionChainWeight.h"
#include "localsearch/moves/routing/DarpMoves.h"
#include "localsearch/moves/scalar/ImplicationMoves.h"
#include "localsearch/moves/list/InterListMoves.h"
#include "localsearch/moves/routing/KOptMoves.h"
#include "localsearch/moves/list/ListAddRemoveMoves.h"
#include "localsearch/moves/list/ListCapacityMoves.h"
#include "localsearch/moves/routing/ListDestroyRepairMove.h"
#include "localsearch/moves/routing/ListIlsMove.h"
#include "localsearch/moves/list/ListIntervalSwapMoves.h"
#include "localsearch/moves/list/ListGaugeMoves.h"
#include "localsearch/moves/list/ListTypeMoves.h"
#include "localsearch/moves/routing/ListColocatedMoves.h"
#include "localsearch/moves/routing/ListCoupleMoves.h"
#include "localsearch/moves/list/ListCoverMoves.h"
#include "localsearch/moves/list/ListEjectionChainMoves.h"
#include "localsearch/moves/routing/ListFleetMoves.h"
#include "localsearch/moves/list/ListMoveBuilders.h"
#include "localsearch/moves/list/ListOnePointMoves.h"
#include "localsearch/moves/list/ListReplaceMoves.h"
#include "localsearch/moves/list/ListSparseReplaceMoves.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

constexpr std::int32_t kAnywhere = SegmentRequest::kInner;
constexpr std::int32_t kAfterPrevious = SegmentRequest::kHead;

ListIntervalConstraint segmentOf(std::int32_t minLength, std::int32_t maxLength, std::int32_t anchor,
                                 bool mirrored = false, std::int32_t gap = 0) {
  return ListIntervalConstraint{minLength, maxLength, anchor, static_cast<std::uint8_t>(mirrored ? 1 : 0), gap};
}

// One exchange of two segments of a list, the first always anywhere: the
// second lies anywhere after it (`adjacent` false, `spread` false), right
// after it (`adjacent`) or within maxLength positions after it (`spread`).
struct SwapForm {
  const char* suffix;  // after "MoveListSwap" (and "Alt")
  bool sameLength;
  bool firstMirrored;
  bool secondMirrored;
  bool adjacent;
  bool spread;
};

constexpr SwapForm kSwapForms[] = {
    {"=__", true, false, false, false, false},  {"=M_", true, true, false, false, false},
    {"=MM", true, true, true, false, false},    {"=C__", true, false, false, true, false},
    {"=CM_", true, true, false, true, false},   {"=C_M", true, false, true, true, false},
    {"__", false, false, false, false, true},   {"M_", false, true, false, false, true},
    {"_M", false, false, true, false, true},    {"MM", false, true, true, false, true},
};

// One relocation of a segment inside its list: towards the end ("R", the
// segment before the insertion point) or towards the front ("L").
struct InsertForm {
  const char* suffix;  // after "MoveListInsert"
  bool towardsEnd;
  bool mirrored;
};

constexpr InsertForm kInsertForms[] = {{"R", true, false}, {"RM", true, true}, {"L", false, false}, {"LM", false, true}};

}  // namespace

// The inter-list blocks (segments relocated or exchanged between two lists
// of a partition, disjoint or cover family) come first; the intra-list
// blocks follow: the exchanges, their alternative forms, the insertions
// and theirs. The alternative forms replace mirrored values through the
// membership relations, so only the forms with a mirrored segment have
// one.
void MoveFactory::addInterListMoves(Pool& target, std::int32_t minLength, std::int32_t maxLength) const {
  ListMoveStructure* structure = structures.listMoveStructure.get();
  if (structure == nullptr) return;
  const std::uint32_t rate = targetingRate();
  const bool lists = dag.kernel().category(KernelCategory::ListDecisions).count() > 0;
  const bool relations = lists && structure->fixedFields().hasMembershipRelations();
  const auto named = [maxLength](const std::string& base) {
    return makeMoveName(static_cast<unsigned>(maxLength), base);
  };

  const auto addSwaps = [&](std::int32_t alternative) {
    const std::int32_t weight = parameters.get(param::moveListSwapWeight);
    const std::string base = alternative != 0 ? "MoveListSwapAlt" : "MoveListSwap";
    for (const SwapForm& form : kSwapForms) {
      if (alternative != 0 && !form.firstMirrored && !form.secondMirrored) continue;
      const ListIntervalConstraint first = segmentOf(minLength, maxLength, kAnywhere, form.firstMirrored);
      const bool after = form.adjacent || form.spread;
      const ListIntervalConstraint second = segmentOf(minLength, maxLength, after ? kAfterPrevious : kAnywhere,
                                                      form.secondMirrored, form.spread ? maxLength : 0);
      target.add(buildMoveListSwap(named(base + form.suffix), weight, rate, *structure, first, second,
                                   form.sameLength, alternative));
    }
  };
  const auto addInsertions = [&](std::int32_t alternative) {
    const std::int32_t weight = parameters.get(param::moveListInsertWeight);
    for (const InsertForm& form : kInsertForms) {
      if (alternative != 0 && !form.mirrored) continue;
      const ListIntervalConstraint segment = segmentOf(minLength, maxLength, kAnywhere, form.mirrored);
      const ListIntervalConstraint point = segmentOf(0, 0, kAnywhere);
      target.add(buildMoveListSwap(named(std::string("MoveListInsert") + form.suffix), weight, rate, *structure,
                                   form.towardsEnd ? segment : point, form.towardsEnd ? point : segment, false,
                                   alternative));
    }
  };

  addInterListSegmentMoves(target, parameters, *structure, structure->context().tracker(), rate, minLength, maxLength,
                           relations);
  if (lists) addSwaps(0);
  if (relations) addSwaps(1);
  if (lists) addInsertions(0);
  if (relations) addInsertions(1);
}

// Additions of k = 1 .. "moveListAddSize" values (anywhere, at the head,
// at the tail), the removals of one value (anywhere, at the tail, at the
// head), the append of a list to another and the replacements of segments
// by new values, by pattern: the patterns that need a distance only when
// the model has one, and only on models whose lists leave values out (a
// disjoint or cover node, or a list under no family constraint).
namespace list_factory_rows {

void addGrowShrinkMoves(Pool& target, const BParameters& parameters, const KernelDag& kernel,
                        ListMoveStructure& structure, std::uint32_t rate) {
  {
    const std::int32_t weight = parameters.get(param::moveListAddWeight);
    const std::int32_t size = parameters.get(param::moveListAddSize);
    for (std::int32_t k = 1; k <= size; ++k) {
      const auto values = static_cast<std::uint32_t>(k);
      target.add(buildMoveListAdd("MoveListAdd", values, weight, rate, structure, MoveListAdd::kAnywhere));
      target.add(buildMoveListAdd("MoveListAddH", values, weight, rate, structure, MoveListAdd::kHead));
      target.add(buildMoveListAdd("MoveListAddT", values, weight, rate, structure, MoveListAdd::kTail));
    }
  }
  {
    const std::int32_t weight = parameters.get(param::moveListRemoveWeight);
    const struct {
      const char* name;
      std::int32_t anchor;
    } removals[] = {{"MoveListRemove1", SegmentRequest::kInner},
                    {"MoveListRemove1T", SegmentRequest::kTail},
                    {"MoveListRemove1H", SegmentRequest::kHead}};
    for (const auto& removal : removals) {
      const ListIntervalConstraint one = segmentOf(1, 1, removal.anchor);
      target.add(buildMoveListRemove(removal.name, weight, rate, structure,
                                     [one](std::uint32_t /*size*/) { return one; }));
    }
  }
  if (kernel.category(KernelCategory::ListDecisions).count() >= 2) {
    target.add(buildMoveListAppendList("MoveListAppendList", parameters.get(param::moveListAppendListWeight), rate,
                                       structure));
  }
  const bool optional = kernel.category(KernelCategory::Disjoints).count() > 0 ||
                        kernel.category(KernelCategory::Covers).count() > 0 ||
                        structure.fixedFields().standaloneLists.count() > 0;
  if (optional) {
    const bool distances = !structure.routing().distances().distances().empty();
    const std::int32_t weight = parameters.get(param::moveListReplaceWeight);
    struct Counts {
      std::uint32_t minimum;
      std::uint32_t maximum;
    };
    constexpr Counts kShort[] = {{0, 1}, {1, 1}, {1, 2}, {2, 2}};
    constexpr Counts kLong[] = {{2, 4}, {4, 8}, {0, 4}};
    const auto addPattern = [&](const ListReplacePattern& pattern, std::span<const Counts> counts) {
      if (pattern.needsDistance() && !distances) return;
      for (const Counts& c : counts) {
        target.add(buildMoveListReplace("MoveListReplace" + pattern.name, weight, rate, structure, c.minimum,
                                        c.maximum, pattern));
      }
    };
    constexpr std::int32_t kRandom = SegmentRequest::kInner;
    addPattern({"Rand_R", kRandom, 0, 1}, kShort);
    addPattern({"Rand_IP", kRandom, 0, 0}, kShort);
    addPattern({"Close_B", kRandom, 1, 3}, kShort);
    addPattern({"Clust_B", kRandom, 1, 3}, kLong);
    addPattern({"Chain_B", kRandom, 2, 3}, kLong);
    addPattern({"Close_B", kRandom, 3, 3}, kLong);
  }
}

}  // namespace list_factory_rows

// The rows of the list moves, in the order of the blocks below, each under
// its switch and its applicability test; the cover swaps and dispatch and
// the colocated runs are among them, and the destroy-and-repair moves come
// last, over the task's destroy-and-repair structure (built on first use
// and kept for the destroy-and-repair sequence).
void MoveFactory::addListMoves(Pool& target) const {
  if (!parameters.get(param::moveListEnabled)) return;
  if (dag.kernel().category(KernelCategory::ListDecisions).count() == 0) return;
  ListMoveStructure* structure = structures.listMoveStructure.get();
  if (structure == nullptr) return;

  addInterListMoves(target, 2, 4);
  addInterListMoves(target, 5, 8);
  const std::uint32_t rate = targetingRate();

  // k-opt: for each k the plain and the bridge variant, and with two list
  // decisions or more their same-list forms.
  if (parameters.get(param::moveListKOptEnabled) && structure->routing().supportsKOpt()) {
    const std::int32_t budget = parameters.get(param::kOptEnumerationCostLimit);
    const std::int32_t sample = parameters.get(param::kOptNeighborhoodSizeLimit);
    const std::int32_t maxK = parameters.get(param::kOptMaximumK);
    const bool severalLists = dag.kernel().category(KernelCategory::ListDecisions).count() >= 2;
    struct KOptForm {
      const char* suffix;
      std::int32_t plain;
      std::int32_t sameList;
    };
    constexpr KOptForm kForms[] = {{"Opt", 1, 0}, {"OptBridge", 0, 0}, {"OptList", 1, 1}, {"OptListBridge", 0, 1}};
    for (std::int32_t k = 2; k <= maxK; ++k) {
      for (const KOptForm& form : kForms) {
        if (form.sameList != 0 && !severalLists) continue;
        target.add(std::make_unique<MoveKOpt>("Move" + std::to_string(k) + form.suffix, 1,
                                              static_cast<std::int32_t>(rate), static_cast<std::uint32_t>(k), budget,
                                              sample, form.plain, form.sameList, *structure));
      }
    }
  }
  const bool relations = structure->fixedFields().hasMembershipRelations();

  // Relocations of one value at its cheapest place, into another list of
  // its family, then within its own list; the alternative forms also swap
  // the value for an alternative one first.
  if (parameters.get(param::moveListPointEnabled)) {
    const std::int32_t limit = parameters.get(param::onePointComputationLimit);
    const bool linked = dag.kernel().aggregate(KernelAggregate::CollectionConstraints).count() > 0;
    const bool distances = !structure->routing().distances().distances().empty();
    OccurrenceTracker& tracker = structure->context().tracker();
    const ListIntervalConstraint anyOne = segmentOf(1, 1, kAnywhere);
    const auto addPoint = [&](const char* name, std::int32_t alternative, std::int32_t interList) {
      target.add(buildMoveListOnePoint(name, 10, *structure, tracker, anyOne, alternative, limit, interList));
    };
    if (linked && distances) {
      addPoint("MoveInterListOnePoint", 0, 1);
      addPoint("MoveIntraListOnePoint", 0, 0);
    }
    if (linked && distances && relations) {
      addPoint("MoveInterListOnePointAlter", 1, 1);
      addPoint("MoveIntraListOnePointAlter", 1, 0);
    }
  }
  // Exchanges of couples and of the blocks they span, the cross exchange of
  // route tails, the ejection chains by packing weight and the list
  // ejection chain.
  {
    const KernelDag& kernel = dag.kernel();
    const bool linked = kernel.aggregate(KernelAggregate::CollectionConstraints).count() > 0;
    const bool couples = structure->coupleView().couples != nullptr &&
                         structure->coupleView().couples->entries.size() >= 2;
    const bool distances = !structure->routing().distances().distances().empty();
    if (parameters.get(param::moveListExchangeEnabled) && linked && couples) {
      target.add(buildMoveListCoupleExchange("MoveListCoupleExchange", 10, *structure));
      target.add(buildMoveListBlockExchange("MoveListCoupleBlockExchange", 10, *structure));
    }
    if (parameters.get(param::moveListCrossExchangeEnabled) &&
        kernel.category(KernelCategory::ListDecisions).count() >= 2 &&
        kernel.category(KernelCategory::CollectionFamilies).count() > 0 && distances && linked && couples) {
      target.add(buildMoveListCrossExchange("MoveListCrossExchange", 10, *structure));
    }
    CollectionPackingStructure* packing = structures.collectionPacking.get();
    if (parameters.get(param::moveCollectionEjectionChainWeightEnabled) && packing != nullptr &&
        MoveCollectionEjectionChainWeight::canEjectByWeight(*packing, MoveCollectionEjectionChainWeight::kLists)) {
      const struct {
        const char* letter;
        std::int32_t mode;
      } kinds[] = {{"R", MoveCollectionEjectionChainWeight::kRandomReceivers},
                   {"N", MoveCollectionEjectionChainWeight::kNeighborReceivers}};
      for (const auto& kind : kinds) {
        for (const std::uint32_t length : {2u, 4u, 6u, 10u}) {
          target.add(buildMoveCollectionEjectionChainWeight(
              "MoveListEjectionChainWeight_" + std::to_string(length) + kind.letter, 10, length,
              MoveCollectionEjectionChainWeight::kLists, *packing, kind.mode));
        }
      }
    }
    if (parameters.get(param::moveListEjectionChainEnabled) && kernel.category(KernelCategory::Functions).count() > 0 &&
        distances) {
      target.add(buildMoveListEjectionChain("MoveListEjectionChain", 10, rate, 4, *structure));
    }
  }
  // Relocations and exchanges of one or two values between two lists of a
  // family.
  addInterListValueMoves(target, parameters, *structure, structure->context().tracker(), rate, relations);
  // Intervals between reset values exchanged or moved between two lists of
  // a family, and whole short lists exchanged with a stretch of a longer
  // one.
  if (MoveListResetIntervalSwap::isApplicable(dag, structure->context())) {
    target.add(buildMoveListResetIntervalSwap("MoveListResetIntervalSwap",
                                              parameters.get(param::moveListResetIntervalSwapWeight), rate,
                                              *structure));
  }
  if (parameters.get(param::moveListIntervalSwapEnabled) && MoveListIntervalSwap::isApplicable(dag)) {
    target.add(buildMoveListIntervalSwap("MoveListIntervalSwap", parameters.get(param::moveListIntervalSwapWeight),
                                         rate, *structure, structure->context().tracker()));
  }
  // Merges of two to four routes into an empty one and splits of one
  // route over two or three empty ones, under the packing limits of a
  // capacity family.
  const bool capacities = MoveListSplitWithCapacity::isApplicable(structure->fixedFields());
  if (parameters.get(param::moveListMergeWithCapacityEnabled) && capacities) {
    target.add(buildMoveListMergeWithCapacity("MoveListMergeWithCapacity",
                                              parameters.get(param::moveListMergeWithCapacityWeight), *structure));
  }
  if (parameters.get(param::moveListSplitWithCapacityEnabled) && capacities) {
    target.add(buildMoveListSplitWithCapacity("MoveListSplitWithCapacity",
                                              parameters.get(param::moveListSplitWithCapacityWeight), *structure));
  }
  list_factory_rows::addGrowShrinkMoves(target, parameters, dag.kernel(), *structure, rate);
  // The values of one element type taken out of a list, one move per type
  // selector that can choose in this model (-u single, -m multiple, -a all).
  CollectionVarMoveStructure* typed = structures.collectionMoveStructure.get();
  if (parameters.get(param::moveListRemoveTypeEnabled) && typed != nullptr) {
    const std::pair<TypeSelector*, const char*> selectors[] = {{structures.singleTypeSelector.get(), "-u"},
                                                               {structures.multipleTypeSelector.get(), "-m"},
                                                               {structures.allTypeSelector.get(), "-a"}};
    for (const auto& [selector, suffix] : selectors) {
      if (selector == nullptr || !selector->isApplicable() || !MoveListRemoveType::isApplicable(dag, *selector)) {
        continue;
      }
      target.add(buildMoveListRemoveType(std::string("MoveListRemoveType1") + suffix,
                                         parameters.get(param::moveListRemoveTypeWeight), rate, 1, *typed,
                                         *structure, *selector));
    }
  }
  // A segment of a route replaced by a path searched over the candidate
  // lists of its distance: by a beam of the cheapest paths, then by random
  // walks.
  if (parameters.get(param::moveSparseMatrixEnabled) && MoveListSparseReplace::isApplicable(*structure)) {
    const std::int32_t weight = parameters.get(param::moveListSparseReplaceWeight);
    target.add(buildMoveListSparseReplaceS("MoveListSparseReplaceS", weight, *structure));
    target.add(buildMoveListSparseReplaceR("MoveListSparseReplaceR", weight, *structure,
                                           parameters.get(param::moveListSparseReplaceAttempts)));
  }
  // A value held by two lists under a cover handed over for a value only
  // the first holds.
  if (isShareAndSplitApplicable(dag.kernel(), dag.optimizedPriority())) {
    target.add(buildMoveListShareAndSplit("MoveListShareAndSplit", parameters.get(param::moveListShareAndSplitWeight),
                                          rate, *structure, segmentOf(1, 1, kAnywhere)));
  }
  const bool intraList = parameters.get(param::intraListMovesEnabled);

  if (intraList) {
    const std::int32_t weight = parameters.get(param::moveListShuffleWeight);
    target.add(buildMoveListShuffle("MoveListShuffle12", weight, rate, *structure, segmentOf(6, 12, kAnywhere)));
    target.add(buildMoveListShuffle("MoveListShuffle8", weight, rate, *structure, segmentOf(4, 8, kAnywhere)));
  }
  if (intraList && parameters.get(param::moveListShiftEnabled)) {
    const std::int32_t weight = parameters.get(param::moveListShiftWeight);
    target.add(buildMoveListShiftFull("MoveListShiftFull", weight, rate, *structure));
    target.add(buildMoveListShiftSmall("MoveListShiftSmall", weight, rate, *structure, 4));
  }
  // A value exchanged between two lists of a cover family and put back
  // into one of them, its quantity split between the two, with positions
  // drawn anywhere, at the tail and at the head; then the dispatch of one
  // value's demand over the lists serving its neighbours.
  if (parameters.get(param::moveListCoverSwapEnabled) && isListCoverMoveApplicable(dag.kernel())) {
    const std::int32_t weight = parameters.get(param::moveListCoverSwapWeight);
    target.add(buildMoveListCoverSwap("MoveListCoverSwapRandom", weight, *structure, SegmentRequest::kInner));
    target.add(buildMoveListCoverSwap("MoveListCoverSwapTail", weight, *structure, SegmentRequest::kTail));
    target.add(buildMoveListCoverSwap("MoveListCoverSwapHead", weight, *structure, SegmentRequest::kHead));
  }
  if (parameters.get(param::moveListCoverDispatchEnabled) && isListCoverMoveApplicable(dag.kernel())) {
    target.add(buildMoveListCoverDispatch("MoveListCoverDispatch", parameters.get(param::moveListCoverDispatchWeight),
                                          *structure, 4));
  }
  // Multi-depot fleets (lists in two list groups or more): whole routes
  // exchanged between depots or moved into an empty route, then rotated.
  const ListGroups listGroups(structure->routing());
  const bool depots = hasSeveralListGroups(dag, listGroups);
  const bool mayBeEmpty = depots && hasListThatMayBeEmpty(dag, structure->fixedFields());
  OccurrenceTracker& fleetTracker = structure->context().tracker();
  if (parameters.get(param::movesMdvrpShiftEnabled) && depots) {
    const std::int32_t weight = parameters.get(param::moveListExchangeAndShiftWeight);
    target.add(buildMoveListExchangeShiftFull("MoveListExchangeShiftFull", weight, rate, *structure, fleetTracker));
    target.add(
        buildMoveListExchangeShiftSmall("MoveListExchangeShiftSmall", weight, rate, *structure, fleetTracker, 4));
  }
  if (parameters.get(param::movesMdvrpShiftEnabled) && mayBeEmpty) {
    const std::int32_t weight = parameters.get(param::moveListTransferToEmptyAndShiftWeight);
    target.add(buildMoveListTrToEmptyShiftFull("MoveListTrToEmptyShiftFull", weight, rate, *structure, fleetTracker));
    target.add(
        buildMoveListTrToEmptyShiftSmall("MoveListTrToEmptyShiftSmall", weight, rate, *structure, fleetTracker, 4));
  }
  // Any segment of at least one value, mirrored.
  const ListIntervalConstraint reversed = segmentOf(1, -1, kAnywhere, true);
  if (intraList) {
    const std::int32_t weight = parameters.get(param::moveListReverseWeight);
    target.add(buildMoveListReverse("MoveListReverse", weight, rate, *structure, reversed, 0));
  }
  if (intraList && relations) {
    const std::int32_t weight = parameters.get(param::moveListReverseWeight);
    target.add(buildMoveListReverse("MoveListReverse_Alter", weight, rate, *structure, reversed, 1));
  }
  const ListIntervalConstraint one = segmentOf(1, 1, kAnywhere);
  const ListIntervalConstraint point = segmentOf(0, 0, kAnywhere);
  if (intraList) {
    const std::int32_t weight = parameters.get(param::moveListSwap11Weight);
    target.add(buildMoveListSwap("MoveListSwap11", weight, rate, *structure, one, one, true));
    // The second value within 10 positions after the first.
    target.add(buildMoveListSwap("MoveListSwap11_10", weight, rate, *structure, one,
                                 segmentOf(1, 1, kAfterPrevious, false, 10), true));
  }
  if (intraList) {
    const std::int32_t weight = parameters.get(param::moveListInsert1Weight);
    target.add(buildMoveListSwap("MoveListInsertR1", weight, rate, *structure, one, point, false));
    target.add(buildMoveListSwap("MoveListInsertL1", weight, rate, *structure, point, one, false));
  }

  if (parameters.get(param::movesMdvrpEnabled) && depots) {
    target.add(buildMoveListExchange("MoveListExchange", parameters.get(param::moveListExchangeWeight), rate,
                                     *structure, fleetTracker));
  }
  if (parameters.get(param::movesMdvrpEnabled) && mayBeEmpty) {
    target.add(buildMoveListTransferToEmpty("MoveListTransferToEmpty",
                                            parameters.get(param::moveListTransferToEmptyWeight), rate, *structure,
                                            fleetTracker));
  }

  // A value of an exclusion gauge traded for one the gauge lacks, placed
  // where the other was, at random, or (with distances) where it costs least.
  if (parameters.get(param::moveListGaugeEnabled) && MoveListExclusionGauge::isApplicable(structure->context())) {
    const std::int32_t weight = parameters.get(param::moveListGaugeWeight);
    target.add(buildMoveListExclusionGauge("MoveListExclusionGauge", weight, *structure,
                                           MoveListExclusionGauge::kInPlace));
    target.add(buildMoveListExclusionGauge("MoveListExclusionGaugeRand", weight, *structure,
                                           MoveListExclusionGauge::kRandom));
    if (MoveListExclusionGauge::isApplicable(*structure, MoveListExclusionGauge::kBest)) {
      target.add(buildMoveListExclusionGauge("MoveListExclusionGaugeBest", weight, *structure,
                                             MoveListExclusionGauge::kBest));
    }
  }

  // Runs of colocated values slid or exchanged as blocks and values
  // relocated beside a colocated partner, within one list (variant 0) and
  // between two (variant 1).
  if (parameters.get(param::moveListColocatedEnabled)) {
    const std::int32_t lists = parameters.get(param::colocatedMaxNbListsSelected);
    const std::int32_t positions = parameters.get(param::colocatedMaxNbPositionsTried);
    for (const std::int32_t variant : {0, 1}) {
      if (!isColocatedMoveApplicable(dag.kernel(), *structure, variant)) continue;
      target.add(buildMoveListColocatedSlide(variant == 0 ? "MoveIntraListColocatedSlide"
                                                          : "MoveInterListColocatedSlide",
                                             1, rate, *structure, variant, lists, positions));
    }
    for (const std::int32_t variant : {0, 1}) {
      if (!isColocatedMoveApplicable(dag.kernel(), *structure, variant)) continue;
      target.add(buildMoveListColocatedRelocate(variant == 0 ? "MoveIntraListColocatedRel"
                                                             : "MoveInterListColocatedRel",
                                                1, rate, *structure, variant, lists, positions));
    }
    for (const std::int32_t variant : {0, 1}) {
      if (!isColocatedMoveApplicable(dag.kernel(), *structure, variant)) continue;
      target.add(buildMoveListColocatedSwap(variant == 0 ? "MoveIntraListColocatedSwap" : "MoveInterListColocatedSwap",
                                            1, rate, *structure, variant, lists, positions));
    }
  }

  // Super groups asserted through the values of a list.
  CollectionVarMoveStructure* collections = structures.collectionMoveStructure.get();
  if (parameters.get(param::moveListImplicationEnabled) && collections != nullptr &&
      structures.occurrenceTracker != nullptr &&
      MoveListFullImplication::isApplicable(dag.kernel(), collections->fixedFields())) {
    target.add(std::make_unique<MoveListFullImplication>(parameters.get(param::moveListImplicationWeight), rate,
                                                         *collections, *structures.occurrenceTracker));
  }

  // Pick-up and delivery requests: only when the routing structure holds
  // active dial-a-ride data.
  if (!structure->routing().darpData().empty()) {
    const KernelDag& kernel = dag.kernel();
    const bool severalLists = kernel.category(KernelCategory::ListDecisions).count() >= 2;
    const bool partition = kernel.category(KernelCategory::Partitions).count() > 0;
    if (severalLists && parameters.get(param::moveListDarpRelocateEnabled)) {
      target.add(std::make_unique<MoveListDarpRelocate>(
          "MoveListDarpRelocate", parameters.get(param::moveListDarpRelocateWeight), *structure));
    }
    if (severalLists && parameters.get(param::moveListDarpExchangeEnabled)) {
      target.add(std::make_unique<MoveListDarpExchange>(
          "MoveListDarpExchange", parameters.get(param::moveListDarpExchangeWeight), *structure));
    }
    if (partition && parameters.get(param::moveListDarp2OptStarEnabled)) {
      target.add(std::make_unique<MoveListDarp2OptStar>(
          "MoveListDarp2OptStar", parameters.get(param::moveListDarp2OptStarWeight), *structure));
    }
    if (parameters.get(param::moveListDarpR4OptEnabled)) {
      target.add(std::make_unique<MoveListDarpR4Opt>("MoveListDarp4Opt",
                                                     parameters.get(param::moveListDarpR4OptWeight), *structure));
    }
  }

  // The iterated local search, on a recognised capacitated routing model;
  // it enters the pool with weight 0.
  if (parameters.get(param::moveListIlsEnabled) != 0 && structures.ilsFixedFields != nullptr &&
      structures.ilsFixedFields->hasIlsData()) {
    target.add(std::make_unique<MoveListIls>("MoveListIls", *structure, *structures.ilsFixedFields,
                                             std::max(0, parameters.get(param::moveListIlsMaxLsCalls))));
  }

  // Destroy and repair: the destroyers and repairers are built once per
  // task, with the settings of the greedy repairer.
  if (parameters.get(param::moveListDestroyRepairEnabled) &&
      MoveListDestroyRepair::isApplicable(dag, structure->routing())) {
    if (structures.destroyRepairStructure == nullptr) {
      structures.destroyRepairStructure = std::make_unique<RoutingDestroyRepairStructure>(
          *structure, RoutingDestroyRepairStructure::blinkSettings(parameters));
    }
    addDestroyRepairMoves(target, parameters, *structures.destroyRepairStructure, static_cast<std::int32_t>(rate));
  }
}

}  // namespace vorlan
