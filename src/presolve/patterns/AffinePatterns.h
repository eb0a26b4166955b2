// Affine and difference patterns: integer linear structure around a
// sub-pattern.
//
// Only three node types carry the structure: sum (operands plus the
// constant part), scalar_sum (coefficient i times operand i, plus the
// constant part) and product (operands times the constant factor). A node
// of one of them with exactly one operand wraps that operand affinely, and
// a chain of such wrappers multiplies out to a·x + b, x being the node
// where the unfolding stopped. Two-operand sums and scalar sums are
// differences when their affine sides cancel in x: node = a·(x - y) + c.
//
// The comparison pattern IntLargerAffinePattern recognises that one side of
// an inequality is larger than the other whatever the spelling: x + 3 <= y,
// 2·y >= 2·x + 1, y - x >= 4 all say that y is larger than x.
//
// Arithmetic: every product and sum is checked. A value that does not fit
// in int64, or a constant part that is infinite or undefined in the
// saturated encoding, makes the decomposition fail rather than wrap
// around: a wrapped coefficient would state a false relation.
#pragma once

#include <cstdint>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// x matched by `base`, seen through any chain of one-operand sums, scalar
// sums and products.
class IntAffinePattern : public PPattern {
public:
  explicit IntAffinePattern(const PAndPattern& base);

  // a and b are in-out. On success the node is a'·x + b' with (a', b')
  // their values composed with this node's chain of wrappers, x the node
  // `base` matched; captures bound on the way stay. On failure a, b and the
  // context are as on entry.
  bool matchAffine(const PNode& node, PMatcherContext& context, std::int64_t& a, std::int64_t& b) const;
  // matchAffine from (1, 0) succeeds with a non-zero slope.
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const PPatternPtr& base() const noexcept { return base_; }

private:
  PPatternPtr base_;
};

// Which sign the coefficient of x must have in a difference.
enum class DiffSign : std::int32_t { Positive = 0, Negative = 1, Either = 2 };

// A two-operand sum or scalar sum that is a·(x - y) + c, x matched by
// `first` and y by `second` (either operand order).
class IntDiffPattern : public PPattern {
public:
  IntDiffPattern(const PAndPattern& x, const PAndPattern& y, DiffSign signMode);

  // On success `a` holds the common coefficient, and the captures of the
  // successful orientation stay. On failure the context is as on entry.
  bool matchDiff(const PNode& node, PMatcherContext& context, std::int64_t& a) const;
  bool match(const PNode& node, PMatcherContext& context) const override;
  // An integer sum or scalar sum exists and both sides can occur.
  bool canOccur(const PDagTypeCounts& counts) const override;
  const IntAffinePattern& first() const noexcept { return first_; }
  const IntAffinePattern& second() const noexcept { return second_; }
  DiffSign signMode() const noexcept { return signMode_; }

private:
  IntAffinePattern first_;
  IntAffinePattern second_;
  DiffSign signMode_;
};

// An inequality stating that a node matched by x is larger than a node
// matched by y, either as two affine sides with the same slope or as a
// difference compared with an integer constant. Neither x nor y is ever
// matched by a constant node.
class IntLargerAffinePattern : public PPattern {
public:
  // lhs·x + b1 against rhs·y + b2 with equal slopes.
  class AffineCmpPattern : public PPattern {
  public:
    AffineCmpPattern(IntAffinePattern lhs, IntAffinePattern rhs) : lhs_(std::move(lhs)), rhs_(std::move(rhs)) {}
    bool match(const PNode& node, PMatcherContext& context) const override;
    bool canOccur(const PDagTypeCounts& counts) const override;

  private:
    IntAffinePattern lhs_;
    IntAffinePattern rhs_;
  };

  // a·(x - y) + c against an integer constant; only the direction counts.
  class DiffCmpPattern : public PPattern {
  public:
    DiffCmpPattern(IntDiffPattern positiveDiff, IntDiffPattern negativeDiff)
        : positiveDiff_(std::move(positiveDiff)), negativeDiff_(std::move(negativeDiff)) {}
    bool match(const PNode& node, PMatcherContext& context) const override;
    bool canOccur(const PDagTypeCounts& counts) const override;

  private:
    IntDiffPattern positiveDiff_;
    IntDiffPattern negativeDiff_;
  };

  IntLargerAffinePattern(const PAndPattern& x, const PAndPattern& y);

  bool match(const PNode& node, PMatcherContext& context) const override { return inner_->match(node, context); }
  bool canOccur(const PDagTypeCounts& counts) const override { return inner_->canOccur(counts); }

private:
  // The affine comparison, then the difference comparison.
  PPatternPtr inner_;
};

// The decomposition of `node` relative to the node `target` through
// one-operand wrappers; a and b in-out as for IntAffinePattern::matchAffine
// (unchanged on failure).
bool affineOf(PNode node, PNode target, std::int64_t& a, std::int64_t& b);

// For a sum or scalar sum with two operands: node = a·(x - y) + c, the
// operands decomposing against x and y in either order. a may come out 0
// when the coefficients are 0; callers test it. False on any other type,
// on a failed decomposition, unequal opposite slopes or an overflow.
bool matchDifference(PNode node, PNode x, PNode y, std::int64_t& a, std::int64_t& c);

// The integers an integer constant side (a constant, or a sum, scalar sum
// or product without operands) stands for, in the saturating encoding: its
// value, unless it is a constant node whose value lies from 2^53 to 2^63
// in magnitude, the double nearest to an integer no double may hold (2^63
// for those just below it): there the integers of its bounds, which
// enclose the model's own (a value past 2^63 reads as an infinity). A rule that reads a relation off
// such a side takes the weaker relation of the two ends. [1, -1] when the
// bounds are empty.
Int64Interval intConstantSideRange(PNode side);

}  // namespace vorlan
