// Presolve action "CMMA": simplifications of the abs, min and max relations
// of a factored model that add no variable.
//
// - y = |x| with x of one sign becomes the equality y = x or y = -x.
// - A relation whose result occurs in no other relation and which every
//   row and the objective can only gain from moving one way (up for a min,
//   down for a max or an abs) is relaxed to the linear rows it implies
//   (z <= x_i for a min, z >= x_i for a max, y >= x and y >= -x for an
//   abs). Moving the result back onto the relation keeps every row
//   satisfied and never worsens the objective, so the relaxation has the
//   optimum of the relation, and the postsolve recomputes the result from
//   its operands. The result's bounds must hold that recomputed value and,
//   for an integer result, the operands must be integer.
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
// rowLockCode with the objective too (the model minimises it): a linear
// term pushes v one way by its sign, a quadratic term on v locks both.
std::uint16_t lockCode(const FactoredModel& model, std::uint64_t v);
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
  // v occurs in one relation and has lock code `code` (objective included).
  static bool isRelaxable(const FactoredModel& model, std::uint64_t v, std::uint16_t code);
};

}  // namespace vorlan
