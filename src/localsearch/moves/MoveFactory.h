// Fills the move pool of a local-search task with the moves that suit its
// model: each family of decisions has one operation that reads the solver's
// parameters by name, tests the model's categories (counted over all their
// members, whatever their priority level) and appends named, weighted moves
// to the pool. The pool order is the order of addition.
//
// Weight lists are integer-list parameters whose entry k is the initial
// weight of the variant of a move that changes k decisions. A variant is
// added when its entry exists and its structural test holds, also when the
// entry is 0; a list never is read past its end. The k loops run up to the
// neighbourhood size ("neighborhoodSize") but stop at the longest of the
// weight lists they read, which gives the same pool for any larger size.
//
// Targeted moves receive the targeting rate, 10 times "targetingLevel" (a
// percentage). The moves that check it throw KernelError "Targeting rate
// must be smaller than 100." above 100; the factory catches nothing, so a
// failing construction ends the task's set-up.
//
// The factory owns nothing and keeps no state between operations: every
// operation reads its parameters again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/packing/PackingTargeters.h"
#include "localsearch/collections/patterns/TypeSelectors.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/stock/StockMoveStructure.h"
#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan {

class BParameters;
class BasicMoveFixedFields;
class CollectionVarMoveStructure;
class Dag;
class FloatDeltaPropagator;
class FloatSumDirection;
struct FlowMoveStructure;
class Heuristic;
class IntervalMoveStructure;
class ListMoveStructure;
class RoutingDestroyRepairStructure;
class Move;
class OccurrenceTracker;
class Pool;
class RandomGenerator;
class TaskStructures;
class IlsFixedFields;
struct LsSharedStructures;

// The shared move structures of one task, built before its factories and
// handed to the moves they build: the targeting manager, the
// constraint-tracking structure of the advanced boolean moves, the structure
// of the moves on scalar decisions (both register with the context) and one
// stock-move structure per stock-sum index of the model and, when the
// model has a list or set decision and the shared structures hold the
// collection structure record, the occurrence tracker and the collection
// move structure over that record (the tracker first: the structure keeps
// it). `dag`, `random`
// (the search's generator, which every move draws from) and what the
// structures are built over must outlive the record. When the model has
// interval decisions and the shared structures hold their fixed fields, the
// interval move structure (its listener keeps the present/absent families
// current at every commit). Members are built in
// declaration order and destroyed in reverse order.
struct MoveStructures {
  // Only the targeting manager and the scalar-move structure; the other
  // members stay null.
  MoveStructures(Dag& dag, const BasicMoveFixedFields& fixedFields, RandomGenerator& random);
  // Every member, over the structures the tasks of a solve share; their
  // boolean and scalar fixed fields and both stock-sum indexes must be built.
  // The targeting manager gets the search's modules; `lastObjective` gives
  // the last objective the search optimises (all of them when empty).
  // The packing structure over the collection move structure repairs its
  // load orders in place after commits that changed fewer collection
  // decisions than `weightOrderRecomputationThreshold`.
  MoveStructures(Dag& dag, RandomGenerator& random, const LsSharedStructures& shared,
                 std::function<std::uint32_t()> lastObjective = {},
                 std::int32_t weightOrderRecomputationThreshold = 5);
  ~MoveStructures();
  MoveStructures(const MoveStructures&) = delete;
  MoveStructures& operator=(const MoveStructures&) = delete;

  TargetingManager targeting;
  std::unique_ptr<AutonomousStructure> autonomousStructure;
  BasicMoveStructure basicMoveStructure;
  std::unique_ptr<StockMoveStructure> stockStructure;
  std::unique_ptr<StockMoveStructure> stockStructure2;
  std::unique_ptr<OccurrenceTracker> occurrenceTracker;
  std::unique_ptr<CollectionVarMoveStructure> collectionMoveStructure;
  // Over the collection move structure and the shared routing structure,
  // when the model has a list decision.
  std::unique_ptr<ListMoveStructure> listMoveStructure;
  // The destroyers and repairers of the destroy-and-repair moves over the
  // list move structure; built by the list factory when it first needs
  // them.
  std::unique_ptr<RoutingDestroyRepairStructure> destroyRepairStructure;
  // The shared data of the iterated local search, when the recognition
  // built it; null otherwise.
  const IlsFixedFields* ilsFixedFields = nullptr;
  // With the collection move structure: the packing utilities of the
  // detected weight functions and the five packing targeters over its
  // target list.
  std::unique_ptr<CollectionPackingStructure> collectionPacking;
  std::unique_ptr<RandomPackingTargeter> randomTargeter;
  std::unique_ptr<NonEmptyPackingTargeter> nonEmptyTargeter;
  std::unique_ptr<SmallestNonEmptyPackingTargeter> smallestNonEmptyTargeter;
  std::unique_ptr<BiggestPackingTargeter> biggestTargeter;
  std::unique_ptr<BigNonEmptyPackingTargeter> bigNonEmptyTargeter;
  // With the collection move structure: the type selectors over the typed
  // collections of its record (single, multiple, all).
  std::unique_ptr<SingleTypeSelector> singleTypeSelector;
  std::unique_ptr<MultipleTypeSelector> multipleTypeSelector;
  std::unique_ptr<AllTypeSelector> allTypeSelector;
  // The networks and boolean state of the flow moves, when the shared
  // structures hold a detected flow.
  std::unique_ptr<FlowMoveStructure> flowStructure;
  // Over the scalar-move structure and the targeting manager: the float
  // sum direction when the model has a float sum, the float delta
  // propagator when it has a float decision (both constructors).
  std::unique_ptr<FloatSumDirection> floatSumDirection;
  std::unique_ptr<FloatDeltaPropagator> floatPropagator;
  // Over the shared interval fixed fields and the targeting manager, when
  // the model has an interval decision.
  std::unique_ptr<IntervalMoveStructure> intervalStructure;
  // The task families and the task move structure, over the list move
  // structure's list helper, when the model has a list decision.
  std::unique_ptr<TaskStructures> taskStructures;

private:
  void buildFloatStructures();
};

// A record of non-owning references into one task, which must outlive it;
// `parameters` must be registered (BParameters::registerParameters). The
// moves draw from the generator of `structures`, the search's generator.
struct MoveFactory {
  const BParameters& parameters;
  Pool& pool;
  Dag& dag;
  RandomGenerator& rng;
  MoveStructures& structures;
  // The search loop the sequences run in; without it no sequence is built.
  Heuristic* heuristic = nullptr;

  // The task's set-up sequence on `pool`: the boolean family, the float
  // family, then the integer family, the interval family, the list moves,
  // the set moves with the location sequence (addSequenceMoves), the single
  // implication, the task, presence-chain and synchronisation moves, the
  // chain moves over boolean, integer and float sums, the stock moves
  // (when the structures have a stock-move structure), the parameter
  // sequences (addParamMoves), the flow moves, the fallback, then the
  // batch wrappers of the set moves. The families of the other decision
  // kinds take their places in this sequence as they are built.
  void fillPool() const;

  // Nothing without boolean decisions. Else the roll, scramble and mirror
  // moves when "tspMovesEnabled", the advanced boolean moves when
  // "advancedBoolMovesEnabled", the basic boolean moves when
  // "basicBoolMovesEnabled", then always 1-SimpleFlip of weight 1.
  void addBoolMoves(Pool& target) const;
  // For k = 1 up to the neighbourhood size, in this order for each k:
  // k-Balance (while the model has at least k valued nodes: former
  // decisions and expressions), k-Swap (at least 2k booleans in a boolean
  // sum and in at most one fixed one), k-Flip (at least k booleans in no
  // fixed sum) and k-MoveToSlack (some sum fixed to one has a slack
  // decision), each under its switch and with entry k of
  // "moveBalanceWeights", "moveSwapWeights", "moveFlipWeights" or
  // "moveToSlackWeights". Then Clear (some "at least one" sum) and
  // Transfer (two of them), the large mirror over up to
  // "largeMirrorSizeMax" sums fixed to one and the large rolls of shift 1,
  // 2, 3 and "largeRollSizeMax" / 2 over up to "largeRollSizeMax" of them.
  void addBasicBoolMoves(Pool& target) const;
  // When the model has a float decision and "basicFloatMovesEnabled":
  // addBasicFloatMoves.
  void addFloatMoves(Pool& target) const;
  // The float k-flips, the moves inside float sums, mortgage, clique and
  // propagation moves, the float knapsack and the float bin-packing move.
  void addBasicFloatMoves(Pool& target) const;
  // Rolls, scrambles and mirrors over groups of exactly-one boolean sums
  // (called by addBoolMoves under "tspMovesEnabled").
  void addScrambleMoves(Pool& target) const;
  // Bin-packing and ejection-chain moves over the constraints of the
  // constraint-tracking structure and the set-partition move over
  // exactly-one sums (called by addBoolMoves under
  // "advancedBoolMovesEnabled"), weight 1 each, in this order: when
  // "moveBinPackingEnabled" and the structure tracks a constraint,
  // 2-BinPacking, 3-BinPacking and 4-BinPacking; the same for
  // k-EjectionChain under "moveEjectionChainEnabled"; SetPartition when
  // "moveSetPartitionEnabled" and the model has an exactly-one sum. The
  // chain moves of size k take k steps and flips, a link delay of 1,
  // violation slack 1, 1 and 2, and 10 failures at most.
  void addAdvancedBoolMoves(Pool& target) const;
  // The relaxed, residual and diving flow moves over the detected flow,
  // nothing when the structures hold no flow-move structure.
  void addFlowMoves(Pool& target) const;
  // The basic integer moves when "moveIntEnabled", the model has an
  // integer decision and "basicIntegerMovesEnabled".
  void addIntMoves(Pool& target) const;
  // With O = "moveIntOptWeights", F = "moveFlipWeights", S =
  // "moveSwapWeights": when "moveIntOptEnabled", the exchange-relatives
  // moves of i + 1 decisions (i = 1, 2) over k = 1 to 3 levels with weight
  // O[k] (while the model has at least i + 1 integer decisions); the exchanges
  // 1-IntExchange and 2-IntExchange with weight O[k]; then for each k from
  // 1 up to the neighbourhood size: k-IntSimpleFlip and k-1-IntSmallFlip
  // with weight F[k] (at least k integer decisions), k-IntSwap with weight
  // S[k] under "moveSwapEnabled" (at least 2k integer swap candidates) and,
  // after the k = 1 swap, 1-IntExchangeSum with weight S[1] (at least 2
  // candidates).
  void addBasicIntMoves(Pool& target) const;
  // Nothing when the structure's index lists no stock. Else the eighteen
  // stock moves, weight 1, in this order: MoveStockMoveLeft,
  // MoveStockMoveRight (with the targeting rate), MoveStockChange,
  // MoveStockConsChange, MoveStockConsMoveRight, MoveStockConsMoveLeft
  // (with the rate), k-MoveStockZeroSumSwap for k = 1 to 3,
  // 2-MoveStockPath, 10-MoveStockPath, MoveStockMirror,
  // MoveStockLeftShift, MoveStockRightShift, k-MoveStockConsecutiveSwap
  // for k = 1 to 3 and MoveStockConsTransfert. Reads no switch.
  void addStockMoves(Pool& target, StockMoveStructure& structure) const;
  // The ejection-chain moves over T's sums (bool, long long, double), when
  // "chainMovesEnabled" (nothing else is read otherwise). For each k below
  // the neighbourhood size, in this order: k-ChainPath (k >= 2, at least k
  // sums of the type, one of them an inequality sum), k-ChainCycle (k >= 2,
  // at least k sums), then for m = 2, 3 each of k-m-ChainForkPath,
  // k-m-ChainForkCycle, k-m-ChainBranchPath and k-m-ChainBranchCycle (at
  // least k + m sums, the path shapes an inequality sum); the weights are
  // entry k of "movePathWeights", "moveCycleWeights" and
  // "move<m><Shape>Weights", each shape under its "move<Shape>Enabled".
  template <class T>
  void addChainMoves(Pool& target) const;
  // The moves on set decisions, owned and in build order; none without a
  // set decision or a collection move structure. Weight
  // "moveSetDefaultUtilRate", targeting rate as targetingRate(), in blocks:
  // under "moveSetBasicEnabled", MoveSetAdd1 to MoveSetAdd4 (each while
  // the record allows additions); under "moveSetRelocateSwapEnabled",
  // MoveSetRelocate<i>0 and MoveSetRelocate0<i> for i = 1 to
  // "maxRelocateSize" (read again after each i), then MoveSetSwap11,
  // MoveSetSwap21 and MoveSetSwap22, each when the record allows that
  // relocation; under "moveSetExchangeEnabled", MoveSetExchange (at least
  // 2 sets, a partition, disjoint or cover node and 2 rows in the exchange
  // table); under "moveSetCycleEnabled", MoveSetCycle3-1 and
  // MoveSetCycle4-1 (at least k linked sets, k sets and such a node).
  std::vector<std::unique_ptr<Move>> buildSetMoves() const;
  // Adds the set moves to `target`, in build order; then, when the model
  // has a list or set decision, the packing structure has a covering group,
  // "moveSequenceEnabled" holds and the factory has a heuristic, the
  // location sequence Des&RepKLSeq22 with max(0,
  // "drLocationSequenceNbMaxRepairMoves") repair attempts.
  void addSequenceMoves(Pool& target) const;
  // MoveSingleImplication (weight "moveCollectionImplicationWeight") when
  // the model has a list or set decision, "moveCollectionImplicationEnabled"
  // holds and the collection record has a super-group implication.
  void addImplicationMoves(Pool& target) const;
  // The parameter sequences, nothing without a heuristic or when
  // "moveSequenceEnabled" is false: MoveBoolSequence with boolean decisions;
  // under "paramMovesEnabled" too, MoveFloatSequence, MoveIntSequence and
  // MoveIntervalSequence with decisions of their kind; the list sequences
  // with list decisions (addListSequences).
  void addParamMoves(Pool& target) const;
  // In this order, each under its switch and test, every count raised to 0
  // at least: the destroy-and-repair sequence "MoveListDrNrPacking" (the
  // near-routes destroyer and the packing repairer, both applicable, over
  // the destroy-and-repair structure addListMoves built), the one-point
  // sequence, the interval-swap sequence (when some
  // list improvement family applies), LargeReplace, LargeAddSequenceCombined
  // (both when the list structure accepts the Close_B replacement) and one
  // DarpSequence when any dial-a-ride switch holds with its test.
  void addListSequences(Pool& target) const;
  // Nothing when "moveBatchEnabled" is false or no task structure was
  // built. A fresh set of set moves wrapped into MoveBatchLength when the
  // scheduling record has a batch family of kind "length" or "all", another
  // wrapped into MoveBatchRelease for kind "max_release" or "all".
  void addBatchMoves(Pool& target) const;
  // The moves on list decisions: nothing when "moveListEnabled" is false,
  // the model has no list decision or the structures have no list move
  // structure. Else addInterListMoves(2, 4), addInterListMoves(5, 8), then
  // the rows of the list moves that this engine has, in their order, each
  // weight read only when its row is built: with a partition, disjoint or
  // cover node and two couples, under "moveListExchangeEnabled"
  // MoveListCoupleExchange and MoveListCoupleBlockExchange and, with two
  // lists, a family and a distance too, under
  // "moveListCrossExchangeEnabled" MoveListCrossExchange (weight 10 each);
  // under "moveCollectionEjectionChainWeightEnabled", when the packing
  // structure applies to lists, MoveListEjectionChainWeight_2R, _4R, _6R
  // and _10R, then the same with N (weight 10); with a function node and a
  // distance, under "moveListEjectionChainEnabled", MoveListEjectionChain
  // (weight 10, at most 4 ejections); then under "intraListMovesEnabled"
  // MoveListShuffle12 and MoveListShuffle8 ("moveListShuffleWeight"), with
  // "moveListShiftEnabled" too MoveListShiftFull (no limit) and
  // MoveListShiftSmall (4) ("moveListShiftWeight"), MoveListReverse and,
  // with membership relations, MoveListReverse_Alter
  // ("moveListReverseWeight"), MoveListSwap11 and MoveListSwap11_10
  // ("moveListSwap11Weight"), MoveListInsertR1 and MoveListInsertL1
  // ("moveListInsert1Weight").
  void addListMoves(Pool& target) const;
  // The segment moves over [minLength, maxLength], named
  // "<maxLength>-<base>", nothing without a list move structure: the
  // inter-list blocks need two lists and a partition, disjoint or cover
  // node (none built yet); the intra-list blocks need a list decision:
  // ten exchanges ("moveListSwapWeight"), then four insertions
  // ("moveListInsertWeight"), each followed by its alternative forms when
  // membership relations were recorded.
  void addInterListMoves(Pool& target, std::int32_t minLength, std::int32_t maxLength) const;
  // The moves on interval decisions, over the interval move structure;
  // nothing when "moveIntervalEnabled" is false or the structures have no
  // interval move structure (no interval decision). With t the targeting
  // rate, F = "moveFlipWeights" and K = min(|F|, "neighborhoodSize"), in
  // this order: for k = 1 to K - 1, while the model has at least k interval
  // decisions, k-IntervalKFlipStartEnd and k-IntervalKFlipEndStart (weight
  // F[k]) then, for k < 5, k-IntervalSlideLeft and k-IntervalSlideRight
  // (weight 10, step 1); IntervalSwap (weight 8, two intervals at least);
  // 1-IntervalFlipMax and 1-IntervalFlipMin (weight 8, always targeted);
  // the four stretches (weight 8) when some interval's length may vary;
  // the twelve shares (weight 8) when a comparison constraint bounds a sum
  // of interval lengths; then, each k loop stopping at its first failing
  // k, the presence k-flips (at least k optional intervals), the
  // alternative k-swaps (an alternative of 2k members whose bound allows
  // k) and the alternative k-flips (an alternative of k members). Each
  // family under its own "moveInterval...Enabled" switch.
  void addIntervalMoves(Pool& target) const;
  // The task moves over the detected task families, nothing when
  // "moveTaskEnabled" is false or no family was detected; each row under
  // its "moveTask...Enabled" switch and gated by the family shapes it
  // needs (several resources, variable durations), by whether tasks may
  // stay unassigned (inserts, replaces, splits, merges, window flips) and,
  // for the overlap moves, by a resource letting tasks overlap.
  void addTaskMoves(Pool& target) const;
  // The presence-chain moves (weight 100) by the detected chains: those of
  // variable lengths, of equal fixed lengths and the others; nothing when
  // "movePresenceChainEnabled" is false or no interval is optional.
  void addPresenceChainMoves(Pool& target) const;
  // MoveTaskSynchroSwap and the twelve MoveTaskSynchroInter variants
  // (weight 10) over batch task families, under "moveTaskEnabled" and
  // "MoveTaskSynchroEnabled".
  void addSynchroMoves(Pool& target) const;
  // 1-SimpleFlip of weight 1 when `target` is still empty.
  void addFallbackMove(Pool& target) const;

  // 10 times "targetingLevel", kept within [0, 2^31 - 1]: a negative rate
  // never targets and a huge one still fails the moves' check.
  std::uint32_t targetingRate() const;
};

}  // namespace vorlan
