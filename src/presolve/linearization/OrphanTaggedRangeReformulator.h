// The first member of the group "Linearization": it gives every orphan
// tagged range two bound nodes that the mixed-integer model keeps.
//
// A node of kind range that carries the tagged flag (a decision of the
// model that the presolve turned into an expression) and that no node uses
// any more would be computed by nothing in the linearized model, yet the
// decision it stands for still needs a value. Each such range is recorded
// in the state's tagged-range helper with its two bound nodes, which take
// the tagged flag, and the range node is removed. A bound that is not a
// decision (a constant or a computed node) is first replaced by a new
// integer decision X over its bounds rounded inward, with the constraint
// X = bound, so that the bound is a variable of the mixed-integer model.
#pragma once

#include <string>

#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class LinearizationState;

class OrphanTaggedRangeReformulator final : public Reformulator {
public:
  OrphanTaggedRangeReformulator(Preprocessor& preprocessor, PDag& dag) noexcept : Reformulator(preprocessor, dag) {}

  std::string name() const override { return "OrphanTaggedRangeReformulator"; }

  // Visits the nodes that exist when the run starts, in index order, then
  // removes the handled ranges with the nodes only they used. Errors of the
  // graph operations propagate.
  void run(LinearizationState& state);
};

}  // namespace vorlan
