// The family_contains reformulator: family_contains(F, v) over a family of
// sets or lists becomes, in place, geq(sum of contains(M_i, v), 1); the new
// contains nodes are for the driver's contains step.
#pragma once

#include <string>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class FamilyContainsReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;

  std::string name() const override { return "FamilyContainsReformulator"; }

  // Rewrites the node in place, or leaves it unchanged when the family's
  // first member is not a set or list. Raises std::length_error "Maximum
  // length reached" when a coefficient list cannot grow; errors of the
  // graph operations propagate.
  void run(PNode familyContains);
};

}  // namespace vorlan
