// Descriptors of the operators that compute a number from constant arrays:
// scalar, the scalar product of two arrays of equal, statically known
// length, and piecewise, a piecewise-linear function given by constant
// breakpoints and values. Both print in call form.
#pragma once

#include <cstdint>

#include "model/Operator.h"

namespace vorlan {

// scalar(a, b): integer over bool or int arrays, double once a double array
// takes part. Each rule checks its operands with a ScalarOperatorChecker.
// The integer sum of products saturates like sum and prod; an operand
// without value gives undefined (integer) or NaN (double).
class OpScalar final : public Operator {
public:
  OpScalar();
};

// piecewise(breakpoints, values, x): double, the linear interpolation of
// the values at x, NaN outside [first, last breakpoint] or when an operand
// array has no value. Checked by a PiecewiseOperatorChecker.
class OpPiecewise final : public Operator {
public:
  OpPiecewise();
};

// Accepts a two-operand scalar expression when both operands are static
// arrays, whose lengths the model alone fixes (a constArray, an array
// expression listing its elements, a step array over int or double values
// built from constant arrays), and the two lengths agree. Other operand
// counts are left to the rule check.
class ScalarOperatorChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Accepts a piecewise expression whose breakpoints and values are constant
// arrays (a constArray or an array expression of constants) of one length,
// at least two, with the breakpoints in non-decreasing order.
class PiecewiseOperatorChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

}  // namespace vorlan
