/*
 * Finds compact-array aggregates whose value is bounded, either by a comparison or by the
 * aggregate's own bounds, and turns each usable one into a rule that can repair it. The patterns
 * bind the nodes of interest to slots, and the detector's onMatch reads those slots into its
 * fields. From the fields it derives one bound pair, or one pair per collection of a family, and
 * checks that the aggregate kind can use the bounded side. A rule that must hold is merged into an
 * earlier one on the same target or added to the detected list; a rule whose comparison is not a
 * constraint goes to the pool under that comparison's index. One detector serves the whole walk,
 * since merging depends on what earlier matches registered.
 */
#include "localsearch/rules/collections/RuleCompactArrayDetection.h"

#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "localsearch/rules/collections/RuleCompactArray.h"
#include "localsearch/rules/RuleDetection.h"

namespace vorlan {

namespace compact_array_detection {

// --- Pattern pieces ---

template <PatternClass P>
PAndPattern withSlot(const P& p, std::uint32_t slot) {
  // The slot is how onMatch gets the node back through capture, so the pattern and onMatch must
  // use the same slot.
  return PAndPattern(p, PSubMatchFilter(slot));
}

PAndPattern intervalDecision() { return withSlot(PTypePattern({kind::kInterval}), kIntervalSlot); }

// The span the aggregate reads: the interval, range(a, b) of two integers
// or constants, or range(start(x), end(x)) of one interval.
POrPattern spanPattern() {
  // Constants are accepted at both ends here; onMatch refuses the span when both are constant,
  // since no end point could move.
  const auto integerEnd = [](std::uint32_t slot) {
    return withSlot(PTypePattern({kind::kInteger, kind::kConstant}), slot);
  };
  const PAndPattern startOf(PTypePattern({kind::kStart}), PChildrenPattern(intervalDecision()));
  const PAndPattern endOf(PTypePattern({kind::kEnd}), PChildrenPattern(intervalDecision()));
  // The bound slots tell onMatch which form matched: kSpanStartSlot leads to the two-integer rule,
  // kEndPointsSlot to an interval rule with usesEndPoints set. The plain interval binds neither.
  return POrPattern(intervalDecision(),
                    PAndPattern(PTypePattern({kind::kRange}),
                                PChildrenPattern(integerEnd(kSpanStartSlot), integerEnd(kSpanEndSlot))),
                    PAndPattern(PTypePattern({kind::kRange}), PChildrenPattern(startOf, endOf),
                                PSubMatchFilter(kEndPointsSlot)));
}

// find(F, v), F a collection family and v a boolean or integer constant.
PAndPattern findPattern() {
  return PAndPattern(PTypePattern({kind::kFind}),
                     PChildrenPattern(withSlot(PTypePattern({kind::kCollectionFamily}), kFamilySlot),
                                      withSlot(typeIntConstant, kFindValueSlot)),
                     PSubMatchFilter(kFindSlot));
}

PAndPattern aggregatePattern() {
  const PTypeAndSubValueTypePattern kinds({typeKeyOf(kind::kCompactArraySum, subvalue::kBool),
                                           typeKeyOf(kind::kCompactArraySum, subvalue::kInt),
                                           typeKeyOf(kind::kCompactArrayMin, subvalue::kBool),
                                           typeKeyOf(kind::kCompactArrayMin, subvalue::kInt),
                                           typeKeyOf(kind::kCompactArrayMax, subvalue::kBool),
                                           typeKeyOf(kind::kCompactArrayMax, subvalue::kInt),
                                           typeKeyOf(kind::kCompactArrayAnd, subvalue::kBool),
                                           typeKeyOf(kind::kCompactArrayOr, subvalue::kBool)});
  // An index is either a find over a family, giving one bound pair per collection, or the constant
  // 0, which leaves the family slot unbound and gives a single pair. Other constant indices do not
  // match.
  const POrPattern index(findPattern(), PAndPattern(typeIntConstant, PNodeIntConstantPattern(0)));
  return PAndPattern(kinds, PartialChildrenPattern(spanPattern(), index, typeIntCompactArray),
                     PSubMatchFilter(kAggregateSlot));
}

// need[find(F, v)]: an element of a constant table indexed by the find and
// by constants.
PAndPattern arrayValuePattern() {
  const AtPattern at(copyPattern(typeIntConstOrCompactArray), nullptr, copyPattern(typeIntConstant),
                     {copyPattern(findPattern())});
  return at.withSubMatch(kArrayValueSlot);
}

// Gives kIntUndefined for a node that is not a constant and for a floating-point constant, so
// callers test a single value for both cases.
std::int64_t intConstantOf(PNode node) noexcept {
  if (node.type() != kind::kConstant || node.subValueType() == subvalue::kFloat) return kIntUndefined;
  return node.getIntValue();
}

// Equality counts as a lower and as an upper kind, because it bounds both sides.
bool isLowerKind(std::uint8_t k) noexcept {
  return k == kind::kEq || k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}

bool isUpperKind(std::uint8_t k) noexcept {
  return k == kind::kEq || k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

// The test g.lo <= g.hi also turns down an empty or NaN interval, which says nothing about how
// often a value occurs.
bool atMostOnce(PNode family) {
  const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(family.domain());
  if (domain == nullptr) return false;
  const DoubleInterval g = domain->globalOccurrence();
  return g.lo <= g.hi && g.hi <= 1;
}

// --- Services ---

PAndPattern makeComparisonPattern(const PAndPattern& x, const PAndPattern& v) {
  // Both operand orders end in the same slot, named as if x stood on the left. For example 3 <= x
  // matches the swapped kinds of the kGeqSlot form and is read as x >= 3.
  const auto form = [&](std::uint32_t slot, std::vector<NodeKind> swapped, std::vector<NodeKind> direct) {
    return PAndPattern(POrPattern(PAndPattern(PTypePattern(std::move(swapped)), PChildrenPattern(v, x)),
                                  PAndPattern(PTypePattern(std::move(direct)), PChildrenPattern(x, v))),
                       PSubMatchFilter(slot));
  };
  const PAndPattern equal(PTypePattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                          POrPattern(PChildrenPattern(x, v), PChildrenPattern(v, x)), PSubMatchFilter(kEqSlot));
  const POrPattern forms(form(kLtSlot, {kind::kGt, kind::kDoubleGt}, {kind::kLt, kind::kDoubleLt}),
                         form(kLeqSlot, {kind::kGeq, kind::kDoubleGeq}, {kind::kLeq, kind::kDoubleLeq}), equal,
                         form(kGeqSlot, {kind::kLeq, kind::kDoubleLeq}, {kind::kGeq, kind::kDoubleGeq}),
                         form(kGtSlot, {kind::kLt, kind::kDoubleLt}, {kind::kGt, kind::kDoubleGt}));
  return PAndPattern(PTrueFilter(), forms, PSubMatchFilter(kComparisonSlot));
}

// Falls back to kEq when no ordering slot is bound, which includes a bare aggregate. computeBounds
// therefore tests for an empty comparison before it relies on the kind.
std::uint8_t matchedComparisonKind(const PMatcherContext& match) noexcept {
  if (match.isBound(kLtSlot)) return kind::kLt;
  if (match.isBound(kLeqSlot)) return kind::kLeq;
  if (match.isBound(kGeqSlot)) return kind::kGeq;
  if (match.isBound(kGtSlot)) return kind::kGt;
  return kind::kEq;
}

// True when a value can lie in at most one collection, so that a find has a single possible
// answer. The family shows this itself, or its collections are all members of another family that
// does: {a, b} qualifies if {a, b, c} holds each value at most once.
bool isDisjointFamily(PNode family) {
  if (family.isEmpty()) return false;
  if (atMostOnce(family)) return true;
  if (family.operandCount() == 0) return false;
  // A family containing all the members must be a parent of the first one, so looking at the
  // parents of operand 0 is enough.
  for (const PNode other : family.operand(0).parents()) {
    if (other == family || other.type() != kind::kCollectionFamily || !atMostOnce(other)) continue;
    std::set<std::uint32_t> members;
    for (const PNode m : other.operands()) members.insert(m.index);
    bool all = true;
    for (std::uint32_t i = 0; i < family.operandCount() && all; ++i) all = members.count(family.operand(i).index) > 0;
    if (all) return true;
  }
  return false;
}

// Reads the table entry for collection j, putting j in place of the find and taking the other
// indices from their constants. With operands (T, 2, find) and j = 1, the first step goes down to
// operand 2 of T and the last reads value 1 of that row. The output may already be written when
// the result is false.
bool arrayValueAt(PNode at, PNode find, std::int64_t j, std::int64_t& value) {
  const std::uint32_t n = at.operandCount();
  if (n < 2) return false;
  PNode table = at.operand(0);
  for (std::uint32_t i = 1; i < n; ++i) {
    const PNode operand = at.operand(i);
    const std::int64_t index = operand == find ? j : intConstantOf(operand);
    if (index < 0) return false;  // the undefined constant included
    // Every index but the last selects a nested table. The cast to unsigned relies on the negative
    // test above.
    if (i + 1 < n) {
      if (static_cast<std::uint64_t>(index) >= table.operandCount()) return false;
      table = table.operand(static_cast<std::uint32_t>(index));
      continue;
    }
    if (table.type() != kind::kConstArray && table.type() != kind::kCompactArray) return false;
    if (static_cast<std::uint64_t>(index) >= table.nbValues()) return false;
    value = table.intValueAt(static_cast<std::uint64_t>(index));
  }
  // An entry equal to kIntUndefined counts as no value, so the caller gives up instead of using it
  // as a bound.
  return value != kIntUndefined;
}

}  // namespace compact_array_detection

POrPattern buildCompactArrayPattern() {
  using namespace compact_array_detection;
  // The same aggregate pattern serves inside a comparison and alone. Each compared side may be
  // wrapped in a one-operand sum, whose constant computeBounds later moves across the comparison.
  const PAndPattern aggregate = aggregatePattern();
  const PAndPattern x(POrPattern(aggregate, PAndPattern(typeIntSum, PChildrenPattern(aggregate),
                                                        PSubMatchFilter(kAggregateSumSlot))));
  const PAndPattern w = arrayValuePattern();
  const PAndPattern v(POrPattern(w, PAndPattern(typeIntSum, PChildrenPattern(w)), typeIntConstant),
                      PSubMatchFilter(kValueSlot));
  return POrPattern(makeComparisonPattern(x, v), aggregate);
}

// The per-match fields are all refilled here because the detector is reused; rulesByTarget_ alone
// carries over. Both kinds must be set before computeBounds and hasRequiredSide, which read them.
void RuleCompactArrayDetector::onMatch(const PMatcherContext& match, RuleDetectionContext& context) {
  using namespace compact_array_detection;
  lowerBounds_.clear();
  upperBounds_.clear();
  family_ = match.capture(kFamilySlot);
  find_ = match.capture(kFindSlot);
  aggregate_ = match.capture(kAggregateSlot);
  aggregateSum_ = match.capture(kAggregateSumSlot);
  arrayValue_ = match.capture(kArrayValueSlot);
  value_ = match.capture(kValueSlot);
  comparison_ = match.capture(kComparisonSlot);
  if (aggregate_.isEmpty()) return;
  comparisonKind_ = matchedComparisonKind(match);
  aggregateKind_ = aggregate_.type();
  if (!computeBounds() || !hasRequiredSide()) return;
  // A bare aggregate restricted by its own bounds has no comparison that could be false, so it is
  // treated like a constraint.
  const bool topLevel = comparison_.isEmpty() || comparison_.isConstraint();
  const std::int32_t targetFind = find_.isEmpty() ? -1 : static_cast<std::int32_t>(find_.index);
  std::unique_ptr<RuleCompactArray> rule;
  if (match.isBound(kSpanStartSlot)) {
    const PNode a = match.capture(kSpanStartSlot);
    const PNode b = match.capture(kSpanEndSlot);
    // Two integers support the sum only: RuleIntCompactArray has no shift repair, which the other
    // aggregates need.
    if ((a.type() == kind::kConstant && b.type() == kind::kConstant) || aggregateKind_ != kind::kCompactArraySum) {
      return;
    }
    rule = std::make_unique<RuleIntCompactArray>(aggregate_.index, lowerBounds_, upperBounds_, targetFind, a.index,
                                                 b.index);
  } else {
    if (!match.isBound(kIntervalSlot)) return;
    rule = std::make_unique<RuleIntervalCompactArray>(aggregate_.index, aggregateKind_, lowerBounds_, upperBounds_,
                                                      targetFind, match.capture(kIntervalSlot).index,
                                                      match.isBound(kEndPointsSlot));
  }
  if (topLevel) {
    registerRule(std::move(rule), context);
  } else {
    // The comparison may be false in a solution, so the rule is kept apart and is not merged with
    // rules that must hold.
    context.rulePool[comparison_.index] = std::move(rule);
  }
}

// Fills the bound vectors with one entry, or one per collection in the order of the family's
// operands. False means that no usable bounds exist and the match is dropped.
bool RuleCompactArrayDetector::computeBounds() {
  using compact_array_detection::arrayValueAt;
  std::size_t k = 1;
  if (!family_.isEmpty()) {
    if (!compact_array_detection::isDisjointFamily(family_)) return false;
    k = family_.operandCount();
  }
  lowerBounds_.assign(k, RuleCompactArray::kNoLowerBound);
  upperBounds_.assign(k, RuleCompactArray::kNoUpperBound);
  const bool openBelow = comparisonKind_ == kind::kLeq || comparisonKind_ == kind::kLt;
  const bool openAbove = comparisonKind_ == kind::kGeq || comparisonKind_ == kind::kGt;
  if (comparison_.isEmpty()) {
    DoubleInterval b = aggregate_.getBounds();
    // The negated test catches NaN as well as an empty interval. The replacement is an empty
    // range, and hasRequiredSide then rejects the match because it reads the node's bounds again.
    if (!(b.lo <= b.hi)) b = DoubleInterval{1, -1};
    const Int64Interval r = toIntInterval(b);
    lowerBounds_.assign(k, r.lo);
    upperBounds_.assign(k, r.hi);
    return true;
  }
  const std::int64_t xConstant = aggregateSum_.isEmpty() ? 0 : aggregateSum_.getIntValue();
  if (arrayValue_.isEmpty()) {
    // On integers a strict comparison is a bound moved by one. For aggregate + 2 > 10, b is 10 - 2
    // = 8 and the lower bound 8 + 1 = 9, while the upper stays kNoUpperBound. Equality has strict
    // 0 and sets both sides to b.
    const std::int64_t strict = comparisonKind_ == kind::kLt || comparisonKind_ == kind::kGt ? 1 : 0;
    const std::int64_t b = saturatingSub(compact_array_detection::intConstantOf(value_), xConstant);
    if (b == kIntUndefined) return false;
    if (!openBelow) lowerBounds_.assign(k, saturatingAdd(b, strict));
    if (!openAbove) upperBounds_.assign(k, saturatingSub(b, strict));
    return true;
  }
  // The table must be indexed by the very find that selects the element:
  // then bound j holds whenever collection j holds the searched value.
  if (family_.isEmpty() || find_.isEmpty() || aggregate_.operand(1) != find_) return false;
  // The compared value is either the table element itself or a sum around it, and only the sum
  // carries a constant.
  const std::int64_t vConstant = value_ == arrayValue_ ? 0 : value_.getIntValue();
  std::int64_t e = saturatingSub(vConstant, xConstant);
  if (comparisonKind_ == kind::kLt) e = saturatingSub(e, 1);
  if (comparisonKind_ == kind::kGt) e = saturatingAdd(e, 1);
  if (e == kIntUndefined) return false;
  // The offset e is common to all collections and only the table entry varies. For aggregate >
  // need[find] + 1 with need = {4, 7}, e is 1 + 1 = 2 and the lower bounds are {6, 9}. One
  // unreadable entry rejects the whole match, since the rule needs a bound for each collection.
  for (std::size_t j = 0; j < k; ++j) {
    std::int64_t w = 0;
    if (!arrayValueAt(arrayValue_, find_, static_cast<std::int64_t>(j), w)) return false;
    const std::int64_t bound = saturatingAdd(e, w);
    if (bound == kIntUndefined) return false;
    if (!openBelow) lowerBounds_[j] = bound;
    if (!openAbove) upperBounds_[j] = bound;
  }
  return true;
}

// Checks that the bounded side is one the aggregate's rule acts on, and stores both sides in the
// fields.
bool RuleCompactArrayDetector::hasRequiredSide() {
  using namespace compact_array_detection;
  if (!comparison_.isEmpty()) {
    const NodeKind k = comparison_.type();
    lowerSide_ = isLowerKind(k);
    upperSide_ = isUpperKind(k);
  } else {
    const DoubleInterval b = aggregate_.getBounds();
    const auto marks = static_cast<std::uint8_t>(aggregate_.restrictionMarks() | aggregate_.keepMarks());
    const bool ordered = b.lo <= b.hi;
    // Without a comparison, a finite bound counts only if the node is marked for that side; a
    // fixed value (lo equal to hi) counts on both sides without a mark.
    lowerSide_ = ordered && (b.lo == b.hi || ((marks & kMarkLower) != 0 && b.lo > -std::numeric_limits<double>::infinity()));
    upperSide_ = ordered && (b.lo == b.hi || ((marks & kMarkUpper) != 0 && b.hi < std::numeric_limits<double>::infinity()));
    if (!lowerSide_ && !upperSide_) return false;
  }
  // A sum reads vmax only when it equals vmin, and a minimum not at all, so an upper bound alone
  // would leave them nothing to enforce. A maximum is the mirror case, and "and" and "or" read
  // both.
  switch (aggregateKind_) {
    case kind::kCompactArraySum:
    case kind::kCompactArrayMin: return lowerSide_;
    case kind::kCompactArrayMax: return upperSide_;
    case kind::kCompactArrayAnd:
    case kind::kCompactArrayOr: return lowerSide_ || upperSide_;
    default: return false;
  }
}

// Folds the rule into the first earlier one that accepts its bounds, and the new rule is then
// destroyed. The map key is just the target node, which for two integers is the start, so rules
// with different ends share a list and mergeBounds tells them apart.
void RuleCompactArrayDetector::registerRule(std::unique_ptr<RuleCompactArray> rule, RuleDetectionContext& context) {
  std::vector<RuleCompactArray*>& sameTarget = rulesByTarget_[rule->targetNode()];
  for (RuleCompactArray* earlier : sameTarget) {
    if (earlier->mergeBounds(*rule)) return;
  }
  // The raw pointer must be taken before the move. Ownership goes to the detected list, so the
  // map's pointers hold only as long as that list keeps its rules.
  sameTarget.push_back(rule.get());
  context.detected.rules.push_back(std::move(rule));
}

void detectCompactArrayRules(RuleDetectionContext& context) {
  if (context.graph == nullptr) return;
  // Matching reads the graph; the matcher's interface is not const because
  // a walk may refresh stale parent lists.
  PDag& graph = const_cast<PDag&>(*context.graph);
  PMatcher matcher(graph);
  RuleCompactArrayDetector detector;
  // The callback captures the detector and the context by reference, so both must outlive
  // matchAll.
  matcher.addRule(buildCompactArrayPattern(),
                  [&](const PMatcherContext& match) { detector.onMatch(match, context); });
  matcher.matchAll();
}

}  // namespace vorlan
