// Which nodes hold a single value that their own operands give them.
//
// A node's bounds may be a single point because a requirement above it (a
// constraint, a comparison fixed true) narrowed them, or because its
// operands leave it no other value. Only the second kind of fixed node can
// be folded away or stand for a constant in a rewrite: a requirement above
// the node must keep reaching it. A node is fixed by its operands when its
// bounds are one value, it cannot fail, and it is a constant, a decision, or
// a scalar node whose operands are all fixed by their operands. Answers are
// remembered for the graph of one walk; nodes created after reset() are
// never fixed.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;

class FixedByOperands {
public:
  // Forgets every answer and sizes the memory for `dag`'s nodes.
  void reset(const PDag& dag);
  bool isFixed(PNode u);

private:
  std::vector<std::uint8_t> state_;  // by node index: 0 unknown, 1 fixed, 2 not
};

}  // namespace vorlan
