// The inverse pivot (code "INVP"): the product relations x1 * x2 = c of the
// model give the value of every quadratic term q * x1 * x2 on the same two
// variables, listed in the same order, in the objective and the quadratic
// rows; each such term becomes the constant q * c. Squares are never
// replaced. The relation stays in the model, so the rewrite is exact on
// every feasible point and needs no postsolve record.
#pragma once

#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class InversePivot final : public PresolveAction {
public:
  InversePivot() : PresolveAction("INVP") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<InversePivot>(*this); }
  // Reductions: the quadratic terms replaced.
  void apply(Presolver& presolver, int unused) override;
};

}  // namespace vorlan
