// The linear 2x2 block solver (code "L2X2"): pairs of linear equalities on
// exactly the same two variables are solved as a 2x2 system.
//
// A regular pair fixes both variables and both equalities are deleted
// (no postsolve record: the variables stay in the model, fixed). A pair
// whose coefficient rows are exactly proportional is singular: when its
// constants agree it is one equality written twice and the first is
// deleted, otherwise it has no solution and the model is marked
// inconsistent. A pair that is nearly but not exactly singular (the
// determinant small against the products of the entries) is left alone:
// solving it would amplify rounding noise, and deleting one of its rows
// would drop a constraint that still cuts.
#pragma once

#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class LinearBlockSolver final : public PresolveAction {
public:
  // Below this the determinant counts as vanishing, relative to the
  // entries' scale max(1, |entries|) and to the larger diagonal product.
  static constexpr double kSingularTolerance = 1.5e-8;

  LinearBlockSolver() : PresolveAction("L2X2") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<LinearBlockSolver>(*this); }
  // Reductions: 2 per solved pair, 1 per singular pair; every pair on the
  // same two variables counts in the 2x2 block statistic.
  void apply(Presolver& presolver, int unused) override;
};

}  // namespace vorlan
