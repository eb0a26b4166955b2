#include "localsearch/moves/SequenceBuilders.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/intervals/IntervalKMoves.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/BooleanMoves.h"
#include "localsearch/moves/packing/CapacityExchangeMoves.h"
#include "localsearch/moves/routing/DarpMoves.h"
#include "localsearch/moves/float/FloatMoves.h"
#include "localsearch/moves/float/FloatPropagationMoves.h"
#include "localsearch/moves/scalar/IntegerMoves.h"
#include "localsearch/moves/routing/KOptMoves.h"
#include "localsearch/moves/routing/ListDestroyRepairMove.h"
#include "localsearch/moves/list/ListAddRemoveMoves.h"
#include "localsearch/moves/list/ListEjectionChainMoves.h"
#include "localsearch/moves/list/ListIntervalSwapMoves.h"
#include "localsearch/moves/list/ListOnePointMoves.h"
#include "localsearch/moves/list/ListReplaceMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/packing/PackingTargetMoves.h"
#include "localsearch/moves/stock/StockLevelMoves.h"
#include "localsearch/moves/stock/StockMoveStructure.h"
#include "localsearch/moves/stock/StockSumIndex.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/Heuristic.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace sequences {

namespace builder_detail {

using Moves = std::vector<std::unique_ptr<Move>>;

constexpr std::int32_t kAnywhere = SegmentRequest::kInner;

StageDescription stageOf(std::uint32_t attempts, std::uint32_t minSuccesses, std::uint32_t tolerated,
                         bool infeasibleAllowed, Moves moves) {
  StageDescription d;
  d.attempts = attempts;
  d.minSuccesses = minSuccesses;
  d.toleratedCount = tolerated;
  d.infeasibleAllowed = infeasibleAllowed;
  d.moves = std::move(moves);
  return d;
}

void append(Moves& to, Moves from) {
  for (std::unique_ptr<Move>& move : from) to.push_back(std::move(move));
}

std::uint64_t countOf(const Dag& dag, KernelCategory which) { return dag.kernel().category(which).count(); }

// The boolean flips closing the scalar stages.
void addBooleanFlips(Moves& moves, BasicMoveStructure& structure, TargetingManager& targeting) {
  if (!structure.fixedFields().freeBools().empty()) {
    moves.push_back(std::make_unique<MoveKFlip>(1, 10, 100, structure, targeting));
  }
  if (countOf(structure.dag(), KernelCategory::BooleanDecisions) > 0) {
    moves.push_back(std::make_unique<MoveSimpleKFlip>(1, 10, 100, structure, targeting));
  }
}

std::uint32_t rateOf(const BParameters& parameters) {
  const std::int64_t rate = std::int64_t{10} * parameters.get(param::targetingLevel);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(rate, 0, 2147483647));
}

std::uint32_t nonNegative(std::int64_t x) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(x, 0, 4294967295LL));
}

CollectionCandidatePicker* pickerOf(MoveStructures& structures) {
  return structures.collectionMoveStructure != nullptr ? &structures.collectionMoveStructure->picker() : nullptr;
}

ListIntervalConstraint onePoint() { return ListIntervalConstraint{1, 1, kAnywhere, 0, 0}; }

std::unique_ptr<MoveListOnePoint> onePointMove(const char* name, const BParameters& parameters,
                                               ListMoveStructure& list, OccurrenceTracker& tracker,
                                               std::int32_t interList) {
  return std::make_unique<MoveListOnePoint>(name, 10, list, tracker, onePoint(), 0,
                                            parameters.get(param::onePointComputationLimit), interList);
}

ListReplacePattern pattern(const char* name, std::int32_t valueStrategy, std::int32_t insertionStrategy) {
  return ListReplacePattern{name, kAnywhere, valueStrategy, insertionStrategy};
}

}  // namespace builder_detail

std::unique_ptr<Sequence> buildBoolSequence(Heuristic& heuristic, BasicMoveStructure& structure,
                                            TargetingManager& targeting) {
  auto sequence = std::make_unique<Sequence>("MoveBoolSequence", 1, heuristic);
  builder_detail::Moves moves;
  builder_detail::addBooleanFlips(moves, structure, targeting);
  sequence->addStage(builder_detail::stageOf(8, 2, 1, true, std::move(moves)));
  return sequence;
}

std::unique_ptr<Sequence> buildFloatSequence(Heuristic& heuristic, std::uint32_t rate, BasicMoveStructure& structure,
                                             TargetingManager& targeting, StockMoveStructure* stock) {
  auto sequence = std::make_unique<Sequence>("MoveFloatSequence", 1, heuristic);
  builder_detail::Moves moves;
  const KernelDag& kernel = structure.dag().kernel();
  if (kernel.aggregate(KernelAggregate::Decisions).count() > 0) {
    moves.push_back(std::make_unique<MoveFloatSimpleKFlip>(1, 10, 100, structure, targeting, 1.0));
  }
  if (structure.fixedFields().doubleComparisons().count() > 0) {
    moves.push_back(std::make_unique<MoveFloatTight>(10, 100, structure, targeting));
  }
  builder_detail::addBooleanFlips(moves, structure, targeting);
  if (stock != nullptr && !stock->index().stocks().empty()) {
    const auto r = static_cast<std::int32_t>(rate);
    moves.push_back(std::make_unique<MoveFloatStockMoveLeft>(10, r, *stock));
    moves.push_back(std::make_unique<MoveFloatStockMoveRight>(10, r, *stock));
    moves.push_back(std::make_unique<MoveFloatStockConsecutiveMoveLeft>(10, r, *stock));
    moves.push_back(std::make_unique<MoveFloatStockConsecutiveMoveRight>(10, r, *stock));
    moves.push_back(std::make_unique<MoveFloatStockChange>(10, *stock));
  }
  sequence->addStage(builder_detail::stageOf(8, 2, 1, true, std::move(moves)));
  return sequence;
}

std::unique_ptr<Sequence> buildIntSequence(Heuristic& heuristic, BasicMoveStructure& structure,
                                           TargetingManager& targeting) {
  auto sequence = std::make_unique<Sequence>("MoveIntSequence", 1, heuristic);
  builder_detail::Moves moves;
  if (builder_detail::countOf(structure.dag(), KernelCategory::IntegerDecisions) > 0) {
    moves.push_back(std::make_unique<MoveIntFlipToBound>(1, 100, structure, targeting));
    moves.push_back(std::make_unique<MoveIntSimpleKFlip>(1, 10, 100, structure, targeting));
    moves.push_back(std::make_unique<MoveIntFlipToBound>(1, 100, structure, targeting));
    builder_detail::addBooleanFlips(moves, structure, targeting);
  }
  sequence->addStage(builder_detail::stageOf(8, 2, 1, true, std::move(moves)));
  return sequence;
}

std::unique_ptr<Sequence> buildIntervalSequence(Heuristic& heuristic, IntervalMoveStructure& structure) {
  auto sequence = std::make_unique<Sequence>("MoveIntervalSequence", 1, heuristic);
  builder_detail::Moves moves;
  if (builder_detail::countOf(heuristic.dag(), KernelCategory::IntervalDecisions) > 0) {
    moves.push_back(std::make_unique<MoveIntervalKFlip>(1, 0, 10, 100, structure));
    moves.push_back(std::make_unique<MoveIntervalKFlip>(1, 0, 10, 100, structure));
    moves.push_back(std::make_unique<MoveIntervalKFlipToBound>(1, 0, 10, 100, structure));
    moves.push_back(std::make_unique<MoveIntervalKFlipToBound>(1, 1, 10, 100, structure));
  }
  sequence->addStage(builder_detail::stageOf(8, 2, 1, true, std::move(moves)));
  return sequence;
}

std::vector<std::unique_ptr<Move>> listImprovementMoves(const BParameters& parameters, MoveStructures& structures,
                                                        std::uint32_t rate) {
  builder_detail::Moves moves;
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr) return moves;
  const Dag& dag = list->context().dag();
  const RoutingStructure& routing = list->routing();
  if (parameters.get(param::moveListPointEnabled) && MoveListOnePoint::isApplicable(dag, routing, false)) {
    OccurrenceTracker& tracker = list->context().tracker();
    moves.push_back(builder_detail::onePointMove("MoveIntraListOnePoint", parameters, *list, tracker, 0));
    moves.push_back(builder_detail::onePointMove("MoveInterListOnePoint", parameters, *list, tracker, 1));
  }
  if (parameters.get(param::moveListKOptEnabled) && routing.supportsKOpt()) {
    const std::int32_t budget = parameters.get(param::kOptEnumerationCostLimit);
    const std::int32_t sample = parameters.get(param::kOptNeighborhoodSizeLimit);
    struct Form {
      const char* suffix;
      std::int32_t plain;
      std::int32_t sameList;
    };
    for (const Form& form : {Form{"Opt", 1, 0}, Form{"OptBridge", 0, 0}, Form{"OptList", 1, 1},
                             Form{"OptListBridge", 0, 1}}) {
      moves.push_back(std::make_unique<MoveKOpt>(std::string("Move2") + form.suffix, 10,
                                                 static_cast<std::int32_t>(rate), 2, budget, sample, form.plain,
                                                 form.sameList, *list));
    }
  }
  if (parameters.get(param::moveListEjectionChainEnabled) && MoveListEjectionChain::isApplicable(dag, routing)) {
    moves.push_back(std::make_unique<MoveListEjectionChain>("MoveListEjectionChain", 10, rate, 4, *list));
  }
  return moves;
}

bool anyListImprovementMove(const BParameters& parameters, MoveStructures& structures) {
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr) return false;
  const Dag& dag = list->context().dag();
  const RoutingStructure& routing = list->routing();
  if (parameters.get(param::moveListEjectionChainEnabled) && MoveListEjectionChain::isApplicable(dag, routing)) {
    return true;
  }
  if (parameters.get(param::moveListPointEnabled) && MoveListOnePoint::isApplicable(dag, routing, false)) return true;
  return parameters.get(param::moveListKOptEnabled) && routing.supportsKOpt();
}

std::vector<std::unique_ptr<Move>> replaceMoves(const BParameters& parameters, MoveStructures& structures,
                                                std::uint32_t rate) {
  (void)parameters;
  builder_detail::Moves moves;
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr) return moves;
  const ListReplacePattern closeB = builder_detail::pattern("Close_B", 3, 2);
  if (!MoveListReplace::isApplicable(*list, closeB)) return moves;
  for (const auto& [minimum, maximum] :
       {std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{1u, 2u}, std::pair{2u, 2u}}) {
    moves.push_back(
        std::make_unique<MoveListReplace>("MoveListRepl" + closeB.name, 10, rate, *list, minimum, maximum, closeB));
  }
  return moves;
}

std::vector<std::unique_ptr<Move>> locationMoves(const BParameters& parameters, CollectionPackingStructure& packing) {
  builder_detail::Moves moves;
  if (!parameters.get(param::moveSetRelocateSwapEnabled)) return moves;
  if (packing.canTarget()) {
    moves.push_back(std::make_unique<MoveCapacityTargetRelocate>(10, packing));
    for (std::uint32_t k = 3; k <= 7; ++k) {
      moves.push_back(std::make_unique<MoveTargetSetCycleK>("MoveTargetCycle" + std::to_string(k), 10, k, packing));
    }
  }
  for (std::int32_t i = 1; i <= 5; ++i) {
    for (std::int32_t j = 1; j <= 5; ++j) {
      if (!packing.hasCoveringGroupFor(i, j)) continue;
      moves.push_back(std::make_unique<MoveKLCapacityInterSet>(
          "MoveKLCapacity" + std::to_string(i) + std::to_string(j), 10, static_cast<std::uint32_t>(i),
          static_cast<std::uint32_t>(j), packing));
    }
  }
  return moves;
}

std::unique_ptr<Sequence> buildDestroyRepairSequence(Heuristic& heuristic, const DestroyRepairDescriptor& setting,
                                                     const BParameters& parameters, MoveStructures& structures,
                                                     std::uint32_t repairMoves) {
  const std::uint32_t rate = builder_detail::rateOf(parameters);
  auto sequence =
      std::make_unique<RoutingSequence>(setting.name, 1, heuristic, builder_detail::pickerOf(structures));
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr || setting.destroyer == nullptr || setting.repairer == nullptr) return sequence;
  builder_detail::Moves first;
  first.push_back(std::make_unique<MoveListDestroyRepair>(setting, *list, 10, static_cast<std::int32_t>(rate)));
  sequence->addStage(builder_detail::stageOf(1, 1, 1, false, std::move(first)));
  sequence->addStage(
      builder_detail::stageOf(repairMoves, 0, 0, false, listImprovementMoves(parameters, structures, rate)));
  return sequence;
}

std::unique_ptr<Sequence> buildLocationSequence(Heuristic& heuristic, CollectionPackingStructure& packing,
                                                const BParameters& parameters, MoveStructures& structures,
                                                std::uint32_t repairMoves) {
  auto sequence = std::make_unique<LocationSequence>("Des&RepKLSeq22", 10, heuristic,
                                                     builder_detail::pickerOf(structures));
  builder_detail::Moves exchanges;
  for (std::uint32_t a = 0; a <= 2; ++a) {
    for (std::uint32_t b = 0; b <= 2; ++b) {
      exchanges.push_back(std::make_unique<MoveKLCapacitySetExchange>("MoveKLCapacitySetExchange", 10, packing, a, b));
    }
  }
  sequence->addStage(builder_detail::stageOf(1, 1, 1, false, std::move(exchanges)));
  sequence->addStage(builder_detail::stageOf(repairMoves, 0, 0, false, locationMoves(parameters, packing)));
  return sequence;
}

std::unique_ptr<Sequence> buildLargeReplaceSequence(Heuristic& heuristic, const BParameters& parameters,
                                                    MoveStructures& structures, std::uint32_t repairMoves) {
  const std::uint32_t rate = builder_detail::rateOf(parameters);
  auto sequence = std::make_unique<RoutingSequenceAdaptative>("LargeReplace", 1, heuristic,
                                                              builder_detail::pickerOf(structures), 50);
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr) return sequence;
  // A size s removes between max(4, ceil(s / 10)) and max(that, floor(2s / 5)).
  const MoveListRemove::RemovalRule scaled = [](std::uint32_t size) {
    const auto s = static_cast<std::int64_t>(size);
    const std::int64_t low = std::max<std::int64_t>(4, (s + 9) / 10);
    const std::int64_t high = std::max<std::int64_t>(low, (2 * s) / 5);
    return ListIntervalConstraint{static_cast<std::int32_t>(low), static_cast<std::int32_t>(high), 2, 0, 0};
  };
  builder_detail::Moves first;
  first.push_back(std::make_unique<MoveListRemove>("MoveListRemoveScale", parameters.get(param::moveListReplaceWeight),
                                                   rate, *list, scaled));
  sequence->addStage(builder_detail::stageOf(1, 1, 1, false, std::move(first)));
  builder_detail::Moves repair = listImprovementMoves(parameters, structures, rate);
  builder_detail::append(repair, replaceMoves(parameters, structures, rate));
  sequence->addStage(builder_detail::stageOf(repairMoves, 0, 0, false, std::move(repair)));
  return sequence;
}

std::unique_ptr<Sequence> buildLargeAddSequence(Heuristic& heuristic, const BParameters& parameters,
                                                MoveStructures& structures, std::uint32_t addMoves,
                                                std::uint32_t repairMoves) {
  const std::uint32_t rate = builder_detail::rateOf(parameters);
  auto sequence = std::make_unique<RoutingSequence>("LargeAddSequenceCombined", 1, heuristic,
                                                    builder_detail::pickerOf(structures));
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr) return sequence;
  builder_detail::Moves first;
  first.push_back(std::make_unique<MoveListReplace>("MoveListReplRandom_clust", 10, rate, *list, 0, 4,
                                                    builder_detail::pattern("Random_clust", 1, 3)));
  sequence->addStage(builder_detail::stageOf(1, 1, 1, false, std::move(first)));
  builder_detail::Moves add;
  add.push_back(std::make_unique<MoveListReplace>("close_clustClose_clust", 10, rate, *list, 0, 4,
                                                  builder_detail::pattern("Close_clust", 4, 3)));
  add.push_back(std::make_unique<MoveListReplace>("close_chainClose_chain", 10, rate, *list, 0, 4,
                                                  builder_detail::pattern("Close_chain", 5, 3)));
  sequence->addStage(builder_detail::stageOf(addMoves, 0, 0, false, std::move(add)));
  builder_detail::Moves repair = listImprovementMoves(parameters, structures, rate);
  builder_detail::append(repair, replaceMoves(parameters, structures, rate));
  sequence->addStage(builder_detail::stageOf(repairMoves, 0, 0, false, std::move(repair)));
  return sequence;
}

std::unique_ptr<Sequence> buildOnePointSequence(Heuristic& heuristic, const BParameters& parameters,
                                                MoveStructures& structures, std::uint32_t repairMoves) {
  auto sequence = std::make_unique<RoutingSequence>("MoveInterListOnePoint", 1, heuristic,
                                                    builder_detail::pickerOf(structures));
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr) return sequence;
  builder_detail::Moves first;
  first.push_back(
      builder_detail::onePointMove("MoveInterListOnePoint", parameters, *list, list->context().tracker(), 1));
  sequence->addStage(builder_detail::stageOf(1, 1, 1, false, std::move(first)));
  sequence->addStage(builder_detail::stageOf(repairMoves, 0, 0, false,
                                             listImprovementMoves(parameters, structures,
                                                                  builder_detail::rateOf(parameters))));
  return sequence;
}

std::unique_ptr<Sequence> buildIntervalSwapSequence(Heuristic& heuristic, const BParameters& parameters,
                                                    MoveStructures& structures, std::uint32_t repairMoves) {
  const std::uint32_t rate = builder_detail::rateOf(parameters);
  auto sequence = std::make_unique<RoutingSequence>("MoveListIntervalSwap", 1, heuristic,
                                                    builder_detail::pickerOf(structures));
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr) return sequence;
  builder_detail::Moves first;
  first.push_back(
      std::make_unique<MoveListIntervalSwap>("MoveListIntervalSwap", 10, rate, *list, list->context().tracker()));
  sequence->addStage(builder_detail::stageOf(1, 1, 1, false, std::move(first)));
  sequence->addStage(
      builder_detail::stageOf(repairMoves, 0, 0, false, listImprovementMoves(parameters, structures, rate)));
  return sequence;
}

std::unique_ptr<Sequence> buildDarpSequence(Heuristic& heuristic, MoveStructures& structures) {
  auto sequence =
      std::make_unique<RoutingSequence>("DarpSequence", 1, heuristic, builder_detail::pickerOf(structures));
  ListMoveStructure* list = structures.listMoveStructure.get();
  if (list == nullptr) return sequence;
  const Dag& dag = heuristic.dag();
  const bool darp = !list->routing().darpData().empty();
  const bool severalLists = builder_detail::countOf(dag, KernelCategory::ListDecisions) > 1;
  const bool partitions = builder_detail::countOf(dag, KernelCategory::Partitions) > 0;
  const auto darpMoves = [&] {
    builder_detail::Moves moves;
    if (!darp) return moves;
    if (severalLists) {
      moves.push_back(std::make_unique<MoveListDarpRelocate>("MoveListDarpRelocate", 1, *list));
      moves.push_back(std::make_unique<MoveListDarpExchange>("MoveListDarpExchange", 1, *list));
    }
    if (partitions) moves.push_back(std::make_unique<MoveListDarp2OptStar>("MoveListDarp2OptStar", 1, *list));
    moves.push_back(std::make_unique<MoveListDarpR4Opt>("MoveListDarp4Opt", 1, *list));
    return moves;
  };
  sequence->addStage(builder_detail::stageOf(5, 5, 5, false, darpMoves()));
  sequence->addStage(builder_detail::stageOf(2, 0, 0, false, darpMoves()));
  return sequence;
}

}  // namespace sequences
}  // namespace vorlan
