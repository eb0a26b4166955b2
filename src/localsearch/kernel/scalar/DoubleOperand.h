// Reading a child's value in the double domain.
//
// The kernel holds the values of integral nodes (booleans and integers) as
// doubles, with the two integer infinities as the IEEE infinities, so that
// integer arithmetic keeps them closed (inf + 5 is inf, inf - inf is
// undefined). A node that computes in the double domain reads an integral
// operand as the model evaluator does: as the ordinary number nearest to its
// int64 code, so plus and minus infinity become +2^63 and -2^63, never an
// IEEE infinity. Double operands and undefined values (NaN) are read as
// they are.
#pragma once

#include <cmath>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// The node's values are doubles (its value type is float); false where the
// value type column does not reach it.
inline bool isDoubleValued(const KernelDag& kernel, NodeIndex node) noexcept {
  return node < kernel.valueType.size() && kernel.valueType[node] == KernelDag::kFloatType;
}

// `value`, a value of `child`, as a double operand. A model whose value
// type column does not reach the child (a hand-filled model) reads the
// value unchanged.
inline double asDoubleOperand(const KernelDag& kernel, NodeIndex child, double value) noexcept {
  if (!std::isinf(value) || child >= kernel.valueType.size() || isDoubleValued(kernel, child)) return value;
  return value > 0 ? numeric_detail::kTwoPow63 : -numeric_detail::kTwoPow63;
}

// The tentative value of `child` as a double operand.
inline double doubleOperandTValue(const Dag& dag, NodeIndex child) noexcept {
  return asDoubleOperand(dag.kernel(), child, dag.tValue(child));
}

}  // namespace vorlan
