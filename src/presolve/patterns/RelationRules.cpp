// Relation-extraction rules: patterns over the presolve graph whose actions
// append order, equality, size and bound relations to a RelationGraph.
//
// Each rule is built once from the global type patterns and the caller's
// operand pattern; the matcher's kind index then tries it only at nodes of
// its kinds. Actions do no reasoning beyond reading constants and bounds,
// except the affine comparison rule, whose offset comes from
// largerAffineOffset.
//
// Offsets of comparisons are integer quotients rounded towards the weaker
// relation (ceiling for x - y >= q, floor + 1 for x - y > q, whatever the
// signs), computed in the saturating encoding; a quotient that is not a
// finite integer yields no relation, and an integer offset too large for a
// double is rounded down, so no relation ever claims more than follows.
#include "presolve/patterns/RelationRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/RelationGraph.h"
#include "presolve/SaturatedHelpers.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

// --- Building patterns around the caller's shared operand pattern ---

PAndPattern allOf(std::vector<PPatternPtr> children) { return PAndPattern(std::move(children)); }

template <PatternClass P>
PPatternPtr shared(const P& p) {
  return copyPattern(p);
}

// s, then capture into `slot`.
PAndPattern captured(const PPatternPtr& s, std::uint32_t slot) { return allOf({s, shared(PSubMatchFilter(slot))}); }

// A constraint, or a node fixed to 1 that cannot fail.
POrPattern holdsPattern() { return orOf(andNonFailable(fixedToOnePattern()), constraintPattern()); }

// --- Appending relations ---

RelationTerm valueOf(PNode node) { return {RelationTerm::kValue, node}; }
RelationTerm sizeOf(PNode node) { return {RelationTerm::kSize, node}; }

void addInequality(RelationGraph& g, RelationTerm first, double offset, RelationTerm second) {
  if (first.node == second.node) return;
  g.inequalities.push_back({first, second, offset, DifferenceRelation::kLessEq});
}

void addEquality(RelationGraph& g, RelationTerm first, double offset, RelationTerm second) {
  if (first.node == second.node) return;
  g.equalities.push_back({first, second, offset, DifferenceRelation::kEqual});
}

// --- Integer offsets ---

bool isFiniteCode(std::int64_t v) { return v != kIntUndefined && v != kIntMinusInfinity && v != kIntPlusInfinity; }

// p - q in the saturating encoding (undefined when either is).
std::int64_t saturatedSubtract(std::int64_t p, std::int64_t q) { return addIntValues(p, saturatedNegate(q)); }

// ceil(p / a) for a non-zero a, saturated; exact for finite codes.
std::int64_t ceilQuotient(std::int64_t p, std::int64_t a) {
  const std::int64_t q = saturatedQuotient(p, a);
  if (!isFiniteCode(q) || !isFiniteCode(p) || p % a == 0) return q;
  return (p < 0) == (a < 0) ? q + 1 : q;  // truncation went down only when positive
}

// floor(p / a) + 1 for a non-zero a: the least integer above p / a.
std::int64_t aboveQuotient(std::int64_t p, std::int64_t a) {
  const std::int64_t q = saturatedQuotient(p, a);
  if (!isFiniteCode(q) || !isFiniteCode(p)) return q;
  const bool roundedUp = p % a != 0 && (p < 0) != (a < 0);
  return roundedUp ? q : q + 1;  // |q| < INT64_MAX, so q + 1 fits
}

// The largest double not above v (a finite code).
double doubleAtMost(std::int64_t v) {
  constexpr double kTwoPow63 = 9223372036854775808.0;
  double d = static_cast<double>(v);
  if (d >= kTwoPow63 || static_cast<std::int64_t>(d) > v) d = std::nextafter(d, -kTwoPow63);
  return d;
}

// y + k <= x from x - y >= p / a (strict: x - y > p / a).
bool offsetFromQuotient(std::int64_t p, std::int64_t a, bool strict, std::int64_t& k) {
  const std::int64_t q = strict ? aboveQuotient(p, a) : ceilQuotient(p, a);
  if (!isFiniteCode(q)) return false;
  k = q;
  return true;
}

bool isComparison(NodeKind t) {
  switch (t) {
  case kind::kGeq:
  case kind::kGt:
  case kind::kLeq:
  case kind::kLt:
  case kind::kDoubleGeq:
  case kind::kDoubleGt:
  case kind::kDoubleLeq:
  case kind::kDoubleLt:
    return true;
  default:
    return false;
  }
}

bool isGreaterComparison(NodeKind t) {
  return t == kind::kGeq || t == kind::kGt || t == kind::kDoubleGeq || t == kind::kDoubleGt;
}

bool isStrictComparison(NodeKind t) {
  return t == kind::kGt || t == kind::kLt || t == kind::kDoubleGt || t == kind::kDoubleLt;
}

// An integer or boolean constant, or a sum, scalar sum or product without
// operands (its constant part alone).
bool isIntConstantSide(PNode node) {
  const SubValueType s = node.subValueType();
  if (s != subvalue::kBool && s != subvalue::kInt) return false;
  const NodeKind t = node.type();
  if (t == kind::kConstant) return true;
  return (t == kind::kSum || t == kind::kScalarSum || t == kind::kProduct) && node.operandCount() == 0;
}

// cmp(a·(x - y) + c, v) with the constant v on operand `constantSide`.
bool offsetAgainstConstant(PNode n, std::uint32_t constantSide, PNode x, PNode y, std::int64_t& k) {
  std::int64_t a = 0;
  std::int64_t c = 0;
  if (!matchDifference(n.operand(1 - constantSide), x, y, a, c) || a == 0) return false;
  // With the constant first, "v >= diff" bounds the difference from above.
  const bool greater = isGreaterComparison(n.type()) != (constantSide == 0);
  if (greater != (a > 0)) return false;
  // The offset grows or shrinks with v: a constant known as a range of
  // integers gives the weaker of its two ends' offsets.
  const Int64Interval v = intConstantSideRange(n.operand(constantSide));
  if (v.isEmpty()) return false;
  const bool strict = isStrictComparison(n.type());
  std::int64_t atLo = 0;
  std::int64_t atHi = 0;
  if (!offsetFromQuotient(saturatedSubtract(v.lo, c), a, strict, atLo) ||
      !offsetFromQuotient(saturatedSubtract(v.hi, c), a, strict, atHi))
    return false;
  k = std::min(atLo, atHi);
  return true;
}

// cmp(a·x + cx, a·y + cy): op0 read against x and op1 against y, or, when
// op0 is no affine function of x, the other way round.
bool offsetBetweenAffineSides(PNode n, PNode x, PNode y, std::int64_t& k) {
  std::int64_t ax = 1, cx = 0, ay = 1, cy = 0;
  const bool swapped = !(affineOf(n.operand(0), x, ax, cx) && ax != 0);
  if (swapped) {
    ax = 1;
    cx = 0;
    if (!affineOf(n.operand(1), x, ax, cx)) return false;
  }
  if (!affineOf(n.operand(swapped ? 0 : 1), y, ay, cy)) return false;
  if (ax != ay || ax == 0) return false;
  if ((isGreaterComparison(n.type()) != swapped) != (ax > 0)) return false;
  return offsetFromQuotient(saturatedSubtract(cy, cx), ax, isStrictComparison(n.type()), k);
}

// a·(x - y) + c within the bounds of n.
bool offsetFromBounds(PNode n, PNode x, PNode y, std::int64_t& k) {
  std::int64_t a = 0;
  std::int64_t c = 0;
  if (!matchDifference(n, x, y, a, c) || a == 0) return false;
  const DoubleInterval bounds = n.getBounds();
  const bool empty = bounds.isEmpty();
  const std::int64_t b = a < 0 ? (empty ? -1 : toInt64Saturated(bounds.hi)) : (empty ? 1 : toInt64Saturated(bounds.lo));
  if (b == (a < 0 ? kIntPlusInfinity : kIntMinusInfinity)) return false;
  return offsetFromQuotient(saturatedSubtract(b, c), a, false, k);
}

// --- Tolerated comparisons ---

// The model's tolerant comparisons read past the exact ones by their
// window (toleratedComparisonWindow): max(x0, b1) == max(0.75, x2) over
// x0 in [2147483651, 2147483652] and x2 in [2147483648, 2147483649] holds
// at every point, and read as max(x0, b1) = x2 the temporal network
// emptied x2 and the close answered INCONSISTENT.
// The whole units of a difference of integers the window admits, or the
// next unit past the window for other values; -1 where no finite offset
// covers it.
double windowUnits(double window, bool integral) {
  if (!(window < 0x1p62)) return -1.0;
  return integral ? std::floor(window) : std::floor(window) + 1.0;
}

bool isIntegralValue(PNode n) {
  const SubValueType s = n.subValueType();
  return s == subvalue::kBool || s == subvalue::kInt;
}

// --- Rule actions ---

// value(n) <= value(op_i) (min) or value(op_i) <= value(n) (max) for every
// operand, then the bound from the constant part.
void addMinMaxRelations(RelationGraph& g, PNode n, bool isMin) {
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    if (isMin) {
      addInequality(g, valueOf(n), 0.0, valueOf(n.operand(i)));
    } else {
      addInequality(g, valueOf(n.operand(i)), 0.0, valueOf(n));
    }
  }
  const BoundRelation bound{valueOf(n), n.value(), isMin ? BoundRelation::kAtMost : BoundRelation::kAtLeast};
  (isMin ? g.upperBounds : g.lowerBounds).push_back(bound);
}

// size(n) compared with every operand's size: n at most each (intersection)
// or at least each (union).
void addOperandSizeRelations(RelationGraph& g, PNode n, bool nIsSmaller) {
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    if (nIsSmaller) {
      addInequality(g, sizeOf(n), 0.0, sizeOf(n.operand(i)));
    } else {
      addInequality(g, sizeOf(n.operand(i)), 0.0, sizeOf(n));
    }
  }
}

// A range with a fixed start: end - start against its size. Empty bounds
// of the start count as [1, -1].
double negatedRangeStart(PNode range) { return -range.operand(0).getBounds().lo; }

}  // namespace

PPatternPtr operandsOrderedPattern() {
  const auto ordered = [](const PNode& n) {
    if (n.operandCount() < 2) return false;
    const DoubleInterval first = n.operand(0).getBounds();
    const DoubleInterval second = n.operand(1).getBounds();
    return !first.isEmpty() && !second.isEmpty() && first.hi <= second.lo;
  };
  return shared(PLambdaPatternWithoutMatcher<decltype(ordered)>(ordered));
}

PPatternPtr notConstantPattern() {
  const auto notConstant = [](const PNode& n) { return n.type() != kind::kConstant; };
  return shared(PLambdaPatternWithoutMatcher<decltype(notConstant)>(notConstant));
}

bool largerAffineOffset(PNode n, PNode x, PNode y, std::int64_t& k) {
  k = 0;
  if (!isComparison(n.type())) return offsetFromBounds(n, x, y, k);
  if (n.operandCount() != 2) return false;
  for (std::uint32_t side = 0; side < 2; ++side) {
    if (isIntConstantSide(n.operand(side))) return offsetAgainstConstant(n, side, x, y, k);
  }
  return offsetBetweenAffineSides(n, x, y, k);
}

void addEqualityRelationRules(const RelationRuleTarget& target, const PPatternPtr& s) {
  RelationGraph* g = &target.relations;
  // E1: eq(x, y) that holds.
  const PAndPattern equal(orOf(typeEq, typeDoubleEq), PChildrenPattern(std::vector<PPatternPtr>{s, s}));
  target.matcher.addRule(andOf(equal, holdsPattern()), [g](const PMatcherContext& m) {
    const PNode x = m.root.operand(0);
    const PNode y = m.root.operand(1);
    const bool integral = isIntegralValue(x) && isIntegralValue(y);
    const double units = windowUnits(toleratedComparisonWindow(m.root), integral);
    if (units == 0.0) {
      addEquality(*g, valueOf(x), 0.0, valueOf(y));
    } else if (units > 0.0) {
      // |x - y| within the window.
      addInequality(*g, valueOf(x), -units, valueOf(y));
      addInequality(*g, valueOf(y), -units, valueOf(x));
    }
  });
  // E2: n = x + c.
  const POrPattern shifted = orOf(typeSum, PAndPattern(typeScalarSum, PCoeffPattern<double>({1.0})));
  const PAndPattern shift(shifted, PChildrenPattern(std::vector<PPatternPtr>{s}));
  target.matcher.addRule(allOf({shared(shift), s}), [g](const PMatcherContext& m) {
    addEquality(*g, valueOf(m.root.operand(0)), m.root.value(), valueOf(m.root));
  });
}

void addSizeRelationRules(const RelationRuleTarget& target, const PPatternPtr& s) {
  RelationGraph* g = &target.relations;
  // S1: count(c) or length(c) is the size of c.
  const PAndPattern counting(orOf(typeCount, typeLength), PChildrenPattern(PTrueFilter()));
  target.matcher.addRule(allOf({shared(counting), s}), [g](const PMatcherContext& m) {
    addEquality(*g, valueOf(m.root), 0.0, sizeOf(m.root.operand(0)));
  });
  // S2: sort and the array functions keep their first operand's size.
  const PAndPattern sized(orOf(typeSort, typeAnyFunArray), PartialChildrenPattern(PTrueFilter(), PTrueFilter()));
  target.matcher.addRule(andTrueFilter(sized), [g](const PMatcherContext& m) {
    addEquality(*g, sizeOf(m.root), 0.0, sizeOf(m.root.operand(0)));
  });
  // S3: range(lo, b) with lo <= b has the size b - lo.
  const PAndPattern range(typeRange, PChildrenPattern(std::vector<PPatternPtr>{shared(fixedValuePattern()), s}));
  target.matcher.addRule(allOf({shared(andTrueFilter(range)), operandsOrderedPattern()}),
                         [g](const PMatcherContext& m) {
                           addEquality(*g, valueOf(m.root.operand(1)), negatedRangeStart(m.root), sizeOf(m.root));
                         });
}

void addOrderRelationRules(const RelationRuleTarget& target, const PPatternPtr& s) {
  RelationGraph* g = &target.relations;
  const PAllChildrenPattern allOperands(s, 1);
  // O1, O2: min and max against their operands and constant part.
  target.matcher.addRule(allOf({shared(PAndPattern(typeMin, allOperands)), s}),
                         [g](const PMatcherContext& m) { addMinMaxRelations(*g, m.root, true); });
  target.matcher.addRule(allOf({shared(PAndPattern(typeMax, allOperands)), s}),
                         [g](const PMatcherContext& m) { addMinMaxRelations(*g, m.root, false); });
  // O3: contains(range(a, b), x) that holds: a <= x < b.
  const PAndPattern range12(typeRange, PChildrenPattern(captured(s, 1), captured(s, 2)));
  const PAndPattern contains(typeContains, PChildrenPattern(range12, captured(s, 3)));
  target.matcher.addRule(andOf(contains, holdsPattern()), [g](const PMatcherContext& m) {
    addInequality(*g, valueOf(m.capture(1)), 0.0, valueOf(m.capture(3)));
    addInequality(*g, valueOf(m.capture(3)), 1.0, valueOf(m.capture(2)));
  });
  // O4: interval_contains(range(a, b), range(c, d)) that holds:
  // a <= c <= d <= b.
  const PAndPattern range34(typeRange, PChildrenPattern(captured(s, 3), captured(s, 4)));
  const PAndPattern within(typeIntervalContains, PChildrenPattern(range12, range34));
  target.matcher.addRule(andOf(within, holdsPattern()), [g](const PMatcherContext& m) {
    addInequality(*g, valueOf(m.capture(1)), 0.0, valueOf(m.capture(3)));
    addInequality(*g, valueOf(m.capture(3)), 0.0, valueOf(m.capture(4)));
    addInequality(*g, valueOf(m.capture(4)), 0.0, valueOf(m.capture(2)));
  });
  // O5: an affine comparison stating that x is larger than y.
  const PAndPattern scalarInt = allOf({s, shared(PValueTypePattern({NodeValueType::Scalar})),
                                       shared(PSubValueTypePattern({subvalue::kBool, subvalue::kInt}))});
  const IntLargerAffinePattern larger(captured(shared(scalarInt), 1), captured(shared(scalarInt), 2));
  target.matcher.addRule(andOf(PAndPattern(PTrueFilter(), larger), orOf(constraintPattern(), fixedToOnePattern())),
                         [g](const PMatcherContext& m) {
                           const PNode x = m.capture(1);
                           const PNode y = m.capture(2);
                           std::int64_t k = 0;
                           if (!largerAffineOffset(m.root, x, y, k)) return;
                           // Integer sides differ by whole units: the window
                           // lowers the offset by those it admits.
                           const double units = windowUnits(toleratedComparisonWindow(m.root), true);
                           if (units < 0.0) return;
                           if (units > 0.0) k = saturatedSubtract(k, static_cast<std::int64_t>(units));
                           if (!isFiniteCode(k)) return;
                           addInequality(*g, valueOf(y), doubleAtMost(k), valueOf(x));
                         });
}

void addSetRelationRules(const RelationRuleTarget& target, const PPatternPtr& s) {
  RelationGraph* g = &target.relations;
  // T1: distinct values are no more than the operand's elements.
  const PAndPattern distinct(typeDistinct, PartialChildrenPattern(PTrueFilter(), PTrueFilter()));
  target.matcher.addRule(andTrueFilter(distinct), [g](const PMatcherContext& m) {
    addInequality(*g, sizeOf(m.root), 0.0, sizeOf(m.root.operand(0)));
  });
  // T2: range(lo, b) has at least b - lo elements (none when empty).
  const PAndPattern range(typeRange, PChildrenPattern(std::vector<PPatternPtr>{shared(fixedValuePattern()), s}));
  target.matcher.addRule(andTrueFilter(range), [g](const PMatcherContext& m) {
    addInequality(*g, valueOf(m.root.operand(1)), negatedRangeStart(m.root), sizeOf(m.root));
  });
  // T3, T4: intersections are no larger, unions and hulls no smaller than
  // each operand.
  const PAllChildrenPattern anyOperands(shared(PTrueFilter()), 1);
  const PAndPattern narrowing(orOf(typeIntersection, typeIntervalIntersection), anyOperands);
  target.matcher.addRule(andTrueFilter(narrowing),
                         [g](const PMatcherContext& m) { addOperandSizeRelations(*g, m.root, true); });
  const PAndPattern widening(orOf(typeUnion, typeHull), anyOperands);
  target.matcher.addRule(andTrueFilter(widening),
                         [g](const PMatcherContext& m) { addOperandSizeRelations(*g, m.root, false); });
}

}  // namespace vorlan
