// Hands the solutions that other engines (scheduling, nonlinear) send over
// the message bus to the local-search tasks.
//
// Each such solution travels as one shared descriptor that only its first
// reader may take. A local-search task that takes one while it checks this
// monitor keeps it in its own box when it beats what the box holds; at the
// next synchronisation the best box goes to every local-search task whose
// own solution is strictly worse, and all boxes are emptied.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/attributes/BSolutionDescriptor.h"
#include "solver/messaging/MessageClient.h"
#include "solver/tasks/TaskMonitor.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {

class BSolver;
class MessageBus;

// Applied on a local-search task's thread: the task receives the shared
// solution when its own solution is strictly worse (by the gap-aware
// comparison with `gapLimit`, against no proven bound).
class BoxMonitorUpdate final : public TaskUpdate {
public:
  BoxMonitorUpdate(std::shared_ptr<const BSolutionDescriptor> solution, double gapLimit) noexcept
      : solution_(std::move(solution)), gapLimit_(gapLimit) {}
  // Nothing for a task that is not a local-search task.
  void apply(Task& task) override;

private:
  std::shared_ptr<const BSolutionDescriptor> solution_;
  double gapLimit_;
};

// Contract: built for a solver whose model is closed; the model and the bus
// outlive the monitor.
//
// Invariants: `boxes_` has one entry per token handed out (a token's value
// is its index); an entry is null while its box is empty; a task's `check`
// touches only its own box, and `synchronise` reads them all while the
// participants are parked. `changed_` is set once some box was filled since
// the last synchronisation.
class SolutionBoxMonitor final : public TaskMonitor {
public:
  // Registers a client with `bus`, subscribed to shared solutions; the gap
  // limit is the parameter "gapLimit".
  SolutionBoxMonitor(BSolver& solver, MessageBus& bus);
  ~SolutionBoxMonitor() override;

  void onStart(TaskGroup&) override {}
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  // For local-search tasks only: a new empty box, and a token holding its
  // index.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext&) override { return nullptr; }
  // Takes in every shared solution queued on the monitor's client: one the
  // task is the first to take replaces the task's box when the box is empty
  // or the solution strictly better; other messages are dropped. True once
  // some box changed.
  bool check(TaskContext& context, Token& token) override;
  // Hands the best box to every participating context and empties the
  // boxes; nothing when no box changed.
  void synchronise(TaskGroup& group) override;

  bool changed() const noexcept { return changed_.load(); }
  std::size_t boxCount() const noexcept { return boxes_.size(); }
  // The solution in a box, or null while it is empty.
  const BSolutionDescriptor* box(std::size_t index) const noexcept { return boxes_[index].get(); }

private:
  // Whether `candidate` is strictly better than `current`, the gap-aware
  // comparison against no proven bound.
  bool strictlyBetter(const BSolutionDescriptor& candidate, const BSolutionDescriptor& current) const;

  MessageClient client_;
  std::atomic<bool> changed_{false};
  std::vector<std::shared_ptr<BSolutionDescriptor>> boxes_;
  const double gapLimit_;
};

}  // namespace vorlan
