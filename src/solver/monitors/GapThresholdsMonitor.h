// Monitors that stop a solve when its objectives are done: every objective
// to reach is within the gap limit of its proven bound or has reached its
// threshold, or the model is proven inconsistent.
//
// The monitor follows the bounds of the solve from the message bus: the
// primal bounds of the solution the synchronizer holds (its
// PublishedPrimalBounds, never a task's own claim, which the model may
// still reject) and the dual bounds the tasks prove, both read without handlers by whichever thread
// checks the monitor. It keeps its own copy of the best of each, so that
// the decision needs neither the solver's solution nor any task.
//
// A task announces its own new best (BPrimalBounds) before it publishes
// the solution: when such a claim would end the solve, the monitor asks
// for the solution (a Request of the claimed bounds), so that the
// synchronizer checks it at once; the solve ends once the synchronizer
// holds it, never on the claim.
//
// A proof that a known solution contradicts is no proof: dual bounds beaten
// by the monitor's primal bounds are not taken, and a better solution that
// beats bounds taken earlier sends the monitor back to the bounds that
// still hold (the solution synchronizer warns of the withdrawal).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "model/ObjectiveComparator.h"
#include "solver/messaging/MessageClient.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/tasks/TaskMonitor.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {

class BSolver;
class MessageBus;

// Base of the bounds and phase monitors.
//
// Contract: built for a solver whose model is closed and which has a
// solution; the solver and the bus outlive the monitor.
//
// Invariants (under `mutex_`): `primal_` only improves (strictly better by
// the gap-aware comparison), except when the synchronizer announces a
// correction of its held solution, which replaces it; `dual_` is `baseDual_` improved with every
// record of `taken_`, none of which `primal_` contradicts, and only
// improves except when a better solution withdraws a record; `comparator_`
// compares against both; `reached_` is true once the first `nbObjectivesToReach_`
// objectives are done or the model is proven inconsistent, until a phase
// change recomputes it.
class GapThresholdsMonitor : public TaskMonitor {
public:
  // Registers a client with `bus`, subscribed to the synchronizer's
  // published primal bounds, to the tasks' claims and to dual bounds;
  // the bounds start from the solver's solution; every objective is to be
  // reached; the gap limit is the parameter "gapLimit".
  GapThresholdsMonitor(BSolver& solver, MessageBus& bus);
  ~GapThresholdsMonitor() override;

  void onStart(TaskGroup&) override {}
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext&) override { return nullptr; }

  // Takes in every queued bounds message and answers whether the
  // objectives are done. Any thread.
  bool collectBounds();

  bool reached() const noexcept { return reached_.load(); }
  double gapLimit() const noexcept { return gapLimit_; }
  std::uint32_t nbObjectivesToReach() const;
  // Copies taken under the monitor's mutex.
  BPrimalBounds primal() const;
  BDualBounds dual() const;
  // The model is proven inconsistent.
  bool dualInfeasible() const;

protected:
  // From now on, the first `count` objectives are to be reached; recomputes
  // `reached`. Only while no participant runs.
  void setObjectivesToReach(std::uint32_t count);
  std::uint32_t objectiveCount() const noexcept { return objectiveCount_; }
  BSolver& solver() const noexcept { return solver_; }
  // Under `mutex_`: the objectives to reach are within the gap limit, or
  // the held solution's exact rows' proof closes them under `dual_`.
  bool doneLocked() const;

private:
  void takePrimal(const PublishedPrimalBounds& published);
  // Under `mutex_`: drops the records of `taken_` that `primal_`
  // contradicts and rebuilds `dual_` from the others, when it contradicts
  // `dual_`.
  void withdrawContradictedLocked();
  void takeDual(const BDualBounds& bounds);
  void takeClaim(const BPrimalBounds& bounds);
  // Under `mutex_`: whether the best claim, not asked for yet, would end
  // the solve; it then counts as asked for.
  bool claimToRequestLocked();
  // Under `mutex_`: whether `exactRowsProof_` closes every objective to
  // reach under `dual_` (ObjectiveComparator::closedOnExactRows).
  bool provenOnExactRowsLocked() const;

  BSolver& solver_;
  MessageClient client_;
  mutable std::mutex mutex_;  // guards `primal_`, `dual_`, `exactRowsProof_` and `nbObjectivesToReach_`
  BPrimalBounds primal_;
  BDualBounds dual_;
  BDualBounds baseDual_;           // the solve's bounds at the start
  std::vector<BDualBounds> taken_;  // the bounds taken since, that added something
  BPrimalBounds claim_;      // the best of the tasks' claims
  BPrimalBounds requested_;  // the last claim asked for
  // The proof of the held solution (PublishedPrimalBounds::exactRowsProof).
  std::optional<ExactRowsProof> exactRowsProof_;
  const ObjectiveComparator comparator_;  // on `primal_` and `dual_`
  const double gapLimit_;
  const std::uint32_t objectiveCount_;
  std::uint32_t nbObjectivesToReach_;
  std::atomic<bool> reached_{false};
};

// Stops the whole group as soon as the objectives are done; every task
// takes part, and the group does not even start when they are done already.
class BoundsMonitor final : public GapThresholdsMonitor {
public:
  using GapThresholdsMonitor::GapThresholdsMonitor;

  void onStart(TaskGroup& group) override;
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  // The stopping conditions are reached, and the task is not about to
  // publish an exact point (SolverTask::exactPending): that one
  // goes on, the others wait for it at the synchronisation point.
  bool check(TaskContext& context, Token&) override;
  // Traces "All objective stopping conditions are reached (gaps or
  // thresholds), stop all tasks" on the builder channel (verbosity >= 1)
  // and stops the group.
  void synchronise(TaskGroup& group) override;
};

}  // namespace vorlan
