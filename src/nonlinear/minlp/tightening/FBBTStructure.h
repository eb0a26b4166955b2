// The bound-propagation engine of one factored model: the per-variable
// propagation queue, its counters, the domain observer that feeds the
// queue, and the propagation loop over the rows, the relations and the
// objective.
//
// The loop takes a variable from the queue and runs one tightening step of
// every row and relation it occurs in (through the model's occurrence
// lists) and, when it occurs in the objective, the objective's step
// against the domain's objective bounds. Every bound the steps change goes
// through the domain, whose observer queues the variable again, until the
// queue is empty (a fixed point) or the work limit is spent. Deleted rows
// (NaN constant) and deleted relations (a variable field beyond the last
// variable) are skipped; so are occurrence entries older than the vectors.
//
// Entry operations (runFull, runAfterBoundChange, runWithObjectiveBounds,
// runAfterBranching, propagate, fixAndPropagate, propagateVariablesOnly)
// each open one run frame for their whole duration: the rounding mode
// upward, their own tightening tolerance on the domain (and its
// feasibility tolerance at "epsilonFeas"), the nesting counter raised, the queue observer registered, and the elapsed time added to the
// statistics; the frame undoes all of it on every exit, an exception from a
// propagator or an observer included.
//
// Invariants: a variable is in `queue` exactly when its `queued` bit is
// set; `queued` has one bit per model variable after reset(). `nesting`
// counts the frames open on the structure (0 between runs).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"

namespace vorlan {

class FactoredModel;
struct MinlpStatistics;

class FBBTStructure {
public:
  // Queues every variable whose bounds change in its domain and counts the
  // changes and fixings. Registers on construction, unregisters when
  // destroyed.
  class FBBTCallback final : public FactoredDomain::BoundTighteningCallback {
  public:
    FBBTCallback(FBBTStructure& structure, FactoredDomain& domain);
    ~FBBTCallback() override;
    FBBTCallback(const FBBTCallback&) = delete;
    FBBTCallback& operator=(const FBBTCallback&) = delete;
    void onTighten(std::uint64_t v, double lo, double hi) override;

  private:
    FBBTStructure* structure_;
  };

  // Created with the model it propagates, which must outlive it.
  explicit FBBTStructure(FactoredModel& model);
  FBBTStructure(const FBBTStructure&) = delete;
  FBBTStructure& operator=(const FBBTStructure&) = delete;

  // Empties the queue for the model's current variables, sets the stall
  // round to 2147483647 and the fixing count to 0.
  void reset();
  // Appends v unless it is queued already.
  void push(std::uint64_t v);

  // Full propagation: every variable queued, the objective's step included
  // once, then run() under a work limit of max(10000, 20 x nonzeros, 100 x
  // variables), with the rounding mode upward and the domain's tightening
  // tolerance (minRelativeChange) at 1e-9 for the duration. The indexes of
  // the model must be current.
  void propagate();
  // The propagation loop alone, until the queue is empty (and a pending
  // objective step has run), the model turns inconsistent, a stop is
  // requested (polled every 1000 work units) or `work` reaches `workLimit`
  // (both written by the caller). Runs under the caller's rounding mode,
  // which should be upward; registers the queue observer unless one of this
  // structure's is registered already.
  void run();
  // Intersects the bounds of v with [lo, hi] and propagates the change
  // alone (the variables queued before are dropped) under a work limit of
  // max(1000, 6 x nonzeros, 30 x variables), with the rounding mode upward
  // and the domain's tightening tolerance at 1e-7 for the duration. The
  // outcome is the domain's consistency flag; `work` holds the work spent.
  void fixAndPropagate(std::uint64_t v, double lo, double hi);

  // Full propagation of the presolve: the full-run flag set, every
  // variable queued, the objective bounds tightened to [objLo, cutoff] (the
  // model's minTrackedValue), the objective's step once, the nonzero
  // restrictions enforced; work limit max(10000, 100 x variables, 20 x
  // size), tolerance 1e-9. Its time also raises "minlp.time.fbbtMaxRoot".
  void runFull();
  // The bounds of v overwritten with [lo, hi], written straight into the
  // bound vectors (no tightening checks and no observer told: the caller
  // owns that change; lo > hi empties the domain), then v alone
  // propagated; work limit max(1000, 30 x variables, 6 x size), tolerance
  // 1e-7. A variable beyond the model throws std::out_of_range, a NaN end
  // std::invalid_argument.
  //
  // The four run* entries close, outside the restricted modes and when
  // "bbUseSolvers" is set (runFull always), with one pass over all
  // relations and the nonzero restrictions; in restricted mode the changed
  // list is kept for the caller.
  void runAfterBoundChange(std::uint64_t v, double lo, double hi);
  // The objective bounds tightened to [objLo, cutoff], then to [lo, hi],
  // then the objective's step and what it changes propagated; work limit
  // max(10000, 100 x variables, 20 x size), tolerance 1e-9.
  void runWithObjectiveBounds(double lo, double hi);
  // After a branching on v: the objective bounds tightened to [objLo,
  // cutoff], the objective's step queued, the bounds of v overwritten with
  // [lo, hi] and v propagated; work limit max(1000, 30 x variables, 6 x
  // size), tolerance 1e-7.
  void runAfterBranching(std::uint64_t v, double lo, double hi);
  // Every variable queued and processed through its implication lists,
  // the implication table and its relations only (rows and the objective
  // are not run), until the queue is empty,
  // the domain inconsistent, a stop requested or 10 x the number of
  // relations of work spent. Runs under the caller's tolerance. False when
  // the work limit ended it.
  bool propagateVariablesOnly();

  // Intersects the objective bounds with [lo, hi]: an integral objective
  // rounds the request to whole numbers first (within "epsilonFeas"); a
  // request crossed by more than "gapLimit" (relative difference) makes
  // the domain inconsistent; a smaller crossing collapses the objective
  // bounds to one point inside them.
  void tightenObjectiveBounds(double lo, double hi);
  // For every variable that must stay away from 0: [0, 0] empties the
  // domain, a lower bound 0 becomes 1 (integer) or 2^-1022, an upper bound
  // 0 becomes -1 or -2^-1022.
  void enforceNonzero();

  // Implications between binaries: when v is fixed at 1 (resp. 0) every
  // pair (w, value) of every list of oneImplications[v] (resp.
  // zeroImplications[v]) fixes w, w != v, at value. Filled by the owner
  // (presolve); one work unit per list. In restricted mode a list longer
  // than "maxAbbtCtrSize" is skipped.
  using ImplicationList = std::vector<std::pair<std::uint64_t, double>>;
  using ImplicationMap = std::unordered_map<std::uint64_t, std::vector<ImplicationList>>;
  ImplicationMap oneImplications;
  ImplicationMap zeroImplications;
  // Appends one list (the pairs (w, value)) triggered by v at `value`.
  void addImplicationList(std::uint64_t v, bool value, ImplicationList list);

  FactoredModel& model() const noexcept { return *model_; }
  // The waiting variables, oldest first (exact outside run()).
  const std::vector<std::uint64_t>& queue() const noexcept { return queue_; }
  // The variables whose bounds changed since the list was last cleared
  // (kept after a restricted run for probing to commit or undo), first
  // change first.
  const std::vector<std::uint64_t>& changedVariables() const noexcept { return changed_; }
  void clearChanged();
  bool isQueued(std::uint64_t v) const noexcept { return v < queued_.size() && queued_[v]; }

  std::uint64_t stallRound = 2147483647;
  std::uint64_t fixings = 0;
  std::uint64_t tightenings = 0;
  std::uint64_t ticks = 0;  // work units, reported with the domain summary
  std::uint64_t work = 0;       // work units of the current run
  std::uint64_t workLimit = 0;  // written by the caller before run()
  // Set while a primal heuristic runs (the very restricted mode): the
  // propagation then skips every constraint larger than 10 x
  // "maxAbbtCtrSize".
  bool heuristicMode = false;
  // Set by probing: every constraint larger than "maxAbbtCtrSize" is
  // skipped, the objective too unless objectiveInRestricted is set, and
  // the closing all-relations pass of runFull is left out.
  bool restricted = false;
  bool objectiveInRestricted = false;
  // Set by runFull for its duration.
  bool fullRun = false;
  // The number of run frames open (entries nest: probing and dual fixing
  // propagate inside their own frames).
  std::int32_t nesting = 0;
  // The work of the last completed entry run and the number of variables
  // whose bounds it changed.
  std::uint64_t lastWork = 0;
  std::uint64_t lastChanged = 0;
  // Where the runs add their time ("minlp.time.fbbt", "fbbtMaxRoot") and
  // work ("minlp.fbbt.ticks"); none when null. Not owned.
  MinlpStatistics* statistics = nullptr;

private:
  class RunFrame;
  enum class Budget { Full, Local };
  // How a local entry seeds its run: the bounds intersected (fixAndPropagate,
  // which runs the loop alone), overwritten (runAfterBoundChange), or
  // overwritten after the objective's bounds and step (runAfterBranching).
  enum class LocalSeed { Tighten, Overwrite, Branching };
  void runLocal(std::uint64_t v, double lo, double hi, LocalSeed seed, const char* entry);
  // Work limit of an entry: max(10000, 100 x variables, 20 x size) for the
  // full budget, max(1000, 30 x variables, 6 x size) for the local one.
  std::uint64_t workLimitOf(Budget budget) const;
  // Drops every waiting variable.
  void clearQueue();
  // Writes [lo, hi] as the bounds of v, telling the observers (no
  // tightening checks); ignores a variable beyond the model.
  void overwriteBounds(std::uint64_t v, double lo, double hi);
  // The loop of an entry: run(), then the objective's step when still
  // pending (outside restricted mode, unless objectiveInRestricted), the
  // queue cleared, the counters recorded.
  void runEntryLoop();
  // Throws std::out_of_range for a variable beyond the model and
  // std::invalid_argument for a NaN bound, naming the entry.
  void checkVariable(std::uint64_t v, double lo, double hi, const char* entry) const;
  // One tightening step of every relation, kind by kind (min, max,
  // piecewise, comparison, abs, unary, trigonometric, odd power, product,
  // bilinear), within the size limit.
  void propagateAllRelations();
  // The largest constraint a step runs on in the current mode.
  std::uint64_t sizeLimit() const;
  void markChanged(std::uint64_t v);
  // The implication lists and the fixing entries of the implication table
  // triggered by the value v is fixed at.
  void applyImplications(std::uint64_t v);
  // Removes and returns the oldest queued variable.
  std::uint64_t pop();
  // One tightening step of every live constraint v occurs in.
  void propagateVariable(std::uint64_t v);
  // The objective's step: its range over the box raises the objective
  // lower bound, and the bounds [lower, upper] of the objective tighten
  // the variables.
  void propagateObjective();

  FactoredModel* model_;
  std::vector<std::uint64_t> queue_;
  std::size_t head_ = 0;  // queue_[head_..] are waiting
  std::vector<bool> queued_;
  bool objectivePending_ = false;  // the objective's step runs once the queue is empty
  bool variablesOnly_ = false;     // rows and relations are not run
  std::vector<std::uint64_t> changed_;
  std::vector<bool> inChanged_;
  std::int32_t observers_ = 0;     // FBBTCallback objects of this structure alive
};

}  // namespace vorlan
