// A display or time-tick monitor restricted to one cluster of tasks: the
// tasks of one engine's type, or, for local search, those with or without a
// floats-repair component. A solve installs one per engine and kind, so
// that each cluster reaches its displays and ticks on its own rhythm: the
// tasks of one cluster never wait for those of another at a
// synchronisation point.
#pragma once

#include <functional>
#include <memory>

#include "solver/tasks/TaskMonitor.h"

namespace vorlan {

class BSolver;

// `Base` is DisplayMonitor or TimeTickMonitor, `TaskType` one of the
// solver-side task types (LsTask, MinlpTask, NlpTask, VrpTask,
// SchedulingTask, BbTask); the combinations are instantiated in
// ClusterMonitor.cpp.
//
// Contract: as for `Base`. Every operation but makeToken is the base
// monitor's.
template <typename Base, typename TaskType>
class ClusterMonitor final : public TaskMonitor {
public:
  using Predicate = std::function<bool(const TaskType&)>;

  // A predicate that accepts every task of the type.
  explicit ClusterMonitor(BSolver& solver);
  ClusterMonitor(BSolver& solver, Predicate predicate);
  ~ClusterMonitor() override;

  void onStart(TaskGroup& group) override;
  void onEnd(TaskGroup& group) override;
  void onFailure(TaskGroup& group) override;
  // The base monitor's token (a stateless one while the base is active)
  // for a task of `TaskType` that the predicate accepts; none otherwise.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext& context) override;
  bool check(TaskContext& context, Token& token) override;
  void synchronise(TaskGroup& group) override;
  std::int64_t forcedTime() const override { return base_.forcedTime(); }

  Base& base() noexcept { return base_; }
  // Whether the task belongs to the cluster.
  bool accepts(const TaskType& task) const { return predicate_(task); }

private:
  Base base_;
  Predicate predicate_;
};

}  // namespace vorlan
