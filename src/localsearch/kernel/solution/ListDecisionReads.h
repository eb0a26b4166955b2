// What the solution layers read of a list decision in an evaluation
// context: its committed and tentative length and elements, and the
// positions the current move changed. Elements are doubles, NaN for an
// undefined element or a position past the end. `list` must be a list
// decision of the context's model.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"

namespace vorlan {

class Dag;

std::uint32_t committedListLength(const Dag& dag, NodeIndex list);
double committedListElement(const Dag& dag, NodeIndex list, std::uint32_t position);
std::uint32_t tentativeListLength(const Dag& dag, NodeIndex list);
double tentativeListElement(const Dag& dag, NodeIndex list, std::uint32_t position);
// Calls f once for every position whose tentative element the current
// move overrides (possibly past the tentative length), in no set order.
void forEachChangedListPosition(const Dag& dag, NodeIndex list, PositionCallback f);

}  // namespace vorlan
