// The inactive constraints remover (code "ICTR"): deletes the linear and
// quadratic rows that every point of the current box satisfies, and marks
// the model inconsistent when a row cannot be satisfied by any point of the
// box.
//
// Each row's activity interval [lo, hi] over the box is computed with the
// ends rounded outward (the presolve's upward rounding). An equality goes
// when [lo, hi] lies within [-1.5e-8, 1.5e-8], an inequality f <= 0 when
// hi <= 1.5e-8; otherwise a linear row is infeasible when its interval
// misses 0 by more than "epsilonFeas", a quadratic row when it misses 0 by
// more than 1.5e-8, and a NaN lower end (or a NaN upper end of an
// inequality) reads as infeasible. Infeasibility only
// clears the domain's consistency flag; the scan goes on. Rows already
// deleted (NaN constant) are passed over.
#pragma once

#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class InactiveConstraintsRemover final : public PresolveAction {
public:
  InactiveConstraintsRemover() : PresolveAction("ICTR") {}
  std::unique_ptr<PresolveAction> clone() const override {
    return std::make_unique<InactiveConstraintsRemover>(*this);
  }
  // One scan over the linear equalities, linear inequalities, quadratic
  // equalities and quadratic inequalities; reductions counts the deleted
  // rows.
  void apply(Presolver& presolver, int unused) override;
  // Adds the reductions to nctr.
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;
};

}  // namespace vorlan
