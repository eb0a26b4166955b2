/*
 * Recognizes comparisons of an expression with integer constants, and conditions on presence, and
 * reads them into plain data. The pattern builders describe the shapes for the matcher, while
 * comparisonBoundRange and presenceLiteralsOf take a node apart afterwards. A comparison becomes
 * an attribute and the integer range it allows, with the constant of a sum moved into the range by
 * shiftRange. A condition becomes up to two literals, and one that is not there keeps its default
 * state.
 */
#include "scheduling/condenser/bounds/SBoundPatterns.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"

namespace vorlan {

namespace bound_patterns {

// A node of one of `kinds` whose two operands match a and b, in order.
PPatternPtr binaryOf(std::initializer_list<NodeKind> kinds, const PPatternPtr& a, const PPatternPtr& b) {
  return copyPattern(PAndPattern(kindPattern(kinds), PChildrenPattern(std::vector<PPatternPtr>{a, b})));
}

bool isIntValued(PNode node) { return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt; }

bool isIntConstant(PNode node) { return node.type() == kind::kConstant && isIntValued(node); }

bool isUpperBoundKind(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

bool isLowerBoundKind(NodeKind k) {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}

bool isStrictKind(NodeKind k) {
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

// -k in the saturating encoding: the infinities swap, undefined stays.
std::int64_t negated(std::int64_t k) noexcept { return k == kIntUndefined ? kIntUndefined : -k; }

// Gives the canonical empty range both for empty input and for ranges that do not meet.
Int64Interval intersected(Int64Interval a, Int64Interval b) noexcept {
  if (a.isEmpty() || b.isEmpty()) return Int64Interval::empty();
  const Int64Interval r{std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
  return r.isEmpty() ? Int64Interval::empty() : r;
}

}  // namespace bound_patterns

POrPattern boundComparisonPattern(const PPatternPtr& x) {
  using bound_patterns::binaryOf;
  // A sum with x as its only operand is x plus the constant kept in the sum node, so x + 3 <= 10
  // matches as well as x <= 10.
  const PPatternPtr sum = copyPattern(PAndPattern(typeIntSum, PChildrenPattern(std::vector<PPatternPtr>{x})));
  const PPatternPtr xs = copyPattern(POrPattern(std::vector<PPatternPtr>{x, sum}));
  const PPatternPtr c = copyPattern(typeIntConstant);
  const PPatternPtr range = binaryOf({kind::kRange}, c, c);
  // The operands match in order, so each comparison is listed twice, the second time with the
  // mirrored kind: x >= c and c <= x. Membership has one form, with the range first.
  return POrPattern(std::vector<PPatternPtr>{
      binaryOf({kind::kContains}, range, xs),
      binaryOf({kind::kEq, kind::kDoubleEq}, xs, c),
      binaryOf({kind::kEq, kind::kDoubleEq}, c, xs),
      binaryOf({kind::kGeq, kind::kDoubleGeq}, xs, c),
      binaryOf({kind::kLeq, kind::kDoubleLeq}, c, xs),
      binaryOf({kind::kLeq, kind::kDoubleLeq}, xs, c),
      binaryOf({kind::kGeq, kind::kDoubleGeq}, c, xs),
      binaryOf({kind::kGt, kind::kDoubleGt}, xs, c),
      binaryOf({kind::kLt, kind::kDoubleLt}, c, xs),
      binaryOf({kind::kLt, kind::kDoubleLt}, xs, c),
      binaryOf({kind::kGt, kind::kDoubleGt}, c, xs),
  });
}

ComparisonBound comparisonBoundRange(PNode comparison, bool clipToAttribute) {
  using namespace bound_patterns;
  ComparisonBound result;
  if (comparison.isEmpty() || comparison.operandCount() != 2) return result;
  const NodeKind k = comparison.type();
  PNode side;
  Int64Interval r = Int64Interval::empty();
  if (k == kind::kContains) {
    const PNode range = comparison.operand(0);
    if (range.type() != kind::kRange || range.operandCount() != 2) return result;
    if (!isIntConstant(range.operand(0)) || !isIntConstant(range.operand(1))) return result;
    const std::int64_t a = toInt64Saturated(range.operand(0).value());
    const std::int64_t b = toInt64Saturated(range.operand(1).value());
    // range(a, b) holds a to b - 1; b <= a leaves nothing (and keeps b - 1
    // from leaving the integers).
    if (b > a) r = {a, b - 1};
    side = comparison.operand(1);
  } else {
    // The constant may stand on either side. If both operands are constants, the second is taken
    // as the bound and the first as the side.
    const bool constantSecond = isIntConstant(comparison.operand(1));
    const PNode constant = comparison.operand(constantSecond ? 1 : 0);
    side = comparison.operand(constantSecond ? 0 : 1);
    if (!isIntConstant(constant)) return result;
    const std::int64_t c = toInt64Saturated(constant.value());
    if (k == kind::kEq || k == kind::kDoubleEq) {
      r = {c, c};
    } else {
      // On integers a strict bound moves by one: x < 5 allows values up to 4, and x > 5 values
      // from 6.
      const std::int64_t s = isStrictKind(k) ? 1 : 0;
      // With the constant first the direction turns round: c >= x bounds x from above just as x <=
      // c does.
      const bool upper = constantSecond ? isUpperBoundKind(k) : isLowerBoundKind(k);
      if (upper) {
        // The test keeps c - s from passing below the negative infinity. When it fails, r stays
        // empty, since no value lies strictly below that.
        if (c >= kIntMinusInfinity + s) r = {kIntMinusInfinity, c - s};
      } else {
        if (c <= kIntPlusInfinity - s) r = {c + s, kIntPlusInfinity};
      }
    }
  }
  const NodeKind sideKind = side.type();
  const bool sideIsSum = (sideKind == kind::kSum || sideKind == kind::kScalarSum) && isIntValued(side);
  // The constant of the sum moves to the other side with its sign changed: x + 3 <= 10 has offset
  // -3, and the range up to 10 becomes a range up to 7.
  const std::int64_t offset = sideIsSum ? negated(toInt64Saturated(side.value())) : 0;
  if (sideIsSum && !r.isEmpty()) r = shiftRange(r, offset);
  // Only a plain sum of one operand is replaced by that operand. A scalar sum, or a sum of several
  // operands, stays the attribute itself, and its range is still given without the constant.
  const bool operandOfSum = sideKind == kind::kSum && isIntValued(side) && side.operandCount() == 1;
  result.attribute = operandOfSum ? side.operand(0) : side;
  if (clipToAttribute) {
    // The range is one of the side without its constant part; a side that
    // is its own attribute has bounds that include that constant, so they
    // are moved by the same offset before they narrow the range.
    Int64Interval own = toIntInterval(result.attribute.getBounds());
    // For x + y + 3 with bounds [3, 20] the offset is -3, so the bounds become [0, 17] before they
    // are intersected.
    if (sideIsSum && !operandOfSum) own = shiftRange(own, offset);
    r = intersected(r, own);
  }
  result.range = r.isEmpty() ? Int64Interval::empty() : r;
  return result;
}

// Moves both ends by k with saturating addition, so that a large shift stops at the infinities and
// does not overflow. An empty range stays empty.
Int64Interval shiftRange(Int64Interval r, std::int64_t k) noexcept {
  if (r.isEmpty()) return Int64Interval::empty();
  const Int64Interval shifted{saturatingAdd(r.lo, k), saturatingAdd(r.hi, k)};
  return shifted.isEmpty() ? Int64Interval::empty() : shifted;
}

// A literal is the presence of an interval, or the membership of a constant in a list, a set or a
// collection family.
PAndPattern presenceLiteralPattern() {
  return PAndPattern(POrPattern(PAndPattern(typePresence, PChildrenPattern(valueTypeInterval)),
                                PAndPattern(typeContains, PChildrenPattern(typeListOrSet, typeIntConstant)),
                                PAndPattern(typeFamilyContains, PChildrenPattern(typeCollectionFamily, typeIntConstant))));
}

POrPattern presenceConditionPattern() {
  const PAndPattern literal = presenceLiteralPattern();
  // An and with a single operand is accepted too and means the same as its literal alone.
  return POrPattern(literal, PAndPattern(typeAnd, PChildrenPattern(literal)),
                    PAndPattern(typeAnd, PChildrenPattern(literal, literal)));
}

std::pair<SCondenser::Literal, SCondenser::Literal> presenceLiteralsOf(PNode condition) {
  std::pair<SCondenser::Literal, SCondenser::Literal> literals;
  if (condition.isEmpty()) return literals;
  // A condition that is not an and is one literal, and the second keeps its default state.
  if (condition.type() != kind::kAnd) {
    literals.first = SCondenser::literalOf(condition);
    return literals;
  }
  if (condition.operandCount() > 0) literals.first = SCondenser::literalOf(condition.operand(0));
  if (condition.operandCount() > 1) literals.second = SCondenser::literalOf(condition.operand(1));
  return literals;
}

}  // namespace vorlan
