// The index_of reformulator: index_of(L, c), L a linearized list or set and c
// a constant, becomes the position node its linearization offers, or -1.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class IndexOfReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;

  std::string name() const override { return "IndexOfReformulator"; }

  // Redirects every use of the index_of node (merging its bounds into the
  // replacement, which keeps its own content) to source.indexOfNode(L, p)
  // when the constant, truncated to an integer p, lies in [0, number of
  // elements of L); otherwise to a new constant -1 (a NaN constant included).
  // Returns the index_of node, for the caller to remove. Errors of the graph
  // operations propagate.
  std::vector<PNode> run(PNode indexOf, IndexOfReformulation& source);
};

}  // namespace vorlan
