// The critical-multiplier bounding engine of the routing and packing task,
// for packing models whose bins form an ordered sequence: items carry
// bin-dependent allocation costs and bin-order precedences (an item in a bin
// no earlier than another's).
//
// The model is read as a multi-period block selection problem: the items
// are the blocks, the bins from the first to the last one with an
// allocation cost are the periods (one bin each), the capacity constraints
// are the resources, and an item costs its block value times the period's
// factor. A packing then maps onto a selection that takes every item packed
// in a period bin in that period, so the critical-multiplier bound of the
// selection problem (minus its maximised negated costs) is a lower bound on
// the packing's cost:
//   - forward: the cost rows are multiples of the first with factors
//     falling from period to period and no bin before the first period;
//     the bins after the last period are "never taken" (they cost nothing);
//   - reversed: factors rising and no bin after the last period; the
//     periods are handed over last to first, every precedence reversed;
//   - aggregated: any other case, one period holding every period bin, each
//     item valued at its cheapest period (at most 0 when free bins lie
//     around the periods, whose capacity is then unbounded).
// The capacities, forbidden items and colours of the bins are relaxed away
// except for the one resource the algorithm keeps at a time. Items that may
// stay unpacked stand before every bin (an unpacked item never follows a
// packed one it precedes), like a free bin ahead of the periods.
//
// run, the callbacks and the algorithm work on the task's engine thread;
// stop may come from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/CpitInstance.h"
#include "algorithms/CriticalMultiplier.h"
#include "routing/VrpBounderEngine.h"
#include "routing/colgen/ColgenCallback.h"

namespace vorlan {

class AbstractVrpModel;
class PackingModel;

// How the periods of the selection problem stand for the bins.
enum class CmaTimeStructure : std::uint8_t {
  Forward = 0,     // factors falling, no bin before the periods
  Reversed = 1,    // factors rising, no bin after the periods; handed over last to first
  Aggregated = 2,  // one period for them all
};

namespace vrp_cma {

// What the cost rows of the periods (one row of item costs per period bin,
// in bin order) come to, given the numbers of bins before and after them.
struct TimeStructure {
  CmaTimeStructure kind = CmaTimeStructure::Aggregated;
  std::vector<double> blockValues;  // one per item
  std::vector<double> discounts;    // one per period handed over
};

// Forward or reversed when every row is, within 1e-8 per item, the first
// row times a factor and the factors fall (forward, the last one at least
// 0) or rise (reversed) by at least 1e-6 from period to period; the block
// values are then the first row and the discounts the factors (in bin
// order; the engine reverses them for a reversed instance). Aggregated
// otherwise, with the per-item minimum over the rows (a positive first-row
// value lowered to 0 first when bins lie before or after the periods) and
// the single discount 1.
TimeStructure analyseTimeStructure(const std::vector<std::vector<double>>& costRows, std::size_t leadingCount,
                                   std::size_t trailingCount);

// The selection problem built from a packing model, owning the data its
// view points to.
struct CmaInstance {
  std::vector<std::vector<std::uint32_t>> precedences;  // per item
  std::vector<double> blockValues;                      // per item: costs (maximize is false)
  std::vector<std::vector<double>> capacities;          // per period, one per capacity constraint
  std::vector<std::unique_ptr<CPIT::ResourceWeights>> weights;  // per capacity constraint, viewing the model
  std::vector<double> discounts;                        // per period
  bool maximize = false;
  CmaTimeStructure kind = CmaTimeStructure::Aggregated;

  // The algorithm's view of the data above.
  CPIT::Instance view() const;
};

}  // namespace vrp_cma

class VrpCmaBounderEngine final : public VrpBounderEngine {
public:
  // The algorithm's hooks: ticks and stop polls, bounds and the pit.
  class CmaVrpCallback final : public CMA::CmaCallback {
  public:
    explicit CmaVrpCallback(VrpCmaBounderEngine& engine) : engine_(&engine) {}
    // Ticks every callback of the engine, then reads the stop flag.
    bool shouldStop() override;
    // Reports (proven bin count, bound) to every callback of the engine.
    void newBound(double value) override;
    void newSolution(const CMA::BitSet& bits) override;

  private:
    VrpCmaBounderEngine* engine_;  // not owned
  };

  // The model is not owned and must outlive the engine (the instance views
  // its capacity weights).
  explicit VrpCmaBounderEngine(const PackingModel& model) : model(&model) {}

  // Builds the instance and runs the algorithm: the pit (the best selection
  // without resources), then, with resources, one scan per resource in the
  // algorithm's order, each completed scan that improves the bound being
  // reported. Ends silently with no bound when no bin has an allocation cost
  // or the instance is refused (a negative capacity or weight, a value the
  // algorithm cannot take), and stops at the first scan that was stopped.
  // Once per engine: the bin lists are filled here.
  void run() override;
  void stop() override { stopRequested.store(true, std::memory_order_relaxed); }
  // The engine has nothing to prune with a solution.
  bool onExternalSolution(double /*lateness*/, std::int64_t /*nbTrucks*/, double /*distance*/) override {
    return true;
  }

  // Fills `out` and the three bin lists from the model; false (nothing
  // usable) when no bin in the bin order has an allocation cost, or the
  // bin order does not cover the model's bins. Precedences naming an item
  // outside the model, or an item and itself, are left out.
  bool buildInstance(vrp_cma::CmaInstance& out);

  // The least number of bins of any packing, the first entry of the bounds.
  double binCountBound() const;

  const PackingModel* model;                   // not owned
  std::vector<std::uint32_t> periodBins;       // in the order handed over
  std::vector<std::uint32_t> leadingBins;      // before the first period
  std::vector<std::uint32_t> trailingBins;     // after the last period ("never taken")
  std::vector<VrpCallback*> callbacks;         // the task's; not owned
  std::atomic<bool> stopRequested{false};

private:
  // With two bin types and one period bin, the pit as a packing: the
  // selected items in the period bin, the others in one bin of the type of
  // the first trailing bin; published when the model accepts it.
  void publishSolution(const CMA::BitSet& bits);
};

// Whether the routing task gives `model` the critical multiplier under the
// engine choice `choice` (0 automatic, 4 forced): a packing model with at
// most its cmaMaxSize items, a bin type
// per bin, no waste, opening or allocation-offset costs, and either the
// choice 4 and an item precedence, or the automatic choice, at least
// 0.5 x (number of items) precedences and no colour constraint.
bool isCriticalMultiplierApplicable(const AbstractVrpModel& model, std::int16_t choice);

}  // namespace vorlan
