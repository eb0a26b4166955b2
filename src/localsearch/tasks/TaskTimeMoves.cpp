/*
 * Performs single local-search steps on the times and list places of tasks that stay on their
 * resource. Each apply gets a task or a resource from the shared move structure, reads the
 * tentative times of the task and its list neighbours through the task views, derives from them
 * the range in which a change is allowed, draws an amount, and writes it back through the views.
 * List edits go through the structure's editor and must stay in step with the starts. Refusals are
 * passed up as false, sometimes after earlier writes of the same move, so false does not mean that
 * the state is unchanged.
 */
#include "localsearch/tasks/TaskTimeMoves.h"

#include <algorithm>
#include <string>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskView.h"

namespace vorlan {

namespace {

// The cap of the small amounts: 1, 2 or 3 units.
double smallCap(RandomGenerator& random) { return 1.0 + random.below(3); }

// The k positions of the rotating moves: k distinct positions of the
// list; a targeted, present task takes the first place unless drawn.
void drawPositions(RandomGenerator& random, std::uint32_t n, std::uint32_t k, std::int64_t forced,
                   std::vector<std::uint32_t>& out) {
  // Both callers check that the list holds at least k tasks first, since k distinct positions do
  // not exist otherwise.
  out.assign(k, 0);
  random.sampleDistinct(n, k, out);
  // A negative value means that no position is forced, so callers can pass -1 or a failed position
  // lookup alike.
  if (forced < 0) return;
  const auto f = static_cast<std::uint32_t>(forced);
  // Replacing only when f was not drawn keeps the positions distinct: a draw of {4, 1, 7} with f =
  // 2 becomes {2, 1, 7}, while f = 7 leaves it as it is.
  if (std::find(out.begin(), out.end(), f) == out.end()) out.front() = f;
}

}  // namespace

// --- MoveTaskShift

MoveTaskShift::MoveTaskShift(int weight, std::int32_t targetingRate, TaskMoveStructure& structure, bool random,
                             bool right)
    : TaskMove(weight, targetingRate, structure, false), random_(random), right_(right) {
  name_ = std::string("MoveTaskShift") + (random ? "Random" : "Small") + (right ? "Right" : "Left");
}

// The room is measured up to the neighbour, and the amount never exceeds it, so the order of the
// list stays valid and needs no edit.
bool MoveTaskShift::apply(HeuristicPulsar*) {
  const TaskPick pick = pickPresentTask(kAnyTaskShape, kAnyTaskShape, kAnyTaskShape);
  if (pick.task == nullptr) return false;
  TaskVar& task = *pick.task;
  const TaskResource& resource = *pick.resource;
  Dag& d = dag();
  const std::int64_t at = positionOf(resource, task);
  if (at < 0) return false;
  const auto p = static_cast<std::uint32_t>(at);
  const std::uint32_t n = resource.size(d);
  const double start = task.start(d);
  double free = 0;
  if (right_) {
    const double duration = task.duration(d, resource);
    // The limit is on the end, not on the start, so the start's upper bound is moved by the
    // duration. With startMax 20, duration 5, a successor at 18 and separation 2, the limit is
    // min(25, 16) = 16; a start of 8 ends at 13 and leaves a room of 3.
    double limit = task.startMax(d) + duration;
    if (p + 1 < n) {
      const TaskVar& next = resource.taskAt(d, p + 1);
      if (!next.isPresent(d)) return false;
      limit = std::min(limit, next.start(d) - resource.separation(task.index(), next.index()));
    }
    free = limit - (start + duration);
  } else {
    double earliest = task.startMin(d);
    if (p > 0) {
      const TaskVar& previous = resource.taskAt(d, p - 1);
      if (!previous.isPresent(d)) return false;
      // The predecessor may only tighten the start's own minimum: with startMin 4, a previous end
      // of 9 and separation 1, the earliest start is 10.
      earliest = std::max(earliest, previous.end(d, resource) + resource.separation(previous.index(), task.index()));
    }
    free = start - earliest;
  }
  // The room is negative when the task already overlaps its neighbour or violates the separation;
  // this move does not repair that. The negated test also refuses a NaN room.
  if (!(free > 0)) return false;
  if (!random_) free = std::min(free, smallCap(random()));
  const double amount = structure().randomIntBetween(0, free);
  return task.setStart(d, right_ ? start + amount : start - amount);
}

// --- MoveTaskLongShift

MoveTaskLongShift::MoveTaskLongShift(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                     std::int32_t side)
    : TaskMove(weight, targetingRate, structure, false), right_(side == 1) {
  name_ = std::string("MoveTaskLongShift") + (side == 0 ? "Left" : (side == 1 ? "Right" : ""));
}

// The list is edited first and the start chosen afterwards, because the range of starts depends on
// the neighbours at the new position.
bool MoveTaskLongShift::apply(HeuristicPulsar*) {
  const TaskPick pick = pickPresentTask(kAnyTaskShape, kAnyTaskShape, kAnyTaskShape);
  if (pick.task == nullptr) return false;
  TaskVar& task = *pick.task;
  const TaskResource& resource = *pick.resource;
  Dag& d = dag();
  const std::uint32_t n = resource.size(d);
  if (n < 2) return false;
  const std::int64_t at = positionOf(resource, task);
  // A task already at the end it would move towards has nowhere to go. Leaving here also keeps the
  // argument of below() at 1 or more in the next draw.
  if (at < 0 || (right_ ? at == n - 1 : at == 0)) return false;
  const auto p = static_cast<std::uint32_t>(at);
  // The current position is never drawn: with n = 6 and p = 2, a right move gives 3 to 5 and a
  // left move 0 or 1.
  const std::uint32_t to = right_ ? p + 1 + random().below(n - 1 - p) : random().below(p);
  structure().editor().moveTo(resource, task, to);
  const TaskVar* previous = to > 0 ? &resource.taskAt(d, to - 1) : nullptr;
  const TaskVar* next = to + 1 < n ? &resource.taskAt(d, to + 1) : nullptr;
  // The list has already changed at this point, so this failure relies on the caller to undo the
  // edit.
  if ((previous != nullptr && !previous->isPresent(d)) || (next != nullptr && !next->isPresent(d))) return false;
  const double startMin = task.startMin(d);
  const double startMax = task.startMax(d);
  const double duration = task.duration(d, resource);
  const double before = previous != nullptr ? resource.separation(previous->index(), task.index()) : 0;
  const double after = next != nullptr ? resource.separation(task.index(), next->index()) : 0;
  const double low = previous != nullptr ? previous->end(d, resource) + before : startMin;
  const double high = next != nullptr ? next->start(d) : startMax + task.maxDuration(d, resource);
  double lo = 0;
  double hi = 0;
  if (high - low >= duration + before + after) {
    lo = std::max(startMin, low);
    // The latest start that leaves the task's duration and the separation ahead of the successor:
    // high 30, after 2 and duration 8 give 20, unless startMax is lower.
    hi = std::min(startMax, high - after - duration);
  } else {
    // No room between the neighbours: the task overlaps them and the
    // propagation pushes them aside.
    lo = std::max(previous != nullptr ? previous->start(d) : startMin, startMin);
    // Here the start may go as far as the successor's own start, with no allowance for the
    // duration.
    hi = std::min(startMax, high);
  }
  if (!task.setStart(d, structure().randomIntBetween(lo, hi))) return false;
  // This must follow setStart, as the neighbours are pushed according to the task's new times. A
  // failed propagation fails the move.
  return structure().editor().propagateFrom(resource, to);
}

// --- MoveTaskChangeStart

MoveTaskChangeStart::MoveTaskChangeStart(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                         bool random)
    : TaskMove(weight, targetingRate, structure, false), random_(random) {
  name_ = std::string("MoveTaskChangeStart") + (random ? "Random" : "Small");
}

bool MoveTaskChangeStart::apply(HeuristicPulsar*) {
  const TaskPick pick = pickPresentTask(kVariableDurations, kAnyTaskShape, kAnyTaskShape);
  // The family is checked again after the pick because the move needs a duration it can write; a
  // fixed one would break the rule that the end stays.
  if (pick.task == nullptr || pick.task->family().durationKind() != kVariableDurations) return false;
  TaskVar& task = *pick.task;
  const TaskResource& resource = *pick.resource;
  Dag& d = dag();
  const std::int64_t at = positionOf(resource, task);
  if (at < 0) return false;
  const double start = task.start(d);
  // This room covers the largest duration and the smallest start; the predecessor can only reduce
  // it further. Growing to the left lengthens the task, since its end does not move.
  double leftRoom = task.leftGrowRoom(d);
  if (at > 0) {
    const TaskVar& previous = resource.taskAt(d, static_cast<std::uint32_t>(at - 1));
    if (!previous.isPresent(d)) return false;
    leftRoom = std::min(leftRoom, start - previous.end(d, resource) - resource.separation(previous.index(), task.index()));
  } else {
    leftRoom = std::min(leftRoom, start - task.startMin(d));
  }
  double rightRoom = task.rightShrinkRoom(d);
  if (!random_) {
    // One cap is drawn and used for both directions: cap 2 with a left room of 5 and a right room
    // of 1 gives offsets from -2 to 1.
    const double cap = smallCap(random());
    leftRoom = std::min(leftRoom, cap);
    rightRoom = std::min(rightRoom, cap);
  }
  const double offset = structure().randomIntBetween(-leftRoom, rightRoom);
  const double duration = task.duration(d, resource);
  // The duration absorbs what the start gains: start 10, duration 6 and offset 2 give start 12 and
  // duration 4, so the end is 16 before and after.
  return task.setStart(d, start + offset) && task.setDuration(d, duration - offset);
}

// --- MoveTaskSlideGap

MoveTaskSlideGap::MoveTaskSlideGap(int weight, std::int32_t targetingRate, TaskMoveStructure& structure)
    : TaskMove(weight, targetingRate, structure, false) {
  name_ = "MoveTaskSlideGap";
}

bool MoveTaskSlideGap::apply(HeuristicPulsar*) {
  const TaskPick pick = pickPresentTask(kVariableDurations, kAnyTaskShape, kAnyTaskShape);
  if (pick.task == nullptr || pick.task->family().durationKind() != kVariableDurations) return false;
  const TaskResource& resource = *pick.resource;
  Dag& d = dag();
  const std::uint32_t n = resource.size(d);
  if (n < 2) return false;
  const std::int64_t at = positionOf(resource, *pick.task);
  if (at < 0) return false;
  const auto p = static_cast<std::uint32_t>(at);
  // The coin only matters in the middle of the list. The first task always pairs with its
  // successor and the last with its predecessor, so with n >= 2 both positions read below exist.
  const bool withPrevious = random().below(2) == 0 ? p > 0 : p == n - 1;
  TaskVar& a = resource.taskAt(d, withPrevious ? p - 1 : p);
  TaskVar& b = resource.taskAt(d, withPrevious ? p : p + 1);
  if (!a.isPresent(d) || !b.isPresent(d)) return false;
  const double aDuration = a.variableDuration(d);
  // A negative offset shortens a and lengthens b to the left, a positive one does the reverse, so
  // each bound combines one limit of each task. If a lasts 6 within [4, 9] and b can grow by 3 or
  // shrink by 1, the offset lies in [-2, 1].
  const double lo = -std::min(b.leftGrowRoom(d), aDuration - a.variableMinDuration(d));
  const double hi = std::min(b.rightShrinkRoom(d), a.variableMaxDuration(d) - aDuration);
  const double offset = structure().randomIntBetween(lo, hi);
  const double aDur = a.duration(d, resource);
  const double bStart = b.start(d);
  const double bDur = b.duration(d, resource);
  // The gap between the two tasks and the end of b are kept: a = [0, 6) and b = [8, 13) with
  // offset 1 become [0, 7) and [9, 13).
  return a.setDuration(d, aDur + offset) && b.setStart(d, bStart + offset) && b.setDuration(d, bDur - offset);
}

// --- MoveTaskOverlapReduce and MoveTaskOverlapIncrease

namespace {

// Either both pointers are set or both are null, so callers test only a.
struct TaskPair {
  TaskVar* a = nullptr;
  TaskVar* b = nullptr;
};

// On a picked resource of at least two tasks, the first pair (a, b) of
// present consecutive tasks met from a uniform pair on, cyclically, that
// `wanted` accepts; null tasks, without a draw when the resource is
// missing or shorter, when none does.
template <class Wanted>
TaskPair findTaskPair(const Dag& dag, RandomGenerator& random, const TaskResource* resource, Wanted wanted) {
  if (resource == nullptr) return {};
  const std::uint32_t n = resource->size(dag);
  if (n < 2) return {};
  const std::uint32_t pairs = n - 1;
  const std::uint32_t first = random.below(pairs);
  for (std::uint32_t k = 0; k < pairs; ++k) {
    // Wrapping around visits each pair once: with 5 tasks and first = 2, the pairs start at 2, 3,
    // 0 and 1.
    const std::uint32_t i = (first + k) % pairs;
    TaskVar& a = resource->taskAt(dag, i);
    TaskVar& b = resource->taskAt(dag, i + 1);
    // Presence is tested before `wanted` is called, so the predicates can read times without
    // checking it themselves.
    if (a.isPresent(dag) && b.isPresent(dag) && wanted(a, b)) return {&a, &b};
  }
  return {};
}

}  // namespace

MoveTaskOverlapReduce::MoveTaskOverlapReduce(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                             bool right)
    : TaskMove(weight, targetingRate, structure, false), right_(right) {
  name_ = std::string("MoveTaskOverlapReduce") + (right ? "Right" : "Left");
}

bool MoveTaskOverlapReduce::apply(HeuristicPulsar*) {
  const TaskResource* resource = structure().pickResource(kAnyTaskShape, drawTargeted());
  Dag& d = dag();
  // The predicate dereferences the resource, which may be null; findTaskPair returns before
  // calling it in that case.
  const TaskPair pair = findTaskPair(d, random(), resource, [&](const TaskVar& a, const TaskVar& b) {
    return a.end(d, *resource) > b.start(d);
  });
  if (pair.a == nullptr) return false;
  TaskVar& a = *pair.a;
  TaskVar& b = *pair.b;
  // Capping by the overlap itself stops the tasks at contact: an end of 12 over a start of 10 with
  // cap 3 moves by 2.
  const double amount = std::min(a.end(d, *resource) - b.start(d), smallCap(random()));
  // The target is clamped to the start bound rather than refused, so the overlap may shrink by
  // less than the amount. A task already at its bound gets its own start back, and the move
  // succeeds unchanged.
  if (right_) return b.setStart(d, std::min(b.startMax(d), b.start(d) + amount));
  return a.setStart(d, std::max(a.startMin(d), a.start(d) - amount));
}

MoveTaskOverlapIncrease::MoveTaskOverlapIncrease(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                                 bool right)
    : TaskMove(weight, targetingRate, structure, false), right_(right) {
  name_ = std::string("MoveTaskOverlapIncrease") + (right ? "Right" : "Left");
}

bool MoveTaskOverlapIncrease::apply(HeuristicPulsar*) {
  const TaskResource* resource = structure().pickResource(kAnyTaskShape, drawTargeted());
  Dag& d = dag();
  const TaskPair pair = findTaskPair(d, random(), resource, [&](const TaskVar& a, const TaskVar& b) {
    // A negative separation is the overlap the resource allows between these two tasks, so only
    // such pairs qualify. Tasks that merely touch count as not overlapping.
    return a.end(d, *resource) <= b.start(d) && resource->separation(a.index(), b.index()) < 0;
  });
  if (pair.a == nullptr) return false;
  TaskVar& a = *pair.a;
  TaskVar& b = *pair.b;
  const double amount = std::min(-resource->separation(a.index(), b.index()), smallCap(random()));
  const double aEnd = a.end(d, *resource);
  // The shift closes the gap first and then adds the overlap: a ending at 10, b starting at 14 and
  // amount 2 shift a by 6, to end at 16. Moving b instead puts its start at 8.
  if (right_) return a.setStart(d, std::min(a.startMax(d), a.start(d) + (b.start(d) - aEnd) + amount));
  return b.setStart(d, std::max(b.startMin(d), aEnd - amount));
}

// --- TaskRotationMove

TaskRotationMove::TaskRotationMove(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                   std::uint32_t k)
    : TaskMove(weight, targetingRate, structure, true), k_(k) {}

const TaskResource* TaskRotationMove::drawRotation(std::int32_t durationKind) {
  bool targeted = false;
  const TaskPick pick = pickListedTask(durationKind, kAnyTaskShape, kAnyTaskShape, targeted);
  if (pick.task == nullptr) return nullptr;
  if (durationKind == kVariableDurations && pick.task->family().durationKind() != kVariableDurations) return nullptr;
  const TaskResource& resource = *pick.resource;
  Dag& d = dag();
  const std::uint32_t n = resource.size(d);
  // This has to precede the draw, which needs k distinct positions out of n.
  if (n < k_ || k_ < 2) return nullptr;
  drawPositions(random(), n, k_, targeted && pick.task->isPresent(d) ? positionOf(resource, *pick.task) : -1, positions_);
  tasks_.clear();
  for (const std::uint32_t p : positions_) tasks_.push_back(&resource.taskAt(d, p));
  // Only the first task is checked here, because its value is read before the rotation starts. The
  // callers check the others as they reach them.
  if (!tasks_.front()->isPresent(d)) return nullptr;
  return &resource;
}

// --- MoveTaskKSwapStart

MoveTaskKSwapStart::MoveTaskKSwapStart(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                       std::uint32_t k)
    : TaskRotationMove(weight, targetingRate, structure, k) {
  name_ = "MoveTask" + std::to_string(k) + "SwapStart";
}

bool MoveTaskKSwapStart::apply(HeuristicPulsar*) {
  const TaskResource* drawn = drawRotation(kAnyTaskShape);
  if (drawn == nullptr) return false;
  const TaskResource& resource = *drawn;
  Dag& d = dag();
  const std::vector<TaskVar*>& tasks = this->tasks();
  // Saved now because the first step overwrites it; the last task receives it at the end.
  const double first = tasks.front()->start(d);
  // where[i]: the position task i of the rotation now holds.
  std::vector<std::uint32_t>& where = positions();
  for (std::uint32_t i = 0; i + 1 < k(); ++i) {
    TaskVar& current = *tasks[i];
    const TaskVar& following = *tasks[i + 1];
    // The following task still has its old start here, since it is written only in the next step.
    // An absent one can stop the rotation halfway, after earlier starts and places have changed.
    if (!following.isPresent(d) || !current.setStart(d, following.start(d))) return false;
    // The editor is given the lower position first, while the drawn order is arbitrary, hence the
    // min and max.
    const std::uint32_t x = std::min(where[i], where[i + 1]);
    const std::uint32_t y = std::max(where[i], where[i + 1]);
    structure().editor().swapBlocks(resource, x, x, y, y);
    // Without this update the next step would swap the wrong places. Starts 10, 20, 30 at
    // positions 1, 4, 6 end as the third task at 1 with start 10, the first at 4 with 20 and the
    // second at 6 with 30.
    std::swap(where[i], where[i + 1]);
  }
  return tasks.back()->setStart(d, first);
}

// --- MoveTaskKSwapDuration

MoveTaskKSwapDuration::MoveTaskKSwapDuration(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                             std::uint32_t k)
    : TaskRotationMove(weight, targetingRate, structure, k) {
  name_ = "MoveTask" + std::to_string(k) + "SwapDuration";
}

bool MoveTaskKSwapDuration::apply(HeuristicPulsar*) {
  const TaskResource* drawn = drawRotation(kVariableDurations);
  if (drawn == nullptr) return false;
  const TaskResource& resource = *drawn;
  Dag& d = dag();
  const std::vector<TaskVar*>& tasks = this->tasks();
  const double first = tasks.front()->duration(d, resource);
  for (std::uint32_t i = 0; i + 1 < k(); ++i) {
    const TaskVar& following = *tasks[i + 1];
    // Durations shift one step back along the drawn order: 3, 5, 8 become 5, 8, 3. The final 3
    // comes from the value saved before the loop.
    if (!following.isPresent(d) || !tasks[i]->setDuration(d, following.duration(d, resource))) return false;
  }
  return tasks.back()->setDuration(d, first);
}

// --- MoveTaskBlockSwap

MoveTaskBlockSwap::MoveTaskBlockSwap(int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                                     bool random, bool right)
    : TaskMove(weight, targetingRate, structure, false), random_(random), right_(right) {
  name_ = std::string("MoveTaskBlockSwap") + (random ? "Random" : "Length") + (right ? "Right" : "Left");
  positions_.reserve(4);
}

bool MoveTaskBlockSwap::apply(HeuristicPulsar*) {
  bool targeted = false;
  const TaskPick pick = pickListedTask(kAnyTaskShape, kAnyTaskShape, kAnyTaskShape, targeted);
  if (pick.task == nullptr) return false;
  const TaskResource& resource = *pick.resource;
  Dag& d = dag();
  const std::uint32_t n = resource.size(d);
  if (n < 4) return false;
  drawPositions(random(), n, 4, targeted && pick.task->isPresent(d) ? positionOf(resource, *pick.task) : -1, positions_);
  // After sorting, a forced position can be any of the four, so the targeted task may lie at any
  // block boundary.
  std::sort(positions_.begin(), positions_.end());
  const std::uint32_t p0 = positions_[0];
  const std::uint32_t p1 = positions_[1];
  const std::uint32_t p2 = positions_[2];
  std::uint32_t p3 = positions_[3];
  const auto span = [&](std::uint32_t p) {
    const TaskVar& t = resource.taskAt(d, p);
    return t.end(d, resource) - t.start(d);
  };
  if (!random_) {
    double lengthA = 0;
    for (std::uint32_t p = p0; p <= p1; ++p) lengthA += span(p);
    double lengthB = span(p2);
    // The drawn fourth position is dropped and block B regrown from p2. If A is 9 long and the
    // spans from p2 are 4, 3 and 5, the sums 4, 7, 12 stop it at p2 + 2.
    p3 = p2;
    while (lengthB < lengthA && p3 + 1 < n) lengthB += span(++p3);
  }
  // The new order: B, the middle, A.
  order_.clear();
  // For the positions 1, 2, 5, 6 the order becomes the tasks at 5, 6, then 3, 4, then 1, 2.
  for (std::uint32_t p = p2; p <= p3; ++p) order_.push_back(&resource.taskAt(d, p));
  for (std::uint32_t p = p1 + 1; p < p2; ++p) order_.push_back(&resource.taskAt(d, p));
  for (std::uint32_t p = p0; p <= p1; ++p) order_.push_back(&resource.taskAt(d, p));
  for (const TaskVar* t : order_) {
    // Middle tasks must be present too, since they are also given new starts. Checking before the
    // first write means that this failure leaves all times untouched.
    if (!t->isPresent(d)) return false;
  }
  const auto m = order_.size();
  if (right_) {
    // The list is not yet reordered, so this is the old last task's end; it must be read before
    // the loop moves that task.
    double h = resource.taskAt(d, p3).end(d, resource);
    for (std::size_t i = m; i-- > 0;) {
      TaskVar& t = *order_[i];
      if (!t.setStart(d, h - t.duration(d, resource))) return false;
      // The separation is that of the new neighbours, not the old ones. With h = 50, duration 6
      // and separation 1, this task starts at 44 and the one before it ends at 43.
      if (i > 0) h = t.start(d) - resource.separation(order_[i - 1]->index(), t.index());
    }
  } else {
    double a = resource.taskAt(d, p0).start(d);
    for (std::size_t i = 0; i < m; ++i) {
      TaskVar& t = *order_[i];
      if (!t.setStart(d, a)) return false;
      // The end is read after setStart, so it already reflects the new start.
      if (i + 1 < m) a = t.end(d, resource) + resource.separation(t.index(), order_[i + 1]->index());
    }
  }
  // The list is swapped last because the anchors above are looked up by their old positions. The
  // result has to match order_, or list order and starts would disagree.
  structure().editor().swapBlocks(resource, p0, p1, p2, p3);
  return true;
}

}  // namespace vorlan
