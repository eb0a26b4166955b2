// What the advanced moves on boolean decisions (sequences, ejection chains,
// bin packing) share across the tasks of a solve: whether they are on, and
// the table of the constraints their trackers follow.
//
// The table is made over the model in every case, so that a search can
// build its constraint-tracking structure unconditionally; it is enabled and
// filled only when the advanced moves are on, and stays empty otherwise.
// Built once per model and only read afterwards; the model must outlive it.
#pragma once

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/MoveStructures.h"

namespace vorlan {

class BoolMoveFixedFields {
public:
  BoolMoveFixedFields(const KernelDag& kernel, bool advancedMovesEnabled)
      : kernel_(&kernel), constraintTable_(kernel, advancedMovesEnabled), advancedMovesEnabled_(advancedMovesEnabled) {}
  BoolMoveFixedFields(const BoolMoveFixedFields&) = delete;
  BoolMoveFixedFields& operator=(const BoolMoveFixedFields&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  bool advancedMovesEnabled() const noexcept { return advancedMovesEnabled_; }
  const ConstraintNodeTable& constraintTable() const noexcept { return constraintTable_; }

private:
  const KernelDag* kernel_;
  ConstraintNodeTable constraintTable_;
  bool advancedMovesEnabled_;
};

}  // namespace vorlan
