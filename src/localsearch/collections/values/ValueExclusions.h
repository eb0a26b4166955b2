// Pairwise value exclusions: the pairs of values that may not share a
// collection, read off the constraints of the kernel model ("not both 3
// and 7 in S", "3 and 7 in different collections of this partition", "at
// most one of these values in each route") and off the at-most-one value
// alternatives of the set decisions.
//
// The result is one list of ValueExclusion records (ValueGroupIndexes.h),
// sorted by (lo, hi, scope) without duplicates: scope is the position of
// the collection in the kernel model's category of collection decisions,
// or the number of collection decisions for a pair excluded in every
// collection (a pair found once per collection collapses into that one
// record). A pair over an undefined value holds INT64_MIN in both fields.
//
// Run once by the set-up of the collection structure record, after the
// value alternatives; the record indexes the result.
#pragma once

#include <vector>

#include "localsearch/collections/values/ValueGroupIndexes.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class ValueAlternatives;

// Fills `out` (cleared first) with the exclusions of the kernel model's
// constraints, in constraint order, then those of the at-most-one
// alternative sets, sorted, deduplicated and collapsed.
void findValueExclusions(std::vector<ValueExclusion>& out, const KernelDag& kernel,
                         const ValueAlternatives& alternatives);

}  // namespace vorlan
