/*
 * Decides which repairers a task gets, from the parameter switches and from what the model
 * contains. Each method returns at the first missing condition, then looks for at least one
 * decision or constraint its repairer could act on. One instance of a repairer is enough, because
 * it walks the model's decisions itself, so the scans stop at the first match. The collection
 * repairers receive the shared move structure by reference and do not own it.
 */
#include "localsearch/moves/repair/RepairerFactory.h"

#include <cstdint>
#include <memory>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/repair/CollectionRepairers.h"
#include "localsearch/moves/repair/ExclusionGaugeRepairer.h"
#include "localsearch/moves/repair/ListSizeRepairer.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingStructure.h"
#include "model/NodeKinds.h"
#include "localsearch/moves/MoveFactory.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

void RepairerFactory::addListRepairers(RepairerList& list) const {
  if (!parameters.get(param::repairListEnabled)) return;
  if (dag.kernel().nbListDecisions() == 0) return;
  if (!parameters.get(param::repairListSizeEnabled)) return;
  CollectionVarMoveStructure* structure = structures.collectionMoveStructure.get();
  if (structure == nullptr) return;
  const CollectionVarFixedFields& fields = structure->fixedFields();
  // The list categories the record classifies are the ones subject to size
  // repair; together they hold every list decision.
  const NodeCategory* repairable[] = {&fields.standaloneFixedLists, &fields.standaloneVariableLists,
                                      &fields.linkedFixedLists, &fields.linkedVariableLists};
  const Category& lists = fields.kernel().category(KernelCategory::ListDecisions);
  bool qualifies = false;
  // Ends as soon as one list qualifies, because ListSizeRepairer::apply goes through the whole
  // category anyway.
  for (std::uint32_t i = 0; i < lists.count() && !qualifies; ++i) {
    const NodeIndex node = lists.at(i);
    // ListSizeRepairer::apply skips these lists too, so a model with no other lists would get a
    // repairer with nothing to do.
    if (fields.isFreeUnlinkedList(node)) continue;
    for (const NodeCategory* category : repairable) {
      if (category->containsNode(node)) {
        qualifies = true;
        // Leaves only the inner loop; the outer one stops through its own test of qualifies.
        break;
      }
    }
  }
  if (!qualifies) return;
  list.push_back(std::make_unique<ListSizeRepairer>(*structure));
}

void RepairerFactory::addSetRepairers(RepairerList& list) const {
  if (!parameters.get(param::repairSetEnabled)) return;
  if (dag.kernel().category(KernelCategory::SetDecisions).count() == 0) return;
  if (!parameters.get(param::repairSetSizeEnabled)) return;
  CollectionVarMoveStructure* structure = structures.collectionMoveStructure.get();
  if (structure == nullptr) return;
  const CollectionVarFixedFields& fields = structure->fixedFields();
  const Category& sets = fields.kernel().category(KernelCategory::SetDecisions);
  for (std::uint32_t i = 0; i < sets.count(); ++i) {
    const NodeIndex node = sets.at(i);
    // A set counts only if it is unlinked and has a count node, as a negative index means there is
    // none. Without a count node there is no size bound to repair.
    if (!fields.isLinkedCollection(node) && fields.countNode(node) >= 0) {
      list.push_back(std::make_unique<SetSizeRepairer>(*structure));
      // Returning here keeps the repairer single: three qualifying sets still add one.
      return;
    }
  }
}

void RepairerFactory::addCollectionRepairers(RepairerList& list) const {
  if (!parameters.get(param::repairCollectionEnabled)) return;
  if (dag.kernel().aggregate(KernelAggregate::ListAndSetDecisions).count() == 0) return;
  CollectionVarMoveStructure* structure = structures.collectionMoveStructure.get();
  if (structure == nullptr) return;
  const CollectionVarFixedFields& fields = structure->fixedFields();
  const KernelDag& kernel = structure->dag().kernel();
  const std::uint32_t partitions = kernel.category(KernelCategory::Partitions).count();
  const std::uint32_t disjoints = kernel.category(KernelCategory::Disjoints).count();
  const std::uint32_t covers = kernel.category(KernelCategory::Covers).count();
  if (parameters.get(param::repairNeededValuesEnabled) && fields.hasNeededValues()) {
    list.push_back(std::make_unique<NeededValuesRepairer>(*structure));
  }
  // Disjoint constraints alone do not ask for this repairer, since a value held by no member
  // cannot break them. Flagged families do, even in a model without partitions or covers.
  if (parameters.get(param::repairFamilyUnderEnabled) &&
      (partitions != 0 || covers != 0 || !fields.flaggedFamilies().empty())) {
    list.push_back(std::make_unique<FamilyUnderRepairer>(*structure));
  }
  // Covers are left out because they accept a value held by several members. A model whose only
  // family constraint is a partition can thus get both family repairers, while one with only a
  // disjoint constraint gets this one, unless it has flagged families.
  if (parameters.get(param::repairFamilyOverEnabled) && (partitions != 0 || disjoints != 0)) {
    list.push_back(std::make_unique<FamilyOverRepairer>(*structure));
  }
  // The same condition opens ExclusionGaugeRepairer::apply, which without gauges would return
  // false on each call.
  if (parameters.get(param::repairExclusionGaugeEnabled) && fields.hasExclusionGauges()) {
    list.push_back(std::make_unique<ExclusionGaugeRepairer>(*structure));
  }
}

void RepairerFactory::addDimensionRepairers(RepairerList& list) const {
  // Unlike the other groups, this one has no parameter switch: the model's content alone decides.
  if (dag.kernel().category(KernelCategory::ListDecisions).count() == 0) return;
  ListMoveStructure* lists = structures.listMoveStructure.get();
  if (lists == nullptr) return;
  // The registry is shared read-only; re-timing a list writes through the
  // Dag only (the list structure's listener holds it the same way).
  auto& dimensions = const_cast<RoutingDimensions&>(lists->routing().dimensions());
  const Category& decisions = dag.kernel().category(KernelCategory::ListDecisions);
  for (std::uint32_t i = 0; i < decisions.count(); ++i) {
    // One list with dimension variables is enough, and the return after the append prevents a
    // second instance.
    if (dimensions.hasDimensionVariables(decisions.at(i))) {
      list.push_back(std::make_unique<DimensionVariablesRepairer>(lists->dag(), dimensions, lists->random()));
      return;
    }
  }
}

// The calls need no conditions here because each method tests its own. Their order fixes the order
// of the list, and the list should be filled once, since a second call would append the same
// repairers again.
void RepairerFactory::addAll(RepairerList& list) const {
  addListRepairers(list);
  addSetRepairers(list);
  addCollectionRepairers(list);
  addDimensionRepairers(list);
}

}  // namespace vorlan
