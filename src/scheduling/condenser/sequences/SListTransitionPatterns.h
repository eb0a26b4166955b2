// Patterns of list transitions, and the reader of their matches.
//
// A list transition states a condition between every element of a list
// decision L and the element right after it, written as a loop over the
// positions: fun_and(range(c, U), i => term), where the term reads the
// current element L[i - c] and the next one L[i - c + 1]. The term is a
// transition value (a constant, or an affine function of a constant table
// indexed by the elements or by constant types of the elements), a
// comparison between a time of one element's interval and such a value, a
// precedence between the two elements' intervals, the work of a constant
// function between two times of the elements compared with a value, the
// containment of one element's interval in a range of such bounds, or if,
// and and or
// combinations of these up to three levels deep.
//
// The bundle below holds the loop's pieces; makeTransitionTermPattern
// builds the term grammar over the element pair. The leaf builders, called
// again with captures enabled, expose the parts of one leaf in the slots of
// list_transition_slot. A reader never throws: a shape it does not accept
// gives an invalid (zeroed) record.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// The capture slots of the list-transition rule and of its leaves.
namespace list_transition_slot {
inline constexpr std::uint32_t kList = 0;
inline constexpr std::uint32_t kOffset = 1;        // where the index range starts (an integer constant)
inline constexpr std::uint32_t kBound = 2;         // where it ends: a constant, count(L), or it in a one-operand sum
inline constexpr std::uint32_t kCurrentIndex = 3;
inline constexpr std::uint32_t kNextIndex = 4;
inline constexpr std::uint32_t kCurrent = 5;       // at(L, current index)
inline constexpr std::uint32_t kNext = 6;          // at(L, next index)
inline constexpr std::uint32_t kTerm = 7;
// Precedences: the intervals, their times, a time plus a value, the two
// differences, the whole precedence.
inline constexpr std::uint32_t kCurrentInterval = 8;
inline constexpr std::uint32_t kNextInterval = 9;
inline constexpr std::uint32_t kCurrentTime = 10;
inline constexpr std::uint32_t kNextTime = 11;
inline constexpr std::uint32_t kCurrentShifted = 12;
inline constexpr std::uint32_t kNextShifted = 13;
inline constexpr std::uint32_t kNextMinusCurrent = 14;
inline constexpr std::uint32_t kCurrentMinusNext = 15;
inline constexpr std::uint32_t kPrecedence = 16;
// The types of the two elements (constant arrays indexed by them).
inline constexpr std::uint32_t kCurrentType = 17;
inline constexpr std::uint32_t kNextType = 18;
// Comparisons of one element's time with a value.
inline constexpr std::uint32_t kComparedCurrent = 19;
inline constexpr std::uint32_t kComparedNext = 20;
inline constexpr std::uint32_t kComparedElement = 21;
inline constexpr std::uint32_t kComparedInterval = 22;
inline constexpr std::uint32_t kComparedTime = 23;
inline constexpr std::uint32_t kComparedSide = 24;  // the time, or the time in a one-operand sum
inline constexpr std::uint32_t kComparison = 26;
// Transition values.
inline constexpr std::uint32_t kValueExpr = 27;      // a value that is not an integer constant
inline constexpr std::uint32_t kValueConstant = 28;  // an integer constant value
inline constexpr std::uint32_t kLookup = 29;         // the table read by the elements
inline constexpr std::uint32_t kLookupCurrent = 30;
inline constexpr std::uint32_t kLookupNext = 31;
inline constexpr std::uint32_t kTypedAffine = 32;  // the affine function of a table read by the types
inline constexpr std::uint32_t kTypedLookup = 33;
inline constexpr std::uint32_t kTypeCurrent = 34;
inline constexpr std::uint32_t kTypeNext = 35;
// Work of a constant function between two times of the elements' intervals:
// the element each time reads, the times, the work and the comparison.
inline constexpr std::uint32_t kWorkFromCurrent = 36;
inline constexpr std::uint32_t kWorkFromNext = 37;
inline constexpr std::uint32_t kWorkToCurrent = 38;
inline constexpr std::uint32_t kWorkToNext = 39;
inline constexpr std::uint32_t kWorkFrom = 40;
inline constexpr std::uint32_t kWorkTo = 41;
inline constexpr std::uint32_t kWork = 42;
inline constexpr std::uint32_t kWorkComparison = 43;
}  // namespace list_transition_slot

// The two elements a term reads: the bundle's current and next patterns,
// or patterns of two given nodes.
struct TransitionElementPair {
  PAndPattern current;
  PAndPattern next;
};

// The loop's pieces, in the order they capture.
struct ListTransitionPatterns {
  PAndPattern list;     // slot 0
  PAndPattern anyArg;   // the function's argument, not captured
  PAndPattern offset;   // slot 1
  PAndPattern bound;    // slot 2
  PAndPattern current;  // slots 3 and 5; its index plus the offset is 0
  PAndPattern next;     // slots 4 and 6; its index plus the offset is 1
  PAndPattern term;     // slot 7
};

ListTransitionPatterns makeListTransitionPatterns();

// The term grammar: a value, a time comparison or a precedence, and at a
// depth d > 0 also if(value, term, term), and(term...) and or(term...) over
// terms of depth d - 1. The leaves capture nothing.
PAndPattern makeTransitionTermPattern(const TransitionElementPair& pair, int depth);
// A constant (slot 28), or (slot 27) an affine function of a table read
// by the elements (slot 29) or by their types (slots 32 to 35).
PAndPattern makeTransitionValuePattern(const TransitionElementPair& pair, bool captures);
// An affine function of a constant matrix read by both types, or of a
// constant vector read by one of them.
PAndPattern makeTwoLevelTransitionValuePattern(const TransitionElementPair& types, bool captures);
// The start, end or length of one element's interval (possibly in a
// one-operand sum) compared with a transition value.
PAndPattern makeElementTimeComparisonPattern(const TransitionElementPair& pair, bool captures);
// compact_array_sum(range(a, b), 0, F) compared with a transition value,
// a and b the start or end of one element's interval each, F a constant
// array never negative: the work of F from a to b.
PAndPattern makeElementWorkComparisonPattern(const TransitionElementPair& pair, bool captures);
// A precedence from the current element's interval to the next one's, in
// sixteen written forms.
PAndPattern makeElementPrecedencePattern(const TransitionElementPair& pair, bool captures);

// A start or end of the current (next: of the next) element's interval,
// alone, plus a constant part, or plus a transition value.
PAndPattern makeElementTimeBoundPattern(const TransitionElementPair& pair, bool next, bool captures);
// interval_contains(range(a, b), I), I one element's interval and a and b
// each a transition value or a time bound of either element; it holds
// exactly when a <= start(I) and end(I) <= b.
PAndPattern makeElementContainsPattern(const TransitionElementPair& pair);

struct ListTransition {
  PNode list;
  std::int64_t size = 0;  // element values are 0 to size - 1
  PNode current;
  PNode next;
  PNode term;
  bool valid = false;
};

// Accepts a match whose index range visits exactly every pair of
// consecutive elements of the list and whose term reads at least one of
// the two elements; otherwise an invalid record.
ListTransition decodeListTransitionMatch(const PMatcherContext& match);

}  // namespace vorlan
