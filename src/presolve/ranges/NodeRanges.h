// The value range of a presolve node computed from its operands, split by
// family of kinds: the scalar kinds are answered in ScalarRanges.cpp, which
// holds the dispatcher PNode::computeFloatBounds; the collection, array,
// lookup and aggregate kinds in CollectionRanges.cpp. The node queries the
// rules share (sizes, constant values, certain values) are in
// NodeQueries.cpp.
//
// Every range is a DoubleInterval; [1, -1] says no value is possible. The
// rules read bounds, domains and data sets and write nothing.
#pragma once

#include <cstdint>
#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/PNode.h"

namespace vorlan {

struct IntervalBounds;

// Ranges the rules answer often.
namespace ranges {
using numeric_constants::kInf;
inline constexpr DoubleInterval kAll{-kInf, kInf};
inline constexpr DoubleInterval kFalse{0, 0};
inline constexpr DoubleInterval kTrue{1, 1};
inline constexpr DoubleInterval kBoolRange{0, 1};
}  // namespace ranges

// The product x^n * k found by PNode::detectProductPower. `found` is false
// when a second non-fixed factor occurs, when k is 0 or when x occurs less
// than twice; the other fields are then meaningless.
struct ProductPowerForm {
  bool found = false;
  double coefficient = 1;     // k, the product of the fixed factors and constant parts
  DoubleInterval coefficientRange{1, 1};  // encloses the exact k (each product rounded outward)
  std::int64_t exponent = 0;  // n, occurrences of x
  PNode base;                 // x
};

// An upper bound of the scale the model's tolerant eq, leq and geq use for
// the comparison `node`: the largest of 1 and the magnitudes of its
// constant operands and of the constants of its sum operands (their folded
// constant and their constant operands). A constant that a rewrite took out
// of a sum of the model and folded elsewhere is not seen.
double comparisonScaleBound(PNode node);

// How far the model's reading of a tolerant ==, <= or >= of doubles passes
// its exact counterpart over its operands' current bounds: double_leq(a, b)
// holds wherever a <= b + w, w = 2e-6 max(s, |a|, |b|) with s the
// comparisonScaleBound, here taken twice over for the rounding of the
// model's test; 0 for any other kind (the strict ones hold only where the
// exact comparison does), +inf over an unbounded operand. Over integers
// near 2^31 the window holds thousands of units.
double toleratedComparisonWindow(PNode node);

// The scale a tolerant ==, <= or >= of doubles reads from its operand: the
// magnitude of the operand's constant where it is a sum, at least 1; NaN
// for a NaN constant (the scale is unknown).
double sumConstantScale(PNode operand);

// Whether the double comparison `node` reads a sum operand whose constant
// passes 1 in magnitude (or is unknown): its ==, <= and >= then widen their
// window to that constant while its !=, < and > keep the plain one, so that
// the comparison and the negation of its complement part between the two
// windows.
bool widensBySumConstant(PNode node);

// The range of a node whose kind is a collection, array, lookup, external
// evaluation or aggregate; (-inf, +inf) for a kind of no such rule.
DoubleInterval collectionKindRange(PNode node);

// The range of a node whose kind reads or produces intervals (start, end,
// length, presence, before, interval_eq, interval_contains,
// interval_intersection, hull); (-inf, +inf) for any other kind.
DoubleInterval intervalKindRange(PNode node);

// The record an interval-valued node's domain holds: the record of an
// interval domain, the element record of an interval array domain, the
// full record for a node without either.
IntervalBounds intervalRecordOf(PNode node);

// For an interval_intersection node: the empty record when an operand's
// record is empty, the surely absent one when an operand is surely absent,
// else the full record narrowed by the operands' starts, ends and lengths
// (present when every operand is and the operands surely overlap).
IntervalBounds intersectionRecord(PNode node);

// The aggregate over an empty collection has no value (min, max, ...),
// unlike a sum, product, logical aggregate, cumul, state, distinct or hull.
bool kindFailsOnEmptyCollection(NodeKind kind) noexcept;

}  // namespace vorlan
