#include "presolve/patterns/PNodePattern.h"

namespace vorlan {

bool PNodePattern::match(const PNode& node, PMatcherContext&) const { return node == node_; }

bool PNodePattern::canOccur(const PDagTypeCounts&) const { return true; }

}  // namespace vorlan
