// The objective pivot (code "OBJV"): an objective b + a x whose variable x
// occurs in exactly one linear or quadratic row, and nowhere else, is
// rewritten through that row. With the row g = A x + rest (= 0, or <= 0
// with A of the sign opposite to a, so that the objective pushes x onto
// the row), the objective becomes b - (a / A) rest, the row is deleted and
// a PivotQuadratic record recomputes x = -rest / A.
//
// The pivot is taken only when the row alone decides x: x must be implied
// free by the row (neither of its bounds cuts the range -rest / A takes
// over the box, up to a relative 1.5e-8), else dropping the row would drop
// the bounds' restriction of the other variables. An integer x is pivoted
// only out of an equality and only when marked implied integer; the pivot
// coefficient must pass the shared pivot rules.
#pragma once

#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class ObjectivePivot final : public PresolveAction {
public:
  ObjectivePivot() : PresolveAction("OBJV") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<ObjectivePivot>(*this); }
  // Reductions: 2 per pivot (the objective rewritten, the row deleted).
  void apply(Presolver& presolver, int unused) override;
};

}  // namespace vorlan
