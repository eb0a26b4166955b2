// Task moves that change which resource runs a task, or whether any does:
// a task leaves its resource's list for another one, two tasks trade
// resources, a resource is emptied, a resource's tasks are pulled
// together, a listed task gives its place to an unassigned one, or an
// unassigned task is inserted. Times change only as far as the insertion
// needs.
//
// Removable below means the list's value table does not require the task
// there; addable that it does not exclude it. Every move leaves each list
// free of repeated tasks (the list helper refuses a second copy) and writes
// times only through the task views, which keep every decision within its
// bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/tasks/TaskMove.h"

namespace vorlan {

// Names "MoveTaskSwitchResource" (mode 2), + "Merge" (mode 0), + "Shrink"
// (mode 1).
//
// A present, removable task of a family of several resources leaves its
// list for another resource of the family that does not hold it; it goes
// in by its start (mode 2, no time change but the fit to the resource),
// stretched over the tasks it overlaps there, which leave that list (mode
// 0), or shortened to fit between its new neighbours (mode 1). Modes 0
// and 1 need variable durations. Fails when no other resource accepts the
// task.
class MoveTaskSwitchResource final : public TaskMove {
public:
  static constexpr std::int32_t kAbsorbing = 0;
  static constexpr std::int32_t kClipped = 1;
  static constexpr std::int32_t kByStart = 2;

  // mode in 0 .. 2.
  MoveTaskSwitchResource(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::int32_t mode);
  bool apply(HeuristicPulsar* pulsar) override;

  std::int32_t mode() const noexcept { return mode_; }

private:
  std::int32_t mode_;
};

// Named "MoveTaskSwapResource". A present task of a fixed-duration family
// of several resources trades resources with the present task of another
// resource closest to it in time; both must be removable from their lists
// and addable to the other's, and each goes in by its start.
class MoveTaskSwapResource final : public TaskMove {
public:
  MoveTaskSwapResource(int weight, std::int32_t targetingRate, TaskMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Named "MoveTaskClearResource", + "Subset" with `subset`.
//
// Empties a resource of a family of several resources: every present task
// goes to another resource, every absent one simply leaves. The plain move
// fails as soon as one task cannot leave or finds no other resource; the
// subset move leaves such tasks in place and succeeds when at least one
// task left.
class MoveTaskClearResource final : public TaskMove {
public:
  MoveTaskClearResource(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool subset);
  bool apply(HeuristicPulsar* pulsar) override;

  bool subset() const noexcept { return subset_; }

private:
  bool subset_;
  std::vector<std::uint32_t> leaving_;
  std::vector<TaskVar*> listed_;
};

// Named "MoveTaskResourceSpan" + "Left" or "Right" (with `right`), + "Pop"
// with `pop`.
//
// Pulls a resource's tasks together: left, each task from the second on
// moves left by 1 to 3 units, as far as its start minimum and its
// predecessor's end plus separation allow; right, each task from the
// last but one back to the first moves right alike. The first task that
// cannot move ends the pass (a success once some task moved). With `pop`
// a picked task first leaves the list (a present one going to another
// resource of its family) and the pass starts at the gap it leaves.
class MoveTaskResourceSpan final : public TaskMove {
public:
  MoveTaskResourceSpan(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool right, bool pop);
  bool apply(HeuristicPulsar* pulsar) override;

  bool right() const noexcept { return right_; }
  bool pop() const noexcept { return pop_; }

private:
  bool applySpan();
  bool applyPop();
  // The pass over the list from `first` on (left: rising positions, each
  // task against its predecessor; right: falling positions, against its
  // successor).
  bool pull(const TaskResource& resource, std::uint32_t first);

  bool right_;
  bool pop_;
};

// Named "MoveTaskReplace". A present, removable task gives its place in
// its list and its start (and, for variable durations, its duration) to an
// unassigned task; an optional task that leaves becomes absent.
class MoveTaskReplace final : public TaskMove {
public:
  MoveTaskReplace(int weight, std::int32_t targetingRate, TaskMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Named "MoveTaskInsert" + "Left" (side 0), "Right" (1) or "Random" (2).
//
// An unassigned task enters a resource at a position drawn among those
// where it fits with its minimum duration; it starts as early (Left) or as
// late (Right) as its neighbours and bounds allow, or anywhere in between
// (Random). For variable durations it takes the largest duration that
// fits before its successor (Right) or a duration drawn up to it.
class MoveTaskInsert final : public TaskMove {
public:
  static constexpr std::int32_t kLeft = 0;
  static constexpr std::int32_t kRight = 1;
  static constexpr std::int32_t kRandom = 2;

  // side in 0 .. 2.
  MoveTaskInsert(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::int32_t side);
  bool apply(HeuristicPulsar* pulsar) override;

  std::int32_t side() const noexcept { return side_; }

private:
  std::int32_t side_;
  std::vector<std::uint32_t> positions_;
};

}  // namespace vorlan
