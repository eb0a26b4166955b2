// The repairers of set sizes, needed values, family coverage and
// exclusivity, and of the dimension decisions of routed lists (the list
// sizes have ListSizeRepairer). Each one looks only at decisions and
// constraints at most at the Dag's optimized priority level, changes
// tentative values through the Dag and answers whether it changed
// something; the search loop evaluates, then keeps or rolls back.
//
// "RepairSetSize": a set that nothing ties to other collections (no
// partition or cover row, at most one disjoint row) and that holds fewer
// values than the lower bound of its count node receives as many values
// as it lacks, all at once or none: values it does not hold, that are not
// excluded from it and, for a set under a disjoint node, that no member of
// its families holds (nor received earlier in the same application). A set
// above its upper bound is left alone.
//
// "RepairNeededValues": every collection receives the required values it
// lacks, and every list its fixed prefix and suffix.
//
// "RepairFamilyUnder": each violated partition or cover node gets every
// value its members leave uncovered placed, then the needed values of its
// members.
//
// "RepairFamilyOver": each violated partition or disjoint node has every
// value held twice left in one member only; a partition is then filled as
// by "RepairFamilyUnder".
//
// "DimensionVariablesRepairer": every list carrying dimension decisions has
// them re-timed by the routing dimensions; always true.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionRepairHelper.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/repair/Repairer.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class Dag;
class RoutingDimensions;

class SetSizeRepairer final : public Repairer {
public:
  // The structure (its Dag, record and generator) must outlive the repairer.
  explicit SetSizeRepairer(CollectionVarMoveStructure& structure);

  bool apply(HeuristicPulsar* pulsar) override;
  // Brings one set up to the lower bound of its count node; false, changing
  // nothing, when it has no count node, lies within its bounds or above
  // them, has hi < lo, or not enough values pass.
  bool growSet(NodeIndex set);

private:
  // Draws k values of the candidates that pass, without replacement; the
  // accepted ones in out_. True when k were accepted.
  bool sampleValues(NodeIndex set, std::uint32_t k);
  bool drawAbsentValues(NodeIndex set, std::uint32_t k);
  bool passes(NodeIndex set, std::uint32_t value) const;
  void addValues(NodeIndex set);
  // The values no member of the family at `familyIndex` holds, as the
  // active prefix of familyAvailability_[familyIndex].
  void prepareAvailability();

  Dag* dag_;
  CollectionVarMoveStructure* structure_;
  const CollectionVarFixedFields* fields_;
  std::vector<IndexedPermutation> familyAvailability_;
  std::vector<std::uint32_t> candidates_;
  std::vector<std::uint32_t> out_;
  IndexedPermutation draw_;
};

class NeededValuesRepairer final : public Repairer {
public:
  explicit NeededValuesRepairer(CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  Dag* dag_;
  CollectionVarMoveStructure* structure_;
  CollectionRepairHelper helper_;
};

class FamilyUnderRepairer final : public Repairer {
public:
  explicit FamilyUnderRepairer(CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  Dag* dag_;
  CollectionVarMoveStructure* structure_;
  CollectionRepairHelper helper_;
};

class FamilyOverRepairer final : public Repairer {
public:
  explicit FamilyOverRepairer(CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  Dag* dag_;
  CollectionVarMoveStructure* structure_;
  CollectionRepairHelper helper_;
};

class DimensionVariablesRepairer final : public Repairer {
public:
  // The three must outlive the repairer.
  DimensionVariablesRepairer(Dag& dag, RoutingDimensions& dimensions, RandomGenerator& random);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  Dag* dag_;
  RoutingDimensions* dimensions_;
  RandomGenerator* random_;
};

// A constraint node whose committed value is 0 while its lower bound is 1,
// at most at the optimized level: a violated partition, cover or disjoint.
bool isViolatedTie(const Dag& dag, NodeIndex tie);

}  // namespace vorlan
