// Intervals that coincide when both are present: interval_eq(A, B), or two
// of their start, end and length equated, stated outright or under a
// condition equivalent to both being present; and intervals that coincide
// when their items share a collection of their families, or when an item
// sits in a given collection, equated over the membership copies.
#include "scheduling/condenser/bounds/SIntervalEqualities.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/condenser/precedences/SDisjointPairs.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace interval_equalities {

// Accepts the integer, floating and interval forms of equality alike. The operand count is checked
// here so that callers can read operands 0 and 1 without testing it again.
bool isEquality(PNode n) {
  const NodeKind k = n.type();
  return (k == kind::kEq || k == kind::kDoubleEq || k == kind::kIntervalEq) && n.operandCount() == 2;
}

bool isIntervalValued(PNode n) { return !n.isEmpty() && nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

// The equality inside a root may be relied on only if the root itself must be true: either it is a
// constraint, or its bounds are fixed at [1, 1]. Bounds alone are not enough for a failable node,
// so such a node is refused.
bool holds(PNode n) {
  if (n.isConstraint()) return true;
  const Int64Interval r = toIntInterval(n.getBounds());
  return !r.isEmpty() && r.lo == 1 && r.hi == 1 && !n.isFailable();
}

bool isConstantOne(PNode n) { return n.type() == kind::kConstant && n.value() == 1.0; }

// attribute(X) == attribute(Y) of one kind: that kind and (X, Y).
std::optional<std::pair<NodeKind, std::pair<PNode, PNode>>> attributeEquality(PNode n) {
  if (!isEquality(n)) return std::nullopt;
  const PNode a = n.operand(0);
  const PNode b = n.operand(1);
  const NodeKind k = a.type();
  if (k != kind::kStart && k != kind::kEnd && k != kind::kLength) return std::nullopt;
  // Both sides must read the same attribute. start(A) == start(B) passes, while start(A) == end(B)
  // chains the intervals without making them coincide and is rejected.
  if (b.type() != k || a.operandCount() != 1 || b.operandCount() != 1) return std::nullopt;
  if (!isIntervalValued(a.operand(0)) || !isIntervalValued(b.operand(0))) return std::nullopt;
  return std::make_pair(k, std::make_pair(a.operand(0), b.operand(0)));
}

// The two intervals an equality pattern equates.
std::optional<std::pair<PNode, PNode>> equatedIntervals(PNode n) {
  if (isEquality(n) && isIntervalValued(n.operand(0)) && isIntervalValued(n.operand(1))) {
    return std::make_pair(n.operand(0), n.operand(1));
  }
  if (n.type() != kind::kAnd || n.operandCount() != 2) return std::nullopt;
  const auto p = attributeEquality(n.operand(0));
  const auto q = attributeEquality(n.operand(1));
  // Two equalities of the same attribute leave the others free: start(A) == start(B) stated twice
  // says nothing about the ends. Two different attributes out of start, end and length fix the
  // third, so the intervals coincide.
  if (!p || !q || p->first == q->first) return std::nullopt;
  const auto [x, y] = p->second;
  const auto [u, v] = q->second;
  if (x == u && y == v) return std::make_pair(x, y);
  // The second equality may name the intervals the other way round. For and(start(A) == start(B),
  // end(B) == end(A)), x = A, y = B, u = B and v = A, so this line matches and returns (A, B). If
  // a third interval C appears, neither test passes and nothing is returned.
  if (x == v && y == u) return std::make_pair(x, y);
  return std::nullopt;
}

// The condition (empty when stated outright) and the equated intervals.
struct Match {
  PNode condition;
  PNode first;
  PNode second;
};

// Splits a root into its condition and its equated intervals. It reads if(c, eq, 1), if(not c, 1,
// eq), or(not c, eq) in either order, and a bare equality. The result is empty for anything else,
// including a root that is not known to hold.
std::optional<Match> readRoot(PNode root) {
  if (!holds(root)) return std::nullopt;
  const auto asMatch = [](PNode condition, PNode eq) -> std::optional<Match> {
    // A condition that yields no presence literal is refused here, since the caller compares
    // conditions with presences only through these literals. An empty condition skips the test
    // because the equality is then stated outright.
    if (!condition.isEmpty() && presenceLiteralsOf(condition).first.node.isEmpty()) return std::nullopt;
    const auto pair = equatedIntervals(eq);
    if (!pair) return std::nullopt;
    return Match{condition, pair->first, pair->second};
  };
  const auto negated = [](PNode n) { return n.type() == kind::kNot && n.operandCount() == 1 ? n.operand(0) : PNode(); };
  if (root.type() == kind::kIf && root.operandCount() == 3) {
    // The constant 1 in the other branch is what makes this an implication: the root is true
    // whenever the condition fails, so only the equality branch restricts anything.
    if (isConstantOne(root.operand(2))) {
      if (auto m = asMatch(root.operand(0), root.operand(1))) return m;
    }
    const PNode c = negated(root.operand(0));
    if (!c.isEmpty() && isConstantOne(root.operand(1))) return asMatch(c, root.operand(2));
    return std::nullopt;
  }
  if (root.type() == kind::kOr && root.operandCount() == 2) {
    for (int order = 0; order < 2; ++order) {
      // The negated operand is the condition and the other one the equality: or(not c, eq) is read
      // with order 0, or(eq, not c) with order 1.
      const PNode c = negated(root.operand(order == 0 ? 0 : 1));
      if (c.isEmpty()) continue;
      if (auto m = asMatch(c, root.operand(order == 0 ? 1 : 0))) return m;
    }
    return std::nullopt;
  }
  return asMatch(PNode(), root);
}

// --- Patterns of the collection-conditioned passes ---

template <PatternClass P>
PAndPattern inSlot(const P& p, std::uint32_t slot) {
  return PAndPattern(p, PSubMatchFilter(slot));
}

// The two intervals matched by p and q coincide: eq, double_eq or
// interval_eq of them in either order, or an `and` of two equalities (in
// either order) of start and end, start and length, or end and length.
POrPattern intervalEqualityPattern(const PAndPattern& p, const PAndPattern& q) {
  // Builds k(p) == k(q) for one attribute kind, with the sides in either order. Combined with the
  // unordered `and` below, this covers both the order of the two equalities and the order within
  // each.
  const auto attribute = [&](const PTypePattern& k) {
    return eitherOrderPattern7(PAndPattern(k, PChildrenPattern(p)), PAndPattern(k, PChildrenPattern(q)));
  };
  const auto both = [&](const PTypePattern& a, const PTypePattern& b) {
    return PAndPattern(typeAnd, PUnorderedChildrenPattern(attribute(a), attribute(b)));
  };
  return POrPattern(eitherOrderPattern7(p, q), both(typeStart, typeEnd), both(typeStart, typeLength),
                    both(typeEnd, typeLength));
}

// q under a condition, from the condition (`holds`) and its negation
// (`fails`): q >= holds written either way round; if(holds, q, 1);
// if(fails, 1, q); or(fails, q), in this order unless `orEitherOrder`.
POrPattern conditioned(const POrPattern& holds, const POrPattern& fails, const POrPattern& q, bool orEitherOrder) {
  // Every form leaves q free when the condition is false and forces it when true. With 0/1 values,
  // q >= 1 makes q equal to 1, whereas q >= 0 demands nothing.
  const PNodeIntConstantPattern one(1);
  const PAndPattern orForm = orEitherOrder ? PAndPattern(typeOr, PUnorderedChildrenPattern(fails, q))
                                           : PAndPattern(typeOr, PChildrenPattern(fails, q));
  return POrPattern(eitherOrientationPattern11(PAndPattern(holds), PAndPattern(q)),
                    PAndPattern(typeIntIf, PChildrenPattern(holds, q, one)),
                    PAndPattern(typeIntIf, PChildrenPattern(fails, one, q)), orForm);
}

// An equality node over two condenser intervals, without defined node.
void addIntervalEqNode(SCondenser& condenser, std::uint32_t a, std::uint32_t b) {
  // Since `defined` stays empty, build posts the equality without recording an engine object for
  // any model node. The callers mark the matched root as condensed themselves.
  auto node = std::make_unique<CPNodeIntervalEqCt>(a, b);
  for (const std::uint32_t v : {a, b}) {
    const PNode n = condenser.intervalVars[v].key.node;
    if (!n.isEmpty()) node->read.push_back(n);
  }
  condenser.cpNodes.push_back(std::move(node));
}

}  // namespace interval_equalities

// Handles equalities whose condition amounts to the presence of both intervals. The condition can
// then be dropped, and one equality node over the two plain interval variables replaces the root.
void SCondenser::detectConditionalIntervalEqualities() {
  using namespace interval_equalities;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  // The kinds listed must cover every root kind readRoot accepts; a form added there under another
  // kind would never reach it. The lambda only answers yes or no, so the handler calls readRoot
  // again to get the parts.
  const PAndPattern rule(kindPattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq, kind::kAnd, kind::kIf, kind::kOr}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readRoot(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const auto m = readRoot(context.root);
    if (!m) return;
    std::pair<Literal, Literal> l;
    if (!m->condition.isEmpty()) l = presenceLiteralsOf(m->condition);
    const Literal pa(m->first, -1);
    const Literal pb(m->second, -1);
    // The condition holds exactly when both intervals are present; without
    // one, both are never absent.
    const bool conditionGivesBoth = logNet.pairHolds(l.first, l.second, pa, pb);
    // Build posts the equality without the condition, so this direction matters as well. If A and
    // B could both be present while c is false, or(not c, eq) would let them differ, yet the node
    // would still force them together.
    const bool bothGiveCondition = logNet.pairHolds(pa, pb, l.first, l.second);
    if (!conditionGivesBoth || !bothGiveCondition) return;
    const std::uint32_t va = intervalVarOf(VarKey(m->first));
    const std::uint32_t vb = intervalVarOf(VarKey(m->second));
    auto node = std::make_unique<CPNodeIntervalEqCt>(va, vb);
    // The root is listed as defined so that build can record the constant 1 for it. That value is
    // right because readRoot accepts only roots that hold.
    node->defined.push_back(context.root);
    for (const std::uint32_t v : {va, vb}) {
      const PNode n = intervalVars[v].key.node;
      if (!n.isEmpty()) node->read.push_back(n);
    }
    cpNodes.push_back(std::move(node));
  });
  matcher.matchAll();
}

// Turns "if both items lie in the same collection, the intervals coincide" into one equality per
// collection position, each over the interval copies tied to that position. No engine condition is
// needed, as the copies carry the membership.
void SCondenser::detectSameCollectionIntervalEqualities() {
  using namespace interval_equalities;
  if (dag_ == nullptr) return;
  const ConditionPatterns same = sameCollectionCondition(1, 2, 3, 4, 5, 6);
  const PAndPattern i = inSlot(nonVoidIntervalValued, 8);
  const PAndPattern j = inSlot(nonVoidIntervalValued, 9);
  const PAndPattern eq(intervalEqualityPattern(i, j), PSubMatchFilter(10));
  // The equality may also be wrapped in an `or` whose only operand it is, which means the same
  // thing.
  const POrPattern q(eq, PAndPattern(typeOr, PChildrenPattern(eq)));
  const PAndPattern rule = makeTriOrPattern(conditioned(same.holds, same.fails, q, false));

  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& m) {
    const std::optional<std::int32_t> item1 = itemValueOf(m.capture(3));
    const std::optional<std::int32_t> item2 = itemValueOf(m.capture(4));
    if (!item1 || !item2) return;
    const PNode family1 = m.capture(1);
    const PNode family2 = m.capture(2);
    const PNode first = m.capture(8);
    const PNode second = m.capture(9);
    // Collections are paired by position, so positions beyond the shorter family have no
    // counterpart. With families of 3 and 5 collections, w runs over 0, 1 and 2.
    const std::uint32_t n = std::min(family1.operandCount(), family2.operandCount());
    for (std::uint32_t w = 0; w < n; ++w) {
      // When both items are in collection w, the two copies coincide.
      const auto [x, y] =
          sharedCollectionCopies(*this, first, second, family1.operand(w), *item1, family2.operand(w), *item2);
      // If either copy is already known to be absent, the two can never be present together, so
      // there is nothing to equate at this position.
      if (intervalVars[x].absent != 0 || intervalVars[y].absent != 0) continue;
      addIntervalEqNode(*this, x, y);
    }
    markCondensed(m.root);
  });
  matcher.matchAll();
}

// Here the collection is given rather than ranging over families, so a single pair of copies and a
// single node replace the root. Without an item value or a collection, the handler returns before
// marking anything and the root stays as it was.
void SCondenser::detectMembershipIntervalEqualities() {
  using namespace interval_equalities;
  if (dag_ == nullptr) return;
  const ConditionPatterns in = membershipCondition(1, 2, 3, 6, 7);
  const PAndPattern i = inSlot(nonVoidIntervalValued, 4);
  const PAndPattern j = inSlot(nonVoidIntervalValued, 5);
  const POrPattern eq = intervalEqualityPattern(i, j);
  const POrPattern q(eq, PAndPattern(typeOr, PChildrenPattern(eq)));
  const PAndPattern rule = makeTriOrPattern(conditioned(in.holds, in.fails, q, true));

  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& m) {
    const std::optional<std::int32_t> item = itemValueOf(m.capture(2));
    if (!item) return;
    // The collection can come from any of three capture slots, depending on which form of the
    // membership condition matched.
    const PNode collection = membershipCollection(m, 1, 6, 7);
    if (collection.isEmpty()) return;
    const auto [x, y] = membershipCopies(*this, m.capture(4), m.capture(5), collection, *item);
    addIntervalEqNode(*this, x, y);
    markCondensed(m.root);
  });
  matcher.matchAll();
}

bool CPNodeIntervalEqCt::build(SchedulingTranslator& translator) {
  SModel& m = translator.model();
  SIntervalVar* a = translator.intervalVarOf(first);
  SIntervalVar* b = translator.intervalVarOf(second);
  // Both engine intervals are needed. This test comes before any posting or recording, so a false
  // result leaves the model untouched by this node.
  if (a == nullptr || b == nullptr) return false;
  // Two condenser variables may stand for the same engine interval, in which case the equality
  // already holds and nothing is posted. The defined node, if there is one, still gets its
  // constant below.
  if (a != b) m.postIntervalEqual(a, b);
  if (!defined.empty()) translator.recordNodeObject(defined.front(), m.getIntegerConstant(1));
  return true;
}

// Lists the model nodes read, not the variable indices: nodes 12 and 15 give "#12 == #15". A
// variable without a model node is left out, so the text can shrink to "#12" or to nothing.
std::string CPNodeIntervalEqCt::toString(const SCondenser&) const {
  std::string s;
  for (std::size_t i = 0; i < read.size(); ++i) s += (i ? " == #" : "#") + std::to_string(read[i].index);
  return s;
}

}  // namespace vorlan
