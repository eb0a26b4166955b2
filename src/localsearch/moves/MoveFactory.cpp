/*
 * Builds the structures that the moves of one local-search task work on, then fills a move pool
 * according to the model's decisions and the solver's parameters. A MoveStructures record comes
 * first: its constructors build members over one another, starting with the targeting manager, and
 * leave null those the model has no use for. MoveFactory::fillPool then runs the families in a
 * fixed order, which is also the order of the moves in the pool. A family compares counts taken
 * from the model with the size of each variant, looks up its weight, and hands the new move
 * references into the shared record. The fallback depends on what the earlier families added, so
 * its place in the sequence matters.
 */
#include "localsearch/moves/MoveFactory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/flow/FlowMoves.h"
#include "localsearch/intervals/IntervalFamilies.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/BoolChainMoves.h"
#include "localsearch/moves/scalar/BoolMoveFixedFields.h"
#include "localsearch/moves/scalar/BooleanMoves.h"
#include "localsearch/moves/scalar/ExchangeMoves.h"
#include "localsearch/moves/float/FloatPropagationMoves.h"
#include "localsearch/moves/float/FloatSumDirection.h"
#include "localsearch/moves/scalar/IntegerMoves.h"
#include "localsearch/moves/routing/ListDestroyRepairMove.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/stock/StockLevelMoves.h"
#include "localsearch/moves/stock/StockRearrangementMoves.h"
#include "localsearch/moves/stock/StockSumIndex.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "localsearch/tasks/BatchFamily.h"
#include "localsearch/tasks/TaskStructures.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace move_factory_detail {

using WeightList = std::vector<std::int32_t>;

// Position k itself is the index, so a list {0, 5, 3} has variants for k = 1 and k = 2 but none
// for k = 3. The weight is not looked at: an entry of 0 still counts as present.
bool hasEntry(const WeightList& weights, std::uint64_t k) noexcept { return k < weights.size(); }

// The end of a k loop: the neighbourhood size, but no further than the
// longest weight list the loop reads, past which no variant is added.
std::uint64_t loopEnd(std::int32_t neighborhoodSize, std::initializer_list<const WeightList*> lists) {
  // Without this test a negative size would turn into a huge unsigned number in the cast below,
  // and the list length alone would bound the loop.
  if (neighborhoodSize <= 0) return 0;
  std::size_t longest = 0;
  // Taking the longest list keeps a short one from cutting off the variants of the others, so
  // callers must still test hasEntry for each list. The result is an exclusive bound: size 10 with
  // lists of 3 and 4 entries gives 4, and k runs from 1 to 3.
  for (const WeightList* list : lists) longest = std::max(longest, list->size());
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(neighborhoodSize), longest);
}

std::uint64_t countOf(const Dag& dag, KernelCategory which) { return dag.kernel().category(which).count(); }

}  // namespace move_factory_detail

MoveStructures::MoveStructures(Dag& dag, const BasicMoveFixedFields& fixedFields, RandomGenerator& random)
    : targeting(dag, random), basicMoveStructure(dag, fixedFields, random) {
  // Runs in the body because it reaches the model through basicMoveStructure, which the
  // initialiser list has built by then.
  buildFloatStructures();
}

// The initialisers dereference the boolean and scalar fixed fields and both stock-sum indexes
// without a test, so these must exist beforehand. The targeting manager is passed to the
// constraint-tracking and stock structures, which is why it has to stay declared ahead of them.
MoveStructures::MoveStructures(Dag& dag, RandomGenerator& random, const LsSharedStructures& shared,
                               std::function<std::uint32_t()> lastObjective,
                               std::int32_t weightOrderRecomputationThreshold)
    : targeting(dag, random, shared.targetingIndex.get()),
      autonomousStructure(std::make_unique<AutonomousStructure>(
          dag, shared.boolMoveFixedFields->constraintTable(), random, targeting)),
      basicMoveStructure(dag, *shared.basicMoveFixedFields, random),
      stockStructure(std::make_unique<StockMoveStructure>(dag, *shared.stockSumIndex, targeting, random)),
      stockStructure2(std::make_unique<StockMoveStructure>(dag, *shared.stockSumIndex2, targeting, random)) {
  targeting.addSolutionModules(std::move(lastObjective));
  const CollectionVarFixedFields* collections = shared.collectionVarFixedFields.get();
  // One list or set decision is enough here. A model with set decisions alone gets the whole
  // collection block but no list move structure further down.
  if (collections != nullptr && dag.kernel().aggregate(KernelAggregate::ListAndSetDecisions).count() > 0) {
    occurrenceTracker = std::make_unique<OccurrenceTracker>(*collections, dag);
    collectionMoveStructure =
        std::make_unique<CollectionVarMoveStructure>(dag, *collections, *occurrenceTracker, &targeting, random);
    collectionPacking =
        std::make_unique<CollectionPackingStructure>(*collectionMoveStructure, weightOrderRecomputationThreshold);
    // The five targeters are built over this one list, which belongs to collectionPacking. They
    // are declared after it in the record, so they are destroyed before the list is.
    PackingTargetList& packingTargets = collectionPacking->targets();
    randomTargeter = std::make_unique<RandomPackingTargeter>(packingTargets);
    nonEmptyTargeter = std::make_unique<NonEmptyPackingTargeter>(packingTargets);
    smallestNonEmptyTargeter = std::make_unique<SmallestNonEmptyPackingTargeter>(packingTargets);
    biggestTargeter = std::make_unique<BiggestPackingTargeter>(packingTargets);
    bigNonEmptyTargeter = std::make_unique<BigNonEmptyPackingTargeter>(packingTargets);
    singleTypeSelector = std::make_unique<SingleTypeSelector>(*collectionMoveStructure, collections->types);
    multipleTypeSelector = std::make_unique<MultipleTypeSelector>(*collectionMoveStructure, collections->types);
    allTypeSelector = std::make_unique<AllTypeSelector>(*collectionMoveStructure, collections->types);
  }
  // The collection move structure is dereferenced below, so this block has to follow the one that
  // builds it.
  if (shared.routingStructure != nullptr && collectionMoveStructure != nullptr &&
      dag.kernel().category(KernelCategory::ListDecisions).count() > 0) {
    listMoveStructure = std::make_unique<ListMoveStructure>(*shared.routingStructure, *collectionMoveStructure);
    // A borrowed pointer: the shared structures keep ownership and must outlive this record.
    ilsFixedFields = shared.ilsFixedFields.get();
  }
  if (shared.flow() != nullptr) flowStructure = std::make_unique<FlowMoveStructure>(*shared.flow());
  buildFloatStructures();
  if (shared.intervalMoveFixedFields != nullptr && dag.kernel().category(KernelCategory::IntervalDecisions).count() > 0) {
    intervalStructure = std::make_unique<IntervalMoveStructure>(dag, *shared.intervalMoveFixedFields, random, targeting);
  }
  // Task families need lists; batch families need only the rules
  // network's at-factories over sets.
  if (shared.rulesNetworkFixedFields != nullptr && collections != nullptr &&
      (listMoveStructure != nullptr || hasBatchCandidates(*shared.rulesNetworkFixedFields))) {
    // A model that gets here through its batch candidates alone has no list move structure, so the
    // editor argument is then null.
    taskStructures = std::make_unique<TaskStructures>(dag, random, targeting, *shared.rulesNetworkFixedFields,
                                                      listMoveStructure != nullptr ? &listMoveStructure->editor() : nullptr,
                                                      *collections);
  }
}

// Both constructors call this. The two tests are independent, since a float sum and a float
// decision are counted separately, so either member can exist without the other.
void MoveStructures::buildFloatStructures() {
  const KernelDag& kernel = basicMoveStructure.dag().kernel();
  if (basicMoveStructure.fixedFields().floatSums().count() > 0) {
    floatSumDirection = std::make_unique<FloatSumDirection>(basicMoveStructure, targeting);
  }
  if (kernel.category(KernelCategory::FloatDecisions).count() > 0) {
    floatPropagator = std::make_unique<FloatDeltaPropagator>(basicMoveStructure, targeting);
  }
}

// Defined here rather than in the header because the unique_ptr members need complete types to
// destroy what they own, and the header merely forward-declares many of them.
MoveStructures::~MoveStructures() = default;

std::uint32_t MoveFactory::targetingRate() const {
  // The product is formed in 64 bits so that a large level cannot overflow. Level 5 gives 50 and
  // level -3 gives 0. Level 300000000 would give 3000000000 and is cut to 2147483647, which keeps
  // the rate positive in the callers that cast it to a signed 32-bit integer.
  const std::int64_t rate = std::int64_t{10} * parameters.get(param::targetingLevel);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(rate, 0, std::numeric_limits<std::int32_t>::max()));
}

void MoveFactory::fillPool() const {
  addBoolMoves(pool);
  addFloatMoves(pool);
  addIntMoves(pool);
  addIntervalMoves(pool);
  addListMoves(pool);
  addSequenceMoves(pool);
  addImplicationMoves(pool);
  addTaskMoves(pool);
  addPresenceChainMoves(pool);
  addSynchroMoves(pool);
  addChainMoves<bool>(pool);
  addChainMoves<long long>(pool);
  addChainMoves<double>(pool);
  // The pointer is null when the record was built by the short constructor, which sets up scalar
  // structures alone.
  if (structures.stockStructure) addStockMoves(pool, *structures.stockStructure);
  addParamMoves(pool);
  addFlowMoves(pool);
  // Tests the whole pool, so it has to come after the families it stands in for. Batch moves are
  // added later and do not count: a pool that they alone would fill also receives the flip.
  addFallbackMove(pool);
  addBatchMoves(pool);
}

void MoveFactory::addBoolMoves(Pool& target) const {
  if (move_factory_detail::countOf(dag, KernelCategory::BooleanDecisions) == 0) return;
  const std::uint32_t rate = targetingRate();
  if (parameters.get(param::tspMovesEnabled)) addScrambleMoves(target);
  if (parameters.get(param::advancedBoolMovesEnabled)) addAdvancedBoolMoves(target);
  if (parameters.get(param::basicBoolMovesEnabled)) addBasicBoolMoves(target);
  // Added under no switch, so a model with boolean decisions leaves here with a non-empty pool and
  // never needs the fallback.
  target.add(std::make_unique<MoveSimpleKFlip>(1, 1, static_cast<std::int32_t>(rate), structures.basicMoveStructure,
                                               structures.targeting));
}

void MoveFactory::addBasicBoolMoves(Pool& target) const {
  const std::uint32_t rate = targetingRate();
  const move_factory_detail::WeightList balance = parameters.get(param::moveBalanceWeights);
  const move_factory_detail::WeightList swap = parameters.get(param::moveSwapWeights);
  const move_factory_detail::WeightList flip = parameters.get(param::moveFlipWeights);
  const move_factory_detail::WeightList slack = parameters.get(param::moveToSlackWeights);
  const std::int32_t neighborhoodSize = parameters.get(param::neighborhoodSize);

  BasicMoveStructure& structure = structures.basicMoveStructure;
  const BasicMoveFixedFields& fields = structure.fixedFields();
  // The candidate counts are taken once, before the loop, and compared with each k inside it.
  const std::uint64_t valuedNodes = dag.kernel().aggregate(KernelAggregate::FormerDecisionsAndExpressions).count();
  const std::uint64_t swapCandidates = fields.movableBools().size();
  const std::uint64_t flipCandidates = fields.freeBools().size();
  const bool hasSlacks = !fields.unitSumSlacks().empty();

  const std::uint64_t end = move_factory_detail::loopEnd(neighborhoodSize, {&balance, &swap, &flip, &slack});
  // Starts at 1, so entry 0 of the weight lists is never read. With a neighbourhood size of 4 and
  // long enough lists, k takes the values 1, 2 and 3.
  for (std::uint64_t k = 1; k < end; ++k) {
    const auto size = static_cast<std::uint32_t>(k);
    if (parameters.get(param::moveBalanceEnabled) && move_factory_detail::hasEntry(balance, k) && valuedNodes >= k) {
      target.add(std::make_unique<MoveKBalance>(size, balance[k], structure));
    }
    // A swap of size k needs 2k candidates: five of them allow k = 2 (4 <= 5) but not k = 3 (6 >
    // 5).
    if (parameters.get(param::moveSwapEnabled) && move_factory_detail::hasEntry(swap, k) && swapCandidates >= 2 * k) {
      target.add(std::make_unique<MoveKSwap>(size, swap[k], rate, structure, structures.targeting));
    }
    if (parameters.get(param::moveFlipEnabled) && move_factory_detail::hasEntry(flip, k) && flipCandidates >= k) {
      target.add(std::make_unique<MoveKFlip>(size, flip[k], rate, structure, structures.targeting));
    }
    // The structural test does not depend on k here: one sum with a slack admits as many sizes as
    // the list has entries within the loop.
    if (parameters.get(param::moveToSlackEnabled) && move_factory_detail::hasEntry(slack, k) && hasSlacks) {
      target.add(std::make_unique<MoveToSlack>(size, slack[k], structure));
    }
  }

  TargetingManager& targeting = structures.targeting;
  const std::uint64_t usageSums = fields.atLeastOneBoolSums().count();
  if (parameters.get(param::moveClearEnabled) && usageSums >= 1) {
    target.add(std::make_unique<MoveClear>(parameters.get(param::moveClearWeight), rate, structure, targeting));
  }
  if (parameters.get(param::moveTransferEnabled) && usageSums >= 2) {
    target.add(
        std::make_unique<MoveTransfer>(parameters.get(param::moveTransferWeight), rate, structure, targeting));
  }

  const std::int64_t mirrorMax = parameters.get(param::largeMirrorSizeMax);
  const std::int64_t rollMax = parameters.get(param::largeRollSizeMax);
  const std::int64_t mirrorMin = parameters.get(param::largeMirrorSizeMin);
  const std::int64_t rollMin = parameters.get(param::largeRollSizeMin);
  const std::int32_t mirrorWeight = parameters.get(param::moveLargeMirrorWeight);
  const std::int32_t rollWeight = parameters.get(param::moveLargeRollWeight);
  const auto unitSums = static_cast<std::int64_t>(fields.unitBoolSums().count());
  // The window cannot span more sums than the model has: a maximum of 10 with 7 unit sums gives 7.
  // Signed arithmetic lets a zero or negative maximum fall below 2 and switch the move off.
  const std::int64_t rollSize = std::min(rollMax, unitSums);
  const std::int64_t mirrorSize = std::min(mirrorMax, unitSums);
  // A smallest size below 1 is read as 1: a window never holds fewer sums.
  const auto smallest = [](std::int64_t size) { return static_cast<std::uint32_t>(std::max<std::int64_t>(size, 1)); };

  // Must stay ahead of the early return for rolls, or a small roll size would drop the mirror too.
  // The lower bound is raised to 1 before its cast, so -1 becomes 1 and not a huge unsigned size.
  if (parameters.get(param::moveMirrorEnabled) && mirrorSize >= 2) {
    target.add(std::make_unique<MoveKMirror>(smallest(mirrorMin), static_cast<std::uint32_t>(mirrorSize),
                                             mirrorWeight, rate, structure, targeting));
  }
  if (rollSize < 2) return;
  const auto size = static_cast<std::uint32_t>(rollSize);
  // The switch is tested inside the helper, so it covers all the shifts below, the long one
  // included.
  const auto addRoll = [&](std::uint32_t step) {
    if (!parameters.get(param::moveRollEnabled)) return;
    target.add(std::make_unique<MoveKRoll>(smallest(rollMin), size, step, rollWeight, rate, structure, targeting));
  };
  addRoll(1);
  // A shift of s is added from 2s sums on. With rollSize = 5 the shifts 1 and 2 are built, and
  // shift 3 would need 6.
  if (rollSize >= 4) addRoll(2);
  if (rollSize >= 6) addRoll(3);
  // Derived from the configured maximum, not from the capped size. With a maximum of 10 and 7 unit
  // sums the shift is 5 over a window of 7, and largeRollApplicable decides whether that pair can
  // be used.
  const std::int64_t longStep = rollMax / 2;
  if (longStep >= 1 && largeRollApplicable(size, static_cast<std::uint32_t>(longStep), fields)) {
    addRoll(static_cast<std::uint32_t>(longStep));
  }
}

void MoveFactory::addIntMoves(Pool& target) const {
  if (parameters.get(param::moveIntEnabled) &&
      move_factory_detail::countOf(dag, KernelCategory::IntegerDecisions) > 0 &&
      parameters.get(param::basicIntegerMovesEnabled)) {
    addBasicIntMoves(target);
  }
}

void MoveFactory::addBasicIntMoves(Pool& target) const {
  // Tested again although addIntMoves has done so, because this method can also be called
  // directly. The test for integer decisions and the "basicIntegerMovesEnabled" switch are left to
  // that caller.
  if (!parameters.get(param::moveIntEnabled)) return;
  const std::uint32_t rate = targetingRate();
  const move_factory_detail::WeightList opt = parameters.get(param::moveIntOptWeights);
  const move_factory_detail::WeightList flip = parameters.get(param::moveFlipWeights);
  const move_factory_detail::WeightList swap = parameters.get(param::moveSwapWeights);
  const std::int32_t neighborhoodSize = parameters.get(param::neighborhoodSize);
  const bool optEnabled = parameters.get(param::moveIntOptEnabled);

  BasicMoveStructure& structure = structures.basicMoveStructure;
  TargetingManager& targeting = structures.targeting;
  const std::uint64_t integers = move_factory_detail::countOf(dag, KernelCategory::IntegerDecisions);
  const std::uint64_t swapCandidates = structure.fixedFields().movableInts().size();

  if (optEnabled) {
    for (std::uint32_t relatives = 1; relatives <= 2; ++relatives) {
      for (std::uint32_t levels = 1; levels <= 3; ++levels) {
        // The weight depends on levels alone, so both values of relatives share it. With opt = {0,
        // 4, 2} levels 1 and 2 have entries and level 3 has none; with exactly two integer
        // decisions relatives = 2 fails as well, which leaves two moves.
        if (move_factory_detail::hasEntry(opt, levels) && integers >= relatives + 1) {
          target.add(std::make_unique<MoveIntKExchangeRelatives>(relatives, levels, opt[levels], rate, structure,
                                                                 targeting));
        }
      }
    }
  }
  for (std::uint32_t k = 1; k <= 2; ++k) {
    // Gated by the weight entry alone: "moveIntOptEnabled" governs the relatives moves above, not
    // these two.
    if (move_factory_detail::hasEntry(opt, k)) {
      target.add(std::make_unique<MoveIntKExchange>(k, opt[k], rate, structure, targeting));
    }
  }

  // The opt list is left out because the loops that read it have constant bounds. Its length
  // therefore has no influence on how far flips and swaps go.
  const std::uint64_t end = move_factory_detail::loopEnd(neighborhoodSize, {&flip, &swap});
  for (std::uint64_t k = 1; k < end; ++k) {
    const auto size = static_cast<std::uint32_t>(k);
    if (move_factory_detail::hasEntry(flip, k) && integers >= k) {
      target.add(std::make_unique<MoveIntSimpleKFlip>(size, flip[k], rate, structure, targeting));
      // This constructor takes the weight before the size, the reverse of its neighbours, so its
      // arguments must not be reordered to match them.
      target.add(std::make_unique<MoveIntSmallFlip>(flip[k], size, 1, rate, structure, targeting));
    }
    if (parameters.get(param::moveSwapEnabled) && move_factory_detail::hasEntry(swap, k) && swapCandidates >= 2 * k) {
      target.add(std::make_unique<MoveIntKSwap>(size, swap[k], rate, structure, targeting));
    }
    // Sits inside the loop to come right after the 1-swap in pool order. It does not read
    // "moveSwapEnabled", but it does need the loop to run, so a neighbourhood size of 1 leaves it
    // out.
    if (k == 1 && move_factory_detail::hasEntry(swap, 1) && swapCandidates >= 2) {
      target.add(std::make_unique<MoveIntKExchangeSum>(1, swap[1], rate, structure, targeting));
    }
  }
}

void MoveFactory::addStockMoves(Pool& target, StockMoveStructure& structure) const {
  // The structure may exist while its index is empty, so a non-null pointer in fillPool does not
  // yet mean that there are stocks to move.
  if (structure.index().stocks().empty()) return;
  // The signed cast keeps the value because targetingRate stops at the largest 32-bit signed
  // integer. The rate goes to the four left and right moves, single and consecutive; the others
  // take none.
  const auto rate = static_cast<std::int32_t>(targetingRate());
  target.add(std::make_unique<MoveFloatStockMoveLeft>(1, rate, structure));
  target.add(std::make_unique<MoveFloatStockMoveRight>(1, rate, structure));
  target.add(std::make_unique<MoveFloatStockChange>(1, structure));
  target.add(std::make_unique<MoveFloatStockConsecutiveChange>(1, structure));
  target.add(std::make_unique<MoveFloatStockConsecutiveMoveRight>(1, rate, structure));
  target.add(std::make_unique<MoveFloatStockConsecutiveMoveLeft>(1, rate, structure));
  for (std::uint32_t k = 1; k <= 3; ++k) target.add(std::make_unique<MoveFloatStockZeroSumSwap>(1, k, structure));
  for (const std::uint32_t length : {2u, 10u}) target.add(std::make_unique<MoveFloatStockPath>(1, length, structure));
  target.add(std::make_unique<MoveFloatStockMirror>(1, structure));
  target.add(std::make_unique<MoveFloatStockLeftShift>(1, structure));
  target.add(std::make_unique<MoveFloatStockRightShift>(1, structure));
  for (std::uint32_t k = 1; k <= 3; ++k) target.add(std::make_unique<MoveFloatStockConsecutiveSwap>(1, k, structure));
  target.add(std::make_unique<MoveFloatStockConsecutiveTransfert>(1, structure));
}

void MoveFactory::addFallbackMove(Pool& target) const {
  // Looks at the pool itself, not at the model, so moves that were in it before fillPool ran also
  // suppress the fallback.
  if (!target.empty()) return;
  const std::uint32_t rate = targetingRate();
  target.add(std::make_unique<MoveSimpleKFlip>(1, 1, static_cast<std::int32_t>(rate), structures.basicMoveStructure,
                                               structures.targeting));
}

}  // namespace vorlan
