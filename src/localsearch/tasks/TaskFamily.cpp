/*
 * Answers the task moves' questions about which tasks sit on a resource, where another would fit
 * and which resources hold a given task. Task order is read from the tentative state of list
 * decisions, whose elements are task indices stored as doubles, while times come from the task
 * views. Nothing about the order is cached, so answers follow the changes a move has made so far.
 * Tasks and resources are appended first, each filed under its decision nodes, and the movable
 * tasks are collected from the finished task vector.
 */
#include "localsearch/tasks/TaskFamily.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ConstantMatrix.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/tasks/TaskView.h"

namespace vorlan {

double TaskResource::separation(std::uint32_t a, std::uint32_t b) const {
  if (transitions_ == nullptr) return offset_;
  // The entry is subtracted: offset 2 with entry -3 asks for a gap of 5. The argument order
  // matters, as the matrix need not be symmetric.
  return offset_ - static_cast<double>(transitions_->at(a, b));
}

std::uint32_t TaskResource::size(const Dag& dag) const {
  if (!dag.kernel().isList(listNode_)) return 0;
  return tentativeListLength(dag, listNode_);
}

TaskVar& TaskResource::taskAt(const Dag& dag, std::uint32_t position) const {
  // Every fallback here returns task 0, so the family must already hold a task. Callers that need
  // a real occupant must keep position below size().
  if (!dag.kernel().isList(listNode_) || position >= tentativeListLength(dag, listNode_)) return family_->task(0);
  const double value = tentativeListElement(dag, listNode_, position);
  // An undefined element (NaN) fails the range test too.
  if (!(value >= 0 && value < static_cast<double>(family_->nbTasks()))) return family_->task(0);
  return family_->task(static_cast<std::size_t>(value));
}

void TaskResource::feasiblePositions(const Dag& dag, const TaskVar& task, std::vector<std::uint32_t>& out) const {
  out.clear();
  const std::uint32_t n = size(dag);
  if (n == 0) {
    out.push_back(0);
    return;
  }
  // Asked for this resource in particular, so the result cannot be reused for another resource of
  // the family.
  const double d = task.minDuration(dag, *this);
  const std::uint32_t t = task.index();
  const TaskVar& first = taskAt(dag, 0);
  // No predecessor limits the task here, so its own start minimum does: with startMin 4, duration
  // 3 and separation 1, the first task must start at 8 or later.
  if (first.start(dag) >= task.startMin(dag) + d + separation(t, first.index())) out.push_back(0);
  for (std::uint32_t i = 1; i < n; ++i) {
    const TaskVar& before = taskAt(dag, i - 1);
    const TaskVar& after = taskAt(dag, i);
    // If the left neighbour ends at 10, the separations are 2 and 1 and the duration is 5, the
    // right neighbour must start at 18 or later. Neighbours are not shifted to make room.
    const double earliest = before.end(dag, *this) + separation(before.index(), t) + d + separation(t, after.index());
    if (after.start(dag) >= earliest) out.push_back(i);
  }
  const TaskVar& last = taskAt(dag, n - 1);
  // Nothing follows, so the duration plays no part: with the last task ending at 20 and a
  // separation of 2, a start maximum of 22 is enough.
  if (task.startMax(dag) >= last.end(dag, *this) + separation(last.index(), t)) out.push_back(n);
}

TaskFamily::TaskFamily(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind)
    : durationKind_(durationKind), resourceKind_(resourceKind), chainKind_(chainKind) {}

// Defined here because the header only declares TaskVar, and destroying the owned views needs its
// full type.
TaskFamily::~TaskFamily() = default;

std::vector<std::size_t> TaskFamily::shapeIndices() const {
  std::vector<std::size_t> indices;
  indices.reserve(8);
  // Codes 1, 2, 1 give 16, 15, 10, 9, 7, 6, 1, 0. The eight differ because no family code equals
  // the "any" code 0.
  for (const std::int32_t d : {durationKind_, kAnyTaskShape}) {
    for (const std::int32_t r : {resourceKind_, kAnyTaskShape}) {
      for (const std::int32_t c : {chainKind_, kAnyTaskShape}) indices.push_back(taskShapeIndex(d, r, c));
    }
  }
  return indices;
}

void TaskFamily::resourcesHolding(const Dag& dag, std::uint32_t task, std::vector<std::int32_t>& out) const {
  out.clear();
  const double value = static_cast<double>(task);
  for (const auto& resource : resources_) {
    const NodeIndex list = resource->listNode();
    if (!dag.kernel().isList(list)) continue;
    const std::uint32_t n = tentativeListLength(dag, list);
    for (std::uint32_t p = 0; p < n; ++p) {
      // Exact comparison works because a double represents every 32-bit index exactly; an
      // undefined element (NaN) matches no task.
      if (tentativeListElement(dag, list, p) == value) {
        out.push_back(static_cast<std::int32_t>(resource->index()));
        break;
      }
    }
  }
}

namespace {

void fileFamilyIndex(TaskFamily::IndicesByNode& map, NodeIndex node, std::int32_t index) {
  auto& indices = map[node];
  // Indices arrive in increasing order; a node used twice by one task or
  // resource is filed once.
  if (indices.empty() || indices.back() != index) indices.push_back(index);
}

}  // namespace

void TaskFamily::addTask(std::unique_ptr<TaskVar> task, std::span<const NodeIndex> nodes) {
  // Taken before the push, so the view passed in must already carry this same index.
  const auto index = static_cast<std::int32_t>(tasks_.size());
  for (const NodeIndex node : nodes) fileFamilyIndex(tasksByNode_, node, index);
  tasks_.push_back(std::move(task));
}

TaskResource& TaskFamily::addResource(NodeIndex listNode, double offset, const ConstantMatrix* transitions) {
  const auto index = static_cast<std::uint32_t>(resources_.size());
  resources_.push_back(std::make_unique<TaskResource>(*this, index, listNode, offset, transitions));
  fileFamilyIndex(resourcesByNode_, listNode, static_cast<std::int32_t>(index));
  // The reference survives later additions: growing the vector moves the owning pointers, not the
  // resources.
  return *resources_.back();
}

void TaskFamily::collectMovableTasks(const KernelDag& kernel) {
  // Rebuilds the list from scratch, so a repeated call adds no duplicates; a task added afterwards
  // is missing until the next call.
  movableTasks_.clear();
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    if (!tasks_[i]->isFixed(kernel)) movableTasks_.push_back(static_cast<std::int32_t>(i));
  }
}

}  // namespace vorlan
