// Patterns of list sequences: a list decision L whose elements, taken two
// at a time inside a function over an iterator (L[i + a] and L[i + b]),
// index an array of intervals, with a precedence, an equality or a gap
// condition between the two intervals, and possibly a transition time read
// from a constant table indexed by the two elements.
//
// The disjunctive recognisers build their rules from these pieces and read
// the matches back through the capture slots below; one slot plan serves
// the whole family, so a reader knows from which slots are bound which
// alternative matched. Which of the two elements comes first is not decided
// here: elementA and elementB accept the same nodes, and the reader compares
// the folded constants of their index sums.
#pragma once

#include <cstdint>

#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// The capture slots of the list sequence rules.
namespace sequence_slot {
inline constexpr std::uint32_t kList = 0;            // the list L
inline constexpr std::uint32_t kLowerConstant = 1;   // the lower loop constant
inline constexpr std::uint32_t kUpperBound = 2;      // the upper loop bound
inline constexpr std::uint32_t kIndexA = 3;          // index expression of element A
inline constexpr std::uint32_t kIndexB = 4;          // index expression of element B
inline constexpr std::uint32_t kElementA = 5;        // element A (an at over L)
inline constexpr std::uint32_t kElementB = 6;        // element B
inline constexpr std::uint32_t kIntervalA = 7;       // the interval element A selects
inline constexpr std::uint32_t kIntervalB = 8;       // the interval element B selects
inline constexpr std::uint32_t kBoundaryA = 9;       // start or end of interval A
inline constexpr std::uint32_t kBoundaryB = 10;      // start or end of interval B
inline constexpr std::uint32_t kDelayedA = 11;       // boundary A plus a delay
inline constexpr std::uint32_t kDelayedB = 12;       // boundary B plus a delay
inline constexpr std::uint32_t kDifferenceBA = 13;   // boundary B - boundary A
inline constexpr std::uint32_t kDifferenceAB = 14;   // boundary A - boundary B
inline constexpr std::uint32_t kPrecedence = 15;     // the whole precedence
inline constexpr std::uint32_t kLookupFirst = 16;    // table lookup indexed by the first element
inline constexpr std::uint32_t kLookupSecond = 17;   // table lookup indexed by the second element
inline constexpr std::uint32_t kTransition = 18;     // the whole transition term
inline constexpr std::uint32_t kDirectLookup = 19;   // lookup indexed by the elements themselves
inline constexpr std::uint32_t kPairFirst = 20;      // first list element of an element pair
inline constexpr std::uint32_t kPairSecond = 21;     // second list element of an element pair
inline constexpr std::uint32_t kAffineLookup = 22;   // the affine lookup term
inline constexpr std::uint32_t kAffineElement = 23;  // the table element inside it
inline constexpr std::uint32_t kLookupIndexFirst = 24;
inline constexpr std::uint32_t kLookupIndexSecond = 25;
inline constexpr std::uint32_t kGapSum = 26;        // the gap sum
inline constexpr std::uint32_t kGapThreshold = 27;  // the gap threshold
inline constexpr std::uint32_t kGap = 28;           // the whole gap comparison
inline constexpr std::uint32_t kSameInterval = 29;  // the same-interval alternative with the element pair
}  // namespace sequence_slot

// The loop and its two list elements.
struct ListPositionPatterns {
  PAndPattern iterator;       // the argument of the enclosing function (not captured)
  PAndPattern lowerConstant;  // an integer constant, slot 1
  PAndPattern upperBound;     // count(L), a constant, or count(L) in a one-operand sum; slot 2
  PAndPattern elementA;       // L[i] or L[i + a]; slots 0, 3, 5
  PAndPattern elementB;       // the same; slots 0, 4, 6
  PAndPattern list;           // the list L, slot 0
};

// The positions, the intervals the two elements select, and a boundary
// (start or end) of each.
struct ListIntervalPatterns : ListPositionPatterns {
  PAndPattern intervalA;  // slot 7
  PAndPattern intervalB;  // slot 8
  // start or end of interval A, or an element of an array of interval ends
  // (then starts) selected by element A; slot 9.
  PAndPattern boundaryA;
  PAndPattern boundaryB;  // slot 10
};

// Two list elements (slots 20 and 21).
struct ListElementPairPatterns {
  PAndPattern first;
  PAndPattern second;
};

// Two constant-table lookups (slots 16 and 17).
struct ArrayLookupPairPatterns {
  PAndPattern first;
  PAndPattern second;
};

// The node under root (root included, a few levels down) that computes
// the same value as target, target itself when none does: where a body
// writes a list element twice, the copy a given lookup reads.
PNode copyUnder(const PNode& root, const PNode& target);

ListPositionPatterns makeListPositionPatterns();
ListIntervalPatterns makeListIntervalPatterns();

// Without captured indices each member is any element of the list at the
// iterator or the iterator plus a constant; with them, the positions'
// elementA and elementB (which also capture slots 0 and 3 to 6).
ListElementPairPatterns makeListElementPairPatterns(const ListPositionPatterns& positions, bool captureIndices);

// A lookup in a bool or int constant table indexed through p, and one
// indexed through q.
ArrayLookupPairPatterns makeArrayLookupPairPatterns(const PAndPattern& p, const PAndPattern& q);

// An integer affine function of a table element whose indices are the two
// lookups (both, or either one alone).
PAndPattern makeAffineArrayLookupPattern(const ArrayLookupPairPatterns& lookups);

// The transition term between two list elements (slot 18): an affine
// function of a matrix indexed by table lookups of the elements (element
// types), else of a table indexed by the elements directly (slot 19); the
// forms with both indices come first.
PAndPattern makeSequenceTransitionPattern(const ListElementPairPatterns& pair);

// A precedence between the two intervals (slot 15): before(A, B); boundary
// A <=, < or = boundary B, with a delay on either side; or the difference
// of the boundaries compared with a constant or the delay.
PAndPattern makeSequencePrecedencePattern(const ListIntervalPatterns& intervals, const PAndPattern& delay);

// The two intervals are the same: two of start, end and length equal (or
// the intervals themselves), with the element equality (slot 29) or
// without it.
POrPattern makeSameIntervalPattern(const ListIntervalPatterns& intervals, const ListElementPairPatterns& pair);

// A gap condition (slot 28): the compact-array sum over the range from the
// end of interval A to the start of interval B (slot 26) at least, or
// above, a constant or the delay (slot 27).
PAndPattern makeGapSumPattern(const ListIntervalPatterns& intervals, const PAndPattern& delay);

}  // namespace vorlan
