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
// Invariants: a variable is in `queue` exactly when its `queued` bit is
// set; `queued` has one bit per model variable after reset().
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/factored/FactoredDomain.h"

namespace vorlan {

class FactoredModel;

class FBBTStructure {
public:
  // Queues every variable whose bounds change in its domain and counts the
  // changes and fixings. Registers on construction, unregisters when
  // destroyed.
  class FBBTCallback final : public FactoredDomain::BoundTighteningCallback {
  public:
    FBBTCallback(FBBTStructure& structure, FactoredDomain& domain)
        : FactoredDomain::BoundTighteningCallback(domain), structure_(&structure) {}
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
  // The propagation loop alone, until the queue is empty, the model turns
  // inconsistent or `work` reaches `workLimit` (both written by the
  // caller). Runs under the caller's rounding mode, which should be upward.
  void run();
  // Intersects the bounds of v with [lo, hi] and propagates the change
  // alone (the variables queued before are dropped) under a work limit of
  // max(1000, 6 x nonzeros, 30 x variables), with the rounding mode upward
  // and the domain's tightening tolerance at 1e-7 for the duration. The
  // outcome is the domain's consistency flag; `work` holds the work spent.
  void fixAndPropagate(std::uint64_t v, double lo, double hi);

  FactoredModel& model() const noexcept { return *model_; }
  // The waiting variables, oldest first (exact outside run()).
  const std::vector<std::uint64_t>& queue() const noexcept { return queue_; }
  bool isQueued(std::uint64_t v) const noexcept { return v < queued_.size() && queued_[v]; }

  std::uint64_t stallRound = 2147483647;
  std::uint64_t fixings = 0;
  std::uint64_t tightenings = 0;
  std::uint64_t ticks = 0;  // work units, reported with the domain summary
  std::uint64_t work = 0;       // work units of the current run
  std::uint64_t workLimit = 0;  // written by the caller before run()
  // Set while a primal heuristic runs: the propagation then skips every
  // constraint larger than 10 x "maxAbbtCtrSize".
  bool heuristicMode = false;

private:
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
};

}  // namespace vorlan
