/*
 * Finds constraints on the presolve graph that make the items of a collection overlap by at least
 * some amount m, and reads m. detectOverlapConstraints builds its patterns bottom-up into two
 * rules, one for affine comparisons and one for a guarded sum against a constant, then runs the
 * matcher. The rules pass nodes to their callbacks through numbered capture slots, which recordOf
 * copies into the result. The first rule takes m from overlapBoundOf, the second from the
 * constants of the sum and the bound.
 */
#include "localsearch/collections/patterns/OverlapConstraints.h"

#include "localsearch/collections/patterns/FloatAffinePatterns.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace overlap_constraints_detail {

PTypePattern kinds(std::vector<NodeKind> k) { return PTypePattern(std::move(k)); }

std::int32_t slotIndex(const PMatcherContext& context, std::size_t slot) {
  const PNode n = context.capture(slot);
  return n.isEmpty() ? 0 : static_cast<std::int32_t>(n.index);
}

// Slots 1 to 5 must keep the meaning given where the patterns are built: collection, start
// function, end function, maximum term, minimum term.
OverlapConstraint recordOf(const PMatcherContext& context, double m) {
  OverlapConstraint r;
  r.collection = slotIndex(context, 1);
  r.startFunction = slotIndex(context, 2);
  r.endFunction = slotIndex(context, 3);
  r.maxNode = slotIndex(context, 4);
  r.minNode = slotIndex(context, 5);
  r.minOverlap = m;
  return r;
}

bool isOrderComparison(NodeKind k) {
  return k == kind::kGeq || k == kind::kGt || k == kind::kLeq || k == kind::kLt || k == kind::kDoubleGeq ||
         k == kind::kDoubleGt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

bool isGreaterSide(NodeKind k) {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}

}  // namespace overlap_constraints_detail

// m is 0 on every false return. A strict comparison gives the same m as its non-strict form, a
// bound it still implies.
bool overlapBoundOf(const PNode& root, const PNode& x, const PNode& y, double& m) {
  namespace d = overlap_constraints_detail;
  m = 0;
  if (!d::isOrderComparison(root.type()) || root.operandCount() != 2) return false;
  const bool g = d::isGreaterSide(root.type());
  std::int32_t j = -1;
  for (std::uint32_t i = 0; i < 2 && j < 0; ++i) {
    if (isConstantLike(root.operand(i))) j = static_cast<std::int32_t>(i);
  }
  // One side is constant, so the other must have the form a(x - y) + b. For 2x - 2y + 1 >= 7, a =
  // 2 and b = 1 give m = (7 - 1) / 2 = 3.
  if (j >= 0) {
    const PNode diff = root.operand(static_cast<std::uint32_t>(1 - j));
    double a = 1, b = 0;
    if (!floatDifferenceOf(diff, x, y, a, b) || a == 0) return false;
    const bool onRight = j == 0;  // the constant on the left
    // Dividing by a negative a turns the comparison round, so the difference must be on the
    // greater side when a is positive and on the smaller side when it is negative: y - x <= 4 has
    // a = -1 and gives m = -4.
    if ((onRight != g) != (a > 0)) return false;
    m = (root.operand(static_cast<std::uint32_t>(j)).value() - b) / a;
    return true;
  }
  // With no constant side, x and y must stand on opposite sides, each in affine form. For 2x + 1
  // >= 2y + 5 the result is m = (5 - 1) / 2 = 2.
  double ax = 1, bx = 0, ay = 1, by = 0;
  bool s = false;
  if (floatAffineOf(root.operand(0), x, ax, bx) && ax != 0) {
    if (!floatAffineOf(root.operand(1), y, ay, by) || ay == 0) return false;
  } else {
    // The failed attempt may have written to ax and bx, so both are reset before x is sought on
    // the right.
    ax = 1;
    bx = 0;
    if (!floatAffineOf(root.operand(1), x, ax, bx) || ax == 0) return false;
    if (!floatAffineOf(root.operand(0), y, ay, by) || ay == 0) return false;
    s = true;
  }
  // Unequal factors cannot be turned into a bound on x - y alone. s tells that x is on the right,
  // so the second test again ties the side of x to the sign of its factor.
  if (ax != ay || (s != g) != (ax > 0)) return false;
  m = (by - bx) / ax;
  return true;
}

std::vector<OverlapConstraint> detectOverlapConstraints(PDag& graph) {
  namespace d = overlap_constraints_detail;
  using d::kinds;
  std::vector<OverlapConstraint> out;
  const PAndPattern collection(kinds({kind::kList, kind::kSet}), PSubMatchFilter(1));
  const PAndPattern count(kinds({kind::kCount}), PChildrenPattern(collection));
  const PNodeIntConstantPattern zero(0);
  const PNodeIntConstantPattern one(1);
  const POrPattern positive(PAndPattern(kinds({kind::kGt, kind::kDoubleGt}), PChildrenPattern(count, zero)),
                            PAndPattern(kinds({kind::kLt, kind::kDoubleLt}), PChildrenPattern(zero, count)));
  const PAndPattern nonZero(kinds({kind::kNeq, kind::kDoubleNeq}),
                            POrPattern(PChildrenPattern(count, zero), PChildrenPattern(zero, count)));
  const POrPattern atLeastOne(PAndPattern(kinds({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(count, one)),
                              PAndPattern(kinds({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(one, count)));
  const POrPattern nonEmptyTest(POrPattern(positive, nonZero), atLeastOne);
  const POrPattern nonEmpty(POrPattern(nonEmptyTest, PAndPattern(kinds({kind::kAnd}), PChildrenPattern(nonEmptyTest))),
                            PAndPattern(kinds({kind::kOr}), PChildrenPattern(nonEmptyTest)));
  const std::vector<NodeKind> functionKinds{kind::kFunction, kind::kArrayFunction, kind::kIntervalFunction};
  const PAndPattern startFunction(kinds(functionKinds), PSubMatchFilter(2));
  const PAndPattern endFunction(kinds(functionKinds), PSubMatchFilter(3));
  const PAndPattern maxTerm(PAndPattern(kinds({kind::kFunMax}), PChildrenPattern(collection, startFunction)),
                            PSubMatchFilter(4));
  const PAndPattern minTerm(PAndPattern(kinds({kind::kFunMin}), PChildrenPattern(collection, endFunction)),
                            PSubMatchFilter(5));
  const LargerAffinePattern overlapComparison(minTerm, maxTerm);
  // Without this condition, a comparison whose truth value is merely used elsewhere would be
  // recorded as if it had to hold.
  const POrPattern activeConstraint(
      PAndPattern(PTrueFilter(), PConstraintPattern()),
      PAndPattern(PAndPattern(PTrueFilter(), PBoundsPattern<std::int64_t>(1, 1)), PNonFailablePattern()));
  // Slot 7 marks the maximum minus minimum form and slot 8 the reverse; the callback of rule2
  // picks its formula by which of them is bound.
  const PAndPattern spanSum(
      PAndPattern(PSubMatchFilter(7), kinds({kind::kScalarSum})),
      POrPattern(PAndPattern(PCoeffPattern<double>({1, -1}), PChildrenPattern(maxTerm, minTerm)),
                 PAndPattern(PCoeffPattern<double>({-1, 1}), PChildrenPattern(minTerm, maxTerm))));
  const PAndPattern gapSum(
      PAndPattern(PSubMatchFilter(8), kinds({kind::kScalarSum})),
      POrPattern(PAndPattern(PCoeffPattern<double>({-1, 1}), PChildrenPattern(maxTerm, minTerm)),
                 PAndPattern(PCoeffPattern<double>({1, -1}), PChildrenPattern(minTerm, maxTerm))));
  // The else branch is left open here, whereas the if form in rule1 wants the constant 1 there.
  const PAndPattern guardedSpan(kinds({kind::kIf}), PChildrenPattern(nonEmpty, spanSum, PTrueFilter()));
  const PAndPattern guardedGap(kinds({kind::kIf}), PChildrenPattern(nonEmpty, gapSum, PTrueFilter()));
  const PAndPattern bound(kinds({kind::kConstant}), PSubMatchFilter(6));
  const PAndPattern rule1(
      POrPattern(PAndPattern(kinds({kind::kIf}), PChildrenPattern(nonEmpty, overlapComparison, one)),
                 overlapComparison),
      activeConstraint);
  const PAndPattern rule2(
      POrPattern(POrPattern(PAndPattern(kinds({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(guardedSpan, bound)),
                            PAndPattern(kinds({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(bound, guardedSpan))),
                 POrPattern(PAndPattern(kinds({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(guardedGap, bound)),
                            PAndPattern(kinds({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(bound, guardedGap)))),
      activeConstraint);
  PMatcher matcher(graph);
  matcher.addRule(rule1, [&out](const PMatcherContext& c) {
    // In the if form the comparison is the then-branch.
    const PNode comparison = c.root.type() == kind::kIf ? c.root.operand(1) : c.root;
    double m = 0;
    if (!overlapBoundOf(comparison, c.capture(5), c.capture(4), m)) m = 0;
    out.push_back(d::recordOf(c, m));
  });
  matcher.addRule(rule2, [&out](const PMatcherContext& c) {
    double m = 0;
    if (c.isBound(7)) {
      // max - min + K <= B means min - max >= K - B: with K = 10 and B = 4, m is 6.
      m = c.capture(7).value() - c.capture(6).value();
    } else if (c.isBound(8)) {
      // min - max + K >= B means m = B - K: with K = 2 and B = 5, m is 3.
      m = c.capture(6).value() - c.capture(8).value();
    }
    out.push_back(d::recordOf(c, m));
  });
  matcher.matchAll();
  return out;
}

}  // namespace vorlan
