// Pattern vocabulary of the scheduling detection: integer constants,
// captures, comparisons with a constant written either way round, and the
// domain facts of collections the rules read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace scheduling_patterns {

// A node of one of the kinds.
PTypePattern kinds(std::vector<NodeKind> k);
// A node of one of the kinds with sub value type bool or int.
PTypeAndSubValueTypePattern integerKinds(const std::vector<NodeKind>& k);
// A bool or int constant.
PTypeAndSubValueTypePattern intConstant();
// A boolean or integer decision.
PTypePattern intDecision();
// {p, PSubMatchFilter(slot)}.
template <PatternClass P>
PAndPattern captured(const P& p, std::uint32_t slot) {
  return PAndPattern(p, PSubMatchFilter(slot));
}
// A node of kind k whose operands match the children, in order.
template <PatternClass... Cs>
PAndPattern node(NodeKind k, const Cs&... children) {
  return PAndPattern(PTypePattern({k}), PChildrenPattern(children...));
}
// The same, the kind one of `k`.
template <PatternClass... Cs>
PAndPattern nodeOf(std::vector<NodeKind> k, const Cs&... children) {
  return PAndPattern(PTypePattern(std::move(k)), PChildrenPattern(children...));
}
// A node of one of the kinds `k` whose two operands are a and b in either
// order.
template <PatternClass A, PatternClass B>
POrPattern eitherOrder(const std::vector<NodeKind>& k, const A& a, const B& b) {
  return POrPattern(nodeOf(k, a, b), nodeOf(k, b, a));
}
// An integer sum whose constant part is c and whose single operand is x.
template <PatternClass X>
PAndPattern shifted(const X& x, std::int64_t c) {
  return PAndPattern(integerKinds({kind::kSum}), PConstantPattern<std::int64_t>(c), PChildrenPattern(x));
}

// Comparisons of x with the bool or int constant v, the constant on either
// side (x = v, x != v, x >= v, x > v, x <= v, x < v).
POrPattern equalsConstant(const PAndPattern& x, std::int64_t v);
POrPattern differsFromConstant(const PAndPattern& x, std::int64_t v);
POrPattern atLeastConstant(const PAndPattern& x, std::int64_t v);
POrPattern aboveConstant(const PAndPattern& x, std::int64_t v);
POrPattern atMostConstant(const PAndPattern& x, std::int64_t v);
POrPattern belowConstant(const PAndPattern& x, std::int64_t v);

// {p, PConstraintPattern}; {p, PBoundsPattern(lo, hi)}.
template <PatternClass P>
PAndPattern asConstraint(const P& p) {
  return PAndPattern(p, PConstraintPattern());
}
template <PatternClass P>
PAndPattern withIntBounds(const P& p, std::int64_t lo, std::int64_t hi) {
  return PAndPattern(p, PBoundsPattern<std::int64_t>(lo, hi));
}
// p as a constraint, or else p with integer bounds [1, 1].
template <PatternClass P>
POrPattern holds(const P& p) {
  return POrPattern(asConstraint(p), withIntBounds(p, 1, 1));
}

// The size range of a list or set (its collection domain's count); nullopt
// without a collection domain.
std::optional<DoubleInterval> collectionSizeRange(PNode collection);
// The integer bounds of a node (toIntInterval), empty as [1, -1].
Int64Interval intBounds(PNode node);
// Whether a node is a bool or int constant.
bool isIntConstant(PNode node);

}  // namespace scheduling_patterns
}  // namespace vorlan
