// The solution side of a search task: what it publishes, what it receives
// and the bounds it knows.
//
// Tasks never hand solutions to each other. A task copies each solution it
// publishes into its `outbox` and tells its solution callbacks (the solution
// synchronizer, which keeps the best solution of the solve); a task that
// wants the best solution asks the callbacks to copy it into its `inbox` and
// loads it from there. Passing solutions through two slots per task lets the
// synchronizer read a publication while the task already searches on, and
// keeps a task from ever reading another task's state.
//
// Lock order: a slot's mutex, then the action's bounds mutex. The
// synchronizer takes either one alone, inside its own lock; the callbacks
// are called with neither held.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/BDecisions.h"
#include "model/BObjectiveBounds.h"

namespace vorlan {

class BSolution;
class BSolver;

// One solution on its way between a task and the synchronizer. A new slot
// holds every decision at its default and bounds of no solution.
//
// The decisions are made at their first use: every task has two slots, and
// on a model of millions of decisions most slots of a short solve are never
// written, while making them is a good share of the task's set-up.
struct SolutionSlot {
  explicit SolutionSlot(const BModel& model) : bounds(model), model_(&model) {}
  SolutionSlot(const SolutionSlot&) = delete;
  SolutionSlot& operator=(const SolutionSlot&) = delete;

  // Under `mutex`.
  BDecisions& decisions() { return made(); }
  const BDecisions& decisions() const { return made(); }

  std::mutex mutex;  // guards every field below and the decisions
  BPrimalBounds bounds;
  // The task's bounds may be rounded (integers beyond 2^53 computed in
  // doubles): the receiver takes the model's own values instead.
  bool checkWithModel = false;
  // The solution is an exact engine's point: a simplex or CBC vertex of
  // the model's own rows, an interior point's KKT point, exact within that
  // engine's tolerances, which are far tighter than the model's. The
  // model's comparisons accept points a little outside the feasible set,
  // so another engine may find one that looks better by what those
  // tolerances allow: the exact point is kept over such points (see
  // withinExactWindow and BSolutionSynchronizer).
  bool exact = false;
  // For an exact point, the best bounds a point the model accepts may show
  // beside it by the comparison tolerances alone: the answer the point was
  // computed from (the vertex of that answer's integers, the KKT point run
  // from it), or the point's values less what its rows' tolerance windows
  // allow, whichever is better. A point no better than these is the same
  // optimum seen through the tolerances, and the exact point is kept over
  // it or replaces it (see BSolutionSynchronizer). Unset for every other
  // publication.
  std::optional<BPrimalBounds> reach;
  // For the exact vertex of a pure LP, a safe bound of its objective over
  // the exact rows alone (the simplex's duals over the bounds those rows
  // imply), which proves the vertex optimal there while the solve's bound,
  // proven under the rows' windows, exceeds it by what those windows allow
  // (see BSolution::setExactRowsProof). Unset for every other publication.
  std::optional<BDualBounds> exactRowsBound;

private:
  BDecisions& made() const {
    if (!decisions_) decisions_.emplace(*model_);
    return *decisions_;
  }

  const BModel* model_;
  mutable std::optional<BDecisions> decisions_;
};

// How far apart, relatively, two objective values may be and still count as
// the same optimum when one of them is an exact point: well above what the
// model's comparison tolerance lets a point outside the feasible set gain,
// well below any gap a user sets.
inline constexpr double kExactWindow = 1e-5;

// Whether both bounds are feasible alike and every one of their first
// `count` objectives is within kExactWindow of the other's.
bool withinExactWindow(const BPrimalBounds& a, const BPrimalBounds& b, std::uint32_t count);

// Whether the feasible solution of `primal` is better than the proven
// bounds `dual` allow over the first `count` objectives, by any amount: in
// the lexicographic order, the first objective on which the two differ is
// one on which the solution is strictly better than the bound. An
// undefined value ends the comparison. Never true for primal bounds of an
// infeasible solution or of none, nor for dual bounds that claim
// inconsistency.
bool beatsProvenBound(const BPrimalBounds& primal, const BDualBounds& dual, std::uint32_t count);

// Whether `other` differs from the exact point `exact` only by what the
// model's tolerances allow: the two are within kExactWindow of each other,
// or `other` beats the proven bounds `dual` (which only a point outside
// the feasible set can) while `exact`, feasible, does not, or `reach` (the
// exact point's SolutionSlot::reach, may be null) is given and `other` is
// not strictly better than it under the gap-aware comparison with
// `gapLimit`.
bool onlyToleranceApart(const BPrimalBounds& exact, const BPrimalBounds& other, const BDualBounds& dual,
                        std::uint32_t count);
bool onlyToleranceApart(const BPrimalBounds& exact, const BPrimalBounds* reach, const BPrimalBounds& other,
                        const BDualBounds& dual, std::uint32_t count, double gapLimit);

// Where a task's solutions go; implemented by the solution synchronizer.
// Both calls come from the task's thread, with no lock of the task held.
class SolutionActionCallback {
public:
  virtual ~SolutionActionCallback() = default;
  // `slot` holds a solution the callback has not seen yet.
  virtual void solutionPublished(SolutionSlot& slot) = 0;
  // Copies the best solution of the solve and its bounds into `slot`.
  virtual void fetchBest(SolutionSlot& slot) = 0;
  // The task named `task` ended on a failure of its engine (`reason`, the
  // exception's text) and the solve goes on without it.
  virtual void taskFailed(const std::string& task, const std::string& reason) {
    (void)task;
    (void)reason;
  }
};

// Contract: built for a solver whose model is closed; the model outlives the
// action. The callbacks are added before the solve runs and outlive it.
//
// Invariants: `primal_` is never worse than the bounds of the last solution
// the task published, nor than the last bounds given to `updateBounds`
// (better by the gap-aware comparison with `gapLimit_`); `dual_` only
// improves.
class SolutionAction {
public:
  // Both slots empty, `primal` of no solution, `dual` at the worst values
  // with no inconsistency, the gap limit from the parameter "gapLimit".
  explicit SolutionAction(const BSolver& solver);
  virtual ~SolutionAction();
  SolutionAction(const SolutionAction&) = delete;
  SolutionAction& operator=(const SolutionAction&) = delete;

  // The solver's solution before the search starts.
  virtual void receiveInitialSolution(BSolution& solution) = 0;
  // Makes `decisions` the task's current solution; `bounds` are its
  // objective bounds. Called on the task's thread with the slot holding
  // them and the bounds mutex locked.
  virtual void receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) = 0;
  // Publishes the task's current solution, on the task's thread; engines
  // implement it through `publishCandidate`.
  virtual void publishSolution() = 0;

  // Merges bounds handed out by the synchronizer: `dual` improves the
  // action's dual bounds objective by objective; `primal` replaces the
  // action's primal bounds when strictly better.
  void updateBounds(const BPrimalBounds& primal, const BDualBounds& dual);

  // Copies taken under the bounds mutex.
  BPrimalBounds primal() const;
  BDualBounds dual() const;
  double gapLimit() const noexcept { return gapLimit_; }
  SolutionSlot& outbox() noexcept { return outbox_; }
  SolutionSlot& inbox() noexcept { return inbox_; }
  // Not owned.
  std::vector<SolutionActionCallback*>& solutionCallbacks() noexcept { return solutionCallbacks_; }

protected:
  // The publication every engine performs: unless `candidate` (the bounds of
  // the task's current solution) is strictly better than the action's primal
  // bounds, nothing happens and the result is false. Otherwise the candidate
  // becomes the primal bounds, `writeDecisions` writes the solution's values
  // into the outbox, whose bounds become the candidate, and every solution
  // callback is told. Task's thread only.
  bool publishCandidate(const BPrimalBounds& candidate, const std::function<void(BDecisions&)>& writeDecisions);
  // The same for an exact point (SolutionSlot::exact): published also when
  // it is no better than the primal bounds but equal to them under the gap
  // limit or within kExactWindow of them, or, with `reach` (see
  // SolutionSlot::reach), when the primal bounds are not strictly better
  // than `reach`.
  // With `exactRowsBound`, see SolutionSlot::exactRowsBound.
  bool publishExact(const BPrimalBounds& candidate, const std::function<void(BDecisions&)>& writeDecisions,
                    const std::optional<BPrimalBounds>& reach = std::nullopt,
                    const std::optional<BDualBounds>& exactRowsBound = std::nullopt);

  // Loads the solution of `slot` into the task (`receiveSolution`) unless
  // `candidate` is strictly better than the slot's bounds; returns whether
  // it loaded. Takes the slot's mutex, then the bounds mutex.
  bool loadFromSlot(SolutionSlot& slot, const BPrimalBounds& candidate);

  // The dynamic type's name, for trace lines.
  std::string className() const;

  // Marks the task's publications as needing the model's own check (see
  // SolutionSlot::checkWithModel). Before the solve runs.
  void setCheckedWithModel(bool on) noexcept { checkedWithModel_ = on; }

private:
  bool publish(const BPrimalBounds& candidate, const std::function<void(BDecisions&)>& writeDecisions, bool exact,
               const std::optional<BPrimalBounds>& reach, const std::optional<BDualBounds>& exactRowsBound);

  SolutionSlot outbox_;
  SolutionSlot inbox_;
  mutable std::mutex mutex_;  // guards `primal_` and `dual_`
  BPrimalBounds primal_;
  BDualBounds dual_;
  const double gapLimit_;
  std::vector<SolutionActionCallback*> solutionCallbacks_;
  bool checkedWithModel_ = false;
};

}  // namespace vorlan
