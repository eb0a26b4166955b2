// "RepairExclusionGauge": every exclusion gauge (ExclusionGauges.h) whose
// node holds fewer values of its list than its minimum receives the missing
// number, drawn among the values it may take; one holding more than its
// maximum gives the excess up, drawn among the values allowed to leave.
//
// A decision's gauge fills the decision itself: a value held by other
// members of a partition or disjoint family of the decision leaves them
// (never a value required there; a value held once by a member that
// requires it is not taken). It trims by removing values allowed to leave,
// each first moved into another member of every partition or cover family
// of the decision where no other member holds it (a value no member may
// take stays). A family's gauge fills a child of the family
// drawn among those that may take the value, and trims by removing the
// value from every child holding it.
//
// Looks only at decisions at most at the Dag's optimized priority level,
// changes tentative values through the Dag and answers whether it changed
// something; the search evaluates, then keeps or rolls back. An already
// satisfied gauge is skipped without drawing a random number.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/repair/Repairer.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class Dag;
class ExclusionGauges;
struct ExclusionGauge;

class ExclusionGaugeRepairer final : public Repairer {
public:
  // The structure (its Dag, record and generator) must outlive the
  // repairer; the gauges are the record's.
  explicit ExclusionGaugeRepairer(CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool repairLinkedGauges(NodeIndex collection, std::uint32_t position);
  bool repairOwnGauges(NodeIndex collection, std::uint32_t position);
  // With `held` values of the gauge held: fills toAdd_ with fillTarget -
  // held values of candidates_, or toRemove_ with held - trimTarget values
  // of members_ (the held values that may leave), each drawn uniformly.
  void planChanges(const ExclusionGauge& gauge, std::uint32_t held);
  // The collection may take v without a partition or disjoint family of it
  // holding v twice where it held it once: a member that holds v alone
  // must not keep it (a value required there).
  bool canTake(NodeIndex collection, std::uint32_t v) const;
  // Adds v, taking it first out of the other members of the collection's
  // partition and disjoint families that may lose it.
  void take(NodeIndex collection, std::uint32_t v);
  // v may leave the collection and every partition or cover family of it
  // still covers v: another member holds it or may take it.
  bool canGive(NodeIndex collection, std::uint32_t v) const;
  // Removes v, first adding it to a member drawn among those that may take
  // it of each partition or cover family where no other member holds it.
  void give(NodeIndex collection, std::uint32_t v);

  Dag* dag_;
  CollectionVarMoveStructure* structure_;
  const CollectionVarFixedFields* fields_;
  std::vector<std::uint32_t> members_;
  std::vector<std::uint32_t> candidates_;
  std::vector<std::uint32_t> toAdd_;
  std::vector<std::uint32_t> toRemove_;
  std::vector<NodeIndex> destinations_;
};

}  // namespace vorlan
