// The window of the model's tolerant comparisons on the rows they become.
//
// The model accepts a float comparison a <= b, a >= b or a == b when it
// holds exactly or when |a - b| <= 2e-6 max(1, s, |a|, |b|), s the scale of
// the constants of the two operand sums. A row a - b <= 0 (or = 0) that
// stands for it must therefore reach out by that window for every point
// the model accepts to stay feasible, and a bound or an infeasibility proof
// drawn from the exact row must leave room for it.
#pragma once

#include <cstdint>

namespace vorlan {

class LightDff;

// The margin on each side of the row of a tolerant comparison at scale s
// (>= 1) whose operands are at most leftMagnitude and rightMagnitude in
// absolute value (either may be +infinity): the window 2e-6 max(1, s, m),
// m the smaller magnitude (the exact one when a side is a constant), less
// a room of min(1e-7 + 1e-12 max(1, s, m), 5% of the window). The room
// is what the LP/MIP solver's primal tolerance (1e-8) and the rounding of
// the sums may add at a vertex of the widened row, so that such a vertex
// stays a point the model accepts; the accepted points it leaves out lie
// within the solver's tolerances of the row. +infinity when both
// magnitudes are; 0 for a NaN scale, at which only equal values compare
// equal.
double comparisonWindow(double scale, double leftMagnitude, double rightMagnitude) noexcept;

// The whole reach of the model's acceptance beyond the exact row: 2e-6
// max(1, s, m / (1 - 2e-6)), widened by a hair for rounding; every accepted
// point lies within it. +infinity and 0 as comparisonWindow. Bounds and
// infeasibility proofs drawn from exact rows leave this much room.
double comparisonReach(double scale, double leftMagnitude, double rightMagnitude) noexcept;

// The factor of the relative form of the window. Where the larger side a
// of a tolerant comparison a <= b is never negative, every point the model
// accepts satisfies f a - b <= m, with f = 1 - 2e-6 and m the window (or
// the reach) at magnitude 0, 2e-6 max(1, s): past the row, a - b is within
// 2e-6 max(1, s) when a < max(1, s), within 2e-6 a otherwise, and a below
// -b leaves only points within 2e-6 max(1, s). Where the smaller side b is
// never positive, a - f b <= m holds alike. The row follows the operands'
// magnitudes at the point where the constant margin takes their largest
// over the box: t >= (x - 3)^2 over x in [-10, 10] has the margin 3.4e-4
// everywhere, 1.7e2 times the model's window at t = 0.25. `reach` gives the
// factor for comparisonReach's margin (1 - 2e-6 widened by its hair).
double comparisonRelativeFactor(bool reach) noexcept;

// comparisonWindow and comparisonReach of the DFF constraint `node` (Eq,
// Leq or Geq) from its operands' scales and node ranges: 0 for any other
// node type and when both operands are integers (the model compares
// integers exactly).
double comparisonWindow(const LightDff& dff, std::uint64_t node) noexcept;
double comparisonReach(const LightDff& dff, std::uint64_t node) noexcept;

}  // namespace vorlan
