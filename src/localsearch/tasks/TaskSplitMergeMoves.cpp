// The split, merge and window moves write through the task views, whose
// setters keep every task within its decisions' bounds, and edit lists
// through the structure's list editor, which keeps each list free of
// repeats and within its value table.
#include "localsearch/tasks/TaskSplitMergeMoves.h"

#include <algorithm>
#include <cmath>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskMoveStructure.h"
#include "localsearch/tasks/TaskView.h"

namespace vorlan {
namespace task_split_merge_detail {

// Whether the pick is a task of a variable-duration family (the opening
// pick already asked for that shape; a targeted pick may name another).
bool hasVariableDurations(const TaskPick& pick) {
  return pick.task != nullptr && pick.task->family().durationKind() == kVariableDurations;
}

// Takes a task a merge or a window clearing gives up out of the resource's
// list, making it absent when it may be; false when its list requires it.
bool dropFromList(TaskMoveStructure& structure, TaskVar& task, const TaskResource& resource) {
  if (!structure.tables().valueAllowed(task.index(), resource.listNode())) return false;
  structure.editor().helper().removeValue(resource.listNode(), task.index());
  if (task.isOptional(structure.dag())) task.remove(structure.dag());
  return true;
}

}  // namespace task_split_merge_detail

using task_split_merge_detail::dropFromList;
using task_split_merge_detail::hasVariableDurations;

// --- MoveTaskSplit

MoveTaskSplit::MoveTaskSplit(int weight, std::int32_t targetingRate, TaskMoveStructure& structure)
    : TaskMove(weight, targetingRate, structure, true) {
  name_ = "MoveTaskSplit";
}

bool MoveTaskSplit::apply(HeuristicPulsar* /*pulsar*/) {
  TaskMoveStructure& s = structure();
  Dag& dag = s.dag();
  const TaskPick pick = pickPresentTask(kVariableDurations, kAnyTaskShape, kAnyTaskShape);
  if (!hasVariableDurations(pick)) return false;
  TaskVar& t = *pick.task;
  const TaskResource& resource = *pick.resource;
  TaskVar* u = s.pickOutsideTask(resource);
  if (u == nullptr) return false;
  const double gap = resource.separation(t.index(), u->index());
  const double duration = t.duration(dag, resource);
  const double minT = t.minDuration(dag, resource);
  const double minU = u->minDuration(dag, resource);
  if (duration < minT + minU + gap) return false;
  const double kept = s.randomIntBetween(minT, duration - minU - gap);
  const double oldEnd = t.end(dag, resource);
  const std::int64_t at = positionOf(resource, t);
  if (at < 0) return false;
  if (!t.setDuration(dag, kept)) return false;
  if (!u->setStart(dag, t.start(dag) + kept + gap)) return false;
  if (!u->setEnd(dag, oldEnd)) return false;
  return s.editor().insertAt(*u, resource, static_cast<std::uint32_t>(at) + 1);
}

// --- MoveTaskSplitSwitch

MoveTaskSplitSwitch::MoveTaskSplitSwitch(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                         std::int32_t cut)
    : TaskMove(weight, targetingRate, structure, true), cut_(cut) {
  name_ = std::string("MoveTaskSplitSwitch") + (cut == 1 ? "CutMiddle" : "Full");
}

bool MoveTaskSplitSwitch::apply(HeuristicPulsar* /*pulsar*/) {
  TaskMoveStructure& s = structure();
  Dag& dag = s.dag();
  RandomGenerator& random = s.random();
  const TaskPick pick = pickPresentTask(kVariableDurations, kSeveralResources, kAnyTaskShape);
  if (!hasVariableDurations(pick)) return false;
  TaskVar& t = *pick.task;
  const TaskResource& resource = *pick.resource;
  const TaskFamily& family = t.family();
  const auto nbResources = static_cast<std::uint32_t>(family.nbResources());
  if (nbResources < 2) return false;
  // A draw over all resources but the last; the task's own resource gives
  // way to the last one.
  std::uint32_t index = nbResources - 1 < 2 ? 0 : random.below(nbResources - 1);
  if (index == resource.index()) index = nbResources - 1;
  const TaskResource& other = family.resource(index);
  TaskVar* u = s.pickOutsideTask(other);
  if (u == nullptr) return false;
  const double v = t.start(dag);
  const double e = t.end(dag, resource);
  const double l = t.duration(dag, resource);
  const double m = t.minDuration(dag, resource);
  const double o = u->minDuration(dag, other);
  if (l < m + o) return false;
  const double c = s.randomIntBetween(m, l - o);
  const bool keepsHead = random.below(2) == 1;
  if (!t.setDuration(dag, c)) return false;
  if (keepsHead) {
    const double h = cut_ == 1 ? s.randomIntBetween(v + c, e - o) : v + c;
    if (!u->setStart(dag, h) || !u->setEnd(dag, e)) return false;
  } else {
    if (!t.setStart(dag, e - c) || !u->setStart(dag, v)) return false;
    const double h = cut_ == 1 ? s.randomIntBetween(v + o, e - c) : e - c;
    if (!u->setEnd(dag, h)) return false;
  }
  return s.editor().insertAbsorbing(*u, other);
}

// --- MoveTaskMerge

MoveTaskMerge::MoveTaskMerge(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, std::int32_t side)
    : TaskMove(weight, targetingRate, structure, true), side_(side) {
  name_ = std::string("MoveTaskMerge") + (side == 0 ? "Left" : side == 1 ? "Right" : "Full");
}

bool MoveTaskMerge::apply(HeuristicPulsar* /*pulsar*/) {
  TaskMoveStructure& s = structure();
  Dag& dag = s.dag();
  const TaskPick pick = pickPresentTask(kVariableDurations, kAnyTaskShape, kAnyTaskShape);
  if (!hasVariableDurations(pick)) return false;
  const TaskResource& resource = *pick.resource;
  const std::uint32_t n = resource.size(dag);
  if (n < 2) return false;
  const std::int64_t at = positionOf(resource, *pick.task);
  if (at < 0) return false;
  const auto p = static_cast<std::uint32_t>(at);
  // The pair is (previous, t) or (t, next); the second draw favours the
  // task's right neighbour unless there is none.
  const bool withPrevious = s.random().below(2) == 0 ? p > 0 : p == n - 1;
  const std::uint32_t first = withPrevious ? p - 1 : p;
  TaskVar& a = resource.taskAt(dag, first);
  TaskVar& b = resource.taskAt(dag, first + 1);
  if (!a.isPresent(dag) || !b.isPresent(dag)) return false;
  const bool dropsB = removable(b, resource);
  if (!dropsB && !removable(a, resource)) return false;
  TaskVar& kept = dropsB ? a : b;
  TaskVar& dropped = dropsB ? b : a;
  const double startA = a.start(dag);
  const double startB = b.start(dag);
  const double durA = a.duration(dag, resource);
  const double durB = b.duration(dag, resource);
  double from = startA;
  double mid = startB;
  if (side_ == 0) {
    mid = startA + durA;
  } else if (side_ == 1) {
    from = startB - durA;
  }
  if (!kept.setStart(dag, from) || !kept.setEnd(dag, mid + durB)) return false;
  return dropFromList(s, dropped, resource);
}

// --- MoveTaskSmallWindowFlip

MoveTaskSmallWindowFlip::MoveTaskSmallWindowFlip(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                                 std::uint32_t k)
    : TaskMove(weight, targetingRate, structure, true), k_(k) {
  name_ = makeMoveName(k, "MoveTaskSmallWindowFlip");
}

bool MoveTaskSmallWindowFlip::apply(HeuristicPulsar* /*pulsar*/) {
  TaskMoveStructure& s = structure();
  Dag& dag = s.dag();
  RandomGenerator& random = s.random();
  const TaskPick pick = pickPresentTask(kVariableDurations, kSeveralResources, kAnyTaskShape);
  if (!hasVariableDurations(pick)) return false;
  const TaskVar& t = *pick.task;
  const TaskResource& own = *pick.resource;
  const TaskFamily& family = t.family();
  const double width = std::max(t.minDuration(dag, own), 1.0 + random.below(4));
  const double x = s.randomIntBetween(t.start(dag), t.end(dag, own) - width);
  const auto nbResources = static_cast<std::uint32_t>(family.nbResources());
  const std::uint32_t count = std::min(nbResources, k_);
  if (count == 0) return false;
  resources_.assign(count, 0);
  random.sampleDistinct(nbResources, count, resources_);
  if (std::find(resources_.begin(), resources_.end(), own.index()) == resources_.end()) resources_[0] = own.index();
  for (const std::uint32_t r : resources_) {
    if (!clearWindow(family.resource(r), x, x + width)) return false;
  }
  return true;
}

bool MoveTaskSmallWindowFlip::clearWindow(const TaskResource& resource, double x, double y) {
  TaskMoveStructure& s = structure();
  Dag& dag = s.dag();
  const std::uint32_t n = resource.size(dag);
  for (std::uint32_t i = 0; i < n; ++i) {
    TaskVar& p = resource.taskAt(dag, i);
    const double g = p.start(dag);
    const double h = p.end(dag, resource);
    if (h <= x) continue;
    if (g >= y) break;
    if (!(y - x <= 2 * (std::min(y, h) - std::max(x, g)))) continue;
    if (p.isPresent(dag)) {
      const double l = p.minDuration(dag, resource);
      TaskVar* u = s.pickOutsideTask(resource);
      const double c = u == nullptr ? 0.0 : resource.separation(p.index(), u->index());
      if (x >= g + l && h >= y + l && h >= g + 2 * l + c) {
        // Room for a head and a tail of p around the window: p keeps the
        // head and an unassigned task takes the tail.
        if (u == nullptr) return false;
        double from = x;
        double to = y;
        if (y < x + c) {
          // A window narrower than the separation the two parts need is
          // widened around its middle, staying clear of both minima.
          from = x - std::floor((c + x - y) / 2);
          if (g + l > from) {
            from = g + l;
          } else if (h - l < from + c) {
            from = h - l - c;
          }
          to = from + c;
        }
        if (!p.setEnd(dag, from) || !u->setStart(dag, to) || !u->setEnd(dag, h)) return false;
        return s.editor().insertAt(*u, resource, i + 1);
      }
      if (x >= g + l) return p.setEnd(dag, x);
      if (h >= y + l) return p.setStart(dag, y);
    }
    return dropFromList(s, p, resource);
  }
  TaskVar* u = s.pickOutsideTask(resource);
  if (u == nullptr) return false;
  if (!u->setStart(dag, x) || !u->setEnd(dag, y)) return false;
  return s.editor().insertAbsorbing(*u, resource);
}

}  // namespace vorlan
