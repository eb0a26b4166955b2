// What every task move shares: the task move structure, the targeting
// rate, the opening draw and the small list reads the moves make between
// the structure's picks and edits.
//
// A task move returns false as soon as a pick answers none, a view or an
// edit refuses, or a precondition of the move does not hold; what it wrote
// before stays tentative and the search rolls it back. Nothing is logged
// and nothing throws.
#pragma once

#include <cstdint>

#include "localsearch/moves/Move.h"
#include "localsearch/tasks/TaskMoveStructure.h"

namespace vorlan {

class TaskMove : public Move {
public:
  // The percentage of applications that take their pick from the
  // targeting manager.
  std::int32_t targetingRate() const noexcept { return targetingRate_; }

protected:
  // `weight` is the move's initial rate, `flag` the Move flag. The
  // structure (and its Dag and generator) must outlive the move.
  TaskMove(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool flag);

  TaskMoveStructure& structure() const noexcept { return *structure_; }

  // The targeting draw: false without a draw at rate 0.
  bool drawTargeted();
  // The opening of the moves that need a task: the targeting draw, then
  // pickTaskAndResource with the shape. Null members when the pick failed,
  // the resource is not one of the task's family or the task is absent.
  TaskPick pickPresentTask(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind);
  // As pickPresentTask, telling whether the pick came from the targeting
  // manager (the moves that only use the task's position when targeted).
  TaskPick pickTask(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind, bool& targeted);
  // As pickTask, an absent task accepted (the moves that use the pick for
  // its resource, or deal with an absent task themselves).
  TaskPick pickListedTask(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind,
                          bool& targeted);

  // The position of the task in the resource's tentative list; -1 when it
  // is not there.
  std::int64_t positionOf(const TaskResource& resource, const TaskVar& task) const;
  // The task may leave the resource's list (its value table does not
  // require it there).
  bool removable(const TaskVar& task, const TaskResource& resource) const;
  // The task may enter the resource's list (its value table does not
  // exclude it).
  bool addable(const TaskVar& task, const TaskResource& resource) const;
  // Takes the task out of the resource's list; false when it was not there.
  bool removeFromList(const TaskVar& task, const TaskResource& resource);

private:
  std::int32_t targetingRate_;
  TaskMoveStructure* structure_;
};

}  // namespace vorlan
