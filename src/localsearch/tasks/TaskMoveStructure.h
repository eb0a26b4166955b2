// The context every task move works through: it draws a family, a task
// and a resource (blindly or from the targeting manager), and it edits
// the resources' list decisions.
//
// A move draws its family once per application; the sampler then tracks
// which tasks of that family may still be drawn, so that one application
// never draws the same task twice. Every list change goes through the
// collection moves' ListInsertionHelper, which keeps the lists free of
// duplicates and honours the per-list value tables. Nothing here commits:
// a failed pick answers none, a failed edit false, and the calling move
// fails as a whole and is rolled back by the search.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class Dag;
class ListInsertionHelper;
class SchedulingFixedFields;
class TargetingManager;
class TaskFamily;
class TaskResource;
class TaskVar;

// The tasks of the family drawn last, split into three blocks kept in one
// array: assigned (movable tasks now in some resource list), excluded
// (fixed tasks, and tasks already drawn in this application) and
// unassigned (movable tasks in no list).
// Invariant after reset: every task index of the family lies in exactly
// one block.
class TaskSampler {
public:
  enum class Block : std::uint32_t { Assigned = 0, Excluded = 1, Unassigned = 2 };

  // Every task excluded, the movable ones unassigned, then every movable
  // task found in a resource list (resources in order) assigned.
  void reset(const TaskFamily& family, const Dag& dag);
  // A uniform member of the block, moved to the excluded block; -1 when the
  // block is empty (no draw for a block of one).
  std::int32_t draw(RandomGenerator& random, Block block);
  void moveTo(std::uint32_t task, Block block);
  Block blockOf(std::uint32_t task) const noexcept;
  std::uint32_t blockSize(Block block) const noexcept;
  // The family of the last reset; null before any.
  const TaskFamily* family() const noexcept { return family_; }

private:
  static std::uint32_t id(Block b) noexcept { return static_cast<std::uint32_t>(b); }

  // Block b occupies items_[bounds_[b] .. bounds_[b + 1]); positions_ is
  // the inverse of items_. Kept across resets so that a pick allocates
  // nothing once the largest family was seen.
  std::vector<std::uint32_t> items_;
  std::vector<std::uint32_t> positions_;
  std::uint32_t bounds_[4] = {0, 0, 0, 0};
  const TaskFamily* family_ = nullptr;
};

// List edits in terms of tasks and resources. Positions name places in
// the resource's tentative list; a task is written as its family index.
class TaskListEditor {
public:
  // Both must outlive the editor.
  TaskListEditor(ListInsertionHelper& helper, Dag& dag) noexcept : helper_(&helper), dag_(&dag) {}

  // Where the task goes by its start: 0 in an empty list. Closer (in
  // start) to the first task than to the last: the first position whose
  // task starts strictly later, or the size; otherwise one past the last
  // position whose task starts strictly earlier, scanning from the end, or
  // the size when none does. Ties thus go after equal starts in the first
  // case and before them in the second.
  std::uint32_t positionByStart(const TaskVar& task, const TaskResource& resource) const;
  // Inserts the task at positionByStart, then fitToResource.
  bool insertByStart(TaskVar& task, const TaskResource& resource);
  // Inserts the task at `position`, then fitToResource.
  bool insertAt(TaskVar& task, const TaskResource& resource, std::uint32_t position);
  // As insertByStart, first moving the task's start after its predecessor
  // (end plus separation) and its end before its successor; false when
  // the task refuses either.
  bool insertClipped(TaskVar& task, const TaskResource& resource);
  // As insertByStart, the task first stretched over every listed task it
  // conflicts with around its place, which leave the list.
  bool insertAbsorbing(TaskVar& task, const TaskResource& resource);
  // Moves the listed task to `position`, the tasks in between shifting by
  // one.
  void moveTo(const TaskResource& resource, const TaskVar& task, std::uint32_t position);
  // Exchanges the position blocks [a, b] and [c, d] (b < c).
  void swapBlocks(const TaskResource& resource, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
  // Pushes the present tasks after `position` right, and those before it
  // left, until each is clear of its neighbour by the separation; false at
  // the first task that refuses its new start.
  bool propagateFrom(const TaskResource& resource, std::uint32_t position);

  // The list helper, for the edits the moves make themselves.
  ListInsertionHelper& helper() const noexcept { return *helper_; }

private:
  bool insertTask(TaskVar& task, const TaskResource& resource, std::uint32_t position);

  ListInsertionHelper* helper_;
  Dag* dag_;
};

// A picked task and the resource it was picked on; either may be null.
struct TaskPick {
  TaskVar* task = nullptr;
  TaskResource* resource = nullptr;
};

class TaskMoveStructure {
public:
  // Everything must outlive the structure; `random` is the search's shared
  // generator, `targeting` the search's targeting manager.
  TaskMoveStructure(const SchedulingFixedFields& fields, Dag& dag, RandomGenerator& random,
                    TargetingManager& targeting, ListInsertionHelper& helper, const CollectionVarFixedFields& tables);
  TaskMoveStructure(const TaskMoveStructure&) = delete;
  TaskMoveStructure& operator=(const TaskMoveStructure&) = delete;

  const SchedulingFixedFields& fixedFields() const noexcept { return *fields_; }
  Dag& dag() const noexcept { return *dag_; }
  RandomGenerator& random() const noexcept { return *random_; }
  TaskSampler& sampler() noexcept { return sampler_; }
  TaskListEditor& editor() noexcept { return editor_; }
  TargetingManager& targeting() const noexcept { return *targeting_; }
  const CollectionVarFixedFields& tables() const noexcept { return *tables_; }

  // A p-percent chance: a draw in [0, 100) below p.
  bool chance(std::uint32_t percent);
  // Whether a move of targeting rate `rate` (a percentage) targets this
  // application: false without a draw when the rate is 0, else chance.
  bool drawsTargeted(std::uint32_t rate) { return rate != 0 && chance(rate); }
  // A uniform integer of [a, b] (bounds truncated toward zero, saturated),
  // as a double; a without a draw when a >= b. Windows under 2^32 values
  // take the one-step draw, wider ones a 64-bit draw.
  double randomIntBetween(double a, double b);

  // --- Picks. Shape codes as in TaskFamily.h, 0 meaning any.

  // A uniform family of the shape (null when there is none); the sampler is
  // reset for it.
  const TaskFamily* pickFamily(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind);
  // When `targeted` and pickTargeted succeeds, its pick; otherwise a
  // family of the shape, an assigned task of it and a uniform resource
  // holding that task. No task when the family has no assigned movable
  // task.
  TaskPick pickTaskAndResource(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind,
                               bool targeted);
  // When `targeted` and pickTargeted(0, resourceKind, 0) succeeds, its
  // resource; otherwise a uniform resource of a family of the kind.
  TaskResource* pickResource(std::int32_t resourceKind, bool targeted);
  // A task and resource the targeting manager points at: an interval
  // decision of a task, or a list decision of a resource and a uniform
  // position in it, within a family matching every non-zero code. The
  // task is excluded from further draws; none when it already was.
  TaskPick pickTargeted(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind);
  // A uniform resource of the task's family other than `resource`, holding
  // no copy of the task and whose value table does not forbid it; null
  // when none is left.
  TaskResource* pickOtherResource(const TaskVar& task, const TaskResource& resource);
  // An unassigned task to bring into the resource (allowed by its value
  // table when it has one); it is excluded from further draws.
  TaskVar* pickOutsideTask(const TaskResource& resource);
  // A task within k positions of the run of tasks starting with `task`,
  // left or right of it, starting elsewhere; null otherwise.
  TaskVar* pickNearbyOtherStart(const TaskResource& resource, const TaskVar& task, std::uint32_t k);
  // `count` distinct tasks of the run of equal starts around `position`,
  // written to `out`; false when the run is shorter.
  bool pickInSameStartRun(const TaskResource& resource, std::uint32_t position, std::uint32_t count,
                          std::vector<TaskVar*>& out);

  // --- Runs of equal starts.

  // The largest [lo, hi] around `position` whose tasks start exactly where
  // the task at `position` does.
  std::pair<std::uint32_t, std::uint32_t> sameStartRun(const TaskResource& resource, std::uint32_t position) const;
  // The largest minimum duration on the resource over that run.
  double runMaxMinDuration(const TaskResource& resource, std::uint32_t position) const;
  // Places every task of the run at x with the run's largest minimum
  // duration; x = kCurrentStart keeps the start of the task at `position`.
  // False at the first refusal.
  bool setRunPlacement(const TaskResource& resource, std::uint32_t position, double x);
  static constexpr double kCurrentStart = 2147483647.0;

private:
  TaskPick pickTargetedInterval(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind);
  TaskPick pickTargetedList(std::int32_t durationKind, std::int32_t resourceKind, std::int32_t chainKind);
  // Resets the sampler for the pick's family and excludes the task; the
  // pick is emptied when the task was already excluded.
  TaskPick claim(TaskPick pick);
  // A uniform resource of the family holding the task; null when none.
  TaskResource* drawHoldingResource(const TaskFamily& family, std::uint32_t task);

  const SchedulingFixedFields* fields_;
  Dag* dag_;
  RandomGenerator* random_;
  TaskSampler sampler_;
  TargetingManager* targeting_;
  TaskListEditor editor_;
  const CollectionVarFixedFields* tables_;
  std::vector<std::int32_t> scratch_;
  std::vector<std::uint32_t> positions_;
};

}  // namespace vorlan
