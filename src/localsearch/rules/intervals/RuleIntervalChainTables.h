// The constant tables the interval chain passes read: a setup time
// S[L[e1]][L[e2]] and a batch key G[L[e]] are integer tables indexed by
// list elements, evaluated here for every list value. Kept apart from the
// rule headers: the table readers of the presolve name a record the rule
// chains name too.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// The values of the integer lookup `lookup` when each of `elements` (one
// or two of its index nodes) runs over the list values 0 to n - 1, the
// last one fastest: n values for one element, n * n for two. None when the
// lookup is no constant table over exactly those indices or an entry has
// no value.
std::optional<std::vector<std::int64_t>> listTableValues(PNode lookup, const std::vector<PNode>& elements,
                                                         std::int64_t n);

}  // namespace vorlan
