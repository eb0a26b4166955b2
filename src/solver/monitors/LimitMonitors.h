// The stopping rules on time and iterations: each stops the whole group
// once one participating task reaches its limit. A limit of 0, or a time
// limit the group's clock has already reached when the run starts (the
// clock may count from before the run), stops the group before any task
// starts.
#pragma once

#include <cstdint>

#include "solver/tasks/TaskMonitor.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {

// Stops the group once `timeLimit` whole seconds of the group's clock have
// elapsed (never earlier); every task takes part.
class TimeLimitMonitor final : public TaskMonitor {
public:
  explicit TimeLimitMonitor(std::int32_t timeLimit) noexcept : timeLimit_(timeLimit) {}

  void onStart(TaskGroup& group) override;
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext&) override { return nullptr; }
  bool check(TaskContext& context, Token& token) override;
  void synchronise(TaskGroup& group) override;
  // The limit, until the monitor has stopped the group: a task that does not
  // poll cannot keep the solve past its limit.
  std::int64_t forcedTime() const override;

  std::int32_t timeLimit() const noexcept { return timeLimit_; }

private:
  const std::int32_t timeLimit_;
  bool stopped_ = false;  // group's thread only
};

// Stops the group once a task that counts iterations (IteratedAction with
// countsIterations()) has done `iterationLimit` of them.
class IterationLimitMonitor : public TaskMonitor {
public:
  explicit IterationLimitMonitor(std::int64_t iterationLimit) noexcept : iterationLimit_(iterationLimit) {}

  void onStart(TaskGroup& group) override;
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  // A token holding the task's IteratedAction.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext&) override { return nullptr; }
  bool check(TaskContext& context, Token& token) override;
  void synchronise(TaskGroup& group) override { group.requestStop(); }

  std::int64_t iterationLimit() const noexcept { return iterationLimit_; }

private:
  const std::int64_t iterationLimit_;
};

// The same rule for the local-search tasks that carry a floats-repair
// component, whatever their countsIterations() says; the limit is the
// solve's floats-repair iteration limit.
class FloatsRepairIterationLimitMonitor final : public IterationLimitMonitor {
public:
  using IterationLimitMonitor::IterationLimitMonitor;

  std::unique_ptr<Token> makeToken(TaskContext& context) override;
};

}  // namespace vorlan
