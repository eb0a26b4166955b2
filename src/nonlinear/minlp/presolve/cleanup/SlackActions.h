// Presolve actions on continuous variables held by a single row.
//
// "SLAK" (SlackRemover): a continuous variable x_j that occurs, linearly,
// in exactly one equality f = c + a x_j + r(x) = 0 (linear, or quadratic
// with x_j in no quadratic term) and nowhere else
// (no other row, no relation, not in the objective) is a slack: the
// equality is deleted and x_j is recomputed from it in postsolve (a
// PivotQuadratic record). The range [L, U] the rest of the row implies for
// x_j decides what must stay: when only the lower bound l of x_j can bind
// (l > L), the row g / a + l <= 0 (g = f - a x_j, that is x_j >= l) replaces
// the equality; when only the upper bound u can (u < U), -g / a - u <= 0;
// when neither, nothing; when both, the slack stays. A linear equality's
// bound row is written sign(a) (g + a l) <= 0 or -sign(a) (g + a u) <= 0
// times the power of two that brings a into [1, 2): g's coefficients kept
// exactly, the constant the exact value rounded down, so that the row holds
// every point the equality and the bound hold. Statistic
// "minlp.presolve.nslack".
//
// Before that, the columns of badly scaled rows are brought to their rows'
// magnitude: a continuous variable (or an implied integer) that a linear
// equality defines, the rest of whose coefficients reach 2^10 times its
// own and lie within 2^20 of each other, in no relation, quadratic row nor
// the objective, with finite bounds and in no other row with an integer
// (a ranged row's slack beside coefficients of 1e7, say, whose LP the
// library's presolve otherwise resolves wrongly), is scaled by the power
// of two that gives it the row's magnitude (a PivotTwoVars record maps it
// back, a SolutionModifier forward; each counts as a reduction), and
// afterwards every linear row whose largest coefficient reaches 2^30 is
// divided by the power of two that brings it into [1, 2), where its least
// coefficient stays at 1e-6 or more, but a row of integer columns with
// integral coefficients and constant below 2^31, which the library
// receives at its unit. Both are exact. (Every row is scaled again, to
// [1, 2) or an integral row's unit, as it goes to the library:
// LibraryRowScale.h.)
//
// "SLOK" (SaturatedLockFinder): a continuous variable that only
// inequalities restrict, whose objective coefficient c pushes it against
// exactly one of them (c >= 0 and a single row that keeps it from
// decreasing, or c <= 0 and a single row that keeps it from increasing),
// that row having two terms k + b x_j + c_o x_o <= 0: some optimum meets
// the row with equality, so the row becomes an equality when x_j's domain
// holds every value -(k + c_o x_o) / b the equality asks of it. Initial
// solutions mapped forward get x_j from the equality (a SolutionModifier
// record). Statistic "minlp.presolve.nslock".
#pragma once

#include <cstdint>
#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class SlackRemover final : public PresolveAction {
public:
  SlackRemover() : PresolveAction("SLAK") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<SlackRemover>(*this); }
  void apply(Presolver& presolver, int unused) override;
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

private:
  // The same for a slack x_j of a quadratic equality, which it occurs in
  // linearly; the bound row kept is a quadratic inequality.
  void removeFromQuadraticEquality(Presolver& presolver, std::uint64_t j);
};

class SaturatedLockFinder final : public PresolveAction {
public:
  SaturatedLockFinder() : PresolveAction("SLOK") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<SaturatedLockFinder>(*this); }
  void apply(Presolver& presolver, int unused) override;
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;
};

}  // namespace vorlan
