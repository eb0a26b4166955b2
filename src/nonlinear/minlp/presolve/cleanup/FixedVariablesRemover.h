// The fixed-variable remover (code "VFIX"): finds the variables whose
// domain is a single value (exactly or within 4.46e-15 relative), fixes
// them, substitutes their values into the objective and every row, and
// resolves every relation in which a fixed variable takes part: evaluated
// (the other operand fixed in turn), rewritten into rows over new
// variables, or dropped.
//
// A relation is dropped only once what it imposes is known to hold or has
// been moved into the domain or into new rows: a handler that fixes a
// variable goes through fixVariable, which marks the model inconsistent
// when the value lies outside the variable's domain by more than the
// feasibility tolerance; a relation whose fixed operands violate it marks
// the model inconsistent. Every relation with a fixed operand leaves the
// model (a min or max relation loses the fixed operands), so that a second
// run finds nothing left to fix.
//
// The handlers decide what is fixed from `values` alone (the fixings of
// the current run); a variable a handler fixes is written into the domain
// only and reaches the rows in a later run. No postsolve record is pushed:
// the model keeps the fixed variables until variable cleaning removes them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class FactoredModel;

class FixedVariablesRemover final : public PresolveAction {
public:
  FixedVariablesRemover() : PresolveAction("VFIX") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<FixedVariablesRemover>(*this); }
  // Variables created by a handler are never taken for fixed ones.
  void onNewVariable(FactoredModel& model) override;
  // Reductions: the fixed variables plus the deleted or rewritten relations.
  void apply(Presolver& presolver, int unused) override;
  // Adds the run's reductions to nfix.
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

  // One entry per variable: NaN when not fixed in this run, else its value.
  std::vector<double> values;
  std::uint64_t variableCount = 0;  // variables when the run started
};

// Fixes variable i at `value`: raises statistics.errors.presolveFix to the
// relative distance of the value to the old bounds (NaN included), rounds
// the value of an integer variable (floor(value + 0.5 + 1e-6), -2^63 when
// that is not a 64-bit integer), then writes both bounds, clamping a value
// that lies outside within the feasibility tolerance back into the bounds.
// A value that is not finite, lies outside the bounds by more than the
// tolerance, or is not integral within it for an integer variable clears
// the consistency flag and leaves the bounds alone. Returns whether the
// variable was fixed.
bool fixVariable(FactoredModel& model, std::uint64_t i, double value, MinlpStatistics& statistics);

}  // namespace vorlan
