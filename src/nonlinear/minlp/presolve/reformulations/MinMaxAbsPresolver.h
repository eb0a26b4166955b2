// Presolve action "CMMA": simplifications of the abs, min and max relations
// of a factored model that add no variable.
//
// - y = |x| with x of one sign becomes the equality y = x or y = -x.
// - A relation whose result occurs in no other relation, not in the
//   objective and in rows that can only gain when it moves one way (up for
//   a min, down for a max or an abs) is relaxed to the linear rows it
//   implies (z <= x_i for a min, z >= x_i for a max, y >= x and y >= -x for
//   an abs). Every point of the relaxation stays feasible when the result
//   moves back onto the relation, so the postsolve recomputes the result
//   from its operands. The result's bounds must hold that recomputed value
//   and, for an integer result, the operands must be integer.
// - z = min(z, x_1, ..., x_n) says z <= x_i exactly and is always relaxed
//   (and mirrored for max).
// - Min and max arguments that can never be the extremum are dropped, as is
//   a constant that never is; a relation left with one argument or its
//   constant alone becomes an equality or a fixing.
//
// Reductions: one per relation resolved or relaxed and one per dropped
// argument, kept in "minlp.presolve.nmma".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class FactoredModel;
class MaxRelation;
class MinRelation;

// The lock code of v over the rows of the model, relations left out:
// VariableLockAnalysis::kLockedDown (0) when every inequality gains when v
// increases, kLockedUp (1) when every one gains when it decreases, kNoLock
// (2) when no row holds v, kLockedBoth (3) otherwise or when v is in an
// equality or a quadratic term of an inequality. Reads the row occurrence
// lists, which must be current.
std::uint16_t rowLockCode(const FactoredModel& model, std::uint64_t v);
// One flag per variable: whether the objective has a term on it.
std::vector<bool> objectiveVariables(const FactoredModel& model);
// Marks v as computed by a postsolve record (the determined flags grown to
// the model's variables first).
void markDetermined(Presolver& presolver, std::uint64_t v);

class MinMaxAbsPresolver final : public PresolveAction {
public:
  MinMaxAbsPresolver() : PresolveAction("CMMA") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<MinMaxAbsPresolver>(*this); }
  void apply(Presolver& presolver, int unused) override;
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

  void presolveAbs(Presolver& presolver, std::uint64_t index);
  void presolveMin(Presolver& presolver, std::uint64_t index);
  void presolveMax(Presolver& presolver, std::uint64_t index);
  void removeDominatedMinArguments(Presolver& presolver, MinRelation& relation);
  void removeDominatedMaxArguments(Presolver& presolver, MaxRelation& relation);

private:
  // v occurs in one relation, not in the objective, and has lock code `code`.
  bool isRelaxable(const FactoredModel& model, std::uint64_t v, std::uint16_t code) const;

  std::vector<bool> inObjective_;
};

}  // namespace vorlan
