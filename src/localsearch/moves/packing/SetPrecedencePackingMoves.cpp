/*
 * Turns one randomly drawn set into a repacking request for the family it belongs to. The
 * constructor only stores the settings and composes the name; apply then goes from set to
 * constraint, from constraint to its first child, the collection array, and from there to the
 * packing model. Each step may refuse with false, and the window is recorded only once all of them
 * have passed. The model's reassign call does the repacking, and its answer becomes the move's.
 */
#include "localsearch/moves/packing/SetPrecedencePackingMoves.h"

#include <vector>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PrecedencePacking.h"
#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

MoveSetPrecedencePacking::MoveSetPrecedencePacking(const std::string& baseName, int weight,
                                                   CollectionVarMoveStructure& structure, std::int32_t windowWidth,
                                                   std::int32_t direction, std::int32_t topological,
                                                   std::int32_t allItems)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      windowWidth_(windowWidth),
      direction_(direction),
      topological_(topological),
      allItems_(allItems) {
  // Width 3, direction 1, topological 0 and base name "B" give "3-RL-Simple-B". A direction other
  // than 1 reads LR, matching the test that apply passes to reassign.
  name_ = std::to_string(windowWidth) + "-" + (direction == 1 ? "RL" : "LR") + "-" + modeName(topological, allItems) +
          "-" + baseName;
}

const char* MoveSetPrecedencePacking::modeName(std::int32_t topological, std::int32_t allItems) noexcept {
  if (topological == 0) return "Simple";
  return allItems != 0 ? "TopoSort-All" : "TopoSort-Ancestors";
}

bool MoveSetPrecedencePacking::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionVarMoveStructure& structure = *structure_;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const KernelDag& kernel = fields.kernel();
  CollectionCandidatePicker& picker = structure.picker();
  // The picker belongs to the structure, not to the move, so it is reset before this move's own
  // settings go in.
  picker.reset();
  picker.linkage = 1;
  picker.sizeKind = 1;
  const bool picked = dag().isFeasible() ? picker.hasCandidate() : picker.pickForSlot(picker.currentSetSlot());
  if (!picked || picker.picked.empty()) return false;
  const NodeIndex c = picker.picked.back();
  const std::uint32_t position = fields.positionOf(c);
  if (fields.familyMemberships(position).empty()) return false;
  // One of the set's partition, disjoint and cover memberships, uniformly.
  std::vector<NodeIndex> links;
  for (const auto& rows : {fields.partitionMemberships(position), fields.disjointMemberships(position),
                           fields.coverMemberships(position)}) {
    for (const CollectionMembership& m : rows) links.push_back(m.node);
  }
  if (links.empty()) return false;
  // A set in two partitions and one disjoint draws a partition two times in three. The empty test
  // above keeps the bound of the draw above zero.
  const NodeIndex link = links[random().below(static_cast<std::uint32_t>(links.size()))];
  if (kernel.nbChildren(link) == 0) return false;
  const NodeIndex family = kernel.child(link, 0);
  PrecedencePacking* model = structure.precedencePacking(family);
  if (model == nullptr) return false;
  if (topological_ == 1 &&
      (fields.precedencePackings == nullptr || !fields.precedencePackings->hasAllocationCosts(family))) {
    return false;
  }
  const auto [first, last] = model->windowAround(c, static_cast<std::uint32_t>(windowWidth_));
  // Tested while still signed: cast to 32 unsigned bits, -1 would become position 4294967295.
  if (first < 0) return false;
  // Stored before the call, so the window can be read even when reassign returns false.
  lastFirst_ = first;
  lastLast_ = last;
  return model->reassign(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), direction_ == 1,
                         topological_ != 0, allItems_ != 0);
}

}  // namespace vorlan
