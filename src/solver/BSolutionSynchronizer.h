// Keeps the best solution of a solve and the best dual bounds.
//
// Tasks publish solutions into their outboxes and tell the synchronizer,
// which only notes the slot and wakes the task group: choosing, copying into
// the solver's BSolution and announcing happen in `processEvents`, on the
// group loop's thread, so that the solution and the bounds change in one
// place and a task never waits for another task's solution to be copied.
// A solution replaces the held one only when it is strictly better by the
// gap-aware comparison; among solutions that are equally good the one held
// stays, and among new ones the first published wins.
//
// After each examination the synchronizer announces better primal bounds on
// the message bus (to the clients that follow them) and hands its best
// primal and dual bounds to every registered task. Dual bounds arrive as
// messages and are stored in the solution as they improve.
//
// Lock order: the synchronizer's mutex, then one slot's mutex or one
// action's bounds mutex, never two of those at once; bus deliveries (queue
// locks) may follow. Listeners are notified with no lock held, so the group
// lock is never wanted under the synchronizer's mutex.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "solver/MessageClient.h"
#include "solver/SolutionAction.h"
#include "solver/Task.h"

namespace vorlan {

class BSolution;
class BSolver;
class MessageBus;

// Contract: built for a solver whose model is closed and which has a
// solution; the solver, `bus` and the registered actions outlive the
// synchronizer. Actions are registered before the solve runs.
//
// Invariants (under `mutex_`): `bestPrimal_` holds the bounds of the
// solution's values; `dual_` only improves and, once it improved or proved
// the model inconsistent, is the solution's dual bounds; `pending_` lists
// distinct outboxes of registered actions.
class BSolutionSynchronizer final : public EventQueue, public MessageClient, public SolutionActionCallback {
public:
  // Registers a client with `bus`, subscribed to dual bounds; the best
  // bounds start from the solver's solution.
  BSolutionSynchronizer(BSolver& solver, MessageBus& bus);
  ~BSolutionSynchronizer() override;

  // Event listeners (the task group) and message listeners by their type.
  using EventQueue::addListener;
  using MessageClient::addListener;

  // Registers a task: the synchronizer becomes one of its solution
  // callbacks, and the task's bounds are updated with the synchronizer's.
  void addAction(SolutionAction& action);

  // Task's thread: notes the slot and notifies the event listeners.
  void solutionPublished(SolutionSlot& slot) override;
  // Task's thread: copies the solution's decisions and bounds into `slot`.
  void fetchBest(SolutionSlot& slot) override;

  // The group loop's thread: processes the queued messages, then takes the
  // best pending solution when it is strictly better, announces it, and
  // refreshes every task's bounds. Does only the first when nothing is
  // pending. Errors of the solution's import propagate.
  void processEvents() override;

  // Copies taken under the synchronizer's mutex.
  BPrimalBounds bestPrimal() const;
  BDualBounds dualBounds() const;
  double gapLimit() const noexcept { return gapLimit_; }

private:
  void onDualBounds(const BDualBounds& bounds);
  // The pending slot with the strictly best bounds, or null. A slot that
  // asks for the model's check is judged by the model's own values, which
  // replace its bounds.
  SolutionSlot* choose();
  void take(SolutionSlot& slot);
  // The infeasibility and objective values the model gives the slot's
  // decisions, written into its bounds.
  void checkWithModel(SolutionSlot& slot);

  std::vector<SolutionAction*> actions_;  // not owned, in registration order
  mutable std::mutex mutex_;              // guards everything below
  BPrimalBounds bestPrimal_;
  BDualBounds dual_;
  BSolution& solution_;
  const double gapLimit_;
  std::vector<SolutionSlot*> pending_;
  std::unique_ptr<BSolution> scratch_;  // for checkWithModel, made on first use
};

}  // namespace vorlan
