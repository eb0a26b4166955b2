// Affine and difference patterns in double precision: a node equal to
// a·x + b around a sub-pattern x, a two-operand sum equal to a·(x - y) + b,
// and the non-strict comparisons stating x - y >= constant.
//
// Only three node types carry the structure: sum (operands plus the
// constant part), scalar_sum (coefficient i times operand i, plus the
// constant part) and product (operands times the constant factor). A node
// of one of them with exactly one operand wraps that operand affinely:
// product gives K·o, scalar_sum c0·o + K, sum o + K. A two-operand sum is
// never unwrapped (x + z is no affine image of x, even for a constant z).
//
// Unlike the integer family (AffinePatterns.h), factors and constants may
// be any doubles: the windows and overlaps these patterns serve are read
// in floats. A failed match leaves the context as it was on entry.
#pragma once

#include <cstdint>

#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// x matched by `inner`, seen through any chain of one-operand sums, scalar
// sums and products.
class AffinePattern : public PPattern {
public:
  explicit AffinePattern(const PAndPattern& inner);

  // a and b are accumulators (callers pass 1 and 0): on success the node
  // is a'·x + b' with (a', b') their values composed with the node's chain
  // of wrappers, x the node `inner` matched. When `inner` matches the node
  // itself no unwrapping is tried. On failure a, b and the context are as
  // on entry.
  bool matchAffine(const PNode& node, PMatcherContext& context, double& a, double& b) const;
  // matchAffine from (1, 0) succeeds with a non-zero factor.
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;

private:
  PPatternPtr inner_;
};

// A two-operand sum or scalar sum equal to a·(x - y) + constant, x matched
// by `first` and y by `second` in either operand order. Orientation 0
// requires a > 0, 1 requires a < 0, 2 accepts either; any other value
// never matches.
class DiffPattern : public PPattern {
public:
  DiffPattern(AffinePattern first, AffinePattern second, std::int32_t orientation);

  bool matchDifference(const PNode& node, PMatcherContext& context, double& a) const;
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;

private:
  AffinePattern first_;
  AffinePattern second_;
  std::int32_t orientation_;
};

// A non-strict comparison (geq, leq, double_geq, double_leq) stating that
// the node matched by `larger` is at least the node matched by `smaller`
// plus a constant: two affine sides with the same factor, or a difference
// of them against a constant. Neither side is ever a constant node.
class LargerAffinePattern : public PPattern {
public:
  // a·x + b1 against a·y + b2.
  class AffineCmpPattern : public PPattern {
  public:
    AffineCmpPattern(AffinePattern first, AffinePattern second);
    bool match(const PNode& node, PMatcherContext& context) const override;
    bool canOccur(const PDagTypeCounts& counts) const override;

  private:
    AffinePattern first_;
    AffinePattern second_;
  };

  // a·(x - y) + b against a constant-like node.
  class DiffCmpPattern : public PPattern {
  public:
    DiffCmpPattern(DiffPattern positive, DiffPattern negative);
    bool match(const PNode& node, PMatcherContext& context) const override;
    bool canOccur(const PDagTypeCounts& counts) const override;

  private:
    DiffPattern positive_;
    DiffPattern negative_;
  };

  LargerAffinePattern(const PAndPattern& larger, const PAndPattern& smaller);

  bool match(const PNode& node, PMatcherContext& context) const override { return inner_->match(node, context); }
  bool canOccur(const PDagTypeCounts& counts) const override { return inner_->canOccur(counts); }

private:
  // The affine comparison, then the difference comparison.
  PPatternPtr inner_;
};

// A constant node, or a product, scalar_sum or sum without operands.
bool isConstantLike(const PNode& node);
// node = a·target + b through one-operand wrappers; a and b accumulators
// as for AffinePattern::matchAffine (unchanged on failure).
bool floatAffineOf(const PNode& node, const PNode& target, double& a, double& b);
// For a sum or scalar sum with two operands: node = a·(x - y) + b, the
// operands decomposing against x and y in either order.
bool floatDifferenceOf(const PNode& node, const PNode& x, const PNode& y, double& a, double& b);

}  // namespace vorlan
