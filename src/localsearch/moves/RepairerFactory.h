// Chooses, once while a local-search task is set up, the repairers of its
// search loop: each one only under its switch (group "repairers" of the
// parameters) and only when the model holds the structure it repairs, so
// that no repairer is built that would never find work.
//
// The task's set-up fills the search loop's repairer list through the
// factory before it asks the initializer factory for the repair
// initializer, which is added only when the list is not empty. The list
// repairer is the one this engine builds so far.
//
// The factory owns nothing and keeps no state between operations; it reads
// a switch only when its test comes up.
#pragma once

#include <memory>
#include <vector>

#include "localsearch/moves/Repairer.h"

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
};

}  // namespace vorlan
