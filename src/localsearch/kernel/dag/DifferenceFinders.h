// Decision finders of two-child nodes that steer the difference c1 - c2 of
// their first and second child: used by the comparisons and by the
// arithmetic nodes whose value follows that difference.
//
// Each has the signature of the handler finders (random state, out
// decision, node): true with `decision` set when a decision was found.
// A child sitting at the bound it would have to pass is not asked; when
// neither child is at such a bound a random bit (the top bit of the next
// state) chooses which one moves.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;

// Lowers c1 - c2: c1 down or c2 up.
bool findDecreasingDifference(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node);
// Raises c1 - c2: c2 down or c1 up.
bool findIncreasingDifference(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node);
// Brings c1 and c2 together; false when they are already within 1e-6.
bool findClosingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node);

// A scalar child at (or, for a float, within 1e-6 of) its lower bound.
bool isAtLowerBound(const Dag& dag, NodeIndex child) noexcept;
// A scalar child at (or within 1e-6 of) its upper bound.
bool isAtUpperBound(const Dag& dag, NodeIndex child) noexcept;
// One step of the finders' random state; its top bit.
bool drawRandomBit(std::uint32_t& randomState) noexcept;

}  // namespace vorlan
