// The solver that solves on the local machine.
//
// Besides what every solver holds (BSolver), the local solver owns what a
// solve needs: the message bus over which its tasks exchange bounds and
// solutions, the task group that runs them, the tasks and monitors of the
// current solve, and the hook that hands the solver's logging set-up to the
// group's worker threads. Its statistics read the tasks and the task group
// (BStatistics through StatisticsSource).
//
// Life cycle of the solve objects: the tasks, the monitors and the task
// group are created by a solve, replacing those of an earlier one, and
// deleted by `open`; the message bus lives as long as the solver, its client
// queues as long as the solve objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ConfigFile.h"  // complete for the constructor's default argument
#include "solver/BSolver.h"
#include "solver/BStatistics.h"

namespace vorlan {

class MessageBus;
class Task;
class TaskGroup;
class TaskMonitor;

// Invariants: bus_ is never null and holds the solver's reducers;
// traceConfigurator_ is never null; statistics() is the BStatistics built
// for this solver.
class BCorvane final : public BSolver, private StatisticsSource {
public:
  // The part, in percent, of the progress of model preprocessing that the
  // warnings pass takes when it runs.
  static constexpr std::uint32_t kDefaultWarningsShare = 10;

  // Takes the configuration (may be null) and a model to copy (null: a new
  // empty model). The new solver is in state Modeling with no solve object.
  explicit BCorvane(std::unique_ptr<ConfigFile> configuration = nullptr, const BModel* modelToCopy = nullptr);
  // Deletes the monitors, the tasks, the trace hook, the task group and the
  // message bus, in this order, then the base.
  ~BCorvane() override;

  void close() override;
  // Deletes every monitor, every task, the task group and every client
  // queue of the bus (the reducers stay), reopens the model and stores
  // Modeling. The best solution and the statistics stay.
  void open() override;
  void solve() override;
  // Asks the running search to end and returns at once: raises the task
  // group's stop flag when there is a group, does nothing otherwise. Any
  // thread; takes no lock.
  void stop() override;
  void computeInconsistency() override;

  MessageBus& messageBus() noexcept { return *bus_; }
  BStatistics& stats() noexcept { return static_cast<BStatistics&>(*statistics()); }
  // Null until a solve installs one.
  TaskGroup* taskGroup() const noexcept { return taskGroup_.load().get(); }
  // Replaces the task group. Called by a solve before its group runs, on the
  // solving thread; the previous group is deleted once a concurrent `stop`
  // that still reaches it has returned.
  void installTaskGroup(std::unique_ptr<TaskGroup> group);
  std::vector<std::unique_ptr<Task>>& tasks() noexcept { return tasks_; }
  std::vector<std::unique_ptr<TaskMonitor>>& monitors() noexcept { return monitors_; }
  TraceConfigurator& traceConfigurator() noexcept { return *traceConfigurator_; }
  std::uint32_t warningsShare() const noexcept { return warningsShare_; }

private:
  void taskStatistics(std::vector<BAttributes*>& containers) const override;
  std::int32_t runningTime() const override;
  void deleteSolveObjects() noexcept;

  // Declared in construction order; destroyed in reverse.
  std::unique_ptr<MessageBus> bus_;
  // Atomic: `stop` reads it from any thread while a solve may replace it.
  std::atomic<std::shared_ptr<TaskGroup>> taskGroup_;
  std::unique_ptr<TraceConfigurator> traceConfigurator_;
  std::vector<std::unique_ptr<Task>> tasks_;
  std::vector<std::unique_ptr<TaskMonitor>> monitors_;
  std::uint32_t warningsShare_ = kDefaultWarningsShare;
};

}  // namespace vorlan
