// The callback through which the exact labeling of one truck type reports
// to the column-generation solver: improving paths become pending columns
// of the master, the final bound is kept, the labeling may stop once
// enough columns are pending, and the solver's stop requests pass through.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "routing/bcp/ReducedCostMatrices.h"
#include "routing/colgen/Labels.h"
#include "routing/colgen/OneDirectionalLabeling.h"

namespace vorlan {

class VrpColGenSolver;

// The pricing input of one dual vector: per truck type the arc reduced
// costs, the cut tables with their penalties and the dual of the lateness
// row (0 without time windows).
struct ColgenPricingInput {
  ReducedCostMatrices matrices;
  PricingCutTables cutTables;
  double latenessWeight = 0;

  // The factor that turns every finite entry into an integer-valued double
  // small enough that sums over paths of up to N arcs stay exact. 1 when
  // no factor keeps every entry finite and the rounding loss over a path
  // below 1e-6 (huge costs, an unbounded lateness budget): the input is
  // then priced in doubles as it stands.
  double integerScale(double maxLateness) const;
  // Rounds every finite entry, penalty and the lateness weight down to an
  // integer after multiplying by scale; a unit scale changes nothing.
  void applyScale(double scale);
};

class VrpColgenPricingCallback : public RcspFullCallback {
public:
  // Columns whose reduced cost is at most this are worth adding.
  static constexpr double kImprovingReducedCost = -0.0001;
  // The labeling may stop once this many columns are pending.
  static constexpr std::size_t kEnoughPendingColumns = 50;

  // The solver is not owned; pricingInput (may be null) is the input whose
  // duals decide which paths become columns when the labeling prices with
  // other (smoothed) duals.
  VrpColgenPricingCallback(VrpColGenSolver* solver, std::int32_t truckType, const ColgenPricingInput* pricingInput,
                           double initialBound = -std::numeric_limits<double>::infinity()) noexcept;
  ~VrpColgenPricingCallback() override = default;

  // True when the solver asks for a stop or a resynchronisation.
  bool tick() override;
  // Appends the path's route column to the solver's pending columns when
  // it improves: its reported reduced cost is at most -0.0001, or, with a
  // pricing input, its reduced cost recomputed under that input is.
  void newPath(const std::vector<std::int32_t>& path, double reducedCost) override;
  // Keeps the largest bound reported.
  void finalBound(double value) override;
  // True once 50 or more columns are pending.
  bool enoughPaths() override;

  // The largest final bound reported; -infinity when the labeling did not
  // complete.
  double finalBoundValue;
  VrpColGenSolver* solver;
  std::int32_t truckType;
  const ColgenPricingInput* pricingInput;
};

}  // namespace vorlan
