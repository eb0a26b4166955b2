// The base of every search engine's task: a Task that also exchanges
// solutions and objective bounds with the other tasks of the solve.
//
// Solutions go through the task's SolutionAction (see there); bounds and
// requests travel as typed messages through the task's MessageClient:
//   TypedMessage<BPrimalBounds>          the solve's best primal bounds,
//                                        sent by the solution synchronizer
//                                        whenever it takes a better solution
//   TypedMessage<BDualBounds>            dual bounds a task proved
//   TypedMessage<Request<BPrimalBounds>> a task asks the others to publish
//                                        a solution at least this good
//   TypedMessage<SelfDestruct<BSolutionDescriptor>>
//                                        a solution that only the first
//                                        receiver may take
// The task processes its messages in its own search loop, so the handlers
// below run on the task's thread and use its state without locking.
//
// After `run` returns normally the task publishes its final solution once
// more (a post-run action), so that the best solution of every task reaches
// the synchronizer even when the engine never published during its run.
#pragma once

#include "model/BObjectiveBounds.h"
#include "solver/messaging/MessageClient.h"
#include "solver/actions/SolutionAction.h"
#include "solver/tasks/Task.h"

namespace vorlan {

class BSolver;
class MessageBus;

// Contract: built for a solver whose model is closed and which has a
// solution; the solver and `bus` outlive the task.
//
// Invariants: `ownPrimal_`, `bestKnownPrimal_`, `dualBounds_` and
// `followsPrimalBounds_` are used on the task's thread only (the thread that
// builds the task before the solve, then the task's own thread).
class SolverTask : public Task, public MessageClient, public SolutionAction {
public:
  // Registers the task's client with `bus`; `bestKnownPrimal` and
  // `dualBounds` start from the solver's solution, `ownPrimal` from no
  // solution. Appends the post-run publication.
  SolverTask(BSolver& solver, MessageBus& bus);
  ~SolverTask() override;

  // Called after `bestKnownPrimal` improved; does nothing unless an engine
  // cares.
  virtual void primalBoundsChanged() {}

  // Answers every request for a solution that the task's own solution
  // reaches or equals by publishing it; requests for better ones are
  // ignored.
  void subscribeSolutionRequests();
  // Takes every strictly better announcement of the solve's primal bounds
  // into `bestKnownPrimal` and calls `primalBoundsChanged`.
  void subscribePrimalBounds();
  // The same over the synchronizer's announcements of the solution it
  // holds (PublishedPrimalBounds) alone, its corrections among them, which
  // replace the bounds they correct: a task's own announcement of a point
  // the model has not judged yet is never taken. For engines that take the
  // bounds as cutoffs and stop on them (a point the model refuses would cut
  // off the points that reach its value, or end a proof on it).
  void subscribeHeldPrimalBounds();

  // Announces dual bounds the task proved, once the solution synchronizer
  // among the task's solution callbacks (if any) admitted them: bounds that
  // a solution of the solve contradicts are withdrawn there and announced
  // to no one. Whether they were admitted (and announced).
  bool publishBounds(const BDualBounds& dualBounds);

  // Whether the engine searches a relaxation of the model (it left out
  // constraints it cannot express). Its optimum is then a bound only: the
  // task may end its own search there, but its solutions are judged by the
  // model like any other, and an inconsistency it proves holds for the
  // model too.
  virtual bool solvesRelaxation() const { return false; }

  // Whether the engine is about to publish an exact point at the optimum
  // (SolutionSlot::exact): a solve that reached its gap on another
  // engine's point waits for it, or for the task's end.
  // Read from any thread: thread-safe.
  virtual bool exactPending() const { return false; }

  // Whether `failure`, thrown by the task's run, is the engine's own: it
  // cannot take the model or a part of it (a library it builds on refused
  // a row, say). Such a failure ends this task alone (containFailure), as
  // does a DependencyFailure of any engine (a library it builds on failed
  // an internal check); any other fails the solve. None by default.
  virtual bool isEngineFailure(const std::exception_ptr& failure) const {
    (void)failure;
    return false;
  }
  // An engine failure is told to the solution callbacks (the synchronizer
  // writes it on the solve's log) and contained: what the task published
  // stays, the other tasks go on.
  bool containFailure(const std::exception_ptr& failure) noexcept override;

  // Loads the best solution of the solve into the task; true when it did.
  // A task whose own solution beats the best announced bounds publishes it
  // and reloads it from its outbox. Otherwise it requests a solution at
  // least as good as the best announced bounds and sleeps until the
  // synchronizer holds one; false when the task is stopped first (or runs
  // outside a task group, where it cannot sleep).
  bool syncBestSolution();
  // Has the solution callbacks copy the solve's best solution into the
  // inbox and loads it unless `target` is strictly better.
  bool fetchSolution(const BPrimalBounds& target);

  const BPrimalBounds& ownPrimal() const noexcept { return ownPrimal_; }
  const BPrimalBounds& bestKnownPrimal() const noexcept { return bestKnownPrimal_; }
  const BDualBounds& dualBounds() const noexcept { return dualBounds_; }
  bool followsPrimalBounds() const noexcept { return followsPrimalBounds_; }

protected:
  // The engine keeps these the bounds of its current solution.
  void setOwnPrimal(const BPrimalBounds& bounds) { ownPrimal_ = bounds; }

private:
  void onSolutionRequest(const Request<BPrimalBounds>& request);
  void onPrimalBounds(const BPrimalBounds& announced);
  void onHeldPrimalBounds(const BPrimalBounds& held, bool correction);

  BPrimalBounds ownPrimal_;
  BPrimalBounds bestKnownPrimal_;
  BDualBounds dualBounds_;
  bool followsPrimalBounds_ = false;
};

}  // namespace vorlan
