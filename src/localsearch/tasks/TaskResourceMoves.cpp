/*
 * Changes which resource lists hold a task, or shifts the tasks of one list in time. Each apply
 * draws a task or a resource through the shared TaskMoveStructure, tests whether the lists may
 * change, then edits the lists through its TaskListEditor and the task times directly on the Dag.
 * A false result can come after some of those edits were made, so it means the whole application
 * must be rolled back, not that nothing happened. Positions are read before a removal, because the
 * removal shifts every later task down by one.
 */
#include "localsearch/tasks/TaskResourceMoves.h"

#include <algorithm>
#include <string>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskView.h"

namespace vorlan {

namespace {

// Decides in this code both how a task enters a list and whether a move must set a duration
// besides the start.
bool hasVariableDurations(const TaskFamily& family) noexcept { return family.durationKind() == kVariableDurations; }

// How a task re-enters a list when a move hands it to another resource:
// stretched over what it overlaps there for variable durations, by its
// start otherwise.
bool insertHandedOver(TaskListEditor& editor, TaskVar& task, const TaskResource& target) {
  return hasVariableDurations(task.family()) ? editor.insertAbsorbing(task, target)
                                             : editor.insertByStart(task, target);
}

// Suffix of the move's name, so kRight gives MoveTaskInsertRight. Any value other than kLeft and
// kRight counts as random, which matches the fallback in MoveTaskInsert::apply.
const char* sideName(std::int32_t side) {
  switch (side) {
    case MoveTaskInsert::kLeft: return "Left";
    case MoveTaskInsert::kRight: return "Right";
    default: return "Random";
  }
}

// Suffix of the move's name: empty for the plain mode that places by start, which apply likewise
// selects for any mode other than the two named here.
const char* switchName(std::int32_t mode) {
  switch (mode) {
    case MoveTaskSwitchResource::kAbsorbing: return "Merge";
    case MoveTaskSwitchResource::kClipped: return "Shrink";
    default: return "";
  }
}

}  // namespace

// --- MoveTaskSwitchResource

MoveTaskSwitchResource::MoveTaskSwitchResource(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                               std::int32_t mode)
    : TaskMove(weight, targetingRate, structure, true), mode_(mode) {
  name_ = std::string("MoveTaskSwitchResource") + switchName(mode);
}

// Hands one present task to another resource of its family. The target is drawn before the
// removal, so a task with nowhere to go fails without any list edit.
bool MoveTaskSwitchResource::apply(HeuristicPulsar*) {
  // Absorbing and clipped insertion both adapt the task to its new neighbours, so they ask for a
  // family with variable durations; placing by start takes any duration kind.
  const bool byStart = mode_ != kAbsorbing && mode_ != kClipped;
  const TaskPick pick = pickPresentTask(byStart ? kAnyTaskShape : kVariableDurations, kSeveralResources, kAnyTaskShape);
  if (pick.task == nullptr) return false;
  TaskVar& task = *pick.task;
  const TaskFamily& family = task.family();
  if (family.nbResources() < 2 || (!byStart && !hasVariableDurations(family))) return false;
  if (!removable(task, *pick.resource)) return false;
  TaskResource* target = structure().pickOtherResource(task, *pick.resource);
  if (target == nullptr) return false;
  if (!removeFromList(task, *pick.resource)) return false;
  TaskListEditor& editor = structure().editor();
  if (byStart) return editor.insertByStart(task, *target);
  return mode_ == kAbsorbing ? editor.insertAbsorbing(task, *target) : editor.insertClipped(task, *target);
}

// --- MoveTaskSwapResource

MoveTaskSwapResource::MoveTaskSwapResource(int weight, std::int32_t targetingRate, TaskMoveStructure& structure)
    : TaskMove(weight, targetingRate, structure, true) {
  name_ = "MoveTaskSwapResource";
}

// Exchanges a task with the one nearest in time on another resource. Each then enters the other's
// list by its own times; the two do not trade starts.
bool MoveTaskSwapResource::apply(HeuristicPulsar*) {
  const TaskPick pick = pickPresentTask(kFixedDurations, kSeveralResources, kAnyTaskShape);
  if (pick.task == nullptr) return false;
  TaskVar& task = *pick.task;
  const TaskResource& own = *pick.resource;
  if (task.family().nbResources() < 2 || !removable(task, own)) return false;
  TaskResource* target = structure().pickOtherResource(task, own);
  if (target == nullptr) return false;
  const Dag& d = dag();
  const std::uint32_t n = target->size(d);
  if (n == 0) return false;
  const double start = task.start(d);
  const double end = task.end(d, own);
  // The present task of the target closest in time; the list is in start
  // order, so once a task starts after this one's end and brings no
  // improvement, none further will.
  TaskVar* closest = nullptr;
  // The initial value is never compared: the first present task is taken because closest is still
  // null.
  double bestGap = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    TaskVar& other = target->taskAt(d, i);
    if (!other.isPresent(d)) continue;
    const double otherStart = other.start(d);
    // The idle time between the two tasks, negative when they overlap, so an overlapping task
    // beats a merely adjacent one. For a task over [10, 20], one over [0, 5] gives 5, one starting
    // at 12 gives -8, and one starting at 25 gives 5 and ends the scan.
    const double gap = start <= otherStart ? otherStart - end : start - other.end(d, *target);
    if (closest == nullptr || gap < bestGap) {
      closest = &other;
      bestGap = gap;
    } else if (otherStart > end) {
      break;
    }
  }
  // Only the closest task needs the addable test for its new list; pickOtherResource already ruled
  // out targets that hold the first task or whose value table forbids it.
  if (closest == nullptr || !removable(*closest, *target) || !addable(*closest, own)) return false;
  // Both tasks leave before either enters, so each insertion place is computed against a list that
  // no longer holds the departing partner.
  if (!removeFromList(task, own) || !removeFromList(*closest, *target)) return false;
  TaskListEditor& editor = structure().editor();
  return insertHandedOver(editor, task, *target) && insertHandedOver(editor, *closest, own);
}

// --- MoveTaskClearResource

MoveTaskClearResource::MoveTaskClearResource(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                             bool subset)
    : TaskMove(weight, targetingRate, structure, true), subset_(subset) {
  name_ = subset ? "MoveTaskClearResourceSubset" : "MoveTaskClearResource";
}

// Empties a resource's list, or in subset mode takes out just the tasks that can go. Present tasks
// are handed to other resources; absent ones need no target and simply leave the list.
bool MoveTaskClearResource::apply(HeuristicPulsar*) {
  TaskResource* resource = structure().pickResource(kSeveralResources, drawTargeted());
  if (resource == nullptr) return false;
  const Dag& d = dag();
  const std::uint32_t n = resource->size(d);
  if (n == 0) return false;
  // Read before any task moves: the re-insertions change other lists and
  // the tasks' times, never this list.
  listed_.clear();
  for (std::uint32_t i = 0; i < n; ++i) listed_.push_back(&resource->taskAt(d, i));
  leaving_.clear();
  for (TaskVar* task : listed_) {
    if (!removable(*task, *resource)) {
      // In subset mode a task that may not leave, or has no other resource, stays listed; without
      // it, one such task fails the whole move.
      if (subset_) continue;
      return false;
    }
    if (task->isPresent(d)) {
      TaskResource* target = structure().pickOtherResource(*task, *resource);
      if (target == nullptr) {
        if (subset_) continue;
        return false;
      }
      // A refused insertion fails the move even in subset mode, since the target list or the task
      // may already have been edited.
      if (!insertHandedOver(structure().editor(), *task, *target)) return false;
    }
    leaving_.push_back(task->index());
  }
  if (leaving_.empty()) return false;
  // The removals are made in one edit at the end, by family index, so until here a handed over
  // task is listed on both resources.
  structure().editor().helper().removeValues(resource->listNode(), leaving_);
  return true;
}

// --- MoveTaskResourceSpan

MoveTaskResourceSpan::MoveTaskResourceSpan(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                           bool right, bool pop)
    : TaskMove(weight, targetingRate, structure, false), right_(right), pop_(pop) {
  name_ = std::string("MoveTaskResourceSpan") + (right ? "Right" : "Left") + (pop ? "Pop" : "");
}

bool MoveTaskResourceSpan::apply(HeuristicPulsar*) { return pop_ ? applyPop() : applySpan(); }

// The task at the end being pulled towards stays in place and the others follow it. With five
// tasks, right starts at position 3 and goes down to 0, left starts at 1 and goes up to 4.
bool MoveTaskResourceSpan::applySpan() {
  const TaskPick pick = structure().pickTaskAndResource(kAnyTaskShape, kAnyTaskShape, kAnyTaskShape, drawTargeted());
  if (pick.resource == nullptr) return false;
  const std::uint32_t n = pick.resource->size(dag());
  if (n < 2) return false;
  return pull(*pick.resource, right_ ? n - 2 : 1);
}

bool MoveTaskResourceSpan::applyPop() {
  // An absent task simply leaves the list.
  bool targeted = false;
  const TaskPick pick = pickListedTask(kAnyTaskShape, kSeveralResources, kAnyTaskShape, targeted);
  if (pick.task == nullptr) return false;
  TaskVar& task = *pick.task;
  const TaskResource& resource = *pick.resource;
  const std::uint32_t n = resource.size(dag());
  // Three tasks are needed so that two remain once one has left.
  if (n < 3) return false;
  const std::int64_t at = positionOf(resource, task);
  // The popped task needs a neighbour on the side that will be pulled: right pulls the tasks
  // before it, left those after it. This also keeps p - 1 from wrapping below zero.
  if (at < 0 || (right_ ? at == 0 : at == n - 1) || !removable(task, resource)) return false;
  const auto p = static_cast<std::uint32_t>(at);
  if (task.isPresent(dag())) {
    TaskResource* target = structure().pickOtherResource(task, resource);
    if (target == nullptr || !insertHandedOver(structure().editor(), task, *target)) return false;
  }
  if (!removeFromList(task, resource)) return false;
  // Left: the tasks after the gap, the first of them now at p; right: the
  // tasks before it, from p - 1 down.
  return right_ ? pull(resource, p - 1) : pull(resource, p);
}

// Shifts tasks one after another from position first, right pulls going down the list and left
// pulls going up. Each task is measured against the neighbour just moved, so the room gained by
// one shift is open to the next task.
bool MoveTaskResourceSpan::pull(const TaskResource& resource, std::uint32_t first) {
  Dag& d = dag();
  const std::uint32_t n = resource.size(d);
  bool moved = false;
  // The signed 64-bit index lets the downward loop pass below 0 and stop.
  for (std::int64_t i = first; right_ ? i >= 0 : i < n; i += right_ ? -1 : 1) {
    const auto p = static_cast<std::uint32_t>(i);
    TaskVar& task = resource.taskAt(d, p);
    if (!task.isPresent(d)) return false;
    const double start = task.start(d);
    double room = 0;
    if (right_) {
      room = task.startMax(d) - start;
      if (p + 1 < n) {
        const TaskVar& next = resource.taskAt(d, p + 1);
        room = std::min(room, next.start(d) - resource.separation(task.index(), next.index()) - task.end(d, resource));
      }
    } else {
      room = start - task.startMin(d);
      // The gap to the previous task caps the shift. If that task ends at 10 with a separation of
      // 2 and this one starts at 15, the room is at most 3.
      if (p > 0) {
        const TaskVar& previous = resource.taskAt(d, p - 1);
        room = std::min(room, start - (previous.end(d, resource) + resource.separation(previous.index(), task.index())));
      }
    }
    // The first task without room ends the pull. It counts as a success only if an earlier task
    // moved, so a pop that closes no gap fails even after its task was handed over.
    if (!(room > 0)) return moved;
    // A step of 1, 2 or 3, cut to the room: with a room of 1.5, the task shifts by 1 or 1.5.
    const double amount = std::min(room, 1.0 + random().below(3));
    if (!task.setStart(d, right_ ? start + amount : start - amount)) return false;
    moved = true;
  }
  return true;
}

// --- MoveTaskReplace

MoveTaskReplace::MoveTaskReplace(int weight, std::int32_t targetingRate, TaskMoveStructure& structure)
    : TaskMove(weight, targetingRate, structure, true) {
  name_ = "MoveTaskReplace";
}

// Puts an unassigned task in the place of a listed one, with the same position and start, and the
// same duration where durations vary.
bool MoveTaskReplace::apply(HeuristicPulsar*) {
  const TaskPick pick = pickPresentTask(kAnyTaskShape, kAnyTaskShape, kAnyTaskShape);
  if (pick.task == nullptr) return false;
  TaskVar& task = *pick.task;
  const TaskResource& resource = *pick.resource;
  if (!removable(task, resource)) return false;
  TaskVar* other = structure().pickOutsideTask(resource);
  if (other == nullptr) return false;
  Dag& d = dag();
  if (!other->setStart(d, task.start(d))) return false;
  if (hasVariableDurations(task.family()) && !other->setDuration(d, task.duration(d, resource))) return false;
  // Once the old task is removed, its former position is exactly the gap where the new one goes.
  const std::int64_t at = positionOf(resource, task);
  if (at < 0 || !removeFromList(task, resource)) return false;
  if (task.isOptional(d)) task.remove(d);
  return structure().editor().insertAt(*other, resource, static_cast<std::uint32_t>(at));
}

// --- MoveTaskInsert

MoveTaskInsert::MoveTaskInsert(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::int32_t side)
    : TaskMove(weight, targetingRate, structure, true), side_(side) {
  name_ = std::string("MoveTaskInsert") + sideName(side);
}

// Brings an unassigned task into a list at a uniformly drawn feasible position, then derives its
// start from the neighbours there. An absent neighbour fails the move, as its times cannot bound
// the window.
bool MoveTaskInsert::apply(HeuristicPulsar*) {
  TaskResource* resource = structure().pickResource(kAnyTaskShape, drawTargeted());
  if (resource == nullptr) return false;
  TaskVar* task = structure().pickOutsideTask(*resource);
  if (task == nullptr) return false;
  Dag& d = dag();
  resource->feasiblePositions(d, *task, positions_);
  if (positions_.empty()) return false;
  const std::uint32_t p = positions_[random().below(static_cast<std::uint32_t>(positions_.size()))];
  const std::uint32_t n = resource->size(d);
  double lower = task->startMin(d);
  if (p > 0) {
    const TaskVar& previous = resource->taskAt(d, p - 1);
    if (!previous.isPresent(d)) return false;
    lower = std::max(lower, previous.end(d, *resource) + resource->separation(previous.index(), task->index()));
  }
  // Past the last task the start maximum alone bounds the task.
  double nextStart = task->startMax(d) + task->maxDuration(d, *resource);
  double separation = 0;
  if (p < n) {
    const TaskVar& next = resource->taskAt(d, p);
    if (!next.isPresent(d)) return false;
    nextStart = next.start(d);
    separation = resource->separation(task->index(), next.index());
  }
  // The latest start that still fits the minimum duration before the next task. With the previous
  // task ending at 10, the next starting at 30, separations of 2 and a minimum duration of 5, the
  // window is 12 to 23, if the task's own bounds allow.
  const double upper = std::min(task->startMax(d), nextStart - separation - task->minDuration(d, *resource));
  if (lower > upper) return false;
  const double start =
      side_ == kLeft ? lower : (side_ == kRight ? upper : structure().randomIntBetween(lower, upper));
  if (!task->setStart(d, start)) return false;
  if (hasVariableDurations(task->family())) {
    // The duration may grow up to the next task less the separation: in that example a start of 15
    // leaves 13. After the last task, only the maximum duration limits it.
    const double longest = std::min(task->maxDuration(d, *resource), nextStart - separation - start);
    // The right side takes the longest duration, so the task reaches as far towards its successor
    // as its maximum allows; the other sides draw one.
    const double duration =
        side_ == kRight ? longest : structure().randomIntBetween(task->minDuration(d, *resource), longest);
    if (!task->setDuration(d, duration)) return false;
  }
  return structure().editor().insertAt(*task, *resource, p);
}

}  // namespace vorlan
