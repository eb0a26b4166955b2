// Chooses, once while a local-search task is set up, the repairers of its
// search loop: each one only under its switch (group "repairers" of the
// parameters) and only when the model holds the structure it repairs, so
// that no repairer is built that would never find work.
//
// The task's set-up fills the search loop's repairer list through the
// factory before it asks the initializer factory for the repair
// initializer, which is added only when the list is not empty. The four
// steps run in the order list, set, collection, dimension.
//
// The factory owns nothing and keeps no state between operations; it reads
// a switch only when its test comes up.
#pragma once

#include <memory>
#include <vector>

#include "localsearch/moves/repair/Repairer.h"

namespace vorlan {

class BParameters;
class Dag;
class RandomGenerator;
struct MoveStructures;

using RepairerList = std::vector<std::unique_ptr<Repairer>>;

// A record of non-owning references into one task, which must outlive it;
// `parameters` must be registered (BParameters::registerParameters).
struct RepairerFactory {
  const BParameters& parameters;
  Dag& dag;
  // The search loop's generator; the repairers draw from the one of the
  // move structure they are built over.
  RandomGenerator& rng;
  MoveStructures& structures;

  // Appends "RepairListSize" when "repairListEnabled" is true, the model
  // has a list decision, "repairListSizeEnabled" is true, the task has a
  // collection move structure, and some list decision is not free for size
  // repair (its count node is fixed, or it is linked to other collections).
  void addListRepairers(RepairerList& list) const;
  // Appends "RepairSetSize" when "repairSetEnabled" and
  // "repairSetSizeEnabled" are true, the task has a collection move
  // structure and some set decision that nothing links has a count node.
  void addSetRepairers(RepairerList& list) const;
  // Under "repairCollectionEnabled" and some collection decision, each
  // under its own switch: "RepairNeededValues" when some collection has a
  // needed value or a list a fixed end; "RepairFamilyUnder" with a
  // partition or cover node or a flagged family; "RepairFamilyOver" with a
  // partition or disjoint node; "RepairExclusionGauge" when the record
  // holds an exclusion gauge. In this order.
  void addCollectionRepairers(RepairerList& list) const;
  // Appends "DimensionVariablesRepairer" when some list decision carries
  // dimension decisions of the task's routing dimensions (no switch).
  void addDimensionRepairers(RepairerList& list) const;
  // The four steps in order.
  void addAll(RepairerList& list) const;
};

}  // namespace vorlan
