// The bound-propagation engine of one factored model, in the form the model
// needs to own it: the per-variable propagation queue, its counters and
// the domain observer that feeds the queue. The propagation loop itself
// comes with the search.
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

  FactoredModel& model() const noexcept { return *model_; }
  const std::vector<std::uint64_t>& queue() const noexcept { return queue_; }
  bool isQueued(std::uint64_t v) const noexcept { return v < queued_.size() && queued_[v]; }

  std::uint64_t stallRound = 2147483647;
  std::uint64_t fixings = 0;
  std::uint64_t tightenings = 0;
  std::uint64_t ticks = 0;  // work units, reported with the domain summary

private:
  FactoredModel* model_;
  std::vector<std::uint64_t> queue_;
  std::vector<bool> queued_;
};

}  // namespace vorlan
