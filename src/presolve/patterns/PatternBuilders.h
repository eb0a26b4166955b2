// Construction functions for the pattern shapes the rewriting code uses
// most. Pattern arguments are copied, as by the composite constructors.
#pragma once

#include <cstdint>
#include <memory>

#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

// {PTrueFilter, PConstraintPattern}: a node flagged as a constraint.
PAndPattern constraintPattern();
// {PTrueFilter, PBoundsPattern<int64>(1, 1)}: a bool or int node whose
// integer bounds are exactly [1, 1].
PAndPattern fixedToOnePattern();
// {PTrueFilter, PSingletonBoundsPattern<int64>}: a bool or int node whose
// integer bounds hold a single value.
PAndPattern fixedValuePattern();
// {v, s}, after a PTrueFilter.
PAndPattern valueAndSubTypePattern(const PValueTypePattern& v, const PSubValueTypePattern& s);

// a = b with the operands in either order: a node of kind eq, double_eq or
// interval_eq whose two operands match (a, b) or, failing that, (b, a).
PAndPattern eitherOrderPattern7(const PAndPattern& a, const PAndPattern& b);
// a >= b written either way round: geq or double_geq over (a, b), or leq or
// double_leq over (b, a).
POrPattern eitherOrientationPattern8(const PAndPattern& a, const PAndPattern& b);
// a < b written either way round: lt or double_lt over (a, b), or gt or
// double_gt over (b, a).
POrPattern eitherOrientationPattern12(const PAndPattern& a, const PAndPattern& b);

// {p, PNonFailablePattern}.
template <PatternClass P>
PAndPattern andNonFailable(const P& p) {
  return PAndPattern(p, PNonFailablePattern());
}

// {p, PTrueFilter}.
template <PatternClass P>
PAndPattern andTrueFilter(const P& p) {
  return PAndPattern(p, PTrueFilter());
}

// {a, b}.
template <PatternClass A, PatternClass B>
PAndPattern andOf(const A& a, const B& b) {
  return PAndPattern(a, b);
}

// The disjunction {a, b}.
template <PatternClass A, PatternClass B>
POrPattern orOf(const A& a, const B& b) {
  return POrPattern(a, b);
}

// {t, PChildrenPattern{a, b}}: a node passing t with exactly the two
// operands a and b.
template <PatternClass T, PatternClass A, PatternClass B>
PAndPattern typedWithChildren(const T& t, const A& a, const B& b) {
  return PAndPattern(t, PChildrenPattern(a, b));
}

// {t, PAllChildrenPattern(c, n)}: a node passing t with at least n operands,
// each matching c (held through its own conjunction copy).
template <PatternClass T, PatternClass C>
PAndPattern typedWithAllChildren(const T& t, const C& c, std::uint32_t n) {
  return PAndPattern(t, PAllChildrenPattern(std::make_shared<const PAndPattern>(c), n));
}

}  // namespace vorlan
