#include "presolve/patterns/AffineBoundPatterns.h"

#include <algorithm>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan {

namespace affine_bounds {

bool isComparisonKind(NodeKind k) noexcept {
  return k == kind::kGeq || k == kind::kGt || k == kind::kLeq || k == kind::kLt || k == kind::kDoubleGeq ||
         k == kind::kDoubleGt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

bool isGreaterKind(NodeKind k) noexcept {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}

bool isStrictKind(NodeKind k) noexcept {
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

bool isWrapperKind(NodeKind k) noexcept { return k == kind::kSum || k == kind::kScalarSum || k == kind::kProduct; }

// floor(n / d) and ceil(n / d) for d != 0, exact on 128 bits.
__int128 floorDiv(__int128 n, __int128 d) noexcept {
  __int128 q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return q;
}
__int128 ceilDiv(__int128 n, __int128 d) noexcept {
  __int128 q = n / d;
  if ((n % d != 0) && ((n < 0) == (d < 0))) ++q;
  return q;
}

bool isFinite(__int128 v) noexcept { return v > kIntMinusInfinity && v < kIntPlusInfinity; }

// The bound of x that a·x + b against the constant k implies (see
// affineComparisonBound); false when it lies outside the finite integers.
bool boundFromConstant(NodeKind comparison, bool lower, std::int64_t a, std::int64_t b, std::int64_t k,
                       std::int64_t& bound) noexcept {
  if (k == kIntUndefined) {
    bound = kIntUndefined;
    return true;
  }
  if (k == kIntPlusInfinity || k == kIntMinusInfinity) {
    // b is finite (the decomposition refuses infinite parts): d is K, and
    // the quotient the infinity of the sign of K·a; +-1 keeps it.
    bound = (k > 0) == (a > 0) ? kIntPlusInfinity : kIntMinusInfinity;
    return true;
  }
  const __int128 d = static_cast<__int128>(k) - static_cast<__int128>(b);
  const bool strict = isStrictKind(comparison);
  __int128 q = 0;
  if (lower) {
    q = strict ? floorDiv(d, a) + 1 : ceilDiv(d, a);
  } else {
    q = strict ? ceilDiv(d, a) - 1 : floorDiv(d, a);
  }
  if (!isFinite(q)) return false;
  bound = static_cast<std::int64_t>(q);
  return true;
}

}  // namespace affine_bounds

bool isIntConstantSide(PNode node) noexcept {
  if (node.isEmpty()) return false;
  const SubValueType s = node.subValueType();
  if (s != subvalue::kBool && s != subvalue::kInt) return false;
  const NodeKind k = node.type();
  return k == kind::kConstant || (affine_bounds::isWrapperKind(k) && node.operandCount() == 0);
}

bool boundsFromBelow(NodeKind comparison, std::uint32_t affineSide, std::int64_t a) noexcept {
  const bool greater = affine_bounds::isGreaterKind(comparison);
  // a·x + b >= K with a > 0, K >= a·x + b with a < 0, ... all say x >= .
  return (greater == (affineSide == 0)) == (a > 0);
}

bool IntBoundsAffinePattern::match(const PNode& node, PMatcherContext& context) const {
  if (!affine_bounds::isComparisonKind(node.type()) || node.operandCount() != 2) return false;
  const PMatcherContext saved = context;
  for (std::uint32_t i = 0; i < 2; ++i) {
    if (!isIntConstantSide(node.operand(1 - i))) continue;
    std::int64_t a = 1;
    std::int64_t b = 0;
    if (!affine_.matchAffine(node.operand(i), context, a, b) || a == 0) {
      context = saved;
      continue;
    }
    if (boundsFromBelow(node.type(), i, a) == lower_) return true;
    context = saved;
  }
  return false;
}

bool IntBoundsAffinePattern::canOccur(const PDagTypeCounts& counts) const {
  if (!typeInequality.canOccur(counts)) return false;
  const bool constants = counts.typeCount(kind::kConstant) != 0 ||
                         counts.typeKeyCount(typeKeyOf(kind::kSum, subvalue::kInt)) != 0 ||
                         counts.typeKeyCount(typeKeyOf(kind::kProduct, subvalue::kInt)) != 0 ||
                         counts.typeKeyCount(typeKeyOf(kind::kScalarSum, subvalue::kInt)) != 0;
  return constants && affine_.canOccur(counts);
}

bool affineComparisonBound(PNode comparison, bool lower, PNode x, std::int64_t& bound) {
  using namespace affine_bounds;
  if (comparison.isEmpty() || x.isEmpty() || !isComparisonKind(comparison.type()) ||
      comparison.operandCount() != 2)
    return false;
  for (std::uint32_t i = 0; i < 2; ++i) {
    const PNode constant = comparison.operand(1 - i);
    if (!isIntConstantSide(constant)) continue;
    std::int64_t a = 1;
    std::int64_t b = 0;
    if (!affineOf(comparison.operand(i), x, a, b) || a == 0) continue;
    if (boundsFromBelow(comparison.type(), i, a) != lower) return false;
    // A constant known as a range of integers (past 2^53) bounds x by the
    // weaker of its two ends' bounds: the quotient is monotone in K.
    const Int64Interval range = intConstantSideRange(constant);
    if (range.isEmpty()) return false;
    std::int64_t atLo = 0;
    std::int64_t atHi = 0;
    if (!boundFromConstant(comparison.type(), lower, a, b, range.lo, atLo) ||
        !boundFromConstant(comparison.type(), lower, a, b, range.hi, atHi))
      return false;
    bound = lower ? std::min(atLo, atHi) : std::max(atLo, atHi);
    return true;
  }
  return false;
}

}  // namespace vorlan
