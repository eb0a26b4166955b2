// Affine decomposition through one-operand wrappers, differences of two
// affine sides, and the comparison patterns built on them.
//
// The recursion composes from the inside out: the innermost level (the
// node matched as x) leaves (a, b) as given, and each wrapper on the way
// back applies its own map. Every level saves what it changes (slope,
// offset, captures) so that a failure further up, an overflow included,
// hands the caller back exactly what it passed in.
#include "presolve/patterns/AffinePatterns.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {
namespace {

constexpr std::int64_t kPlusInf = std::numeric_limits<std::int64_t>::max();

// The saturated encoding keeps INT64_MAX, -INT64_MAX and INT64_MIN for
// +inf, -inf and undefined; none of them is a number to compute with.
bool isFiniteInt(std::int64_t v) { return v != kPlusInf && v != -kPlusInf && v != std::numeric_limits<std::int64_t>::min(); }

// x as an integer to compute with: false unless x is a whole number that
// int64 holds, so that 1.5 or 0.5 is refused rather than truncated.
bool exactIntOf(double x, std::int64_t& v) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!(x > -kTwoTo63 && x < kTwoTo63) || x != std::trunc(x)) return false;
  v = static_cast<std::int64_t>(x);
  return isFiniteInt(v);
}
bool exactValueOf(PNode node, std::int64_t& v) { return exactIntOf(node.value(), v); }
bool exactCoefficientOf(PNode node, std::uint32_t i, std::int64_t& k) {
  return i < node.coefficientCount() && exactIntOf(node.coefficient(i), k);
}

// r = x·y, false when it does not fit.
bool mulChecked(std::int64_t x, std::int64_t y, std::int64_t& r) { return !__builtin_mul_overflow(x, y, &r); }
bool addChecked(std::int64_t x, std::int64_t y, std::int64_t& r) { return !__builtin_add_overflow(x, y, &r); }

// The map of a one-operand wrapper applied to the decomposition of its
// operand: sum adds v, scalar_sum scales by coefficient 0 and adds v,
// product scales by v. False on another type, when v or the coefficient is
// not a whole number, or when a value does not fit; (a, b) are written only
// on success.
bool applyWrapper(PNode node, std::int64_t& a, std::int64_t& b) {
  std::int64_t v = 0;
  if (!exactValueOf(node, v)) return false;
  std::int64_t na = a;
  std::int64_t nb = b;
  switch (node.type()) {
  case kind::kSum:
    if (!addChecked(b, v, nb)) return false;
    break;
  case kind::kScalarSum: {
    std::int64_t k = 0;
    if (!exactCoefficientOf(node, 0, k)) return false;
    if (!mulChecked(a, k, na) || !mulChecked(b, k, nb) || !addChecked(nb, v, nb)) return false;
    break;
  }
  case kind::kProduct:
    if (!mulChecked(a, v, na) || !mulChecked(b, v, nb)) return false;
    break;
  default:
    return false;
  }
  a = na;
  b = nb;
  return true;
}

bool isWrapperType(NodeKind t) { return t == kind::kSum || t == kind::kScalarSum || t == kind::kProduct; }

bool isGreater(NodeKind t) {
  return t == kind::kGeq || t == kind::kGt || t == kind::kDoubleGeq || t == kind::kDoubleGt;
}

// x is on the larger side: operand `xSide` of the comparison carries x with
// slope a.
bool xIsLarger(NodeKind comparison, std::uint32_t xSide, std::int64_t a) {
  return (isGreater(comparison) == (xSide == 0)) == (a > 0);
}

// An integer constant in form: a constant node, or a wrapper kind without
// operands (its constant part alone).
bool isIntConstantLike(PNode node) {
  const SubValueType s = node.subValueType();
  if (s != subvalue::kBool && s != subvalue::kInt) return false;
  const NodeKind t = node.type();
  return t == kind::kConstant || (isWrapperType(t) && node.operandCount() == 0);
}

bool hasIntConstantLikeNodes(const PDagTypeCounts& counts) {
  return counts.typeKeyCount(typeKeyOf(kind::kConstant, subvalue::kBool)) != 0 ||
         counts.typeKeyCount(typeKeyOf(kind::kConstant, subvalue::kInt)) != 0 ||
         counts.typeKeyCount(typeKeyOf(kind::kSum, subvalue::kInt)) != 0 ||
         counts.typeKeyCount(typeKeyOf(kind::kProduct, subvalue::kInt)) != 0 ||
         counts.typeKeyCount(typeKeyOf(kind::kScalarSum, subvalue::kInt)) != 0;
}

}  // namespace

// --- IntAffinePattern ---

IntAffinePattern::IntAffinePattern(const PAndPattern& base) : base_(copyPattern(base)) {}

bool IntAffinePattern::matchAffine(const PNode& node, PMatcherContext& context, std::int64_t& a,
                                   std::int64_t& b) const {
  const PMatcherContext saved = context;
  if (base_->match(node, context)) return true;
  context = saved;
  if (node.operandCount() != 1 || !isWrapperType(node.type())) return false;
  std::int64_t na = a;
  std::int64_t nb = b;
  if (!matchAffine(node.operand(0), context, na, nb)) return false;
  if (!applyWrapper(node, na, nb)) {
    context = saved;
    return false;
  }
  a = na;
  b = nb;
  return true;
}

bool IntAffinePattern::match(const PNode& node, PMatcherContext& context) const {
  std::int64_t a = 1;
  std::int64_t b = 0;
  return matchAffine(node, context, a, b) && a != 0;
}

bool IntAffinePattern::canOccur(const PDagTypeCounts& counts) const { return base_->canOccur(counts); }

// --- IntDiffPattern ---

IntDiffPattern::IntDiffPattern(const PAndPattern& x, const PAndPattern& y, DiffSign signMode)
    : first_(x), second_(y), signMode_(signMode) {}

bool IntDiffPattern::matchDiff(const PNode& node, PMatcherContext& context, std::int64_t& a) const {
  const NodeKind t = node.type();
  if ((t != kind::kScalarSum && t != kind::kSum) || node.operandCount() != 2) return false;
  a = 1;
  const PMatcherContext saved = context;
  for (std::uint32_t e = 0; e < 2; ++e) {
    std::int64_t a1 = 1, b1 = 0, a2 = 1, b2 = 0, sum = 0;
    bool ok = first_.matchAffine(node.operand(e), context, a1, b1) && a1 != 0 &&
              second_.matchAffine(node.operand(1 - e), context, a2, b2) && a2 != 0;
    if (ok && t == kind::kScalarSum) {
      std::int64_t k1 = 0;
      std::int64_t k2 = 0;
      ok = exactCoefficientOf(node, e, k1) && exactCoefficientOf(node, 1 - e, k2) && mulChecked(a1, k1, a1) &&
           mulChecked(a2, k2, a2);
    }
    ok = ok && (signMode_ != DiffSign::Positive || a1 > 0) && (signMode_ != DiffSign::Negative || a1 < 0);
    if (ok && addChecked(a1, a2, sum) && sum == 0) {
      a = a1;
      return true;
    }
    context = saved;
  }
  return false;
}

bool IntDiffPattern::match(const PNode& node, PMatcherContext& context) const {
  std::int64_t a = 1;
  return matchDiff(node, context, a);
}

bool IntDiffPattern::canOccur(const PDagTypeCounts& counts) const {
  const bool sums = counts.typeKeyCount(typeKeyOf(kind::kSum, subvalue::kInt)) != 0 ||
                    counts.typeKeyCount(typeKeyOf(kind::kScalarSum, subvalue::kInt)) != 0;
  return sums && first_.canOccur(counts) && second_.canOccur(counts);
}

// --- IntLargerAffinePattern ---

bool IntLargerAffinePattern::AffineCmpPattern::match(const PNode& node, PMatcherContext& context) const {
  if (!typeInequality.match(node, context) || node.operandCount() != 2) return false;
  const PMatcherContext saved = context;
  for (std::uint32_t i = 0; i < 2; ++i) {
    std::int64_t a1 = 1, b1 = 0, a2 = 1, b2 = 0;
    if (lhs_.matchAffine(node.operand(i), context, a1, b1) && a1 != 0 &&
        rhs_.matchAffine(node.operand(1 - i), context, a2, b2) && a2 != 0 && a1 == a2 &&
        xIsLarger(node.type(), i, a1))
      return true;
    context = saved;
  }
  return false;
}

bool IntLargerAffinePattern::AffineCmpPattern::canOccur(const PDagTypeCounts& counts) const {
  return typeInequality.canOccur(counts) && lhs_.canOccur(counts) && rhs_.canOccur(counts);
}

bool IntLargerAffinePattern::DiffCmpPattern::match(const PNode& node, PMatcherContext& context) const {
  if (!typeInequality.match(node, context) || node.operandCount() != 2) return false;
  const PMatcherContext saved = context;
  for (std::uint32_t i = 0; i < 2; ++i) {
    if (!isIntConstantLike(node.operand(1 - i))) continue;
    for (const IntDiffPattern* diff : {&positiveDiff_, &negativeDiff_}) {
      std::int64_t a = 1;
      if (diff->matchDiff(node.operand(i), context, a) && a != 0 && xIsLarger(node.type(), i, a)) return true;
      context = saved;
    }
  }
  return false;
}

bool IntLargerAffinePattern::DiffCmpPattern::canOccur(const PDagTypeCounts& counts) const {
  return typeInequality.canOccur(counts) && hasIntConstantLikeNodes(counts) &&
         (positiveDiff_.canOccur(counts) || negativeDiff_.canOccur(counts));
}

IntLargerAffinePattern::IntLargerAffinePattern(const PAndPattern& x, const PAndPattern& y) {
  const auto notConstant = [](const PNode& n) { return n.type() != kind::kConstant; };
  const PAndPattern n{PTrueFilter{}, PLambdaPatternWithoutMatcher<decltype(notConstant)>{notConstant}};
  const PAndPattern xSide(std::vector<PPatternPtr>{copyPattern(n), copyPattern(x)});
  const PAndPattern ySide(std::vector<PPatternPtr>{copyPattern(n), copyPattern(y)});
  const AffineCmpPattern affine{IntAffinePattern{xSide}, IntAffinePattern{ySide}};
  const DiffCmpPattern diff{IntDiffPattern{xSide, ySide, DiffSign::Positive},
                            IntDiffPattern{xSide, ySide, DiffSign::Negative}};
  inner_ = std::make_shared<const POrPattern>(affine, diff);
}

// --- Decomposition against given nodes ---

bool affineOf(PNode node, PNode target, std::int64_t& a, std::int64_t& b) {
  if (node == target) return true;
  if (node.operandCount() != 1 || !isWrapperType(node.type())) return false;
  std::int64_t na = a;
  std::int64_t nb = b;
  if (!affineOf(node.operand(0), target, na, nb) || !applyWrapper(node, na, nb)) return false;
  a = na;
  b = nb;
  return true;
}

bool matchDifference(PNode node, PNode x, PNode y, std::int64_t& a, std::int64_t& c) {
  a = 1;
  c = 0;
  const NodeKind t = node.type();
  if ((t != kind::kScalarSum && t != kind::kSum) || node.operandCount() != 2) return false;
  std::int64_t a1 = 1, b1 = 0, a2 = 1, b2 = 0;
  std::uint32_t xSide = 0;
  if (!(affineOf(node.operand(0), x, a1, b1) && a1 != 0)) {
    a1 = 1;
    b1 = 0;
    xSide = 1;
    if (!affineOf(node.operand(1), x, a1, b1)) return false;
  }
  if (!affineOf(node.operand(1 - xSide), y, a2, b2)) return false;
  if (t == kind::kScalarSum) {
    std::int64_t kx = 0;
    std::int64_t ky = 0;
    if (!exactCoefficientOf(node, xSide, kx) || !exactCoefficientOf(node, 1 - xSide, ky) ||
        !mulChecked(a1, kx, a1) || !mulChecked(b1, kx, b1) || !mulChecked(a2, ky, a2) || !mulChecked(b2, ky, b2))
      return false;
  }
  std::int64_t v = 0;
  std::int64_t sum = 0;
  if (!exactValueOf(node, v) || !addChecked(v, b1, c) || !addChecked(c, b2, c) || !addChecked(a1, a2, sum) || sum != 0) {
    c = 0;
    return false;
  }
  a = a1;
  return true;
}

Int64Interval intConstantSideRange(PNode side) {
  const double v = side.value();
  // The nearest double of an integer is at most 2^63 in magnitude (2^63
  // itself for the integers just below it); a value past that is no
  // integer and reads as an infinity, whatever the bounds say.
  if (side.type() != kind::kConstant || !(std::fabs(v) >= 0x1p53 && std::fabs(v) <= 0x1p63)) {
    const std::int64_t exact = toInt64Saturated(v);
    return {exact, exact};
  }
  return toIntInterval(side.getBounds());
}

}  // namespace vorlan
