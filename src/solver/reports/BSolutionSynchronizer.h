// Keeps the best solution of a solve and the best dual bounds.
//
// Tasks publish solutions into their outboxes and tell the synchronizer,
// which only notes the slot and wakes the task group: choosing, copying into
// the solver's BSolution and announcing happen in `processEvents`, on the
// group loop's thread, so that the solution and the bounds change in one
// place and a task never waits for another task's solution to be copied.
// A solution replaces the held one only when it is strictly better by the
// gap-aware comparison; among solutions that are equally good the one held
// stays, and among new ones the first published wins. A task may publish
// into its slot again while the loop examines the others: the pick is
// copied as it was examined (its check, its claim) and taken from the
// copy; the new publication is examined at the next pass.
//
// Exact points (SolutionSlot::exact: a simplex or CBC vertex, an interior
// point's KKT point) are exact within their engine's own tolerances; the
// model's comparisons accept points a little outside the feasible set,
// which another engine may find and which then look better by what those
// tolerances allow. Between an exact point and another one, the other
// wins only by a real gain: when the two are within kExactWindow of each
// other, when the other is better than a proven bound of the solve
// (which only a point outside the feasible set can be), or when the other
// is not strictly better than the exact point's reach (SolutionSlot::reach:
// the answer it was computed from, or what its rows' windows allow), the
// exact point is kept, or replaces the other, whichever came first; an
// exact point also wins a tie under the gap limit. Between two exact
// points, one that the other's reach covers (no better than it) is kept,
// or replaced by the other: the polish's vertex of a pure LP replaces the
// engine's own point it was computed from, which met the proven bound on a
// row's window only. A point better beyond all that still replaces an
// exact one.
//
// The exact vertex of a pure LP may carry a safe bound of its exact rows
// (SolutionSlot::exactRowsBound); the solution takes it, with the point's
// reach, as its ExactRowsProof, and is OPTIMAL when that bound closes the
// gap on the point while the solve's bound, proven under the rows'
// windows, is no looser than the reach within the gap limit (see
// ObjectiveComparator::provenOnExactRows). The solve's bound is never
// replaced by the exact rows' one: it is the one that covers every point
// the model accepts.
//
// After each examination the synchronizer announces better primal bounds on
// the message bus (to the clients that follow them) and hands its best
// primal and dual bounds to every registered task. The tasks announce their
// own claims as BPrimalBounds too, before any check: what the solve holds
// travels apart, as PublishedPrimalBounds, which only the synchronizer
// sends, and is what a monitor that ends the solve on a gap follows. Dual bounds arrive as
// messages and are stored in the solution as they improve.
//
// The synchronizer also guards the proofs. An engine's proof is a claim
// like its solutions: a wrong one must cost time, never the answer. A task
// submits its dual bounds (admitDualBounds) before it announces them; a
// bound that a solution of the solve beats, or a claim of inconsistency
// while a feasible solution is known, is withdrawn: it is not merged, the
// warning names the engine, and the search goes on. A bound admitted
// before a better solution arrived is withdrawn when that solution is
// taken, and the solve's bounds go back to the admitted ones that still
// hold. Before a bound closes the gap on the held solution, that solution
// is evaluated by the model itself, so that a rounded or wrong claim of the
// engine that published it cannot end the solve as optimal.
//
// Once the solve is stopped (a stop or the time limit), the model's checks
// of new candidates may go on for a grace period (kStopCheckGrace, counted
// from the stop's own moment where the solver tells it): a check
// still running then is abandoned, later ones are not started, and their
// candidates are not taken. The solve so returns with the best solution the
// model accepted instead of waiting for a whole evaluation of a large model
// per task; the candidates that claim the best values are checked first.
//
// Lock order: the synchronizer's mutex, then one slot's mutex or one
// action's bounds mutex, never two of those at once; bus deliveries (queue
// locks) may follow. Listeners are notified with no lock held, so the group
// lock is never wanted under the synchronizer's mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "solver/messaging/MessageClient.h"
#include "solver/actions/SolutionAction.h"
#include "solver/tasks/Task.h"

namespace vorlan {

class BSolution;
class BSolver;
class MessageBus;

// The bounds of the solution the synchronizer holds, announced each time
// they change: on a better solution, and when the model corrects the held
// one (`correction`), whose bounds may then be worse than those announced
// before. Sent by the synchronizer alone, so that a receiver never takes a
// task's claim that the model has not accepted.
struct PublishedPrimalBounds {
  BPrimalBounds bounds;
  bool correction = false;
  // The held solution's ExactRowsProof, if it has one: a gap monitor ends
  // the solve on it as the solution's status would.
  std::optional<ExactRowsProof> exactRowsProof = std::nullopt;
};

// Contract: built for a solver whose model is closed and which has a
// solution; the solver, `bus` and the registered actions outlive the
// synchronizer. Actions are registered before the solve runs.
//
// Invariants (under `mutex_`): `bestPrimal_` holds the bounds of the
// solution's values; `dual_` is `baseDual_` improved with every record of
// `admitted_`, and is the solution's dual bounds once it changed; no record
// of `admitted_` is contradicted by `bestPrimal_`; `dual_` only improves
// except when a withdrawal removes a record; `pending_` lists distinct
// outboxes of registered actions.
class BSolutionSynchronizer final : public EventQueue, public MessageClient, public SolutionActionCallback {
public:
  // Registers a client with `bus`, subscribed to dual bounds; the best
  // bounds start from the solver's solution.
  BSolutionSynchronizer(BSolver& solver, MessageBus& bus);
  ~BSolutionSynchronizer() override;

  // Event listeners (the task group) and message listeners by their type.
  using EventQueue::addListener;
  using MessageClient::addListener;

  // How long the model's checks may go on once `stopped` (see
  // setStopSignal) answered true: well inside the second a stop may take,
  // long enough for the last candidates of a model of a million decisions
  // on a quiet machine.
  static constexpr std::chrono::milliseconds kStopCheckGrace{400};

  // `stopped`: whether the solve is stopped or past its time limit, asked
  // on the group loop's thread before and while a check runs; `grace`
  // replaces kStopCheckGrace, counted from the moment `stopped` first
  // answers true. Before the solve runs; without a signal, every check runs
  // to its end.
  void setStopSignal(std::function<bool()> stopped, std::chrono::milliseconds grace = kStopCheckGrace);
  // The same with the stop's own moment: `stopMoment` answers when the
  // solve was stopped or reached its limit, none before, and the grace
  // counts from then. Under load the loop may first look well after that
  // moment (the last candidates arrive late, the loop waits for the CPU):
  // the grace is then shorter, and the solve still returns within the
  // second.
  void setStopMoment(std::function<std::optional<std::chrono::steady_clock::time_point>()> stopMoment,
                     std::chrono::milliseconds grace = kStopCheckGrace);

  // Registers a task: the synchronizer becomes one of its solution
  // callbacks, and the task's bounds are updated with the synchronizer's.
  void addAction(SolutionAction& action);

  // Task's thread: notes the slot and notifies the event listeners.
  void solutionPublished(SolutionSlot& slot) override;
  // Task's thread: copies the solution's decisions and bounds into `slot`.
  void fetchBest(SolutionSlot& slot) override;
  // Task's thread: queues the warning "The <task> task stopped on an error
  // of its engine (<reason>); the solve goes on without it." for the group
  // loop's thread, and wakes the loop.
  void taskFailed(const std::string& task, const std::string& reason) override;

  // The group loop's thread: processes the queued messages, then takes the
  // best pending solution when it is strictly better, announces it, and
  // refreshes every task's bounds. Does only the first when nothing is
  // pending. Errors of the solution's import propagate.
  void processEvents() override;

  // Task's thread, before the task announces `bounds` on the bus: false
  // when a solution the synchronizer holds or has pending contradicts them
  // (see contradicts); the bounds are then withdrawn and a warning naming
  // `source` is queued. Otherwise the bounds are merged into the solve's
  // dual bounds under the name `source`, and true.
  bool admitDualBounds(const BDualBounds& bounds, const std::string& source);

  // The group loop's thread: prints the queued withdrawal warnings on the
  // solver's log, oldest first. processEvents calls it too.
  void flushWarnings();

  // Whether the feasible solution of `primal` proves `dual` wrong over the
  // first `count` objectives: the dual bounds claim inconsistency, or, in
  // the lexicographic order of the objectives, the first objective on which
  // the two differ beyond the bound tolerance (kBoundTolerance, relative)
  // is one on which the solution is strictly better than the bound under
  // the objective's direction. An undefined value ends the comparison.
  // Never true for primal bounds that come from an infeasible solution or
  // from none.
  static bool contradicts(const BPrimalBounds& primal, const BDualBounds& dual, std::uint32_t count);

  // Copies taken under the synchronizer's mutex.
  BPrimalBounds bestPrimal() const;
  BDualBounds dualBounds() const;
  // The number of dual bounds withdrawn since the synchronizer was built.
  std::uint32_t withdrawnCount() const;
  // The candidates the model checked to their end, and those whose check
  // was abandoned after the stop, since the synchronizer was built.
  std::uint64_t checkedCount() const;
  std::uint64_t abandonedCount() const;
  double gapLimit() const noexcept { return gapLimit_; }

private:
  // Dual bounds admitted from one source (a task's name); merged into the
  // solve's bounds while no solution contradicts them.
  struct AdmittedBounds {
    std::string source;
    BDualBounds bounds;
  };

  void onDualBounds(const BDualBounds& bounds);
  // Under `mutex_`: whether `bounds` are contradicted by the best solution
  // or a pending one; queues the warning when they are.
  bool rejectedLocked(const BDualBounds& bounds, const std::string& source);
  // Under `mutex_`: keeps `bounds` in `admitted_` when they improve the
  // solve's bounds, dropping the records they cover.
  void recordLocked(const BDualBounds& bounds, const std::string& source);
  // Under `mutex_`: merges `bounds` into `dual_` and the solution; before
  // the merge closes the gap on the held solution, checks that solution
  // with the model.
  void mergeLocked(const BDualBounds& bounds);
  // Under `mutex_`, after a better solution was taken: withdraws every
  // admitted bound it contradicts and rebuilds `dual_` from the others.
  void withdrawContradictedLocked();
  // Under `mutex_`: evaluates the held solution with the model unless that
  // was done already; corrects `bestPrimal_` and the solution's values when
  // the model disagrees with the publisher's claim, and announces the
  // correction.
  void verifyIncumbentLocked();
  void queueWarning(const std::string& source, const BDualBounds& bounds, const BObjectiveBounds& evidence);
  // Whether a pending slot has the strictly best bounds; the best one is
  // then copied into chosenDecisions_ and chosenBounds_. A slot that asks
  // for the model's check is judged by the model's own values, which
  // replace its bounds.
  bool choose();
  // Takes choose's pick as choose examined it.
  void take();
  // Under `mutex_`: announces `bestPrimal_` as PublishedPrimalBounds, then
  // as BPrimalBounds unless it is a correction.
  void announceLocked(bool correction);
  // The infeasibility and objective values the model gives the slot's
  // decisions, written into its bounds; false, the bounds unchanged, when
  // the check was abandoned after the stop.
  bool checkWithModel(SolutionSlot& slot);
  bool settleRoundingTies(SolutionSlot& slot);
  // Notes the stop and its moment when `stopMoment_` first gives one;
  // whether it was seen.
  bool stopSeen();
  // Whether the grace after the stop is over.
  bool abandonCheck();
  // After the stop: the pending slots ordered by their claims, best first
  // (the earlier of two equal claims first).
  void orderPendingByClaim();

  BSolver& solver_;
  std::vector<SolutionAction*> actions_;  // not owned, in registration order
  mutable std::mutex mutex_;              // guards everything below
  BPrimalBounds bestPrimal_;
  BDualBounds dual_;
  // The bounds the solve started with (the close's proofs), which no
  // withdrawal goes below, and the bounds admitted since.
  BDualBounds baseDual_;
  std::vector<AdmittedBounds> admitted_;
  std::vector<std::string> warnings_;  // queued for the group loop's thread
  std::uint32_t withdrawn_ = 0;
  // The model evaluated the held solution (or the solve's start gave it).
  bool incumbentChecked_ = false;
  bool chosenChecked_ = false;  // choose's pick was checked with the model
  // The best solution is an exact point, and so is choose's pick
  // (SolutionSlot::exact).
  bool incumbentExact_ = false;
  bool chosenExact_ = false;
  // The reach of the held exact point and of choose's pick (SolutionSlot::
  // reach), unset for points without one.
  std::optional<BPrimalBounds> incumbentReach_;
  std::optional<BPrimalBounds> chosenReach_;
  // The exact rows' bound of choose's pick (SolutionSlot::exactRowsBound),
  // handed to the solution with it as its ExactRowsProof.
  std::optional<BDualBounds> chosenExactRowsBound_;
  // Choose's pick as it examined it (its decisions and its bounds, the
  // model's own once checked); the decisions made on first use.
  std::optional<BDecisions> chosenDecisions_;
  BPrimalBounds chosenBounds_;
  BSolution& solution_;
  const double gapLimit_;
  std::vector<SolutionSlot*> pending_;
  std::unique_ptr<BSolution> scratch_;  // for checkWithModel, made on first use
  std::function<std::optional<std::chrono::steady_clock::time_point>()> stopMoment_;
  std::chrono::milliseconds grace_ = kStopCheckGrace;
  bool stopSeen_ = false;
  std::chrono::steady_clock::time_point stopSeenAt_;
  std::uint64_t checked_ = 0;
  std::uint64_t abandoned_ = 0;
};

}  // namespace vorlan
