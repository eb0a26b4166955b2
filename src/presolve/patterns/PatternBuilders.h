// Construction functions for the pattern shapes the rewriting code uses
// most. Pattern arguments are copied, as by the composite constructors.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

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

// Comparisons of a node matching `a` with the bool or int constant k
// (PNodeIntConstantPattern), the constant on either side:
//   a = k:  eq, double_eq or interval_eq over (a, k) or (k, a);
//   a != k: neq or double_neq over (a, k) or (k, a);
//   a > k:  gt or double_gt over (a, k), or lt or double_lt over (k, a);
//   a >= k: geq or double_geq over (a, k), or leq or double_leq over (k, a).
PAndPattern equalToConstantPattern(const PAndPattern& a, std::int64_t k);
PAndPattern notEqualToConstantPattern(const PAndPattern& a, std::int64_t k);
POrPattern greaterThanConstantPattern(const PAndPattern& a, std::int64_t k);
POrPattern atLeastConstantPattern(const PAndPattern& a, std::int64_t k);

// Whether a node of this kind stores a constant (the constant node) or the
// constant folded into the operator (max, min, product, scalar_max,
// scalar_min, scalar_sum, sum, xor).
bool holdsFoldedConstant(NodeKind type);

// A node of kind constant, max, min, product, scalar_max, scalar_min,
// scalar_sum, sum or xor whose stored value (the constant, or the constant
// folded into the operator, 0 when none was) reads as `value` through
// PNode::getIntValue (truncation with saturation, NaN the smallest value).
// Instantiated for int64 only.
template <class T>
class PConstantPattern : public PPattern {
public:
  explicit PConstantPattern(T value) : value_(value) {}
  bool match(const PNode& node, PMatcherContext& context) const override;
  // The kinds are too many to be worth a count test.
  bool canOccur(const PDagTypeCounts&) const override { return true; }
  T value() const noexcept { return value_; }

private:
  T value_;
};

extern template class PConstantPattern<std::int64_t>;

// The composition helpers: each returns a new conjunction of the receiver
// (first) with what the name says, copying both.
// {receiver, PConstantPattern<int64>(c)}.
PAndPattern withConstant(const PTypePattern& receiver, std::int32_t c);
PAndPattern withConstant(const PTypeAndSubValueTypePattern& receiver, std::int32_t c);
// {receiver, PBoundsPattern<int64>(lo, hi)} (PAndPattern has it as a member).
PAndPattern withBounds(const POrPattern& receiver, std::int64_t lo, std::int64_t hi);
// {receiver, PSingletonBoundsPattern<int64>}.
PAndPattern withSingletonBounds(const PAndPattern& receiver);
// {receiver, PAllChildrenPattern(t, at least 2 operands)}.
PAndPattern withAllChildren(const PAndPattern& receiver, const PTypePattern& t);
// {receiver, PAnyChildrenPattern(p)}.
PAndPattern withAnyChild(const POrPattern& receiver, const PAndPattern& p);

namespace pattern_builders_detail {
// A child argument: a pattern is copied, an int32 becomes the bool or int
// constant of that value.
template <class C>
PPatternPtr childPattern(const C& c) {
  if constexpr (std::is_same_v<C, std::int32_t>) {
    return copyPattern(PNodeIntConstantPattern(c));
  } else {
    return copyPattern(c);
  }
}
}  // namespace pattern_builders_detail

// {receiver, PChildrenPattern(children...)}, an int32 child being the
// constant of that value.
template <PatternClass R, class... Cs>
PAndPattern withChildren(const R& receiver, const Cs&... children) {
  return PAndPattern(std::vector<PPatternPtr>{
      copyPattern(receiver),
      copyPattern(PChildrenPattern(std::vector<PPatternPtr>{pattern_builders_detail::childPattern(children)...}))});
}

// {receiver, PUnorderedChildrenPattern(children...)}.
template <PatternClass R, PatternClass... Cs>
PAndPattern withUnorderedChildren(const R& receiver, const Cs&... children) {
  return PAndPattern(receiver, PUnorderedChildrenPattern(children...));
}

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
