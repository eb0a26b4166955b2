// Disjoint pairs: the recognisers of "A and B do not overlap" written as a
// disjunction of two opposite precedences, plain or conditioned by the
// resources the two items are assigned to, and the node that builds the
// engine disjunction.
#include "scheduling/condenser/precedences/SDisjointPairs.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "core/TraceContext.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeList.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/condenser/SAttributeSums.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace disjoint_pairs {

// {p} for slot -1, else {p, capture in slot}.
template <PatternClass P>
PAndPattern captured(const P& p, std::int32_t slot) {
  if (slot < 0) return PAndPattern(p);
  return PAndPattern(p, PSubMatchFilter(static_cast<std::uint32_t>(slot)));
}

PAndPattern endOf(const PAndPattern& a) { return PAndPattern(typeEnd, PChildrenPattern(a)); }
PAndPattern startOf(const PAndPattern& b) { return PAndPattern(typeStart, PChildrenPattern(b)); }

// Whether the node's bounds hold no value.
bool boundsEmpty(PNode node) {
  const DoubleInterval b = node.getBounds();
  return !(b.lo <= b.hi);
}

// A root whose bounds are empty takes no value: no pair can stand for it.
// When it cannot fail either, the model has no solution, which the
// condenser reports; a failable one is left to the plain translation.
bool rootHasNoValue(SCondenser& condenser, PNode root) {
  if (!boundsEmpty(root)) return false;
  if (!root.isFailable()) condenser.inconsistentNodes.insert(root);
  return true;
}

// An interval-valued node that is never absent.
bool neverAbsent(PNode node) {
  PMatcherContext context;
  context.root = node;
  return nonVoidIntervalValued.match(node, context);
}

// The delay of one direction read from the captures of makePrecedencePattern.
std::int64_t delayFromSlots(const PMatcherContext& m, std::size_t sum, std::size_t startMinusEnd,
                            std::size_t endMinusStart, std::size_t comparison) {
  return precedenceDelay(m.capture(sum), m.capture(startMinusEnd), m.capture(endMinusStart), m.capture(comparison));
}

// The root with the two opposite precedences x and y, under a condition
// whose holding (`holds`) or failing (`fails`) decides whether they apply:
// or(fails, x, y) in any order; if(holds, or(x, y), 1); if(fails, 1, or(x,
// y)); holds <= or(x, y) either way round.
POrPattern conditionedDisjunction(const POrPattern& holds, const POrPattern& fails, const POrPattern& x,
                                  const POrPattern& y) {
  const PAndPattern either(typeOr, PChildrenPattern(x, y));
  const PNodeIntConstantPattern one(1);
  return POrPattern(PAndPattern(typeOr, PUnorderedChildrenPattern(fails, x, y)),
                    PAndPattern(typeIntIf, PChildrenPattern(holds, either, one)),
                    PAndPattern(typeIntIf, PChildrenPattern(fails, one, either)),
                    eitherOrientationPattern11(PAndPattern(holds), either));
}

}  // namespace disjoint_pairs

// --- The node ---

CPNodeDisjointPairExpr::CPNodeDisjointPairExpr(const SCondenser& condenser, PNode r, std::uint32_t first,
                                               std::uint32_t second, std::int64_t dAB, std::int64_t dBA,
                                               std::int64_t absent, bool isNegated)
    : root(r),
      firstInterval(first),
      secondInterval(second),
      delayAB(dAB),
      delayBA(dBA),
      absentValue(absent),
      negated(isNegated) {
  const DoubleInterval bounds = root.getBounds();
  const bool known = !(bounds.lo <= bounds.hi) || (negated ? bounds.hi <= 0 : bounds.lo >= 1);
  if (!root.isConstraint() && !known) defined.push_back(root);
  for (const std::uint32_t v : {first, second}) {
    const PNode node = condenser.intervalVars[v].key.node;
    if (!node.isEmpty()) read.push_back(node);
  }
}

bool CPNodeDisjointPairExpr::build(SchedulingTranslator& translator) {
  SModel& model = translator.model();
  SIntervalVar* a = translator.intervalVarOf(firstInterval);
  SIntervalVar* b = translator.intervalVarOf(secondInterval);
  if (!mustHold()) {
    // A negated root is read only when known false.
    if (negated) return false;
    SIntegerVar* v = model.createDisjointPair(a, b, delayAB, delayBA);
    SIntegerVar* w = model.createEnumValueExpr(v, absentValue);
    // A root known to hold by its bounds without being fixed to one (an
    // integer-valued condition, say [1, 2]) defines nothing, so nothing else
    // would hold the value within those bounds: the pair does it.
    const bool marked = root.restrictionMarks() != 0 || root.keepMarks() != 0;
    if (marked || defined.empty()) translator.restrictToModelBounds(root, w);
    translator.recordNodeObject(root, w);
    return true;
  }
  // The disjunction must hold. With an absent value other than 1 it can
  // only hold when both intervals are there.
  if (absentValue != 1) {
    a->setPresent();
    b->setPresent();
  }
  if (a->isAbsent() || b->isAbsent()) return true;
  if (a == b) {
    // An interval apart from itself: its length leaves room for the delay.
    a->setLengthMax(-std::max(delayAB, delayBA));
    return true;
  }
  model.createDisjointPair(a, b, delayAB, delayBA)->setMin(1);
  return true;
}

bool CPNodeDisjointPairExpr::mustHold() const {
  const DoubleInterval bounds = root.getBounds();
  if (negated) return bounds.lo == 0.0 && bounds.hi == 0.0;
  return root.isConstraint() || (bounds.lo == 1.0 && bounds.hi == 1.0);
}

std::string CPNodeDisjointPairExpr::toString(const SCondenser&) const { return "disjointPair"; }

std::optional<std::int32_t> itemValueOf(PNode constant) {
  if (constant.isEmpty()) return std::nullopt;
  const std::int64_t v = constant.getIntValue();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

ConditionPatterns sameCollectionCondition(std::uint32_t family1, std::uint32_t family2, std::uint32_t item1,
                                          std::uint32_t item2, std::uint32_t find1, std::uint32_t find2) {
  using disjoint_pairs::captured;
  const PAndPattern f1 = captured(typeCollectionFamily, std::int32_t(family1));
  const PAndPattern f2 = captured(typeCollectionFamily, std::int32_t(family2));
  const PAndPattern c1 = captured(typeIntConstant, std::int32_t(item1));
  const PAndPattern c2 = captured(typeIntConstant, std::int32_t(item2));
  const PAndPattern g1 = captured(PAndPattern(typeFind, PChildrenPattern(f1, c1)), std::int32_t(find1));
  const PAndPattern g2 = captured(PAndPattern(typeFind, PChildrenPattern(f2, c2)), std::int32_t(find2));
  const PAndPattern same = eitherOrderPattern7(g1, g2);
  return {POrPattern(same), POrPattern(eitherOrderPattern16(g1, g2), PAndPattern(typeNot, PChildrenPattern(same)))};
}

ConditionPatterns membershipCondition(std::uint32_t family, std::uint32_t item, std::uint32_t find,
                                      std::uint32_t collection, std::uint32_t position) {
  using disjoint_pairs::captured;
  const PAndPattern f = captured(typeCollectionFamily, std::int32_t(family));
  const PAndPattern c = captured(typeIntConstant, std::int32_t(item));
  const PAndPattern g = captured(PAndPattern(typeFind, PChildrenPattern(f, c)), std::int32_t(find));
  const PAndPattern s = captured(typeListOrSet, std::int32_t(collection));
  const PAndPattern k = captured(typeIntConstant, std::int32_t(position));
  const POrPattern in(eitherOrderPattern7(g, k), PAndPattern(typeContains, PChildrenPattern(s, c)));
  return {in, POrPattern(eitherOrderPattern16(g, k), PAndPattern(typeNot, PChildrenPattern(in)))};
}

PNode membershipCollection(const PMatcherContext& match, std::uint32_t family, std::uint32_t collection,
                           std::uint32_t position) {
  if (match.isBound(collection)) return match.capture(collection);
  const PNode f = match.capture(family);
  const std::int64_t k = match.isBound(position) ? match.capture(position).getIntValue() : -1;
  if (f.isEmpty() || k < 0 || k >= static_cast<std::int64_t>(f.operandCount())) return {};
  return f.operand(static_cast<std::uint32_t>(k));
}

std::pair<std::uint32_t, std::uint32_t> sharedCollectionCopies(SCondenser& condenser, PNode first, PNode second,
                                                               PNode s1, std::int32_t item1, PNode s2,
                                                               std::int32_t item2) {
  using Key = SCondenser::VarKey;
  const int straight = int(condenser.hasIntervalVar(Key(second, s2, item2))) +
                       int(condenser.hasIntervalVar(Key(first, s1, item1)));
  const int crossed = int(condenser.hasIntervalVar(Key(second, s1, item1))) +
                      int(condenser.hasIntervalVar(Key(first, s2, item2)));
  if (straight < crossed) {
    const std::uint32_t a = condenser.intervalVarOf(Key(first, s2, item2));
    return {a, condenser.intervalVarOf(Key(second, s1, item1))};
  }
  const std::uint32_t a = condenser.intervalVarOf(Key(first, s1, item1));
  return {a, condenser.intervalVarOf(Key(second, s2, item2))};
}

std::pair<std::uint32_t, std::uint32_t> membershipCopies(SCondenser& condenser, PNode first, PNode second, PNode s,
                                                         std::int32_t item) {
  using Key = SCondenser::VarKey;
  if (condenser.hasIntervalVar(Key(first, s, item))) {
    const std::uint32_t a = condenser.intervalVarOf(Key(first, s, item));
    return {a, condenser.intervalVarOf(Key(second))};
  }
  const std::uint32_t a = condenser.intervalVarOf(Key(first));
  return {a, condenser.intervalVarOf(Key(second, s, item))};
}

bool addDisjointPairNode(SCondenser& condenser, PNode root, std::uint32_t first, std::uint32_t second,
                         std::int64_t delayAB, std::int64_t delayBA, std::int64_t absentValue, bool negated) {
  if (disjoint_pairs::rootHasNoValue(condenser, root)) return false;
  condenser.cpNodes.push_back(std::make_unique<CPNodeDisjointPairExpr>(condenser, root, first, second, delayAB,
                                                                       delayBA, absentValue, negated));
  return true;
}

// --- Patterns and delays ---

PAndPattern makePrecedencePattern(const PAndPattern& a, const PAndPattern& b, std::int32_t sumSlot,
                                  std::int32_t startMinusEndSlot, std::int32_t endMinusStartSlot,
                                  std::int32_t comparisonSlot) {
  using disjoint_pairs::captured;
  const PAndPattern endA = disjoint_pairs::endOf(a);
  const PAndPattern startB = disjoint_pairs::startOf(b);
  const PAndPattern shifted = captured(PAndPattern(typeIntSum, PChildrenPattern(endA)), sumSlot);
  const PAndPattern k(typeIntConstant);
  const std::vector<double> plusMinus{1.0, -1.0};
  const PAndPattern startMinusEnd =
      captured(PAndPattern(typeIntScalarSum, PUnorderedChildrenWithCoeffsPattern<double>(plusMinus, startB, endA)),
               startMinusEndSlot);
  const PAndPattern endMinusStart =
      captured(PAndPattern(typeIntScalarSum, PUnorderedChildrenWithCoeffsPattern<double>(plusMinus, endA, startB)),
               endMinusStartSlot);
  const POrPattern forms(std::vector<PPatternPtr>{
      copyPattern(PAndPattern(typeBefore, PChildrenPattern(a, b))),
      copyPattern(eitherOrientationPattern11(endA, startB)),
      copyPattern(eitherOrientationPattern11(shifted, startB)),
      copyPattern(eitherOrientationPattern12(endA, startB)),
      copyPattern(eitherOrientationPattern12(shifted, startB)),
      copyPattern(eitherOrientationPattern9(startMinusEnd, k)),
      copyPattern(eitherOrientationPattern8(startMinusEnd, k)),
      copyPattern(eitherOrientationPattern11(endMinusStart, k)),
      copyPattern(eitherOrientationPattern12(endMinusStart, k)),
  });
  return captured(forms, comparisonSlot);
}

POrPattern makeEndPlusDelayPrecedencePattern(const PAndPattern& index, const PAndPattern& a, const PAndPattern& b,
                                             std::int32_t sumSlot) {
  // The single index of a constant array; no index operand is passed over.
  const AtPattern read(copyPattern(typeIntConstOrCompactArray), copyPattern(typeIntConstant),
                       copyPattern(PTypePattern(std::vector<NodeKind>{})), {copyPattern(index)});
  const PAndPattern delayRead(typeIntAt, read);
  const PAndPattern sum = disjoint_pairs::captured(
      PAndPattern(typeIntSum, PUnorderedChildrenPattern(disjoint_pairs::endOf(a), delayRead)), sumSlot);
  return eitherOrientationPattern11(sum, disjoint_pairs::startOf(b));
}

std::int64_t precedenceDelay(PNode sum, PNode startMinusEnd, PNode endMinusStart, PNode comparison) {
  const NodeKind k = comparison.isEmpty() ? kind::kLeq : comparison.type();
  const bool strict = k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
  // The constant compared with a difference: the comparison's other operand.
  const auto otherOperand = [&](PNode difference) {
    return comparison.operand(0) == difference ? comparison.operand(1) : comparison.operand(0);
  };
  std::int64_t d = 0;
  if (!sum.isEmpty()) {
    d = sum.getIntValue();
  } else if (!endMinusStart.isEmpty()) {
    // end(A) - start(B) + c <= k  reads  end(A) + (c - k) <= start(B).
    d = saturatingSub(endMinusStart.getIntValue(), otherOperand(endMinusStart).getIntValue());
  } else if (!startMinusEnd.isEmpty()) {
    // start(B) - end(A) + c >= k  reads  end(A) + (k - c) <= start(B).
    d = saturatingSub(otherOperand(startMinusEnd).getIntValue(), startMinusEnd.getIntValue());
  }
  if (d == kIntPlusInfinity || d == kIntMinusInfinity || d == kIntUndefined) return d;
  return strict ? d + 1 : d;
}

std::optional<std::vector<std::int64_t>> elementDelays(PNode sum, PNode index) {
  if (sum.isEmpty() || index.isEmpty() || sum.operandCount() != 2 || index.operandCount() == 0) return std::nullopt;
  const std::uint32_t n = index.operand(0).operandCount();
  const PNode term = sum.operand(0).type() == kind::kEnd ? sum.operand(1) : sum.operand(0);
  const AffineAtSumMatch reader(term, index, nullptr, nullptr);
  if (!reader.valid()) return std::nullopt;
  // A constant part the sum carries besides the two operands adds to every
  // delay.
  const std::int64_t constant = sum.getIntValue();
  if (constant == kIntUndefined) return std::nullopt;
  std::vector<std::int64_t> delays;
  delays.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int64_t v = reader.collectTerms(i);
    if (v == kIntUndefined) return std::nullopt;
    delays.push_back(saturatingAdd(v, constant));
  }
  return delays;
}

// --- Passes ---

void SCondenser::detectSharedResourceDisjointPairs() {
  using disjoint_pairs::captured;
  const ConditionPatterns same = sameCollectionCondition(1, 19, 2, 3, 4, 5);
  // The resource index reads one of the two searches; which one is checked
  // once the whole root has matched.
  const PAndPattern index = captured(typeFind, 6);
  const PAndPattern i7 = captured(nonVoidIntervalValued, 7);
  const PAndPattern i8 = captured(nonVoidIntervalValued, 8);
  const POrPattern x(makePrecedencePattern(i7, i8, 9, 10, 11, 12), makeEndPlusDelayPrecedencePattern(index, i7, i8, 13));
  const POrPattern y(makePrecedencePattern(i8, i7, 14, 15, 16, 17),
                     makeEndPlusDelayPrecedencePattern(index, i8, i7, 18));
  const PAndPattern rule = makeTriOrPattern(disjoint_pairs::conditionedDisjunction(same.holds, same.fails, x, y));

  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& m) {
    const PNode root = m.root;
    const std::optional<std::int32_t> item2 = itemValueOf(m.capture(2));
    const std::optional<std::int32_t> item3 = itemValueOf(m.capture(3));
    if (!item2 || !item3) return;
    const PNode resource = m.capture(6);
    if (!resource.isEmpty() && resource != m.capture(4) && resource != m.capture(5)) return;
    // One delay per direction, or one per resource index.
    std::int64_t forward = 0;
    std::int64_t backward = 0;
    std::optional<std::vector<std::int64_t>> forwardTable;
    std::optional<std::vector<std::int64_t>> backwardTable;
    if (m.isBound(13)) {
      forwardTable = elementDelays(m.capture(13), resource);
      if (!forwardTable) return;
    } else {
      forward = disjoint_pairs::delayFromSlots(m, 9, 10, 11, 12);
    }
    if (m.isBound(18)) {
      backwardTable = elementDelays(m.capture(18), resource);
      if (!backwardTable) return;
    } else {
      backward = disjoint_pairs::delayFromSlots(m, 14, 15, 16, 17);
    }
    const auto undefined = [](std::int64_t d, const std::optional<std::vector<std::int64_t>>& table) {
      if (!table) return d == kIntUndefined;
      return std::find(table->begin(), table->end(), kIntUndefined) != table->end();
    };
    // A delay without a value cannot be posted; the root stays as it is.
    if (undefined(forward, forwardTable) || undefined(backward, backwardTable)) return;
    if (disjoint_pairs::rootHasNoValue(*this, root)) return;
    const PNode family1 = m.capture(1);
    const PNode family2 = m.capture(19);
    const PNode nodeI7 = m.capture(7);
    const PNode nodeI8 = m.capture(8);
    const std::uint32_t n = std::min(family1.operandCount(), family2.operandCount());
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto [a, b] =
          sharedCollectionCopies(*this, nodeI7, nodeI8, family1.operand(i), *item2, family2.operand(i), *item3);
      if (intervalVars[a].absent != 0 || intervalVars[b].absent != 0) continue;
      const std::int64_t dAB = forwardTable ? (*forwardTable)[i] : forward;
      const std::int64_t dBA = backwardTable ? (*backwardTable)[i] : backward;
      addDisjointPairNode(*this, root, a, b, dAB, dBA);
    }
    markCondensed(root);
  });
  matcher.matchAll();
}

void SCondenser::detectMembershipDisjointPairs() {
  using disjoint_pairs::captured;
  const ConditionPatterns in = membershipCondition(1, 2, 3, 6, 7);
  const PAndPattern i4 = captured(nonVoidIntervalValued, 4);
  const PAndPattern i5 = captured(nonVoidIntervalValued, 5);
  const POrPattern x(makePrecedencePattern(i4, i5, 8, 9, 10, 11));
  const POrPattern y(makePrecedencePattern(i5, i4, 12, 13, 14, 15));
  const PAndPattern rule = makeTriOrPattern(disjoint_pairs::conditionedDisjunction(in.holds, in.fails, x, y));

  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& m) {
    const PNode root = m.root;
    const std::optional<std::int32_t> c = itemValueOf(m.capture(2));
    if (!c) return;
    const PNode s = membershipCollection(m, 1, 6, 7);
    if (s.isEmpty()) return;
    const std::int64_t forward = disjoint_pairs::delayFromSlots(m, 8, 9, 10, 11);
    const std::int64_t backward = disjoint_pairs::delayFromSlots(m, 12, 13, 14, 15);
    if (forward == kIntUndefined || backward == kIntUndefined) return;
    if (disjoint_pairs::rootHasNoValue(*this, root)) return;
    const auto [a, b] = membershipCopies(*this, m.capture(4), m.capture(5), s, *c);
    addDisjointPairNode(*this, root, a, b, forward, backward);
    markCondensed(root);
  });
  matcher.matchAll();
}

// --- Negated overlaps ---

namespace negated_overlaps {

// The and of two comparisons under a root that is known false, or under a
// not that must hold: the and and whether it stands negated (the root's
// value is the overlap).
struct OverlapTest {
  PNode conjunction;
  bool negated = false;
};

std::optional<OverlapTest> overlapTestOf(PNode root) {
  const DoubleInterval b = root.getBounds();
  if (root.type() == kind::kAnd && root.operandCount() == 2 && b.lo == 0.0 && b.hi == 0.0) {
    return OverlapTest{root, true};
  }
  if (root.type() == kind::kNot && root.operandCount() == 1 && root.operand(0).type() == kind::kAnd &&
      root.operand(0).operandCount() == 2) {
    return OverlapTest{root.operand(0), false};
  }
  return std::nullopt;
}

bool isComparison(PNode n) {
  const NodeKind k = n.type();
  return (k == kind::kLt || k == kind::kGt || k == kind::kLeq || k == kind::kGeq) && n.operandCount() == 2;
}

// An equality of two starts under a root that must hold: the root known
// false (negated, its value the overlap), or a not over it, or a neq, that
// is a constraint or known true.
struct StartsTest {
  PNode comparison;
  bool negated = false;
};

std::optional<StartsTest> startsTestOf(PNode root) {
  const DoubleInterval b = root.getBounds();
  const bool holds = root.isConstraint() || (b.lo == 1.0 && b.hi == 1.0);
  if (root.type() == kind::kEq && root.operandCount() == 2 && b.lo == 0.0 && b.hi == 0.0) {
    return StartsTest{root, true};
  }
  // interval_contains(X, Y), start(X) <= start(Y) and end(Y) <= end(X):
  // the overlap when Y lasts 1.
  if (root.type() == kind::kIntervalContains && root.operandCount() == 2 && b.lo == 0.0 && b.hi == 0.0) {
    return StartsTest{root, true};
  }
  if (root.type() == kind::kNeq && root.operandCount() == 2 && holds) return StartsTest{root, false};
  if (root.type() == kind::kNot && root.operandCount() == 1 && root.operand(0).type() == kind::kEq &&
      root.operand(0).operandCount() == 2 && holds) {
    return StartsTest{root.operand(0), false};
  }
  return std::nullopt;
}

// The two intervals of an equality start(A) == start(B) (either side, an
// end written as its start plus a fixed length) of intervals that both
// last 1: two such intervals overlap exactly when they start together, so
// that a no-overlap of a machine's unit operations, once the delay rule
// has moved its constants (start(a) <= start(b) && start(b) <= start(a))
// and the opposite inequalities merged, reads start(a) != start(b).
std::optional<std::pair<PNode, PNode>> readUnitStartsEqual(PNode comparison) {
  std::optional<AttributeSum> t = readAttributeEquality(comparison);
  if (!t || !foldFixedLengths(*t) || t->constant != 0) return std::nullopt;
  const std::vector<PNode> intervals = t->intervals();
  if (intervals.size() != 2) return std::nullopt;
  for (const PNode x : intervals) {
    const std::optional<std::int64_t> length = fixedLengthOf(x);
    if (!length || *length != 1 || t->coefficientOf(x, true) != 0) return std::nullopt;
  }
  const PNode a = intervals[0];
  const PNode b = intervals[1];
  const std::int64_t ca = t->coefficientOf(a, false);
  if ((ca != 1 && ca != -1) || t->coefficientOf(b, false) != -ca) return std::nullopt;
  return std::make_pair(a, b);
}

// The two intervals of interval_contains(X, Y) where Y lasts 1: Y then
// overlaps X exactly when X contains it (start(X) <= start(Y) and end(Y)
// <= end(X)), whatever X lasts. The interval operators make it of a
// negated overlap of a unit operation whose constants the normal form
// moved, start(a) <= start(b) + length(b) - 1 && start(b) + 1 <= end(a).
std::optional<std::pair<PNode, PNode>> readUnitContainment(PNode containment) {
  const PNode x = containment.operand(0);
  const PNode y = containment.operand(1);
  if (x == y || nodeValueTypeOf(x.type()) != NodeValueType::Interval) return std::nullopt;
  const std::optional<std::int64_t> length = fixedLengthOf(y);
  if (!length || *length != 1) return std::nullopt;
  return std::make_pair(x, y);
}

}  // namespace negated_overlaps

std::optional<EndStartComparison> readEndStartComparison(PNode comparison, std::int64_t sign) {
  std::optional<AttributeSum> t = readAttributeComparison(comparison);
  if (!t || !foldFixedLengths(*t)) return std::nullopt;
  const std::vector<PNode> intervals = t->intervals();
  if (intervals.size() != 2) return std::nullopt;
  for (const auto& [s, e] : {std::pair{intervals[0], intervals[1]}, std::pair{intervals[1], intervals[0]}}) {
    // sign (start(S) - end(E)), end(E) read as start(E) + L when E has a
    // fixed length L, as foldFixedLengths read the comparison.
    const std::optional<std::int64_t> length = fixedLengthOf(e);
    const std::int64_t endOfE = length ? 0 : -sign;
    const std::int64_t startOfE = length ? -sign : 0;
    const std::int64_t offset = length ? -sign * *length : 0;
    if (t->coefficientOf(s, false) == sign && t->coefficientOf(s, true) == 0 && t->coefficientOf(e, true) == endOfE &&
        t->coefficientOf(e, false) == startOfE) {
      return EndStartComparison{s, e, t->constant - offset};
    }
  }
  return std::nullopt;
}

std::optional<std::pair<PNode, PNode>> readStartBeforeEnd(PNode comparison) {
  const std::optional<EndStartComparison> r = readEndStartComparison(comparison, 1);
  if (!r || r->constant != 0) return std::nullopt;
  return std::make_pair(r->start, r->end);
}

void SCondenser::detectNegatedOverlapPairs() {
  using namespace negated_overlaps;
  if (dag() == nullptr) return;
  PDag& graph = *dag();
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const PNode root(&graph, i);
    if (isCondensed(root) || root.isMarkedForRemoval()) continue;
    if (const std::optional<StartsTest> starts = startsTestOf(root)) {
      const auto pair = starts->comparison.type() == kind::kIntervalContains ? readUnitContainment(starts->comparison)
                                                                            : readUnitStartsEqual(starts->comparison);
      if (!pair || !disjoint_pairs::neverAbsent(pair->first) || !disjoint_pairs::neverAbsent(pair->second)) continue;
      bool condensedParent = false;
      for (const PNode parent : root.parents()) condensedParent = condensedParent || isCondensed(parent);
      if (condensedParent || disjoint_pairs::rootHasNoValue(*this, root)) continue;
      const std::uint32_t varA = intervalVarOf(VarKey(pair->first));
      const std::uint32_t varB = intervalVarOf(VarKey(pair->second));
      addDisjointPairNode(*this, root, varA, varB, 0, 0, 1, starts->negated);
      markCondensed(root);
      continue;
    }
    const std::optional<OverlapTest> test = overlapTestOf(root);
    // A not over an and already read: the and stands for it.
    if (!test || (!test->negated && isCondensed(test->conjunction))) continue;
    const PNode x = test->conjunction.operand(0);
    const PNode y = test->conjunction.operand(1);
    if (!isComparison(x) || !isComparison(y)) continue;
    bool condensedParent = false;
    for (const PNode parent : root.parents()) condensedParent = condensedParent || isCondensed(parent);
    if (condensedParent) continue;
    const auto first = readStartBeforeEnd(x);
    const auto second = readStartBeforeEnd(y);
    // start(A) < end(B) and start(B) < end(A): A and B overlap.
    const bool opposite = first && second && first->first == second->second && first->second == second->first;
    const bool present = opposite && disjoint_pairs::neverAbsent(first->first) &&
                         disjoint_pairs::neverAbsent(first->second);
    if (!present) {
      if (verbosity >= 3) {
        if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
          const PNode stop = !first ? x : !second ? y : test->conjunction;
          const char* why = !first || !second ? "is not start(A) < end(B) over two intervals"
                            : !opposite       ? "does not test the two intervals both ways round"
                                              : "reads an interval that may be absent";
          *os << "Negated overlap #" << root.index << " kept as it is: #" << stop.index << " " << why << std::endl;
        }
      }
      continue;
    }
    if (disjoint_pairs::rootHasNoValue(*this, root)) continue;
    // Apart when B ends before A starts or A ends before B starts.
    const std::uint32_t varB = intervalVarOf(VarKey(first->second));
    const std::uint32_t varA = intervalVarOf(VarKey(first->first));
    addDisjointPairNode(*this, root, varA, varB, 0, 0, 1, test->negated);
    markCondensed(root);
  }
}

void SCondenser::detectShiftedDisjunctionPairs() {
  using namespace negated_overlaps;
  if (dag() == nullptr) return;
  PDag& graph = *dag();
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const PNode root(&graph, i);
    if (root.type() != kind::kOr || root.operandCount() != 2) continue;
    if (isCondensed(root) || root.isMarkedForRemoval()) continue;
    const PNode x = root.operand(0);
    const PNode y = root.operand(1);
    const auto isBefore = [](PNode n) { return n.type() == kind::kBefore && n.operandCount() == 2; };
    if ((!isComparison(x) && !isBefore(x)) || (!isComparison(y) && !isBefore(y))) continue;
    bool condensedParent = false;
    for (const PNode parent : root.parents()) condensedParent = condensedParent || isCondensed(parent);
    if (condensedParent) continue;
    // before(B, A), which the interval operators make of one of the two
    // precedences, is end(B) - start(A) - 1 < 0.
    const auto read = [&isBefore](PNode n) -> std::optional<EndStartComparison> {
      if (isBefore(n)) return EndStartComparison{n.operand(1), n.operand(0), -1};
      return readEndStartComparison(n, -1);
    };
    // -(start(A) - end(B)) + c < 0 is end(B) + c + 1 <= start(A): B, then
    // A, c + 1 apart.
    const auto first = read(x);
    const auto second = read(y);
    const bool opposite = first && second && first->start == second->end && first->end == second->start;
    if (!opposite || !disjoint_pairs::neverAbsent(first->start) || !disjoint_pairs::neverAbsent(first->end)) {
      continue;
    }
    if (disjoint_pairs::rootHasNoValue(*this, root)) continue;
    const std::uint32_t varA = intervalVarOf(VarKey(first->start));
    const std::uint32_t varB = intervalVarOf(VarKey(first->end));
    // Apart when A ends delayAB before B starts or B ends delayBA before A.
    const std::int64_t delayAB = second->constant + 1;
    const std::int64_t delayBA = first->constant + 1;
    if (verbosity >= 3) {
      if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
        *os << "Disjunction #" << root.index << " read as a pair over its starts and ends, delays " << delayAB << " and "
            << delayBA << std::endl;
      }
    }
    addDisjointPairNode(*this, root, varA, varB, delayAB, delayBA);
    markCondensed(root);
  }
}

void SCondenser::detectDisjointPairs() {
  using disjoint_pairs::captured;
  const PAndPattern a = captured(valueTypeInterval, 1);
  const PAndPattern b = captured(valueTypeInterval, 2);
  const PAndPattern x = makePrecedencePattern(a, b, 3, 4, 5, 6);
  const PAndPattern y = makePrecedencePattern(b, a, 7, 8, 9, 10);
  const PAndPattern either(typeOr, PChildrenPattern(x, y));
  const PAndPattern condition = captured(presenceConditionPattern(), 11);
  const PAndPattern otherwise = captured(typeIntConstant, 12);
  const POrPattern rule(either, PAndPattern(typeIntIf, PChildrenPattern(condition, either, otherwise)),
                        PAndPattern(typeIntIf, PChildrenPattern(PAndPattern(typeNot, PChildrenPattern(condition)),
                                                                otherwise, either)));

  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<POrPattern>(rule, [this](const PMatcherContext& m) {
    const PNode root = m.root;
    for (const PNode parent : root.parents()) {
      if (isCondensed(parent)) return;
    }
    const PNode nodeA = m.capture(1);
    const PNode nodeB = m.capture(2);
    std::int64_t absentValue = 1;
    if (m.isBound(11)) {
      // The condition must say exactly that both intervals are present.
      const auto literals = presenceLiteralsOf(m.capture(11));
      const Literal q1 = literals.first;
      const Literal q2 = literals.second;
      const Literal presentA(nodeA, -1);
      const Literal presentB(nodeB, -1);
      const auto impliedByCondition = [&](const Literal& p) {
        if (literalIsTrue(p)) return true;
        return (!q1.node.isEmpty() && logNet.entails(q1, false, p)) ||
               (!q2.node.isEmpty() && logNet.entails(q2, false, p));
      };
      if (!impliedByCondition(presentA) || !impliedByCondition(presentB)) return;
      if (!logNet.pairHolds(presentA, presentB, q1, q2)) return;
      absentValue = m.capture(12).getIntValue();
    } else if (!disjoint_pairs::neverAbsent(nodeA) || !disjoint_pairs::neverAbsent(nodeB)) {
      return;
    }
    const std::int64_t forward = disjoint_pairs::delayFromSlots(m, 3, 4, 5, 6);
    const std::int64_t backward = disjoint_pairs::delayFromSlots(m, 7, 8, 9, 10);
    if (forward == kIntUndefined || backward == kIntUndefined) return;
    if (disjoint_pairs::rootHasNoValue(*this, root)) return;
    const std::uint32_t varB = intervalVarOf(VarKey(nodeB));
    const std::uint32_t varA = intervalVarOf(VarKey(nodeA));
    addDisjointPairNode(*this, root, varA, varB, forward, backward, absentValue);
    markCondensed(root);
  });
  matcher.matchAll();
  detectShiftedDisjunctionPairs();
  detectNegatedOverlapPairs();
  detectDisjointCliques();
}

}  // namespace vorlan
