// Comparison patterns and the readers of matched comparisons.
//
// The recognisers meet comparisons written in whichever orientation the
// model chose; the builders of PatternBuilders.h and PatternServices.h
// (eitherOrderPattern7, eitherOrientationPattern8/9/11/12) match both. The
// pieces here complete that kit: an equality with a constant on either
// side, the reader that tells which comparison of a classified-comparison
// rule matched, and the conversion of a matched comparison into integer
// bounds per value of an index. The same group holds the leaf patterns
// whose test is a function of the node (and, for the offset tests, of an
// earlier capture), the compact-array sum shape, and the test that the
// values of a collection family occur at most once.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

// --- Comparison shapes ---

// x equal to a bool or int constant, x written first or second: an eq,
// double_eq or interval_eq node whose operands are (x, c) or (c, x).
template <PatternClass X>
PAndPattern makeCommutedPairPattern(const X& x) {
  return PAndPattern(PTypePattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                     POrPattern(PChildrenPattern(x, typeIntConstant), PChildrenPattern(typeIntConstant, x)));
}

// The capture slots of the classified-comparison rule: the whole comparison
// and one slot per alternative (a < b, a <= b, a = b, a >= b, a > b, tried
// in that order).
inline constexpr std::int32_t kComparisonSlot = 11;
inline constexpr std::int32_t kComparisonLtSlot = 12;
inline constexpr std::int32_t kComparisonLeqSlot = 13;
inline constexpr std::int32_t kComparisonEqSlot = 14;
inline constexpr std::int32_t kComparisonGeqSlot = 15;
inline constexpr std::int32_t kComparisonGtSlot = 16;

// The kind (lt, leq, geq, gt, else eq) of the comparison a classified-
// comparison match went through, read from which alternative slot is bound.
// Equality is the fallback: its own slot is not consulted.
std::uint8_t matchedComparisonKind(const PMatcherContext& match) noexcept;

// Integer bounds implied by a matched comparison, one pair per value 0 to
// count - 1 of `index`.
//
// Without a term, every entry of `lower` and `upper` takes the integer
// bounds of `node` (an empty range reads as [1, -1]). With a term (an
// integer element read indexed by `index`), entry i bounds the compared
// quantity when index = i: v_i + e, where v_i is the term's value there and
// e the folded constant of `second` minus that of `first`, moved by one for
// a strict comparison; a <=-family kind leaves the lower end open, a
// >=-family kind the upper end, an equality fixes both.
//
// Arithmetic is in the saturating encoding, so a bound beyond int64 becomes
// the infinity of its side. False, with the outputs untouched, when the term
// cannot be read for every index value, when a folded constant is undefined
// or a bound comes out undefined (an infinity cancelling the opposite
// infinity), or when an output vector holds fewer than `count` entries;
// without a term, false only when `node` is empty.
bool boundsFromMatchedComparison(PNode first, PNode second, std::uint8_t comparisonKind, PNode node, PNode term,
                                 PNode index, std::int64_t count, std::vector<std::int64_t>& lower,
                                 std::vector<std::int64_t>& upper);

// --- Collection families ---

// Whether every value occurs at most once over the collections of the
// family `node`: by its own global occurrence range, or through another
// family over the same collections whose range says so.
bool isSingleOccurrenceFamily(PNode node);
// Inserts the node's own index when it is a list or a set, else the index
// of each of its operands.
void collectFamilyMembers(PNode node, std::set<std::uint32_t>& members);

// --- Leaf patterns with a test function ---

using SComparisonMatcherTest = bool (*)(const PNode&, const PMatcherContext&);
using SComparisonNodeTest = bool (*)(const PNode&);
using OffsetTestPattern = PLambdaPatternWithMatcher<SComparisonMatcherTest>;
using NeverMatchingPattern = PLambdaPatternWithMatcher<SComparisonMatcherTest>;
using NonNegativePattern = PLambdaPatternWithoutMatcher<SComparisonNodeTest>;

// The constant of capture slot 1 plus the folded constant of the tested node
// (0 unless it is an integer sum or scalar sum) equals 1, respectively 0.
// Slot 1 must be bound; an undefined constant or a sum beyond int64 never
// matches.
OffsetTestPattern offsetIsOnePattern();
OffsetTestPattern offsetIsZeroPattern();
// Never matches; it still reports that it can occur, so that a rule holding
// it is not cut away before the walk.
NeverMatchingPattern neverMatchingPattern();
// A node whose lower bound is not negative, or whose range is empty.
NonNegativePattern nonNegativePattern();

// A bool or int compact array whose values are all non-negative.
PAndPattern nonNegativeCompactArrayPattern();

// A bool or int compact_array_sum with at least three operands: the first
// matching a, the second b, the third and every further one c.
template <PatternClass A, PatternClass B, PatternClass C>
PAndPattern makeCompactArraySumPattern(const A& a, const B& b, const C& c) {
  return PAndPattern(typeIntCompactArraySum, PartialChildrenPattern(a, b, c));
}

// The disjunction {t, p}.
template <PatternClass P>
POrPattern orWith(const PTypeAndSubValueTypePattern& t, const P& p) {
  return POrPattern(t, p);
}

}  // namespace vorlan
