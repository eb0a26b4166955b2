// Presolve action "PWPR": simplifications of the piecewise-linear relations
// y = f(x) of a factored model, and the operations on piecewise-linear
// functions it relies on.
//
// For each relation, x is first confined to the breakpoint range (f is not
// defined outside it) and f is cut down to x's domain; breakpoints where
// the slope does not change are removed. A function left with one segment
// becomes the linear equality of that segment (and a fixed x fixes y to
// f(x)). A continuous convex function whose result occurs in no other
// relation and which every row and the objective can only gain from
// decreasing (and whose lower bound lies below f's minimum) is replaced by
// one inequality y >= line per segment, whose upper envelope is f; a
// concave one mirrored. The postsolve recomputes y = f(x), which keeps
// every row satisfied and never worsens the objective.
#pragma once

#include <cstdint>
#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class PiecewiseLinearFunction;
class PiecewiseRelation;

// f cut down to [lo, hi], lo <= hi within the breakpoint range: the
// breakpoints lo, those strictly inside and hi, with the values f takes
// there. A jump at lo keeps its second value only (f(lo)); a jump at hi is
// kept whole, so that f is unchanged on [lo, hi]. With lo == hi the result
// is two equal breakpoints with equal values f(lo). Slopes are recomputed.
void restrictToDomain(PiecewiseLinearFunction& f, double lo, double hi);
// Removes the inner breakpoints where the slope does not change; the
// second point of a jump stays. Slopes are recomputed.
void removeRedundantBreakpoints(PiecewiseLinearFunction& f);
// Sets the five shape flags of f over [lo, hi] (and shapeAnalyzed): a jump
// inside the domain clears all of them.
void analyzeShape(PiecewiseLinearFunction& f, double lo, double hi);
// Whether two consecutive breakpoints are equal.
bool hasJump(const PiecewiseLinearFunction& f);

class PiecewisePresolver final : public PresolveAction {
public:
  PiecewisePresolver() : PresolveAction("PWPR") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<PiecewisePresolver>(*this); }
  void apply(Presolver& presolver, int unused) override;

  void presolveRelation(Presolver& presolver, std::uint64_t index);
  // One row (or bound) per segment over x's domain, then the relation goes.
  void relaxToSegments(Presolver& presolver, PiecewiseRelation& relation);
};

}  // namespace vorlan
