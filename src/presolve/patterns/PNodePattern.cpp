#include "presolve/patterns/PNodePattern.h"

#include "presolve/graph/SameValue.h"

namespace vorlan {

bool PNodePattern::match(const PNode& node, PMatcherContext&) const { return computeSameValue(node, node_); }

bool PNodePattern::canOccur(const PDagTypeCounts&) const { return true; }

}  // namespace vorlan
