// Comparisons that bound an affine expression of a node by an integer
// constant, whatever the orientation, the sign of the coefficient or the
// number of one-operand sums, scalar sums and products around the node:
// x >= 3, 2·x + 1 <= 9, 10 > x - 4, 5 <= x.
//
// IntLowerBoundsAffinePattern and IntUpperBoundsAffinePattern recognise a
// comparison bounding what their inner pattern matches from below or from
// above; affineComparisonBound reads the integer bound such a comparison
// implies for a given node.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// A boolean or integer node that is a `constant`, or a `sum`, `scalar_sum`
// or `product` without operands (its value is its constant part).
bool isIntConstantSide(PNode node) noexcept;

// Whether a comparison of kind `comparison` whose operand `affineSide`
// carries x with slope a bounds x from below (else from above).
bool boundsFromBelow(NodeKind comparison, std::uint32_t affineSide, std::int64_t a) noexcept;

// A comparison (geq, gt, leq, lt or a double_ form) between an integer
// constant side and an affine expression a·x + b (a != 0) of what the inner
// pattern matches, bounding x from below (`lower`) or from above. The
// affine side is tried first as operand 0, then as operand 1. A failed
// match leaves the captures as they were.
class IntBoundsAffinePattern : public PPattern {
 public:
  IntBoundsAffinePattern(const PAndPattern& x, bool lower) : affine_(x), lower_(lower) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  // A comparison kind occurs, a constant or an integer sum, product or
  // scalar sum occurs, and the inner pattern can occur.
  bool canOccur(const PDagTypeCounts& counts) const override;
  bool lower() const noexcept { return lower_; }

 private:
  IntAffinePattern affine_;
  bool lower_;
};

class IntLowerBoundsAffinePattern : public PPattern {
 public:
  explicit IntLowerBoundsAffinePattern(const PAndPattern& x) : bounds_(x, true) {}
  bool match(const PNode& node, PMatcherContext& context) const override { return bounds_.match(node, context); }
  bool canOccur(const PDagTypeCounts& counts) const override { return bounds_.canOccur(counts); }

 private:
  IntBoundsAffinePattern bounds_;
};

class IntUpperBoundsAffinePattern : public PPattern {
 public:
  explicit IntUpperBoundsAffinePattern(const PAndPattern& x) : bounds_(x, false) {}
  bool match(const PNode& node, PMatcherContext& context) const override { return bounds_.match(node, context); }
  bool canOccur(const PDagTypeCounts& counts) const override { return bounds_.canOccur(counts); }

 private:
  IntBoundsAffinePattern bounds_;
};

// The bound a comparison `comparison` implies for x, in the direction asked
// (`lower`: x >= bound, else x <= bound), written in the value space.
//
// The first operand that is an affine expression a·x + b of x (a != 0,
// through one-operand wrappers down to x itself) while the other operand is
// an integer constant side of value K decides; false when none does, or
// when the comparison bounds x in the other direction. With d = K - b, a
// lower bound is ceil(d / a) (floor(d / a) + 1 when strict), an upper bound
// floor(d / a) (ceil(d / a) - 1 when strict). An undefined K gives the
// undefined bound (an empty range for the caller); an infinite K gives the
// infinity of the sign of K·a.
//
// K - b and the quotient are computed exactly. A finite K whose bound lies
// outside the finite integers (K = 2^62 against b = -2^62 gives x >= 2^63)
// is refused, returning false: saturated, it would read as an infinity or
// as the undefined value and say something else than the model.
bool affineComparisonBound(PNode comparison, bool lower, PNode x, std::int64_t& bound);

}  // namespace vorlan
