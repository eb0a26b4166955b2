// Readers of the list sequence matches (SSequencePatterns.h): they turn the
// capture slots of one match into plain records for the disjunctive
// recognisers. Which list and which two elements, in which order; which
// interval every list value reaches; the minimum delay between the two
// intervals; a gap threshold; the transition times between list values.
//
// Array lookups are evaluated for every possible list value (values 0 to
// domainSize - 1) and every structure that is not exactly the expected one
// rejects the match: each reader answers through its result (an invalid
// record, an empty optional or false), never throws and never logs. An
// invalid record is all zero. A slot the capture vector does not reach
// reads as unbound.
//
// Integers read from the graph go through toInt64Saturated (INT64_MIN is
// undefined, INT64_MAX and -INT64_MAX the infinities); sums and products
// saturate and keep undefined.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/ConstantMatrix.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {

// The list and the two consecutive elements of a sequence loop.
struct ListPositionMatch {
  PNode list;                   // slot 0
  std::int64_t domainSize = 0;  // list values are 0 to domainSize - 1
  PNode elementA;               // the earlier element (slot 5 unless swapped)
  PNode elementB;               // the later element (slot 6 unless swapped)
  bool swapped = false;         // the reader exchanged the two elements
  bool valid = false;
};

// A sequence loop over the intervals an array lookup reaches; it serves
// wherever its positions are asked for.
struct ListIntervalMatch : ListPositionMatch {
  // The interval both lookups reach for list value i, at i.
  std::vector<PNode> intervals;
  // The boundary compared on each side: kind::kEnd or kind::kStart.
  NodeKind boundaryKindA = 0;
  NodeKind boundaryKindB = 0;
};

// boundary B - boundary A >= delay + scale * (the delay term, when the
// precedence has one).
struct SequenceDelay {
  std::int64_t delay = 0;
  std::int64_t scale = 1;

  friend bool operator==(const SequenceDelay&, const SequenceDelay&) = default;
};

// The affine map value -> scale * value + offset applied to a looked-up
// transition.
struct AffineView {
  std::int64_t offset = 0;
  std::int64_t scale = 1;

  friend bool operator==(const AffineView&, const AffineView&) = default;
};

// The list, its size and the two elements. keepOrder leaves the elements in
// capture order; otherwise the one whose index has the smaller offset comes
// first. strict also requires the loop to visit exactly every pair of
// neighbours of the list.
ListPositionMatch decodeListPositions(const PMatcherContext& match, bool keepOrder, bool strict);

// decodeListPositions in capture order, then the interval of every list
// value, which the lookups of both sides must agree on. endToStart requires
// the end of A to be compared with the start of B.
ListIntervalMatch decodeListIntervals(const PMatcherContext& match, bool strict, bool endToStart);

// The minimum distance between the two boundaries the precedence states;
// empty for an equality when rejectEquality is set, and for a shape whose
// boundary coefficient is not 1.
std::optional<SequenceDelay> decodeSequenceDelay(const PMatcherContext& match, bool rejectEquality);

// The threshold of a gap comparison, made inclusive; empty below `minimum`,
// below 0, or for a constant threshold when the match has a transition term.
std::optional<std::int64_t> decodeGapThreshold(const PMatcherContext& match, std::int64_t minimum);

// Folds X = s * Y + t (through one-operand sums, scalar sums and products)
// into the view: offset += scale * t, scale *= s. False, the view unchanged,
// when X is no such function of Y or s is 0.
bool composeAffineView(PNode x, PNode y, AffineView& view);

// The value of the constant-array lookup of each list element (its type),
// indexed by list value; empty when the match has no such lookup. nullopt
// when a lookup cannot be evaluated, yields a negative value, the two
// lookups disagree, or the elements were swapped while a lookup is bound.
std::optional<std::vector<std::uint32_t>> decodeElementIndexMap(const PMatcherContext& match,
                                                                const ListPositionMatch& positions);

// The transition matrix indexed by types: rows[type[i]][type[j]] is the
// transition from list value i to list value j, seen through `view`.
// nonNegative rejects a negative entry.
std::optional<ConstantMatrix> buildTypeTransitionMatrix(const PMatcherContext& match,
                                                        const ListPositionMatch& positions,
                                                        const std::vector<std::uint32_t>& typeMap, AffineView view,
                                                        bool nonNegative);

// The transition matrix of the match, by types when the lookup goes through
// a type table, else indexed directly by list values; a fixed transition is
// the 1 x 1 matrix every pair of values reads.
std::optional<ConstantMatrix> decodeTransitionMatrix(const PMatcherContext& match, const ListPositionMatch& positions,
                                                     AffineView view, bool nonNegative);

}  // namespace vorlan
