// Moves over batches: in a family of batch chains, consecutive tasks of a
// resource may share exactly the same placement, and a run of tasks with
// equal starts is processed together as one batch. These moves change
// whole batches: the swap exchanges the places of two batches of one
// resource, the inter move exchanges one or two tasks between two batches
// and then re-aligns both.
//
// The first task comes from the task move structure's pick over the batch
// chain families, in part of the attempts (the targeting rate, a
// percentage) from the targeting manager; the second batch is one within
// the move's range of list positions. apply answers whether the move went
// through; a missing pick, an absent task, a run too small or a refusal
// answers false, and what was written is rolled back by the outcome.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/tasks/TaskMove.h"

namespace vorlan {

class TaskVar;

// Named by the caller ("MoveTaskSynchroSwap10", "MoveTaskSynchroSwap").
// Exchanges the batch of a present task r with the batch of a present task
// s starting elsewhere within `range` positions: the earlier place keeps
// its start and the later place its end, every task of both batches moves
// with its batch, and the two runs trade places in the list.
class MoveTaskSynchroSwap final : public TaskMove {
public:
  // range >= 1; the structure must outlive the move.
  MoveTaskSynchroSwap(std::string name, int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                      std::int64_t range);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int64_t range_;
};

// Named by the caller ("MoveTaskSynchroInter11_10" ... "MoveTaskSynchroInter22C").
// Takes `firstCount` distinct tasks of r's batch and `secondCount` of the
// batch of a task s starting elsewhere within the range, moves each into
// the other batch (start and list position), then gives each batch one
// common start and the largest minimum duration of its members. In compact
// mode the later batch also moves earlier by as much as the earlier batch
// became shorter (later by as much as it grew). Either batch holding an
// absent task fails the move, as re-aligning it would make that task
// present. The range is lowered to the length of the first list the move
// works on and kept so.
class MoveTaskSynchroInter final : public TaskMove {
public:
  // firstCount, secondCount >= 1; compact in {0, 1}; range >= 1.
  MoveTaskSynchroInter(std::string name, int weight, std::int32_t targetingRate, TaskMoveStructure& structure,
                       std::uint32_t firstCount, std::uint32_t secondCount, std::int32_t compact, std::int64_t range);
  bool apply(HeuristicPulsar* pulsar) override;

  // The range in positions, as lowered by the applications so far.
  std::int64_t range() const noexcept { return range_; }

private:
  std::uint32_t firstCount_;
  std::uint32_t secondCount_;
  std::int32_t compact_;
  std::int64_t range_;
  std::vector<TaskVar*> firstTasks_;
  std::vector<TaskVar*> secondTasks_;
};

}  // namespace vorlan
