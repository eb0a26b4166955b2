// Task moves that cut and join the time spans of tasks: a task's span is
// split between it and an unassigned task (on the same resource or on
// another one), two neighbouring tasks merge into one, or a small time
// window is cleared on several resources at once.
//
// They serve families whose tasks have variable durations and may stay
// out of every resource: the extra task of a split, and the one that
// fills a free window, comes from the unassigned tasks of the family, and
// the task a merge drops leaves its list. Every move picks its first task
// through the task move structure, in part of the attempts (the targeting
// rate, a percentage) from the targeting manager.
//
// apply answers whether the move went through. A missing pick, a task
// that is absent or too short, or a refusal by a task view or a list edit
// answers false; what was already written stays tentative and is rolled
// back by the outcome the search hands back.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/tasks/TaskMove.h"

namespace vorlan {

class TaskResource;
class TaskVar;

// Named "MoveTaskSplit". Cuts a present task t in two on its resource: t
// keeps a head of at least its minimum duration, and an unassigned task u
// takes the rest after the separation sep(t, u), right behind t in the
// list. Fails when t is shorter than both minimum durations plus that
// separation, or when no unassigned task is left.
class MoveTaskSplit final : public TaskMove {
public:
  // `weight` is the initial rate; the structure must outlive the move.
  MoveTaskSplit(int weight, std::int32_t targetingRate, TaskMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Named "MoveTaskSplitSwitch" + "Full" (cut 0) or "CutMiddle" (cut 1).
// Cuts a present task of a family with several resources in two: t keeps
// the head or the tail (even odds), and an unassigned task takes the other
// part on another resource of the family, where it absorbs the tasks it
// conflicts with. Full leaves the two parts contiguous, so that together
// they cover exactly the span t covered; CutMiddle drops a random stretch
// between them.
class MoveTaskSplitSwitch final : public TaskMove {
public:
  // cut in {0, 1}.
  MoveTaskSplitSwitch(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::int32_t cut);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t cut_;
};

// Named "MoveTaskMerge" + "Left" (side 0), "Right" (side 1) or "Full" (any
// other side). Joins a present task and a present neighbour (a, b in list
// order) into one: the second one leaves the list when its list lets it,
// else the first, and the move fails when neither may leave. The task that
// stays covers [o, m + dur(b)]: Full from the start of a to the end of b;
// Left from the start of a for dur(a) + dur(b); Right up to the end of b
// for the same length. A dropped optional task is made absent.
class MoveTaskMerge final : public TaskMove {
public:
  MoveTaskMerge(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::int32_t side);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t side_;
};

// Named "<K>-MoveTaskSmallWindowFlip". Draws a window of a few time units
// inside a present task's span and clears it on up to K resources of the
// family, always including the task's own: on each, the task covering at
// least half of the window is cut around it, shortened, pushed after it or
// dropped from the list; a window no task covers that much is given to an
// unassigned task instead. Fails at the first resource where neither is
// possible.
class MoveTaskSmallWindowFlip final : public TaskMove {
public:
  // k >= 1 (the factory uses 3 to 6).
  MoveTaskSmallWindowFlip(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::uint32_t k);
  bool apply(HeuristicPulsar* pulsar) override;

  // Clears [x, y) on `resource` as one resource of an application: the
  // first listed task that covers at least half of the window is handled,
  // or the window is filled with an unassigned task when none does. False
  // when the handled task can be neither cut, shrunk, moved nor dropped,
  // or when no unassigned task fills a free window. Exposed for tests; the
  // sampler must have been reset for the resource's family.
  bool clearWindow(const TaskResource& resource, double x, double y);

private:
  std::uint32_t k_;
  std::vector<std::uint32_t> resources_;
};

}  // namespace vorlan
