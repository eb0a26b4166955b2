// Intervals that coincide when both are present: interval_eq(A, B), or two
// of their start, end and length equated, stated outright or under a
// condition equivalent to both being present.
#include "scheduling/condenser/SIntervalEqualities.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "scheduling/condenser/SBoundPatterns.h"
#include "scheduling/condenser/SPatternBuilders.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace interval_equalities {

bool isEquality(PNode n) {
  const NodeKind k = n.type();
  return (k == kind::kEq || k == kind::kDoubleEq || k == kind::kIntervalEq) && n.operandCount() == 2;
}

bool isIntervalValued(PNode n) { return !n.isEmpty() && nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

// A constraint node holds by its role. Another node must be fixed to 1 and must not be failable,
// as its bounds alone do not rule out a failing evaluation.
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
  // Both sides must read the same attribute, so start(A) == end(B) is turned down.
  if (b.type() != k || a.operandCount() != 1 || b.operandCount() != 1) return std::nullopt;
  if (!isIntervalValued(a.operand(0)) || !isIntervalValued(b.operand(0))) return std::nullopt;
  return std::make_pair(k, std::make_pair(a.operand(0), b.operand(0)));
}

// The two intervals an equality pattern equates.
std::optional<std::pair<PNode, PNode>> equatedIntervals(PNode n) {
  if (isEquality(n) && isIntervalValued(n.operand(0)) && isIntervalValued(n.operand(1))) {
    return std::make_pair(n.operand(0), n.operand(1));
  }
  // Two of start, end and length settle the third, because end = start + length. This is why two
  // attribute equalities amount to equal intervals.
  if (n.type() != kind::kAnd || n.operandCount() != 2) return std::nullopt;
  const auto p = attributeEquality(n.operand(0));
  const auto q = attributeEquality(n.operand(1));
  // The same attribute twice fixes only one of the three, so start with start and start again is
  // not enough.
  if (!p || !q || p->first == q->first) return std::nullopt;
  const auto [x, y] = p->second;
  const auto [u, v] = q->second;
  if (x == u && y == v) return std::make_pair(x, y);
  // The second equality may name the intervals the other way round, as in start(A) == start(B) and
  // end(B) == end(A).
  if (x == v && y == u) return std::make_pair(x, y);
  return std::nullopt;
}

// The condition (empty when stated outright) and the equated intervals.
struct Match {
  PNode condition;
  PNode first;
  PNode second;
};

// Accepts if(c, eq, 1), if(not c, 1, eq), not c or eq in both orders, and a bare equality. In each
// of them the equality has to hold whenever c does.
std::optional<Match> readRoot(PNode root) {
  if (!holds(root)) return std::nullopt;
  const auto asMatch = [](PNode condition, PNode eq) -> std::optional<Match> {
    // A condition that yields no first presence literal cannot be compared with the presence of
    // the intervals, so it is turned down. An empty condition passes and stands for a bare
    // equality.
    if (!condition.isEmpty() && presenceLiteralsOf(condition).first.node.isEmpty()) return std::nullopt;
    const auto pair = equatedIntervals(eq);
    if (!pair) return std::nullopt;
    return Match{condition, pair->first, pair->second};
  };
  const auto negated = [](PNode n) { return n.type() == kind::kNot && n.operandCount() == 1 ? n.operand(0) : PNode(); };
  if (root.type() == kind::kIf && root.operandCount() == 3) {
    if (isConstantOne(root.operand(2))) {
      if (auto m = asMatch(root.operand(0), root.operand(1))) return m;
    }
    const PNode c = negated(root.operand(0));
    if (!c.isEmpty() && isConstantOne(root.operand(1))) return asMatch(c, root.operand(2));
    return std::nullopt;
  }
  if (root.type() == kind::kOr && root.operandCount() == 2) {
    for (int order = 0; order < 2; ++order) {
      const PNode c = negated(root.operand(order == 0 ? 0 : 1));
      if (c.isEmpty()) continue;
      if (auto m = asMatch(c, root.operand(order == 0 ? 1 : 0))) return m;
    }
    return std::nullopt;
  }
  // The empty node marks the equality as unconditional.
  return asMatch(PNode(), root);
}

}  // namespace interval_equalities

void SCondenser::detectConditionalIntervalEqualities() {
  using namespace interval_equalities;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  // The kinds narrow the candidates cheaply before readRoot examines the structure. The handler
  // calls readRoot again because it receives the root and not the parsed match.
  const PAndPattern rule(kindPattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq, kind::kAnd, kind::kIf, kind::kOr}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readRoot(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const auto m = readRoot(context.root);
    if (!m) return;
    // Without a condition both literals keep their default state, and pairHolds is asked with
    // those.
    std::pair<Literal, Literal> l;
    if (!m->condition.isEmpty()) l = presenceLiteralsOf(m->condition);
    // Element -1 means that the literal speaks of the interval's own presence and not of
    // membership in a collection.
    const Literal pa(m->first, -1);
    const Literal pb(m->second, -1);
    // The condition holds exactly when both intervals are present; without
    // one, both are never absent.
    const bool conditionGivesBoth = logNet.pairHolds(l.first, l.second, pa, pb);
    const bool bothGiveCondition = logNet.pairHolds(pa, pb, l.first, l.second);
    // Both directions are needed. If the condition were only the presence of A while B may be
    // absent, the statement would not be the same as equality when both are present.
    if (!conditionGivesBoth || !bothGiveCondition) return;
    const std::uint32_t va = intervalVarOf(VarKey(m->first));
    const std::uint32_t vb = intervalVarOf(VarKey(m->second));
    auto node = std::make_unique<CPNodeIntervalEqCt>(va, vb);
    node->defined.push_back(context.root);
    for (const std::uint32_t v : {va, vb}) {
      // The nodes read are taken from the variables, and a variable without a node, such as the
      // constant absent interval, adds none.
      const PNode n = intervalVars[v].key.node;
      if (!n.isEmpty()) node->read.push_back(n);
    }
    cpNodes.push_back(std::move(node));
  });
  matcher.matchAll();
}

bool CPNodeIntervalEqCt::build(SchedulingTranslator& translator) {
  SModel& m = translator.model();
  SIntervalVar* a = translator.intervalVarOf(first);
  SIntervalVar* b = translator.intervalVarOf(second);
  // Returning false reports that a variable could not be obtained, before a constraint is posted
  // or the root is recorded.
  if (a == nullptr || b == nullptr) return false;
  // An interval trivially equals itself, so a shared variable needs no constraint.
  if (a != b) m.postIntervalEqual(a, b);
  // The matched root is known to hold, so its node is recorded as the constant 1 for others that
  // refer to it.
  if (!defined.empty()) translator.recordNodeObject(defined.front(), m.getIntegerConstant(1));
  return true;
}

std::string CPNodeIntervalEqCt::toString(const SCondenser&) const {
  std::string s;
  // Intervals with nodes 3 and 7 print as #3 == #7.
  for (std::size_t i = 0; i < read.size(); ++i) s += (i ? " == #" : "#") + std::to_string(read[i].index);
  return s;
}

}  // namespace vorlan
