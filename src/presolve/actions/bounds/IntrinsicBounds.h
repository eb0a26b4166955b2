// The bounds a node has by its own operands alone.
//
// A node's stored bounds may be narrower than its operands allow, because a
// requirement above it (a constraint, a comparison fixed true) narrowed
// them. A rewrite that replaces the node, or a node above it, on the
// strength of such bounds can remove the very requirement that narrowed
// them: abs(m) < 1 narrows m to [0, 0], abs(m) then looks like m, and the
// constraint becomes m < 1, which m = -1 satisfies. Rewrites that read
// ranges therefore read these bounds instead.
//
// Constants, constant arrays and decisions keep their stored bounds (a
// decision's bounds hold in every solution). Any other scalar node whose
// operands all keep their stored bounds gets the range its operands give
// it (rounded inward for bool and int); it keeps its own stored bounds when
// they are no narrower than that range. Every other node is unknown: the
// whole line. Answers are remembered for the graph of one walk; nodes added
// after reset() are unknown.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"

namespace vorlan {

class PDag;

class IntrinsicBounds {
public:
  // Forgets every answer and sizes the memory for `dag`'s nodes.
  void reset(const PDag& dag);
  // Every value the node can take by its operands alone lies in the result.
  DoubleInterval of(PNode u);

private:
  void resolve(PNode u);

  std::vector<std::uint8_t> state_;  // by node index: 0 unknown yet, 1 keeps its bounds, 2 does not
  std::vector<DoubleInterval> bounds_;
};

}  // namespace vorlan
