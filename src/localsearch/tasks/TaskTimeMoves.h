// Task moves that keep every task on its resource and change its start,
// its duration or its place in the resource's sequence: shifts, long
// shifts to another position, start changes with the end kept, boundary
// slides between neighbours, overlap changes of consecutive tasks, start
// and duration rotations among k tasks, and block exchanges.
//
// Neighbours are the tasks at the adjacent positions of the tentative
// list, read on the task's resource (its duration, end and separations
// there); an absent neighbour fails the move. A list order that a move
// changes follows the new starts. Times are written only through the task
// views, which refuse any value outside a decision's bounds.
//
// "Small" amounts are capped by a fresh cap of 1, 2 or 3 time units drawn
// before the amount itself.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/tasks/TaskMove.h"

namespace vorlan {

// Named "MoveTaskShift" + "Small" or "Random" (with `random`) + "Left" or
// "Right" (with `right`). A present task moves left into the room before
// its predecessor's end plus separation (its start minimum when first), or
// right into the room before its successor; the amount is uniform in
// [0, room], a small one at most 3. An amount of 0 succeeds unchanged;
// no room fails.
class MoveTaskShift final : public TaskMove {
public:
  MoveTaskShift(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool random, bool right);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool random_;
  bool right_;
};

// Named "MoveTaskLongShift" + "Left" (side 0), "Right" (side 1), nothing
// for any other side (which moves left). A task moves to a uniform earlier
// (left) or later (right) position of its list, takes a start between its
// new neighbours (overlapping them when they leave no room), and the tasks
// around it are pushed clear of it.
class MoveTaskLongShift final : public TaskMove {
public:
  MoveTaskLongShift(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::int32_t side);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool right_;
};

// Named "MoveTaskChangeStart" + "Small" or "Random" (with `random`). On a
// variable-duration family, a task's start moves by an offset within the
// room its duration bounds, its start bounds and its predecessor leave,
// its end staying where it was.
class MoveTaskChangeStart final : public TaskMove {
public:
  MoveTaskChangeStart(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool random);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool random_;
};

// Named "MoveTaskSlideGap". On a variable-duration family, the boundary
// between a task and a neighbour moves: the earlier one's duration and
// the later one's start change by the same offset, the later one's end
// staying.
class MoveTaskSlideGap final : public TaskMove {
public:
  MoveTaskSlideGap(int weight, std::int32_t targetingRate, TaskMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Named "MoveTaskOverlapReduce" + "Left" or "Right". The first
// overlapping pair of consecutive present tasks met from a uniform pair on
// (cyclically) overlaps by up to 3 units less: the later task moves right
// or the earlier one left. Fails when no pair overlaps.
class MoveTaskOverlapReduce final : public TaskMove {
public:
  MoveTaskOverlapReduce(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool right);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool right_;
};

// Named "MoveTaskOverlapIncrease" + "Left" or "Right". The first pair of
// consecutive present tasks met (as above) that does not overlap although
// its separation is negative is made to overlap by up to min(3, -
// separation): the earlier task moves right or the later one left.
class MoveTaskOverlapIncrease final : public TaskMove {
public:
  MoveTaskOverlapIncrease(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool right);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool right_;
};

// What the k-task rotations share: the k drawn positions of one list and
// the tasks at them.
class TaskRotationMove : public TaskMove {
public:
  std::uint32_t k() const noexcept { return k_; }

protected:
  // k >= 2.
  TaskRotationMove(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::uint32_t k);

  // The opening of a rotation: a listed task (pickListedTask with the
  // duration kind, which for kVariableDurations the task's family must
  // have), k distinct positions of its resource's list (a targeted,
  // present task among them) into positions(), the tasks there into
  // tasks(). Null when the pick fails, the list is shorter than k or the
  // first drawn task is absent; the resource otherwise.
  const TaskResource* drawRotation(std::int32_t durationKind);
  std::vector<std::uint32_t>& positions() noexcept { return positions_; }
  const std::vector<TaskVar*>& tasks() const noexcept { return tasks_; }

private:
  std::uint32_t k_;
  std::vector<std::uint32_t> positions_;
  std::vector<TaskVar*> tasks_;
};

// Named "MoveTask" + k + "SwapStart" (k in 2 .. 5). The starts of k tasks
// at distinct positions of one list rotate one step along the drawn order
// and their list positions follow: with k = 2 two tasks trade starts and
// places. A targeted pick puts the picked task among the k.
class MoveTaskKSwapStart final : public TaskRotationMove {
public:
  // k >= 2.
  MoveTaskKSwapStart(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::uint32_t k);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Named "MoveTask" + k + "SwapDuration" (k in 2 .. 5). On a
// variable-duration family, the durations of k tasks at distinct
// positions of one list rotate one step; the list is unchanged.
class MoveTaskKSwapDuration final : public TaskRotationMove {
public:
  // k >= 2.
  MoveTaskKSwapDuration(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::uint32_t k);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Named "MoveTaskBlockSwap" + "Length" or "Random" (with `random`) +
// "Left" or "Right" (with `right`).
//
// Two blocks of a list trade places around the tasks between them. Four
// distinct positions p0 < p1 < p2 < p3 are drawn; block A is [p0, p1];
// block B is [p2, p3] (Random), or starts at p2 and grows until its total
// length reaches A's or the list ends (Length). The tasks are then packed
// in the order B, middle, A from the first start on (Left), or back from
// the last end (Right), each separated from the next by its separation,
// and the list takes that order.
class MoveTaskBlockSwap final : public TaskMove {
public:
  MoveTaskBlockSwap(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool random, bool right);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  bool random_;
  bool right_;
  std::vector<std::uint32_t> positions_;
  std::vector<TaskVar*> order_;
};

}  // namespace vorlan
