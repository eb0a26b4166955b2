// Brings the tasks of one cluster to a common solution every
// "syncIterations" iterations: each participant stops once it reached the
// next synchronisation point, the best of them is elected and every one
// takes over its solution. Independent searches thereby restart from the
// best solution found so far at a fixed rhythm of iterations, which keeps a
// run reproducible whatever the threads' speeds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "solver/tasks/TaskMonitor.h"

namespace vorlan {

class BSolver;

// `TaskType` is an IteratedAction and a SynchronizableAction of itself
// (LsTask); instantiated in SynchroMonitor.cpp.
//
// Contract: the solver outlives the monitor.
//
// Invariants: `period_` and `next_` are read by `check` on the task threads
// and written only by onStart and synchronise, while the participants are
// parked or not started. With a period of 0 no task takes part.
template <typename TaskType>
class SynchroMonitor final : public TaskMonitor {
public:
  using Predicate = std::function<bool(const TaskType&)>;

  SynchroMonitor(BSolver& solver, Predicate predicate);
  ~SynchroMonitor() override;

  // The period becomes the parameter "syncIterations", and so does the
  // first synchronisation point.
  void onStart(TaskGroup& group) override;
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  // A token holding the task, for a task of `TaskType` that the predicate
  // accepts, while the period is above 0; none otherwise.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  // SolutionSync, as for the time-tick monitor.
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext& context) override;
  // The token's task has done at least `next` iterations.
  bool check(TaskContext& context, Token& token) override;
  // Over the participating tasks of the cluster (parked here or finished),
  // in the group's order: the next point becomes their largest iteration
  // count plus the period; the first task is the best until a later one
  // compares better; every one of them, the best included, then
  // synchronises with the best.
  void synchronise(TaskGroup& group) override;

  std::int64_t period() const noexcept { return period_; }
  std::int64_t nextPoint() const noexcept { return next_; }

private:
  BSolver& solver_;
  std::int64_t period_ = 0;
  std::int64_t next_ = 0;
  Predicate predicate_;
};

}  // namespace vorlan
