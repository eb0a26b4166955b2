// Four presolve actions that tighten domains and rows without changing the
// model's structure:
//
// - FBBTCycle ("FBBT"): up to 5 full bound propagations in a row, each
//   followed by the integrality and sign passes, while a pass still raises
//   the objective lower bound by more than 5% of (|bound| + 1) or halves
//   the box volume; the tightenings of the passes that go on are its
//   reductions. An action object does nothing after more than 10 runs.
// - DualBoundTightener ("DBBT"): one dual fixing pass; its reductions are
//   the variables fixed.
// - BigBoundCleaner ("BIGB"): clamps the used variables whose bounds reach
//   beyond factoredMaxBound (but which do not lie wholly beyond it) to
//   [-factoredMaxBound, factoredMaxBound], then propagates once. Where a
//   clamped bound stays finite past factoredMaxBound when the bounds past
//   it (the free variables' stand-ins and what they propagate) are taken
//   as infinite, the model's own data imply values past the clamp: the
//   model is marked restricted. Otherwise it is marked freeBoundsClamped,
//   and later clamps of the model and its copies are not judged again.
// - CoefficientStrengthener ("COEF"): on linear inequalities, the largest
//   coefficient of a binary variable is reduced as far as the row's other
//   terms allow (a negative constant within the tolerance left out, so that
//   a reader taking it for 0 still holds the points at 1), the binary fixed
//   when one of its values violates the row for certain, and the row
//   deleted when it can never be violated. The ranges of the other terms
//   are rounded outward and every rewrite keeps the row's set of solutions
//   exactly: a rewrite whose new coefficient and constant cannot be stored
//   without rounding is not made, nor one whose new coefficient lies within
//   the row's tolerance (the binary's two values would then move the row by
//   less than the tolerance). A strengthened row whose largest coefficient
//   fell below 1 is multiplied by a power of two towards [1, 2), no further
//   than its former largest coefficient and activity.
//
// None keeps state between runs beyond the base's fields; none overrides
// onNewVariable or reportStatistics.
#pragma once

#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class FBBTCycle final : public PresolveAction {
public:
  FBBTCycle() : PresolveAction("FBBT") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<FBBTCycle>(*this); }
  void apply(Presolver& presolver, int unused) override;
};

class DualBoundTightener final : public PresolveAction {
public:
  DualBoundTightener() : PresolveAction("DBBT") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<DualBoundTightener>(*this); }
  void apply(Presolver& presolver, int unused) override;
};

class BigBoundCleaner final : public PresolveAction {
public:
  BigBoundCleaner() : PresolveAction("BIGB") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<BigBoundCleaner>(*this); }
  void apply(Presolver& presolver, int unused) override;
};

class CoefficientStrengthener final : public PresolveAction {
public:
  CoefficientStrengthener() : PresolveAction("COEF") { repeat = true; }
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<CoefficientStrengthener>(*this); }
  void apply(Presolver& presolver, int unused) override;
};

}  // namespace vorlan
