// Task families: the tasks of a scheduling model that are sequenced on the
// same resources, as the task moves see them.
//
// A family groups tasks (one TaskVar view each) and the resources they may
// run on. Each resource is a list decision whose values are task indices of
// the family; a chain relation over that list keeps every task from
// starting before the previous one has ended plus a separation. A job-shop
// gives one family per machine (one resource each); a resource-assignment
// model gives one family whose tasks may go on any of several resources.
//
// Families are built once per local-search set-up by the detection
// (TaskFamilyDetection.h) and read-only afterwards; the moves reach them
// through the scheduling fixed fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class ConstantMatrix;
class Dag;
class TaskFamily;
class TaskVar;

// The three shape codes of a family; 0 stands for "any" in a shape index.
inline constexpr std::int32_t kAnyTaskShape = 0;
inline constexpr std::int32_t kFixedDurations = 1;
inline constexpr std::int32_t kVariableDurations = 2;
inline constexpr std::int32_t kOneResource = 1;
inline constexpr std::int32_t kSeveralResources = 2;
// Consecutive tasks must not overlap beyond the separation.
inline constexpr std::int32_t kSequenceChain = 1;
// Consecutive tasks may also be placed identically (batches).
inline constexpr std::int32_t kBatchChain = 2;
inline constexpr std::size_t kNbTaskShapes = 27;

// The index of a shape among the kNbTaskShapes buckets; each code lies in
// [0, 2].
constexpr std::size_t taskShapeIndex(std::int32_t durationKind, std::int32_t resourceKind,
                                     std::int32_t chainKind) noexcept {
  return static_cast<std::size_t>(durationKind * 9 + resourceKind * 3 + chainKind);
}

// One resource of a family: the list decision holding the tasks sequenced
// on it, and the separation its chain asks between consecutive tasks.
class TaskResource {
public:
  // `transitions` (may be null) must outlive the resource.
  TaskResource(TaskFamily& family, std::uint32_t index, NodeIndex listNode, double offset,
               const ConstantMatrix* transitions) noexcept
      : family_(&family), index_(index), listNode_(listNode), offset_(offset), transitions_(transitions) {}

  TaskFamily& family() const noexcept { return *family_; }
  // Position in the family's resource vector.
  std::uint32_t index() const noexcept { return index_; }
  NodeIndex listNode() const noexcept { return listNode_; }
  // The chain's constant negated: a negative offset lets consecutive tasks
  // overlap.
  double offset() const noexcept { return offset_; }
  // Sequence-dependent separations, or null.
  const ConstantMatrix* transitions() const noexcept { return transitions_; }

  // The separation when task b follows task a (family task indices):
  // offset minus the transition entry (a, b), the matrix's own index
  // vector applied; offset alone without a matrix.
  double separation(std::uint32_t a, std::uint32_t b) const;

  // The tentative number of tasks on the resource.
  std::uint32_t size(const Dag& dag) const;
  // The task at `position` of the tentative list. A position past the end,
  // an undefined element or a value that is no task of the family gives
  // the family's first task.
  TaskVar& taskAt(const Dag& dag, std::uint32_t position) const;
  // The positions, ascending, at which `task` fits between the tasks now on
  // the resource with its minimum duration there: before the first task
  // when that one starts late enough, between two neighbours when the gap
  // holds the task and both separations, after the last when the task's
  // start maximum allows. An empty list gives position 0. `out` is
  // cleared first.
  void feasiblePositions(const Dag& dag, const TaskVar& task, std::vector<std::uint32_t>& out) const;

private:
  TaskFamily* family_;
  std::uint32_t index_;
  NodeIndex listNode_;
  double offset_;
  const ConstantMatrix* transitions_;
};

class TaskFamily {
public:
  // Per decision node, the task (or resource) indices using it, ascending.
  using IndicesByNode = std::unordered_map<NodeIndex, std::vector<std::int32_t>>;

  // Each code as listed above (1 or 2).
  TaskFamily(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind);
  ~TaskFamily();
  TaskFamily(const TaskFamily&) = delete;
  TaskFamily& operator=(const TaskFamily&) = delete;

  std::int32_t durationKind() const noexcept { return durationKind_; }
  std::int32_t resourceKind() const noexcept { return resourceKind_; }
  std::int32_t chainKind() const noexcept { return chainKind_; }
  // The 8 shape indices the family is filed under: every combination of
  // its codes and "any", the exact shape first.
  std::vector<std::size_t> shapeIndices() const;

  std::size_t nbTasks() const noexcept { return tasks_.size(); }
  std::size_t nbResources() const noexcept { return resources_.size(); }
  // Index = task index; never empty once built.
  TaskVar& task(std::size_t index) const noexcept { return *tasks_[index]; }
  TaskResource& resource(std::size_t index) const noexcept { return *resources_[index]; }
  const std::vector<std::unique_ptr<TaskVar>>& tasks() const noexcept { return tasks_; }
  const std::vector<std::unique_ptr<TaskResource>>& resources() const noexcept { return resources_; }
  // The tasks that can change (isFixed false), ascending.
  const std::vector<std::int32_t>& movableTasks() const noexcept { return movableTasks_; }
  // For each decision behind a task (interval node; start and duration
  // nodes of integer tasks), the tasks using it.
  const IndicesByNode& tasksByNode() const noexcept { return tasksByNode_; }
  // For each list decision, the resources holding their tasks in it.
  const IndicesByNode& resourcesByNode() const noexcept { return resourcesByNode_; }

  // The resources whose tentative list now contains task `task`, ascending.
  // `out` is cleared first.
  void resourcesHolding(const Dag& dag, std::uint32_t task, std::vector<std::int32_t>& out) const;

  // --- Building (detection only), in this order.

  // Appends a view whose index is nbTasks(); `nodes` are the decisions
  // behind it.
  void addTask(std::unique_ptr<TaskVar> task, std::span<const NodeIndex> nodes);
  // Appends a resource of index nbResources().
  TaskResource& addResource(NodeIndex listNode, double offset, const ConstantMatrix* transitions);
  // Fills the movable tasks from the views.
  void collectMovableTasks(const KernelDag& kernel);

private:
  std::int32_t durationKind_;
  std::int32_t resourceKind_;
  std::int32_t chainKind_;
  std::vector<std::unique_ptr<TaskVar>> tasks_;
  std::vector<std::unique_ptr<TaskResource>> resources_;
  std::vector<std::int32_t> movableTasks_;
  IndicesByNode tasksByNode_;
  IndicesByNode resourcesByNode_;
};

}  // namespace vorlan
