// The variable cleaner (code "VREM"): removes the variables that no longer
// occur in the objective, a row or a relation, and renumbers the others
// densely in their old order. A sequence runs a fresh cleaner after every
// round that reduced something; it belongs to no sequence and has no
// switch.
//
// Records: a removed variable that no record computes (its determined bit
// clear) is fixed at pickValueInInterval of its bounds through one
// VariablesFixer; then one VariablesReorderer undoes the renumbering, so
// that the postsolve first restores the old numbering (removed positions
// NaN) and then fills in the fixed values. Nothing is pushed and nothing
// changes when every variable is used.
//
// After a run that removed something the variables are numbered 0 to kept
// count - 1, every index of the Presolver is valid again and every
// determined bit is clear.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class FactoredModel;

class VariableCleaner final : public PresolveAction {
public:
  VariableCleaner() : PresolveAction("VREM") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<VariableCleaner>(*this); }
  // The whole cleaning; reductions counts the removed variables.
  void apply(Presolver& presolver, int unused) override;
};

// The value chosen in [lower, upper]: the point of a fixed interval, else
// the rounded midpoint floor(m + 0.5 + 1e-6) when it is finite and inside,
// else the value nearest to 0.
double pickValueInInterval(double lower, double upper) noexcept;

// Renames every variable v of every row and relation of the model to
// map[v], in the model's fixed kind order; the objective, the bounds and
// the indexes are the caller's.
void renumberModelVariables(FactoredModel& model, const std::vector<std::uint64_t>& map);

}  // namespace vorlan
