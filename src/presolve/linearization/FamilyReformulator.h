// The family reformulator: partition(F), disjoint(F) and cover(F) over a
// family whose members one collection linearization produced become, per
// element value j, the count of members holding j (a sum of their literals)
// required to be exactly 1, at most 1 or at least 1.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class FamilyReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;

  std::string name() const override { return "FamilyReformulator"; }

  // Does nothing (empty result) unless the node is a partition, disjoint or
  // cover whose every member the source linearized. The universe is that
  // of the first member. A constraint (or a node fixed to true) gets one new
  // sum per value whose bounds carry the requirement, and the node is
  // returned for the caller to remove. Any other such node is rebuilt in
  // place as the and of the per-value comparisons (an and without operand
  // for an empty universe) and nothing is returned.
  std::vector<PNode> run(PNode family, ContainsReformulation& source);
};

}  // namespace vorlan
