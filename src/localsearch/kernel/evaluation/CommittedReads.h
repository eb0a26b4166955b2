// Reads of the committed side of a collection view.
//
// During a move a view shows two values: the tentative one (valueAt,
// positionOf) and the committed one, read here. Moves, solution layers and
// nodes compare a collection before and after a move with these reads: the
// committed element at a position and the committed position of a value.
//
// The constant representations (ConstArray, CompactArray, Vector) have one
// value for both sides, so their committed reads are the tentative reads.
// Positions in integer-valued constant and compact arrays compare values
// exactly (1000001 has no position in an array holding 1000000); float
// arrays compare within 1e-6.
// An alias follows its committed target; a null target is undefined and
// reads as no element (NaN, kIntUndefined). Elements inside function
// bodies (ChildrenArray) are read by the body's evaluation, not here: they
// read as NaN. Nothing here allocates or raises, except the list
// invariant check of committedPositionOf.
#pragma once

#include <cstdint>

#include "localsearch/kernel/collections/CollectionData.h"

namespace vorlan {

// The committed element at position i; NaN when there is none (i negative
// or beyond the committed value, a representation without positions). A
// list decision's committed element is its stored integer with the
// reserved codes mapped (undefined to NaN, the infinities).
double listDataValueAt(const CollectionData<double>& view, std::int64_t i) noexcept;
double listDataValueAtB(const CollectionData<double>& view, std::uint32_t i) noexcept;

// The committed position of the value v: -1 when v is not in the committed
// value; kIntUndefined when v is undefined (kIntUndefined) or the
// representation has no positions. For a list decision whose committed
// membership bit of v is set while its position map lacks v (the list's
// invariants exclude it) it throws std::out_of_range "invalid
// unordered_map<K, T> key".
std::int64_t committedPositionOf(const CollectionData<double>& view, std::int64_t v);

}  // namespace vorlan
