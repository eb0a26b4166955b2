// Picks and list edits shared by the task moves.
//
// Draws follow the search's generator to the step: a uniform choice among
// n takes one step when n >= 2 and none otherwise, so seeded runs replay.
#include "localsearch/tasks/TaskMoveStructure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/intervals/PresenceChain.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskView.h"

namespace vorlan {

namespace {

// Whether the list's value table (when it has one) forbids the value.
bool forbiddenIn(const CollectionVarFixedFields& tables, NodeIndex list, std::uint32_t value) noexcept {
  // An empty table forbids nothing, and neither does a table shorter than the value: the size test
  // covers both before the state is read.
  const auto states = tables.valueStates(list);
  return value < states.size() && states[value] == CollectionVarFixedFields::ValueState::Excluded;
}

bool matchesShape(const TaskFamily& f, std::int32_t durationKind, std::int32_t resourceKind,
                  std::int32_t chainKind) noexcept {
  // A kind of 0 matches anything, so (0, 0, 0) accepts every family, while a non-zero kind must be
  // equal.
  return (durationKind == 0 || f.durationKind() == durationKind) &&
         (resourceKind == 0 || f.resourceKind() == resourceKind) && (chainKind == 0 || f.chainKind() == chainKind);
}

// The position of the task in the resource's tentative list, -1 when it
// is not there.
std::int64_t positionOf(const Dag& dag, const TaskResource& resource, const TaskVar& task) {
  const std::uint32_t n = resource.size(dag);
  const double value = task.index();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (tentativeListElement(dag, resource.listNode(), i) == value) return i;
  }
  return -1;
}

ListSegment segment(NodeIndex list, std::uint32_t start, std::uint32_t length) {
  ListSegment s;
  s.list = list;
  s.start = start;
  s.length = length;
  return s;
}

}  // namespace

// --- TaskSampler

void TaskSampler::reset(const TaskFamily& family, const Dag& dag) {
  // The sampler is a permutation of the family's tasks cut into three consecutive blocks:
  // Assigned, Excluded, Unassigned. Reset starts with every task Excluded, moves the movable ones
  // to Unassigned, then promotes those found in a list to Assigned. What remains Excluded is thus
  // the set of non-movable tasks, listed or not. The cost grows with the task count and the total
  // length of the lists.
  family_ = &family;
  const auto n = static_cast<std::uint32_t>(family.nbTasks());
  items_.resize(n);
  positions_.resize(n);
  // items_ maps position to task and positions_ task to position; each must stay the inverse of
  // the other, which lets blockOf answer with one lookup.
  for (std::uint32_t i = 0; i < n; ++i) items_[i] = positions_[i] = i;
  // Block b covers positions bounds_[b] to bounds_[b + 1] - 1. The bounds 0, 0, n, n make the
  // middle block hold everything and leave the outer two empty.
  bounds_[0] = 0;
  bounds_[1] = 0;
  bounds_[2] = n;
  bounds_[3] = n;
  for (const std::int32_t t : family.movableTasks()) moveTo(static_cast<std::uint32_t>(t), Block::Unassigned);
  for (const auto& resource : family.resources()) {
    const NodeIndex list = resource->listNode();
    if (!dag.kernel().isList(list)) continue;
    const std::uint32_t size = tentativeListLength(dag, list);
    for (std::uint32_t p = 0; p < size; ++p) {
      const double v = tentativeListElement(dag, list, p);
      // Written as a negated range test so that NaN is skipped too, before the cast to an unsigned
      // index.
      if (!(v >= 0 && v < n)) continue;
      const auto t = static_cast<std::uint32_t>(v);
      // The test keeps non-movable tasks Excluded, and a task listed in several resources is moved
      // only the first time.
      if (blockOf(t) == Block::Unassigned) moveTo(t, Block::Assigned);
    }
  }
}

// The order of the tests is the layout of the blocks, so the block ids have to be 0, 1 and 2 in
// that same order for blockSize and moveTo to agree with it.
TaskSampler::Block TaskSampler::blockOf(std::uint32_t task) const noexcept {
  const std::uint32_t p = positions_[task];
  if (p < bounds_[1]) return Block::Assigned;
  return p < bounds_[2] ? Block::Excluded : Block::Unassigned;
}

std::uint32_t TaskSampler::blockSize(Block block) const noexcept { return bounds_[id(block) + 1] - bounds_[id(block)]; }

// Works in constant time, with at most two swaps, and keeps the blocks contiguous. With bounds 0,
// 2, 5, 8, sending the task at position 0 to Unassigned swaps it to position 1 and lowers
// bounds_[1] to 1, then swaps it to position 4 and lowers bounds_[2] to 4, where it is the first
// Unassigned task.
void TaskSampler::moveTo(std::uint32_t task, Block block) {
  // Swapping a position with itself is harmless, which happens when the task already sits at the
  // boundary.
  const auto swapTo = [this](std::uint32_t t, std::uint32_t q) {
    const std::uint32_t p = positions_[t];
    const std::uint32_t other = items_[q];
    items_[q] = t;
    items_[p] = other;
    positions_[t] = q;
    positions_[other] = p;
  };
  std::uint32_t current = id(blockOf(task));
  const std::uint32_t target = id(block);
  // Each step crosses one boundary: the task trades places with the last
  // member of its block (moving right) or the first (moving left).
  while (current < target) {
    swapTo(task, bounds_[current + 1] - 1);
    --bounds_[current + 1];
    ++current;
  }
  while (current > target) {
    swapTo(task, bounds_[current]);
    ++bounds_[current];
    --current;
  }
}

std::int32_t TaskSampler::draw(RandomGenerator& random, Block block) {
  const std::uint32_t size = blockSize(block);
  // An empty block answers -1 before the generator is touched.
  if (size == 0) return -1;
  const std::uint32_t task = items_[bounds_[id(block)] + random.below(size)];
  // The drawn task leaves its block, so until the next reset or moveTo it cannot be drawn again.
  moveTo(task, Block::Excluded);
  return static_cast<std::int32_t>(task);
}

// --- TaskListEditor

std::uint32_t TaskListEditor::positionByStart(const TaskVar& task, const TaskResource& resource) const {
  const Dag& dag = *dag_;
  const std::uint32_t n = resource.size(dag);
  // An empty list has no first or last start to read, and position 0 is the only place.
  if (n == 0) return 0;
  const double s = task.start(dag);
  const double first = resource.taskAt(dag, 0).start(dag);
  const double last = resource.taskAt(dag, n - 1).start(dag);
  // The scan begins at the end whose start is nearer, to shorten the walk. It assumes the list is
  // in start order. The side also settles ties: from the front the task goes after equal starts,
  // from the back before them. For start 10 in a list with starts 0, 10, 10, 20 the distances tie
  // and the front scan gives 3; with 0, 10, 10, 12 the back scan gives 1.
  if (std::abs(s - first) <= std::abs(s - last)) {
    for (std::uint32_t i = 0; i < n; ++i) {
      if (resource.taskAt(dag, i).start(dag) > s) return i;
    }
    return n;
  }
  for (std::uint32_t i = n; i-- > 0;) {
    if (resource.taskAt(dag, i).start(dag) < s) return i + 1;
  }
  return n;
}

bool TaskListEditor::insertTask(TaskVar& task, const TaskResource& resource, std::uint32_t position) {
  // Nothing placed: the task is already listed or the table keeps it out.
  if (helper_->insertValue(resource.listNode(), position, task.index()) == 0) return false;
  // The list is edited before the task is fitted to the resource, so a false from here leaves the
  // task listed in the tentative state.
  return task.fitToResource(*dag_, resource);
}

bool TaskListEditor::insertByStart(TaskVar& task, const TaskResource& resource) {
  return insertTask(task, resource, positionByStart(task, resource));
}

bool TaskListEditor::insertAt(TaskVar& task, const TaskResource& resource, std::uint32_t position) {
  return insertTask(task, resource, position);
}

// Trims the task to the gap between its neighbours instead of moving them. Take a task on [8, 20],
// a predecessor ending at 10 with separation 1 and a successor starting at 18 with separation 0:
// the start becomes 11 and the end min(20, 18) = 18.
bool TaskListEditor::insertClipped(TaskVar& task, const TaskResource& resource) {
  Dag& dag = *dag_;
  const std::uint32_t p = positionByStart(task, resource);
  const std::uint32_t n = resource.size(dag);
  // Read before setStart is called, so the right-hand clip is measured from the end the task had
  // on entry.
  const double endBefore = task.end(dag, resource);
  // At position 0 there is no predecessor to clip against, and at position n no successor, so each
  // side is handled only when its neighbour exists.
  if (p > 0) {
    const TaskVar& pred = resource.taskAt(dag, p - 1);
    const double earliest = pred.end(dag, resource) + resource.separation(pred.index(), task.index());
    if (!task.setStart(dag, std::max(task.start(dag), earliest))) return false;
  }
  if (p < n) {
    const TaskVar& succ = resource.taskAt(dag, p);
    const double latest = succ.start(dag) - resource.separation(task.index(), succ.index());
    if (!task.setEnd(dag, std::min(endBefore, latest))) return false;
  }
  return insertTask(task, resource, p);
}

// Makes one task take over the span of the tasks it collides with. With listed tasks on [0, 4],
// [5, 9] and [12, 15] and no separations, a task on [8, 13] goes to position 2, absorbs the second
// and third, becomes [5, 15] and is inserted after the first.
bool TaskListEditor::insertAbsorbing(TaskVar& task, const TaskResource& resource) {
  Dag& dag = *dag_;
  std::uint32_t p = positionByStart(task, resource);
  const std::uint32_t n = resource.size(dag);
  double windowStart = task.start(dag);
  double windowEnd = task.end(dag, resource);
  std::vector<std::uint32_t> absorbed;
  // Walks left from the insertion point. Each absorbed task sets a new window start, against which
  // the next one is tested, so a chain of touching tasks is taken whole; the first task clear of
  // the window ends the walk. Equality counts as contact.
  for (std::uint32_t i = p; i-- > 0;) {
    const TaskVar& l = resource.taskAt(dag, i);
    if (!(windowStart <= l.end(dag, resource) + resource.separation(l.index(), task.index()))) break;
    windowStart = l.start(dag);
    // Task indices are kept rather than positions, since removal works by value and would shift
    // positions.
    absorbed.push_back(l.index());
  }
  for (std::uint32_t i = p; i < n; ++i) {
    const TaskVar& g = resource.taskAt(dag, i);
    if (!(windowEnd >= g.start(dag) - resource.separation(task.index(), g.index()))) break;
    windowEnd = g.end(dag, resource);
    absorbed.push_back(g.index());
  }
  if (!absorbed.empty()) {
    // The new bounds are written before anything is removed: if the task cannot take them, the
    // list is still as it was.
    if (!task.setStart(dag, windowStart) || !task.setEnd(dag, windowEnd)) return false;
    helper_->removeValues(resource.listNode(), absorbed);
    // The removals shifted the list and the start may have changed, so the first position no
    // longer applies.
    p = positionByStart(task, resource);
  }
  return insertTask(task, resource, p);
}

// Lands the task at `position` by exchanging two adjacent blocks. In a, b, c, d, moving d from 3
// to 1 swaps it with the block b, c and gives a, d, b, c; moving a from 0 to 2 swaps it with the
// same block and gives b, c, a, d.
void TaskListEditor::moveTo(const TaskResource& resource, const TaskVar& task, std::uint32_t position) {
  const std::int64_t from = positionOf(*dag_, resource, task);
  const std::uint32_t n = resource.size(*dag_);
  // Three cases leave the list alone without telling the caller: the task is not listed, the
  // position is past the end, or the task is already there.
  if (from < 0 || position >= n || from == position) return;
  const auto q = static_cast<std::uint32_t>(from);
  // The task and the tasks it passes trade places as two blocks.
  ListSegment one = segment(resource.listNode(), q, 1);
  ListSegment passed = position < q ? segment(resource.listNode(), position, q - position)
                                    : segment(resource.listNode(), q + 1, position - q);
  helper_->swapBlocks(resource.listNode(), one, passed);
}

// Both blocks are given by inclusive ends: a = 1, b = 3 is a block of 3 tasks. The lengths are
// unsigned, so a <= b and c <= d must hold.
void TaskListEditor::swapBlocks(const TaskResource& resource, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d) {
  ListSegment first = segment(resource.listNode(), a, b - a + 1);
  ListSegment second = segment(resource.listNode(), c, d - c + 1);
  helper_->swapBlocks(resource.listNode(), first, second);
}

// Repairs overlaps around a task that has just changed, which itself stays where it is: later
// tasks are pushed right, then earlier ones left. When a task refuses its new start the function
// stops with false, and the shifts already made remain in the tentative state.
bool TaskListEditor::propagateFrom(const TaskResource& resource, std::uint32_t position) {
  Dag& dag = *dag_;
  const std::uint32_t n = resource.size(dag);
  if (position >= n) return true;
  const TaskVar* p = &resource.taskAt(dag, position);
  for (std::uint32_t i = position + 1; i < n; ++i) {
    TaskVar& g = resource.taskAt(dag, i);
    if (!g.isPresent(dag)) continue;
    // The overlap is exactly the shift needed. A task ending at 10 with separation 2, followed by
    // one starting at 8, gives 10 + 2 - 8 = 4 and moves the follower to 12.
    const double overlap = p->end(dag, resource) + resource.separation(p->index(), g.index()) - g.start(dag);
    // The first task that already fits ends the pass: nothing beyond it has been disturbed by this
    // propagation.
    if (overlap <= 0) break;
    if (!g.setStart(dag, g.start(dag) + overlap)) return false;
    // The task just moved becomes the reference for the next one; absent tasks are passed over and
    // never become it.
    p = &g;
  }
  // The left pass starts again from the task at `position`, not from the last one pushed right.
  const TaskVar* q = &resource.taskAt(dag, position);
  for (std::uint32_t i = position; i-- > 0;) {
    TaskVar& l = resource.taskAt(dag, i);
    if (!l.isPresent(dag)) continue;
    const double overlap = l.end(dag, resource) + resource.separation(l.index(), q->index()) - q->start(dag);
    if (overlap <= 0) break;
    if (!l.setStart(dag, l.start(dag) - overlap)) return false;
    q = &l;
  }
  return true;
}

// --- TaskMoveStructure

TaskMoveStructure::TaskMoveStructure(const SchedulingFixedFields& fields, Dag& dag, RandomGenerator& random,
                                     TargetingManager& targeting, ListInsertionHelper& helper,
                                     const CollectionVarFixedFields& tables)
    : fields_(&fields),
      dag_(&dag),
      random_(&random),
      targeting_(&targeting),
      editor_(helper, dag),
      tables_(&tables) {}

// With percent 0 the answer is false and from 100 upwards true, but a generator step is spent
// either way. Callers that must not draw test the rate first.
bool TaskMoveStructure::chance(std::uint32_t percent) { return random_->below(100) < percent; }

double TaskMoveStructure::randomIntBetween(double a, double b) { return uniformIntegerBetween(*random_, a, b); }

// Besides choosing a family, this resets the sampler to it from the current tentative lists, so
// exclusions made by earlier draws are forgotten. No family of the shape gives null and leaves the
// sampler as it was.
const TaskFamily* TaskMoveStructure::pickFamily(std::int32_t durationKind, std::int32_t resourceKind,
                                                std::int32_t chainKind) {
  const auto& families = fields_->familiesOfShape(taskShapeIndex(durationKind, resourceKind, chainKind));
  if (families.empty()) return nullptr;
  const TaskFamily* family = families[random_->below(static_cast<std::uint32_t>(families.size()))];
  sampler_.reset(*family, *dag_);
  return family;
}

// Draws uniformly among the resources whose list holds the task. scratch_ is overwritten here and
// in pickOtherResource, so its content does not survive a call to either.
TaskResource* TaskMoveStructure::drawHoldingResource(const TaskFamily& family, std::uint32_t task) {
  family.resourcesHolding(*dag_, task, scratch_);
  if (scratch_.empty()) return nullptr;
  return &family.resource(static_cast<std::size_t>(scratch_[random_->below(static_cast<std::uint32_t>(scratch_.size()))]));
}

// A targeted attempt that fails falls through to the random pick instead of failing the call. Only
// tasks in the Assigned block are drawn, that is, movable and listed ones, and the drawn task
// becomes Excluded, so a later pickOutsideTask on the same family will not return it.
TaskPick TaskMoveStructure::pickTaskAndResource(std::int32_t durationKind, std::int32_t resourceKind,
                                                std::int32_t chainKind, bool targeted) {
  if (targeted) {
    const TaskPick pick = pickTargeted(durationKind, resourceKind, chainKind);
    if (pick.task != nullptr) return pick;
  }
  const TaskFamily* family = pickFamily(durationKind, resourceKind, chainKind);
  if (family == nullptr) return {};
  const std::int32_t t = sampler_.draw(*random_, TaskSampler::Block::Assigned);
  if (t < 0) return {};
  const auto task = static_cast<std::uint32_t>(t);
  return TaskPick{&family->task(task), drawHoldingResource(*family, task)};
}

// The targeted branch goes through a task pick, so it also leaves that task Excluded in the
// sampler. The random branch draws a family, then one of its resources with equal chances, whether
// or not its list is empty.
TaskResource* TaskMoveStructure::pickResource(std::int32_t resourceKind, bool targeted) {
  if (targeted) {
    const TaskPick pick = pickTargeted(0, resourceKind, 0);
    if (pick.resource != nullptr) return pick.resource;
  }
  const TaskFamily* family = pickFamily(0, resourceKind, 0);
  if (family == nullptr || family->nbResources() == 0) return nullptr;
  return &family->resource(random_->below(static_cast<std::uint32_t>(family->nbResources())));
}

// Tries a targeted interval first and a targeted list only when that yields no task. If the
// interval pick succeeds but claim refuses it, the answer is empty and the list is not tried.
TaskPick TaskMoveStructure::pickTargeted(std::int32_t durationKind, std::int32_t resourceKind,
                                         std::int32_t chainKind) {
  const TaskPick viaInterval = pickTargetedInterval(durationKind, resourceKind, chainKind);
  if (viaInterval.task != nullptr) return claim(viaInterval);
  const TaskPick viaList = pickTargetedList(durationKind, resourceKind, chainKind);
  if (viaList.task != nullptr) return claim(viaList);
  return {};
}

TaskPick TaskMoveStructure::pickTargetedInterval(std::int32_t durationKind, std::int32_t resourceKind,
                                                 std::int32_t chainKind) {
  NodeIndex decision = 0;
  double value = 0;
  IntervalPart part{};
  if (!targeting_->targetIntervalValue(decision, value, part)) return {};
  // The index bound comes before the kernel and family lookups, which take the decision as a node
  // index.
  if (std::isnan(value) || decision >= dag_->kernel().nbNodes || !dag_->kernel().isInterval(decision) ||
      !fields_->containsNode(decision)) {
    return {};
  }
  const auto& families = fields_->familiesOf(decision);
  // The family is drawn first and its shape checked afterwards, so a mismatch fails the pick. With
  // two families on the decision, one of them matching, half the draws end here; pickTargetedList
  // filters before it draws.
  const TaskFamily& family = *families[random_->below(static_cast<std::uint32_t>(families.size()))];
  if (!matchesShape(family, durationKind, resourceKind, chainKind)) return {};
  const auto found = family.tasksByNode().find(decision);
  if (found == family.tasksByNode().end() || found->second.empty()) return {};
  const auto& tasks = found->second;
  // One interval decision can stand for several tasks of the family, so one of them is drawn.
  const auto task = static_cast<std::uint32_t>(tasks[random_->below(static_cast<std::uint32_t>(tasks.size()))]);
  TaskResource* resource = drawHoldingResource(family, task);
  // A task that is in no list has no resource to offer and is not returned.
  if (resource == nullptr) return {};
  return TaskPick{&family.task(task), resource};
}

TaskPick TaskMoveStructure::pickTargetedList(std::int32_t durationKind, std::int32_t resourceKind,
                                             std::int32_t chainKind) {
  NodeIndex decision = 0;
  std::int64_t element = 0;
  if (!targeting_->targetCollectionValue(decision, element)) return {};
  if (decision >= dag_->kernel().nbNodes || !dag_->kernel().isList(decision) || !fields_->containsNode(decision)) {
    return {};
  }
  // Keeping only the matching families before the draw means that the shape cannot fail once one
  // matches.
  std::vector<const TaskFamily*> matching;
  for (const TaskFamily* f : fields_->familiesOf(decision)) {
    if (matchesShape(*f, durationKind, resourceKind, chainKind)) matching.push_back(f);
  }
  if (matching.empty()) return {};
  const TaskFamily& family = *matching[random_->below(static_cast<std::uint32_t>(matching.size()))];
  const auto found = family.resourcesByNode().find(decision);
  if (found == family.resourcesByNode().end() || found->second.empty()) return {};
  const auto& resources = found->second;
  TaskResource& resource =
      family.resource(static_cast<std::size_t>(resources[random_->below(static_cast<std::uint32_t>(resources.size()))]));
  const std::uint32_t n = resource.size(*dag_);
  if (n == 0) return {};
  // The task is drawn uniformly over the positions of the targeted resource's tentative list.
  return TaskPick{&resource.taskAt(*dag_, random_->below(n)), &resource};
}

// Brings the sampler in line with a pick that did not come from it. Right after the reset,
// Excluded can only mean non-movable, so such tasks are refused; any other is marked as used, just
// as draw does.
TaskPick TaskMoveStructure::claim(TaskPick pick) {
  sampler_.reset(pick.task->family(), *dag_);
  if (sampler_.blockOf(pick.task->index()) == TaskSampler::Block::Excluded) return {};
  sampler_.moveTo(pick.task->index(), TaskSampler::Block::Excluded);
  return pick;
}

// Looks for a resource to move the task to: neither the given one nor any that already holds it,
// and not one whose value table excludes it. Null when none is left.
TaskResource* TaskMoveStructure::pickOtherResource(const TaskVar& task, const TaskResource& resource) {
  const TaskFamily& family = task.family();
  family.resourcesHolding(*dag_, task.index(), scratch_);
  positions_.clear();
  for (std::uint32_t r = 0; r < family.nbResources(); ++r) {
    if (r == resource.index() || std::find(scratch_.begin(), scratch_.end(), static_cast<std::int32_t>(r)) !=
                                     scratch_.end()) {
      continue;
    }
    positions_.push_back(r);
  }
  // Draws without replacement. A refused candidate is overwritten by the last one and the vector
  // shrinks, so the loop ends after at most one round per candidate. From 1, 3, 4 with 1 refused,
  // the remaining candidates are 4, 3. Each extra round may cost a generator step.
  while (!positions_.empty()) {
    const std::uint32_t k = random_->below(static_cast<std::uint32_t>(positions_.size()));
    TaskResource& candidate = family.resource(positions_[k]);
    if (!forbiddenIn(*tables_, candidate.listNode(), task.index())) return &candidate;
    positions_[k] = positions_.back();
    positions_.pop_back();
  }
  return nullptr;
}

TaskVar* TaskMoveStructure::pickOutsideTask(const TaskResource& resource) {
  const TaskFamily& family = resource.family();
  // A sampler already on this family is kept, so tasks drawn earlier in the same move stay
  // excluded; only another family forces a reset.
  if (sampler_.family() != &family) sampler_.reset(family, *dag_);
  const NodeIndex list = resource.listNode();
  // Without a value table every task outside the lists is eligible, and one draw from the
  // Unassigned block is enough.
  if (tables_->valueStates(list).empty()) {
    const std::int32_t t = sampler_.draw(*random_, TaskSampler::Block::Unassigned);
    return t < 0 ? nullptr : &family.task(static_cast<std::size_t>(t));
  }
  if (resource.size(*dag_) == 0) return nullptr;
  const std::uint32_t n = tables_->valueCount(list);
  if (n == 0) return nullptr;
  // A single random start followed by a circular scan costs at most one generator step however
  // many values are refused. With n = 8 and start 5 the order is 5, 6, 7, 0 to 4. The choice is
  // not uniform: a value that follows a run of refused ones is reached more often.
  const std::uint32_t start = random_->below(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t v = (start + k) % n;
    // The table may cover more values than the family has tasks, so the bound is tested before the
    // task is read.
    if (v >= family.nbTasks() || forbiddenIn(*tables_, list, v)) continue;
    if (sampler_.blockOf(v) != TaskSampler::Block::Unassigned) continue;
    TaskVar& task = family.task(v);
    // The sampler reflects the lists as of its last reset and the editor does not update it, so
    // the list itself is read again.
    if (positionOf(*dag_, resource, task) >= 0) continue;
    sampler_.moveTo(v, TaskSampler::Block::Excluded);
    return &task;
  }
  return nullptr;
}

// Picks a task near `task` in the list but outside its run of equal starts, at most k positions
// from the edge of the run. With 10 tasks, the run at 4 to 5 and k = 3, the left side offers
// positions 1 to 3 and the right side 6 to 8.
TaskVar* TaskMoveStructure::pickNearbyOtherStart(const TaskResource& resource, const TaskVar& task,
                                                 std::uint32_t k) {
  const std::int64_t at = positionOf(*dag_, resource, task);
  if (at < 0 || k == 0) return nullptr;
  const auto [lo, hi] = sameStartRun(resource, static_cast<std::uint32_t>(at));
  const std::uint32_t n = resource.size(*dag_);
  // When the run fills the whole list there is no other start. Past this test at least one side
  // has a task, so both calls to below get a range of at least one.
  if (lo == 0 && hi == n - 1) return nullptr;
  // The side is drawn even when only one is possible, which keeps the number of generator steps
  // the same in both cases.
  const bool leftDraw = random_->below(2) == 1;
  std::uint32_t position = 0;
  // Left is used when drawn and available, or when nothing lies to the right. A left draw with the
  // run at position 0 therefore goes right.
  if ((leftDraw && lo > 0) || hi == n - 1) {
    const std::uint32_t from = lo > k ? lo - k : 0;
    position = from + random_->below(lo - from);
  } else {
    const std::uint32_t to = std::min(hi + k, n - 1);
    position = hi + 1 + random_->below(to - hi);
  }
  TaskVar& other = resource.taskAt(*dag_, position);
  // In a list that is not in start order, the same start can appear again beyond the run, so the
  // starts are compared once more.
  return other.start(*dag_) != task.start(*dag_) ? &other : nullptr;
}

// Fills `out` with `count` different tasks sharing the start of the one at `position`, which may
// itself be among them. `out` is cleared first, so it is empty when the run is too short.
bool TaskMoveStructure::pickInSameStartRun(const TaskResource& resource, std::uint32_t position, std::uint32_t count,
                                           std::vector<TaskVar*>& out) {
  out.clear();
  const auto [lo, hi] = sameStartRun(resource, position);
  if (resource.size(*dag_) == 0 || hi - lo + 1 < count) return false;
  positions_.assign(count, 0);
  random_->sampleDistinct(hi - lo + 1, count, positions_);
  // The samples are offsets within the run, hence the shift by lo.
  for (const std::uint32_t p : positions_) out.push_back(&resource.taskAt(*dag_, lo + p));
  return true;
}

// Answers inclusive bounds of the stretch of equal starts around `position`. With starts 3, 5, 5,
// 5, 8 and position 2 the result is 1 and 3. Starts are compared exactly, and only neighbours are
// followed, so equal starts elsewhere in the list are not included.
std::pair<std::uint32_t, std::uint32_t> TaskMoveStructure::sameStartRun(const TaskResource& resource,
                                                                        std::uint32_t position) const {
  const Dag& dag = *dag_;
  const std::uint32_t n = resource.size(dag);
  // A position past the end comes back as a run of one without any task being read.
  if (position >= n) return {position, position};
  const double s = resource.taskAt(dag, position).start(dag);
  std::uint32_t lo = position;
  std::uint32_t hi = position;
  while (lo > 0 && resource.taskAt(dag, lo - 1).start(dag) == s) --lo;
  while (hi + 1 < n && resource.taskAt(dag, hi + 1).start(dag) == s) ++hi;
  return {lo, hi};
}

// The shortest duration that every task of the run can accept on this resource. For a position
// past the end the loop reads nothing and the result is minus infinity.
double TaskMoveStructure::runMaxMinDuration(const TaskResource& resource, std::uint32_t position) const {
  const auto [lo, hi] = sameStartRun(resource, position);
  double largest = -std::numeric_limits<double>::infinity();
  for (std::uint32_t p = lo; p <= hi && p < resource.size(*dag_); ++p) {
    largest = std::max(largest, resource.taskAt(*dag_, p).minDuration(*dag_, resource));
  }
  return largest;
}

// Gives the whole run one start and one duration, the largest of the minimum durations. With
// minimums 3, 5 and 4 all three tasks are placed with duration 5.
bool TaskMoveStructure::setRunPlacement(const TaskResource& resource, std::uint32_t position, double x) {
  Dag& dag = *dag_;
  if (position >= resource.size(dag)) return false;
  const auto [lo, hi] = sameStartRun(resource, position);
  const double duration = runMaxMinDuration(resource, position);
  // kCurrentStart is a marker meaning that the run keeps its start, so only the duration is
  // brought in line.
  const double start = x == kCurrentStart ? resource.taskAt(dag, position).start(dag) : x;
  // The run is read before any placement moves its tasks.
  std::vector<TaskVar*> run;
  for (std::uint32_t p = lo; p <= hi; ++p) run.push_back(&resource.taskAt(dag, p));
  for (TaskVar* task : run) {
    // A refusal partway leaves the earlier tasks of the run at their new placement in the
    // tentative state.
    if (!task->place(dag, start, duration)) return false;
  }
  return true;
}

}  // namespace vorlan
