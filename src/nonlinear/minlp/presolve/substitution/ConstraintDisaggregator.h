// Presolve action "DSGR": big-M rows split into one row per variable.
//
// A linear inequality a_1 x_1 + ... + a_n x_n - M z <= 0 (constant exactly
// 0, more than two terms) with z binary, every other x_k nonnegative with
// a_k >= 0, and M at least the largest value the other terms can reach, is
// replaced by the rows x_k - ub_k z <= 0, one per other variable with a
// positive coefficient. Both forms admit the same points: z = 0 forces
// every x_k to 0 and z = 1 leaves the sum below M, where the new rows only
// restate the bounds. The split form has the tighter relaxation. No
// postsolve record is needed; the reductions count the rows split
// ("minlp.presolve.ndis").
#pragma once

#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class ConstraintDisaggregator final : public PresolveAction {
public:
  ConstraintDisaggregator() : PresolveAction("DSGR") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<ConstraintDisaggregator>(*this); }
  // One pass over the inequalities present when the pass starts.
  void apply(Presolver& presolver, int unused) override;
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;
};

}  // namespace vorlan
