/*
 * Detects the families first, then builds the move structure from that result if there is anything
 * for it to work on.
 */
#include "localsearch/tasks/TaskStructures.h"

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskMoveStructure.h"

namespace vorlan {

TaskStructures::TaskStructures(Dag& dag, RandomGenerator& random, TargetingManager& targeting,
                               const RulesNetworkFixedFields& rules, ListInsertionHelper* helper,
                               const CollectionVarFixedFields& tables)
    : fixedFields_(std::make_unique<SchedulingFixedFields>(dag.kernel(), rules)) {
  if (helper != nullptr && fixedFields_->hasTaskFamilies()) {
    // Declared after fixedFields_, so it is destroyed before the families it was built from.
    moveStructure_ = std::make_unique<TaskMoveStructure>(*fixedFields_, dag, random, targeting, *helper, tables);
  }
}

// Defined here because unique_ptr needs complete types to delete, and the header only
// forward-declares them.
TaskStructures::~TaskStructures() = default;

}  // namespace vorlan
