#include "localsearch/moves/RepairerFactory.h"

#include <cstdint>
#include <memory>

#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/collections/CollectionVarMoveStructure.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/NodeClassification.h"
#include "localsearch/moves/ListSizeRepairer.h"
#include "localsearch/moves/MoveFactory.h"
#include "solver/BParameters.h"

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
  for (std::uint32_t i = 0; i < lists.count() && !qualifies; ++i) {
    const NodeIndex node = lists.at(i);
    if (fields.isFreeUnlinkedList(node)) continue;
    for (const NodeCategory* category : repairable) {
      if (category->containsNode(node)) {
        qualifies = true;
        break;
      }
    }
  }
  if (!qualifies) return;
  list.push_back(std::make_unique<ListSizeRepairer>(*structure));
}

}  // namespace vorlan
