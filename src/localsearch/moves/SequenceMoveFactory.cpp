// The factory operations of the compound moves: the single implication over
// collection decisions, the sequences by decision kind and the batch
// wrappers of the set moves. Counts read from
// integer parameters and handed to the sequence builders are raised to 0 at
// least.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/scalar/ImplicationMoves.h"
#include "localsearch/moves/routing/ListDestroyRepairMove.h"
#include "localsearch/moves/list/ListIntervalSwapMoves.h"
#include "localsearch/moves/list/ListOnePointMoves.h"
#include "localsearch/moves/list/ListReplaceMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/routing/RoutingDestroyers.h"
#include "localsearch/moves/routing/RoutingRepairers.h"
#include "localsearch/moves/SequenceBuilders.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/tasks/BatchFamily.h"
#include "localsearch/tasks/BatchFamilyMoves.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskStructures.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace sequence_factory_detail {

// The comparison with 0 happens on the signed value, before the cast: a setting of -1 gives 0
// here, where a bare cast would give 4294967295.
std::uint32_t atLeastZero(std::int32_t x) { return static_cast<std::uint32_t>(std::max(0, x)); }

std::uint64_t countOf(const Dag& dag, KernelCategory which) { return dag.kernel().category(which).count(); }

}  // namespace sequence_factory_detail

// Adds one move at most and needs no heuristic, unlike the sequences below.
void MoveFactory::addImplicationMoves(Pool& target) const {
  if (dag.kernel().aggregate(KernelAggregate::ListAndSetDecisions).count() == 0) return;
  const std::uint32_t rate = targetingRate();
  if (!parameters.get(param::moveCollectionImplicationEnabled)) return;
  CollectionVarMoveStructure* collections = structures.collectionMoveStructure.get();
  // Both pointers are dereferenced further down, the first one already by the applicability test,
  // so the null tests have to come before it.
  if (collections == nullptr || structures.occurrenceTracker == nullptr) return;
  if (!MoveSingleImplication::isApplicable(dag.kernel(), collections->fixedFields())) return;
  target.add(std::make_unique<MoveSingleImplication>(parameters.get(param::moveCollectionImplicationWeight), rate,
                                                     *collections, *structures.occurrenceTracker));
}

// Sequences of several decision kinds are added side by side. The boolean and list ones do not
// depend on paramMovesEnabled: with that switch off, a model with boolean, float and list
// decisions still gets its boolean and list sequences, but no float one.
void MoveFactory::addParamMoves(Pool& target) const {
  // The builders take the heuristic by reference, so a null one has to end the method here.
  if (heuristic == nullptr || !parameters.get(param::moveSequenceEnabled)) return;
  const bool paramMoves = parameters.get(param::paramMovesEnabled);
  BasicMoveStructure& basic = structures.basicMoveStructure;
  if (sequence_factory_detail::countOf(dag, KernelCategory::BooleanDecisions) > 0) {
    target.add(sequences::buildBoolSequence(*heuristic, basic, structures.targeting));
  }
  if (sequence_factory_detail::countOf(dag, KernelCategory::FloatDecisions) > 0 && paramMoves) {
    // The stock pointer is passed on as it is, null included, which this builder accepts. The
    // interval structure further down goes in by reference and is therefore tested first.
    target.add(sequences::buildFloatSequence(*heuristic, targetingRate(), basic, structures.targeting,
                                             structures.stockStructure.get()));
  }
  if (sequence_factory_detail::countOf(dag, KernelCategory::IntegerDecisions) > 0 && paramMoves) {
    target.add(sequences::buildIntSequence(*heuristic, basic, structures.targeting));
  }
  if (sequence_factory_detail::countOf(dag, KernelCategory::ListDecisions) > 0) addListSequences(target);
  if (sequence_factory_detail::countOf(dag, KernelCategory::IntervalDecisions) > 0 && paramMoves &&
      structures.intervalStructure != nullptr) {
    target.add(sequences::buildIntervalSequence(*heuristic, *structures.intervalStructure));
  }
}

// Each sequence has its own switch and applicability test, so one that fails leaves the others
// unaffected. A repair count of -5 reaches the one-point builder as 0; its stage of improvement
// moves then has no attempts and is dropped, leaving just the relocation.
void MoveFactory::addListSequences(Pool& target) const {
  using sequence_factory_detail::atLeastZero;
  ListMoveStructure* list = structures.listMoveStructure.get();
  // Repeats tests of addParamMoves, so that the method checks its own preconditions whoever calls
  // it.
  if (heuristic == nullptr || list == nullptr || !parameters.get(param::moveSequenceEnabled)) return;
  const RoutingStructure& routing = list->routing();
  RoutingDestroyRepairStructure* destroyRepair = structures.destroyRepairStructure.get();
  if (parameters.get(param::moveListDestroyRepairEnabled) && destroyRepair != nullptr &&
      MoveListDestroyRepair::isApplicable(dag, routing)) {
    // The descriptor is a local that only points at the destroyer and the repairer. The
    // destroy-and-repair structure hands them out, so it must stay alive as long as the sequence
    // uses them.
    const DestroyRepairDescriptor setting{"MoveListDrNrPacking", &destroyRepair->destroyer(2),
                                          &destroyRepair->repairer(0),
                                          atLeastZero(parameters.get(param::drMaxDestroySizePacking)),
                                          parameters.get(param::moveListDestroyRepairRatio)};
    // The test above looks at the model and its routing, this one at the chosen pair; an attempt
    // needs both halves.
    if (setting.destroyer->isApplicable() && setting.repairer->isApplicable()) {
      target.add(sequences::buildDestroyRepairSequence(
          *heuristic, setting, parameters, structures,
          atLeastZero(parameters.get(param::drPackingSequenceNbMaxRepairMoves))));
    }
  }
  if (parameters.get(param::moveListPointEnabled) && MoveListOnePoint::isApplicable(dag, routing, false)) {
    target.add(sequences::buildOnePointSequence(*heuristic, parameters, structures,
                                                atLeastZero(parameters.get(param::onePointSequenceNbMaxRepairMoves))));
  }
  // Unlike the one-point sequence, this one is added only if some improvement move can follow the
  // swap; otherwise the swap would stand alone.
  if (parameters.get(param::moveListIntervalSwapEnabled) && MoveListIntervalSwap::isApplicable(dag) &&
      sequences::anyListImprovementMove(parameters, structures)) {
    target.add(sequences::buildIntervalSwapSequence(
        *heuristic, parameters, structures, atLeastZero(parameters.get(param::intervalSwapSequenceNbMaxRepairMoves))));
  }
  // This one pattern decides for both large sequences, so the applicability test runs once, before
  // their switches are read.
  const ListReplacePattern closeB{"Close_B", SegmentRequest::kInner, 3, 2};
  const bool replaces = MoveListReplace::isApplicable(*list, closeB);
  if (parameters.get(param::largeReplaceSequenceEnabled) && replaces) {
    target.add(sequences::buildLargeReplaceSequence(
        *heuristic, parameters, structures, atLeastZero(parameters.get(param::largeReplaceSequenceNbMaxRepairMoves))));
  }
  if (parameters.get(param::largeAddSequenceEnabled) && replaces) {
    // The two counts have the same type, so swapping them would still compile: additions come
    // first, then repair moves.
    target.add(sequences::buildLargeAddSequence(*heuristic, parameters, structures,
                                                atLeastZero(parameters.get(param::largeAddSequenceNbMaxAddMoves)),
                                                atLeastZero(parameters.get(param::largeAddSequenceNbMaxRepairMoves))));
  }
  const bool darp = !routing.darpData().empty();
  // One enabled and applicable dial-a-ride family is enough, and four of them still give a single
  // sequence. The 2-opt-star switch also needs a partition: if it is the only one on and the model
  // has none, no sequence is added.
  const bool darpSequence = (parameters.get(param::moveListDarpRelocateEnabled) && darp) ||
                            (parameters.get(param::moveListDarpExchangeEnabled) && darp) ||
                            (parameters.get(param::moveListDarp2OptStarEnabled) && darp &&
                             sequence_factory_detail::countOf(dag, KernelCategory::Partitions) > 0) ||
                            (parameters.get(param::moveListDarpR4OptEnabled) && darp);
  if (darpSequence) target.add(sequences::buildDarpSequence(*heuristic, structures));
}

void MoveFactory::addBatchMoves(Pool& target) const {
  if (!parameters.get(param::moveBatchEnabled)) return;
  if (structures.taskStructures == nullptr) return;
  const SchedulingFixedFields& fields = structures.taskStructures->fixedFields();
  // A family of kind kBatchAll triggers both wrappers. If buildSetMoves returns 6 moves, a model
  // with only such families gets 12 batch moves, and one with only kBatchLength families gets 6.
  const bool all = !fields.batchFamiliesOfKind(kBatchAll).empty();
  // Each wrapper gets its own set moves, built afresh.
  if (all || !fields.batchFamiliesOfKind(kBatchLength).empty()) {
    // The returned container lives until the loop ends, and each move is taken out of it, leaving
    // a null pointer behind. This is why the second loop cannot reuse it.
    for (std::unique_ptr<Move>& move : buildSetMoves()) {
      target.add(std::make_unique<MoveBatchLength>(dag, std::move(move), fields, rng));
    }
  }
  // A separate test rather than an else, because a model can have families of both kinds.
  if (all || !fields.batchFamiliesOfKind(kBatchMaxRelease).empty()) {
    for (std::unique_ptr<Move>& move : buildSetMoves()) {
      target.add(std::make_unique<MoveBatchRelease>(dag, std::move(move), fields, rng));
    }
  }
}

}  // namespace vorlan
