// The task-move state of one local-search task: the task families of the
// model (detected once per task from the shared rules network and the
// kernel model) and the structure every task and synchronisation move
// works through.
//
// Task families exist only over list decisions and batch families over
// set decisions, so the record is built only for models that have lists
// or batch factories; the move structure only when some task family was
// found. The families are read-only once built; the move structure keeps
// the task's sampler and list editor and is used from the task's thread.
#pragma once

#include <memory>

namespace vorlan {

class CollectionVarFixedFields;
class Dag;
class ListInsertionHelper;
class RandomGenerator;
class RulesNetworkFixedFields;
class SchedulingFixedFields;
class TargetingManager;
class TaskMoveStructure;

class TaskStructures {
public:
  // Detects the families among `rules` and over the kernel model of `dag`
  // (writing the scheduling report to the "ls" trace channel at verbosity
  // 2), then builds the move structure over `helper` and `tables` when a
  // task family was found and `helper` is not null (a model without
  // lists has no task family). Everything must outlive the record; `random` is the
  // search's generator, `targeting` its targeting manager.
  TaskStructures(Dag& dag, RandomGenerator& random, TargetingManager& targeting, const RulesNetworkFixedFields& rules,
                 ListInsertionHelper* helper, const CollectionVarFixedFields& tables);
  ~TaskStructures();
  TaskStructures(const TaskStructures&) = delete;
  TaskStructures& operator=(const TaskStructures&) = delete;

  const SchedulingFixedFields& fixedFields() const noexcept { return *fixedFields_; }
  // Families built outside the detection are filed through it
  // (SchedulingFixedFields::addFamily) before the pool is filled.
  SchedulingFixedFields& fixedFields() noexcept { return *fixedFields_; }
  // Null when no family was detected.
  TaskMoveStructure* moveStructure() const noexcept { return moveStructure_.get(); }

private:
  std::unique_ptr<SchedulingFixedFields> fixedFields_;
  std::unique_ptr<TaskMoveStructure> moveStructure_;
};

}  // namespace vorlan
