/*
 * Gives the task moves their opening pick and small reads and edits on a resource's list. The pick
 * functions are layered: pickListedTask chooses between the targeted and the random pick and
 * checks that task and resource belong together, pickTask then refuses absent tasks, and
 * pickPresentTask drops the targeted flag. The structure is shared through a pointer, so the picks
 * go through its one sampler and generator.
 */
#include "localsearch/tasks/TaskMove.h"

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskView.h"

namespace vorlan {

TaskMove::TaskMove(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool flag)
    : Move(weight, &structure.dag(), &structure.random(), flag), targetingRate_(targetingRate), structure_(&structure) {}

bool TaskMove::drawTargeted() {
  return targetingRate_ > 0 && structure_->drawsTargeted(static_cast<std::uint32_t>(targetingRate_));
}

TaskPick TaskMove::pickListedTask(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind,
                                  bool& targeted) {
  targeted = false;
  TaskPick pick;
  if (drawTargeted()) {
    pick = structure_->pickTargeted(durationKind, resourceKind, chainKind);
    targeted = pick.task != nullptr;
  }
  // The last argument is false because the targeting draw was already made above; passing true
  // would try the targeting manager a second time. A failed targeted pick lands here with
  // `targeted` still false.
  if (pick.task == nullptr) pick = structure_->pickTaskAndResource(durationKind, resourceKind, chainKind, false);
  // `targeted` can stay true when this test refuses the pick, so callers look at the pick before
  // the flag.
  if (pick.task == nullptr || pick.resource == nullptr || &pick.resource->family() != &pick.task->family()) return {};
  return pick;
}

TaskPick TaskMove::pickTask(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind,
                            bool& targeted) {
  const TaskPick pick = pickListedTask(durationKind, resourceKind, chainKind, targeted);
  if (pick.task == nullptr || !pick.task->isPresent(dag())) return {};
  return pick;
}

TaskPick TaskMove::pickPresentTask(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind) {
  bool targeted = false;
  return pickTask(durationKind, resourceKind, chainKind, targeted);
}

std::int64_t TaskMove::positionOf(const TaskResource& resource, const TaskVar& task) const {
  const std::uint32_t n = resource.size(dag());
  // List elements are read as doubles, so the index is widened once and compared exactly.
  const double value = task.index();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (tentativeListElement(dag(), resource.listNode(), i) == value) return i;
  }
  return -1;
}

bool TaskMove::removable(const TaskVar& task, const TaskResource& resource) const {
  return structure_->tables().valueAllowed(task.index(), resource.listNode());
}

bool TaskMove::addable(const TaskVar& task, const TaskResource& resource) const {
  return structure_->tables().valueNotForced(task.index(), resource.listNode());
}

bool TaskMove::removeFromList(const TaskVar& task, const TaskResource& resource) {
  return structure_->editor().helper().removeValue(resource.listNode(), task.index());
}

}  // namespace vorlan
