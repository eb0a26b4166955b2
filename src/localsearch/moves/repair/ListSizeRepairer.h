// The repairer that brings list decisions back within their size bounds:
// a list above the upper bound of its count node loses random elements
// (never one that must stay), a list below the lower bound is filled with
// values it does not hold, through the collection filler.
//
// Size bounds of a list l with count node z: lo = the lower bound of z
// truncated, raised to 0; hi = the upper bound of z truncated, lowered to
// the list's value count n (an undefined bound stays undefined and then
// takes part in no repair).
#pragma once

#include <cstdint>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionFiller.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/repair/Repairer.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class Dag;

class ListSizeRepairer final : public Repairer {
public:
  // The structure (its Dag, record and generator) must outlive the repairer.
  explicit ListSizeRepairer(CollectionVarMoveStructure& structure);

  // Repairs every list decision of the optimized levels, in category order,
  // except the closed ones and the free unlinked lists (whose size nothing
  // fixes). True when some list changed.
  bool apply(HeuristicPulsar* pulsar) override;

  // Brings one list within its bounds. False, changing nothing, when the
  // node is no collection decision, has no count node, has hi < lo or
  // already lies within [lo, hi]. Above hi: elements drawn uniformly are
  // removed until the size is hi; an element that may not leave uses up
  // one of `size` attempts, and when they run out the elements that may
  // leave go from the back until the size is hi. Below lo: the values the list does not hold
  // and that are not excluded from it, shuffled, fill it up to lo. True
  // when the list changed.
  bool repairList(NodeIndex list);

private:
  bool shrink(NodeIndex list, double hi);
  bool grow(NodeIndex list, std::uint32_t lo);
  // The values of 0 .. n - 1 the list does not hold and that are not
  // excluded from it, as the shuffled active prefix of candidates_.
  void prepareCandidates(NodeIndex list);

  Dag* dag_;
  CollectionVarMoveStructure* structure_;
  const CollectionVarFixedFields* fields_;
  IndexedPermutation candidates_;
  CollectionFiller filler_;
};

}  // namespace vorlan
