/*
 * Recognizes a·x + b, a·(x - y) + b and the non-strict comparisons built on them. matchAffine
 * descends through one-operand wrappers to the sub-pattern and composes factor and constant on the
 * way back up. DiffPattern applies it to both operands of a sum, and the two comparison patterns
 * check the resulting sign against the direction of the comparison. floatAffineOf and
 * floatDifferenceOf do the same arithmetic for nodes already known and also return the constant. A
 * failed attempt restores the match context before the next one starts.
 */
#include "localsearch/collections/patterns/FloatAffinePatterns.h"

#include <utility>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {

namespace float_affine_patterns_detail {

bool isComparison(NodeKind k) {
  return k == kind::kGeq || k == kind::kLeq || k == kind::kDoubleGeq || k == kind::kDoubleLeq;
}

// left >= right.
bool isGreaterSide(NodeKind k) {
  // The patterns here call this after isComparison, so false then means leq or double_leq.
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}

bool comparisonsOccur(const PDagTypeCounts& counts) {
  return counts.typeCount(kind::kGeq) + counts.typeCount(kind::kLeq) + counts.typeCount(kind::kDoubleGeq) +
             counts.typeCount(kind::kDoubleLeq) >
         0;
}

// The map of a one-operand wrapper applied to (a, b); false on another
// kind.
bool applyWrapper(const PNode& node, double& a, double& b) {
  const double k = node.value();
  switch (node.type()) {
  case kind::kProduct:
    // The constant factor scales the whole operand, so b is multiplied as well as a.
    a = k * a;
    b = k * b;
    return true;
  case kind::kScalarSum: {
    // Without a coefficient the factor becomes 0, which AffinePattern::match then refuses.
    const double c0 = node.coefficientCount() > 0 ? node.coefficient(0) : 0.0;
    a = c0 * a;
    b = k + c0 * b;
    return true;
  }
  case kind::kSum:
    b = k + b;
    return true;
  default:
    return false;
  }
}

bool isWrapper(NodeKind k) { return k == kind::kProduct || k == kind::kScalarSum || k == kind::kSum; }

}  // namespace float_affine_patterns_detail

bool isConstantLike(const PNode& node) {
  const NodeKind k = node.type();
  return k == kind::kConstant || (float_affine_patterns_detail::isWrapper(k) && node.operandCount() == 0);
}

AffinePattern::AffinePattern(const PAndPattern& inner) : inner_(copyPattern(inner)) {}

bool AffinePattern::matchAffine(const PNode& node, PMatcherContext& context, double& a, double& b) const {
  // The inner pattern may bind nodes before it fails, and those bindings must not reach the
  // attempt on the operand.
  const PMatcherContext saved = context;
  if (inner_->match(node, context)) return true;
  context = saved;
  if (node.operandCount() != 1 || !float_affine_patterns_detail::isWrapper(node.type())) return false;
  double na = a;
  double nb = b;
  if (!matchAffine(node.operand(0), context, na, nb)) return false;
  // Wrappers are applied from the innermost outwards. For product 5 over the scalar sum 2·x + 3,
  // (1, 0) becomes (2, 3) and then (10, 15). The result can be ignored because isWrapper has
  // already accepted the kind.
  float_affine_patterns_detail::applyWrapper(node, na, nb);
  a = na;
  b = nb;
  return true;
}

bool AffinePattern::match(const PNode& node, PMatcherContext& context) const {
  const PMatcherContext saved = context;
  double a = 1;
  double b = 0;
  // matchAffine can succeed with factor 0, for instance under a product by 0. The node then no
  // longer depends on x, so the bindings are undone and the match fails.
  if (matchAffine(node, context, a, b) && a != 0) return true;
  context = saved;
  return false;
}

// Wrapper kinds are not counted, since x may stand alone with no wrapper around it.
bool AffinePattern::canOccur(const PDagTypeCounts& counts) const { return inner_->canOccur(counts); }

DiffPattern::DiffPattern(AffinePattern first, AffinePattern second, std::int32_t orientation)
    : first_(std::move(first)), second_(std::move(second)), orientation_(orientation) {}

bool DiffPattern::matchDifference(const PNode& node, PMatcherContext& context, double& a) const {
  const NodeKind k = node.type();
  if ((k != kind::kScalarSum && k != kind::kSum) || node.operandCount() != 2) return false;
  const PMatcherContext saved = context;
  // i is the operand tried as x, the other one being y. If the first order fails on a pattern, the
  // orientation or the factors, the swapped order gets its turn.
  for (std::uint32_t i = 0; i < 2; ++i) {
    double a0 = 1, b0 = 0, a1 = 1, b1 = 0;
    bool ok = first_.matchAffine(node.operand(i), context, a0, b0) && a0 != 0 &&
              second_.matchAffine(node.operand(1 - i), context, a1, b1) && a1 != 0;
    if (ok && k == kind::kScalarSum) {
      // Only a scalar sum has coefficients to fold in. They may flip the sign, so this comes
      // before the orientation test.
      a0 *= node.coefficient(i);
      a1 *= node.coefficient(1 - i);
    }
    if (ok) {
      switch (orientation_) {
      case 0: ok = a0 > 0; break;
      case 1: ok = a0 < 0; break;
      case 2: break;
      default: ok = false;
      }
    }
    // The factors must be exact opposites, with no tolerance: 2·x - 2·y gives a = 2, while 2·x -
    // 3·y is refused. The constants b0 and b1 are not reported.
    if (ok && a0 == -a1) {
      a = a0;
      return true;
    }
    context = saved;
  }
  return false;
}

bool DiffPattern::match(const PNode& node, PMatcherContext& context) const {
  double a = 1;
  return matchDifference(node, context, a);
}

bool DiffPattern::canOccur(const PDagTypeCounts& counts) const {
  return counts.typeCount(kind::kSum) + counts.typeCount(kind::kScalarSum) > 0 && first_.canOccur(counts) &&
         second_.canOccur(counts);
}

LargerAffinePattern::AffineCmpPattern::AffineCmpPattern(AffinePattern first, AffinePattern second)
    : first_(std::move(first)), second_(std::move(second)) {}

bool LargerAffinePattern::AffineCmpPattern::match(const PNode& node, PMatcherContext& context) const {
  namespace d = float_affine_patterns_detail;
  if (!d::isComparison(node.type()) || node.operandCount() != 2) return false;
  const bool g = d::isGreaterSide(node.type());
  const PMatcherContext saved = context;
  for (std::uint32_t i = 0; i < 2; ++i) {
    double a0 = 1, b0 = 0, a1 = 1, b1 = 0;
    const bool ok = first_.matchAffine(node.operand(i), context, a0, b0) && a0 != 0 &&
                    second_.matchAffine(node.operand(1 - i), context, a1, b1) && a1 != 0 && a0 == a1;
    // With x on the left, a positive factor needs a greater-or-equal and a negative one a
    // less-or-equal; with x on the right this is reversed. So 2·x + 1 >= 2·y matches (i = 0, a0 =
    // 2), as does -x <= -y, but x <= y does not.
    if (ok && ((i != 0) != g) == (a0 > 0)) return true;
    context = saved;
  }
  return false;
}

bool LargerAffinePattern::AffineCmpPattern::canOccur(const PDagTypeCounts& counts) const {
  return float_affine_patterns_detail::comparisonsOccur(counts) && first_.canOccur(counts) &&
         second_.canOccur(counts);
}

LargerAffinePattern::DiffCmpPattern::DiffCmpPattern(DiffPattern positive, DiffPattern negative)
    : positive_(std::move(positive)), negative_(std::move(negative)) {}

bool LargerAffinePattern::DiffCmpPattern::match(const PNode& node, PMatcherContext& context) const {
  namespace d = float_affine_patterns_detail;
  if (!d::isComparison(node.type()) || node.operandCount() != 2) return false;
  const bool g = d::isGreaterSide(node.type());
  const PMatcherContext saved = context;
  for (std::uint32_t i = 0; i < 2; ++i) {
    if (!isConstantLike(node.operand(1 - i))) continue;
    for (const DiffPattern* diff : {&positive_, &negative_}) {
      double a = 1;
      // Same sign rule as in AffineCmpPattern, with i the side of the difference. For 3·y - 3·x <=
      // 5 the negative pattern gives a = -3 on the left of a leq, so x - y >= -5/3 and the node
      // matches.
      if (diff->matchDifference(node.operand(i), context, a) && a != 0 && ((i != 0) != g) == (a > 0)) return true;
      // The difference may have matched and only the sign failed, so its bindings have to be
      // removed here.
      context = saved;
    }
  }
  return false;
}

bool LargerAffinePattern::DiffCmpPattern::canOccur(const PDagTypeCounts& counts) const {
  // Sums and products count too, because isConstantLike accepts them when they have no operands.
  const bool constants = counts.typeCount(kind::kConstant) + counts.typeCount(kind::kSum) +
                             counts.typeCount(kind::kProduct) + counts.typeCount(kind::kScalarSum) >
                         0;
  return float_affine_patterns_detail::comparisonsOccur(counts) && constants &&
         (positive_.canOccur(counts) || negative_.canOccur(counts));
}

LargerAffinePattern::LargerAffinePattern(const PAndPattern& larger, const PAndPattern& smaller) {
  // Keeps a broad sub-pattern from taking a constant node as x or y.
  const auto notConstant = [](const PNode& node) { return node.type() != kind::kConstant; };
  const PAndPattern nc{PTrueFilter{}, PLambdaPatternWithoutMatcher<decltype(notConstant)>(notConstant)};
  const AffinePattern x(PAndPattern(nc, larger));
  const AffinePattern y(PAndPattern(nc, smaller));
  // Orientations 0 and 1 together cover both signs of the factor.
  inner_ = copyPattern(POrPattern(AffineCmpPattern(x, y), DiffCmpPattern(DiffPattern(x, y, 0), DiffPattern(x, y, 1))));
}

bool floatAffineOf(const PNode& node, const PNode& target, double& a, double& b) {
  // Reaching the target leaves a and b untouched, so the values passed in are what the wrappers
  // above it transform.
  if (node == target) return true;
  if (node.operandCount() != 1 || !float_affine_patterns_detail::isWrapper(node.type())) return false;
  double na = a;
  double nb = b;
  if (!floatAffineOf(node.operand(0), target, na, nb)) return false;
  float_affine_patterns_detail::applyWrapper(node, na, nb);
  a = na;
  b = nb;
  return true;
}

bool floatDifferenceOf(const PNode& node, const PNode& x, const PNode& y, double& a, double& b) {
  const NodeKind k = node.type();
  if ((k != kind::kScalarSum && k != kind::kSum) || node.operandCount() != 2) return false;
  double ax = 1, bx = 0, ay = 1, by = 0;
  std::uint32_t px = 0;
  if (floatAffineOf(node.operand(0), x, ax, bx) && ax != 0) {
    if (!floatAffineOf(node.operand(1), y, ay, by)) return false;
  } else {
    // The attempt on operand 0 may have succeeded with factor 0 and changed ax and bx, so both
    // start again from (1, 0).
    ax = 1;
    bx = 0;
    px = 1;
    if (!floatAffineOf(node.operand(1), x, ax, bx) || !floatAffineOf(node.operand(0), y, ay, by)) return false;
  }
  if (k == kind::kScalarSum) {
    const double cx = node.coefficient(px);
    const double cy = node.coefficient(1 - px);
    ax *= cx;
    bx *= cx;
    ay *= cy;
    by *= cy;
  }
  if (ax != -ay) return false;
  a = ax;
  // For 2·(x + 1) - 2·y + 5, ax = 2, bx = 2 and ay = -2, so a = 2 and b = 5 + 2 + 0 = 7. Unlike in
  // floatAffineOf, the incoming a and b are not read.
  b = node.value() + bx + by;
  return true;
}

}  // namespace vorlan
